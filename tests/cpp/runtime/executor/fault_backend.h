// A Backend that plays faults the real server cannot be made to produce on demand: batch calls
// that fail or answer the wrong number of replies. It records what it was asked to do.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "runtime/backend.h"

namespace zorv::runtime::test {

// Test double whose collection and alias calls all fail with unused(), while execute, the two
// batch calls and check_sendable answer from the public fields, so a test sets those fields before
// it hands the backend to an executor. The vectors are mutable because the overrides are const,
// and they keep each call in the order it arrived.
class FaultBackend final : public Backend {
public:
    // What the batch calls answer; unset, they answer one mutation reply per member.
    std::optional<core::Result<std::vector<protocol::BackendReply>>> batch_answer;
    std::optional<core::ZorvError> execute_failure;  // every execute fails with this
    // Each op execute received, in call order; an op is recorded even when execute_failure makes
    // the call fail.
    mutable std::vector<plan::PlanOp> executed;
    // Recorded before the answer is chosen, so a batch that batch_answer fails still appears; only
    // the collection is kept, not the member count.
    mutable std::vector<std::string> batch_calls;  // "query_batch <collection>" / "update_batch <collection>"
    std::optional<core::ZorvError> unsendable;     // check_sendable refuses every DELETE with this

    // Execution-kind error returned by every override these tests do not drive, so reaching one
    // fails visibly instead of answering.
    static core::ZorvError unused() {
        return core::ZorvError("ZORV-TEST", "not used by these tests", core::ErrorKind::Execution);
    }

    AsyncResult<std::vector<std::string>> list_collections() const override { co_return std::unexpected(unused()); }
    AsyncResult<bool> collection_exists(std::string) const override { co_return std::unexpected(unused()); }
    AsyncResult<protocol::CollectionSchema> collection_info(std::string) const override {
        co_return std::unexpected(unused());
    }
    AsyncResult<void> create_collection(std::string, plan::PlanCollectionConfig) const override {
        co_return std::unexpected(unused());
    }
    AsyncResult<void> update_collection(std::string, plan::PlanCollectionUpdate) const override {
        co_return std::unexpected(unused());
    }
    AsyncResult<void> delete_collection(std::string) const override { co_return std::unexpected(unused()); }
    AsyncResult<void> create_field_index(std::string, plan::PlanFieldIndex) const override {
        co_return std::unexpected(unused());
    }
    AsyncResult<void> delete_field_index(std::string, std::string) const override {
        co_return std::unexpected(unused());
    }
    // Records the op first, then fails with execute_failure if it is set; otherwise it answers a
    // single mutation reply.
    AsyncResult<protocol::BackendReply> execute(plan::PlanOp op) const override {
        executed.push_back(std::move(op));
        if (execute_failure) co_return std::unexpected(*execute_failure);
        co_return mutation_reply();
    }
    // The trailing limit and consistency arguments are ignored; the reply count follows the number
    // of searches unless batch_answer overrides it.
    AsyncResult<std::vector<protocol::BackendReply>> query_batch(std::string collection,
                                                                 std::vector<plan::PlanQueryRequest> searches,
                                                                 std::optional<std::uint64_t>,
                                                                 std::optional<plan::Consistency>) const override {
        batch_calls.push_back("query_batch " + collection);
        co_return answer(searches.size());
    }
    // The bool argument is ignored; without batch_answer there is one reply per operation.
    AsyncResult<std::vector<protocol::BackendReply>> update_batch(std::string collection,
                                                                  const std::vector<plan::UpdateOperation>& operations,
                                                                  bool) const override {
        batch_calls.push_back("update_batch " + collection);
        co_return answer(operations.size());
    }
    AsyncResult<void> update_aliases(std::vector<AliasAction>) const override { co_return std::unexpected(unused()); }
    // Synchronous; any op other than a DELETE always passes, and with unsendable unset every op
    // passes.
    core::Result<void> check_sendable(const plan::PlanOp& op) const override {
        if (unsendable && op.kind() == plan::PlanOpKind::Delete) return std::unexpected(*unsendable);
        return {};
    }

private:
    static protocol::BackendReply mutation_reply() {
        return protocol::BackendReply{std::nullopt, protocol::ExecData{protocol::ExecData::Mutation{std::nullopt}}};
    }
    // A set batch_answer is returned whatever the member count, so a test can answer one reply to
    // a three-member batch, or an error. Otherwise three members give three mutation replies, and
    // zero gives an empty vector.
    core::Result<std::vector<protocol::BackendReply>> answer(std::size_t members) const {
        if (batch_answer) return *batch_answer;
        return std::vector<protocol::BackendReply>(members, mutation_reply());
    }
};

}  // namespace zorv::runtime::test
