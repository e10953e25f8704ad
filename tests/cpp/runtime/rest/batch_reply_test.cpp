/*
 * Tests the decoders for batch query replies, batch update replies and collection-exists replies,
 * feeding them JSON text. Each helper parses the text into a JsonDocument and hands its root to
 * the decoder. Success cases check each member's data and telemetry. Tables of malformed inputs
 * check the exact error message, and a single bad member fails the whole batch.
 */
#include "runtime/rest/batch_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/rest/reply_test_support.h"

namespace zorv::runtime::rest {
namespace {
namespace batch_reply_test {

using protocol::ExecData;
using protocol::ScoredPoint;
using protocol::Telemetry;
using test_support::expect_envelope_error;
using test_support::expect_failure;
using test_support::FailCase;
using test_support::parse;

// Unlike the update decoder, the query decoder also takes test_support::reply_source.
core::Result<std::vector<protocol::BackendReply>> query_batch(std::string_view result) {
    const JsonDocument doc = parse(result);
    return decode_query_batch_reply(doc.root(), test_support::reply_source);
}

core::Result<std::vector<protocol::BackendReply>> update_batch(std::string_view result) {
    const JsonDocument doc = parse(result);
    return decode_update_batch_reply(doc.root());
}

// The first member has one hit and time 0.25, so its telemetry carries only time_s 0.25. The
// second member has usage with cpu 2, and its unknown "extra" key is ignored. An empty array
// decodes to zero replies, not to an error.
TEST(QueryBatchReply, OneReplyPerMemberWithItsOwnTelemetry) {
    auto replies = query_batch(R"([{"points": [{"id": 1, "score": 0.5}], "time": 0.25},
                                   {"points": [], "usage": {"hardware": {"cpu": 2}}, "extra": 1}])");
    ASSERT_TRUE(replies.has_value()) << replies.error().message;
    ASSERT_EQ(replies->size(), 2U);
    const ExecData first{ExecData::Hits{{ScoredPoint{.id = std::uint64_t{1}, .score = 0.5}}}};
    EXPECT_EQ((*replies)[0].data, first);
    EXPECT_EQ((*replies)[0].telemetry, Telemetry{.time_s = 0.25});
    EXPECT_EQ((*replies)[1].data, ExecData{ExecData::Hits{}});
    EXPECT_EQ((*replies)[1].telemetry,
              (Telemetry{.usage = protocol::Usage{.hardware = protocol::HardwareUsage{.cpu = 2}}}));
    auto empty = query_batch("[]");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

class QueryBatchFault : public testing::TestWithParam<FailCase> {};

TEST_P(QueryBatchFault, FailsWithItsMessage) {
    // expect_envelope_error checks only the message given in the table row.
    expect_envelope_error(query_batch(GetParam().json), GetParam().message);
}

// A top-level object or null is not an array. A second member with "hits" instead of "points"
// fails the batch even though the first member is valid. A bare number is not an item. A point id
// of 1.5 is rejected as not an unsigned integer.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryBatchFault,
    testing::Values(FailCase{R"({"points": []})", "query batch response is missing result as an array"},
                    FailCase{"null", "query batch response is missing result as an array"},
                    FailCase{R"([{"points": []}, {"hits": []}])", "query batch item is missing points as an array"},
                    FailCase{"[5]", "query batch item is missing points as an array"},
                    FailCase{R"([{"points": [{"id": 1.5}]}])", "point id 1.5 is not an unsigned integer"}));

// Both accepted statuses decode to Mutation. operation_id and time are ignored, so no member
// carries telemetry.
TEST(UpdateBatchReply, AcknowledgedAndCompletedAreMutations) {
    auto replies = update_batch(R"([{"status": "completed", "operation_id": 3, "time": 1},
                                    {"status": "acknowledged"}])");
    ASSERT_TRUE(replies.has_value()) << replies.error().message;
    ASSERT_EQ(replies->size(), 2U);
    for (const auto& reply : *replies) {
        EXPECT_EQ(reply.data, ExecData{ExecData::Mutation{}});
        EXPECT_FALSE(reply.telemetry);  // a member's time is not read
    }
}

// One wait_timeout member fails the whole batch, even though the member before it completed. The
// failure uses its own code, ZORV-BACKEND-BATCH, with kind Backend, instead of the envelope error
// the malformed replies get.
TEST(UpdateBatchReply, WaitTimeoutIsNotASuccess) {
    expect_failure(update_batch(R"([{"status": "completed"}, {"status": "wait_timeout"}])"), "ZORV-BACKEND-BATCH",
                   core::ErrorKind::Backend,
                   "update batch item was not confirmed before the server wait timeout (status: wait_timeout)");
}

class UpdateBatchFault : public testing::TestWithParam<FailCase> {};

TEST_P(UpdateBatchFault, FailsWithItsMessage) {
    expect_envelope_error(update_batch(GetParam().json), GetParam().message);
}

// The status is matched case-sensitively, so "Completed" fails and the message lists the three
// accepted spellings. A non-object item, a numeric status and a missing status each fail with
// their own message.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateBatchFault,
    testing::Values(
        FailCase{R"({"status": "completed"})", "update batch response is missing result as an array"},
        FailCase{R"(["completed"])", "update batch item is not an object"},
        FailCase{R"([{"status": 1}])", "update batch item is missing a string status"},
        FailCase{"[{}]", "update batch item is missing a string status"},
        FailCase{
            R"([{"status": "Completed"}])",
            "update batch item status 'Completed' is not a valid UpdateStatus (acknowledged|completed|wait_timeout)"}));

// Any string status counts as existing, "red" included, and other top-level keys are ignored. The
// failure message depends on where the reply breaks. A result object without a string status gets
// one message. A result that is not an object, or a top-level array, gets another.
TEST(CollectionExists, AnyStringStatusIsTrue) {
    for (const char* text :
         {R"({"result": {"status": "red"}, "status": "ok"})", R"({"result": {"status": "green"}})"}) {
        const JsonDocument doc = parse(text);
        auto exists = decode_collection_exists(doc.root());
        ASSERT_TRUE(exists.has_value()) << text;
        EXPECT_TRUE(*exists);
    }
    for (const FailCase& c :
         {FailCase{R"({"result": {}})", "collection info is missing a string status"},
          FailCase{R"({"result": {"status": null}})", "collection info is missing a string status"},
          FailCase{R"({"result": true})", "get collection response is missing a result object with a string status"},
          FailCase{"[]", "get collection response is missing a result object with a string status"}}) {
        const JsonDocument doc = parse(c.json);
        expect_envelope_error(decode_collection_exists(doc.root()), c.message);
    }
}

}  // namespace batch_reply_test
}  // namespace
}  // namespace zorv::runtime::rest
