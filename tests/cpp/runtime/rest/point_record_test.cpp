/*
 * Tests decode_point_record, which turns one parsed point object from a reply into a ScoredPoint.
 * A parameterized table covers ids, scores, payloads and each vector shape: dense, multi-dense,
 * sparse and named. Separate tests pin the rounding of numbers to f32, the name order of named
 * vectors, the fault messages and the order of their checks, and the 128-level cap on payload
 * nesting. Small helpers build VectorValue alternatives and records nested to a chosen depth.
 */
#include "runtime/rest/point_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/rest/reply_test_support.h"

namespace zorv::runtime::rest {
namespace {
namespace point_record_test {

using core::VectorValue;
using protocol::HitPayload;
using protocol::HitVectors;
using protocol::NamedHitVectors;
using protocol::ScoredPoint;
using test_support::expect_envelope_error;
using test_support::FailCase;
using test_support::parse;

// Wraps values in the matching VectorValue alternative so that expected points stay short; sparse
// and multi below do the same.
VectorValue dense(std::vector<float> values) { return VectorValue{VectorValue::Dense{std::move(values)}}; }
VectorValue sparse(std::vector<std::uint32_t> indices, std::vector<float> values) {
    return VectorValue{VectorValue::Sparse{std::move(indices), std::move(values)}};
}
VectorValue multi(std::vector<std::vector<float>> rows) {
    return VectorValue{VectorValue::MultiDense{std::move(rows)}};
}

// The parsed document is local and destroyed on return, yet the point is used afterwards, so the
// decoded ScoredPoint must own every value it holds.
core::Result<ScoredPoint> decode(std::string_view text) {
    const JsonDocument doc = parse(text);
    return decode_point_record(doc.root(), test_support::reply_source);
}

struct PointCase {
    std::string json;
    ScoredPoint expected;
};

// Lets gtest name a failing row by its JSON text instead of by raw bytes.
void PrintTo(const PointCase& c, std::ostream* os) { *os << c.json; }

class PointRecord : public testing::TestWithParam<PointCase> {};

TEST_P(PointRecord, Decodes) {
    auto point = decode(GetParam().json);
    ASSERT_TRUE(point.has_value()) << point.error().message;
    EXPECT_EQ(*point, GetParam().expected);
}

// Rows show that absent and null fields leave members empty and that an unknown field such as
// version is ignored. A string id is kept as given, and integer ids reach the full uint64 range.
// In payloads, positive integers become uint64 and negative ones int64. For vectors, [] is an
// empty dense vector, while [[]] is a multi-dense vector with one empty row.
INSTANTIATE_TEST_SUITE_P(
    Table, PointRecord,
    testing::Values(
        PointCase{R"({"id": 7, "score": 0.5})", {.id = std::uint64_t{7}, .score = 0.5}},
        PointCase{R"({"id": "not-a-uuid", "score": 1, "version": 3})", {.id = std::string("not-a-uuid"), .score = 1.0}},
        PointCase{R"({"id": 7})", {.id = std::uint64_t{7}}},
        PointCase{R"({"id": 7, "score": null, "payload": null, "vector": null})", {.id = std::uint64_t{7}}},
        // The server's f32 score as the double its shortest text names.
        PointCase{R"({"id": 1, "score": 0.1})", {.id = std::uint64_t{1}, .score = 0.1}},
        PointCase{R"({"id": 18446744073709551615})", {.id = std::uint64_t{18446744073709551615U}}},
        PointCase{R"({"id": 1, "payload": {}})", {.id = std::uint64_t{1}, .payload = HitPayload{}}},
        // Payload members keep the server's order.
        PointCase{R"({"id": 1, "payload": {"z": 1, "a": [true, null], "m": {"y": -2, "b": 1.5}}})",
                  {.id = std::uint64_t{1},
                   .payload = HitPayload{{"z", plan::JsonValue(std::uint64_t{1})},
                                         {"a", plan::JsonArray{true, nullptr}},
                                         {"m", plan::JsonObject{{"b", 1.5}, {"y", std::int64_t{-2}}}}}}},
        PointCase{R"({"id": 1, "vector": []})", {.id = std::uint64_t{1}, .vector = HitVectors{dense({})}}},
        PointCase{R"({"id": 1, "vector": [1, 2]})", {.id = std::uint64_t{1}, .vector = HitVectors{dense({1, 2})}}},
        PointCase{R"({"id": 1, "vector": [[]]})", {.id = std::uint64_t{1}, .vector = HitVectors{multi({{}})}}},
        PointCase{R"({"id": 1, "vector": [[1, 2], [3]]})",
                  {.id = std::uint64_t{1}, .vector = HitVectors{multi({{1, 2}, {3}})}}},
        // Sparse lists kept as received: unsorted, lengths not compared.
        PointCase{R"({"id": 1, "vector": {"indices": [3, 1], "values": [0.5], "extra": 1}})",
                  {.id = std::uint64_t{1}, .vector = HitVectors{sparse({3, 1}, {0.5})}}},
        PointCase{R"({"id": 1, "vector": {"indices": [4294967295], "values": [1]}})",
                  {.id = std::uint64_t{1}, .vector = HitVectors{sparse({4294967295U}, {1})}}},
        // An index that does not fit makes it no sparse vector: two named dense vectors.
        PointCase{R"({"id": 1, "vector": {"indices": [-1], "values": [0.5]}})",
                  {.id = std::uint64_t{1},
                   .vector = HitVectors{NamedHitVectors{{"indices", dense({-1})}, {"values", dense({0.5})}}}}},
        PointCase{R"({"id": 1, "vector": {"indices": [4294967296], "values": [0.5]}})",
                  {.id = std::uint64_t{1},
                   .vector = HitVectors{NamedHitVectors{{"indices", dense({4294967296.0F})},
                                                        {"values", dense({0.5})}}}}},
        PointCase{R"({"id": 1, "vector": {}})", {.id = std::uint64_t{1}, .vector = HitVectors{NamedHitVectors{}}}},
        PointCase{
            R"({"id": 1, "vector": {"text": [0.1], "image": [[0.2], [0.3]], "bm25": {"indices": [1], "values": [0.4]}}})",
            {.id = std::uint64_t{1},
             .vector = HitVectors{NamedHitVectors{
                 {"bm25", sparse({1}, {0.4F})}, {"image", multi({{0.2F}, {0.3F}})}, {"text", dense({0.1F})}}}}}));

// The reply lists text, image, bm25, yet the names come out sorted as bm25, image, text.
TEST(PointRecord, NamedVectorsAreOrderedByName) {
    auto point =
        decode(R"({"id": 1, "vector": {"text": [1], "image": [[2]], "bm25": {"indices": [1], "values": [3]}}})");
    ASSERT_TRUE(point.has_value());
    const auto& named = std::get<NamedHitVectors>(*point->vector);
    std::vector<std::string> names;
    for (const auto& [name, vector] : named) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"bm25", "image", "text"}));
}

