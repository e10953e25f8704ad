/*
 * Turns plan mutation ops into Qdrant Points requests and sends them over gRPC, either one unary
 * call per op or one UpdateBatch holding many operations. The per-kind fill templates
 * (upsert_into, selection_into and the rest) write a kind's fields into whatever message they get,
 * so the same code fills a standalone request such as UpsertPoints and the matching arm of a
 * PointsUpdateOperation. mutation_call picks the route and message type for a PlanOp and builds
 * the request into a variant. execute_mutation_op sends that variant, while check_mutation_op
 * builds it only to expose conversion errors. Every UpdateResult goes through check_update_status,
 * and a pass becomes a BackendReply holding an empty Mutation record.
 */
#include "runtime/grpc_route/mutations.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/diagnostics.h"
#include "qdrant/points.pb.h"
#include "runtime/grpc_route/execute.h"
#include "runtime/grpc_route/filters.h"
#include "runtime/grpc_route/usage.h"
#include "runtime/grpc_route/values.h"

namespace zorv::runtime::rpc {

namespace {

using plan::PlanOpKind;
using protocol::BackendReply;
using protocol::ExecData;

// ---- Request fields shared by the single calls and the batch operations ----

qdrant::ShardKeySelector shard_key_selector(const plan::PlanShardKey& key) {
    // The selector always carries exactly one key: a variant holding a uint64 sets the number
    // field, and any other value is read as the string keyword.
    qdrant::ShardKeySelector out;
    auto* shard_key = out.add_shard_keys();
    if (const auto* number = std::get_if<std::uint64_t>(&key)) shard_key->set_number(*number);
    else shard_key->set_keyword(std::get<std::string>(key));
    return out;
}

// An absent key leaves shard_key_selector untouched, so on a freshly built message the field stays
// unset.
template <class Message>
void set_shard_key(const std::optional<plan::PlanShardKey>& key, Message& out) {
    if (key) *out.mutable_shard_key_selector() = shard_key_selector(*key);
}

// Ids win over a filter; neither leaves the selector unset.
core::Result<std::optional<qdrant::PointsSelector>> points_selector(
    const std::optional<std::vector<plan::PlanPointId>>& ids, const std::optional<plan::PlanFilter>& filter) {
    // No ids and no filter is not an error: the result is an empty optional, and callers then skip
    // the selector field. An ids vector that is present but empty still wins over a filter and
    // yields an empty id list.
    qdrant::PointsSelector out;
    if (ids) {
        auto& list = *out.mutable_points()->mutable_ids();
        // RepeatedField sizes are int, hence the cast; Reserve only avoids regrowth while the ids
        // are appended in order.
        list.Reserve(static_cast<int>(ids->size()));
        for (const auto& id : *ids) *list.Add() = point_id_to_proto(id);
        return out;
    }
    if (!filter) return std::nullopt;
    // Only the filter conversion can fail here; its error is passed up unchanged.
    auto converted = filter_to_proto(*filter);
    if (!converted) return std::unexpected(std::move(converted).error());
    *out.mutable_filter() = std::move(*converted);
    return out;
}

// Each of the three plan modes maps to its proto enumerator.
qdrant::UpdateMode update_mode_to_proto(core::UpdateMode mode) {
    switch (mode) {
        case core::UpdateMode::InsertOnly: return qdrant::UPDATE_MODE_INSERT_ONLY;
        case core::UpdateMode::UpdateOnly: return qdrant::UPDATE_MODE_UPDATE_ONLY;
        case core::UpdateMode::Upsert: return qdrant::UPDATE_MODE_UPSERT;
    }
    // Reached only when `mode` holds a value outside the three enumerators; such a value is sent
    // as upsert.
    return qdrant::UPDATE_MODE_UPSERT;
}

// UpsertPoints and the batch's PointStructList.
template <class Message>
core::Result<void> upsert_into(const plan::PlanUpsert& request, Message& out) {
    // Points are converted in order and the first failure returns at once, leaving `out` partly
    // filled; callers return that error and drop the message.
    out.mutable_points()->Reserve(static_cast<int>(request.points.size()));
    for (const auto& point : request.points) {
        auto converted = point_to_proto(point);
        if (!converted) return std::unexpected(std::move(converted).error());
        *out.add_points() = std::move(*converted);
    }
    // The shard key, update filter and update mode are each written only when the plan sets them.
    set_shard_key(request.shard_key, out);
    if (request.update_filter) {
        // A bad update filter fails after all points have already been added, so the error still
        // discards the whole message.
        auto filter = filter_to_proto(*request.update_filter);
        if (!filter) return std::unexpected(std::move(filter).error());
        *out.mutable_update_filter() = std::move(*filter);
    }
    if (request.update_mode) out.set_update_mode(update_mode_to_proto(*request.update_mode));
    return {};
}

// DeletePoints and ClearPayloadPoints, single or batched: the selector is the `points` field.
template <class Message>
core::Result<void> selection_into(const plan::PlanPointsSelector& request, Message& out) {
    // With neither ids nor filter the `points` field stays unset, and only the shard key is
    // written.
    auto selector = points_selector(request.points, request.filter);
    if (!selector) return std::unexpected(std::move(selector).error());
    if (*selector) *out.mutable_points() = std::move(**selector);
    set_shard_key(request.shard_key, out);
    return {};
}

template <class Message>
core::Result<void> set_payload_into(const plan::PlanSetPayload& request, Message& out) {
    // The selector is resolved before the payload, so a bad filter is reported ahead of a bad
    // payload. The same fill serves both set and overwrite payload; only the route or the oneof
    // arm tells them apart.
    auto selector = points_selector(request.points, request.filter);
    if (!selector) return std::unexpected(std::move(selector).error());
    // A payload conversion failure returns its error through ZORV_CHECK before any selector is
    // stored.
    ZORV_CHECK(payload_to_proto(request.payload, *out.mutable_payload()));
    if (*selector) *out.mutable_points_selector() = std::move(**selector);
    set_shard_key(request.shard_key, out);
    // `key` is written only when the plan gives one; otherwise the field stays unset.
    if (request.key) out.set_key(*request.key);
    return {};
}

template <class Message>
core::Result<void> delete_payload_into(const plan::PlanDeletePayload& request, Message& out) {
    auto selector = points_selector(request.points, request.filter);
    if (!selector) return std::unexpected(std::move(selector).error());
    // Keys are copied in the plan's order, with any repeats kept as given.
    for (const auto& key : request.keys) out.add_keys(key);
    if (*selector) *out.mutable_points_selector() = std::move(**selector);
    set_shard_key(request.shard_key, out);
    return {};
}

template <class Message>
core::Result<void> update_vectors_into(const plan::PlanUpdateVectors& request, Message& out) {
    // Update-vectors requests carry no selector: each row names its own point. The first row that
    // fails to convert stops the fill.
    out.mutable_points()->Reserve(static_cast<int>(request.points.size()));
    for (const auto& row : request.points) {
        auto converted = point_vectors_to_proto(row);
        if (!converted) return std::unexpected(std::move(converted).error());
        *out.add_points() = std::move(*converted);
    }
    set_shard_key(request.shard_key, out);
    return {};
}

template <class Message>
core::Result<void> delete_vectors_into(const plan::PlanDeleteVectors& request, Message& out) {
    auto selector = points_selector(request.points, request.filter);
    if (!selector) return std::unexpected(std::move(selector).error());
    if (*selector) *out.mutable_points_selector() = std::move(**selector);
    // An empty name list never touches mutable_vectors, so the vectors field stays unset.
    for (const auto& name : request.vector) out.mutable_vectors()->add_names(name);
    set_shard_key(request.shard_key, out);
    return {};
}

// ---- Single calls ----

BackendReply mutation_reply(std::optional<protocol::Telemetry> telemetry) {
    // Single calls pass the reply's telemetry; batch items pass none.
    return BackendReply{.telemetry = std::move(telemetry), .data = ExecData{ExecData::Mutation{}}};
}

// `path` is the full gRPC method path, and `label` names the operation in the call record and in
// every error text.
struct Route {
    const char* path;
    const char* label;
};

// UpdatePayload and OverwritePayload both send SetPayloadPoints and differ only in the route
// chosen below.
constexpr Route kUpsert{"/qdrant.Points/Upsert", "upsert"};
constexpr Route kDelete{"/qdrant.Points/Delete", "delete"};
constexpr Route kSetPayload{"/qdrant.Points/SetPayload", "set_payload"};
constexpr Route kOverwritePayload{"/qdrant.Points/OverwritePayload", "overwrite_payload"};
constexpr Route kClearPayload{"/qdrant.Points/ClearPayload", "clear_payload"};
constexpr Route kDeletePayload{"/qdrant.Points/DeletePayload", "delete_payload"};
constexpr Route kUpdateVectors{"/qdrant.Points/UpdateVectors", "update_vectors"};
constexpr Route kDeleteVectors{"/qdrant.Points/DeleteVectors", "delete_vectors"};

// Sends `request`, then checks the reply's status like a batch item.
template <class Request>
AsyncResult<BackendReply> send_mutation(const GrpcChannel& channel, Route route, Request request) {
    // Transport failures from call_unary come back unchanged. After that, a reply without a result
    // is an envelope error, a failing status is that status's error, and only then is telemetry
    // read.
    qdrant::PointsOperationResponse reply;
    UnaryCall call{.path = route.path, .operation = route.label, .timeout_s = std::nullopt};
    auto done = co_await call_unary(channel, std::move(call), request, reply);
    if (!done) co_return std::unexpected(std::move(done).error());
    // For example the delete route yields "delete response is missing its result".
    if (!reply.has_result())
        co_return std::unexpected(core::make_error(core::Diag::BackendEnvelope,
                                                   std::string(route.label) + " response is missing its result"));
    auto status = check_update_status(reply.result(), route.label);
    if (!status) co_return std::unexpected(std::move(status).error());
    co_return mutation_reply(reply_telemetry(reply));
}

// A single call's route and its request, filled and ready to send.
template <class Request>
struct MutationCall {
    Route route;
    Request request;
};

using AnyMutationCall =
    std::variant<MutationCall<qdrant::UpsertPoints>, MutationCall<qdrant::DeletePoints>,
                 MutationCall<qdrant::SetPayloadPoints>, MutationCall<qdrant::ClearPayloadPoints>,
                 MutationCall<qdrant::DeletePayloadPoints>, MutationCall<qdrant::UpdatePointVectors>,
                 MutationCall<qdrant::DeletePointVectors>>;

// Fills the collection and wait, then the kind's own fields; a conversion failure refuses it.
template <class Request, class Plan, class Fill>
core::Result<AnyMutationCall> build_call(Route route, const Plan& op, Fill fill) {
    // The collection name and wait flag are set first, then `fill` writes the kind's fields from
    // the op's `request`; a fill error returns through ZORV_CHECK and no call is built.
    Request request;
    request.set_collection_name(op.collection);
    request.set_wait(op.wait);
    ZORV_CHECK(fill(op.request, request));
    return AnyMutationCall{MutationCall<Request>{route, std::move(request)}};
}

// Each lambda wraps a fill template so that its instantiation is chosen from the argument types at
// the call inside build_call.
core::Result<AnyMutationCall> mutation_call(const plan::PlanOp& op) {
    switch (op.kind()) {
        case PlanOpKind::Upsert:
            return build_call<qdrant::UpsertPoints>(kUpsert, op.get<PlanOpKind::Upsert>(),
                                                    [](const auto& r, auto& m) { return upsert_into(r, m); });
        case PlanOpKind::Delete:
            return build_call<qdrant::DeletePoints>(kDelete, op.get<PlanOpKind::Delete>(),
                                                    [](const auto& r, auto& m) { return selection_into(r, m); });
        case PlanOpKind::UpdatePayload:
            return build_call<qdrant::SetPayloadPoints>(kSetPayload, op.get<PlanOpKind::UpdatePayload>(),
                                                        [](const auto& r, auto& m) { return set_payload_into(r, m); });
        case PlanOpKind::OverwritePayload:
            return build_call<qdrant::SetPayloadPoints>(kOverwritePayload, op.get<PlanOpKind::OverwritePayload>(),
                                                        [](const auto& r, auto& m) { return set_payload_into(r, m); });
        case PlanOpKind::ClearPayload:
            return build_call<qdrant::ClearPayloadPoints>(kClearPayload, op.get<PlanOpKind::ClearPayload>(),
                                                          [](const auto& r, auto& m) { return selection_into(r, m); });
        case PlanOpKind::DeletePayload:
            return build_call<qdrant::DeletePayloadPoints>(kDeletePayload, op.get<PlanOpKind::DeletePayload>(),
                                                           [](const auto& r, auto& m) {
                                                               return delete_payload_into(r, m);
                                                           });
        case PlanOpKind::UpdateVector:
            return build_call<qdrant::UpdatePointVectors>(kUpdateVectors, op.get<PlanOpKind::UpdateVector>(),
                                                          [](const auto& r, auto& m) {
                                                              return update_vectors_into(r, m);
                                                          });
        case PlanOpKind::DeleteVector:
            return build_call<qdrant::DeletePointVectors>(kDeleteVectors, op.get<PlanOpKind::DeleteVector>(),
                                                          [](const auto& r, auto& m) {
                                                              return delete_vectors_into(r, m);
                                                          });
        // Any non-mutation kind is refused with unrouted_kind's error.
        default: return std::unexpected(unrouted_kind(op.kind()));
    }
}

}  // namespace

// Switching on the int value lets statuses the enum does not name reach `default`. For example,
// status 7 with label "upsert" gives "upsert carries unknown status 7". Clock rejection and wait
// timeout are BackendBatch failures, while unknown values are BackendEnvelope failures.
core::Result<void> check_update_status(const qdrant::UpdateResult& result, std::string_view label) {
    const std::string who(label);
    switch (static_cast<int>(result.status())) {
        case qdrant::UPDATE_STATUS_ACKNOWLEDGED:
        case qdrant::UPDATE_STATUS_COMPLETED: return {};
        case qdrant::UPDATE_STATUS_CLOCK_REJECTED:
            return core::fail(core::Diag::BackendBatch, who + " was rejected due to an outdated clock");
        case qdrant::UPDATE_STATUS_WAIT_TIMEOUT:
            return core::fail(core::Diag::BackendBatch,
                              who + " was not confirmed before the server wait timeout (status: wait_timeout)");
        case qdrant::UPDATE_STATUS_UNKNOWN:
            return core::fail(core::Diag::BackendEnvelope, who + " carries an unknown update status");
        default:
            return core::fail(core::Diag::BackendEnvelope,
                              who + " carries unknown status " + std::to_string(static_cast<int>(result.status())));
    }
}

// `op` is taken by value, so the coroutine frame owns it across suspension.
AsyncResult<BackendReply> execute_mutation_op(const GrpcChannel& channel, plan::PlanOp op) {
    auto call = mutation_call(op);
    if (!call) co_return std::unexpected(std::move(call).error());
    // Every alternative's send_mutation returns the same AsyncResult type, which is what lets
    // std::visit return one type to await; the request is moved out of the variant into the call.
    co_return co_await std::visit(
        [&channel](auto& built) { return send_mutation(channel, built.route, std::move(built.request)); }, *call);
}

// This builds the full request and throws it away, so it costs as much as the conversion does and
// rejects exactly what execute_mutation_op would reject before sending.
core::Result<void> check_mutation_op(const plan::PlanOp& op) {
    auto call = mutation_call(op);
    if (!call) return std::unexpected(std::move(call).error());
    return {};
}

// std::get<0> through std::get<7> pick the alternative for each kind in the order of the cases; a
// kind whose alternative sat at another index would throw std::bad_variant_access.
core::Result<qdrant::PointsUpdateOperation> to_update_operation(const plan::UpdateOperation& operation) {
    qdrant::PointsUpdateOperation out;
    const auto& v = operation.value;
    core::Result<void> filled;
    switch (operation.kind()) {
        // Each mutable_ accessor selects its arm of the operation oneof before the fill writes
        // into it.
        case PlanOpKind::Upsert: filled = upsert_into(std::get<0>(v), *out.mutable_upsert()); break;
        case PlanOpKind::Delete: filled = selection_into(std::get<1>(v), *out.mutable_delete_points()); break;
        case PlanOpKind::UpdatePayload: filled = set_payload_into(std::get<2>(v), *out.mutable_set_payload()); break;
        case PlanOpKind::OverwritePayload:
            filled = set_payload_into(std::get<3>(v), *out.mutable_overwrite_payload());
            break;
        case PlanOpKind::ClearPayload: filled = selection_into(std::get<4>(v), *out.mutable_clear_payload()); break;
        case PlanOpKind::DeletePayload:
            filled = delete_payload_into(std::get<5>(v), *out.mutable_delete_payload());
            break;
        case PlanOpKind::UpdateVector:
            filled = update_vectors_into(std::get<6>(v), *out.mutable_update_vectors());
            break;
        case PlanOpKind::DeleteVector:
            filled = delete_vectors_into(std::get<7>(v), *out.mutable_delete_vectors());
            break;
        default: return std::unexpected(unrouted_kind(operation.kind()));
    }
    if (!filled) return std::unexpected(std::move(filled).error());
    return out;
}

// `collection` is taken by value and moved into the request. Every operation is converted before
// anything is sent, so one bad operation means no call is made.
AsyncResult<std::vector<BackendReply>> rpc_update_batch(const GrpcChannel& channel, std::string collection,
                                                        const std::vector<plan::UpdateOperation>& operations,
                                                        bool wait) {
    qdrant::UpdateBatchPoints request;
    request.set_collection_name(std::move(collection));
    request.set_wait(wait);
    request.mutable_operations()->Reserve(static_cast<int>(operations.size()));
    for (const auto& operation : operations) {
        auto converted = to_update_operation(operation);
        if (!converted) co_return std::unexpected(std::move(converted).error());
        *request.add_operations() = std::move(*converted);
    }
    qdrant::UpdateBatchResponse reply;
    UnaryCall call{.path = "/qdrant.Points/UpdateBatch", .operation = "update_batch", .timeout_s = std::nullopt};
    auto done = co_await call_unary(channel, std::move(call), request, reply);
    // Transport failures are returned unchanged, before any item is read.
    if (!done) co_return std::unexpected(std::move(done).error());
    std::vector<BackendReply> acknowledgements;
    // The reply count follows the server's result list, not operations.size().
    acknowledgements.reserve(static_cast<std::size_t>(reply.result_size()));
    // Items are checked in order and the first failing one fails the whole batch, dropping any
    // acknowledgements already built. For example, results [completed, wait_timeout, completed]
    // fail with "update batch item was not confirmed ...".
    for (const auto& item : reply.result()) {
        auto status = check_update_status(item, "update batch item");
        if (!status) co_return std::unexpected(std::move(status).error());
        acknowledgements.push_back(mutation_reply(std::nullopt));
    }
    co_return acknowledgements;
}

}  // namespace zorv::runtime::rpc
