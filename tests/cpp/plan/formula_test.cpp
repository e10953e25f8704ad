/*
 * Tests that lower parsed formula trees into plan expressions and write them as JSON, and that
 * lower literal defaults. parse_formula_text runs the lexer and parser over a string, and
 * lower_formula turns the tree into a PlanExpression. That expression is rendered two ways:
 * expression_to_value builds a value whose json_text has sorted keys, and write_expression streams
 * text directly. The formula suite checks that both forms agree, the decay tests build Decay nodes
 * by hand, and the default suite runs lower_formula_defaults through both writers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/ast/formula.h"
#include "core/lexer.h"
#include "core/parser/formula.h"
#include "core/parser/parser.h"
#include "plan/formula.h"
#include "plan/json_read.h"
#include "plan/json_write.h"
#include "plan/rest/formula_body.h"

namespace zorv::plan {
namespace {
namespace formula_test {

using core::FormulaExpr;
using core::Literal;

// A lex or parse failure is recorded as a non-fatal failure. An empty token list is then parsed,
// or constant 0 is returned, so the calling test still reaches its own checks.
FormulaExpr parse_formula_text(const std::string& text) {
    auto tokens = core::lex_all(text);
    EXPECT_TRUE(tokens.has_value()) << text;
    core::Parser parser(text, tokens ? *tokens : std::vector<core::Token>{});
    auto expr = core::parse_formula(parser, 0);
    EXPECT_TRUE(expr.has_value()) << text;
    return expr ? std::move(*expr) : FormulaExpr::constant(0);
}

struct FormulaJsonCase {
    std::string formula;
    std::string value_form;
};

void PrintTo(const FormulaJsonCase& c, std::ostream* os) { *os << c.formula; }

class FormulaJson : public testing::TestWithParam<FormulaJsonCase> {};

TEST_P(FormulaJson, LowersToTheValueFormAndTheTextFormReadsBackTheSame) {
    auto expression = lower_formula(parse_formula_text(GetParam().formula));
    ASSERT_TRUE(expression.has_value()) << expression.error().message;
    // The value form orders keys alphabetically, so gauss_decay's arguments come out as midpoint,
    // scale, target, x.
    const JsonValue value = expression_to_value(*expression);
    EXPECT_EQ(json_text(value), GetParam().value_form);
    std::string text;
    write_expression(text, *expression);
    // The streamed text must match the value form once it has passed through test_support::reread,
    // which keeps the two writers from drifting apart.
    EXPECT_EQ(test_support::reread(text), json_text(value)) << text;
}

// price > 10 lowers to this range filter. The CASE expectation embeds it twice: once weighted by
// the THEN value and once negated inside 1 - condition for ELSE.
const std::string kPriceOver10 = R"({"key":"price","range":{"gt":10}})";

// Bare score becomes "$score" while Score stays a key, and integer literals become floats except
// inside match values. sqrt, ln and acosh drop their DEFAULT and clamp the argument at 0, 1e-09
// and 1, whereas division keeps its DEFAULT as by_zero_default. A datetime target wraps x in
// datetime_key, and a numeric target leaves x plain.
INSTANTIATE_TEST_SUITE_P(
    Formulas, FormulaJson,
    testing::Values(
        FormulaJsonCase{"score + 0.5 * popularity", R"({"sum":["$score",{"mult":[0.5,"popularity"]}]})"},
        FormulaJsonCase{"CASE WHEN price > 10 THEN 1 ELSE 0 END", R"({"sum":[{"mult":[)" + kPriceOver10 +
                                                                      R"(,1.0]},{"mult":[{"sum":[1.0,{"neg":)" +
                                                                      kPriceOver10 + R"(}]},0.0]}]})"},
        FormulaJsonCase{"'$score' - Score", R"({"sum":["$score",{"neg":"Score"}]})"},
        FormulaJsonCase{"a / b", R"({"div":{"left":"a","right":"b"}})"},
        FormulaJsonCase{"a / b [DEFAULT = 0]", R"({"div":{"by_zero_default":0.0,"left":"a","right":"b"}})"},
        FormulaJsonCase{"sqrt(x) [DEFAULT = 7]", R"({"sqrt":{"max":[0.0,"x"]}})"},
        FormulaJsonCase{"ln(x) [DEFAULT = 7] + acosh(y) [DEFAULT = 0]",
                        R"({"sum":[{"ln":{"max":[1e-09,"x"]}},{"acosh":{"max":[1.0,"y"]}}]})"},
        FormulaJsonCase{"LOG(x) + abs(-x)", R"({"sum":[{"log10":"x"},{"abs":{"neg":"x"}}]})"},
        FormulaJsonCase{"pow(a, 2)", R"({"pow":{"base":"a","exponent":2.0}})"},
        FormulaJsonCase{"gauss_decay(d, 0, 2, 0.5)",
                        R"({"gauss_decay":{"midpoint":0.5,"scale":2.0,"target":0.0,"x":"d"}})"},
        FormulaJsonCase{"lin_decay(created_at, datetime('2024-01-01T00:00:00Z'))",
                        R"({"lin_decay":{"target":{"datetime":"2024-01-01T00:00:00Z"},)"
                        R"("x":{"datetime_key":"created_at"}}})"},
        FormulaJsonCase{"lin_decay(created_at, 5)", R"({"lin_decay":{"target":5.0,"x":"created_at"}})"},
        FormulaJsonCase{"exp_decay(d)", R"({"exp_decay":{"x":"d"}})"},
        FormulaJsonCase{"GEO_DISTANCE({LON: 13, Lat: 52} loc)",
                        R"({"geo_distance":{"origin":{"lat":52.0,"lon":13.0},"to":"loc"}})"},
        FormulaJsonCase{"match(color, 'red') + MATCH_ANY('tag', [1, 'a'])",
                        R"({"sum":[{"key":"color","match":{"value":"red"}},{"key":"tag","match":{"any":[1,"a"]}}]})"},
        FormulaJsonCase{"max(a, 1) - min(b)", R"({"sum":[{"max":["a",1.0]},{"neg":{"min":["b"]}}]})"},
        FormulaJsonCase{"DATETIME_KEY('ts') * exp(x)", R"({"mult":[{"datetime_key":"ts"},{"exp":"x"}]})"}));

// Only the argument is set and the optional parameters stay empty, so the decay-name lowering is
// exercised without going through the parser.
FormulaExpr decay_named(std::string kind) {
    return FormulaExpr{
        FormulaExpr::Decay{std::move(kind), FormulaExpr::variable("d"), std::nullopt, std::nullopt, std::nullopt}};
}

TEST(LowerFormula, AcceptsDecayNamesInAnyCaseWithOrWithoutTheSuffix) {
    // The name matches in any case, and the _DECAY suffix is optional.
    for (const char* name : {"Gauss", "GAUSS_DECAY", "gauss_decay"}) {
        auto expression = lower_formula(decay_named(name));
        ASSERT_TRUE(expression.has_value()) << name;
        EXPECT_EQ(expression->get<PlanExpression::Kind::Decay>().kind, PlanExpression::DecayKind::Gauss) << name;
    }
}

TEST(LowerFormula, RefusesAnUnknownDecayEvenDeepInside) {
    // The unknown decay is the second operand of a Sum, so lowering must walk into children to
    // find it.
    FormulaExpr tree{FormulaExpr::Sum{FormulaExpr::constant(1), decay_named("EXPONENTIAL")}};
    auto expression = lower_formula(tree);
    ASSERT_FALSE(expression.has_value());
    EXPECT_EQ(expression.error().code, "ZORV-PLAN-FORMULA-DECAY");
    EXPECT_EQ(expression.error().kind, core::ErrorKind::Validation);
    EXPECT_EQ(expression.error().message,
              "unknown decay function 'EXPONENTIAL'; expected EXP_DECAY, LIN_DECAY, or GAUSS_DECAY");
    // A hand-built tree carries no source positions, so the error has no span.
    EXPECT_FALSE(expression.error().span.has_value());
}

// The IN list mixes an integer and a string, and the filter lowering's error code comes back
// unchanged. MATCH_ANY with the same list inside a formula is accepted.
TEST(LowerFormula, PassesFilterErrorsOfACaseThrough) {
    auto expression = lower_formula(parse_formula_text("CASE WHEN tag IN (1, 'a') THEN 1 ELSE 0 END"));
    ASSERT_FALSE(expression.has_value());
    EXPECT_EQ(expression.error().code, "ZORV-PLAN-MATCH-TYPE");
}

struct DefaultCase {
    const char* name;
    Literal literal;
    std::string json;
};

void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

class FormulaDefaults : public testing::TestWithParam<DefaultCase> {};

TEST_P(FormulaDefaults, LowerAndWriteInBothForms) {
    // Both writers must produce identical text, so the streaming writer also drops the overwritten
    // key and sorts keys.
    const PlanDefaultValue value = lower_formula_defaults(GetParam().literal);
    EXPECT_EQ(json_text(default_value_to_value(value)), GetParam().json);
    std::string text;
    write_default_value(text, value);
    EXPECT_EQ(text, GetParam().json);
}

// In repeated_keys, the second b replaces the first. 0.1F widened to double prints its float
// rounding. uint64 max lies beyond int64 and is written as floating text, while int64 max still
// fits and stays an integer. f64(2) prints as 2.0.
INSTANTIATE_TEST_SUITE_P(
    Literals, FormulaDefaults,
    testing::Values(
        DefaultCase{"repeated_keys",
                    Literal::dict({{"b", Literal::int64(1)}, {"a", Literal::str("x")}, {"b", Literal::boolean(true)}}),
                    R"({"a":"x","b":true})"},
        DefaultCase{"f32_vector", Literal::f32_array({0.5F, 0.1F}), "[0.5,0.10000000149011612]"},
        DefaultCase{"uint_max", Literal::uint64(std::numeric_limits<std::uint64_t>::max()), "18446744073709551616.0"},
        DefaultCase{"int64_max_as_uint", Literal::uint64(9223372036854775807u), "9223372036854775807"},
        DefaultCase{"nested", Literal::list({Literal::null(), Literal::f64(2), Literal::dict({})}), "[null,2.0,{}]"}));

}  // namespace formula_test
}  // namespace
}  // namespace zorv::plan
