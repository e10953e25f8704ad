/*
 * Binds parameter values into parsed statements by rewriting each placeholder slot with a
 * converted value. The entry points take a dict or a list of params, either shared by every
 * statement or one container per statement, and flatten dicts into dotted names. Before anything
 * is bound, they scan every slot in text order for a style mismatch, a missing or null value, or
 * an unprintable value, so these are refused before any statement changes. SlotBinder then
 * converts each value for the kind of slot that owns it and refuses with the code the parser gives
 * the same value written in text. UPSERT row placeholders become rows that are bound recursively
 * and spliced in only after every slot of the statement is done.
 */
#include "core/params/ast.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "core/ast/vector.h"
#include "core/ast/walk.h"
#include "core/diagnostics.h"
#include "core/overloaded.h"
#include "core/params/positional.h"
#include "core/params/slot_rules.h"
#include "core/parser/helpers.h"
#include "core/parser/mutation.h"
#include "core/text.h"

namespace zorv::core {
namespace {

// The lexer's decimal number: -?digits(.digits)?([eE][+-]?digits)? and nothing else.
bool is_decimal_number(std::string_view s) {
    std::size_t i = 0;
    // Consumes a run of digits and reports whether at least one was read, so each part of the
    // grammar needs a digit: "1." fails at the fraction and "1e" fails at the exponent.
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        return i > start;
    };
    // Only a minus is accepted as a sign, so "+1" fails because the digits check sees '+'.
    if (i < s.size() && s[i] == '-') ++i;
    if (!digits()) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    // Trailing text refuses the whole string, so "12px" is not read as 12.
    return i == s.size();
}

// A formula constant written as text: only a finite decimal number counts.
std::optional<double> formula_number(std::string_view s) {
    if (!is_decimal_number(s)) return std::nullopt;
    double value = 0;
    // For text such as "1e400", which overflows a double, from_chars reports result_out_of_range,
    // so such text is not a constant either.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A UInt is taken as is and an Int only when it is not negative; a Float such as 3.0, a bool or a
// string gives nothing.
std::optional<std::uint64_t> as_non_negative(const Literal& value) {
    if (value.is(Literal::Kind::UInt)) return value.as_uint();
    if (value.is(Literal::Kind::Int) && value.as_int() >= 0) return static_cast<std::uint64_t>(value.as_int());
    return std::nullopt;
}

// Used where the parser would refuse an absent value. Missing and null values fail through the two
// lookup functions with BindMissingParam or BindNullParam. The printable check is skipped when the
// source marks every value as already checked.
Result<Literal> strict_lookup(const ParamSource& source, const Placeholder& p, std::optional<Span> span) {
    Literal value = p.is_named() ? ZORV_TRY(lookup_named_param(source, p.name, span))
                                 : ZORV_TRY(lookup_positional_param(p.index, span, source.positional));
    if (!source.printable_checked) ZORV_CHECK(check_printable_value(value, p.span.get()));
    return value;
}

// Whole rows and vectors: other messages for absent values, and Null is left to the conversion.
Result<Literal> plain_lookup(const ParamSource& source, const Placeholder& p) {
    std::optional<Literal> value;
    if (p.is_named()) {
        // A source without a named callback knows no name, so every named placeholder is unbound.
        value = source.named ? source.named(p.name) : std::nullopt;
        if (!value) return std::unexpected(bind_unbound_param_error(p.name, p.span.get()));
    } else {
        if (p.index >= source.positional.size()) {
            return std::unexpected(bind_missing_positional_error(p.index, p.span.get()));
        }
        // A Null value is copied as it is; the conversion that follows decides what it means.
        value = source.positional[p.index];
    }
    if (!source.printable_checked) ZORV_CHECK(check_printable_value(*value, p.span.get()));
    return std::move(*value);
}

// An entry of PARAMS (shard_keys = [...]) is a settings value: refused with the settings check's error.
Result<void> check_listed_shard_key(const Literal& value, std::optional<Span> span) {
    // An empty optional converts to false, so negative integers, floats, bools and containers all
    // fall through to the refusal.
    if (value.is(Literal::Kind::Str) || as_non_negative(value)) return {};
    return fail(Diag::ValidationConfig, "shard_keys entries must all be strings or non-negative integers", span);
}

constexpr const char* kRowShapeMessage =
    "point parameter must be an object ({id: \xE2\x80\xA6, \xE2\x80\xA6}) or a "
    "list of point objects";

// Shared with refuse_row, so a row refused before binding and one refused while binding give the
// same text.
constexpr const char* kNoIdMessage = "each UPSERT row requires an id";

// One UPSERT row from an object: "id" and "vector" (any ASCII case, first match) come out, the
// rest is payload.
Result<UpsertRow> row_from_object(LiteralDict entries, std::optional<Span> span) {
    // take erases the entry it returns, so whatever is left after "id" and "vector" becomes the
    // payload. With both "ID" and "id" present, only the first is taken and the other stays in the
    // payload.
    const auto take = [&](std::string_view key) -> std::optional<Literal> {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (!equals_ignore_case(it->first, key)) continue;
            Literal value = std::move(it->second);
            entries.erase(it);
            return value;
        }
        return std::nullopt;
    };
    std::optional<Literal> id = take("id");
    if (!id) return fail(Diag::ValidationUpsertId, kNoIdMessage, span);
    UpsertRow::Point point;
    // When no span is known, the id is converted with a zero-length span at 0.
    point.id = ZORV_TRY(literal_to_point_id(std::move(*id), span.value_or(Span{0, 0})));
    if (std::optional<Literal> vector = take("vector")) {
        point.vectors = ZORV_TRY(literal_to_vector_input(std::move(*vector), span));
    }
    // Payload numbers are canonicalized as a bound literal's are; the id and vector have already
    // gone through their own conversions.
    for (LiteralEntry& entry : entries) canonicalize_numbers(entry.second);
    point.payload = std::move(entries);
    return UpsertRow{std::move(point)};
}

Result<std::vector<UpsertRow>> rows_from_value(Literal value, std::optional<Span> span) {
    std::vector<UpsertRow> rows;
    // A single object is one row. A list must be non-empty and hold only objects, and its first
    // non-object refuses the whole value.
    if (value.is(Literal::Kind::Dict)) {
        rows.push_back(ZORV_TRY(row_from_object(std::move(value.as_dict()), span)));
        return rows;
    }
    // VALUES reads only row objects: anything else is what the parser expects no row to be.
    if (!value.is(Literal::Kind::List)) return fail(Diag::ParseExpected, kRowShapeMessage, span);
    // An empty list gets its own no-rows error rather than the shape message.
    if (value.as_list().empty()) return std::unexpected(no_rows_error(span));
    rows.reserve(value.as_list().size());
    for (Literal& item : value.as_list()) {
        if (!item.is(Literal::Kind::Dict)) return fail(Diag::ParseExpected, kRowShapeMessage, span);
        rows.push_back(ZORV_TRY(row_from_object(std::move(item.as_dict()), span)));
    }
    return rows;
}

// Statements that take no parameters at all; binding into them is refused before any slot is
// looked up.
std::optional<std::string_view> unbindable_kind_name(StatementKind kind) {
    switch (kind) {
        case StatementKind::DropIndex: return "DROP INDEX";
        case StatementKind::DropCollection: return "DROP COLLECTION";
        case StatementKind::ShowCollections: return "SHOW COLLECTIONS";
        case StatementKind::ShowCollection: return "SHOW COLLECTION";
        case StatementKind::ShowShardKeys: return "SHOW SHARD KEYS";
        case StatementKind::ShowQuotas: return "SHOW QUOTAS";
        default: return std::nullopt;
    }
}

Result<void> check_bindable(const Statement& statement) {
    if (auto name = unbindable_kind_name(statement.kind())) {
        return fail(Diag::BindUnsupportedStatement,
                    "cannot bind parameters into statement type: " + std::string(*name));
    }
    return {};
}

// Rows that replace an UPSERT row placeholder, kept aside until every slot is bound: growing
// the row list in the middle would move the rows that later slots point into.
using RowExpansions = std::vector<std::pair<const UpsertRow*, std::vector<UpsertRow>>>;

// Converts the value looked up for one slot according to the slot's owner type and the statement's
// SlotRules, and writes the result through the owner pointer. Row placeholders are the exception:
// their rows are recorded in the shared expansions list rather than written in place.
class SlotBinder {
public:
    SlotBinder(const ParamSource& source, const SlotRules& rules, RowExpansions& expansions)
        : source_(source), rules_(rules), expansions_(expansions) {}

