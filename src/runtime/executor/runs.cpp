#include "runtime/executor/runs.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/diagnostics.h"
#include "core/params/scan.h"
#include "core/parser/parser.h"
#include "plan/batch.h"
#include "plan/planner.h"
#include "runtime/executor/deadline.h"
#include "runtime/executor/dispatch.h"
#include "runtime/executor/prepare.h"
#include "runtime/executor/run_batches.h"

namespace zorv::runtime {

namespace {

using protocol::StatementResult;

// Sends what the pending run holds and leaves it empty, without key.
AsyncResult<void> flush_run(Executor& executor, plan::PendingRun& run, std::vector<StatementResult>& results,
                            bool continue_on_error) {
    run.key.reset();
    std::vector<plan::PlanOp> operations = std::exchange(run.operations, {});
    co_return co_await execute_query_run(executor, std::move(operations), results, continue_on_error);
}

// A statement that failed before it had an operation: the pending run goes out first, then the
// failure becomes a result ("continue") or the error ("stop"). A failed flush wins.
AsyncResult<void> record_early_failure(Executor& executor, plan::PendingRun& run, std::string_view operation,
                                       core::ZorvError error, std::vector<StatementResult>& results,
                                       bool continue_on_error) {
    auto flushed = co_await flush_run(executor, run, results, continue_on_error);
    if (!flushed) co_return flushed;
    if (!continue_on_error) co_return std::unexpected(std::move(error));
    results.push_back(protocol::failed_statement_result(operation, error));
    co_return core::Result<void>{};
}

// `error` moved back into the caller's text, when the statement came from bound text.
core::ZorvError in_callers_text(core::ZorvError error, const SharedSplices& splices) {
    return splices ? core::relocated(std::move(error), *splices) : error;
}

// A statement that went as written, its description unread, is sent alone after the pending run, so
// that its failure can name the read.
AsyncResult<void> run_unrefined(Executor& executor, plan::PendingRun& run, plan::PlanOp op, UnreadDescription unread,
                                std::vector<StatementResult>& results, bool continue_on_error) {
    auto flushed = co_await flush_run(executor, run, results, continue_on_error);
    if (!flushed) co_return flushed;
    const std::string_view operation = plan::plan_op_name(op.kind());
    auto result = co_await dispatch_operation(executor, std::move(op));
    if (result) {
        results.push_back(std::move(*result));
        co_return core::Result<void>{};
    }
    core::ZorvError error = failed_unrefined(std::move(result).error(), unread);
    if (!continue_on_error) co_return std::unexpected(std::move(error));
    results.push_back(protocol::failed_statement_result(operation, error));
    co_return core::Result<void>{};
}

// Whether `op` will travel in one batch call with others: it joins the pending run, or the next
// statement (whose key is `next_key`) may join it. Any other operation goes alone.
bool may_share_a_call(const plan::PendingRun& run, const plan::PlanOp& op,
                      const std::optional<plan::BatchKey>& next_key) {
    const std::optional<plan::BatchKey> key = plan::plan_batch_key(op);
    if (!key) return false;
    return (!run.operations.empty() && run.key == key) || next_key == key;
}

// Readies and plans one statement, then sends whatever its operation pushes out of the run.
// `splices` belong to the text the statement was parsed from (null when it was not bound text);
// `next_key` is the batch key of the statement after it, if any.
AsyncResult<void> run_one(Executor& executor, plan::PendingRun& run, core::Statement statement,
                          const SharedSplices& splices, const std::optional<plan::BatchKey>& next_key,
                          std::vector<StatementResult>& results, bool continue_on_error) {
    if (auto bound = core::ensure_fully_bound(statement); !bound) {
        co_return co_await record_early_failure(executor, run, "BIND",
                                                in_callers_text(std::move(bound).error(), splices), results,
                                                continue_on_error);
    }
    if (auto taken = plan::take_run_on_key_change(run, statement)) {
        auto sent = co_await execute_query_run(executor, std::move(*taken), results, continue_on_error);
        if (!sent) co_return sent;
    }
    auto prepared = co_await prepare_statement(executor, std::move(statement));
    if (!prepared) {
        co_return co_await record_early_failure(executor, run, "PREPARE",
                                                in_callers_text(std::move(prepared).error(), splices), results,
                                                continue_on_error);
    }
    auto op = plan::plan_statement(prepared->statement);
    if (!op) {
        co_return co_await record_early_failure(executor, run, "PLAN", in_callers_text(std::move(op).error(), splices),
                                                results, continue_on_error);
    }
    if (prepared->unread) {
        co_return co_await run_unrefined(executor, run, std::move(*op), std::move(*prepared->unread), results,
                                         continue_on_error);
    }
    // A batch call that the transport refuses unsent takes all its members with it: an operation
    // it would refuse is refused alone here, after the run before it is sent, as a planner
    // refusal is. One that goes alone is refused by its own call.
    if (may_share_a_call(run, *op, next_key)) {
        if (auto sendable = executor.backend->check_sendable(*op); !sendable) {
            co_return co_await record_early_failure(executor, run, plan::plan_op_name(op->kind()),
                                                    std::move(sendable).error(), results, continue_on_error);
        }
    }
    plan::RunPush push = plan::push_run_op(run, std::move(*op));
    if (push.flushed) {
        auto sent = co_await execute_query_run(executor, std::move(*push.flushed), results, continue_on_error);
        if (!sent) co_return sent;
    }
    if (!push.single) co_return core::Result<void>{};
    if (push.single->kind() == plan::PlanOpKind::Batch)
        co_return co_await execute_batch_op(executor, std::move(*push.single), results, continue_on_error);
    co_return co_await run_single_operation(executor, std::move(*push.single), results, continue_on_error);
}

// Statements of consecutive parseable texts, run together so that they may share batches; each
// keeps the splices of its text.
AsyncResult<void> run_pending(Executor& executor, std::vector<core::Statement>& pending,
                              std::vector<SharedSplices>& pending_splices, std::vector<StatementResult>& results,
                              bool continue_on_error) {
    if (pending.empty()) co_return core::Result<void>{};
    auto run = co_await run_with_timeout(executor, std::exchange(pending, {}), continue_on_error,
                                         std::exchange(pending_splices, {}));
    if (!run) co_return std::unexpected(std::move(run).error());
    for (StatementResult& result : *run) results.push_back(std::move(result));
    co_return core::Result<void>{};
}

}  // namespace

AsyncResult<std::vector<StatementResult>> run_statements(Executor& executor, std::vector<core::Statement> statements,
                                                         bool continue_on_error, std::vector<SharedSplices> splices) {
    std::vector<StatementResult> results;
    results.reserve(statements.size());
    splices.resize(statements.size());
    plan::PendingRun run;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (auto running = co_await check_running(); !running) co_return std::unexpected(std::move(running).error());
        const std::optional<plan::BatchKey> next_key =
            i + 1 < statements.size() ? plan::statement_batch_key(statements[i + 1]) : std::nullopt;
        auto done =
            co_await run_one(executor, run, std::move(statements[i]), splices[i], next_key, results, continue_on_error);
        if (!done) co_return std::unexpected(std::move(done).error());
    }
    auto flushed = co_await flush_run(executor, run, results, continue_on_error);
    if (!flushed) co_return std::unexpected(std::move(flushed).error());
    co_return results;
}

