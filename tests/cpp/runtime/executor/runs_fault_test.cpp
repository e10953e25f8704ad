// Faults a real server does not produce on demand: a batch reply with one item too few.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "runtime/executor.h"
#include "runtime/executor/runs.h"
#include "runtime/executor/stub_backend.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime {
namespace {
namespace runs_fault_test {

// A collection "c" with one unnamed 2-d vector; batch calls answer one reply short.
class ShortBatchBackend : public test::StubBackend {
public:
    // Atomic counters record how many batch and single calls the run makes; they are mutable
    // because the overrides are const.
    mutable std::atomic<int> batch_calls{0};
    mutable std::atomic<int> single_calls{0};

    // Any single execute would mean a statement was sent on its own, and the test expects none.
    AsyncResult<protocol::BackendReply> execute(plan::PlanOp) const override {
        ++single_calls;
        co_return protocol::BackendReply{};
    }
    AsyncResult<std::vector<protocol::BackendReply>> query_batch(std::string,
                                                                 std::vector<plan::PlanQueryRequest> searches,
                                                                 std::optional<std::uint64_t>,
                                                                 std::optional<plan::Consistency>) const override {
        ++batch_calls;
        // Returns one reply fewer than the request count, for example 2 replies for 3 searches.
        co_return std::vector<protocol::BackendReply>(searches.size() - 1);
    }
    AsyncResult<std::vector<protocol::BackendReply>> update_batch(std::string,
                                                                  const std::vector<plan::UpdateOperation>& operations,
                                                                  bool) const override {
        ++batch_calls;
        co_return std::vector<protocol::BackendReply>(operations.size() - 1);
    }
};

// A three-statement script sent as one batch, the formatted error expected, and the operation name
// of each failed result under continue.
struct ShortBatchCase {
    std::string name;
    std::string script;
    std::string error;
    std::vector<std::string> operations;  // of the failed results under "continue"
};

void PrintTo(const ShortBatchCase& c, std::ostream* os) { *os << c.name; }

class ShortBatchReply : public ::testing::TestWithParam<ShortBatchCase> {};

TEST_P(ShortBatchReply, StopRaisesContinueRecordsEveryMemberAndSendsNothingAgain) {
    const ShortBatchCase& c = GetParam();
    for (const bool continue_on_error : {false, true}) {
        SCOPED_TRACE(continue_on_error ? "continue" : "stop");
        auto owned = std::make_unique<ShortBatchBackend>();
        // A reference is kept before ownership moves into the executor, which stays alive for the
        // counter reads below.
        const ShortBatchBackend& backend = *owned;
        auto executor = build_executor(std::move(owned), ExecutorSettings{}, nullptr);
        auto report = rest::test::run(execute_script(*executor, c.script, continue_on_error));

        // Under both modes the script goes out as one batch call, and nothing is retried singly
        // after the short reply.
        EXPECT_EQ(backend.batch_calls.load(), 1);
        EXPECT_EQ(backend.single_calls.load(), 0);
        // When stopping on error, the whole run fails with the cardinality error, classed as a
        // transport fault.
        if (!continue_on_error) {
            ASSERT_FALSE(report);
            EXPECT_EQ(core::format_error(report.error()), c.error);
            EXPECT_EQ(report.error().kind, core::ErrorKind::Transport);
            continue;
        }
        ASSERT_TRUE(report) << core::format_error(report.error());
        // With continue, every statement of the batch gets a failed result carrying the same
        // error, not only the unmatched third one.
        ASSERT_EQ(report->results.size(), c.operations.size());
        EXPECT_EQ(report->failed, c.operations.size());
        for (std::size_t i = 0; i < c.operations.size(); ++i) {
            EXPECT_FALSE(report->results[i].ok);
            EXPECT_EQ(report->results[i].operation, c.operations[i]);
            EXPECT_EQ(report->results[i].message, c.error);
        }
    }
}

// The update case mixes upsert, delete and payload overwrite in one batch. The UPDATE ...
// OVERWRITE statement reports its operation as OVERWRITE_PAYLOAD.
INSTANTIATE_TEST_SUITE_P(
    Runs, ShortBatchReply,
    ::testing::Values(
        ShortBatchCase{"query",
                       "QUERY [1, 2] FROM c LIMIT 3; QUERY [1, 2] FROM c LIMIT 3; QUERY [1, 2] FROM c LIMIT 3",
                       "[ZORV-BATCH-CARDINALITY] query batch returned 2 results for 3 operations",
                       {"QUERY", "QUERY", "QUERY"}},
        ShortBatchCase{"update",
                       "UPSERT INTO c VALUES {id: 1, vector: [0.5, 0.5]} WAIT true; DELETE FROM c WHERE id = 2; "
                       "UPDATE c SET PAYLOAD = {a: 1} OVERWRITE WHERE id = 1",
                       "[ZORV-BATCH-CARDINALITY] update batch returned 2 results for 3 operations",
                       {"UPSERT", "DELETE", "OVERWRITE_PAYLOAD"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace runs_fault_test
}  // namespace
}  // namespace zorv::runtime
