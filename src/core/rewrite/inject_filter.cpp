/*
 * Rewrites a parsed statement in place so that it is restricted by one extra comparison on a
 * field. inject_filter_into_statement first builds the condition, then inject dispatches on the
 * statement kind. Filtered reads get the condition merged into their filter slots. Selector-based
 * mutations have their selector turned into a conjunction. UPSERT rows instead get the field set
 * in their payloads. merge_injected_condition is the one place that combines an existing filter
 * with the condition, and kinds with nothing to restrict are refused.
 */
#include "core/rewrite/inject_filter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/ast/walk.h"
#include "core/diagnostics.h"
#include "core/explain.h"
#include "core/text.h"

namespace zorv::core {
namespace {

// The length of the white-space character at the back of `text`, or 0.
std::size_t trailing_space(std::string_view text) {
    std::size_t start = text.size();
    // Steps back over at most four bytes, the longest UTF-8 sequence, and stops at the first byte
    // that is not a continuation byte (10xxxxxx). That is where the last character starts.
    while (start > 0 && text.size() - start < 4) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0U) != 0x80U) break;
    }
    const std::size_t length = unicode_space_length(text.substr(start));
    // The character must end exactly at the back. For "a" followed by C2 A0 (U+00A0), start lands
    // on C2, the length is 2, and 1 + 2 == 3, so it returns 2. A tail that is not exactly one
    // white-space character gives 0.
    return start + length == text.size() ? length : 0;
}