    Result<void> bind(PlaceholderSlot& slot) {
        const Placeholder& p = *slot.placeholder;
        const std::optional<Span> span = p.span.get();
        return std::visit(
            Overloaded{
                [&](Literal* owner) -> Result<void> {
                    Literal value = ZORV_TRY(strict_lookup(source_, p, span));
                    // Keys are checked and numbers canonicalized before any rule of the slot looks
                    // at the value.
                    ZORV_CHECK(check_literal_keys(value, span));
                    canonicalize_numbers(value);
                    // When between_highs pairs this literal with another bound, both must be
                    // scalars. If that bound is a placeholder, its own value is looked up and
                    // checked here too, so a bad second bound is refused while this slot is bound.
                    if (auto high = rules_.between_highs.find(owner); high != rules_.between_highs.end()) {
                        ZORV_CHECK(check_scalar(value, span));
                        const Literal& bound = *high->second;
                        if (bound.is_placeholder()) ZORV_CHECK(check_read_scalar(bound.as_placeholder()));
                    }
                    // Any literal rule recorded for this owner is applied to the canonicalized
                    // value before it is stored.
                    if (auto slot = rules_.literals.find(owner); slot != rules_.literals.end()) {
                        ZORV_CHECK(check_literal_slot(value, slot->second, span));
                    }
                    *owner = std::move(value);
                    return {};
                },
                [&](PointId* owner) -> Result<void> {
                    Literal value = ZORV_TRY(strict_lookup(source_, p, span));
                    const auto context = rules_.point_contexts.find(owner);
                    // Outside its own contexts the parser reads an id as a value first.
                    if (context == rules_.point_contexts.end()) ZORV_CHECK(check_literal_keys(value, span));
                    // For an id inside a list, every placeholder entry of that list is read as a
                    // scalar before this value becomes an id.
                    if (auto list = rules_.listed_ids.find(owner); list != rules_.listed_ids.end()) {
                        ZORV_CHECK(check_listed_scalars(*list->second));
                    }
                    *owner = ZORV_TRY(value_to_point_id(std::move(value), span,
                                                        context == rules_.point_contexts.end() ? std::string_view()
                                                                                               : context->second));
                    return {};
                },
                [&](ShardKey* owner) -> Result<void> {
                    Literal value = ZORV_TRY(strict_lookup(source_, p, span));
                    if (rules_.listed_shard_keys.contains(owner)) ZORV_CHECK(check_listed_shard_key(value, span));
                    *owner = ZORV_TRY(value_to_shard_key(std::move(value), span));
                    return {};
                },
                [&](VectorValue* owner) -> Result<void> {
                    // Query vectors refuse missing and null values the way scalars do. Other
                    // vectors use plain_lookup's messages and leave a Null to literal_to_vector.
                    Literal value = rules_.query_vectors.contains(owner) ? ZORV_TRY(strict_lookup(source_, p, span))
                                                                         : ZORV_TRY(plain_lookup(source_, p));
                    ZORV_CHECK(check_literal_keys(value, span));
                    *owner = ZORV_TRY(literal_to_vector(std::move(value), span));
                    return {};
                },
                [&](PointVectors* owner) -> Result<void> {
                    // Point vectors always use plain_lookup, so a Null value reaches
                    // literal_to_vector_input.
                    Literal value = ZORV_TRY(plain_lookup(source_, p));
                    ZORV_CHECK(check_literal_keys(value, span));
                    *owner = ZORV_TRY(literal_to_vector_input(std::move(value), span));
                    return {};
                },
                [&](QueryInput* owner) -> Result<void> {
                    Literal value = ZORV_TRY(strict_lookup(source_, p, span));
                    ZORV_CHECK(check_literal_keys(value, span));
                    // An integer or string example of RECOMMEND is a point id, as the written form is.
                    if (rules_.examples.contains(owner) &&
                        (value.is(Literal::Kind::Str) || value.is(Literal::Kind::Int))) {
                        *owner =
                            QueryInput{ZORV_TRY(value_to_point_id(std::move(value), span, "recommend example list"))};
                        return {};
                    }
                    *owner = ZORV_TRY(value_to_query_input(std::move(value), span));
                    return {};
                },
                [&](QueryInput::Text* owner) { return text_input(*owner); },
                [&](QueryExpr::Hybrid* owner) {
                    return query_text(owner->text, owner->text_param, "HYBRID", Diag::ParseExpected);
                },
                [&](QueryExpr::CrossRerank* owner) {
                    return query_text(owner->query, owner->query_param, "CROSS RERANK", Diag::ParseCrossRerank);
                },
                [&](Page* owner) -> Result<void> {
                    // A Page holds two placeholders. Comparing addresses with the slot's
                    // placeholder tells whether this is LIMIT, which must be positive, or OFFSET,
                    // which may be zero.
                    if (owner->limit_param && &*owner->limit_param == slot.placeholder) {
                        return count(owner->limit, owner->limit_param, "LIMIT", true);
                    }
                    return count(owner->offset, owner->offset_param, "OFFSET", false);
                },
                [&](Scroll* owner) { return count(owner->limit, owner->limit_param, "SCROLL LIMIT", true); },
                [&](Facet* owner) { return count(owner->limit, owner->limit_param, "FACET LIMIT", true); },
                [&](FormulaExpr* owner) -> Result<void> {
                    *owner = ZORV_TRY(value_to_formula_expr(ZORV_TRY(strict_lookup(source_, p, span)), span));
                    return {};
                },
                [&](UpsertRow* owner) -> Result<void> {
                    // Placeholders inside the rows resolve from the same source. The rows are
                    // queued rather than spliced in, because later slots may point into the
                    // current row list.
                    std::vector<UpsertRow> rows = ZORV_TRY(rows_from_value(ZORV_TRY(plain_lookup(source_, p)), span));
                    ZORV_CHECK(bind_rows(rows));
                    expansions_.emplace_back(owner, std::move(rows));
                    return {};
                },
            },
            slot.owner);
    }

private:
    // The placeholder is moved out and the optional cleared before the lookup, so the Text no
    // longer carries a parameter whether or not binding succeeds. Only a string is accepted; a
    // number is refused, not turned into text.
    Result<void> text_input(QueryInput::Text& owner) {
        const Placeholder p = std::move(*owner.text_param);
        owner.text_param.reset();
        Literal value = ZORV_TRY(strict_lookup(source_, p, p.span.get()));
        if (!value.is(Literal::Kind::Str)) {
            std::string message =
                p.is_named() ? "parameter ':" + p.name + "' for TEXT query must be a string"
                             : "positional parameter ?" + std::to_string(p.index) + " for TEXT query must be a string";
            return fail(Diag::ParseExpected, std::move(message), p.span.get());
        }
        owner.text = std::move(std::get<std::string>(value.value));
        return {};
    }

