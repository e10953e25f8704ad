/*
 * Sends a planned operation to the backend. A BATCH becomes one query_batch or update_batch call
 * whose replies are matched to its members by position. CROSS RERANK goes to cross_rerank, and
 * every other kind goes through schema_for_dispatch. plan_and_dispatch chains prepare_statement,
 * plan_statement and dispatch_operation, and dispatch_with_timeout runs that chain under the
 * executor's deadline. When a batch call fails under continue_on_error, the members are sent again
 * one by one and each outcome is appended to the caller's results vector.
 */
#include "runtime/executor/dispatch.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/diagnostics.h"
#include "embed/message_format.h"
#include "net/may_have_arrived.h"
#include "plan/batch.h"
#include "plan/conditional_upsert.h"
#include "plan/planner.h"
#include "runtime/executor/cross_rerank.h"
#include "runtime/executor/deadline.h"
#include "runtime/executor/prepare.h"
#include "runtime/executor/schema_cache.h"

namespace zorv::runtime {
namespace {

using protocol::BackendReply;
using protocol::StatementResult;

AsyncResult<std::vector<BackendReply>> send_query_batch(Executor& executor, const plan::PlanBatch& batch,
                                                        plan::QueryBatch built) {
    co_return co_await executor.backend->query_batch(batch.collection, std::move(built.searches), batch.timeout,
                                                     batch.consistency);
}

AsyncResult<std::vector<BackendReply>> send_update_batch(Executor& executor, const plan::PlanBatch& batch,
                                                         plan::UpdateBatch built) {
    // The backend borrows the operations for the length of the call.
    const std::vector<plan::UpdateOperation> operations = std::move(built.operations);
    // The call waits unless the batch explicitly sets wait to false.
    co_return co_await executor.backend->update_batch(batch.collection, operations, batch.wait.value_or(true));
}

// A query reply is turned into a result without looking at the member; an update reply is shaped
// by the member through operation_result.
core::Result<StatementResult> member_result(const plan::PlanOp& member, bool query, BackendReply reply) {
    if (query) return protocol::query_batch_result(std::move(reply));
    return protocol::operation_result(member, std::move(reply));
}

// Whether the call failed with a member's refusal, which the transport gives before sending: then
// nothing of it reached the server.
bool refused_unsent(const Executor& executor, const plan::PlanBatch& batch, const core::ZorvError& error) {
    // A member counts when check_sendable refuses it with the same code as the call's error. Only
    // the codes are compared.
    return std::ranges::any_of(batch.members, [&](const plan::PlanOp& member) {
        auto sendable = executor.backend->check_sendable(member);
        return !sendable && sendable.error().code == error.code;
    });
}

// A failed call under "continue": every member is sent alone. A conditional upsert is not, when the
// call went out: it may have been applied, and a second send would test its condition against its
// own write. It fails with the call's error instead.
AsyncResult<void> send_members_alone(Executor& executor, const plan::PlanBatch& batch, const core::ZorvError& error,
                                     std::vector<StatementResult>& results) {
    // This is worked out once for the whole batch. When it is true, conditional upserts are sent
    // again as well, because none of the call reached the server.
    const bool unsent = refused_unsent(executor, batch, error);
    for (const plan::PlanOp& member : batch.members) {
        if (!unsent && plan::is_conditional_upsert(member)) {
            results.push_back(protocol::failed_statement_result(member, error));
            continue;
        }
        // Each member is sent exactly as a standalone statement would be.
        auto reply = co_await schema_for_dispatch(executor, member);
        if (!reply) {
            results.push_back(
                protocol::failed_statement_result(member, failed_after_batch(reply.error(), member.kind(), error)));
            continue;
        }
        auto result = protocol::operation_result(member, std::move(*reply));
        // A reply that cannot be turned into a result stops the loop. Results already appended
        // stay in the vector.
        if (!result) co_return std::unexpected(std::move(result).error());
        results.push_back(std::move(*result));
    }
    co_return core::Result<void>{};
}

// For example, an update batch with 3 replies for 4 members gives "update batch returned 3 results
// for 4 operations".
core::ZorvError cardinality_error(bool query, std::size_t replies, std::size_t members) {
    return core::fail(core::Diag::BatchCardinality,
                      embed::format_message("{} batch returned {} results for {} operations",
                                            query ? "query" : "update", replies, members))
        .error();
}

}  // namespace

AsyncResult<protocol::StatementResult> dispatch_operation(Executor& executor, plan::PlanOp op) {
    if (op.kind() == plan::PlanOpKind::Batch) {
        std::vector<StatementResult> members;
        // Passing false means a failed call or a reply-count mismatch fails the whole statement
        // instead of being spread over the members.
        auto sent = co_await execute_batch_op(executor, std::move(op), members, false);
        if (!sent) co_return std::unexpected(std::move(sent).error());
        // The BATCH is ok only when every member is: 2 of 3 gives "Batch: 2/3 operations ok" and
        // ok=false.
        const auto ok = static_cast<std::size_t>(
            std::count_if(members.begin(), members.end(), [](const StatementResult& r) { return r.ok; }));
        std::string message = embed::format_message("Batch: {}/{} operations ok", ok, members.size());
        co_return StatementResult{.ok = ok == members.size(),
                                  .operation = "BATCH",
                                  .message = std::move(message),
                                  .data = std::nullopt,
                                  .telemetry = std::nullopt};
    }
    if (op.kind() == plan::PlanOpKind::CrossRerank) {
        co_return co_await cross_rerank(executor, std::move(op.get<plan::PlanOpKind::CrossRerank>()));
    }
    auto reply = co_await schema_for_dispatch(executor, op);
    if (!reply) co_return std::unexpected(std::move(reply).error());
    co_return protocol::operation_result(op, std::move(*reply));
}

AsyncResult<void> execute_batch_op(Executor& executor, plan::PlanOp op, std::vector<protocol::StatementResult>& results,
                                   bool continue_on_error) {
    if (op.kind() != plan::PlanOpKind::Batch) {
        co_return core::fail(core::Diag::BatchInvariant, "execute_batch_op requires a Batch operation");
    }
    const plan::PlanBatch& batch = op.get<plan::PlanOpKind::Batch>();
    // The batch key decides which of the two backend calls carries every member.
    const bool query = batch.key.is_query();
    core::Result<std::vector<BackendReply>> replies;
    if (query) {
        auto built = plan::query_batch_from_members(batch.members);
        if (!built) co_return std::unexpected(std::move(built).error());
        replies = co_await send_query_batch(executor, batch, std::move(*built));
    } else {
        auto built = plan::update_batch_from_members(batch.members);
        if (!built) co_return std::unexpected(std::move(built).error());
        replies = co_await send_update_batch(executor, batch, std::move(*built));
    }
    if (!replies) {
        if (!continue_on_error) co_return std::unexpected(std::move(replies).error());
        co_return co_await send_members_alone(executor, batch, replies.error(), results);
    }
    // Replies are matched to members by index, so a count mismatch cannot be pinned on any member.
    // Under continue_on_error, every member gets the same cardinality error.
    if (replies->size() != batch.members.size()) {
        core::ZorvError error = cardinality_error(query, replies->size(), batch.members.size());
        if (!continue_on_error) co_return std::unexpected(std::move(error));
        for (const plan::PlanOp& member : batch.members) {
            results.push_back(protocol::failed_statement_result(member, error));
        }
        co_return core::Result<void>{};
    }
    for (std::size_t i = 0; i < batch.members.size(); ++i) {
        auto result = member_result(batch.members[i], query, std::move((*replies)[i]));
        if (!result) co_return std::unexpected(std::move(result).error());
        results.push_back(std::move(*result));
    }
    co_return core::Result<void>{};
}

core::ZorvError failed_after_batch(core::ZorvError own, plan::PlanOpKind kind, const core::ZorvError& batch) {
    // A query changes nothing, so the batch's possible arrival says nothing about it. A batch
    // error that does not say it may have arrived also leaves `own` unchanged.
    if (kind == plan::PlanOpKind::Query || !net::says_may_have_arrived(batch.message)) return own;
    own.message += "; the batch request before it may have applied it: [" + batch.code + "] " + batch.message;
    return own;
}

AsyncResult<protocol::StatementResult> plan_and_dispatch(Executor& executor, core::Statement statement) {
    auto prepared = co_await prepare_statement(executor, std::move(statement));
    if (!prepared) co_return std::unexpected(std::move(prepared).error());
    auto op = plan::plan_statement(prepared->statement);
    if (!op) co_return std::unexpected(std::move(op).error());
    auto result = co_await dispatch_operation(executor, std::move(*op));
    // Only a failure gets the note about the unread description; a success is returned unchanged.
    if (!result && prepared->unread)
        co_return std::unexpected(failed_unrefined(std::move(result).error(), *prepared->unread));
    co_return result;
}

AsyncResult<protocol::StatementResult> dispatch_with_timeout(Executor& executor, core::Statement statement) {
    // The closed check runs before the deadline starts, so a closed executor fails at once without
    // starting a timer.
    if (auto open = check_open(executor); !open) co_return std::unexpected(std::move(open).error());
    co_return co_await with_deadline(executor, plan_and_dispatch(executor, std::move(statement)));
}

}  // namespace zorv::runtime
