// What binding into text must know of the grammar, which its lexical scan does not see: which
// placeholders stand for formula terms and which for UPSERT rows. Binding into a tree makes a text
// that reads as a number a formula constant, and refuses an empty list of rows; binding into text
// does the same at those placeholders.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ast/literal.h"

namespace zorv::core {

// Start offsets of placeholders, each list ascending.
struct TextSlots {
    std::vector<std::uint64_t> formula_terms;
    std::vector<std::uint64_t> rows;
};

// The slots of the placeholders in `text`; none when the text does not parse as it stands.
TextSlots placeholder_text_slots(std::string_view text);

// The number a formula reads from `value` when it is a Str holding a finite decimal number.
std::optional<double> formula_text_number(const Literal& value);

}  // namespace zorv::core
