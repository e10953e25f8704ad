/*
 * Puts the Backend interface on top of one gRPC channel, which every call of the client shares.
 * Each override either forwards to a call in the route layer with that channel, or builds a plan
 * and sends it through execute. Altering a collection, creating an index and dropping an index go
 * by plans: they run through execute, and the reply is dropped. The short factory packs the API
 * key and route affinity into GrpcSettings and hands them to the full factory. The full factory
 * parses the URL, clears an empty affinity and wraps the endpoint and settings in the client.
 */
#include "runtime/grpc/grpc_backend.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "core/diagnostics.h"
#include "plan/batch.h"
#include "plan/ddl_builders.h"
#include "runtime/grpc/collections.h"
#include "runtime/grpc_route/ddl.h"
#include "runtime/grpc_route/execute.h"
#include "runtime/grpc_route/mutations.h"
#include "runtime/grpc_route/reads.h"

namespace zorv::runtime::rpc {

namespace {

using protocol::BackendReply;

// The single channel_ is the only state, and every method is const, so overlapping calls all go
// through the same channel.
class GrpcBackendClient final : public Backend {
public:
    GrpcBackendClient(GrpcEndpoint endpoint, GrpcSettings settings)
        : channel_(std::move(endpoint), std::move(settings)) {}

    // Only the names leave this method; a failed listing passes its error through unchanged.
    AsyncResult<std::vector<std::string>> list_collections() const override {
        auto listed = co_await rpc_list_collections(channel_);
        if (!listed) co_return std::unexpected(std::move(listed).error());
        co_return std::move(listed->names);
    }

    AsyncResult<bool> collection_exists(std::string collection) const override {
        co_return co_await rpc_collection_exists(channel_, std::move(collection));
    }

    AsyncResult<protocol::CollectionSchema> collection_info(std::string collection) const override {
        // The collection name is passed here without a move, because the missing-schema error
        // below still needs it.
        auto info = co_await rpc_collection_info(channel_, collection);
        if (!info) co_return std::unexpected(std::move(info).error());
        // A reply that succeeds but carries no schema becomes an error made from the collection's
        // name.
        if (!info->schema) co_return std::unexpected(missing_info_result(std::move(collection)));
        co_return std::move(*info->schema);
    }

    AsyncResult<void> create_collection(std::string collection, plan::PlanCollectionConfig config) const override {
        co_return co_await rpc_create_collection(channel_, std::move(collection), std::move(config));
    }

    // There is no dedicated call for this, so the change goes out as an alter plan and only
    // success or failure is kept.
    AsyncResult<void> update_collection(std::string collection, plan::PlanCollectionUpdate update) const override {
        co_return co_await execute_dropping_reply(plan::alter_collection_plan(collection, update));
    }

    AsyncResult<void> delete_collection(std::string collection) const override {
        co_return co_await rpc_delete_collection(channel_, std::move(collection));
    }

    AsyncResult<void> create_field_index(std::string collection, plan::PlanFieldIndex index) const override {
        co_return co_await execute_dropping_reply(plan::create_index_plan(collection, index));
    }

    AsyncResult<void> delete_field_index(std::string collection, std::string field_name) const override {
        co_return co_await execute_dropping_reply(plan::drop_index_plan(collection, field_name));
    }

    AsyncResult<BackendReply> execute(plan::PlanOp op) const override {
        co_return co_await execute_grpc_op(channel_, std::move(op));
    }

    AsyncResult<std::vector<BackendReply>> query_batch(std::string collection,
                                                       std::vector<plan::PlanQueryRequest> requests,
                                                       std::optional<std::uint64_t> timeout,
                                                       std::optional<plan::Consistency> consistency) const override {
        co_return co_await rpc_query_batch(channel_, std::move(collection), std::move(requests), timeout, consistency);
    }

    AsyncResult<std::vector<BackendReply>> update_batch(std::string collection,
                                                        const std::vector<plan::UpdateOperation>& operations,
                                                        bool wait) const override {
        co_return co_await rpc_update_batch(channel_, std::move(collection), operations, wait);
    }

    // This check is synchronous: it rules on whether the op may go into a batch, and nothing is
    // sent.
    core::Result<void> check_sendable(const plan::PlanOp& op) const override { return check_batchable_op(op); }

    AsyncResult<void> update_aliases(std::vector<AliasAction> actions) const override {
        co_return co_await rpc_update_aliases(channel_, std::move(actions));
    }

private:
    // Both the error and the success case come from execute below. An error is passed on as it
    // came; a successful reply is thrown away, so callers that need its contents must call execute
    // directly.
    AsyncResult<void> execute_dropping_reply(plan::PlanOp op) const {
        auto reply = co_await execute(std::move(op));
        if (!reply) co_return std::unexpected(std::move(reply).error());
        co_return core::Result<void>{};
    }

    GrpcChannel channel_;
};

}  // namespace

// Only fills GrpcSettings and leaves every other setting at its default.
core::Result<std::unique_ptr<Backend>> make_grpc_backend(std::string_view url, std::optional<std::string> api_key,
                                                         std::optional<std::string> route_affinity) {
    GrpcSettings settings;
    settings.api_key = std::move(api_key);
    settings.route_affinity = std::move(route_affinity);
    return make_grpc_backend(url, std::move(settings));
}

core::Result<std::unique_ptr<Backend>> make_grpc_backend(std::string_view url, GrpcSettings settings) {
    auto endpoint = parse_grpc_endpoint(url);
    if (!endpoint) return std::unexpected(std::move(endpoint).error());
    // An affinity that is present but empty is cleared, so the channel holds no affinity at all
    // rather than an empty value.
    if (settings.route_affinity && settings.route_affinity->empty()) settings.route_affinity.reset();
    // Declaring the pointer as Backend makes the conversion here, so the return below only moves
    // it into the Result.
    std::unique_ptr<Backend> backend = std::make_unique<GrpcBackendClient>(std::move(*endpoint), std::move(settings));
    return backend;
}

}  // namespace zorv::runtime::rpc