// f32 exact: each number becomes the nearest float; past the f32 range, an infinity.
TEST(PointRecord, NumbersBecomeTheNearestF32) {
    // Each vector value rounds to the nearest float. 16777217, which is 2^24+1, becomes 16777216
    // because a float holds 24 significant bits. -1e40 overflows to negative infinity, 1e-50
    // underflows to 0, and the uint64 maximum becomes 2^64.
    auto point = decode(
        R"({"id": 1, "score": 1e40, "vector": [0.1, 16777217, -1e40, 1e-50, 3.4028235677973362e38, 18446744073709551615]})");
    ASSERT_TRUE(point.has_value());
    // score is a double, yet 1e40 gives infinity, so the score is narrowed to f32 before it is
    // widened again.
    EXPECT_EQ(point->score, std::numeric_limits<double>::infinity());
    const auto& values = std::get<VectorValue::Dense>(std::get<VectorValue>(*point->vector).value).values;
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(values, (std::vector<float>{0.1F, 16777216.0F, -inf, 0.0F, std::numeric_limits<float>::max(),
                                          18446744073709551615.0F}));
}

TEST(PointRecord, AFloatJustPastTheLargestRoundsToInfinity) {
    // Halfway between the largest float and the next power of two rounds (to even) to infinity.
    auto point = decode(R"({"id": 1, "vector": [3.4028235677973362e38, 3.4028235677973366e38]})");
    ASSERT_TRUE(point.has_value());
    const auto& values = std::get<VectorValue::Dense>(std::get<VectorValue>(*point->vector).value).values;
    // The first value lies below the halfway point, so it rounds down to the largest float.
    EXPECT_EQ(values[0], std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isinf(values[1]));
}

class PointRecordFault : public testing::TestWithParam<FailCase> {};

TEST_P(PointRecordFault, FailsWithItsMessage) { expect_envelope_error(decode(GetParam().json), GetParam().message); }

