// The text of an UPSERT point when its embedding clause names no payload field.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/ast/mutation.h"

namespace zorv::embed {

// The payload keys searched, in this order, for a point's text.
inline constexpr std::array<std::string_view, 8> default_text_fields = {
    "text", "body", "content", "title", "description", "name", "summary", "document",
};

// The first three: a text under one of them makes a missing collection be created for it.
inline constexpr std::span<const std::string_view> primary_text_fields{default_text_fields.data(), 3};

struct DefaultText {
    std::size_t position;  // of the row, counted over all rows from 0
    std::string text;

    friend bool operator==(const DefaultText&, const DefaultText&) = default;
};

// The next point at or after row `cursor` that has a text, with `cursor` moved past it; nothing
// (and `cursor` at the end) when no row is left. Placeholder rows and points without a text are
// skipped. For each key in turn, the first payload entry whose key equals it ignoring ASCII case
// decides: a non-empty string is the text, anything else moves on to the next key.
std::optional<DefaultText> next_default_text(std::span<const core::UpsertRow> rows, std::size_t& cursor);

// A payload's text under the first of `fields` that holds one, by the rule above; null when none does.
const std::string* payload_text(const core::LiteralDict& payload,
                                std::span<const std::string_view> fields = default_text_fields);

}  // namespace zorv::embed
