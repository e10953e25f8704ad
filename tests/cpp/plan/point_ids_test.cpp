/*
 * Checks how the planner decides whether a point ID is well formed: is_uuid_text against a table
 * of accepted and refused spellings, and validate_point_ids against single GetPoints ops and
 * against batches. The table accepts hyphenated text in any mix of letter case, 32 bare hex
 * digits, braced hyphenated text and a lower-case "urn:uuid:" prefix. It refuses an upper-case
 * prefix, a misplaced hyphen, wrong lengths, a non-hex digit, other brackets, braces around bare
 * digits and braces after the prefix. The validation tests show that integer IDs pass and that the
 * first bad string, in walk order, is the one reported.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "plan/point_ids.h"

namespace zorv::plan {
namespace {
namespace point_ids_test {

// One spelling paired with whether is_uuid_text must accept it.
struct UuidCase {
    std::string text;
    bool accepted;
};

// Gives gtest a readable name for each parameter; quoting makes the empty case print as "".
void PrintTo(const UuidCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class UuidReader : public ::testing::TestWithParam<UuidCase> {};

TEST_P(UuidReader, AcceptsExactlyTheFourForms) { EXPECT_EQ(is_uuid_text(GetParam().text), GetParam().accepted); }

// Two refused cases are short by one digit: the bare 31-digit string, and the prefixed braced one,
// whose last group has 11 digits.
INSTANTIATE_TEST_SUITE_P(Forms, UuidReader,
                         ::testing::Values(UuidCase{"550e8400-e29b-41d4-a716-446655440000", true},
                                           UuidCase{"550E8400-E29B-41D4-A716-446655440000", true},
                                           UuidCase{"550E8400e29b41D4A716446655440000", true},
                                           UuidCase{"{550e8400-E29B-41d4-a716-446655440000}", true},
                                           UuidCase{"urn:uuid:550E8400-e29b-41d4-a716-446655440000", true},
                                           UuidCase{"URN:UUID:550e8400-e29b-41d4-a716-446655440000", false},
                                           UuidCase{"550e8400e-29b-41d4-a716-446655440000",
                                                    false},  // hyphen at 9, still 36 long
                                           UuidCase{"", false}, UuidCase{"550e8400e29b41d4a71644665544000", false},
                                           UuidCase{"550e8400e29b41d4a71644665544000g", false},
                                           UuidCase{"(550e8400-e29b-41d4-a716-446655440000)", false},
                                           UuidCase{"{550e8400e29b41d4a716446655440000}", false},
                                           UuidCase{"urn:uuid:{550e8400-e29b-41d4-a716-44665544000}", false}));

// The ids are the only part that varies; collection "c", payload on and both trailing optionals
// empty are fixed.
GetPointsOp get_points(std::vector<PlanPointId> ids) {
    return GetPointsOp{"c", std::move(ids), PlanPayloadSelector{true}, std::nullopt, std::nullopt};
}

// A refused point ID is a validation error with a fixed code, a message quoting the offending
// string and no source span.
void expect_point_id_error(const core::Result<void>& result, const std::string& id) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "ZORV-PLAN-POINT-ID");
    EXPECT_EQ(result.error().kind, core::ErrorKind::Validation);
    EXPECT_EQ(result.error().message,
              "point ID \"" + id + "\" is not a UUID; point IDs must be unsigned integers or UUIDs");
    EXPECT_FALSE(result.error().span.has_value());
}

TEST(ValidatePointIds, ReportsTheFirstStringThatIsNotAUuid) {
    const std::string uuid = "550e8400-e29b-41d4-a716-446655440000";
    // Repeated integer IDs are not refused, so {7, uuid, 7} passes.
    EXPECT_TRUE(validate_point_ids(make_op<PlanOpKind::GetPoints>(get_points({7U, uuid, 7U}))).has_value());
    // The empty string is reported rather than "x", so only the first non-UUID is named.
    expect_point_id_error(validate_point_ids(make_op<PlanOpKind::GetPoints>(get_points({7U, uuid, "", "x"}))), "");
}

TEST(ValidatePointIds, WalksBatchMembersInOrder) {
    const std::string uuid = "550e8400e29b41d4a716446655440000";
    PlanBatch batch{"c",
                    {make_op<PlanOpKind::GetPoints>(get_points({1U})),
                     make_op<PlanOpKind::GetPoints>(get_points({uuid})),
                     make_op<PlanOpKind::GetPoints>(get_points({"third"})),
                     make_op<PlanOpKind::GetPoints>(get_points({"fourth"}))}};
    // Member one is an integer and member two a bare 32-digit UUID, so both pass; "third" is
    // reported and "fourth" never is.
    expect_point_id_error(validate_point_ids(make_op<PlanOpKind::Batch>(std::move(batch))), "third");
}

}  // namespace point_ids_test
}  // namespace
}  // namespace zorv::plan