// A negative id or 1.0 is a number but not an unsigned integer, and the message echoes the number
// as written. Other id types report what they got as JSON text. Every vector that fits no shape
// gets one message, whether a mixed list, a null member, a string or mixed rows under a name.
INSTANTIATE_TEST_SUITE_P(
    Table, PointRecordFault,
    testing::Values(
        FailCase{"[1]", "point record is not an object"}, FailCase{R"({"score": 1})", "point record is missing id"},
        FailCase{R"({"id": -1})", "point id -1 is not an unsigned integer"},
        FailCase{R"({"id": 1.0})", "point id 1.0 is not an unsigned integer"},
        FailCase{R"({"id": true})", "point id must be a string or unsigned integer, got true"},
        FailCase{R"({"id": null})", "point id must be a string or unsigned integer, got null"},
        FailCase{R"({"id": 7, "score": "0.5"})", R"(point score must be a number, got "0.5")"},
        FailCase{R"({"id": 7, "payload": []})", "point payload must be an object or null, got []"},
        FailCase{
            R"({"id": 7, "vector": [1, [2]]})",
            "point vector does not match VectorStructOutput: data did not match any variant of untagged enum Wire"},
        FailCase{
            R"({"id": 7, "vector": {"a": null}})",
            "point vector does not match VectorStructOutput: data did not match any variant of untagged enum Wire"},
        FailCase{
            R"({"id": 7, "vector": "x"})",
            "point vector does not match VectorStructOutput: data did not match any variant of untagged enum Wire"},
        FailCase{
            R"({"id": 7, "vector": {"a": [[1], 2]}})",
            "point vector does not match VectorStructOutput: data did not match any variant of untagged enum Wire"},
        // The id is checked before the score, the score before the payload.
        FailCase{R"({"id": -1, "score": "x", "payload": 1})", "point id -1 is not an unsigned integer"},
        FailCase{R"({"id": 1, "score": "x", "payload": 1})", R"(point score must be a number, got "x")"}));

// A record whose payload nests `levels` (2 or more) deep, the payload object being level 1 and each
// level below it an object {"a": ...} or a list [...]; the innermost level is empty.
std::string nested_payload_record(std::size_t levels, bool lists) {
    // Each level below the payload object opens with {"a": or [, and the matching closer ends it.
    std::string open = lists ? "[" : R"({"a":)";
    std::string close = lists ? "]" : "}";
    std::string inner;
    // Two levels need no wrappers, since the payload object and the empty innermost container
    // supply them. For levels 128, 126 wrappers are added, and with those two that makes 128.
    for (std::size_t level = 2; level < levels; ++level) inner += open;
    inner += lists ? "[]" : "{}";
    for (std::size_t level = 2; level < levels; ++level) inner += close;
    return R"({"id": 1, "payload": {"a": )" + inner + "}}";
}

// The levels of a value: 0 for a scalar, 1 for an empty list or object.
std::size_t levels_of(const plan::JsonValue& value) {
    // Follows the first element or member down, counting one level per container, and stops at an
    // empty container. For example, [[]] gives 2.
    const plan::JsonValue* at = &value;
    std::size_t levels = 0;
    while (at->is(plan::JsonValue::Kind::Array) || at->is(plan::JsonValue::Kind::Object)) {
        ++levels;
        if (at->is(plan::JsonValue::Kind::Array)) {
            if (at->as_array().empty()) break;
            at = &at->as_array().front();
        } else {
            if (at->as_object().empty()) break;
            at = &at->as_object().begin()->second;
        }
    }
    return levels;
}

// read says whether decoding should succeed at this depth.
struct NestingCase {
    std::size_t levels;
    bool lists;
    bool read;
};

void PrintTo(const NestingCase& c, std::ostream* os) {
    *os << c.levels << (c.lists ? " levels of lists" : " levels of objects");
}

class PayloadNesting : public testing::TestWithParam<NestingCase> {};

// 128 levels counted from the payload object itself, whatever the containers; the 129th is the
// reply's fault, never a null in its place.
TEST_P(PayloadNesting, ReadsUpTo128Levels) {
    const NestingCase& c = GetParam();
    auto point = decode(nested_payload_record(c.levels, c.lists));
    if (c.read) {
        ASSERT_TRUE(point.has_value()) << point.error().message;
        ASSERT_TRUE(point->payload.has_value());
        ASSERT_EQ(point->payload->size(), 1U);
        // One is added for the payload object itself, since front().second is its only member.
        EXPECT_EQ(1 + levels_of(point->payload->front().second), c.levels);
        return;
    }
    ASSERT_FALSE(point.has_value());
    // The url and request id in the expected text come with test_support::reply_source, the only
    // reply detail passed to decode.
    EXPECT_EQ(core::format_error(point.error()),
              "[ZORV-BACKEND-JSON] failed to parse Qdrant response: JSON nests deeper than 128 levels; the request "
              "may have reached the server (request id: zorv-7) {url: http://h/collections/c/points/scroll, "
              "request_id: zorv-7}");
}

// 128 and 129 sit on either side of the cap, for objects and for lists alike.
INSTANTIATE_TEST_SUITE_P(Table, PayloadNesting,
                         testing::Values(NestingCase{2, false, true}, NestingCase{128, false, true},
                                         NestingCase{128, true, true}, NestingCase{129, false, false},
                                         NestingCase{129, true, false}));

}  // namespace point_record_test
}  // namespace
}  // namespace zorv::runtime::rest
