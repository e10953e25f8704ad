/*
 * Starts the executor runs of a Client as Asio coroutines, either on a blocking caller's own
 * io_context with the caller's stop slot, or on the shared thread pool with an unconnected slot.
 * Each public spawn function builds one coroutine (dispatch, explain-analyze, bulk upsert or
 * close) that takes its inputs by value and holds the executor through a shared pointer. `spawn`
 * then wraps that coroutine so a stop does not throw, and hands it to co_spawn with a
 * RunCompletion. The completion turns the coroutine's value or escaped exception into one
 * RunOutcome and passes it to `done`.
 */
#include "python/client_runs.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "python/analyze_dict.h"
#include "runtime/executor/bulk_upsert.h"
#include "runtime/executor/runs.h"

namespace zorv::python {
namespace asio = boost::asio;
namespace {

template <class T>
using Outcome = std::optional<core::Result<T>>;  // co_spawn needs a default-constructible value

// A stopped run ends by error values like every other failure: its waits must not throw when it is
// cancelled, as Asio's do by default.
template <class T>
asio::awaitable<Outcome<T>> stopped_by_values(asio::awaitable<Outcome<T>> run) {
    // The setting is made before the run is awaited, so it is already in place by the time any of
    // the run's waits sees a stop.
    co_await asio::this_coro::throw_if_cancelled(false);
    // Whatever the run yields passes through unchanged, including the error value a stopped run
    // ends with.
    co_return co_await std::move(run);
}

// The completion of a run and the slot through which its caller stops it. It names no executor,
// so co_spawn passes a stop on at once; with one, co_spawn would queue the stop behind the run's
// pending work, which could start one more request first. Nothing in the executor throws; an
// escaped exception still reaches `done` as an error.
template <class T>
struct RunCompletion {
    using cancellation_slot_type = asio::cancellation_slot;

    // A default-constructed slot, as the pool runs pass, is connected to no signal, so nothing can
    // stop those runs.
    asio::cancellation_slot stop;
    RunDone<T> done;

    // co_spawn asks the completion for this slot and connects the coroutine's cancellation to it,
    // which is how the caller's signal reaches the run.
    cancellation_slot_type get_cancellation_slot() const noexcept { return stop; }

