// A Backend that forwards every operation to another and counts the calls, so tests can tell
// which requests the executor made (a cache hit makes no collection_info call, for example).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plan/plan_op.h"
#include "runtime/backend.h"

namespace zorv::runtime::test {

// Each enumerator's value indexes counts_, so the list must run from zero without gaps and keep
// Optimize last, since backend_call_count is derived from it.
enum class BackendCall : std::uint8_t {
    Close,
    ListCollections,
    CollectionExists,
    CollectionInfo,
    CreateCollection,
    UpdateCollection,
    DeleteCollection,
    CreateFieldIndex,
    DeleteFieldIndex,
    Execute,
    QueryBatch,
    UpdateBatch,
    UpdateAliases,
    Optimize,
};

// Optimize is the fourteenth enumerator, so this is 14. An enumerator added after Optimize without
// changing this line would make bump index past the end of counts_.
inline constexpr std::size_t backend_call_count = static_cast<std::size_t>(BackendCall::Optimize) + 1;

// Owns the inner backend. Each override bumps its counter when the coroutine body runs, before it
// awaits the inner call, so a call is counted even when the inner backend fails. check_sendable is
// the one override that counts nothing.
class RecordingBackend final : public Backend {
public:
    // inner must not be null, because every override and inner() dereference it without checking.
    explicit RecordingBackend(std::unique_ptr<Backend> inner) : inner_(std::move(inner)) {}

    // Uses a relaxed load, so each counter is read on its own, with no ordering against the other
    // counters or against executed_.
    std::uint64_t count(BackendCall call) const { return counts_[index(call)].load(std::memory_order_relaxed); }

    // Adds the counters one at a time, so while calls are in flight the total need not match any
    // single moment. Read it after the calls have been awaited.
    std::uint64_t total() const {
        std::uint64_t sum = 0;
        for (const auto& n : counts_) sum += n.load(std::memory_order_relaxed);
        return sum;
    }

    // The kinds passed to execute, in call order.
    std::vector<plan::PlanOpKind> executed_kinds() const {
        std::lock_guard lock(kinds_mutex_);
        return executed_;
    }

    // Zeroes the counters before taking the lock for executed_, so a call that runs at the same
    // time can land on either side of the reset. Call it between test phases, when nothing is in
    // flight.
    void reset() {
        for (auto& n : counts_) n.store(0, std::memory_order_relaxed);
        std::lock_guard lock(kinds_mutex_);
        executed_.clear();
    }

    // Returns a reference into the owned backend, valid for as long as this object lives.
    Backend& inner() const { return *inner_; }

    AsyncResult<void> close() const override {
        bump(BackendCall::Close);
        co_return co_await inner_->close();
    }
    AsyncResult<std::vector<std::string>> list_collections() const override {
        bump(BackendCall::ListCollections);
        co_return co_await inner_->list_collections();
    }
    AsyncResult<bool> collection_exists(std::string collection) const override {
        bump(BackendCall::CollectionExists);
        co_return co_await inner_->collection_exists(std::move(collection));
    }
    AsyncResult<protocol::CollectionSchema> collection_info(std::string collection) const override {
        bump(BackendCall::CollectionInfo);
        co_return co_await inner_->collection_info(std::move(collection));
    }
    AsyncResult<void> create_collection(std::string collection, plan::PlanCollectionConfig config) const override {
        bump(BackendCall::CreateCollection);
        co_return co_await inner_->create_collection(std::move(collection), std::move(config));
    }
    AsyncResult<void> update_collection(std::string collection, plan::PlanCollectionUpdate update) const override {
        bump(BackendCall::UpdateCollection);
        co_return co_await inner_->update_collection(std::move(collection), std::move(update));
    }
    AsyncResult<void> delete_collection(std::string collection) const override {
        bump(BackendCall::DeleteCollection);
        co_return co_await inner_->delete_collection(std::move(collection));
    }
    AsyncResult<void> create_field_index(std::string collection, plan::PlanFieldIndex index) const override {
        bump(BackendCall::CreateFieldIndex);
        co_return co_await inner_->create_field_index(std::move(collection), std::move(index));
    }
    AsyncResult<void> delete_field_index(std::string collection, std::string field_name) const override {
        bump(BackendCall::DeleteFieldIndex);
        co_return co_await inner_->delete_field_index(std::move(collection), std::move(field_name));
    }
    // The kind is pushed inside its own block, so the lock is released before co_await and the
    // mutex is never held across a suspension. executed_ therefore lists kinds in the order the
    // execute bodies started.
    AsyncResult<protocol::BackendReply> execute(plan::PlanOp op) const override {
        bump(BackendCall::Execute);
        {
            std::lock_guard lock(kinds_mutex_);
            executed_.push_back(op.kind());
        }
        co_return co_await inner_->execute(std::move(op));
    }
    AsyncResult<std::vector<protocol::BackendReply>> query_batch(
        std::string collection, std::vector<plan::PlanQueryRequest> searches, std::optional<std::uint64_t> timeout,
        std::optional<plan::Consistency> consistency) const override {
        bump(BackendCall::QueryBatch);
        co_return co_await inner_->query_batch(std::move(collection), std::move(searches), timeout, consistency);
    }
    // operations is forwarded as the same reference and is not copied into the coroutine frame, so
    // the caller's vector has to outlive the awaited result.
    AsyncResult<std::vector<protocol::BackendReply>> update_batch(std::string collection,
                                                                  const std::vector<plan::UpdateOperation>& operations,
                                                                  bool wait) const override {
        bump(BackendCall::UpdateBatch);
        co_return co_await inner_->update_batch(std::move(collection), operations, wait);
    }
    // Not a call: asks nothing of the server.
    core::Result<void> check_sendable(const plan::PlanOp& op) const override { return inner_->check_sendable(op); }
    AsyncResult<void> update_aliases(std::vector<AliasAction> actions) const override {
        bump(BackendCall::UpdateAliases);
        co_return co_await inner_->update_aliases(std::move(actions));
    }
    AsyncResult<void> optimize() const override {
        bump(BackendCall::Optimize);
        co_return co_await inner_->optimize();
    }

private:
    static std::size_t index(BackendCall call) { return static_cast<std::size_t>(call); }
    // fetch_add is atomic, so concurrent calls from several threads never lose a count, even with
    // relaxed ordering.
    void bump(BackendCall call) const { counts_[index(call)].fetch_add(1, std::memory_order_relaxed); }

    std::unique_ptr<Backend> inner_;
    // Mutable so that the const overrides can count. The {} value-initializes every counter to
    // zero.
    mutable std::array<std::atomic<std::uint64_t>, backend_call_count> counts_{};
    mutable std::mutex kinds_mutex_;
    // Guarded by kinds_mutex_, which execute, executed_kinds and reset all take before touching
    // it.
    mutable std::vector<plan::PlanOpKind> executed_;
};

}  // namespace zorv::runtime::test
