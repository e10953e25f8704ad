// Point writes against a scripted Points server: the requests each mutation sends, and the
// statuses of single and batch replies that fail the call.
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/parser/parser.h"
#include "plan/batch.h"
#include "plan/planner.h"
#include "runtime/grpc/fake_points_server.h"
#include "runtime/grpc/grpc_backend.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime::rpc {
namespace {
namespace grpc_mutations_fake_test {

using rest::test::run;

// Turns one statement into the plan a backend executes, using the same parser and planner as real
// input; a failing parse or plan is reported with the statement text attached.
plan::PlanOp plan_of(std::string_view statement) {
    auto parsed = core::parse_statement(statement);
    EXPECT_TRUE(parsed) << statement;
    auto op = plan::plan_statement(*parsed);
    EXPECT_TRUE(op) << statement;
    return std::move(*op);
}

// Builds a gRPC backend aimed at the fake server's address. The one backend is reused across a
// test's cases, and each request it makes is recorded by the fake.
std::unique_ptr<Backend> backend_for(const test::FakePoints& fake) {
    auto backend = make_grpc_backend(fake.url(), std::nullopt);
    EXPECT_TRUE(backend);
    return std::move(*backend);
}

// Makes a fresh message of the same concrete type as `got` through New(), so one helper checks
// every request type. It parses the expected text into that message and compares field by field,
// printing both messages on a mismatch. Text that does not parse stops the check early.
void expect_request(const google::protobuf::Message& got, const std::string& text) {
    std::unique_ptr<google::protobuf::Message> expected(got.New());
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, expected.get())) << text;
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(got, *expected)) << "got:\n"
                                                                                    << got.DebugString() << "want:\n"
                                                                                    << expected->DebugString();
}

// One expected wire call: a statement, the method name the fake must record for it, and the full
// request in text format.
struct RequestCase {
    std::string statement;
    std::string method;
    std::string request;  // text format; `ordering` and `timeout` never appear
};

TEST(GrpcMutationsFake, EachMutationSendsItsRequest) {
    const std::string uuid = "550e8400-e29b-41d4-a716-446655440000";
    // Statements without a WAIT clause still produce `wait: true`, as the DELETE, UPDATE and CLEAR
    // cases show. Numeric ids become `num` and quoted ids become `uuid`. SHARD 'eu' becomes a
    // keyword key and SHARD 7 a number key. DELETE VECTOR b, a keeps the names in statement order.
    const std::vector<RequestCase> cases{
        {"UPSERT INTO c VALUES {id: 1, vector: [1, 2], a: 'x'} WAIT true", "Upsert",
         R"(collection_name: "c" wait: true points { id { num: 1 } vectors { vector { dense { data: 1 data: 2 } } }
            payload { key: "a" value { string_value: "x" } } })"},
        {"UPSERT INTO c VALUES {id: 1, vector: [1, 2]} UPDATE FILTER v < 3 UPDATE MODE upsert SHARD 'eu' WAIT false",
         "Upsert",
         R"(collection_name: "c" wait: false points { id { num: 1 } vectors { vector { dense { data: 1 data: 2 } } } }
            shard_key_selector { shard_keys { keyword: "eu" } }
            update_filter { must { field { key: "v" range { lt: 3 } } } } update_mode: UPDATE_MODE_UPSERT)"},
        {"UPSERT INTO c VALUES {id: 2, vector: [1, 2]} UPDATE MODE insert_only SHARD 7 WAIT true", "Upsert",
         R"(collection_name: "c" wait: true points { id { num: 2 } vectors { vector { dense { data: 1 data: 2 } } } }
            shard_key_selector { shard_keys { number: 7 } } update_mode: UPDATE_MODE_INSERT_ONLY)"},
        {"DELETE FROM c WHERE id IN (1, '" + uuid + "')", "Delete",
         R"(collection_name: "c" wait: true points { points { ids { num: 1 } ids { uuid: ")" + uuid + R"(" } } })"},
        {"DELETE FROM c WHERE a = 1 WAIT false", "Delete",
         R"(collection_name: "c" wait: false points { filter { must { field { key: "a" match { integer: 1 } } } } })"},
        {"UPDATE c SET PAYLOAD = {a: 2} KEY 'm.n' WHERE id IN (3)", "SetPayload",
         R"(collection_name: "c" wait: true payload { key: "a" value { integer_value: 2 } }
            points_selector { points { ids { num: 3 } } } key: "m.n")"},
        {"UPDATE c SET PAYLOAD = {b: true} OVERWRITE WHERE b = false SHARD 'eu'", "OverwritePayload",
         R"(collection_name: "c" wait: true payload { key: "b" value { bool_value: true } }
            points_selector { filter { must { field { key: "b" match { boolean: false } } } } }
            shard_key_selector { shard_keys { keyword: "eu" } })"},
        {"CLEAR PAYLOAD FROM c WHERE id IN (4)", "ClearPayload",
         R"(collection_name: "c" wait: true points { points { ids { num: 4 } } })"},
        {"DELETE PAYLOAD a, b.c FROM c WHERE id IN (4)", "DeletePayload",
         R"(collection_name: "c" wait: true keys: "a" keys: "b.c" points_selector { points { ids { num: 4 } } })"},
        {"UPDATE c SET VECTOR VALUES {id: 5, vector: {d: [1, 2]}}", "UpdateVectors",
         R"(collection_name: "c" wait: true
            points { id { num: 5 } vectors { vectors { vectors { key: "d" value { dense { data: 1 data: 2 } } } } } })"},
        {"DELETE VECTOR b, a FROM c WHERE id IN (6) SHARD 7", "DeleteVectors",
         R"(collection_name: "c" wait: true points_selector { points { ids { num: 6 } } }
            vectors { names: "b" names: "a" } shard_key_selector { shard_keys { number: 7 } })"},
    };
    // The fake keeps every request it has received across all cases, so each iteration checks only
    // the newest entry.
    test::FakePoints fake;
    auto backend = backend_for(fake);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        auto reply = run((*backend).execute(plan_of(c.statement)));
        ASSERT_TRUE(reply) << reply.error().message;
        // Every successful mutation reply carries the bare Mutation data, whatever the method.
        EXPECT_EQ(reply->data, protocol::ExecData{protocol::ExecData::Mutation{}});
        // received() is read after each call, so the list already holds this case's request as its
        // last element.
        const auto received = fake.received();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back().method, c.method);
        expect_request(*received.back().request, c.request);
    }
    // Presence, not just value: an unnamed mode is absent, upsert is present as 0.
    EXPECT_FALSE(static_cast<const qdrant::UpsertPoints&>(*fake.received()[0].request).has_update_mode());
    EXPECT_TRUE(static_cast<const qdrant::UpsertPoints&>(*fake.received()[1].request).has_update_mode());
}

