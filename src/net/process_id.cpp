#include "net/process_id.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace zorv::net {
namespace {

std::atomic<pid_t> cached_pid{0};  // 0: not looked up since the start or the last fork

void forget_pid() { cached_pid.store(0, std::memory_order_relaxed); }

const bool fork_handler_installed = [] { return pthread_atfork(nullptr, nullptr, forget_pid) == 0; }();

}  // namespace

pid_t current_pid() {
    pid_t pid = cached_pid.load(std::memory_order_relaxed);
    if (pid != 0 && fork_handler_installed) return pid;
    pid = ::getpid();
    cached_pid.store(pid, std::memory_order_relaxed);
    return pid;
}

}  // namespace zorv::net
