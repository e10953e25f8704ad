/*
 * Checks how a parsed WHERE tree is lowered into a `PlanFilter` and written as JSON, and how bad
 * conditions are refused. `parse_where` puts a condition behind a COUNT statement and takes its
 * filter back out. `lower_where` gives clause form, while `lower_filter` keeps one condition in
 * single form. The suites compare the JSON value form with expected text, and re-read the text
 * writer's output to check it carries the same content. Other tests cover geo ring checks with
 * their spans, range bounds, match lists, `and_filters` and the text writer's key order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "core/ast/read.h"
#include "core/parser/parser.h"
#include "plan/filter.h"
#include "plan/json_read.h"
#include "plan/json_write.h"
#include "plan/rest/filter_body.h"

namespace zorv::plan {
namespace {
namespace filter_test {

using core::Filter;
using core::Literal;

// The WHERE of "COUNT FROM docs WHERE ...", as the parser builds it.
Filter parse_where(const std::string& where) {
    // `RingRefusals` adds the length of this same prefix to ring offsets, so the two texts must
    // stay equal.
    auto statement = core::parse_statement("COUNT FROM docs WHERE " + where);
    EXPECT_TRUE(statement.has_value()) << where;
    if (!statement) return Filter{};
    // Every caller passes a non-empty condition, so the parsed COUNT always has a filter to
    // dereference.
    return **statement->get<core::StatementKind::Count>()->filter;
}

// Beyond code, kind and message, these refusals must carry no fields and no cause.
void expect_validation_error(const core::ZorvError& error, const std::string& code, const std::string& message) {
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.kind, core::ErrorKind::Validation);
    EXPECT_EQ(error.message, message);
    EXPECT_TRUE(error.fields.empty());
    EXPECT_EQ(error.cause, nullptr);
}

struct FilterJsonCase {
    std::string where;
    std::string value_form;
};

void PrintTo(const FilterJsonCase& c, std::ostream* os) { *os << c.where; }

class WhereJson : public testing::TestWithParam<FilterJsonCase> {};

// Even one condition must come back in clause form. The text writer orders keys differently from
// the value form, so its output is re-read before comparing, which makes only the content count.
TEST_P(WhereJson, LowersToTheValueFormAndTheTextFormReadsBackTheSame) {
    auto filter = lower_where(parse_where(GetParam().where));
    ASSERT_TRUE(filter.has_value()) << filter.error().message;
    ASSERT_FALSE(filter->is_single());
    const JsonValue value = filter_to_value(*filter);
    EXPECT_EQ(json_text(value), GetParam().value_form);
    std::string text;
    write_filter(text, *filter);
    EXPECT_EQ(test_support::reread(text), json_text(value));
}

// Integer coordinates in the statement are written back as floats, e.g. `lat: 1` becomes 1.0.
const std::string kGeoPoints =
    R"({"points":[{"lat":1.0,"lon":2.0},{"lat":3.0,"lon":4.0},{"lat":5.0,"lon":6.0},{"lat":1.0,"lon":2.0}]})";

// `!=` goes under must_not. `= 1.5` becomes a closed range, because matches take no floats. IN
// drops duplicates and keeps first-seen order, so `('b','a','b')` gives `["b","a"]`. A
// non-datetime string such as 'abc' passes into a range unchanged. VALUES_COUNT `=` becomes
// `gte`/`lte`. A bound above the int64 maximum becomes a float, and two ranges on x stay separate
// conditions.
INSTANTIATE_TEST_SUITE_P(
    Filters, WhereJson,
    testing::Values(
        FilterJsonCase{"price != 10", R"({"must_not":[{"key":"price","match":{"value":10}}]})"},
        FilterJsonCase{"price = 1.5", R"({"must":[{"key":"price","range":{"gte":1.5,"lte":1.5}}]})"},
        FilterJsonCase{"price = 1", R"({"must":[{"key":"price","match":{"value":1}}]})"},
        FilterJsonCase{"flag = true", R"({"must":[{"key":"flag","match":{"value":true}}]})"},
        FilterJsonCase{"tag IN ('b', 'a', 'b')", R"({"must":[{"key":"tag","match":{"any":["b","a"]}}]})"},
        FilterJsonCase{"n IN (1, 1, 2)", R"({"must":[{"key":"n","match":{"any":[1,2]}}]})"},
        FilterJsonCase{
            "NESTED('items', qty = 1)",
            R"({"must":[{"nested":{"filter":{"must":[{"key":"qty","match":{"value":1}}]},"key":"items"}}]})"},
        FilterJsonCase{"NESTED('items', qty > 1 OR sku = 'x')",
                       R"({"must":[{"nested":{"filter":{"should":[{"key":"qty","range":{"gt":1}},)"
                       R"({"key":"sku","match":{"value":"x"}}]},"key":"items"}}]})"},
        FilterJsonCase{"created BETWEEN '2024-01-01T00:00:00Z' AND 'abc'",
                       R"({"must":[{"key":"created","range":{"gte":"2024-01-01T00:00:00Z","lte":"abc"}}]})"},
        FilterJsonCase{
            "NOT (a = 1 AND b = 'x')",
            R"({"must_not":[{"must":[{"key":"a","match":{"value":1}},{"key":"b","match":{"value":"x"}}]}]})"},
        FilterJsonCase{"loc GEO_POLYGON {exterior: [{lat: 1, lon: 2}, {lat: 3, lon: 4}, {lat: 5, lon: 6}, {lat: 1.0, "
                       "lon: 2.0}]}",
                       R"({"must":[{"geo_polygon":{"exterior":)" + kGeoPoints + R"(,"interiors":[]},"key":"loc"}]})"},
        FilterJsonCase{"loc GEO_RADIUS {center: {lat: 0, lon: 0.5}, radius: 10}",
                       R"({"must":[{"geo_radius":{"center":{"lat":0.0,"lon":0.5},"radius":10.0},"key":"loc"}]})"},
        FilterJsonCase{"n VALUES_COUNT = 3", R"({"must":[{"key":"n","values_count":{"gte":3,"lte":3}}]})"},
        FilterJsonCase{"n VALUES_COUNT < 3", R"({"must":[{"key":"n","values_count":{"lt":3}}]})"},
        FilterJsonCase{"MIN SHOULD 2 (a = 1, b = 2) AND c = 3",
                       R"({"must":[{"min_should":{"conditions":[{"key":"a","match":{"value":1}},)"
                       R"({"key":"b","match":{"value":2}}],"min_count":2}},{"key":"c","match":{"value":3}}]})"},
        FilterJsonCase{"a = 1 OR b IS NULL", R"({"should":[{"key":"a","match":{"value":1}},{"is_null":{"key":"b"}}]})"},
        FilterJsonCase{"id IN (7, '1b4e28ba-2fa1-11d2-883f-0016d3cca427') AND HAS_VECTOR dense",
                       R"({"must":[{"has_id":[7,"1b4e28ba-2fa1-11d2-883f-0016d3cca427"]},{"has_vector":"dense"}]})"},
        FilterJsonCase{"SLICE(4294967295, 4294967294)",
                       R"({"must":[{"slice":{"index":4294967294,"total":4294967295}}]})"},
        FilterJsonCase{"x > 9223372036854775808", R"({"must":[{"key":"x","range":{"gt":9223372036854775808.0}}]})"},
        FilterJsonCase{"x >= -5 AND x < 2.5",
                       R"({"must":[{"key":"x","range":{"gte":-5}},{"key":"x","range":{"lt":2.5}}]})"}));

struct RefusalCase {
    std::string where;
    std::string code;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.where; }

class WhereRefusals : public testing::TestWithParam<RefusalCase> {};

// Refusals from these parsed trees carry no span, unlike the ring refusals below.
TEST_P(WhereRefusals, FailWithTheCodeAndMessage) {
    auto filter = lower_where(parse_where(GetParam().where));
    ASSERT_FALSE(filter.has_value());
    expect_validation_error(filter.error(), GetParam().code, GetParam().message);
    EXPECT_FALSE(filter.error().span.has_value());
}

// Floats and integers above int64 are refused in match lists and equality matches, though a range
// takes them. Conditions under NOT and NESTED are still reached.
INSTANTIATE_TEST_SUITE_P(
    Filters, WhereRefusals,
    testing::Values(
        RefusalCase{"tag IN (1, 'a')", "ZORV-PLAN-MATCH-TYPE",
                    R"(match list mixes strings and integers at entry 2 ("a"): match lists must be all strings or all )"
                    "integers"},
        RefusalCase{"x IN (1.5)", "ZORV-PLAN-MATCH-TYPE",
                    "match list entry 1.5 cannot be represented on any transport: match lists are homogeneous string "
                    "or int64 arrays; use a range filter for floats"},
        RefusalCase{"x IN (1, 9223372036854775808)", "ZORV-PLAN-MATCH-TYPE",
                    "match list entry 9223372036854775808 is above the int64 range match lists support; use a range "
                    "filter"},
        RefusalCase{"n = 9223372036854775808", "ZORV-PLAN-MATCH-TYPE",
                    "match value 9223372036854775808 is above the int64 range match values support; use a range "
                    "filter"},
        RefusalCase{"SLICE(4294967296, 0)", "ZORV-PLAN-SLICE",
                    "SLICE requires 1 <= total <= 4294967295 and index < total, got total=4294967296, index=0"},
        RefusalCase{"a = 1 AND NOT NESTED('n', tag IN ('a', 2))", "ZORV-PLAN-MATCH-TYPE",
                    R"(match list mixes strings and integers at entry 2 (2): match lists must be all strings or all )"
                    "integers"},
        // A path too long for the string's own buffer: the refusal must free it (the leak checker sees).
        RefusalCase{"NESTED('a.nested.path.longer.than.sixteen', tag IN ('a', 2))", "ZORV-PLAN-MATCH-TYPE",
                    R"(match list mixes strings and integers at entry 2 (2): match lists must be all strings or all )"
                    "integers"}));

// The ring the error names, written once in `where`; its text is the error's span.
struct RingCase {
    std::string where;
    std::string ring;
    std::string message;
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.where; }

class RingRefusals : public testing::TestWithParam<RingCase> {};

// The span is the prefix length plus the ring's first offset in `where`. For `"g GEO_POLYGON
// {exterior: " + kOpen + "}"` that is 22 + 25 = 47, ending at 47 plus kOpen's length.
TEST_P(RingRefusals, AreRefusedAtTheRing) {
    const std::string prefix = "COUNT FROM docs WHERE ";
    auto filter = lower_where(parse_where(GetParam().where));
    ASSERT_FALSE(filter.has_value());
    EXPECT_EQ(filter.error().code, "ZORV-VALIDATION-GEO");
    EXPECT_EQ(filter.error().kind, core::ErrorKind::Validation);
    EXPECT_EQ(filter.error().message, GetParam().message);
    const std::size_t start = prefix.size() + GetParam().where.find(GetParam().ring);
    EXPECT_EQ(filter.error().span, (core::Span{start, start + GetParam().ring.size()}));
}

std::string not_closed(const std::string& name) {
    return "GEO_POLYGON " + name +
           " is not closed: its last point differs from its first; close the ring by repeating the first point at "
           "the end";
}

// `points` is the number of points given, counting the repeated closing point.
std::string too_short(const std::string& name, std::size_t points) {
    return "GEO_POLYGON " + name + " has " + std::to_string(points) +
           " points: a ring needs at least 4, its last point repeating its first; give the ring at least 3 corners "
           "and repeat the first point at the end";
}

// Three points whose last differs from its first, so it fails the closing check.
const std::string kOpen = "[{lat: 0, lon: 0}, {lat: 0, lon: 1}, {lat: 1, lon: 1}]";
// The closing point writes 0.0 and -0.0 where the first has 0 and 0; the ring counts as closed
// only if signed zeros compare equal.
const std::string kClosed = "[{lat: 0, lon: 0}, {lat: 0, lon: 1}, {lat: 1, lon: 1}, {lat: 0.0, lon: -0.0}]";
// A closed four-point ring, used as a valid interior ring.
const std::string kHole = "[{lat: 0.1, lon: 0.1}, {lat: 0.1, lon: 0.2}, {lat: 0.2, lon: 0.2}, {lat: 0.1, lon: 0.1}]";
// Closed, but three points: Qdrant refuses it on most routes and a gRPC delete takes it.
const std::string kShort = "[{lat: 0.4, lon: 0.4}, {lat: 0.4, lon: 0.6}, {lat: 0.4, lon: 0.4}]";
// Also three points, closing with -0.0; it is refused for its length, not as unclosed.
const std::string kShortZeroes = "[{lat: 0, lon: 0}, {lat: 1, lon: 1}, {lat: -0.0, lon: 0.0}]";

// The key 'Exterior' with a capital is still read as the exterior ring. Interior rings are counted
// from 0, so the second one is "interior ring 1". A valid exterior does not stop a bad interior
// from being named, and rings inside NESTED or MIN SHOULD are checked too.
INSTANTIATE_TEST_SUITE_P(
    Filters, RingRefusals,
    testing::Values(
        RingCase{"g GEO_POLYGON {exterior: " + kOpen + "}", kOpen, not_closed("exterior ring")},
        RingCase{"g GEO_POLYGON {'Exterior': " + kOpen + ", interiors: [" + kHole + "]}", kOpen,
                 not_closed("exterior ring")},
        // The key order and a value holding lists of its own do not move the span.
        RingCase{"g GEO_POLYGON {other: [[1], {exterior: 2}], interiors: [" + kHole + ", " + kOpen +
                     "], exterior: " + kClosed + "}",
                 kOpen, not_closed("interior ring 1")},
        RingCase{"a = 1 AND NOT NESTED('n', g GEO_POLYGON {exterior: " + kOpen + "})", kOpen,
                 not_closed("exterior ring")},
        RingCase{"MIN SHOULD 1 (a = 1, g GEO_POLYGON {exterior: " + kOpen + "})", kOpen, not_closed("exterior ring")},
        RingCase{"g GEO_POLYGON {exterior: " + kShort + "}", kShort, too_short("exterior ring", 3)},
        RingCase{"g GEO_POLYGON {exterior: " + kShortZeroes + "}", kShortZeroes, too_short("exterior ring", 3)},
        RingCase{"g GEO_POLYGON {exterior: " + kClosed + ", interiors: [" + kHole + ", " + kShort + "]}", kShort,
                 too_short("interior ring 1", 3)},
        RingCase{"a = 1 OR NOT NESTED('n', g GEO_POLYGON {interiors: [" + kShort + "], exterior: " + kClosed + "})",
                 kShort, too_short("interior ring 0", 3)}));

// Accepts kClosed although its closing point spells zero as 0.0 and -0.0.
TEST(LowerWhere, TakesClosedRingsWhateverTheSignOfZero) {
    auto filter = lower_where(parse_where("g GEO_POLYGON {exterior: " + kClosed + ", interiors: [" + kHole + "]}"));
    ASSERT_TRUE(filter.has_value()) << filter.error().message;
}

// The parser refuses rings under 3 points itself; a tree built in code still meets the check, open or
// closed.
TEST(LowerWhere, RefusesRingsTooShortToCloseFromATreeBuiltInCode) {
    // These trees skip the parser, so rings of 0, 1 and 2 points reach the length check; the
    // two-point hole is refused even though its ends are equal.
    const core::GeoPoint a{0, 0}, b{0, 1}, c{1, 1};
    const core::GeoPoint hole{0.1, 0.1};
    struct Short {
        std::vector<core::GeoPoint> exterior;
        std::vector<std::vector<core::GeoPoint>> interiors;
        std::string message;
    };
    const std::vector<core::GeoPoint> square{a, b, c, a};
    for (const Short& ring : std::vector<Short>{{{a, b}, {}, too_short("exterior ring", 2)},
                                                {{}, {}, too_short("exterior ring", 0)},
                                                {{a}, {}, too_short("exterior ring", 1)},
                                                {square, {{hole, hole}}, too_short("interior ring 0", 2)}}) {
        auto filter = lower_where(Filter{Filter::GeoPolygon{"g", ring.exterior, ring.interiors, {}}});
        ASSERT_FALSE(filter.has_value()) << ring.message;
        expect_validation_error(filter.error(), "ZORV-VALIDATION-GEO", ring.message);
        // A tree built in code has no source text, so its refusals carry no span.
        EXPECT_FALSE(filter.error().span.has_value());
    }
}

// Builds a comparison on field "x".
Filter compare(core::CompareOp op, Literal value) { return Filter{Filter::Compare{"x", op, std::move(value)}}; }

TEST(LowerWhere, RefusesMinShouldZeroAtAnyDepth) {
    Filter min_should{Filter::MinShould{0, {compare(core::CompareOp::Eq, Literal::int64(1))}}};
    // The zero count sits one level down inside OR and is still refused.
    Filter tree{Filter::Or{{compare(core::CompareOp::Eq, Literal::int64(2)), min_should}}};
    auto filter = lower_where(tree);
    ASSERT_FALSE(filter.has_value());
    expect_validation_error(filter.error(), "ZORV-PLAN-MIN-SHOULD", "MIN SHOULD requires min_count >= 1");
}

// The parser refuses these bounds itself; a tree built in code still meets the check.
TEST(LowerWhere, RefusesABooleanRangeBoundInsideNested) {
    Filter nested{Filter::Nested{"n", compare(core::CompareOp::Lt, Literal::boolean(true))}};
    auto filter = lower_where(Filter{Filter::And{{compare(core::CompareOp::Eq, Literal::int64(1)), nested}}});
    ASSERT_FALSE(filter.has_value());
    expect_validation_error(filter.error(), "ZORV-PLAN-RANGE-TYPE",
                            "range bound has non-scalar value Bool(true); expected a number, string, or datetime");
    // Both bounds are bad here, a list and a bool, and the message names the list, so the lower
    // bound is checked first.
    auto between =
        lower_where(Filter{Filter::Between{"x", Literal::list({Literal::int64(1)}), Literal::boolean(true)}});
    ASSERT_FALSE(between.has_value());
    EXPECT_EQ(between.error().message,
              "range bound has non-scalar value List([Int(1)]); expected a number, string, or datetime");
}

TEST(LowerWhere, RefusesANonFiniteRangeBound) {
    auto filter = lower_where(compare(core::CompareOp::Gt, Literal::f64(std::numeric_limits<double>::infinity())));
    ASSERT_FALSE(filter.has_value());
    expect_validation_error(filter.error(), "ZORV-PLAN-NON-FINITE",
                            "null is not a finite number; JSON has no NaN/infinity representation");
}

TEST(LowerWhere, RefusesSliceIndexEqualToTotal) {
    // The index must be strictly below the total, so 3 of 3 is refused.
    auto filter = lower_where(Filter{Filter::Slice{3, 3}});
    ASSERT_FALSE(filter.has_value());
    expect_validation_error(filter.error(), "ZORV-PLAN-SLICE",
                            "SLICE requires 1 <= total <= 4294967295 and index < total, got total=3, index=3");
}

TEST(LowerMatchList, ABadPlaceholderEntryCarriesItsSpan) {
    // The placeholder's span is passed on to the error, so it points at that entry. The last
    // argument false yields an Any-style match, and true an Except one, as the next test shows.
    auto condition = lower_match_list("x", {Literal::int64(1), Literal::param("p", core::Span{4, 6})}, false);
    ASSERT_FALSE(condition.has_value());
    EXPECT_EQ(condition.error().code, "ZORV-PLAN-MATCH-TYPE");
    EXPECT_EQ(condition.error().span, (core::Span{4, 6}));
}

TEST(LowerMatchList, TreatsEqualIntAndUIntAsDuplicatesAndKeepsTheFirst) {
    // int64 1 and uint64 1 count as one value; the first, signed form is kept.
    auto condition = lower_match_list("x", {Literal::int64(1), Literal::uint64(1), Literal::uint64(2)}, true);
    ASSERT_TRUE(condition.has_value());
    PlanFieldCondition expected;
    expected.key = "x";
    expected.match = PlanMatch::make<PlanMatch::Kind::Except>(core::LiteralList{Literal::int64(1), Literal::uint64(2)});
    EXPECT_EQ(*condition, PlanCondition::field(expected));
}

struct BoundCase {
    const char* name;
    Literal literal;
    PlanRangeBound bound;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class RangeBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(RangeBounds, KeepTheKindTheServerCompares) {
    auto bound = lower_range_bound(GetParam().literal);
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(*bound, GetParam().bound);
}

// A string that reads as a datetime becomes a datetime bound, any other string a text bound.
// uint64 stays an integer up to the int64 maximum and becomes a float above it.
INSTANTIATE_TEST_SUITE_P(Literals, RangeBounds,
                         testing::Values(BoundCase{"text", Literal::str("abc"), PlanRangeBound::text("abc")},
                                         BoundCase{"datetime", Literal::str("2024-01-01T00:00:00Z"),
                                                   PlanRangeBound::datetime("2024-01-01T00:00:00Z")},
                                         BoundCase{"int", Literal::int64(-3), PlanRangeBound::integer(-3)},
                                         BoundCase{"uint_in_range", Literal::uint64(9223372036854775807u),
                                                   PlanRangeBound::integer(9223372036854775807)},
                                         BoundCase{"uint_above", Literal::uint64(9223372036854775808u),
                                                   PlanRangeBound::float64(9223372036854775808.0)}));

// Unlike `lower_where`, `lower_filter` keeps a lone condition in single form, and so does the
// filter inside NESTED.
TEST(LowerFilter, KeepsTheSingleFormInsideNested) {
    auto filter = lower_filter(parse_where("NESTED('items', qty = 1)"));
    ASSERT_TRUE(filter.has_value());
    ASSERT_TRUE(filter->is_single());
    const auto& nested = filter->single().get<PlanCondition::Kind::Nested>();
    EXPECT_EQ(nested.key, "items");
    EXPECT_TRUE(nested.filter->is_single());
}

// With neither filter the result is nullopt, and with one it is that filter unchanged. With both,
// the single condition and the clause group each become a must entry, the group as a nested
// should.
TEST(AndFilters, ConjoinsPresentFiltersAsMustConditions) {
    const PlanFilter single = *lower_filter(parse_where("a = 1"));
    const PlanFilter clauses = *lower_where(parse_where("b = 2 OR c = 3"));
    EXPECT_EQ(and_filters(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(and_filters(clauses, std::nullopt), clauses);
    EXPECT_EQ(and_filters(std::nullopt, single), single);
    auto both = and_filters(single, clauses);
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(json_text(filter_to_value(*both)),
              R"({"must":[{"key":"a","match":{"value":1}},{"should":[{"key":"b","match":{"value":2}},)"
              R"({"key":"c","match":{"value":3}}]}]})");
}

// An empty clause set is written as "{}", but a min_should with no conditions is still written
// with its count.
TEST(FilterBody, WritesAnEmptyClauseSetAndAnEmptyMinShould) {
    PlanClauses clauses;
    EXPECT_EQ(json_text(filter_to_value(PlanFilter::of(clauses))), "{}");
    clauses.min_should = PlanMinShould{{}, 2};
    std::string text;
    write_filter(text, PlanFilter::of(clauses));
    EXPECT_EQ(text, R"({"min_should":{"conditions":[],"min_count":2}})");
}

// The text writer puts "key" before "filter", unlike the value form's order.
TEST(FilterBody, WritesTextKeysInTheServersOrder) {
    const PlanFilter filter = *lower_where(parse_where("NESTED('items', n VALUES_COUNT = 2)"));
    std::string text;
    write_filter(text, filter);
    EXPECT_EQ(
        text,
        R"({"must":[{"nested":{"key":"items","filter":{"must":[{"key":"n","values_count":{"gte":2,"lte":2}}]}}}]})");
    // `text = ""` empties the buffer before the writer uses it. `close` ends the object, so the
    // text is complete before it is re-read.
    JsonObjectWriter object(text = "");
    write_filter_entry(object, "filter", filter);
    object.close();
    JsonObject value;
    // Both entry writers must put the same content under the given key "filter".
    filter_entry_to_value(value, "filter", filter);
    EXPECT_EQ(test_support::reread(text), json_text(JsonValue(value)));
}

}  // namespace filter_test
}  // namespace
}  // namespace zorv::plan
