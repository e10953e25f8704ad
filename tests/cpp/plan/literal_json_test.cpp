// JSON values as statement literals.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "plan/literal_json.h"

namespace zorv::plan {
namespace {
namespace literal_json_test {

using core::Literal;

// A double maps to f64 and a negative integer to int64.
TEST(LiteralFromJson, MapsEachKind) {
    EXPECT_EQ(literal_from_json(JsonValue(nullptr)), Literal::null());
    EXPECT_EQ(literal_from_json(JsonValue(true)), Literal::boolean(true));
    EXPECT_EQ(literal_from_json(JsonValue("x")), Literal::str("x"));
    EXPECT_EQ(literal_from_json(JsonValue(2.5)), Literal::f64(2.5));
    EXPECT_EQ(literal_from_json(JsonValue(std::int64_t{-3})), Literal::int64(-3));
}

// Unsigned JSON integers up to 9223372036854775807 become int64, so 7 becomes int64 7; one past
// that maximum stays uint64.
TEST(LiteralFromJson, IntegersAreSignedUpToTheSignedMaximum) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(literal_from_json(JsonValue(std::uint64_t{7})), Literal::int64(7));
    EXPECT_EQ(literal_from_json(JsonValue(max)), Literal::int64(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(literal_from_json(JsonValue(max + 1)), Literal::uint64(max + 1));
}

// b is emplaced first, but the dict lists a first, following JsonObject's sorted keys; the nested
// unsigned 2 becomes int64 2 and null stays null.
TEST(LiteralFromJson, ObjectsComeOutInKeyOrder) {
    JsonObject object;
    object.emplace("b", JsonValue(std::uint64_t{1}));
    object.emplace("a", JsonValue(JsonArray{JsonValue(std::uint64_t{2}), JsonValue(nullptr)}));
    EXPECT_EQ(literal_from_json(JsonValue(object)),
              Literal::dict({{"a", Literal::list({Literal::int64(2), Literal::null()})}, {"b", Literal::int64(1)}}));
}

}  // namespace literal_json_test
}  // namespace
}  // namespace zorv::plan
