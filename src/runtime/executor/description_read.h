// What a failed read of a collection's description does to the statement that asked for it. A read
// the server did not answer stops the statement: its own request would meet the same silence. A read
// the server answered without a usable description (an error status, a body that does not decode)
// says nothing of the statement: one that the description would only refine is sent as written, and
// its own failure then names the read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zorv::runtime {

// Why a statement reads its collection's description.
enum class DescriptionUse : std::uint8_t {
    Refine,   // to name an unnamed vector, check sizes or settle a USING it names: it can go without
    Require,  // to build the statement at all (text rows, embedding clauses, a missing USING)
};

// An answered read that gave no description; the statement went as written.
struct UnreadDescription {
    std::string collection;
    core::ZorvError error;
};

// True when the server answered the read: an HTTP status, a gRPC status other than UNAVAILABLE and
// DEADLINE_EXCEEDED, or a reply that does not decode. A time-out, a refused or broken connection
// and a stopped run are no answer.
bool read_was_answered(const core::ZorvError& error);

// True when the server answered the read that the collection does not exist: HTTP 404 or gRPC
// NOT_FOUND.
bool read_found_no_collection(const core::ZorvError& error);

// The read's error, code, kind and fields as the statement's: "the description of collection 'c'
// could not be read, so the {operation} was not sent: ...". The read's own words that its request
// may have reached the server are left out: the statement's request was never sent.
core::ZorvError statement_not_sent(core::ZorvError read, std::string_view collection, std::string_view operation);

// The server's answer to the read as the statement's own (the collection does not exist), without
// the read's words that it may have reached the server, which a reply cut short in its head gives.
core::ZorvError read_answer(core::ZorvError read);

// The failure of a statement that went as written after `unread`, saying so and why.
core::ZorvError failed_unrefined(core::ZorvError error, const UnreadDescription& unread);

}  // namespace zorv::runtime