    void operator()(const std::exception_ptr& failure, Outcome<T> outcome) {
        RunOutcome<T> result;
        // When an exception escapes, co_spawn passes a default-constructed, empty Outcome along
        // with it, so either test marks a failure.
        if (failure || !outcome) {
            // This text stays when the exception is not a std::exception, or when the outcome is
            // empty with no exception.
            result.failure = "unknown failure";
            try {
                // The exception is rethrown only to read its message.
                if (failure) std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                result.failure = e.what();
            } catch (...) {  // NOLINT(bugprone-empty-catch): the text above stands
            }
        } else {
            result.result = std::move(*outcome);
        }
        // `done` is called exactly once per run, on whichever thread completes the coroutine.
        done(std::move(result));
    }
};

// `Where` is either the caller's io_context or the thread pool; both are executors that co_spawn
// accepts.
template <class T, class Where>
void spawn(Where& where, asio::cancellation_slot stop, asio::awaitable<Outcome<T>> run, RunDone<T> done) {
    asio::co_spawn(where, stopped_by_values(std::move(run)), RunCompletion<T>{stop, std::move(done)});
}

asio::awaitable<Outcome<protocol::ExecutionReport>> run_dispatch(ExecutorRef executor, DispatchInput input,
                                                                 bool continue_on_error) {
    // The ExecutorRef parameter is kept in the coroutine frame, so the executor stays alive for
    // the whole run even if the caller drops its own reference.
    runtime::Executor& ex = *executor;
    if (auto* script = std::get_if<ScriptInput>(&input)) {
        auto report = co_await runtime::execute_script(ex, std::move(script->text), continue_on_error,
                                                       std::move(script->splices));
        co_return Outcome<protocol::ExecutionReport>(std::move(report));
    }
    if (auto* texts = std::get_if<TextsInput>(&input)) {
        auto report =
            co_await runtime::execute_many(ex, std::move(texts->texts), continue_on_error, std::move(texts->splices));
        co_return Outcome<protocol::ExecutionReport>(std::move(report));
    }
    // A single statement becomes a one-element vector, so that both statement alternatives share
    // the same timed path.
    std::vector<core::Statement> statements;
    if (auto* one = std::get_if<StatementInput>(&input)) {
        statements.push_back(std::move(one->statement));
    } else {
        // Once the other three alternatives are excluded, only StatementsInput is left, so
        // std::get here cannot fail.
        statements = std::move(std::get<StatementsInput>(input).statements);
    }
    auto results = co_await runtime::run_with_timeout(ex, std::move(statements), continue_on_error);
    // A failed run is returned as an error value inside the Outcome, not as an exception.
    if (!results) co_return Outcome<protocol::ExecutionReport>(std::unexpected(std::move(results).error()));
    co_return Outcome<protocol::ExecutionReport>(protocol::summarize_results(std::move(*results)));
}

// A ScriptInput goes to explain_analyze together with its splices, so that errors point back into
// the caller's text; any other input is taken as a single statement, since the caller refuses
// lists before this point.
asio::awaitable<Outcome<plan::JsonValue>> run_analyze(ExecutorRef executor, DispatchInput input) {
    core::Result<runtime::AnalyzeReport> report;
    if (auto* script = std::get_if<ScriptInput>(&input)) {
        report = co_await runtime::explain_analyze(*executor, std::move(script->text), std::move(script->splices));
    } else {
        report = co_await runtime::explain_analyze_with_timeout(*executor,
                                                                std::move(std::get<StatementInput>(input).statement));
    }
    if (!report) co_return Outcome<plan::JsonValue>(std::unexpected(std::move(report).error()));
    // The report is converted to its JSON tree here, on the run's thread, so the caller only has
    // to turn a plain value into Python objects.
    co_return Outcome<plan::JsonValue>(analyze_report_to_value(*report));
}

asio::awaitable<Outcome<protocol::ExecutionReport>> run_upsert(ExecutorRef executor, std::string collection,
                                                               std::vector<core::Literal> rows,
                                                               std::vector<runtime::RefusedRow> refused,
                                                               std::uint64_t batch_size, bool continue_on_error) {
    // The rows that were refused before the run go along with the accepted rows to upsert_many.
    auto report = co_await runtime::upsert_many(*executor, std::move(collection), std::move(rows), batch_size,
                                                continue_on_error, std::move(refused));
    co_return Outcome<protocol::ExecutionReport>(std::move(report));
}

asio::awaitable<Outcome<void>> run_close(ExecutorRef executor) {
    auto closed = co_await runtime::close_executor(*executor);
    co_return Outcome<void>(std::move(closed));
}

}  // namespace

// Runs on the caller's own context, so the caller must run that context on its own thread to drive
// the run; its `stop` slot lets the caller stop the run.
void spawn_dispatch(const CallerRun& where, ExecutorRef executor, DispatchInput input, bool continue_on_error,
                    RunDone<protocol::ExecutionReport> done) {
    spawn(where.context, where.stop, run_dispatch(std::move(executor), std::move(input), continue_on_error),
          std::move(done));
}

void spawn_explain_analyze(const CallerRun& where, ExecutorRef executor, DispatchInput input,
                           RunDone<plan::JsonValue> done) {
    spawn(where.context, where.stop, run_analyze(std::move(executor), std::move(input)), std::move(done));
}

void spawn_upsert_many(const CallerRun& where, ExecutorRef executor, std::string collection,
                       std::vector<core::Literal> rows, std::vector<runtime::RefusedRow> refused,
                       std::uint64_t batch_size, bool continue_on_error, RunDone<protocol::ExecutionReport> done) {
    spawn(where.context, where.stop,
          run_upsert(std::move(executor), std::move(collection), std::move(rows), std::move(refused), batch_size,
                     continue_on_error),
          std::move(done));
}

// Runs on the pool are never stopped: their callers do not wait for them.
void spawn_dispatch(asio::thread_pool& pool, ExecutorRef executor, DispatchInput input, bool continue_on_error,
                    RunDone<protocol::ExecutionReport> done) {
    spawn(pool, asio::cancellation_slot(), run_dispatch(std::move(executor), std::move(input), continue_on_error),
          std::move(done));
}

// Closing is queued on the pool with an unconnected slot, so it can never be stopped midway.
void spawn_close(asio::thread_pool& pool, ExecutorRef executor, RunDone<void> done) {
    spawn(pool, asio::cancellation_slot(), run_close(std::move(executor)), std::move(done));
}

}  // namespace zorv::python
