// The placeholder scan and the two gates before planning.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/params/scan.h"
#include "test_support.h"

namespace zorv::core {
namespace {
namespace params_scan_test {

using test_support::must_parse;

using test_support::span_of;

// With no placeholder, every field of the scan stays empty or zero, and both gates return a value
// rather than an error.
TEST(PlaceholderScan, StatementWithoutPlaceholdersPassesBothGates) {
    const Statement statement = must_parse("QUERY [1, 2] FROM c WHERE a = 1 LIMIT 3");
    const PlaceholderSet set = scan_placeholders(statement);
    EXPECT_FALSE(set.first_unbound.has_value());
    EXPECT_FALSE(set.first_unbound_value.has_value());
    EXPECT_TRUE(set.named.empty());
    EXPECT_EQ(set.positional_count, 0U);
    EXPECT_FALSE(set.has_row_placeholder);
    EXPECT_TRUE(ensure_fully_bound(statement).has_value());
    EXPECT_TRUE(check_placeholders(statement).has_value());
}

// One table row: the statement text, the names and positional count the scan should collect, and
// what each gate should report for the first unbound placeholder it meets.
struct ScanCase {
    std::string text;
    std::set<std::string> named;
    std::uint64_t positional_count;
    // The first placeholder's error, from ensure_fully_bound, and its span text.
    std::string message;
    std::string span_text;
    // Empty when check_placeholders passes (only structural placeholders).
    std::string value_message;
    // Expected has_row_placeholder; among these cases only the UPSERT with VALUES :rows sets it.
    bool rows = false;
};

// gtest prints a failing parameter through this, so a failure names only the statement text.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.text; }

class PlaceholderScanCases : public testing::TestWithParam<ScanCase> {};

// The scan and placeholder_names must agree on names and count. Every case holds a placeholder, so
// the full gate must fail, with its span on the first placeholder the scan meets.
TEST_P(PlaceholderScanCases, CollectNamesCountAndFirstError) {
    const ScanCase& c = GetParam();
    const Statement statement = must_parse(c.text);
    const PlaceholderSet set = scan_placeholders(statement);
    EXPECT_EQ(set.named, c.named);
    EXPECT_EQ(set.positional_count, c.positional_count);
    EXPECT_EQ(set.has_row_placeholder, c.rows);
    const PlaceholderNames names = placeholder_names(statement);
    EXPECT_EQ(names.named, c.named);
    EXPECT_EQ(names.positional_count, c.positional_count);

    auto bound = ensure_fully_bound(statement);
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error().code, "ZORV-BIND-MISSING-PARAM");
    EXPECT_EQ(bound.error().kind, ErrorKind::Validation);
    EXPECT_EQ(bound.error().message, c.message);
    EXPECT_EQ(bound.error().span, span_of(c.text, c.span_text));

