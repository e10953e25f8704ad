/*
 * Picks the text to embed for UPSERT points from their payloads: next_default_text walks the rows
 * with a cursor the caller holds, and asks payload_text for each point.
 */
#include "embed/default_text.h"

namespace zorv::embed {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

const std::string* payload_text(const core::LiteralDict& payload, std::span<const std::string_view> fields) {
    for (const std::string_view field : fields) {
        for (const auto& [key, value] : payload) {
            if (!ascii_iequals(key, field)) continue;
            // The pointer refers to the string inside `payload`, so it is valid only while that
            // entry is.
            if (value.is(core::Literal::Kind::Str) && !value.as_str().empty()) return &value.as_str();
            break;  // the first entry with this key decides for it
        }
    }
    return nullptr;
}

std::optional<DefaultText> next_default_text(std::span<const core::UpsertRow> rows, std::size_t& cursor) {
    while (cursor < rows.size()) {
        // The cursor moves before the row is examined: rows [placeholder, point with text] from 0
        // give position 1 and cursor 2.
        const std::size_t position = cursor++;
        const auto* point = std::get_if<core::UpsertRow::Point>(&rows[position].value);
        if (point == nullptr) continue;
        if (const std::string* text = payload_text(point->payload)) return DefaultText{position, *text};
    }
    return std::nullopt;
}

}  // namespace zorv::embed