AsyncResult<std::vector<StatementResult>> run_with_timeout(Executor& executor, std::vector<core::Statement> statements,
                                                           bool continue_on_error, std::vector<SharedSplices> splices) {
    if (auto open = check_open(executor); !open) co_return std::unexpected(std::move(open).error());
    co_return co_await with_deadline(executor, run_statements(executor, std::move(statements), continue_on_error,
                                                              std::move(splices)));
}

AsyncResult<protocol::ExecutionReport> execute_script(Executor& executor, std::string script, bool continue_on_error,
                                                      core::SpliceMap splices) {
    if (auto open = check_open(executor); !open) co_return std::unexpected(std::move(open).error());
    auto statements = core::parse_script(script);
    if (!statements) {
        core::relocate_error(statements.error(), splices);
        if (!continue_on_error) co_return std::unexpected(std::move(statements).error());
        std::vector<StatementResult> failed;
        failed.push_back(protocol::failed_statement_result("PARSE", statements.error()));
        co_return protocol::summarize_results(std::move(failed));
    }
    if (statements->empty()) {
        co_return core::fail(core::Diag::ValidationEmptyScript,
                             "no statements to execute; the query string is empty or contains only comments");
    }
    std::vector<SharedSplices> per_statement;
    if (!splices.empty()) {
        per_statement.assign(statements->size(), std::make_shared<const core::SpliceMap>(std::move(splices)));
    }
    auto results =
        co_await run_with_timeout(executor, std::move(*statements), continue_on_error, std::move(per_statement));
    if (!results) co_return std::unexpected(std::move(results).error());
    co_return protocol::summarize_results(std::move(*results));
}

AsyncResult<protocol::ExecutionReport> execute_many(Executor& executor, std::vector<std::string> texts,
                                                    bool continue_on_error, std::vector<core::SpliceMap> splices) {
    if (auto open = check_open(executor); !open) co_return std::unexpected(std::move(open).error());
    std::vector<StatementResult> results;
    results.reserve(texts.size());
    std::vector<core::Statement> pending;
    std::vector<SharedSplices> pending_splices;
    splices.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto statements = core::parse_script(texts[i]);
        if (statements) {
            SharedSplices shared;
            if (!splices[i].empty()) shared = std::make_shared<const core::SpliceMap>(std::move(splices[i]));
            for (core::Statement& statement : *statements) {
                pending.push_back(std::move(statement));
                pending_splices.push_back(shared);
            }
            continue;
        }
        core::relocate_error(statements.error(), splices[i]);
        // A text that does not parse closes the list before it: those statements go out first.
        auto ran = co_await run_pending(executor, pending, pending_splices, results, continue_on_error);
        if (!ran) co_return std::unexpected(std::move(ran).error());
        if (!continue_on_error) co_return std::unexpected(std::move(statements).error());
        results.push_back(protocol::failed_statement_result("PARSE", statements.error()));
    }
    auto ran = co_await run_pending(executor, pending, pending_splices, results, continue_on_error);
    if (!ran) co_return std::unexpected(std::move(ran).error());
    if (results.empty()) {
        co_return core::fail(core::Diag::ValidationEmptyScript,
                             "no statements to execute; the query list is empty or every entry is empty");
    }
    co_return protocol::summarize_results(std::move(results));
}

}  // namespace zorv::runtime
