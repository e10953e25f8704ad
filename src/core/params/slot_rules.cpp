/*
 * Checks a value the tree binder puts into a statement against what the parser would accept at
 * that place, and reshapes numbers into the form the parser would read back from the value's
 * printed text. slot_rules walks the statement once and records, keyed by node address, the
 * literals, point ids, query vectors, RECOMMEND examples and shard keys whose place restricts the
 * value. check_literal_slot and check_scalar judge a value against one such place.
 * check_printable_value, check_literal_keys and canonicalize_numbers look at a value on its own
 * and recurse into lists and objects.
 */
#include "core/params/slot_rules.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "core/ast/walk.h"
#include "core/diagnostics.h"
#include "core/fmt/values.h"
#include "core/overloaded.h"
#include "core/parser/numbers.h"
#include "core/text.h"

namespace zorv::core {
namespace {

// This carries the same code and message as the text binder's refusal, so both roads refuse a NaN
// or infinity alike. Here the span of the bound place is attached.
Result<void> non_finite_error(double value, std::optional<Span> span) {
    return fail(Diag::BindTypeMismatch, "cannot bind non-finite float value '" + float_debug(value) + "'", span);
}

// The printer drops NUL from strings: binding must not change a value silently.
Result<void> check_no_nul(std::string_view text, std::optional<Span> span) {
    if (text.find('\0') == std::string_view::npos) return {};
    return fail(Diag::BindTypeMismatch, "cannot bind a string containing U+0000; remove the NUL character", span);
}

// The parser's word for a value a range bound does not take, or nullopt when it takes it.
std::optional<std::string_view> unordered_kind(const Literal& value) {
    // Only these five kinds are refused. Str, Int, UInt, Float and the parameter kinds fall to
    // default and pass, so a string holding a datetime is accepted as a bound.
    switch (value.kind()) {
        case Literal::Kind::Bool: return "boolean";
        case Literal::Kind::Null: return "null";
        case Literal::Kind::Dict: return "object";
        case Literal::Kind::List:
        // A float32 array prints as an ordinary array, so it gets the same word.
        case Literal::Kind::F32Array: return "array";
        default: return std::nullopt;
    }
}

// Bool and Null are not containers, so check_scalar lets them through.
bool is_container(const Literal& value) {
    return value.is(Literal::Kind::Dict) || value.is(Literal::Kind::List) || value.is(Literal::Kind::F32Array);
}

Result<void> check_range_bound(const Literal& value, std::optional<Span> span) {
    if (auto got = unordered_kind(value)) {
        // The code is the filter parser's rather than a bind code, so the tree road and the text
        // road report the same error.
        return fail(Diag::ParseFilter,
                    "range comparison requires a number, string, datetime, or parameter bound, got " +
                        std::string(*got),
                    span);
    }
    return {};
}

}  // namespace

Result<void> check_scalar(const Literal& value, std::optional<Span> span) {
    if (is_container(value)) return fail(Diag::ParseLiteral, "expected a scalar literal", span);
    return {};
}

// Example: for "x BETWEEN :a AND :b", both bounds are marked BetweenBound and between_highs maps
// the address of the low bound to that of the high bound. A later rewrite that moves or
// reallocates these nodes would leave the stored pointers dangling.
SlotRules slot_rules(Statement& statement) {
    SlotRules rules;
    const auto mark = [&rules](Literal& value, LiteralSlot slot) { rules.literals.emplace(&value, slot); };
    walk(statement, Overloaded{
                        [&](Filter::Compare& n) {
                            // Only Eq is exempt. Every other operator marks its value as a
                            // RangeBound, so after "=" any literal may stand.
                            if (n.op != CompareOp::Eq) mark(n.value, LiteralSlot::RangeBound);
                        },
                        [&](Filter::Between& n) {
                            mark(n.low, LiteralSlot::BetweenBound);
                            mark(n.high, LiteralSlot::BetweenBound);
                            // The pair lets the high bound be checked together with the low one,
                            // matching a parser that reads both bounds before it checks either.
                            rules.between_highs.emplace(&n.low, &n.high);
                        },
                        [&](Filter::In& n) {
                            // Each entry is marked on its own, so an object or array bound into
                            // any one of them is refused as ZORV-PARSE-LITERAL.
                            for (Literal& v : n.values) mark(v, LiteralSlot::ListEntry);
                        },
                        [&](Filter::MatchAny& n) {
                            for (Literal& v : n.values) mark(v, LiteralSlot::ListEntry);
                        },
                        [&](Filter::MatchExcept& n) {
                            for (Literal& v : n.values) mark(v, LiteralSlot::ListEntry);
                        },
                        [&](OrderClause& n) {
                            // START FROM is optional in both the clause form and the
                            // query-expression form of ORDER BY; an absent one records nothing.
                            if (n.start_from) mark(*n.start_from, LiteralSlot::OrderStart);
                        },
                        [&](QueryExpr::OrderBy& n) {
                            if (n.start_from) mark(*n.start_from, LiteralSlot::OrderStart);
                        },
                        [&](QueryInput& n) {
                            if (n.is(QueryInput::Kind::Point)) {
                                // The string names the context the parser reads this id in.
                                rules.point_contexts.emplace(&n.get<QueryInput::Kind::Point>(), "POINT");
                            } else if (n.is(QueryInput::Kind::Vector)) {
                                // Only query-input vectors are recorded, so a lookup for any other
                                // vector, such as a row's, finds nothing.
                                rules.query_vectors.insert(&n.get<QueryInput::Kind::Vector>());
                            }
                        },
                        [&](Scroll& n) {
                            if (n.after) rules.point_contexts.emplace(&*n.after, "SCROLL AFTER");
                        },
                        [&](QueryExpr::Points& n) {
                            for (PointId& id : n.ids) rules.point_contexts.emplace(&id, "point ID list");
                        },
                        [&](UpdateVectorRow& n) { rules.point_contexts.emplace(&n.id, "UPDATE VECTOR"); },
                        [&](Filter::PointId& n) {
                            // Only the list form of the predicate is recorded. Each id maps to its
                            // whole list, so every entry can be checked as a scalar before any is
                            // taken as an id.
                            if (auto* ids = std::get_if<std::vector<PointId>>(&n.predicate.value)) {
                                for (PointId& id : *ids) rules.listed_ids.emplace(&id, ids);
                            }
                        },
                        [&](PointSelector& n) {
                            if (auto* ids = std::get_if<std::vector<PointId>>(&n.value)) {
                                for (PointId& id : *ids) rules.listed_ids.emplace(&id, ids);
                            }
                        },
                        [&](CollectionParamsSettings& n) {
                            // Settings without shard keys add nothing.
                            if (!n.shard_keys) return;
                            for (ShardKey& key : *n.shard_keys) rules.listed_shard_keys.insert(&key);
                        },
                        [&](QueryExpr::Recommend& n) {
                            // Positive and negative examples share one set, so a lookup cannot
                            // tell them apart.
                            for (QueryInput& input : n.positive) rules.examples.insert(&input);
                            for (QueryInput& input : n.negative) rules.examples.insert(&input);
                        },
                    });
    return rules;
}

// Example: a Dict bound after BETWEEN fails check_scalar with ZORV-PARSE-LITERAL. A Bool there
// passes check_scalar and then fails check_range_bound with "got boolean".
Result<void> check_literal_slot(const Literal& value, LiteralSlot slot, std::optional<Span> span) {
    switch (slot) {
        case LiteralSlot::RangeBound: return check_range_bound(value, span);
        case LiteralSlot::BetweenBound: ZORV_CHECK(check_scalar(value, span)); return check_range_bound(value, span);
        case LiteralSlot::ListEntry: return check_scalar(value, span);
        case LiteralSlot::OrderStart:
            // Only Str, Int and Float pass. Every other kind, UInt and the parameter kinds
            // included, gets the refusal.
            switch (value.kind()) {
                case Literal::Kind::Str:
                case Literal::Kind::Int:
                case Literal::Kind::Float: return {};
                default:
                    return fail(Diag::ParseOrderStart,
                                "ORDER BY START FROM requires an integer, float, datetime string, or placeholder",
                                span);
            }
    }
    // This is reached only if slot holds a value outside the four enumerators.
    return {};
}

void canonicalize_numbers(Literal& value) {
    switch (value.kind()) {
        case Literal::Kind::UInt:
            // Example: 5 as a UInt becomes the Int 5, while 9223372036854775808 stays a UInt
            // because int64 cannot hold it.
            if (value.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                value = Literal::int64(static_cast<std::int64_t>(value.as_uint()));
            }
            return;
        case Literal::Kind::F32Array: {
            LiteralList items;
            items.reserve(value.as_f32_array().size());
            for (float item : value.as_f32_array()) {
                // Non-finite items are refused before; the printed text of a finite one reads back.
                items.push_back(Literal::f64(read_f64(format_f32(item)).value_or(static_cast<double>(item))));
            }
            // The array changes kind: it becomes a List of f64 literals.
            value = Literal::list(std::move(items));
            return;
        }
        case Literal::Kind::List:
            for (Literal& item : value.as_list()) canonicalize_numbers(item);
            return;
        case Literal::Kind::Dict:
            // Only values are rewritten; keys stay as they are.
            for (LiteralEntry& entry : value.as_dict()) canonicalize_numbers(entry.second);
            return;
        default: return;
    }
}

Result<void> check_printable_value(const Literal& value, std::optional<Span> span) {
    switch (value.kind()) {
        case Literal::Kind::Str: return check_no_nul(value.as_str(), span);
        case Literal::Kind::Float:
            // A NaN or infinity has no literal text for the parser to read.
            if (!std::isfinite(value.as_float())) return non_finite_error(value.as_float(), span);
            return {};
        case Literal::Kind::F32Array:
            for (float item : value.as_f32_array()) {
                if (!std::isfinite(item)) return non_finite_error(item, span);
            }
            return {};
        case Literal::Kind::List:
            for (const Literal& item : value.as_list()) ZORV_CHECK(check_printable_value(item, span));
            return {};
        case Literal::Kind::Dict:
            for (const LiteralEntry& entry : value.as_dict()) {
                // Keys are checked for NUL as well as values, and the first fault in entry order
                // is the one returned.
                ZORV_CHECK(check_no_nul(entry.first, span));
                ZORV_CHECK(check_printable_value(entry.second, span));
            }
            return {};
        default: return {};
    }
}

Result<void> check_literal_keys(const Literal& value, std::optional<Span> span) {
    // Lists are walked only to reach the objects nested in them, since a list has no keys of its
    // own.
    if (value.is(Literal::Kind::List)) {
        for (const Literal& item : value.as_list()) ZORV_CHECK(check_literal_keys(item, span));
        return {};
    }
    if (!value.is(Literal::Kind::Dict)) return {};
    std::unordered_set<std::string> seen;
    for (const LiteralEntry& entry : value.as_dict()) {
        // Keys are compared after ASCII lowercasing. Example: {Name: 1, name: 2} fails on the
        // second key.
        if (!seen.insert(to_ascii_lower(entry.first)).second) {
            return fail(Diag::ParseDuplicateKey, "duplicate payload key " + quote_for_message(entry.first), span);
        }
        // Each nested object gets its own seen set, so the same key may recur at different depths.
        ZORV_CHECK(check_literal_keys(entry.second, span));
    }
    return {};
}

}  // namespace zorv::core