    // Works the same way as text_input for the HYBRID and CROSS RERANK texts. The caller picks the
    // refusal code, so each refusal matches what its own parser gives.
    Result<void> query_text(std::string& text, std::optional<Placeholder>& param, std::string_view what, Diag refusal) {
        const Placeholder p = std::move(*param);
        param.reset();
        Literal value = ZORV_TRY(strict_lookup(source_, p, p.span.get()));
        if (!value.is(Literal::Kind::Str)) {
            return fail(refusal, "parameter '" + p.text() + "' for " + std::string(what) + " query must be a string",
                        p.span.get());
        }
        text = std::move(std::get<std::string>(value.value));
        return {};
    }

    // The entries of an id list are read as values before any is taken as an id, each with its keys
    // checked before it is asked to be a scalar, so that of several bad entries the one the parsed list
    // refuses is refused first.
    Result<void> check_listed_scalars(const std::vector<PointId>& ids) {
        for (const PointId& id : ids) {
            if (const auto* p = std::get_if<Placeholder>(&id.value)) ZORV_CHECK(check_read_scalar(*p));
        }
        return {};
    }

    // The value of a placeholder read as the parser reads a scalar: its keys, then whether it is one.
    Result<void> check_read_scalar(const Placeholder& p) {
        // Looks the value up on its own and only checks it; nothing is written to the
        // placeholder's owner.
        const Literal value = ZORV_TRY(strict_lookup(source_, p, p.span.get()));
        ZORV_CHECK(check_literal_keys(value, p.span.get()));
        return check_scalar(value, p.span.get());
    }

