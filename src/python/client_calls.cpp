// The running methods of Client: arguments are checked, converted and bound with the GIL held,
// a blocking run runs on the caller's thread with the GIL released (an execute_async run on the
// shared pool), and its outcome becomes a Python object on the caller's thread or through the
// asyncio future.
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/params/ast.h"
#include "net/async_pool.h"
#include "python/analyze_dict.h"
#include "python/async_future.h"
#include "python/blocking_wait.h"
#include "python/client.h"
#include "python/client_runs.h"
#include "python/errors.h"
#include "python/execution_report.h"
#include "python/shutdown_gate.h"
#include "python/values.h"

namespace zorv::python {
namespace {

boost::asio::thread_pool* pool_or_raise() {
    auto pool = net::shared_pool();
    if (pool) return *pool;
    PyErr_Format(PyExc_RuntimeError, "the shared async runtime cannot be started: %s", pool.error().c_str());
    return nullptr;
}

// The outcome as a new reference, or null with the exception set: a run's error by its kind, an
// escaped failure as RuntimeError "{prefix}{text}".
template <class T, class Convert>
PyObject* outcome_to_py(RunOutcome<T> outcome, const char* failure_prefix, Convert convert) {
    if (!outcome.result) {
        PyErr_Format(PyExc_RuntimeError, "%s%s", failure_prefix, outcome.failure.c_str());
        return nullptr;
    }
    if (!*outcome.result) {
        core::ZorvError error = std::move(*outcome.result).error();
        const char* cls = error_class_for_kind(error.kind);
        return raise_zorv_error(error, cls);
    }
    return convert(std::move(**outcome.result));
}

PyObject* report_to_py(protocol::ExecutionReport report) { return create_report_object(std::move(report)); }

// A request made while the interpreter finalises (from __del__ at exit) could keep the exit
// waiting on a server for as long as the request's time-out: it is refused unsent. A closed
// client goes on to report that it is closed, which sends nothing.
bool refused_while_finalizing(const runtime::Executor& executor) {
    if (!interpreter_finalizing() || executor.closed.load(std::memory_order_acquire)) return false;
    raise_zorv_error(core::make_error(core::Diag::ClientFinalizing,
                                      "the interpreter is shutting down, so the request was not sent; send it before "
                                      "the program ends (an atexit handler still can), not from __del__"),
                     kExecutionErrorClass);
    return true;
}

constexpr const char* kBlockingFailure = "background task failed: ";

// Runs `start` on the calling thread with the GIL released; a signal stops the run, which winds
// down on the pool.
template <class T, class Convert>
PyObject* block_on(boost::asio::thread_pool& pool, const std::function<void(const CallerRun&, RunDone<T>)>& start,
                   Convert convert) {
    std::optional<RunOutcome<T>> outcome = run_on_caller<T>(pool, start);
    if (!outcome) return nullptr;
    return outcome_to_py<T>(std::move(*outcome), kBlockingFailure, convert);
}

constexpr std::size_t kRowsBetweenSignalChecks = 4096;

// "upsert_many rows[3]['id']": where a refused value sits, as Python would index it.
std::string row_place(std::size_t index, PyObject* key) {
    std::string place = "upsert_many rows[" + std::to_string(index) + "]";
    PyRef shown = key != nullptr ? PyRef::steal(PyObject_Repr(key)) : PyRef();
    const char* text = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
    if (text != nullptr) return place + "[" + text + "]";
    PyErr_Clear();
    return place;
}

// The conversion's own refusals (ValueError, OverflowError, TypeError, RuntimeError) again, with
// the row and key before the message; anything else (KeyboardInterrupt) passes as it is.
void place_py_error(std::size_t index, PyObject* key) {
    FetchedError raised = FetchedError::fetch();
    PyObject* type = raised.type.get();
    const bool ours = type == PyExc_ValueError || type == PyExc_OverflowError || type == PyExc_TypeError ||
                      type == PyExc_RuntimeError;
    PyRef message = ours && raised.value ? PyRef::steal(PyObject_Str(raised.value.get())) : PyRef();
    const char* text = message ? PyUnicode_AsUTF8(message.get()) : nullptr;
    if (text == nullptr) {
        PyErr_Clear();
        raised.restore();
        return;
    }
    const std::string placed = row_place(index, key) + ": " + text;
    PyErr_SetString(type, placed.c_str());
}

// One row as a statement value; a value Python cannot hand over raises at the row's index and key.
std::optional<core::Literal> row_from_py(PyObject* row, std::size_t index) {
    PyRef key;
    std::optional<core::Literal> value = py_row_to_bind_value(row, key);
    if (!value) place_py_error(index, key.get());
    return value;
}

// What the row reader refuses in a converted row, at its index and key: the error its chunk fails with.
std::optional<runtime::RefusedRow> refused_row(const core::Literal& row, std::size_t index) {
    std::optional<core::RowRefusal> refusal = core::refuse_row(row.as_dict());
    if (!refusal) return std::nullopt;
    PyRef name = PyRef::steal(
        PyUnicode_DecodeUTF8(refusal->key.data(), static_cast<Py_ssize_t>(refusal->key.size()), "replace"));
    core::ZorvError error = std::move(refusal->error);
    error.message = row_place(index, name.get()) + ": " + error.message;
    return runtime::RefusedRow{index, std::move(error)};
}

struct RowsFromPy {
    std::vector<core::Literal> values;
    std::vector<runtime::RefusedRow> refused;
};

// Rows as a sequence other than str, converted one by one like bind parameters.
std::optional<RowsFromPy> rows_from_py(PyObject* rows) {
    auto refuse = [] {
        PyErr_Clear();
        raise_zorv_error(core::make_error(core::Diag::BindTypeMismatch,
                                          "upsert_many rows must be a list of point objects ({id, vector, "
                                          "\xE2\x80\xA6payload})"),
                         kValidationErrorClass);
        return std::nullopt;
    };
    if (PyUnicode_Check(rows) || !PySequence_Check(rows)) return refuse();
    PyRef iterator = PyRef::steal(PyObject_GetIter(rows));
    if (!iterator) return refuse();
    // Grown as items come: a length the object reports may be anything, up to 2**63-1.
    RowsFromPy out;
    std::vector<core::Literal>& values = out.values;
    while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
        // A row is a point dict: anything else (the ints of a range) ends the walk at its first item.
        if (!PyDict_Check(item.get())) return refuse();
        std::optional<core::Literal> value = row_from_py(item.get(), values.size());
        if (!value) return std::nullopt;
        if (auto refusal = refused_row(*value, values.size())) out.refused.push_back(std::move(*refusal));
        values.push_back(std::move(*value));
        // Millions of rows take seconds: Ctrl-C is not kept waiting for the last.
        if (values.size() % kRowsBetweenSignalChecks == 0 && PyErr_CheckSignals() < 0) return std::nullopt;
    }
    if (PyErr_Occurred()) return refuse();
    return out;
}

}  // namespace

