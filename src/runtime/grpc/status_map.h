// How a failed gRPC call becomes a ZorvError: the code from the status code and, failing that,
// from words in the server's message; the message and fields name the call and its request id.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace zorv::runtime::rpc {

// What the mapping needs of a failed call's status.
struct CallStatus {
    int code = 2;
    std::string message;
    bool sent = false;  // the request had gone out: the server may have read and applied it
};

// True when the request may have gone out before the call failed: a deadline that passed (4), an
// unavailable status (14) that did not come from a connection that failed to open, or a stream the
// server reset, unless it refused it unread (HTTP/2 REFUSED_STREAM).
bool lost_after_sending(int code, std::string_view message);

// The fixed description of a status code 0..16; "Unknown error" past the table.
std::string_view status_description(int code);

// "code: '{description}'", then ", message: \"...\"" when the message is not empty.
std::string status_text(const CallStatus& status);

// Kind Backend always; fields grpc_code, operation and request_id (only when not empty). A status
// that came after the request was sent says that the request may have reached the server.
core::ZorvError map_grpc_status(std::string_view operation, const CallStatus& status, std::string_view request_id);

}  // namespace zorv::runtime::rpc
