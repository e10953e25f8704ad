/*
 * Implements the schema cache's locked map operations and the executor's lifecycle: building it
 * from its parts, refusing work once it is closed, noticing a cancelled run, and closing it only
 * once.
 */
#include "runtime/executor.h"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <mutex>
#include <utility>

#include "core/diagnostics.h"

namespace zorv::runtime {

// Returns a copy of the entry, so the caller's shared pointers outlive a later insert or erase;
// std::less<> lets a string_view look up without building a string.
std::optional<SchemaCacheEntry> SchemaCache::find(std::string_view collection) const {
    std::shared_lock guard(mutex_);
    auto it = entries_.find(collection);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// A second insert for the same name replaces the earlier entry.
void SchemaCache::insert(std::string collection, SchemaCacheEntry entry) {
    std::unique_lock guard(mutex_);
    entries_.insert_or_assign(std::move(collection), std::move(entry));
}

// Erasing a name that is not cached does nothing.
void SchemaCache::erase(std::string_view collection) {
    std::unique_lock guard(mutex_);
    if (auto it = entries_.find(collection); it != entries_.end()) entries_.erase(it);
}

void SchemaCache::clear() {
    std::unique_lock guard(mutex_);
    entries_.clear();
}

std::size_t SchemaCache::size() const {
    std::shared_lock guard(mutex_);
    return entries_.size();
}

std::shared_ptr<Executor> build_executor(std::unique_ptr<Backend> backend, std::optional<ExecutorSettings> settings,
                                         std::shared_ptr<const embed::Embedder> embedder) {
    auto executor = std::make_shared<Executor>();
    executor->settings = std::move(settings);
    executor->backend = std::move(backend);
    executor->embedder = std::move(embedder);
    return executor;
}

core::Result<void> check_open(const Executor& executor) {
    // The acquire load pairs with the acq_rel exchange in close_executor.
    if (executor.closed.load(std::memory_order_acquire)) {
        return core::fail(core::Diag::ClientClosed, "cannot execute query on a closed executor");
    }
    return {};
}

AsyncResult<void> check_running() {
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    // Only a state of none counts as running; any cancellation type that is set ends the run.
    if (state.cancelled() == boost::asio::cancellation_type::none) co_return core::Result<void>{};
    co_return core::fail(core::Diag::TransportRequest, "the run was stopped");
}

AsyncResult<void> close_executor(Executor& executor) {
    co_await executor.close_lock.lock();
    // lock() above already holds the mutex; adopt_lock hands it to the guard, so every co_return
    // below releases it.
    std::unique_lock<AsyncMutex> held(executor.close_lock, std::adopt_lock);
    // The second and later closes see true here and return success without clearing the cache or
    // closing the backend again.
    if (executor.closed.exchange(true, std::memory_order_acq_rel)) co_return core::Result<void>{};
    executor.schema_cache.clear();
    co_return co_await executor.backend->close();
}

}  // namespace zorv::runtime
