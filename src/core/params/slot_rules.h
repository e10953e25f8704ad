// What the grammar admits where the tree binder puts a value: a value bound into a statement must
// be one the parser could have read in that place, so that the statement prints text that parses
// back to it, and the text and tree roads refuse the same values with the same errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/ast/statement.h"
#include "core/error.h"

namespace zorv::core {

// The literal places that take less than any literal.
enum class LiteralSlot : std::uint8_t {
    RangeBound,    // after <, <=, > or >=: an ordered value
    BetweenBound,  // BETWEEN low AND high: an ordered scalar
    ListEntry,     // an entry of IN, MATCH ANY or MATCH EXCEPT: a scalar
    OrderStart,    // ORDER BY ... START FROM: an integer, float or string
};

struct SlotRules {
    std::unordered_map<const Literal*, LiteralSlot> literals;
    // RECOMMEND examples, where an integer or a string is a point id.
    std::unordered_set<const QueryInput*> examples;
    // Point ids the parser reads with a context of its own ("POINT", "SCROLL AFTER", ...); any other
    // is read as a value and then converted.
    std::unordered_map<const PointId*, std::string_view> point_contexts;
    // The vectors of query inputs ("VECTOR :v"): values, unlike the vectors of rows.
    std::unordered_set<const VectorValue*> query_vectors;
    // Entries of "id IN (...)", each with its list: every entry must be a scalar before any is an id.
    std::unordered_map<const PointId*, const std::vector<PointId>*> listed_ids;
    // The high bound of each BETWEEN by its low one: the parser reads both bounds before it checks
    // the type of either.
    std::unordered_map<const Literal*, const Literal*> between_highs;
    // The shard keys a collection's PARAMS lists: settings values, refused as the settings check does.
    std::unordered_set<const ShardKey*> listed_shard_keys;
};

// Collected before binding; the pointers stay valid while only placeholder slots are rewritten.
SlotRules slot_rules(Statement& statement);

// Refuses what the parser would refuse in `slot` (its code and message, with `span`).
Result<void> check_literal_slot(const Literal& value, LiteralSlot slot, std::optional<Span> span);
// Refuses a list or object where the parser reads a scalar (ZORV-PARSE-LITERAL).
Result<void> check_scalar(const Literal& value, std::optional<Span> span);

// Refuses object keys that the parser would read as one key (ASCII case ignored), at any depth.
Result<void> check_literal_keys(const Literal& value, std::optional<Span> span);

// Numbers as the parser reads them from the value's text: an unsigned integer that fits is an
// Int, and a float32 array is a list of the floats its items print as. At any depth.
void canonicalize_numbers(Literal& value);

// What no statement text can hold at any depth: a NaN or infinite float, a NUL in a string or key.
Result<void> check_printable_value(const Literal& value, std::optional<Span> span);

}  // namespace zorv::core