PyObject* execute_query(const std::shared_ptr<runtime::Executor>& executor, PyObject* query, PyObject* params,
                        PyObject* on_error) {
    std::optional<bool> continue_on_error = continue_on_error_from_py(on_error);
    if (!continue_on_error) return nullptr;
    std::optional<DispatchInput> input = normalize_query_input(query, params);
    if (!input) return nullptr;
    if (refused_while_finalizing(*executor)) return nullptr;
    boost::asio::thread_pool* pool = pool_or_raise();
    if (pool == nullptr) return nullptr;
    auto start = [&](const CallerRun& where, RunDone<protocol::ExecutionReport> done) {
        spawn_dispatch(where, executor, std::move(*input), *continue_on_error, std::move(done));
    };
    return block_on<protocol::ExecutionReport>(*pool, start, report_to_py);
}

PyObject* execute_query_async(const std::shared_ptr<runtime::Executor>& executor, PyObject* query, PyObject* params,
                              PyObject* on_error) {
    std::optional<bool> continue_on_error = continue_on_error_from_py(on_error);
    if (!continue_on_error) return nullptr;
    std::optional<DispatchInput> input = normalize_query_input(query, params);
    if (!input) return nullptr;
    if (refused_while_finalizing(*executor)) return nullptr;
    boost::asio::thread_pool* pool = pool_or_raise();
    if (pool == nullptr) return nullptr;
    std::shared_ptr<AsyncTarget> target = AsyncTarget::create();
    if (!target) return nullptr;
    PyObject* future = target->future();
    // The run holds its own executor reference: it goes on when the client is dropped or the
    // future cancelled, and its outcome is then dropped.
    spawn_dispatch(*pool, executor, std::move(*input), *continue_on_error,
                   [target](RunOutcome<protocol::ExecutionReport> outcome) {
                       target->complete([&outcome] {
                           return outcome_to_py<protocol::ExecutionReport>(std::move(outcome),
                                                                           "execute_async background task failed: ",
                                                                           report_to_py);
                       });
                   });
    return future;
}

