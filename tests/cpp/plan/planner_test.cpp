/*
 * Tests the planner, which turns parsed statements into PlanOp values. plan_statement returns the
 * binding check's error unchanged when a placeholder is left. Otherwise it yields ops for
 * statements and refuses collection and field names that cannot be REST path segments, names that
 * lower_statement passes through. plan_prepared_statement applies the same refusal, and
 * plan_script parses the whole script before planning, stopping at the first error. Shard key
 * creation is checked on trees built by hand, and lower_statement called directly on a placeholder
 * ends the process.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/params/scan.h"
#include "core/parser/parser.h"
#include "plan/planner.h"
#include "plan/values.h"
#include "test_support.h"

namespace zorv::plan {
namespace {
namespace planner_test {

using core::StatementKind;

// Uses EXPECT rather than ASSERT so a parse failure is recorded and the helper still returns,
// handing back a default Statement.
core::Statement must_parse_statement(const std::string& text) {
    auto statement = core::parse_statement(text);
    EXPECT_TRUE(statement.has_value()) << text;
    return statement ? std::move(*statement) : core::Statement{};
}

// Planning errors are Validation errors with an exact message and no span, fields or cause. The
// ASSERT returns only from this helper, so checks after the call still run.
void expect_plan_error(const core::Result<PlanOp>& result, const std::string& code, const std::string& message) {
    ASSERT_FALSE(result.has_value()) << message;
    EXPECT_EQ(result.error().code, code);
    EXPECT_EQ(result.error().kind, core::ErrorKind::Validation);
    EXPECT_EQ(result.error().message, message);
    EXPECT_FALSE(result.error().span.has_value());
    EXPECT_TRUE(result.error().fields.empty());
    EXPECT_EQ(result.error().cause, nullptr);
}

struct LowerCase {
    std::string text;
    PlanOp expected;
};

// Names each row by its statement text in test output.
void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.text; }

class CopyOnlyKinds : public ::testing::TestWithParam<LowerCase> {};

TEST_P(CopyOnlyKinds, PlanTheNamesAsWritten) {
    auto op = plan_statement(must_parse_statement(GetParam().text));
    ASSERT_TRUE(op.has_value()) << op.error().message;
    EXPECT_EQ(*op, GetParam().expected);
}

// Names keep their case, so Docs stays Docs, and shard key 7 becomes a uint64 key while '7' stays
// a string.
INSTANTIATE_TEST_SUITE_P(
    Statements, CopyOnlyKinds,
    ::testing::Values(LowerCase{"SHOW COLLECTIONS", make_op<PlanOpKind::ShowCollections>()},
                      LowerCase{"SHOW QUOTAS", make_op<PlanOpKind::ShowQuotas>()},
                      LowerCase{"SHOW COLLECTION Docs", make_op<PlanOpKind::ShowCollection>(CollectionOp{"Docs"})},
                      LowerCase{"SHOW SHARD KEYS ON COLLECTION docs",
                                make_op<PlanOpKind::ShowShardKeys>(CollectionOp{"docs"})},
                      LowerCase{"DROP COLLECTION docs", make_op<PlanOpKind::DropCollection>(CollectionOp{"docs"})},
                      LowerCase{"DROP INDEX ON COLLECTION docs FOR city",
                                make_op<PlanOpKind::DropIndex>(DropIndexOp{"docs", "city"})},
                      LowerCase{"DROP SHARD KEY 7 ON COLLECTION docs",
                                make_op<PlanOpKind::DropShardKey>(DropShardKeyOp{"docs", std::uint64_t{7}})},
                      LowerCase{"DROP SHARD KEY '7' ON COLLECTION docs",
                                make_op<PlanOpKind::DropShardKey>(DropShardKeyOp{"docs", std::string("7")})}));

// The empty field name survives lowering and is refused only by plan_statement.
TEST(LowerStatement, PassesAnEmptyFieldNameOnWhilePlanningRefusesIt) {
    const core::Statement drop = must_parse_statement("DROP INDEX ON COLLECTION docs FOR ''");
    auto lowered = lower_statement(drop);
    ASSERT_TRUE(lowered.has_value());
    EXPECT_EQ(*lowered, make_op<PlanOpKind::DropIndex>(DropIndexOp{"docs", ""}));
    expect_plan_error(plan_statement(drop), "ZORV-PLAN-PATH-NAME",
                      "field name '' cannot be a REST path segment; empty, '.' and '..' are refused");
}

struct PathCase {
    std::string text;
    std::string message;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.text; }

class PathNames : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathNames, RefuseNamesThatAreNotPathSegments) {
    const core::Statement statement = must_parse_statement(GetParam().text);
    expect_plan_error(plan_statement(statement), "ZORV-PLAN-PATH-NAME", GetParam().message);
    // plan_prepared_statement refuses the same names with the same message.
    expect_plan_error(plan_prepared_statement(statement), "ZORV-PLAN-PATH-NAME", GetParam().message);
}

// In the third row, the collection '' and the field '..' are both bad and only the collection is
// reported, so the collection name is checked first.
INSTANTIATE_TEST_SUITE_P(
    Statements, PathNames,
    ::testing::Values(PathCase{"DROP COLLECTION '..'",
                               "collection name '..' cannot be a REST path segment; empty, '.' and '..' are refused"},
                      PathCase{"SHOW COLLECTION '.'",
                               "collection name '.' cannot be a REST path segment; empty, '.' and '..' are refused"},
                      PathCase{"DROP INDEX ON COLLECTION '' FOR '..'",
                               "collection name '' cannot be a REST path segment; empty, '.' and '..' are refused"},
                      PathCase{"DROP INDEX ON COLLECTION docs FOR '.'",
                               "field name '.' cannot be a REST path segment; empty, '.' and '..' are refused"},
                      PathCase{"DROP SHARD KEY 1 ON COLLECTION ''",
                               "collection name '' cannot be a REST path segment; empty, '.' and '..' are refused"}));

// Both a named and a positional placeholder make plan_statement return exactly
// ensure_fully_bound's error, code, message and span alike, instead of reaching lowering.
TEST(PlanStatement, ReturnsThePlaceholderScanErrorUnlowered) {
    for (const std::string text : {"DROP SHARD KEY :k ON COLLECTION docs", "DROP SHARD KEY ? ON COLLECTION docs"}) {
        const core::Statement statement = must_parse_statement(text);
        auto planned = plan_statement(statement);
        auto scanned = core::ensure_fully_bound(statement);
        ASSERT_FALSE(planned.has_value()) << text;
        ASSERT_FALSE(scanned.has_value()) << text;
        EXPECT_EQ(planned.error().code, "ZORV-BIND-MISSING-PARAM");
        EXPECT_EQ(planned.error().code, scanned.error().code);
        EXPECT_EQ(planned.error().message, scanned.error().message);
        EXPECT_EQ(planned.error().span, scanned.error().span);
    }
}

// Two valid statements plan into two entries, the second a DropIndex.
TEST(PlanScript, ReturnsTheStatementsOrTheFirstError) {
    auto planned = plan_script("SHOW COLLECTIONS; DROP INDEX ON COLLECTION docs FOR city");
    ASSERT_TRUE(planned.has_value());
    ASSERT_EQ(planned->size(), 2U);
    EXPECT_EQ((*planned)[1].kind(), StatementKind::DropIndex);

    // Planning stops at the first refused name: '.' is reported and '..' never is.
    auto failed = plan_script("SHOW COLLECTIONS; DROP COLLECTION '.'; DROP COLLECTION '..'");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message,
              "collection name '.' cannot be a REST path segment; empty, '.' and '..' are refused");

    // The trailing bare SHOW does not parse, and that parse error comes back identical to
    // parse_script's even though '..' comes earlier, so the whole script is parsed before any
    // statement is planned.
    const std::string broken = "SHOW COLLECTIONS; DROP COLLECTION '..'; SHOW";
    auto parse_error = plan_script(broken);
    auto expected = core::parse_script(broken);
    ASSERT_FALSE(parse_error.has_value());
    ASSERT_FALSE(expected.has_value());
    EXPECT_EQ(parse_error.error().code, expected.error().code);
    EXPECT_EQ(parse_error.error().message, expected.error().message);
    EXPECT_EQ(parse_error.error().span, expected.error().span);
}

// The parser refuses these values itself, so the trees are built here.
struct ShardKeyCase {
    std::optional<std::uint32_t> shards_number;
    std::optional<std::uint32_t> replication_factor;
    std::optional<std::string> initial_state;
    std::string error;  // empty: plans, with `state` stored
    // The replica state spelling the op should store when planning succeeds.
    std::optional<std::string> state;
};

// Labels a row by its expected error, else by its stored state, else by - when neither is set.
void PrintTo(const ShardKeyCase& c, std::ostream* os) { *os << (c.error.empty() ? c.state.value_or("-") : c.error); }

class CreateShardKeyLowering : public ::testing::TestWithParam<ShardKeyCase> {};

TEST_P(CreateShardKeyLowering, ChecksCountsThenTheReplicaState) {
    const ShardKeyCase& c = GetParam();
    // Collection docs, key eu and the list 5, 6 are fixed; only the counts and the initial state
    // vary per row.
    core::CreateShardKey create{"docs",
                                core::ShardKey{std::string("eu")},
                                c.shards_number,
                                c.replication_factor,
                                std::vector<std::uint64_t>{5, 6},
                                c.initial_state};
    // Selects the variant alternative by the numeric value of StatementKind::CreateShardKey, which
    // relies on the enum and the Node alternatives sharing one order.
    core::Statement statement{
        core::Statement::Node(std::in_place_index<static_cast<std::size_t>(StatementKind::CreateShardKey)>, create)};
    auto op = plan_statement(statement);
    if (!c.error.empty()) {
        expect_plan_error(op, "ZORV-PLAN-SHARD-KEY", c.error);
        return;
    }
    ASSERT_TRUE(op.has_value()) << op.error().message;
    EXPECT_EQ(*op, make_op<PlanOpKind::CreateShardKey>(CreateShardKeyOp{"docs", std::string("eu"), c.shards_number,
                                                                        c.replication_factor,
                                                                        std::vector<std::uint64_t>{5, 6}, c.state}));
}

// 4294967295, the uint32 maximum, plans, while zero for either count is refused. With both counts
// zero plus an unknown state, only shards_number is reported, so counts are checked before the
// state. State names match regardless of case, partialsnapshot and ACTIVE storing PartialSnapshot
// and Active, but a space makes the name unknown.
INSTANTIATE_TEST_SUITE_P(
    Edges, CreateShardKeyLowering,
    ::testing::Values(
        ShardKeyCase{0, std::nullopt, std::nullopt, "shards_number must be within 1..=4294967295", std::nullopt},
        ShardKeyCase{4294967295U, 1, std::nullopt, "", std::nullopt},
        ShardKeyCase{1, 0, std::nullopt, "replication_factor must be within 1..=4294967295", std::nullopt},
        ShardKeyCase{0, 0, "nowhere", "shards_number must be within 1..=4294967295", std::nullopt},
        ShardKeyCase{std::nullopt, std::nullopt, "partialsnapshot", "", "PartialSnapshot"},
        ShardKeyCase{std::nullopt, std::nullopt, "ACTIVE", "", "Active"},
        ShardKeyCase{std::nullopt, std::nullopt, "partial snapshot", "unknown replica state 'partial snapshot'",
                     std::nullopt}));

using LowerStatementDeathTest = ::testing::Test;

// Lowering is only reached through the binding check; a placeholder past it is a planner bug.
TEST_F(LowerStatementDeathTest, StopsOnAPlaceholderPastTheBindingCheck) {
    // Calling lower_statement directly skips the binding check, so a :k placeholder ends the
    // process with this message.
    EXPECT_DEATH((void)lower_statement(must_parse_statement("DROP SHARD KEY :k ON COLLECTION docs")),
                 "invariant violation: unbound parameter :k reached PlanShardKey");
    // to_plan_point_id ends the process the same way on positional placeholder 2; the backslash
    // escapes ? in the death test's regular expression.
    EXPECT_DEATH((void)to_plan_point_id(core::PointId{core::Placeholder::positional(2)}),
                 "invariant violation: unbound positional parameter \\?2 reached PlanPointId");
}

}  // namespace planner_test
}  // namespace
}  // namespace zorv::plan