    // Clears the placeholder first, then converts the value with value_to_count; positive decides
    // whether zero is refused.
    Result<void> count(std::optional<std::uint64_t>& target, std::optional<Placeholder>& param, std::string_view label,
                       bool positive) {
        const Placeholder p = std::move(*param);
        param.reset();
        const std::optional<Span> span = p.span.get();
        const Literal value = ZORV_TRY(strict_lookup(source_, p, span));
        target = ZORV_TRY(value_to_count(value, label, positive, span));
        return {};
    }

    // Rows made from a value are bound like written rows, through a statement of their own.
    Result<void> bind_rows(std::vector<UpsertRow>& rows) {
        // The rows are moved back out whether or not binding succeeded, so the caller's vector
        // holds them either way, and the result is returned afterwards.
        Upsert holder;
        holder.points = std::move(rows);
        Statement statement{Box<Upsert>(std::move(holder))};
        Result<void> bound = bind_statement_placeholders(statement, source_);
        rows = std::move(statement.get<StatementKind::Upsert>()->points);
        return bound;
    }

    const ParamSource& source_;
    const SlotRules& rules_;
    RowExpansions& expansions_;
};

// Splices queued rows in by identity: each row of every UPSERT is compared by address with the
// recorded placeholder rows, so no row may move before this runs. For example, rows [A, P, B] with
// P expanding to [X, Y] become [A, X, Y, B].
void apply_row_expansions(Statement& statement, RowExpansions& expansions) {
    if (expansions.empty()) return;
    walk(statement, [&](Upsert& upsert) {
        std::vector<UpsertRow> points;
        points.reserve(upsert.points.size());
        for (UpsertRow& row : upsert.points) {
            auto found =
                std::find_if(expansions.begin(), expansions.end(), [&](const auto& e) { return e.first == &row; });
            if (found == expansions.end()) {
                points.push_back(std::move(row));
                continue;
            }
            for (UpsertRow& expanded : found->second) points.push_back(std::move(expanded));
        }
        upsert.points = std::move(points);
    });
}

}  // namespace