PyObject* explain_analyze_query(const std::shared_ptr<runtime::Executor>& executor, PyObject* query, PyObject* params,
                                PyObject* on_error) {
    // Both values analyse alike: a failing statement is always raised.
    if (!continue_on_error_from_py(on_error)) return nullptr;
    std::optional<DispatchInput> input = normalize_query_input(query, params);
    if (!input) return nullptr;
    if (std::holds_alternative<TextsInput>(*input) || std::holds_alternative<StatementsInput>(*input)) {
        return raise_zorv_error(core::make_error(core::Diag::ValidationAnalyzeBatch,
                                                 "explain_analyze accepts a single statement (string or Stmt), not a "
                                                 "batch; analyze each entry separately"),
                                kValidationErrorClass);
    }
    if (refused_while_finalizing(*executor)) return nullptr;
    boost::asio::thread_pool* pool = pool_or_raise();
    if (pool == nullptr) return nullptr;
    auto start = [&](const CallerRun& where, RunDone<plan::JsonValue> done) {
        spawn_explain_analyze(where, executor, std::move(*input), std::move(done));
    };
    return block_on<plan::JsonValue>(*pool, start,
                                     [](const plan::JsonValue& value) { return analyze_value_to_py(value); });
}

PyObject* upsert_rows(const std::shared_ptr<runtime::Executor>& executor, std::string_view collection, PyObject* rows,
                      std::uint64_t batch_size, PyObject* on_error) {
    std::optional<bool> continue_on_error = continue_on_error_from_py(on_error);
    if (!continue_on_error) return nullptr;
    std::optional<RowsFromPy> values = rows_from_py(rows);
    if (!values) return nullptr;
    if (refused_while_finalizing(*executor)) return nullptr;
    boost::asio::thread_pool* pool = pool_or_raise();
    if (pool == nullptr) return nullptr;
    auto start = [&](const CallerRun& where, RunDone<protocol::ExecutionReport> done) {
        spawn_upsert_many(where, executor, std::string(collection), std::move(values->values),
                          std::move(values->refused), batch_size, *continue_on_error, std::move(done));
    };
    return block_on<protocol::ExecutionReport>(*pool, start, report_to_py);
}

PyObject* close_client(const std::shared_ptr<runtime::Executor>& executor) {
    boost::asio::thread_pool* pool = pool_or_raise();
    if (pool == nullptr) return nullptr;
    auto start = [&](RunDone<void> done) { spawn_close(*pool, executor, std::move(done)); };
    // Close is idempotent and fast; the wait stays interruptible like every other.
    std::optional<RunOutcome<void>> outcome = run_blocking<void>(start);
    if (!outcome) return nullptr;
    if (!outcome->result) {
        PyErr_Format(PyExc_RuntimeError, "%s%s", kBlockingFailure, outcome->failure.c_str());
        return nullptr;
    }
    if (!*outcome->result) {
        core::ZorvError error = std::move(*outcome->result).error();
        const char* cls = error_class_for_kind(error.kind);
        return raise_zorv_error(error, cls);
    }
    return Py_NewRef(Py_None);
}

}  // namespace zorv::python
