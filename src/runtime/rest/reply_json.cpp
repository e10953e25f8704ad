/*
 * Parses reply text with a parser allocated for max_reply_depth, turning a too-deep reply into the
 * reader's own depth text. For server replies, it attaches the reply's source to the parsed
 * document.
 */
#include "runtime/rest/reply_json.h"

#include <string>

namespace zorv::runtime::rest {

std::expected<JsonDocument, std::string> parse_json_text(std::string_view text) {
    // Held by pointer so that elements stay valid after the document moves.
    auto parser = std::make_unique<simdjson::dom::parser>();
    if (auto error = parser->allocate(text.size(), max_reply_depth); error != simdjson::SUCCESS)
        return std::unexpected(std::string(simdjson::error_message(error)));
    simdjson::dom::element root;
    auto error = parser->parse(text.data(), text.size()).get(root);
    // Depth gets its own text rather than simdjson's message.
    if (error == simdjson::DEPTH_ERROR) return std::unexpected(too_deep_text());
    if (error != simdjson::SUCCESS) return std::unexpected(std::string(simdjson::error_message(error)));
    return JsonDocument(std::move(parser), root);
}

core::Result<JsonDocument> parse_reply_json(std::string_view body, std::string_view url, std::string_view request_id) {
    ReplySource source{.url = std::string(url), .request_id = std::string(request_id)};
    auto parsed = parse_json_text(body);
    if (!parsed) return std::unexpected(reply_json_error(parsed.error(), source));
    // The source is attached only on success; a failure carries it in the error instead.
    parsed->set_source(std::move(source));
    return std::move(*parsed);
}

}  // namespace zorv::runtime::rest
