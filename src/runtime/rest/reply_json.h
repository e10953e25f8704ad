// Server replies parsed into a simdjson document. The parser's depth limit bounds every walk of
// server data; the payloads inside are held to the nesting limit exactly where they are copied.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/nesting.h"
#include "runtime/reply_source.h"

namespace zorv::runtime::rest {

// Levels a reply wraps around a point's payload: a grouped query's
// {"result":{"groups":[{"hits":[{"payload":...}]}]}} holds it inside six; two more to spare.
inline constexpr std::size_t reply_envelope_depth = 8;
// The parser's limit for a whole reply: room for a payload of the full nesting depth inside its
// envelope. A deeper reply nests past 128 levels somewhere, and is refused with that text.
inline constexpr std::size_t max_reply_depth = core::max_nesting_depth + reply_envelope_depth;

// A parsed reply. Elements point into the parser's buffers, so the parser lives behind a pointer:
// moving the document keeps every element taken from it valid.
class JsonDocument {
public:
    JsonDocument(std::unique_ptr<simdjson::dom::parser> parser, simdjson::dom::element root)
        : parser_(std::move(parser)), root_(root) {}

    simdjson::dom::element root() const { return root_; }
    // Where the reply came from, for failures found while decoding it; empty for plain text.
    const ReplySource& source() const { return source_; }
    void set_source(ReplySource source) { source_ = std::move(source); }

private:
    std::unique_ptr<simdjson::dom::parser> parser_;
    simdjson::dom::element root_;
    ReplySource source_;
};

// Parses one JSON value; the error is the reader's own text ("JSON nests deeper than 128 levels"
// past `max_reply_depth`), for callers that word the failure themselves.
std::expected<JsonDocument, std::string> parse_json_text(std::string_view text);

// Parses a reply body and keeps its source. Fails with ZORV-BACKEND-JSON "failed to parse Qdrant
// response: {reader text} (request id: {id})" and the "url" field.
core::Result<JsonDocument> parse_reply_json(std::string_view body, std::string_view url, std::string_view request_id);

}  // namespace zorv::runtime::rest