std::string_view trim_unicode(std::string_view text) {
    while (std::size_t n = unicode_space_length(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

bool is_id_field(std::string_view field) { return equals_ignore_case(field, "id"); }

std::unexpected<ZorvError> refuse(std::string message) {
    return fail(Diag::ValidationFilterInject, std::move(message));
}

Filter make_filter(Filter::Node node) { return Filter{std::move(node)}; }

// The condition itself, checked before the statement kind is looked at.
Result<Filter> build_condition(std::string_view field, CompareOp op, const Literal& value) {
    // Only a field named id, in any ASCII case, becomes a point-id predicate; every other field
    // becomes a plain comparison that carries the literal unchanged.
    if (!is_id_field(field)) return make_filter(Filter::Compare{std::string(field), op, value});
    if (op != CompareOp::Eq) return fail(Diag::ValidationIdPredicate, "point ID injection supports equality only");
    PointId id;
    if (value.is(Literal::Kind::Str)) {
        id.value = value.as_str();
    } else if (value.is(Literal::Kind::UInt)) {
        id.value = value.as_uint();
    } else if (value.is(Literal::Kind::Int) && value.as_int() >= 0) {
        id.value = static_cast<std::uint64_t>(value.as_int());
    } else {
        return fail(Diag::ValidationPointId, "point IDs must be unsigned integers or strings");
    }
    return make_filter(Filter::PointId{PointIdPredicate::eq(std::move(id))});
}

// Afterwards the selector is always a filter, with the old id predicate first.
void merge_into_selector(PointSelector& selector, Filter condition) {
    // Id and Ids selectors are rebuilt as id-predicate filters (eq or in) so they can be joined
    // with the condition; a Filter selector's box is moved out and reused.
    std::optional<Box<Filter>> slot;
    switch (selector.kind()) {
        case PointSelector::Kind::Id:
            slot = make_filter(Filter::PointId{PointIdPredicate::eq(std::get<PointId>(selector.value))});
            break;
        case PointSelector::Kind::Ids:
            slot = make_filter(Filter::PointId{PointIdPredicate::in(std::get<std::vector<PointId>>(selector.value))});
            break;
        case PointSelector::Kind::Filter: slot = std::move(std::get<Box<Filter>>(selector.value)); break;
    }
    merge_injected_condition(slot, std::move(condition));
    if (slot) selector.value = std::move(*slot);
}

// A QUERY POINTS body reads points by id and is planned without any filter: an injected condition
// there would restrict nothing, so the rewrite is refused rather than silently ineffective.
bool reads_points_by_id(const Query& query) {
    bool found = false;
    walk(query, [&](const QueryExpr::Points&) { found = true; });
    return found;
}

void inject_into_query(Query& query, const Filter& condition) {
    // The condition goes to every level that filters on its own: the query's filter, each CTE's
    // query, each prefetch stage's filter, and, recursively, a stage whose source is itself a
    // query.
    merge_injected_condition(query.filter, condition);
    for (CteDefinition& cte : query.ctes) inject_into_query(*cte.query, condition);
    PrefetchList* prefetch = query.expression.prefetch_list();
    if (prefetch == nullptr) return;
    for (Prefetch& stage : *prefetch) {
        merge_injected_condition(stage.filter, condition);
        if (stage.source.is(PrefetchSource::Kind::Query)) inject_into_query(stage.source.query(), condition);
    }
}

Result<void> assign_in_rows(Upsert& upsert, std::string_view field, CompareOp op, const Literal& value) {
    // UPSERT has no filter to narrow, so the field is written into each row's payload instead;
    // this only means something for equality on a payload field.
    if (op != CompareOp::Eq || is_id_field(field)) {
        return refuse("inject_filter into UPSERT requires Eq on a non-id payload field");
    }
    for (UpsertRow& row : upsert.points) {
        if (row.kind() != UpsertRow::Kind::Point) {
            const Placeholder& p = std::get<Placeholder>(row.value);
            // Positional placeholders are shown by their 1-based number, so index 0 prints as
            // "?1".
            const std::string name = p.is_named() ? ":" + p.name : "?" + std::to_string(p.index + 1);
            return refuse("cannot inject filter into unbound point parameter '" + name +
                          "'; bind point parameters before filter injection");
        }
        LiteralDict& payload = std::get<UpsertRow::Point>(row.value).payload;
        // The first key that matches ignoring ASCII case is overwritten in place and keeps its
        // spelling; a missing key is appended.
        auto existing = std::find_if(payload.begin(), payload.end(),
                                     [&](const LiteralEntry& entry) { return equals_ignore_case(entry.first, field); });
        if (existing != payload.end()) {
            existing->second = value;
        } else {
            payload.emplace_back(std::string(field), value);
        }
    }
    return {};
}

Result<void> inject(Statement& statement, std::string_view field, CompareOp op, const Literal& value,
                    const Filter& condition) {
    switch (statement.kind()) {
        case StatementKind::Query: {
            Query& query = *statement.get<StatementKind::Query>();
            // Checked before anything is injected, so a refused query is left as it was.
            if (reads_points_by_id(query)) {
                return refuse(
                    "inject_filter does not apply to QUERY POINTS: points addressed by ID are not filtered; use "
                    "SCROLL with a WHERE clause");
            }
            inject_into_query(query, condition);
            return {};
        }
        case StatementKind::Scroll:
            merge_injected_condition(statement.get<StatementKind::Scroll>()->filter, condition);
            return {};
        case StatementKind::Count:
            merge_injected_condition(statement.get<StatementKind::Count>()->filter, condition);
            return {};
        case StatementKind::Facet:
            merge_injected_condition(statement.get<StatementKind::Facet>()->filter, condition);
            return {};
        case StatementKind::Delete:
            merge_into_selector(statement.get<StatementKind::Delete>()->selector, condition);
            return {};
        case StatementKind::ClearPayload:
            merge_into_selector(statement.get<StatementKind::ClearPayload>()->selector, condition);
            return {};
        case StatementKind::DeletePayload:
            merge_into_selector(statement.get<StatementKind::DeletePayload>()->selector, condition);
            return {};
        case StatementKind::DeleteVector:
            merge_into_selector(statement.get<StatementKind::DeleteVector>()->selector, condition);
            return {};
        case StatementKind::UpdatePayload:
            merge_into_selector(statement.get<StatementKind::UpdatePayload>()->selector, condition);
            return {};
        case StatementKind::Upsert: return assign_in_rows(*statement.get<StatementKind::Upsert>(), field, op, value);
        case StatementKind::UpdateVector:
            return refuse(
                "inject_filter does not apply to this statement type (UPDATE VECTOR): point-vector replacement has "
                "no selector; address points by ID");
        case StatementKind::Batch:
            for (Statement& member : statement.get<StatementKind::Batch>()->statements) {
                ZORV_CHECK(inject(member, field, op, value, condition));
            }
            return {};
        default:
            return refuse("inject_filter does not apply to this statement type (" +
                          std::string(statement_display_name(statement.kind())) + ")");
    }
}

}  // namespace

Result<CompareOp> parse_inject_operator(std::string_view text) {
    // Unicode white space is trimmed and ASCII case folded before matching, so " GTE " reads as
    // Gte.
    const std::string op = to_ascii_lower(trim_unicode(text));
    if (op == "=" || op == "==" || op == "eq") return CompareOp::Eq;
    if (op == ">" || op == "gt") return CompareOp::Gt;
    if (op == ">=" || op == "gte") return CompareOp::Gte;
    if (op == "<" || op == "lt") return CompareOp::Lt;
    if (op == "<=" || op == "lte") return CompareOp::Lte;
    if (op == "!=" || op == "<>" || op == "neq") {
        return refuse("inject_filter does not support '!='; inject equality and wrap with NOT, or rewrite the query");
    }
    return refuse("unsupported comparison operator '" + op + "' (use =, >, >=, <, <=)");
}

void merge_injected_condition(std::optional<Box<Filter>>& slot, Filter condition) {
    // An empty slot takes the condition alone. An existing And gets it as its last operand.
    // Anything else is wrapped with it in a new And, old first. So b=2 merged into a=1 gives
    // And{a=1, b=2}, and c=3 then gives And{a=1, b=2, c=3} with no nesting.
    if (!slot) {
        slot = std::move(condition);
    } else if ((*slot)->is(Filter::Kind::And)) {
        (*slot)->get<Filter::Kind::And>().operands.push_back(std::move(condition));
    } else {
        Filter old = std::move(**slot);
        *slot = make_filter(Filter::And{{std::move(old), std::move(condition)}});
    }
}

Result<void> inject_filter_into_statement(Statement& statement, std::string_view field, CompareOp op,
                                          const Literal& value) {
    // The condition is validated before the kind is looked at, so Gt on id fails with
    // ValidationIdPredicate even for an UPSERT. For an UPSERT the condition itself goes unused,
    // and field, op and value serve assign_in_rows.
    Filter condition = ZORV_TRY(build_condition(field, op, value));
    return inject(statement, field, op, value, condition);
}

}  // namespace zorv::core
