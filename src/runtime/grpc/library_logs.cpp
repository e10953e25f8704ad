#include "runtime/grpc/library_logs.h"

#include <grpc/support/log.h>

#include <google/protobuf/stubs/logging.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

namespace zorv::runtime::rpc {

namespace {

// Protobuf's own handler, which writes "[libprotobuf FATAL ...]" before protobuf aborts.
std::atomic<google::protobuf::LogHandler*> protobuf_default{nullptr};

void protobuf_log(google::protobuf::LogLevel level, const char* file, int line, const std::string& message) {
    if (level != google::protobuf::LOGLEVEL_FATAL) return;
    if (auto* forward = protobuf_default.load(std::memory_order_acquire)) forward(level, file, line, message);
}

// gRPC 1.51 logs through gpr_log alone (not absl). The line GPR_ASSERT writes just before abort()
// still goes out: it is the process's last word.
void grpc_log(gpr_log_func_args* args) {
    if (args->severity != GPR_LOG_SEVERITY_ERROR) return;
    if (!std::string_view(args->message).starts_with("assertion failed: ")) return;
    std::fprintf(stderr, "[gRPC ERROR %s:%d] %s\n", args->file, args->line, args->message);
}

bool verbosity_asked() {
    const char* asked = std::getenv("GRPC_VERBOSITY");
    return asked != nullptr && *asked != '\0';
}

}  // namespace

void quiet_library_logs() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (verbosity_asked()) return;
        gpr_set_log_function(grpc_log);
        protobuf_default.store(google::protobuf::SetLogHandler(protobuf_log), std::memory_order_release);
    });
}

}  // namespace zorv::runtime::rpc
