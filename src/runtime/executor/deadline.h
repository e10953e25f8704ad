// The executor's deadline: a run raced against a timer of settings.timeout_secs (none when the
// settings are absent or 0, or when the deadline lies past what the clock can hold). The run is
// started first, so one that completes in the same wake-up as the timer wins; when the timer wins
// the run is cancelled, which abandons its in-flight requests, and the call fails with ZORV-TIMEOUT.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/error.h"
#include "runtime/executor.h"

namespace zorv::runtime {

// now + seconds on the steady clock; none when the sum does not fit (such a deadline is never).
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::uint64_t seconds);

// ZORV-TIMEOUT "operation timed out after {seconds}s".
core::ZorvError timeout_error(std::uint64_t seconds);

namespace detail {

// Races `run` against a timer that fires at `deadline`; true when the run completed first. The
// timer lives here, out of line, so that files using with_deadline do not compile the race.
boost::asio::awaitable<bool> race_deadline(boost::asio::awaitable<void> run,
                                           std::chrono::steady_clock::time_point deadline);

template <class T>
boost::asio::awaitable<void> store_result(AsyncResult<T> run, std::optional<core::Result<T>>& out) {
    out = co_await std::move(run);
}

}  // namespace detail

template <class T>
AsyncResult<T> with_deadline(const Executor& executor, AsyncResult<T> run) {
    const std::uint64_t seconds = executor.settings ? executor.settings->timeout_secs : 0;
    const auto deadline = seconds == 0 ? std::nullopt : deadline_after(seconds);
    if (!deadline) co_return co_await std::move(run);
    std::optional<core::Result<T>> out;
    const bool completed = co_await detail::race_deadline(detail::store_result(std::move(run), out), *deadline);
    if (completed && out) co_return std::move(*out);
    co_return std::unexpected(timeout_error(seconds));
}

}  // namespace zorv::runtime