// A scripted single-call reply and the error it must produce, with the code and message joined as
// in the assertion below.
struct StatusCase {
    std::string name;
    std::string reply;    // PointsOperationResponse in text format
    std::string outcome;  // "" for success, else "CODE: message"
};

TEST(GrpcMutationsFake, SingleReplyStatusIsChecked) {
    // ACKNOWLEDGED and COMPLETED succeed. UNKNOWN, a missing result and the unnamed value 99 fail
    // with ENVELOPE codes. CLOCK_REJECTED and WAIT_TIMEOUT fail with BATCH codes. Each message is
    // prefixed with the operation name.
    const std::vector<StatusCase> cases{
        {"acknowledged", "result { status: UPDATE_STATUS_ACKNOWLEDGED } time: 0.5", ""},
        {"completed", "result { status: UPDATE_STATUS_COMPLETED } time: 0.5", ""},
        {"none", "result { status: UPDATE_STATUS_UNKNOWN }",
         "ZORV-BACKEND-ENVELOPE: upsert carries an unknown update status"},
        {"clock", "result { status: UPDATE_STATUS_CLOCK_REJECTED }",
         "ZORV-BACKEND-BATCH: upsert was rejected due to an outdated clock"},
        {"wait_timeout", "result { status: UPDATE_STATUS_WAIT_TIMEOUT }",
         "ZORV-BACKEND-BATCH: upsert was not confirmed before the server wait timeout (status: wait_timeout)"},
        {"unknown", "result { status: 99 }", "ZORV-BACKEND-ENVELOPE: upsert carries unknown status 99"},
        {"no_result", "time: 1", "ZORV-BACKEND-ENVELOPE: upsert response is missing its result"},
    };
    test::FakePoints fake;
    auto backend = backend_for(fake);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qdrant::PointsOperationResponse scripted;
        // Each scripted reply must parse from text. A typo here fails the case instead of sending
        // a default reply.
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.reply, &scripted));
        // The lambda holds its own copy of the parsed reply, so the handler stays valid after this
        // loop iteration ends. It replaces the handler from the previous case.
        fake.on_single([scripted](qdrant::PointsOperationResponse& reply) { reply = scripted; });
        auto reply = run((*backend).execute(plan_of("UPSERT INTO c VALUES {id: 1, vector: [1]} WAIT true")));
        if (c.outcome.empty()) {
            ASSERT_TRUE(reply) << reply.error().message;
            // The reply's `time: 0.5` becomes telemetry {0.5, nullopt}.
            EXPECT_EQ(reply->telemetry, (protocol::Telemetry{0.5, std::nullopt}));
            continue;
        }
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().code + ": " + reply.error().message, c.outcome);
        // Every failure path here is classed as a Backend error, whichever code it carries.
        EXPECT_EQ(reply.error().kind, core::ErrorKind::Backend);
    }
    // The same unknown status on a delete gives "delete carries ...", so the message's prefix
    // follows the operation actually sent.
    fake.on_single(
        [](qdrant::PointsOperationResponse& reply) { reply.mutable_result()->set_status(qdrant::UpdateStatus(99)); });
    auto deleted = run((*backend).execute(plan_of("DELETE FROM c WHERE id IN (1)")));
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message, "delete carries unknown status 99");
}