// A params list counts as one container per statement only when it is non-empty and every item is
// an object or a list. Otherwise the result has no per-statement entries and the params are
// shared. For 2 statements, [[1], {"a": 2}] is per-statement, [1, [2]] is shared, and [[1], [2],
// [3]] is refused.
Result<ScopedParams> check_params_list_length(const Literal& params, std::uint64_t statements) {
    ScopedParams scoped;
    if (!params.is(Literal::Kind::List) || params.as_list().empty()) return scoped;
    const LiteralList& items = params.as_list();
    for (const Literal& item : items) {
        if (!item.is(Literal::Kind::Dict) && !item.is(Literal::Kind::List)) return scoped;
    }
    if (items.size() != statements) {
        // For example, 3 entries for 1 statement reads "has 3 entries but 1 statement was given".
        return fail(Diag::BindBatchLength, "statement-scoped params list has " + std::to_string(items.size()) +
                                               " entr" + (items.size() == 1 ? "y" : "ies") + " but " +
                                               std::to_string(statements) + " statement" +
                                               (statements == 1 ? " was" : "s were") +
                                               " given; provide one params container (object or array) per statement");
    }
    scoped.per_statement.reserve(items.size());
    // The entries are pointers into params, so params must outlive the returned ScopedParams.
    for (const Literal& item : items) scoped.per_statement.push_back(&item);
    return scoped;
}

// Each nested object is entered both under dotted names and as itself: {"a": {"b": 1}} yields
// "a.b" → 1 and "a" → {"b": 1}. A flat "a.b" key beside a nested a.b collides and is refused,
// whichever of the two comes first.
Result<void> flatten_params(const LiteralDict& entries, std::string_view prefix, FlatParams& map) {
    for (const LiteralEntry& entry : entries) {
        std::string key = prefix.empty() ? entry.first : std::string(prefix) + "." + entry.first;
        if (entry.second.is(Literal::Kind::Dict)) ZORV_CHECK(flatten_params(entry.second.as_dict(), key, map));
        if (map.contains(key)) {
            return fail(Diag::BindDuplicateParam,
                        "duplicate parameter key '" + key + "' from flat and nested parameter sources");
        }
        map.emplace(std::move(key), entry.second);
    }
    return {};
}

namespace {

ZorvError missing_named_error(std::string_view name, std::optional<Span> span) {
    return make_error(Diag::BindMissingParam, "missing value for named parameter ':" + std::string(name) + "'", span);
}

ZorvError null_param_error(const std::string& what, std::optional<Span> span) {
    return make_error(
        Diag::BindNullParam,
        what + " is null; ZORV cannot bind null \xE2\x80\x94 pass a concrete value or remove the placeholder", span);
}

ZorvError null_named_error(std::string_view name, std::optional<Span> span) {
    return null_param_error("parameter ':" + std::string(name) + "'", span);
}

ZorvError null_positional_error(std::uint64_t index, std::optional<Span> span) {
    return null_param_error("positional parameter ?" + std::to_string(index + 1), span);
}

}  // namespace

// A name the source does not know is missing; a name mapped to Null is refused with its own error.
Result<Literal> lookup_named_param(const ParamSource& source, std::string_view name, std::optional<Span> span) {
    std::optional<Literal> value = source.named ? source.named(name) : std::nullopt;
    if (!value) return std::unexpected(missing_named_error(name, span));
    if (value->is(Literal::Kind::Null)) return std::unexpected(null_named_error(name, span));
    return std::move(*value);
}

// index is zero-based and messages report it one-based, so index 2 with two values reads "? index
// 3 out of range (total provided: 2)". The value is returned as a copy, and values is left
// untouched.
Result<Literal> lookup_positional_param(std::uint64_t index, std::optional<Span> span,
                                        std::span<const Literal> values) {
    if (index >= values.size()) {
        return fail(Diag::BindMissingParam,
                    "positional parameter ? index " + std::to_string(index + 1) +
                        " out of range (total provided: " + std::to_string(values.size()) + ")",
                    span);
    }
    if (values[index].is(Literal::Kind::Null)) return std::unexpected(null_positional_error(index, span));
    return values[index];
}

// The refusals carry the code the parser gives the same value written in the same place, so that
// binding into text and binding into a tree fail alike.
Result<PointId> value_to_point_id(Literal value, std::optional<Span> span, std::string_view context) {
    // Strings and non-negative integers convert. Given a context, the refusal is ParsePointId as
    // inside that clause; without one, it is ValidationPointId.
    if (value.is(Literal::Kind::Str)) return PointId{std::move(std::get<std::string>(value.value))};
    if (auto number = as_non_negative(value)) return PointId{*number};
    if (!context.empty()) {
        return fail(Diag::ParsePointId, std::string(context) + " requires an unsigned integer or string point ID",
                    span);
    }
    return fail(Diag::ValidationPointId,
                "cannot bind " + literal_debug(value) + " as point ID: expected non-negative integer or string", span);
}

