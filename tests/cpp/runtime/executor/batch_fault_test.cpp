// BATCH calls that fail or answer the wrong number of replies: what "stop" and "continue" make of
// them, and which members are sent again alone.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/parser/parser.h"
#include "net/run_awaitable.h"
#include "plan/planner.h"
#include "runtime/executor/dispatch.h"
#include "runtime/executor/fault_backend.h"
#include "runtime/executor/run_batches.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime {
namespace {
namespace batch_fault_test {

using protocol::StatementResult;
using rest::test::run;
using test::FaultBackend;

// Parses and plans the text, recording a non-fatal failure when either step fails and returning a
// default PlanOp, so the test goes on and fails at its own expectations.
plan::PlanOp plan_of(const std::string& text) {
    auto statement = core::parse_statement(text);
    EXPECT_TRUE(statement) << text;
    auto op = plan::plan_statement(*statement);
    EXPECT_TRUE(op) << text << (op ? "" : "\n  " + core::format_error(op.error()));
    return op ? std::move(*op) : plan::PlanOp{};
}

// Holds a raw pointer to the FaultBackend next to the executor that owns it, so a test can set
// answers and read the call logs after handing the backend over.
struct Fixture {
    FaultBackend* backend = nullptr;
    std::shared_ptr<Executor> executor;
};

// The pointer is taken before the unique_ptr is moved into build_executor; it is only valid while
// the executor keeps the backend.
Fixture with_fault_backend() {
    auto backend = std::make_unique<FaultBackend>();
    Fixture out{backend.get(), nullptr};
    out.executor = build_executor(std::move(backend), ExecutorSettings{}, nullptr);
    return out;
}

// Runs execute_batch_op and returns the filled results vector; when the call itself fails, only
// its error comes back and any partial results are dropped.
AsyncResult<std::vector<StatementResult>> batch_results(Executor& executor, plan::PlanOp op, bool continue_on_error) {
    std::vector<StatementResult> results;
    auto sent = co_await execute_batch_op(executor, std::move(op), results, continue_on_error);
    if (!sent) co_return std::unexpected(std::move(sent).error());
    co_return results;
}

// The error the whole batch call fails with in most tests, an HTTP 503 from the backend.
const core::ZorvError batch_down("ZORV-BACKEND-HTTP", "Qdrant returned 503 Service Unavailable: down",
                                 core::ErrorKind::Backend);

// Three members on collection c: a plain upsert, a conditional insert_only upsert and a delete, so
// one update_batch call carries them all.
constexpr const char* mixed_batch =
    "BATCH { UPSERT INTO c VALUES {id: 1}; UPSERT INTO c VALUES {id: 2} UPDATE MODE insert_only; "
    "DELETE FROM c WHERE id = 3 }";

TEST(BatchFault, FailedCallUnderContinueResendsAllButConditionalUpserts) {
    auto f = with_fault_backend();
    f.backend->batch_answer = std::unexpected(batch_down);
    auto results = run(batch_results(*f.executor, plan_of(mixed_batch), true));
    ASSERT_TRUE(results) << core::format_error(results.error());

    // One update_batch call for collection c, which the backend fails with batch_down.
    EXPECT_EQ(f.backend->batch_calls, std::vector<std::string>{"update_batch c"});
    // Only the plain upsert and the delete are sent again alone; the insert_only upsert is not,
    // and keeps the call's error as result 1.
    ASSERT_EQ(f.backend->executed.size(), 2u);
    EXPECT_EQ(f.backend->executed[0].kind(), plan::PlanOpKind::Upsert);
    EXPECT_EQ(f.backend->executed[1].kind(), plan::PlanOpKind::Delete);
    ASSERT_EQ(results->size(), 3u);
    EXPECT_TRUE((*results)[0].ok);
    EXPECT_EQ((*results)[0].message, "Upserted 1 point(s)");
    EXPECT_EQ((*results)[1], protocol::failed_statement_result("UPSERT", batch_down));
    EXPECT_TRUE((*results)[2].ok);
    EXPECT_EQ((*results)[2].operation, "DELETE");
}

// A call the transport refused before sending applied nothing: the conditional upsert is sent
// alone as well.
TEST(BatchFault, CallRefusedUnsentUnderContinueResendsEveryMemberAndOnlyThen) {
    auto f = with_fault_backend();
    const core::ZorvError refused("ZORV-GRPC-VALUE-INT", "cannot carry it", core::ErrorKind::Validation);
    // The call fails with the same error that is set as unsendable, which marks it as refused
    // before it went out.
    f.backend->unsendable = refused;
    f.backend->batch_answer = std::unexpected(refused);
    auto results = run(batch_results(*f.executor, plan_of(mixed_batch), true));
    ASSERT_TRUE(results) << core::format_error(results.error());
    // All three members are now sent alone, the conditional upsert among them at index 1.
    ASSERT_EQ(f.backend->executed.size(), 3u);
    EXPECT_EQ(f.backend->executed[1].kind(), plan::PlanOpKind::Upsert);
    ASSERT_EQ(results->size(), 3u);
    EXPECT_TRUE((*results)[1].ok);
    EXPECT_EQ((*results)[1].message, "Upserted 1 point(s)");

    // A call that failed otherwise went out, whatever its members are: the conditional upsert keeps
    // the call's error.
    auto g = with_fault_backend();
    g.backend->unsendable = refused;
    // The call fails with an error other than the unsendable one, so it counts as having gone out.
    g.backend->batch_answer = std::unexpected(batch_down);
    results = run(batch_results(*g.executor, plan_of(mixed_batch), true));
    ASSERT_TRUE(results) << core::format_error(results.error());
    EXPECT_EQ(g.backend->executed.size(), 2u);
    ASSERT_EQ(results->size(), 3u);
    EXPECT_EQ((*results)[1], protocol::failed_statement_result("UPSERT", batch_down));
}

// A write sent alone after a batch request that failed without an answer to go by may have been
// applied by that request: its own failure says so, naming the request's error. After a whole
// answer, and for a query, which applies nothing, it is its own error as it stands. Both ways of
// spreading a failed call over its members do the same: a BATCH, and a run of statements.
TEST(BatchFault, FailedResendGetsItsOwnErrorAndWhatTheCallMayHaveDone) {
    // Every member sent again alone fails with this error.
    const core::ZorvError alone("ZORV-BACKEND-HTTP", "Qdrant returned 502 Bad Gateway: no", core::ErrorKind::Backend);
    // A transport failure that gave no answer, after which the batch may or may not have been
    // applied.
    const core::ZorvError lost("ZORV-TRANSPORT-REQUEST",
                               "HTTP request failed: Empty reply from server; the request may have reached the server "
                               "(request id: b1)",
                               core::ErrorKind::Transport);
    // For a write resent after a lost call, the expected message is its own error followed by the
    // call's formatted error.
    core::ZorvError alone_after_lost = alone;
    alone_after_lost.message +=
        "; the batch request before it may have applied it: [ZORV-TRANSPORT-REQUEST] HTTP request failed: Empty "
        "reply from server; the request may have reached the server (request id: b1)";
    struct Case {
        std::string batch;
        core::ZorvError call;
        StatementResult expected;
    };
    // A delete after the 503 keeps its own error; a delete after the lost call gets the suffix; a
    // query after the lost call keeps its own error.
    const Case cases[] = {
        {"BATCH { DELETE FROM c WHERE id = 3 }", batch_down, protocol::failed_statement_result("DELETE", alone)},
        {"BATCH { DELETE FROM c WHERE id = 3 }", lost, protocol::failed_statement_result("DELETE", alone_after_lost)},
        {"BATCH { QUERY [0.1] FROM c LIMIT 1 }", lost, protocol::failed_statement_result("QUERY", alone)},
    };
    for (const Case& c : cases) {
        // Each case runs twice: as a BATCH statement and as a run of statements.
        for (bool run_of_statements : {false, true}) {
            auto f = with_fault_backend();
            f.backend->batch_answer = std::unexpected(c.call);
            // Makes every resend fail with alone, so each result is a failure whose message can be
            // compared.
            f.backend->execute_failure = alone;
            plan::PlanOp op = plan_of(c.batch);
            std::vector<StatementResult> results;
            core::Result<void> sent;
            if (run_of_statements) {
                // The same member twice, as two statements that share one batch request.
                std::vector<plan::PlanOp> run_ops = op.get<plan::PlanOpKind::Batch>().members;
                // The first member is duplicated so the run holds two statements.
                run_ops.push_back(run_ops.front());
                sent = run(execute_query_run(*f.executor, std::move(run_ops), results, true));
            } else {
                sent = run(execute_batch_op(*f.executor, std::move(op), results, true));
            }
            ASSERT_TRUE(sent) << c.batch;
            ASSERT_FALSE(results.empty()) << c.batch;
            // Every result must equal the expected one, including both copies in the run.
            for (const StatementResult& result : results) {
                EXPECT_EQ(result, c.expected) << c.batch << (run_of_statements ? ", as a run" : "");
            }
        }
    }
}

// Without continue, dispatch_operation returns the call's own error unchanged and sends no member
// again.
TEST(BatchFault, FailedCallUnderStopIsTheError) {
    auto f = with_fault_backend();
    f.backend->batch_answer = std::unexpected(batch_down);
    auto result = run(dispatch_operation(*f.executor, plan_of(mixed_batch)));
    ASSERT_FALSE(result);
    EXPECT_EQ(core::format_error(result.error()), core::format_error(batch_down));
    EXPECT_TRUE(f.backend->executed.empty());
}

// The backend answers two replies for three members, and the error names both counts.
TEST(BatchFault, ReplyCountMismatch) {
    struct Case {
        std::string batch;
        bool continue_on_error;
        std::string message;
    };
    const std::vector<Case> cases{
        {mixed_batch, false, "update batch returned 2 results for 3 operations"},
        {mixed_batch, true, "update batch returned 2 results for 3 operations"},
        {"BATCH { QUERY [1.0] FROM c; QUERY [2.0] FROM c; QUERY [3.0] FROM c }", false,
         "query batch returned 2 results for 3 operations"},
    };
    for (const Case& c : cases) {
        auto f = with_fault_backend();
        // Two default replies stand for a short answer.
        f.backend->batch_answer = std::vector<protocol::BackendReply>(2);
        auto results = run(batch_results(*f.executor, plan_of(c.batch), c.continue_on_error));
        const core::ZorvError expected("ZORV-BATCH-CARDINALITY", c.message, core::ErrorKind::Transport);
        // A reply count that does not match sends nothing again, in either mode.
        EXPECT_TRUE(f.backend->executed.empty()) << "nothing is sent again";
        // Under stop, the whole call fails with the Transport cardinality error.
        if (!c.continue_on_error) {
            ASSERT_FALSE(results);
            EXPECT_EQ(core::format_error(results.error()), core::format_error(expected));
            EXPECT_EQ(results.error().kind, core::ErrorKind::Transport);
            continue;
        }
        // Under continue, each member fails with the cardinality error, named by its own
        // operation.
        ASSERT_TRUE(results);
        EXPECT_EQ(*results, (std::vector<StatementResult>{protocol::failed_statement_result("UPSERT", expected),
                                                          protocol::failed_statement_result("UPSERT", expected),
                                                          protocol::failed_statement_result("DELETE", expected)}));
    }
}

// A non-Batch operation is refused before any batch call is made.
TEST(BatchFault, OtherKindsAreRefused) {
    auto f = with_fault_backend();
    auto results = run(batch_results(*f.executor, plan_of("DELETE FROM c WHERE id = 1"), true));
    ASSERT_FALSE(results);
    EXPECT_EQ(core::format_error(results.error()),
              "[ZORV-BATCH-INVARIANT] execute_batch_op requires a Batch operation");
    EXPECT_TRUE(f.backend->batch_calls.empty());
}

}  // namespace batch_fault_test
}  // namespace
}  // namespace zorv::runtime
