/*
 * Parses the filter grammar into a Filter tree by recursive descent: parse_or holds AND chains,
 * parse_and holds NOT chains, and parse_not holds single conditions, so OR binds loosest and NOT
 * tightest. A condition is a parenthesized filter, HAS_VECTOR, MIN SHOULD, NESTED, SLICE, or a
 * field name followed by one operator. Each step consumes tokens from the shared Parser cursor and
 * returns on the first error through ZORV_TRY. A predicate on a field named "id" becomes a
 * point-ID predicate, which accepts only =, !=, IN and NOT IN. GEO_POLYGON rescans the tokens of
 * its object to recover the source spans of its rings.
 */
#include "core/parser/filter.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ast/vector.h"
#include "core/parser/helpers.h"
#include "core/text.h"

namespace zorv::core {
namespace {

// Declared ahead because parenthesized, min_should and nested restart at the OR level for their
// inner filters.
Result<Filter> parse_or(Parser& p);

// From the start of `first` to the end of the last token consumed.
Span span_from(const Token& first, const Parser& p) { return Span{first.span.start, p.previous().span.end}; }

// Maps an operator token to its comparison; nullopt means the token is not a comparison, which
// field_predicate and values_count use to choose the path. != maps to Eq, and each caller wraps
// the result in NOT from the token kind.
std::optional<CompareOp> comparison_op(TokenKind kind) {
    switch (kind) {
        case TokenKind::Equals:
        case TokenKind::NotEquals: return CompareOp::Eq;
        case TokenKind::Gt: return CompareOp::Gt;
        case TokenKind::Gte: return CompareOp::Gte;
        case TokenKind::Lt: return CompareOp::Lt;
        case TokenKind::Lte: return CompareOp::Lte;
        default: return std::nullopt;
    }
}

// Range bounds must be ordered values: numbers, strings (datetimes) or placeholders.
Result<void> check_range_bound(const Literal& value, Span span) {
    // Only booleans, nulls, objects and arrays are refused; every other literal kind passes
    // through the default branch. Example: `price > true` fails with "got boolean".
    std::string_view got;
    switch (value.kind()) {
        case Literal::Kind::Bool: got = "boolean"; break;
        case Literal::Kind::Null: got = "null"; break;
        case Literal::Kind::Dict: got = "object"; break;
        case Literal::Kind::List:
        case Literal::Kind::F32Array: got = "array"; break;
        default: return {};
    }
    return fail(Diag::ParseFilter,
                "range comparison requires a number, string, datetime, or parameter bound, got " + std::string(got),
                span);
}

// Used both for range comparisons on id and for the operators that field_predicate turns away on
// id (BETWEEN, IS, MATCH and the rest).
std::unexpected<ZorvError> id_predicate_refused(const Token& op) {
    return fail(Diag::ValidationIdPredicate, "point ID predicates support only =, !=, IN, and NOT IN", op.span);
}

Filter wrap_not_if(bool negate, Filter filter) { return negate ? negate_filter(std::move(filter)) : filter; }

// ---------------------------------------------------------------------------------------------
// Geographic values

const Literal* find_key(const LiteralDict& dict, std::string_view key) {
    // Linear scan that returns the first key equal ignoring case, so "LAT" finds "lat"; nullptr
    // when no key matches.
    for (const auto& [k, v] : dict) {
        if (equals_ignore_case(k, key)) return &v;
    }
    return nullptr;
}

std::unexpected<ZorvError> geo_error(std::string message, Span span) {
    return fail(Diag::ValidationGeo, std::move(message), span);
}

// An Int is widened to double, and a Float must be finite; a missing key, a string, a placeholder
// or any other kind gives "<key> must be numeric". Example: {lat: "10"} fails with "lat must be
// numeric".
Result<double> geo_number(const LiteralDict& dict, std::string_view key, Span span) {
    const Literal* value = find_key(dict, key);
    if (value != nullptr && value->is(Literal::Kind::Int)) return static_cast<double>(value->as_int());
    if (value != nullptr && value->is(Literal::Kind::Float)) {
        if (!std::isfinite(value->as_float())) return geo_error(std::string(key) + " must be finite", span);
        return value->as_float();
    }
    return geo_error(std::string(key) + " must be numeric", span);
}

// A null entry means the key was missing, which gets the same "must be an object" message as a
// wrong kind. Bounds are inclusive: lat 90.0 passes, while 90.5 fails.
Result<GeoPoint> geo_point(const Literal* entry, std::string_view label, Span span) {
    if (entry == nullptr || !entry->is(Literal::Kind::Dict)) {
        return geo_error(std::string(label) + " must be an object with lat and lon", span);
    }
    const LiteralDict& dict = entry->as_dict();
    GeoPoint point;
    point.lat = ZORV_TRY(geo_number(dict, "lat", span));
    point.lon = ZORV_TRY(geo_number(dict, "lon", span));
    if (std::fabs(point.lat) > 90.0) return geo_error("latitude must be between -90 and 90", span);
    if (std::fabs(point.lon) > 180.0) return geo_error("longitude must be between -180 and 180", span);
    return point;
}

// A list of geo points whose elements are labelled "name[i]".
Result<std::vector<GeoPoint>> geo_ring(const Literal& entry, std::string_view name, Span span) {
    // Every element error carries the same span, the first token of the geo object, so only the
    // label tells which point failed, for example "exterior[2] must be an object with lat and
    // lon".
    if (!entry.is(Literal::Kind::List))
        return geo_error(std::string(name) + " must be a list of geo-point objects", span);
    std::vector<GeoPoint> points;
    points.reserve(entry.as_list().size());
    std::size_t i = 0;
    for (const Literal& element : entry.as_list()) {
        std::string label = std::string(name) + "[" + std::to_string(i++) + "]";
        points.push_back(ZORV_TRY(geo_point(&element, label, span)));
    }
    return points;
}

// The object after GEO_BBOX, GEO_RADIUS or GEO_POLYGON, with the span of its first token.
Result<std::pair<LiteralDict, Span>> geo_object(Parser& p, std::string_view keyword) {
    // Taken before parse_literal moves the cursor, so it is the span of the "{", or of whatever
    // token stood in its place.
    const Span span = p.current().span;
    Literal value = ZORV_TRY(parse_literal(p));
    if (!value.is(Literal::Kind::Dict)) return geo_error(std::string(keyword) + " requires an object", span);
    return std::pair<LiteralDict, Span>(std::move(value.as_dict()), span);
}

Result<Filter> geo_bbox(Parser& p, std::string field) {
    auto [dict, span] = ZORV_TRY(geo_object(p, "GEO_BBOX"));
    // The two corners are read independently; their relative positions are not compared here.
    GeoPoint top_left = ZORV_TRY(geo_point(find_key(dict, "top_left"), "top_left", span));
    GeoPoint bottom_right = ZORV_TRY(geo_point(find_key(dict, "bottom_right"), "bottom_right", span));
    return Filter{Filter::GeoBoundingBox{std::move(field), top_left, bottom_right}};
}

Result<Filter> geo_radius(Parser& p, std::string field) {
    auto [dict, span] = ZORV_TRY(geo_object(p, "GEO_RADIUS"));
    GeoPoint center = ZORV_TRY(geo_point(find_key(dict, "center"), "center", span));
    double radius = ZORV_TRY(geo_number(dict, "radius", span));
    // Zero is refused along with negatives: radius 0 fails, while 0.5 passes.
    if (radius <= 0.0) return geo_error("radius must be greater than zero", span);
    return Filter{Filter::GeoRadius{std::move(field), center, radius}};
}

// The index of the token that closes the bracket or brace opened at `open`.
std::size_t closing_index(const Parser& p, std::size_t open, std::size_t end) {
    // Depth counts brackets and braces together without matching their kinds. Example: for `[ { }
    // ]` starting at "[", depth goes 1, 2, 1, 0 and the index of "]" is returned. If depth never
    // returns to zero before `end`, end - 1 is returned.
    std::size_t depth = 0;
    for (std::size_t i = open; i < end; ++i) {
        const TokenKind kind = p.token_at(i).kind;
        if (kind == TokenKind::LBracket || kind == TokenKind::LBrace) ++depth;
        if ((kind == TokenKind::RBracket || kind == TokenKind::RBrace) && --depth == 0) return i;
    }
    return end - 1;
}

// Whether token `i` is the object key `key` followed by ":" and a list.
bool is_list_entry(const Parser& p, std::size_t i, std::string_view key) {
    // Reads tokens i+1 and i+2, which the caller keeps below `end`. A bare key is compared by its
    // text, and a quoted key is unescaped first; an unescape failure counts as no match.
    const Token& token = p.token_at(i);
    if (p.token_at(i + 1).kind != TokenKind::Colon || p.token_at(i + 2).kind != TokenKind::LBracket) return false;
    if (token.kind != TokenKind::String) return equals_ignore_case(token.text, key);
    auto text = p.unescape_string(token);
    return text && equals_ignore_case(*text, key);
}

// The spans of the ring lists in the polygon object read from tokens [open, end): the list under
// "exterior" and each list inside the one under "interiors".
GeoRingSpans ring_spans(const Parser& p, std::size_t open, std::size_t end) {
    // Literals keep no source spans, so this walks the tokens already consumed by geo_object again
    // to find where each ring list sits in the source.
    GeoRingSpans spans;
    auto list_span = [&p](std::size_t first, std::size_t last) {
        return SourceSpan(Span{p.token_at(first).span.start, p.token_at(last).span.end});
    };
    // Only the object's own keys: skip over every value.
    for (std::size_t i = open + 1; i + 2 < end; ++i) {
        const TokenKind kind = p.token_at(i).kind;
        if (kind == TokenKind::LBracket || kind == TokenKind::LBrace) {
            // Jumping to the closer, after which ++i steps past it, means a key named "exterior"
            // inside some other value is never taken for the polygon's own.
            i = closing_index(p, i, end);
        } else if (is_list_entry(p, i, "exterior")) {
            spans.exterior = list_span(i + 2, closing_index(p, i + 2, end));
        } else if (is_list_entry(p, i, "interiors")) {
            const std::size_t close = closing_index(p, i + 2, end);
            // Each "[" found directly inside the interiors list counts as one ring, and k jumps to
            // that ring's closer so that nested tokens are not counted again. Commas are skipped.
            for (std::size_t k = i + 3; k < close; ++k) {
                if (p.token_at(k).kind != TokenKind::LBracket) continue;
                const std::size_t ring_close = closing_index(p, k, close);
                spans.interiors.push_back(list_span(k, ring_close));
                k = ring_close;
            }
        }
    }
    return spans;
}

Result<Filter> geo_polygon(Parser& p, std::string field) {
    // This is the index of the object's "{"; once geo_object returns, position() is one past its
    // "}", which together bound the rescan.
    const std::size_t open = p.position();
    auto [dict, span] = ZORV_TRY(geo_object(p, "GEO_POLYGON"));
    GeoRingSpans spans = ring_spans(p, open, p.position());
    const Literal* exterior_entry = find_key(dict, "exterior");
    // A missing exterior is refused here; a missing interiors key simply means no holes.
    if (exterior_entry == nullptr) return geo_error("exterior is required", span);
    std::vector<GeoPoint> exterior = ZORV_TRY(geo_ring(*exterior_entry, "exterior", span));
    // Fewer than 3 points make no ring even once closed; 3 are left to the check that also knows
    // whether the ring is closed.
    if (exterior.size() < 3)
        return std::unexpected(short_ring_error("exterior ring", exterior.size(), spans.exterior.get()));

    std::vector<std::vector<GeoPoint>> interiors;
    if (const Literal* entry = find_key(dict, "interiors")) {
        if (!entry->is(Literal::Kind::List)) return geo_error("interiors must be a list of point-rings", span);
        for (const Literal& ring_entry : entry->as_list()) {
            std::vector<GeoPoint> ring = ZORV_TRY(geo_ring(ring_entry, "interior ring", span));
            const std::size_t at = interiors.size();
            if (ring.size() < 3) {
                // If the rescan found fewer interior lists than literal rings, the error falls
                // back to the span of the whole object.
                const std::optional<Span> ring_span = at < spans.interiors.size() ? spans.interiors[at].get() : span;
                return std::unexpected(short_ring_error("interior ring " + std::to_string(at), ring.size(), ring_span));
            }
            interiors.push_back(std::move(ring));
        }
    }
    // The recovered spans travel with the node, so later checks on the rings can point at the
    // source.
    return Filter{Filter::GeoPolygon{std::move(field), std::move(exterior), std::move(interiors), std::move(spans)}};
}

// ---------------------------------------------------------------------------------------------
// Field predicates

// "(" then scalar values ")" like parse_value_list, keeping each value's span for the id conversion,
// which runs once the whole list has been read.
Result<std::vector<PointId>> point_id_list(Parser& p, const char* empty_message) {
    // For an empty "()", the error span runs from "(" through ")". A conversion failure points at
    // the span of the single value that failed.
    Delimited list = ZORV_TRY(Delimited::open_flat(p, TokenKind::LParen));
    std::vector<std::pair<Literal, Span>> values;
    if (!list.accept_close()) {
        do {
            const Token first = p.current();
            Literal value = ZORV_TRY(parse_scalar_literal(p));
            values.emplace_back(std::move(value), span_from(first, p));
        } while (p.accept(TokenKind::Comma));
        ZORV_TRY(list.close());
    }
    if (values.empty()) return fail(Diag::ParseIn, empty_message, span_from(list.opener(), p));
    std::vector<PointId> ids;
    ids.reserve(values.size());
    for (auto& [value, span] : values) ids.push_back(ZORV_TRY(literal_to_point_id(std::move(value), span)));
    return ids;
}

// IN or NOT IN after the field name; the IN keyword has been consumed.
Result<Filter> in_predicate(Parser& p, std::string field, bool is_id, bool negated) {
    // On the id path the field name is dropped, because the node holds only the IDs. NOT IN is IN
    // wrapped in NOT.
    const char* empty_message = negated ? "NOT IN requires a non-empty value list"
                                        : "IN requires a non-empty value list";
    if (is_id) {
        std::vector<PointId> ids = ZORV_TRY(point_id_list(p, empty_message));
        return wrap_not_if(negated, Filter{Filter::PointId{PointIdPredicate::in(std::move(ids))}});
    }
    const Token open = p.current();
    LiteralList values = ZORV_TRY(parse_value_list(p));
    if (values.empty()) return fail(Diag::ParseIn, empty_message, span_from(open, p));
    return wrap_not_if(negated, Filter{Filter::In{std::move(field), std::move(values)}});
}

Result<Filter> comparison(Parser& p, std::string field, bool is_id) {
    // field_predicate only calls this when comparison_op accepted the current token, which keeps
    // the dereference below valid.
    const Token op_token = p.take_token();
    const CompareOp op = *comparison_op(op_token.kind);
    const bool negated = op_token.kind == TokenKind::NotEquals;
    const Token first = p.current();
    Literal value = ZORV_TRY(parse_literal(p));
    // Covers every token of the value, so the span of an object value runs from "{" to "}".
    const Span value_span = span_from(first, p);
    // The bound check comes before the id check, so `id > true` reports the bound kind, while `id
    // > 5` reports the id refusal. Example: `x != 3` becomes NOT(Compare{x, Eq, 3}).
    if (op != CompareOp::Eq) ZORV_CHECK(check_range_bound(value, value_span));
    if (is_id) {
        if (op != CompareOp::Eq) return id_predicate_refused(op_token);
        PointId id = ZORV_TRY(literal_to_point_id(std::move(value), value_span));
        return wrap_not_if(negated, Filter{Filter::PointId{PointIdPredicate::eq(std::move(id))}});
    }
    return wrap_not_if(negated, Filter{Filter::Compare{std::move(field), op, std::move(value), value_span}});
}

Result<Filter> between(Parser& p, std::string field) {
    const Token low_first = p.current();
    Literal low = ZORV_TRY(parse_scalar_literal(p));
    const Span low_span = span_from(low_first, p);
    // The AND keyword here belongs to BETWEEN. Because the bound is parsed as a single scalar, `a
    // BETWEEN 1 AND 2 AND b` leaves the second AND for parse_and.
    ZORV_TRY(p.expect_token(TokenKind::And));
    const Token high_first = p.current();
    Literal high = ZORV_TRY(parse_scalar_literal(p));
    const Span high_span = span_from(high_first, p);
    // Both bounds are parsed before either is checked, so a syntax error in the high bound is
    // reported ahead of a wrong kind in the low bound.
    ZORV_CHECK(check_range_bound(low, low_span));
    ZORV_CHECK(check_range_bound(high, high_span));
    return Filter{Filter::Between{std::move(field), std::move(low), std::move(high), low_span, high_span}};
}

Result<Filter> is_predicate(Parser& p, std::string field) {
    // IS NOT NULL becomes NOT(IsNull), and IS NOT EMPTY becomes NOT(IsEmpty).
    const bool negated = p.accept(TokenKind::Not);
    if (p.accept(TokenKind::Null)) return wrap_not_if(negated, Filter{Filter::IsNull{std::move(field)}});
    if (p.accept(TokenKind::Empty)) return wrap_not_if(negated, Filter{Filter::IsEmpty{std::move(field)}});
    return fail(Diag::ParseFilter, "IS requires NULL, EMPTY, NOT NULL, or NOT EMPTY", p.current().span);
}

// MATCH ANY / MATCH EXCEPT: a non-empty value list; the empty-list error points at "(".
Result<LiteralList> exact_value_list(Parser& p, Diag diag, const char* message) {
    // The current token is expected to be "(", so an empty list is reported at that opener.
    const Span open = p.current().span;
    LiteralList values = ZORV_TRY(parse_value_list(p));
    if (values.empty()) return fail(diag, message, open);
    return values;
}

Result<Filter> match_predicate(Parser& p, std::string field) {
    if (p.accept(TokenKind::Any)) {
        LiteralList values =
            ZORV_TRY(exact_value_list(p, Diag::ParseMatchAny, "MATCH ANY requires a non-empty exact-value list"));
        return Filter{Filter::MatchAny{std::move(field), std::move(values)}};
    }
    if (p.accept(TokenKind::Except)) {
        LiteralList values =
            ZORV_TRY(exact_value_list(p, Diag::ParseMatchExcept, "MATCH EXCEPT requires a non-empty exact-value list"));
        return Filter{Filter::MatchExcept{std::move(field), std::move(values)}};
    }
    // Read before anything is consumed: with no PHRASE, PREFIX or TOKENS keyword, the string
    // follows MATCH directly and the default branch builds MatchText.
    const TokenKind form = p.current().kind;
    if (form == TokenKind::Phrase || form == TokenKind::Prefix || form == TokenKind::Tokens) p.take_token();
    // Read before the node is built: a failure inside its braces would leave the field unfreed.
    std::string text = ZORV_TRY(parse_string_literal(p));
    switch (form) {
        case TokenKind::Phrase: return Filter{Filter::MatchPhrase{std::move(field), std::move(text)}};
        case TokenKind::Prefix: return Filter{Filter::MatchPrefix{std::move(field), std::move(text)}};
        case TokenKind::Tokens: return Filter{Filter::MatchTokens{std::move(field), std::move(text)}};
        default: return Filter{Filter::MatchText{std::move(field), std::move(text)}};
    }
}

Result<Filter> values_count(Parser& p, std::string field) {
    // Here the operator comes after VALUES_COUNT. Example: `tags VALUES_COUNT != 2` becomes
    // NOT(ValuesCount{tags, Eq, 2}).
    const Token op_token = p.current();
    std::optional<CompareOp> op = comparison_op(op_token.kind);
    if (!op) return fail(Diag::ParseComparison, "expected a comparison operator", op_token.span);
    p.take_token();
    std::uint64_t count = ZORV_TRY(parse_nonnegative_integer(p, "VALUES_COUNT"));
    return wrap_not_if(op_token.kind == TokenKind::NotEquals,
                       Filter{Filter::ValuesCount{std::move(field), *op, count}});
}

// Compared ignoring case, and after any unescaping, so both a bare ID and a quoted "Id" select
// point-ID predicates.
bool is_point_id_field(std::string_view field) { return equals_ignore_case(field, "id"); }

// Field name, then the predicate chosen by the next token.
Result<Filter> field_predicate(Parser& p) {
    std::string field = ZORV_TRY(parse_field_name(p));
    const bool is_id = is_point_id_field(field);
    const Token op = p.current();
    // Comparison and IN / NOT IN are the only paths that accept an id field, and they handle it
    // themselves.
    if (comparison_op(op.kind)) return comparison(p, std::move(field), is_id);
    // NOT at this position can only mean NOT IN, so IN must follow it.
    if (op.kind == TokenKind::In || op.kind == TokenKind::Not) {
        p.take_token();
        const bool negated = op.kind == TokenKind::Not;
        if (negated) ZORV_TRY(p.expect_token(TokenKind::In));
        return in_predicate(p, std::move(field), is_id, negated);
    }
    switch (op.kind) {
        case TokenKind::Between:
        case TokenKind::Is:
        case TokenKind::Match:
        case TokenKind::ValuesCount:
        case TokenKind::GeoBbox:
        case TokenKind::GeoRadius:
        case TokenKind::GeoPolygon:
            // Refused before the keyword is consumed, so the error span is that of the operator
            // token.
            if (is_id) return id_predicate_refused(op);
            p.take_token();
            break;
        default:
            return fail(Diag::ParseFilter, "expected a filter operator after " + quote_for_message(field), op.span);
    }
    switch (op.kind) {
        case TokenKind::Between: return between(p, std::move(field));
        case TokenKind::Is: return is_predicate(p, std::move(field));
        case TokenKind::Match: return match_predicate(p, std::move(field));
        case TokenKind::ValuesCount: return values_count(p, std::move(field));
        case TokenKind::GeoBbox: return geo_bbox(p, std::move(field));
        case TokenKind::GeoRadius: return geo_radius(p, std::move(field));
        // Only GEO_POLYGON reaches this branch, because the first switch has already returned for
        // every other kind.
        default: return geo_polygon(p, std::move(field));
    }
}

// ---------------------------------------------------------------------------------------------
// Conditions and operator levels

Result<Filter> parenthesized(Parser& p) {
    // Restarts at the OR level, which lets parentheses override the precedence of the chains.
    Delimited parens = ZORV_TRY(Delimited::open(p, TokenKind::LParen));
    Filter inner = ZORV_TRY(parse_or(p));
    ZORV_TRY(parens.close());
    return inner;
}

Result<Filter> min_should(Parser& p) {
    // condition has already seen SHOULD as the next token, so the second take_token needs no
    // check.
    const Token min = p.take_token();
    p.take_token();  // SHOULD
    const std::uint64_t count = ZORV_TRY(parse_nonnegative_integer(p, "MIN SHOULD"));
    // The count is checked before "(" is opened, so `MIN SHOULD 0 (...)` fails at MIN without
    // reading the operands. Each operand is a full OR-level filter, and the operands are separated
    // by commas.
    if (count == 0) return fail(Diag::ValidationMinShould, "MIN SHOULD count must be >= 1", min.span);
    Delimited parens = ZORV_TRY(Delimited::open(p, TokenKind::LParen));
    std::vector<Filter> operands;
    do {
        operands.push_back(ZORV_TRY(parse_or(p)));
    } while (p.accept(TokenKind::Comma));
    ZORV_TRY(parens.close());
    return Filter{Filter::MinShould{count, std::move(operands)}};
}

Result<Filter> nested(Parser& p) {
    p.take_token();  // NESTED
    Delimited parens = ZORV_TRY(Delimited::open(p, TokenKind::LParen));
    std::string path = ZORV_TRY(parse_string_literal(p));
    ZORV_TRY(p.expect_token(TokenKind::Comma));
    Filter inner = ZORV_TRY(parse_or(p));
    ZORV_TRY(parens.close());
    // The path is a quoted string, and the inner filter is boxed into the node.
    return Filter{Filter::Nested{std::move(path), Box<Filter>(std::move(inner))}};
}

Result<Filter> slice(Parser& p) {
    const Token keyword = p.take_token();
    Delimited parens = ZORV_TRY(Delimited::open_flat(p, TokenKind::LParen));
    const std::uint64_t total = ZORV_TRY(parse_nonnegative_integer(p, "SLICE"));
    ZORV_TRY(p.expect_token(TokenKind::Comma));
    const std::uint64_t index = ZORV_TRY(parse_nonnegative_integer(p, "SLICE"));
    ZORV_TRY(parens.close());
    // Both numbers are checked only after the closing ")", so a malformed list is reported first.
    // Example: SLICE(4, 4) fails because 4 is not less than 4, while SLICE(4, 3) passes.
    if (total == 0) return fail(Diag::ValidationSlice, "SLICE total must be >= 1", keyword.span);
    if (index >= total) {
        return fail(Diag::ValidationSlice,
                    "SLICE index (" + std::to_string(index) + ") must be less than total (" + std::to_string(total) +
                        ")",
                    keyword.span);
    }
    return Filter{Filter::Slice{total, index}};
}

Result<Filter> condition(Parser& p) {
    switch (p.current().kind) {
        case TokenKind::LParen: return parenthesized(p);
        case TokenKind::HasVector: p.take_token(); return Filter{Filter::HasVector{ZORV_TRY(p.parse_identifier())}};
        case TokenKind::Min:
            // MIN without a following SHOULD is taken as the start of a field name.
            if (p.lookahead(1).kind == TokenKind::Should) return min_should(p);
            return field_predicate(p);
        case TokenKind::Nested: return nested(p);
        case TokenKind::Slice: return slice(p);
        default: return field_predicate(p);
    }
}

// NOT binds tightest; every NOT of a chain takes one nesting level.
Result<Filter> parse_not(Parser& p) {
    if (!p.check(TokenKind::Not)) return condition(p);
    // The guard lives until the recursive call returns, so each NOT in `NOT NOT a` holds its own
    // nesting level while the rest of the chain is read.
    auto guard = ZORV_TRY(p.enter_nesting(p.current()));
    p.take_token();
    return negate_filter(ZORV_TRY(parse_not(p)));
}

// One level of a flat n-ary operator: `a op b op c` is one node with three operands.
template <class Node, Result<Filter> (*Operand)(Parser&)>
Result<Filter> parse_chain(Parser& p, TokenKind op) {
    // A single operand comes back unwrapped, so the tree gains no one-element And or Or. Example:
    // `a OR b AND c` gives Or[a, And[b, c]].
    Filter first = ZORV_TRY(Operand(p));
    if (!p.check(op)) return first;
    std::vector<Filter> operands;
    operands.push_back(std::move(first));
    while (p.accept(op)) operands.push_back(ZORV_TRY(Operand(p)));
    return Filter{Node{std::move(operands)}};
}

Result<Filter> parse_and(Parser& p) { return parse_chain<Filter::And, parse_not>(p, TokenKind::And); }

Result<Filter> parse_or(Parser& p) { return parse_chain<Filter::Or, parse_and>(p, TokenKind::Or); }

}  // namespace

// Public entry point: a whole filter expression at the lowest precedence. It stops at the first
// token that does not continue the expression and leaves that token for the caller.
Result<Filter> parse_filter(Parser& parser) { return parse_or(parser); }

}  // namespace zorv::core
