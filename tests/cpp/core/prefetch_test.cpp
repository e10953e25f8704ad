/*
 * Checks how WITH definitions and PREFETCH items are parsed, in three kinds of test. ItemOk cases
 * run a statement through parse_statement. They compare the stored CTE names and the first
 * PREFETCH item's reference, score threshold, lookup and filter presence against an ItemCase.
 * Error cases expect failure and compare code, message, span, and a kind derived from the code
 * prefix. The last test lexes a text itself and calls parse_prefetch_item on a Parser, checking
 * where the reader leaves the token stream and its nesting depth.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ast/query.h"
#include "core/lexer.h"
#include "core/parser/parser.h"
#include "core/parser/query.h"
#include "test_support.h"

namespace zorv::core {
namespace {
namespace prefetch_test {

using namespace zorv::core::test_support;

// Returns the first entry of the expression's PREFETCH list; the EXPECT records a failure when the
// expression has no list or an empty one.
const Prefetch& first_item(const Query& query) {
    const PrefetchList* list = query.expression.prefetch_list();
    EXPECT_TRUE(list != nullptr && !list->empty());
    return list->at(0);
}

// ---------------------------------------------------------------- items and CTEs that parse

struct ItemCase {
    std::string_view text;
    std::vector<std::string> cte_names;  // the ctes list of the main body, as written
    std::string reference;               // the CTE name held by the first PREFETCH item
    // Empty when the item has no SCORE THRESHOLD; an integer such as 1 in the text is compared as
    // 1.0.
    std::optional<double> score_threshold;
    // Compared as a whole tree; spans of a placeholder shard key are checked separately in the
    // test body.
    std::optional<PrefetchLookup> lookup;
    // Only whether the item carries a WHERE filter is compared, not the filter itself.
    bool filtered = false;
};

// Makes gtest name each case by its statement text instead of printing the struct's bytes.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class PrefetchItemOk : public testing::TestWithParam<ItemCase> {};

TEST_P(PrefetchItemOk, Parses) {
    const ItemCase& c = GetParam();
    auto result = parse_statement(c.text);
    ASSERT_TRUE(result.has_value()) << format_error(result.error());
    const Query& query = *result->get<StatementKind::Query>();
    std::vector<std::string> names;
    // Names are collected in definition order with their written spelling, so "Dense" stays
    // "Dense" although references to it ignore case.
    for (const CteDefinition& cte : query.ctes) names.push_back(cte.name);
    EXPECT_EQ(names, c.cte_names);
    const Prefetch& item = first_item(query);
    ASSERT_TRUE(item.source.is(PrefetchSource::Kind::Cte));
    EXPECT_EQ(item.source.cte_name(), c.reference);
    EXPECT_EQ(item.score_threshold, c.score_threshold);
    EXPECT_EQ(item.lookup, c.lookup);
    // Runs only when both the expected and the parsed lookup hold a shard key. In the last case
    // Span{87, 89} covers the two bytes ':k', at offsets 87 and 88 of the statement.
    if (c.lookup && c.lookup->shard_key && item.lookup && item.lookup->shard_key) {
        // Trees compare without spans: check a placeholder key's own.
        const auto* expected = std::get_if<Placeholder>(&c.lookup->shard_key->value);
        const auto* actual = std::get_if<Placeholder>(&item.lookup->shard_key->value);
        if (expected != nullptr && actual != nullptr) {
            EXPECT_EQ(actual->span.get(), expected->span.get());
        }
    }
    EXPECT_EQ(item.filter.has_value(), c.filtered);
}

// Builds a PrefetchLookup from the collection, an optional VECTOR name and an optional SHARD key,
// the last two empty by default.
PrefetchLookup lookup(std::string collection, std::optional<std::string> vector = std::nullopt,
                      std::optional<ShardKey> shard = std::nullopt) {
    return PrefetchLookup{std::move(collection), std::move(vector), std::move(shard)};
}

// In the first two cases the reference differs in case or quoting from the definition yet
// resolves, and the stored reference keeps the item's spelling, such as 'MY STAGE' or LIMIT, which
// is also a keyword accepted as a CTE name. The later cases add SCORE THRESHOLD, WHERE with LOOKUP
// FROM, and LOOKUP with a quoted collection, a VECTOR name and a numeric or placeholder SHARD.
INSTANTIATE_TEST_SUITE_P(
    Forms, PrefetchItemOk,
    testing::Values(
        // Quoted and keyword names, compared without regard to case and kept as written.
        ItemCase{"WITH \"my stage\" AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH ('MY STAGE')",
                 {"my stage"},
                 "MY STAGE"},
        ItemCase{"WITH limit AS (QUERY [1]), Dense AS (QUERY [2]) QUERY FUSION RRF FROM c PREFETCH (LIMIT, dense)",
                 {"limit", "Dense"},
                 "LIMIT"},
        ItemCase{"WITH a AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH (a SCORE THRESHOLD 1)", {"a"}, "a", 1.0},
        ItemCase{"WITH a AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH (a WHERE x = 1 LOOKUP FROM o)",
                 {"a"},
                 "a",
                 std::nullopt,
                 lookup("o"),
                 true},
        ItemCase{"WITH a AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH (a LOOKUP FROM 'o x' SHARD 7)",
                 {"a"},
                 "a",
                 std::nullopt,
                 lookup("o x", std::nullopt, ShardKey{std::uint64_t{7}})},
        ItemCase{"WITH a AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH (a LOOKUP FROM o VECTOR v SHARD :k)",
                 {"a"},
                 "a",
                 std::nullopt,
                 lookup("o", "v", ShardKey{Placeholder::named("k", Span{87, 89})})}));

// ---------------------------------------------------------------- errors with code, message and span

struct ErrorCase {
    std::string_view text;
    // Its prefix also decides the expected kind: codes starting with ZORV-VALIDATION- are
    // validation errors, all others parse errors.
    std::string_view code;
    std::string message;
    std::string_view needle;  // empty: the end of the input
    // Which match of needle marks the span, counted from 0; in "WITH a AS (QUERY [1]), A" the
    // value 1 skips the A inside AS.
    int nth = 0;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class PrefetchError : public testing::TestWithParam<ErrorCase> {};

TEST_P(PrefetchError, Fails) {
    const ErrorCase& c = GetParam();
    auto result = parse_statement(c.text);
    // A statement that parses fails the case, and ASSERT stops before result.error() is read.
    ASSERT_FALSE(result.has_value()) << "parsed without error";
    const ZorvError& error = result.error();
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.kind, c.code.starts_with("ZORV-VALIDATION-") ? ErrorKind::Validation : ErrorKind::Parse);
    EXPECT_EQ(error.span, span_of(c.text, c.needle, c.nth));
    // Errors from these paths carry no extra fields and no chained cause.
    EXPECT_TRUE(error.fields.empty());
    EXPECT_EQ(error.cause, nullptr);
}

// Spans point into the statement: a repeated name at its own token, a missing keyword or value at
// the token found instead, and an unknown reference at the FUSION keyword of the body whose list
// holds it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrefetchError,
    testing::Values(
        // The span is the repeated name as written, quotes included; the message shows it unquoted.
        ErrorCase{"WITH a AS (QUERY [1]), 'A' AS (QUERY [2]) QUERY FUSION RRF FROM c PREFETCH (a)",
                  "ZORV-PARSE-DUPLICATE-CTE", "duplicate CTE 'A'", "'A'"},
        // The duplicate is refused before AS is looked for.
        ErrorCase{"WITH a AS (QUERY [1]), A", "ZORV-PARSE-DUPLICATE-CTE", "duplicate CTE 'A'", "A", 1},
        ErrorCase{"WITH a (QUERY [1]) QUERY [2] FROM c", "ZORV-PARSE-EXPECTED", "expected AS but got '('", "("},
        ErrorCase{"WITH a AS ([1]) QUERY [2] FROM c", "ZORV-PARSE-EXPECTED", "expected QUERY but got '['", "["},
        ErrorCase{"WITH a AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH (a SCORE 0.3)", "ZORV-PARSE-EXPECTED",
                  "expected THRESHOLD but got '0.3'", "0.3"},
        ErrorCase{"WITH a AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH (a SCORE THRESHOLD x)", "ZORV-PARSE-NUMBER",
                  "expected a number, got 'x'", "x"},
        ErrorCase{"WITH a AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH (a LOOKUP FROM)", "ZORV-PARSE-IDENTIFIER",
                  "expected identifier or quoted name, got ')'", ")", 1},
        ErrorCase{"WITH a AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH (a LOOKUP FROM o VECTOR)",
                  "ZORV-PARSE-IDENTIFIER", "expected identifier or quoted name, got ')'", ")", 1},
        // A nested body judges its own list while it is read, before the enclosing list is judged.
        ErrorCase{"WITH a AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH (zz, QUERY FUSION DBSF PREFETCH (yy))",
                  "ZORV-VALIDATION-PREFETCH-CTE", "PREFETCH references unknown CTE 'yy'", "FUSION", 1},
        // The first unknown reference of a list is the one reported.
        ErrorCase{"WITH a AS (QUERY [1]) QUERY FUSION RRF FROM c PREFETCH (a, Zz, yy)", "ZORV-VALIDATION-PREFETCH-CTE",
                  "PREFETCH references unknown CTE 'Zz'", "FUSION"}));

// ---------------------------------------------------------------- the item reader on its own

TEST(PrefetchItemReader, StopsAfterTheItemAndReleasesItsLevels) {
    // The trailing ", b" stands after the item, so the reader must stop at the comma and leave the
    // rest of the list to its caller.
    constexpr std::string_view text = "QUERY [1] PREFETCH (QUERY [2] WHERE x = 1) LOOKUP FROM o, b";
    auto tokens = lex_all(text);
    ASSERT_TRUE(tokens.has_value());
    Parser parser(text, std::move(*tokens));
    // Called directly, with an empty second argument, on a parser positioned at the first token.
    auto item = parse_prefetch_item(parser, {});
    ASSERT_TRUE(item.has_value()) << format_error(item.error());
    EXPECT_EQ(parser.current().kind, TokenKind::Comma);
    // Zero means each nesting level entered for the parentheses was released before returning.
    EXPECT_EQ(parser.depth(), 0u);
    ASSERT_TRUE(item->source.is(PrefetchSource::Kind::Query));
    const Query& nested = item->source.query();
    EXPECT_TRUE(nested.ctes.empty());
    // A nested body without FROM records its collection as inherited.
    EXPECT_TRUE(nested.collection.is_inherited());
    // LOOKUP FROM o follows the closing parenthesis, so it belongs to this item, which has no
    // WHERE of its own.
    EXPECT_FALSE(item->filter.has_value());
    EXPECT_EQ(item->lookup, lookup("o"));
    // The inner item's filter belongs to the innermost body.
    const Prefetch& inner = first_item(nested);
    EXPECT_TRUE(inner.source.query().filter.has_value());
}

}  // namespace prefetch_test
}  // namespace
}  // namespace zorv::core