Result<ShardKey> value_to_shard_key(Literal value, std::optional<Span> span) {
    if (value.is(Literal::Kind::Str)) return ShardKey{std::move(std::get<std::string>(value.value))};
    if (auto number = as_non_negative(value)) return ShardKey{*number};
    // A negative Int gets the parser's non-negative refusal; floats, bools and containers get
    // ParseExpected.
    if (value.is(Literal::Kind::Int)) {
        return fail(Diag::ParseNonnegativeInteger, "shard key must be a non-negative integer", span);
    }
    return fail(Diag::ParseExpected,
                "cannot bind " + literal_debug(value) + " as shard key: expected non-negative integer or string", span);
}

Result<std::uint64_t> value_to_count(const Literal& value, std::string_view label, bool positive,
                                     std::optional<Span> span) {
    if (!value.is(Literal::Kind::Int) && !value.is(Literal::Kind::UInt)) {
        return fail(Diag::ParseExpected,
                    std::string(label) + " parameter must be an integer, got " + literal_debug(value), span);
    }
    std::optional<std::uint64_t> number = as_non_negative(value);
    // value_to_count folds a negative value into zero, so with positive set both 0 and -3 give
    // ParsePositiveInteger. Without it, 0 passes and -3 gives ParseNonnegativeInteger.
    if (positive && number.value_or(0) == 0) {
        return fail(Diag::ParsePositiveInteger, std::string(label) + " must be a positive integer", span);
    }
    if (!number)
        return fail(Diag::ParseNonnegativeInteger, std::string(label) + " must be a non-negative integer", span);
    return *number;
}

// Strings become TEXT inputs with their other fields empty, and non-negative integers become point
// ids. Objects, lists and float arrays become vectors; anything else is refused.
Result<QueryInput> value_to_query_input(Literal value, std::optional<Span> span) {
    if (value.is(Literal::Kind::Str)) {
        return QueryInput{
            QueryInput::Text{std::move(std::get<std::string>(value.value)), std::nullopt, std::nullopt, {}}};
    }
    if (auto number = as_non_negative(value)) return QueryInput{PointId{*number}};
    if (value.is(Literal::Kind::Dict) || value.is(Literal::Kind::List) || value.is(Literal::Kind::F32Array)) {
        return QueryInput{ZORV_TRY(literal_to_vector(std::move(value), span))};
    }
    return fail(Diag::ParseQueryInput, "unsupported value type for query input: " + literal_debug(value), span);
}

Result<FormulaExpr> value_to_formula_expr(Literal value, std::optional<Span> span) {
    // Text is tried as a datetime, then as a decimal number, and otherwise becomes a variable
    // name: "2.5" is the constant 2.5, "1e400" and "price" are variables. Integers become doubles,
    // so a UInt above 2^53 becomes the nearest double.
    switch (value.kind()) {
        case Literal::Kind::Str: {
            auto& text = std::get<std::string>(value.value);
            if (is_datetime_literal(text)) return FormulaExpr{FormulaExpr::Datetime{std::move(text)}};
            if (std::optional<double> number = formula_number(text)) return FormulaExpr::constant(*number);
            return FormulaExpr::variable(std::move(text));
        }
        case Literal::Kind::Int: return FormulaExpr::constant(static_cast<double>(value.as_int()));
        case Literal::Kind::UInt: return FormulaExpr::constant(static_cast<double>(value.as_uint()));
        case Literal::Kind::Float:
            ZORV_CHECK(check_printable_value(value, span));
            return FormulaExpr::constant(value.as_float());
        default: break;
    }
    // The parser takes no list or object in a formula; a bool or null written there would be a field name.
    const bool container = value.is(Literal::Kind::List) || value.is(Literal::Kind::Dict) ||
                           value.is(Literal::Kind::F32Array);
    return fail(container ? Diag::ParseSyntax : Diag::BindTypeMismatch,
                "formula parameter cannot be bound to value: " + literal_debug(value), span);
}

ZorvError bind_invalid_positional_error(std::string_view rest) {
    return make_error(Diag::BindInvalidParams, "invalid positional parameter index '?" + std::string(rest) + "'");
}

// dict_params is true when the container is a dict and the text has a '?', and false for a list
// with a ':name'. Each message names the container to pass instead.
ZorvError mixed_style_error(bool dict_params, std::optional<Span> span) {
    if (dict_params) {
        return make_error(Diag::BindMixedStyle,
                          "query contains positional placeholder '?' but params is a dict; pass a list for '?' "
                          "placeholders (pyzorv.bind(text, [...]), stmt.bind([...]), "
                          "client.execute(query, params=[...]))",
                          span);
    }
    return make_error(Diag::BindMixedStyle,
                      "query contains named placeholder ':name' but params is a list; pass a dict for ':name' "
                      "placeholders (pyzorv.bind(text, {...}), stmt.bind({...}), client.execute(query, params={...}))",
                      span);
}

