/*
 * Computes an overflow-checked deadline on the steady clock, builds the time-out error, and races
 * a coroutine against a timer. with_deadline calls deadline_after first and races only when it
 * returns a value; race_deadline then reports which side of the awaitable `||` finished first.
 */
#include "runtime/executor/deadline.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>

#include "core/diagnostics.h"

namespace zorv::runtime {

std::optional<std::chrono::steady_clock::time_point> deadline_after(std::uint64_t seconds) {
    using clock = std::chrono::steady_clock;
    const clock::time_point now = clock::now();
    // Whole seconds left before the clock's maximum, truncated down, so adding at most `room`
    // seconds stays in range: with 10.9s of room, `room` is 10 and a request of 11 gives none.
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(clock::time_point::max() - now).count();
    // The sign test comes before the unsigned cast, so a negative `room` cannot wrap into a huge
    // bound.
    if (room < 0 || seconds > static_cast<std::uint64_t>(room)) return std::nullopt;
    return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

core::ZorvError timeout_error(std::uint64_t seconds) {
    return core::fail(core::Diag::Timeout, "operation timed out after " + std::to_string(seconds) + "s").error();
}

namespace detail {

boost::asio::awaitable<bool> race_deadline(boost::asio::awaitable<void> run,
                                           std::chrono::steady_clock::time_point deadline) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
    // The run is started first, so one that completes in the same wake-up as the timer wins.
    auto raced = co_await (std::move(run) || timer.async_wait(boost::asio::use_awaitable));
    // Index 0 is the run's side of the variant that `||` yields; the operator cancels whichever
    // side loses.
    co_return raced.index() == 0;
}

}  // namespace detail

}  // namespace zorv::runtime