    // check_placeholders passes over structural placeholders such as shard keys, vector targets
    // and row sets. So it may pass where ensure_fully_bound fails, or report a later value
    // placeholder instead.
    auto values = check_placeholders(statement);
    if (c.value_message.empty()) {
        EXPECT_TRUE(values.has_value());
    } else {
        ASSERT_FALSE(values.has_value());
        EXPECT_EQ(values.error().message, c.value_message);
    }
}

// Named sets are std::set, so a name used twice, like :b in the first case, appears once and names
// come back sorted. The first error still follows scan order. Positional errors number from zero,
// so the first of four question marks is reported as '?0'.
INSTANTIATE_TEST_SUITE_P(
    Scan, PlaceholderScanCases,
    testing::Values(
        ScanCase{"QUERY [1] FROM c WHERE b = :b AND a = :a AND c IN (:b)",
                 {"a", "b"},
                 0,
                 "missing value for named parameter ':b'",
                 ":b",
                 "missing value for named parameter ':b'"},
        ScanCase{"QUERY [1] FROM c WHERE a = ? AND b = ? AND c = ? AND d = ?",
                 {},
                 4,
                 "missing value for positional parameter '?0'",
                 "?",
                 "missing value for positional parameter '?0'"},
        // A shard key is structural: only the full gate refuses it.
        ScanCase{"QUERY [1] FROM c SHARD :k", {"k"}, 0, "missing value for named parameter ':k'", ":k", ""},
        // The scan meets a QUERY's SHARD before its LIMIT, wherever the text writes them.
        ScanCase{"QUERY [1] FROM c SHARD :k LIMIT :n",
                 {"k", "n"},
                 0,
                 "missing value for named parameter ':k'",
                 ":k",
                 "missing value for named parameter ':n'"},
        ScanCase{
            "UPSERT INTO c VALUES :rows", {"rows"}, 0, "missing value for named parameter ':rows'", ":rows", "", true},
        // Structural first, value later: each gate reports its own.
        ScanCase{"QUERY :v FROM c WHERE a = :a",
                 {"a", "v"},
                 0,
                 "missing value for named parameter ':v'",
                 ":v",
                 "missing value for named parameter ':a'"},
        ScanCase{
            "UPDATE c SET VECTOR d = :v WHERE id = 1", {"v"}, 0, "missing value for named parameter ':v'", ":v", ""},
        ScanCase{"QUERY FORMULA x * :w + ? FROM c PREFETCH (QUERY [1])",
                 {"w"},
                 1,
                 "missing value for named parameter ':w'",
                 ":w",
                 "missing value for named parameter ':w'"},
        // A collection's listed shard keys are values; a SHARD KEY statement's key is structural.
        ScanCase{"CREATE COLLECTION c WITH PARAMS (sharding_method = 'custom', shard_keys = ['eu', :k])",
                 {"k"},
                 0,
                 "missing value for named parameter ':k'",
                 ":k",
                 "missing value for named parameter ':k'"},
        ScanCase{"CREATE SHARD KEY :k ON COLLECTION c", {"k"}, 0, "missing value for named parameter ':k'", ":k", ""},
        // A BATCH gathers its members' placeholders into one set.
        ScanCase{"BATCH { DELETE FROM c WHERE id = ?; UPDATE c SET PAYLOAD = {a: :m} WHERE id = 1 }",
                 {"m"},
                 1,
                 "missing value for positional parameter '?0'",
                 "?",
                 "missing value for positional parameter '?0'"},
        // Deep inside payload dicts and lists.
        ScanCase{"UPDATE c SET PAYLOAD = {a: {b: [1, {c: :deep}]}} WHERE id = 1",
                 {"deep"},
                 0,
                 "missing value for named parameter ':deep'",
                 ":deep",
                 "missing value for named parameter ':deep'"},
        ScanCase{"SCROLL FROM c LIMIT ?",
                 {},
                 1,
                 "missing value for positional parameter '?0'",
                 "?",
                 "missing value for positional parameter '?0'"}));

// Positional indexes run across the whole script. The second statement's placeholders take indexes
// 1 and 2, so its count is 3 and its first missing one is '?1'.
TEST(PlaceholderScan, ScriptPositionalIndexesCountAcrossStatements) {
    auto statements = parse_script("QUERY [1] FROM c LIMIT ?; QUERY [2] FROM c WHERE a = ? LIMIT ?");
    ASSERT_TRUE(statements);
    EXPECT_EQ(scan_placeholders((*statements)[1]).positional_count, 3U);
    auto bound = ensure_fully_bound((*statements)[1]);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().message, "missing value for positional parameter '?1'");
}

// Quoted regions as the text binder steps over them, against the lexer's STRING tokens.
TEST(PlaceholderTextRegions, MatchTheLexersStringTokens) {
    // The fragments mix quotes, the raw-string prefix r, backslashes, doubled and tripled quotes,
    // comment dashes, newlines and placeholders, so random joins reach the edge cases of quoted
    // regions.
    const std::vector<std::string> pieces = {"r",  "'", "\"", "`",  "a",  "1", " ",  ".",  "-",  "e",
                                             "[]", "_", "$",  "\\", ":x", "?", "--", "\n", "''", "'''"};
    // A fixed seed makes every run draw the same texts, so any failing text can be reproduced.
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The draw uses the high bits of the state.
        return static_cast<std::size_t>(state >> 33);
    };
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t length = 1 + next() % 12;
        for (std::size_t i = 0; i < length; ++i) text += pieces[next() % pieces.size()];
        auto tokens = lex_all(text);
        // Texts the lexer refuses give no token list to compare against, so they are skipped.
        if (!tokens) continue;
        std::vector<std::pair<std::size_t, std::size_t>> strings;
        for (const Token& token : *tokens) {
            if (token.kind == TokenKind::String) strings.emplace_back(token.span.start, token.span.end);
        }
        // The regions must equal the String tokens' start and end offsets one for one and in
        // order; the text is printed on a mismatch.
        ASSERT_EQ(placeholder_text_regions(text), strings) << text;
        ++compared;
    }
    // Guards against most random texts failing to lex, which would leave the comparison nearly
    // empty.
    EXPECT_GT(compared, 1000);
}

TEST(PlaceholderTextRegions, RawStringsOpenOnlyWhereATokenStarts) {
    // `bar'x'` is the word bar and then a quoted 'x'; `1r'x'` is a number and then a raw string.
    EXPECT_EQ(scan_placeholder_text("bar'x\\'", 2), std::nullopt);
    // At the quote the region is an ordinary string, where the backslash escapes the last quote,
    // so it runs unterminated to the end of the 7-byte text.
    EXPECT_EQ(scan_placeholder_text("bar'x\\'", 3), 7U);
    // After a digit the r starts a raw string, where the backslash escapes nothing. The quote at
    // offset 5 closes it, so the region ends at 6.
    EXPECT_EQ(scan_placeholder_text("1r'x\\' ", 1), 6U);
    // After a dot the r belongs to a name and opens nothing.
    EXPECT_EQ(scan_placeholder_text("a.r'x'", 2), std::nullopt);
    EXPECT_EQ(scan_placeholder_text("r\"a\"", 0), 4U);
    // The triple-quoted string ends after its closing three quotes at 7, before the trailing
    // space. In the next case the doubled quote inside 'it''s' does not close the string either.
    EXPECT_EQ(scan_placeholder_text("'''a''' ", 0), 7U);
    EXPECT_EQ(scan_placeholder_text("'it''s' ", 0), 7U);
    // An unclosed quote runs to the end of the text.
    EXPECT_EQ(scan_placeholder_text("'open", 0), 5U);
    // A position where no quote starts yields nullopt.
    EXPECT_EQ(scan_placeholder_text("x", 0), std::nullopt);
}

}  // namespace params_scan_test
}  // namespace
}  // namespace zorv::core
