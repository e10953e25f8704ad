/*
 * Builds the ZORV-BACKEND-JSON failure for a server reply that did not parse. The text joins the
 * reason, the may-have-arrived notice and the request id, and the URL and request id also go in as
 * fields; the too-deep failure uses the nesting limit as its reason.
 */
#include "runtime/reply_source.h"

#include "core/diagnostics.h"
#include "core/nesting.h"
#include "net/may_have_arrived.h"

namespace zorv::runtime {

// The limit comes from core::max_nesting_depth, so this text follows that constant.
std::string too_deep_text() { return "JSON nests deeper than " + std::to_string(core::max_nesting_depth) + " levels"; }

core::ZorvError reply_json_error(std::string_view reason, const ReplySource& source) {
    // The server had the request and answered it: what the answer said is unknown.
    std::string message = "failed to parse Qdrant response: ";
    message += reason;
    message += net::may_have_arrived;
    message += " (request id: ";
    message += source.request_id;
    message += ')';
    auto error = core::make_error(core::Diag::BackendJson, std::move(message));
    error.add_field("url", source.url);
    error.add_field("request_id", source.request_id);
    return error;
}

core::ZorvError reply_too_deep(const ReplySource& source) { return reply_json_error(too_deep_text(), source); }

}  // namespace zorv::runtime
