// The runs of a Client on the shared pool. Each run owns its inputs and a reference to the
// executor, so it finishes on its own whatever becomes of the caller; `done` is called once, on a
// pool thread, and must not touch Python without taking the GIL.
#pragma once

#include <boost/asio/cancellation_signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ast/literal.h"
#include "core/error.h"
#include "plan/json_value.h"
#include "protocol/response.h"
#include "python/dispatch_input.h"
#include "runtime/executor.h"
#include "runtime/executor/bulk_upsert.h"

namespace boost::asio {
class thread_pool;
class io_context;
}  // namespace boost::asio

namespace zorv::python {

// The run's result, or the text of an exception that escaped it (none should).
template <class T>
struct RunOutcome {
    std::optional<core::Result<T>> result;
    std::string failure;
};

template <class T>
using RunDone = std::function<void(RunOutcome<T>)>;

using ExecutorRef = std::shared_ptr<runtime::Executor>;

// Script text to execute_script, texts to execute_many, statements to run_with_timeout and then
// summarize_results.
void spawn_dispatch(boost::asio::thread_pool& pool, ExecutorRef executor, DispatchInput input, bool continue_on_error,
                    RunDone<protocol::ExecutionReport> done);

void spawn_close(boost::asio::thread_pool& pool, ExecutorRef executor, RunDone<void> done);

// Where a blocking caller runs its run: a context that it runs on its own thread (no hop to the
// pool and back for the run's own work; the transfers still go through the process's transfer
// thread), and the slot through which it stops the run when it leaves on a signal. A stopped run
// sends no more requests and ends as soon as those in flight let it; its `done` is still called.
struct CallerRun {
    boost::asio::io_context& context;
    boost::asio::cancellation_slot stop;
};

void spawn_dispatch(const CallerRun& where, ExecutorRef executor, DispatchInput input, bool continue_on_error,
                    RunDone<protocol::ExecutionReport> done);
// A Script or Statement input; the caller refuses lists before. The report comes as its JSON tree.
void spawn_explain_analyze(const CallerRun& where, ExecutorRef executor, DispatchInput input,
                           RunDone<plan::JsonValue> done);
void spawn_upsert_many(const CallerRun& where, ExecutorRef executor, std::string collection,
                       std::vector<core::Literal> rows, std::vector<runtime::RefusedRow> refused,
                       std::uint64_t batch_size, bool continue_on_error, RunDone<protocol::ExecutionReport> done);

}  // namespace zorv::python
