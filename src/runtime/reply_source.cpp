#include "runtime/reply_source.h"

#include "core/diagnostics.h"
#include "core/nesting.h"

namespace zorv::runtime {

std::string too_deep_text() { return "JSON nests deeper than " + std::to_string(core::max_nesting_depth) + " levels"; }

core::ZorvError reply_json_error(std::string_view reason, const ReplySource& source) {
    std::string message = "failed to parse Qdrant response: ";
    message += reason;
    message += " (request id: ";
    message += source.request_id;
    message += ')';
    auto error = core::make_error(core::Diag::BackendJson, std::move(message));
    error.add_field("url", source.url);
    return error;
}

core::ZorvError reply_too_deep(const ReplySource& source) { return reply_json_error(too_deep_text(), source); }

}  // namespace zorv::runtime
