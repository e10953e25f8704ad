/*
 * Tests how an executor closes, driving the coroutines on a local io_context and reading the order
 * of events from a shared log of strings. SlowCloseBackend's close stays pending long enough for a
 * second close to arrive while the first is under way. The tests check that the backend closes
 * once and that later closes wait for it and then succeed. They also check that a closed executor
 * refuses work and empties its schema cache. The last test checks the Backend defaults for close
 * and optimize, which the stub does not override.
 */
#include "runtime/executor.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "core/error.h"
#include "runtime/executor/stub_backend.h"

namespace zorv::runtime {
namespace {
namespace executor_test {

namespace asio = boost::asio;

// These tests reach no backend call but close; the shared stub answers the others.
using FakeBackend = test::StubBackend;

// Counts closes; a close takes a while, so a second close can arrive while one is under way.
class SlowCloseBackend : public FakeBackend {
public:
    // The log is not owned, and it must outlive every close that is still running.
    explicit SlowCloseBackend(std::vector<std::string>* log) : log_(log) {}

    AsyncResult<void> close() const override {
        log_->emplace_back("backend close begins");
        // The 20 ms wait suspends the close, which gives the second spawned close the chance to
        // start before the first ends.
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
        log_->emplace_back("backend close ends");
        co_return core::Result<void>{};
    }

private:
    std::vector<std::string>* log_;
};

// Seeds a cache entry for "c", so the tests can see the close empty the cache.
std::shared_ptr<Executor> executor_with(std::unique_ptr<Backend> backend) {
    auto executor = build_executor(std::move(backend), ExecutorSettings{}, nullptr);
    executor->schema_cache.insert("c", SchemaCacheEntry{std::make_shared<protocol::CollectionSchema>(), nullptr});
    return executor;
}

asio::awaitable<void> close_and_log(std::shared_ptr<Executor> executor, std::vector<std::string>* log,
                                    std::string name) {
    auto closed = co_await close_executor(*executor);
    log->push_back(name + (closed ? " done" : " failed"));
}

// Both closes run on one context. run_for returns once the work is done, or after 5 seconds at
// most.
TEST(CloseExecutor, ConcurrentClosesCloseTheBackendOnce) {
    std::vector<std::string> log;
    auto executor = executor_with(std::make_unique<SlowCloseBackend>(&log));
    asio::io_context context;
    // Rethrows any exception escaping a close coroutine out of run_for, so it fails the test
    // instead of being lost.
    auto rethrow = [](const std::exception_ptr& error) {
        if (error) std::rethrow_exception(error);
    };
    asio::co_spawn(context, close_and_log(executor, &log, "first"), rethrow);
    asio::co_spawn(context, close_and_log(executor, &log, "second"), rethrow);
    context.run_for(std::chrono::seconds(5));

    // The second close waits for the first instead of returning while the backend is closing.
    EXPECT_EQ(log,
              (std::vector<std::string>{"backend close begins", "backend close ends", "first done", "second done"}));
    EXPECT_TRUE(executor->closed.load());
    EXPECT_EQ(executor->schema_cache.size(), 0u);
}

TEST(CloseExecutor, ClosedExecutorRefusesEntryAndClosesAgainQuietly) {
    std::vector<std::string> log;
    auto executor = executor_with(std::make_unique<SlowCloseBackend>(&log));
    ASSERT_TRUE(check_open(*executor));

    asio::io_context context;
    asio::co_spawn(context, close_and_log(executor, &log, "first"), asio::detached);
    context.run_for(std::chrono::seconds(5));
    // run_for left the context stopped after it ran out of work, and it must be restarted before
    // it can run the second close.
    context.restart();
    // This close starts only after the first has ended. The log shows it succeeds without starting
    // a second backend close.
    asio::co_spawn(context, close_and_log(executor, &log, "again"), asio::detached);
    context.run_for(std::chrono::seconds(5));

    EXPECT_EQ(log,
              (std::vector<std::string>{"backend close begins", "backend close ends", "first done", "again done"}));
    auto checked = check_open(*executor);
    ASSERT_FALSE(checked);
    EXPECT_EQ(core::format_error(checked.error()), "[ZORV-CLIENT-CLOSED] cannot execute query on a closed executor");
    EXPECT_EQ(checked.error().kind, core::ErrorKind::Execution);
}

// StubBackend overrides neither close nor optimize, so this test exercises the Backend base
// versions.
TEST(BackendDefaults, CloseSucceedsAndOptimizeIsRefused) {
    FakeBackend backend;
    asio::io_context context;
    std::optional<core::Result<void>> closed;
    std::optional<core::Result<void>> optimized;
    // co_spawn's completion handler receives the coroutine's exception pointer and its result. The
    // optionals stay empty if a coroutine never finishes within run_for.
    asio::co_spawn(context, backend.close(), [&](const std::exception_ptr&, core::Result<void> r) { closed = r; });
    asio::co_spawn(context, backend.optimize(),
                   [&](const std::exception_ptr&, core::Result<void> r) { optimized = r; });
    context.run_for(std::chrono::seconds(5));

    ASSERT_TRUE(closed && optimized);
    EXPECT_TRUE(*closed);
    ASSERT_FALSE(*optimized);
    EXPECT_EQ(core::format_error(optimized->error()),
              "[ZORV-BACKEND-OPTIMIZE] optimize is not supported by this backend");
    EXPECT_EQ(optimized->error().kind, core::ErrorKind::Validation);
}

}  // namespace executor_test
}  // namespace
}  // namespace zorv::runtime
