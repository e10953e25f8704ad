// Where a server reply came from, and the failure of a reply that does not read as JSON. Both
// transports word it alike: a server's fault reads the same whichever way the reply came.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace zorv::runtime {

struct ReplySource {
    std::string url;  // what errors show: the request's URL over REST, the endpoint over gRPC
    std::string request_id;
};

// "JSON nests deeper than 128 levels"
std::string too_deep_text();

// ZORV-BACKEND-JSON "failed to parse Qdrant response: {reason}; the request may have reached the
// server (request id: {id})" with the "url" and "request_id" fields.
core::ZorvError reply_json_error(std::string_view reason, const ReplySource& source);

// reply_json_error for a payload value on level 129 or deeper.
core::ZorvError reply_too_deep(const ReplySource& source);

}  // namespace zorv::runtime