// Plans each statement and keeps only the second member of the pair that to_update_operation
// returns, in statement order.
std::vector<plan::UpdateOperation> operations(const std::vector<std::string>& statements) {
    std::vector<plan::UpdateOperation> out;
    for (const auto& statement : statements) out.push_back(plan::to_update_operation(plan_of(statement))->second);
    return out;
}

TEST(GrpcMutationsFake, BatchSendsOneCallAndChecksEveryStatus) {
    // Two different operation kinds in one batch: an update-only upsert and a payload overwrite.
    const auto ops = operations({"UPSERT INTO c VALUES {id: 1, vector: [1]} UPDATE MODE update_only",
                                 "UPDATE c SET PAYLOAD = {a: 1} OVERWRITE WHERE id IN (1)"});
    // Each case pairs the per-item statuses the fake returns with the expected outcome. {2, 4}
    // fails although its first item succeeds, which shows every item is checked. {0} and {99} fail
    // on the first item.
    const std::vector<std::pair<std::vector<int>, std::string>> cases{
        {{2, 1}, ""},
        {{2, 4},
         "ZORV-BACKEND-BATCH: update batch item was not confirmed before the server wait timeout (status: "
         "wait_timeout)"},
        {{0}, "ZORV-BACKEND-ENVELOPE: update batch item carries an unknown update status"},
        {{99}, "ZORV-BACKEND-ENVELOPE: update batch item carries unknown status 99"},
    };
    test::FakePoints fake;
    auto backend = backend_for(fake);
    for (const auto& [statuses, outcome] : cases) {
        SCOPED_TRACE(outcome);
        // The handler adds one result per listed status and sets a time of 1.0 on the whole batch.
        fake.on_batch([statuses](qdrant::UpdateBatchResponse& reply) {
            for (int status : statuses) reply.add_result()->set_status(qdrant::UpdateStatus(status));
            reply.set_time(1.0);
        });
        // The third argument is false, and the request checked below carries `wait: false`.
        auto replies = run((*backend).update_batch("c", ops, false));
        if (outcome.empty()) {
            ASSERT_TRUE(replies) << replies.error().message;
            ASSERT_EQ(replies->size(), 2U);
            for (const auto& reply : *replies) {
                // Batch items carry no telemetry, even though the batch reply has a time.
                EXPECT_FALSE(reply.telemetry);
                EXPECT_EQ(reply.data, protocol::ExecData{protocol::ExecData::Mutation{}});
            }
            continue;
        }
        ASSERT_FALSE(replies);
        EXPECT_EQ(replies.error().code + ": " + replies.error().message, outcome);
    }
    // Every case sends the same request, so checking the last one covers them all. Each operation
    // becomes one `operations` entry, in order.
    ASSERT_EQ(fake.received().back().method, "UpdateBatch");
    expect_request(*fake.received().back().request,
                   R"(collection_name: "c" wait: false
                      operations { upsert { points { id { num: 1 } vectors { vector { dense { data: 1 } } } }
                                            update_mode: UPDATE_MODE_UPDATE_ONLY } }
                      operations { overwrite_payload { payload { key: "a" value { integer_value: 1 } }
                                                       points_selector { points { ids { num: 1 } } } } })");

    // A refused operation stops the batch before anything is sent.
    const std::size_t sent = fake.received().size();
    // Only the second operation is unrepresentable, because 18446744073709551615 is above the
    // int64 range. The unchanged count of received calls shows the valid delete before it was not
    // sent either.
    auto refused =
        run((*backend).update_batch("c",
                                    operations({"DELETE FROM c WHERE id IN (1)",
                                                "UPDATE c SET PAYLOAD = {n: 18446744073709551615} WHERE id IN (1)"}),
                                    true));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "ZORV-GRPC-VALUE-INT");
    EXPECT_EQ(fake.received().size(), sent);
}

}  // namespace grpc_mutations_fake_test
}  // namespace
}  // namespace zorv::runtime::rpc
