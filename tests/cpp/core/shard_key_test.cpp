// Reading and replacing the shard key of a statement.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/fmt/statement.h"
#include "core/rewrite/shard_key.h"
#include "test_support.h"

namespace zorv::core {
namespace {
namespace shard_key_test {

using test_support::must_parse;

// The key as its display text, or "none".
std::string read_key(const std::string& text) {
    // must_parse supplies the statement, so the only variation between cases is what
    // statement_shard_key reports for it.
    const Statement statement = must_parse(text);
    // A null result stands for "no single key for the whole statement". The cases show this for a
    // missing SHARD clause, a kind with no slot, and batch members that disagree.
    const ShardKey* key = statement_shard_key(statement);
    // Present keys are rendered by shard_key_display: quoted text for a keyword ('a'), bare digits
    // for a number (7), and the placeholder as written (:k, ?).
    return key != nullptr ? shard_key_display(*key) : "none";
}

class ReadShardKey : public testing::TestWithParam<test_support::TextCase> {};

TEST_P(ReadShardKey, FindsTheSlotOfTheKind) { EXPECT_EQ(read_key(GetParam().input), GetParam().expected); }

// Only the statement's own SHARD clause counts, so the key inside a PREFETCH lookup reads as none.
// A batch reports a key only when every member has one and all are equal. Two occurrences of :k
// count as different keys, so that batch reads none.
INSTANTIATE_TEST_SUITE_P(
    ShardKeys, ReadShardKey,
    testing::Values(
        test_support::TextCase{"QUERY [1.0] FROM c SHARD 'a'", "'a'"},
        // a lookup's shard key is not the statement's
        test_support::TextCase{"QUERY [1.0] FROM c PREFETCH (QUERY [1.0] LOOKUP FROM o SHARD 'k')", "none"},
        test_support::TextCase{"SCROLL FROM c SHARD 7 LIMIT 1", "7"},
        test_support::TextCase{"COUNT FROM c SHARD :k", ":k"},
        test_support::TextCase{"DELETE FROM c WHERE id = 1 SHARD ?", "?"},
        test_support::TextCase{"UPSERT INTO c VALUES {id: 1}", "none"},
        test_support::TextCase{"CREATE SHARD KEY 'a' ON COLLECTION c", "none"},
        test_support::TextCase{"BATCH { QUERY [1.0] FROM a SHARD 'a'; DELETE FROM b WHERE id = 1 SHARD 'a' }", "'a'"},
        test_support::TextCase{"BATCH { QUERY [1.0] FROM a SHARD 'a'; DELETE FROM b WHERE id = 1 SHARD 'b' }", "none"},
        test_support::TextCase{"BATCH { QUERY [1.0] FROM a SHARD 'a'; DELETE FROM b WHERE id = 1 }", "none"},
        test_support::TextCase{"BATCH { QUERY [1.0] FROM b SHARD 5 }", "5"},
        // the same placeholder at two places is two keys
        test_support::TextCase{"BATCH { QUERY [1.0] FROM a SHARD :k; DELETE FROM b WHERE id = 1 SHARD :k }", "none"}));

// Wraps text as a keyword-kind key inside an optional, the type set_statement_shard_key takes,
// where std::nullopt means "remove".
std::optional<ShardKey> keyword(std::string text) { return ShardKey{ShardKey::Value(std::move(text))}; }

// Setting fills every query body, including the CTE body and the PREFETCH query, but leaves the
// lookup's own SHARD 'l' as it was.
TEST(SetShardKey, WritesEveryQueryBodyButNotLookups) {
    Statement statement =
        must_parse("WITH a AS (QUERY [1.0]) QUERY FUSION RRF FROM c PREFETCH (a, QUERY [2.0] LOOKUP FROM o SHARD 'l')");
    ASSERT_TRUE(set_statement_shard_key(statement, keyword("t")));
    EXPECT_EQ(format_statement(statement),
              "WITH\n  a AS (QUERY [1.0] SHARD 't')\nQUERY FUSION RRF\nFROM c\n"
              "PREFETCH (a, QUERY [2.0] SHARD 't' LOOKUP FROM o SHARD 'l')\nSHARD 't'");
    // Reading back after the write finds 't', because every slot the reader looks at now agrees.
    EXPECT_EQ(shard_key_display(*statement_shard_key(statement)), "'t'");
}

// An empty keyword clears the key just as std::nullopt does. A numeric key is printed bare and
// sits before LIMIT in the formatted text.
TEST(SetShardKey, EmptyKeywordOrNoneClears) {
    Statement statement = must_parse("SCROLL FROM c SHARD 'x' LIMIT 1");
    ASSERT_TRUE(set_statement_shard_key(statement, keyword("")));
    EXPECT_EQ(statement_shard_key(statement), nullptr);
    ASSERT_TRUE(set_statement_shard_key(statement, ShardKey{ShardKey::Value(std::uint64_t{9})}));
    EXPECT_EQ(format_statement(statement), "SCROLL FROM c SHARD 9 LIMIT 1");
    ASSERT_TRUE(set_statement_shard_key(statement, std::nullopt));
    EXPECT_EQ(format_statement(statement), "SCROLL FROM c LIMIT 1");
}

// Each kind here has no shard-key slot, so the call returns false. Comparing against the copy in
// before proves the statement was left untouched.
TEST(SetShardKey, RefusesKindsWithoutASlotAndChangesNothing) {
    for (const char* text :
         {"CREATE COLLECTION c", "SHOW COLLECTIONS", "SET QUOTA (a = 1)", "CREATE SHARD KEY 'a' ON COLLECTION c"}) {
        Statement statement = must_parse(text);
        const Statement before = statement;
        EXPECT_FALSE(set_statement_shard_key(statement, keyword("k"))) << text;
        EXPECT_EQ(format_statement(statement), format_statement(before)) << text;
    }
}

// The parser admits only queries and mutations into a BATCH; a hand-built one may hold others.
TEST(SetShardKey, BatchWithAMemberWithoutASlotChangesNoMember) {
    Statement statement = must_parse("BATCH { DELETE FROM a WHERE id = 1 SHARD 'x'; QUERY [1.0] FROM b }");
    // Appended directly because the parser would not accept SHOW COLLECTIONS inside a BATCH.
    statement.get<StatementKind::Batch>()->statements.emplace_back(ShowCollections{});
    const Statement before = statement;
    // The update is all-or-nothing: one member without a slot makes the call fail, and even the
    // DELETE, which has a slot, keeps SHARD 'x'.
    EXPECT_FALSE(set_statement_shard_key(statement, keyword("k")));
    EXPECT_EQ(format_statement(statement), format_statement(before));
}

// Members without a key (the UPSERT) gain one, and existing keys ('old') are replaced, so
// afterwards the whole batch reads as a single key.
TEST(SetShardKey, BatchSetsEveryMember) {
    Statement statement = must_parse("BATCH { UPSERT INTO a VALUES {id: 1}; DELETE FROM b WHERE id = 1 SHARD 'old' }");
    ASSERT_TRUE(set_statement_shard_key(statement, keyword("n")));
    EXPECT_EQ(format_statement(statement),
              "BATCH {\n  UPSERT INTO a VALUES {id: 1} SHARD 'n';\n  DELETE FROM b WHERE id = 1 SHARD 'n';\n}");
    EXPECT_EQ(shard_key_display(*statement_shard_key(statement)), "'n'");
}

}  // namespace shard_key_test
}  // namespace
}  // namespace zorv::core