ZorvError bind_unbound_param_error(std::string_view name, std::optional<Span> span) {
    return make_error(Diag::BindUnboundParam, "unbound named parameter ':" + std::string(name) + "'", span);
}

ZorvError bind_missing_positional_error(std::uint64_t index, std::optional<Span> span) {
    return make_error(Diag::BindMissingPositional, "missing positional parameter ?" + std::to_string(index + 1), span);
}

// Checks a row object without converting it. Every key and value must be printable; then the first
// case-insensitive "id" must convert to a point id, and a "vector", if any, to vector input. It
// returns the key of the first offending entry with its error, or nothing when the row is
// acceptable.
std::optional<RowRefusal> refuse_row(const LiteralDict& row) {
    for (const LiteralEntry& entry : row) {
        auto printable = check_printable_value(Literal::str(entry.first), std::nullopt);
        if (printable) printable = check_printable_value(entry.second, std::nullopt);
        if (!printable) return RowRefusal{entry.first, std::move(printable).error()};
    }
    // The first key that matches ignoring case, as the row reader takes it.
    const auto find = [&row](std::string_view key) {
        return std::ranges::find_if(row,
                                    [key](const LiteralEntry& entry) { return equals_ignore_case(entry.first, key); });
    };
    const auto id = find("id");
    if (id == row.end()) return RowRefusal{"id", make_error(Diag::ValidationUpsertId, kNoIdMessage)};
    // The id is converted with an empty span, and the span is then cleared from the error, since
    // the row has no place in the text.
    if (auto point = literal_to_point_id(id->second, Span{}); !point) {
        ZorvError error = std::move(point).error();
        error.span.reset();
        return RowRefusal{id->first, std::move(error)};
    }
    const auto vector = find("vector");
    if (vector == row.end()) return std::nullopt;
    if (auto vectors = literal_to_vector_input(vector->second, std::nullopt); !vectors) {
        return RowRefusal{vector->first, std::move(vectors).error()};
    }
    return std::nullopt;
}

// Hands out the held rows once: the value is moved out and reset under the mutex, so a second
// lookup of "rows", or one from another thread, finds nothing. Any other name finds nothing.
std::optional<Literal> take_rows_param(RowsSlot& slot, std::string_view name) {
    if (name != "rows") return std::nullopt;
    std::lock_guard lock(slot.mutex);
    std::optional<Literal> rows = std::move(slot.rows);
    // Moving from the optional leaves it engaged with a moved-from value; the reset is what makes
    // it empty.
    slot.rows.reset();
    return rows;
}

ParamSource rows_param_source(RowsSlot& slot) {
    // The lookup captures slot by reference, so slot must outlive the returned source; the source
    // has no positional values.
    return ParamSource{[&slot](std::string_view name) { return take_rows_param(slot, name); }, {}};
}

// Placeholders in the order they are written, so that of several bad values the first in the text is
// reported, as binding into text reports it.
std::vector<PlaceholderSlot> slots_in_text_order(Statement& statement) {
    std::vector<PlaceholderSlot> slots = placeholder_slots(statement, WalkOrder::Bind);
    // Slots without a span sort after all others; the sort is stable, so they keep their walk
    // order among themselves.
    const auto position = [](const PlaceholderSlot& slot) {
        const std::optional<Span> span = slot.placeholder->span.get();
        return span ? span->start : std::numeric_limits<std::uint64_t>::max();
    };
    std::stable_sort(slots.begin(), slots.end(),
                     [&](const PlaceholderSlot& a, const PlaceholderSlot& b) { return position(a) < position(b); });
    return slots;
}

