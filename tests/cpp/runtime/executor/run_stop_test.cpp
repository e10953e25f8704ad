// A run whose awaiting operation is cancelled mid-way (a blocking caller that left on Ctrl-C) sends
// nothing more and ends with "the run was stopped" under either on_error.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "runtime/executor.h"
#include "runtime/executor/bulk_upsert.h"
#include "runtime/executor/runs.h"
#include "runtime/executor/stub_backend.h"

namespace zorv::runtime {
namespace {
namespace run_stop_test {

namespace asio = boost::asio;

// A collection "c" with one unnamed 2-d vector; the `stop_after`-th execute emits `stop` (on the
// thread running the run, as a caller would between slices) and still answers.
class StoppingBackend : public test::StubBackend {
public:
    asio::cancellation_signal* stop = nullptr;
    int stop_after = 0;
    mutable int executes = 0;

    AsyncResult<protocol::BackendReply> execute(plan::PlanOp) const override {
        if (++executes == stop_after) stop->emit(asio::cancellation_type::terminal);
        co_return protocol::BackendReply{};
    }
};

using Run = std::function<AsyncResult<protocol::ExecutionReport>(Executor&, bool continue_on_error)>;

struct StopCase {
    std::string name;
    Run run;  // makes five requests when nothing stops it
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// The run as a blocking caller spawns it: stopped by values, not by exceptions.
asio::awaitable<std::optional<core::Result<protocol::ExecutionReport>>> by_values(
    AsyncResult<protocol::ExecutionReport> run) {
    co_await asio::this_coro::throw_if_cancelled(false);
    co_return co_await std::move(run);
}

class RunStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(RunStop, NothingIsSentAfterTheStopUnderEitherOnError) {
    for (const bool continue_on_error : {false, true}) {
        SCOPED_TRACE(continue_on_error ? "continue" : "stop");
        asio::cancellation_signal stop;
        auto owned = std::make_unique<StoppingBackend>();
        StoppingBackend& backend = *owned;
        backend.stop = &stop;
        backend.stop_after = 2;
        auto executor = build_executor(std::move(owned), ExecutorSettings{}, nullptr);
        asio::io_context context;
        // What the run ended with: its error's text, "ok", or "threw"; empty while it runs.
        std::string ended;
        asio::co_spawn(context, by_values(GetParam().run(*executor, continue_on_error)),
                       asio::bind_cancellation_slot(stop.slot(), [&ended](const std::exception_ptr& failure,
                                                                          const auto& outcome) {
                           if (failure || !outcome) {
                               ended = "threw";
                           } else {
                               ended = *outcome ? "ok" : core::format_error(outcome->error());
                           }
                       }));
        context.run_for(std::chrono::seconds(10));

        ASSERT_TRUE(context.stopped());
        EXPECT_EQ(backend.executes, 2);
        EXPECT_EQ(ended, "[ZORV-TRANSPORT-REQUEST] the run was stopped");
    }
}

std::vector<core::Literal> rows(std::uint64_t n) {
    std::vector<core::Literal> out;
    for (std::uint64_t i = 0; i < n; ++i) {
        out.push_back(
            core::Literal::dict({{"id", core::Literal::uint64(i)},
                                 {"vector", core::Literal::list({core::Literal::f64(0.0), core::Literal::f64(1.0)})}}));
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Runs, RunStop,
                         ::testing::Values(StopCase{"statements",
                                                    [](Executor& executor, bool continue_on_error) {
                                                        return execute_many(executor,
                                                                            std::vector<std::string>(5, "COUNT FROM c"),
                                                                            continue_on_error);
                                                    }},
                                           StopCase{"upsert_many",
                                                    [](Executor& executor, bool continue_on_error) {
                                                        return upsert_many(executor, "c", rows(5), 1,
                                                                           continue_on_error);
                                                    }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace run_stop_test
}  // namespace
}  // namespace zorv::runtime
