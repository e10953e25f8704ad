/*
 * Turns one planned operation into its gRPC call and wraps the result as a backend reply.
 * execute_grpc_op first asks refused_kind whether the kind is handled by another layer or has no
 * gRPC service. It then dispatches the rest: collection listings and schema lookups are answered
 * here, reads and point mutations go to their own executors, and every remaining kind goes to the
 * DDL executor. Errors from a remote call are passed on unchanged as the unexpected value.
 * check_batchable_op runs the same checks a QUERY or point mutation meets before sending, but
 * sends nothing.
 */
#include "runtime/grpc_route/execute.h"

#include <string>
#include <utility>

#include "core/diagnostics.h"
#include "plan/point_update.h"
#include "runtime/grpc/collections.h"
#include "runtime/grpc_route/ddl.h"
#include "runtime/grpc_route/mutations.h"
#include "runtime/grpc_route/reads.h"

namespace zorv::runtime::rpc {

namespace {

using plan::PlanOpKind;
using protocol::BackendReply;
using protocol::ExecData;

// Every reply built here carries only the elapsed time the call reported; usage is left empty.
BackendReply reply_with_time(ExecData data, double time_s) {
    return BackendReply{.telemetry = protocol::Telemetry{.time_s = time_s, .usage = std::nullopt},
                        .data = std::move(data)};
}

}  // namespace

// Only the kinds listed here are refused. A nullopt result does not mean the kind is routed;
// unrouted_kind is a separate error.
std::optional<core::ZorvError> refused_kind(PlanOpKind kind) {
    switch (kind) {
        case PlanOpKind::CrossRerank:
            return core::make_error(core::Diag::RerankCross,
                                    "CROSS RERANK is executed client-side by the Executor, not as a single gRPC route");
        case PlanOpKind::ShowQuotas:
        case PlanOpKind::SetQuota:
            return core::make_error(core::Diag::GrpcQuota,
                                    "global quotas are only exposed through Qdrant's REST API (/quotas); the public "
                                    "gRPC surface has no quota service. Use the REST backend");
        case PlanOpKind::Batch:
            return core::make_error(core::Diag::GrpcBatch,
                                    "BATCH is dispatched by the Executor through the batch RPCs, not as a single gRPC "
                                    "route");
        default: return std::nullopt;
    }
}

// The message starts with the kind's plan name, followed by the hint to switch to the REST
// backend.
core::ZorvError unrouted_kind(PlanOpKind kind) {
    return core::make_error(core::Diag::GrpcUnsupported,
                            std::string(plan::plan_op_name(kind)) +
                                " is not supported over gRPC yet; use the REST backend (use_grpc=False)");
}

namespace {

AsyncResult<BackendReply> show_collections(const GrpcChannel& channel) {
    auto listed = co_await rpc_list_collections(channel);
    // A failed listing passes its error through unchanged.
    if (!listed) co_return std::unexpected(std::move(listed).error());
    co_return reply_with_time(ExecData{ExecData::Collections{std::move(listed->names)}}, listed->time_s);
}

AsyncResult<BackendReply> show_collection(const GrpcChannel& channel, std::string collection) {
    auto info = co_await rpc_collection_info(channel, collection);
    if (!info) co_return std::unexpected(std::move(info).error());
    // A reply with no schema is still a successful call, so it is turned into the missing-info
    // error for this collection here.
    if (!info->schema) co_return std::unexpected(missing_info_result(std::move(collection)));
    co_return reply_with_time(ExecData{ExecData::Collection{std::move(*info->schema)}}, info->time_s);
}

}  // namespace

AsyncResult<BackendReply> execute_grpc_op(const GrpcChannel& channel, plan::PlanOp op) {
    // Refusal runs before the switch because a refused kind would otherwise fall through to the
    // default branch and reach the DDL executor.
    if (auto refused = refused_kind(op.kind())) co_return std::unexpected(std::move(*refused));
    switch (op.kind()) {
        case PlanOpKind::ShowCollections: co_return co_await show_collections(channel);
        case PlanOpKind::ShowCollection: {
            std::string collection = op.get<PlanOpKind::ShowCollection>().collection;
            co_return co_await show_collection(channel, std::move(collection));
        }
        case PlanOpKind::Query:
        case PlanOpKind::QueryGroups:
        case PlanOpKind::GetPoints:
        case PlanOpKind::Scroll:
        case PlanOpKind::Count:
        case PlanOpKind::Facet: co_return co_await execute_read_op(channel, std::move(op));
        case PlanOpKind::Upsert:
        case PlanOpKind::Delete:
        case PlanOpKind::UpdatePayload:
        case PlanOpKind::OverwritePayload:
        case PlanOpKind::ClearPayload:
        case PlanOpKind::DeletePayload:
        case PlanOpKind::UpdateVector:
        case PlanOpKind::DeleteVector: co_return co_await execute_mutation_op(channel, std::move(op));
        // Every kind not named above, once past refusal, is sent to the DDL executor.
        default: co_return co_await execute_ddl_op(channel, std::move(op));
    }
}

// Only QUERY and point mutations have checks. Any other kind returns success, so passing here says
// nothing about whether the kind is routed.
core::Result<void> check_batchable_op(const plan::PlanOp& op) {
    if (op.kind() == PlanOpKind::Query) return check_query_op(op.get<PlanOpKind::Query>());
    if (plan::is_point_mutation(op.kind())) return check_mutation_op(op);
    return {};
}

}  // namespace zorv::runtime::rpc