namespace {

// Rules are taken from the statement before any slot changes it. If a slot fails, the slots before
// it stay bound and no queued rows are spliced in.
Result<void> bind_slots(Statement& statement, std::vector<PlaceholderSlot>& slots, const ParamSource& source) {
    ZORV_CHECK(check_bindable(statement));
    RowExpansions expansions;
    const SlotRules rules = slot_rules(statement);
    SlotBinder binder(source, rules, expansions);
    for (PlaceholderSlot& slot : slots) ZORV_CHECK(binder.bind(slot));
    apply_row_expansions(statement, expansions);
    return {};
}

// One container's values as the text binder reads them: by name from a dict, in order from a list.
struct ContainerValues {
    // Set only for a dict container; when it is null, the container is a list.
    const FlatParams* named = nullptr;
    std::span<const Literal> positional;
};

// What binding into text finds before the text is parsed, in text order: a placeholder of the other
// style than the container's, a missing or null value, a value no text can hold.
Result<void> check_values_found(const std::vector<PlaceholderSlot>& slots, const ContainerValues& values) {
    for (const PlaceholderSlot& slot : slots) {
        const Placeholder& p = *slot.placeholder;
        const std::optional<Span> span = p.span.get();
        // A positional placeholder against a dict passes true; a named one against a list passes
        // false.
        if (p.is_named() != (values.named != nullptr)) return std::unexpected(mixed_style_error(!p.is_named(), span));
        const Literal* value = nullptr;
        if (p.is_named()) {
            auto found = values.named->find(p.name);
            if (found == values.named->end()) return std::unexpected(missing_named_error(p.name, span));
            value = &found->second;
        } else {
            if (p.index >= values.positional.size()) {
                // lookup_positional_param is called only for its out-of-range error.
                return std::unexpected(lookup_positional_param(p.index, span, values.positional).error());
            }
            value = &values.positional[p.index];
        }
        if (value->is(Literal::Kind::Null)) {
            return std::unexpected(p.is_named() ? null_named_error(p.name, span)
                                                : null_positional_error(p.index, span));
        }
        ZORV_CHECK(check_printable_value(*value, span));
    }
    return {};
}

}  // namespace

Result<void> bind_statement_placeholders(Statement& statement, const ParamSource& source) {
    // Binds from any ParamSource without the up-front scan, so missing and null values surface
    // slot by slot in text order.
    std::vector<PlaceholderSlot> slots = slots_in_text_order(statement);
    return bind_slots(statement, slots, source);
}

Result<void> bind_statement_params(Statement& statement, const Literal& params) {
    // A single statement is handled as a span of one, checked and bound like shared params.
    return bind_shared_params(std::span<Statement>(&statement, 1), params);
}

Result<void> bind_shared_params(std::span<Statement> statements, const Literal& params) {
    FlatParams map;
    ContainerValues values;
    if (params.is(Literal::Kind::Dict)) {
        // map must outlive binding, because the named lookup below reads it by reference.
        ZORV_CHECK(flatten_params(params.as_dict(), "", map));
        values.named = &map;
    } else if (params.is(Literal::Kind::List)) {
        values.positional = params.as_list();
    } else {
        return fail(Diag::BindInvalidParams,
                    "params must be an object for named parameters (:name) or an array for positional parameters (?)");
    }
    // Collected once: checking and binding only rewrite the slots, which stay where they are.
    std::vector<std::vector<PlaceholderSlot>> slots;
    slots.reserve(statements.size());
    for (Statement& statement : statements) {
        slots.push_back(slots_in_text_order(statement));
        // Every statement is checked before any is bound, so a missing value in the last statement
        // leaves the first one unchanged.
        ZORV_CHECK(check_values_found(slots.back(), values));
    }
    if (values.named == nullptr) {
        // A value no "?" takes is found once the whole text is scanned, before any value is converted.
        std::vector<bool> used(values.positional.size(), false);
        // used records each index that some '?' in any statement takes; check_positional_used then
        // judges the indexes left unused.
        for (const Statement& statement : statements) mark_positional_used(statement, used);
        ZORV_CHECK(check_positional_used(used));
    }
    // printable_checked is true because check_values_found has already checked every value, so
    // strict_lookup and plain_lookup skip that check.
    ParamSource source{nullptr, values.positional, true};
    if (values.named != nullptr) {
        source.named = [&map](std::string_view name) -> std::optional<Literal> {
            auto found = map.find(name);
            if (found == map.end()) return std::nullopt;
            // Each lookup returns a copy of the value in the map.
            return found->second;
        };
    }
    for (std::size_t i = 0; i < statements.size(); ++i) ZORV_CHECK(bind_slots(statements[i], slots[i], source));
    return {};
}

Result<void> bind_single_statement_params(Statement& statement, const Literal& params) {
    const ScopedParams scoped = ZORV_TRY(check_params_list_length(params, 1));
    // With one statement, a one-item list holding a container is unwrapped: [{"a": 1}] binds {"a":
    // 1}. By contrast, [1, 2] binds as two positional values, and [{}, {}] is refused for its
    // length.
    return bind_statement_params(statement, scoped.shared() ? params : *scoped.per_statement.front());
}

Result<void> bind_script_params(std::vector<Statement>& statements, const Literal& params) {
    const ScopedParams scoped = ZORV_TRY(check_params_list_length(params, statements.size()));
    if (scoped.shared()) return bind_shared_params(statements, params);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        // Each statement is bound to its own container after rebase_positional adjusts its
        // positional indexes.
        rebase_positional(statements[i]);
        ZORV_CHECK(bind_statement_params(statements[i], *scoped.per_statement[i]));
    }
    return {};
}

}  // namespace zorv::core
