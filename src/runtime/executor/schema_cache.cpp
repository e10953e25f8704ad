/*
 * Keeps the executor's per-collection schema cache: a lookup reads the cache first and, on a miss,
 * fetches collection_info, derives the vector name lists and stores both as one shared entry.
 * refresh_schema and cache_schema share get_or_fetch and hand back different halves of that entry,
 * while cached_schema only reads. schema_for_dispatch sends single operations and evicts a
 * collection's entry after successful DDL or a backend refusal.
 */
#include "runtime/executor/schema_cache.h"

#include <utility>

#include "plan/schema_ddl.h"

namespace zorv::runtime {
namespace {

// A miss: the lock is not held while collection_info is awaited. A concurrent miss of the same
// collection also fetches, and the later insert wins; each caller keeps what it fetched.
AsyncResult<SchemaCacheEntry> fetch_entry(Executor& executor, std::string collection) {
    auto fetched = co_await executor.backend->collection_info(collection);
    // A failed fetch stores nothing, so the next lookup of the collection fetches again.
    if (!fetched) co_return std::unexpected(std::move(fetched).error());
    auto schema = std::make_shared<const protocol::CollectionSchema>(std::move(*fetched));
    // The names are derived from the same fetched schema, so both halves of an entry always agree.
    auto names = std::make_shared<const embed::VectorNameLists>(embed::schema_vector_names(*schema));
    SchemaCacheEntry entry{std::move(schema), std::move(names)};
    executor.schema_cache.insert(std::move(collection), entry);
    co_return entry;
}

AsyncResult<SchemaCacheEntry> get_or_fetch(Executor& executor, std::string collection) {
    // A hit returns the stored entry without awaiting the backend.
    if (auto entry = executor.schema_cache.find(collection)) co_return std::move(*entry);
    co_return co_await fetch_entry(executor, std::move(collection));
}

}  // namespace

std::shared_ptr<const protocol::CollectionSchema> cached_schema(const Executor& executor, std::string_view collection) {
    auto entry = executor.schema_cache.find(collection);
    if (!entry) return nullptr;
    return std::move(entry->schema);
}

AsyncResult<std::shared_ptr<const protocol::CollectionSchema>> refresh_schema(Executor& executor,
                                                                              std::string collection) {
    auto entry = co_await get_or_fetch(executor, std::move(collection));
    if (!entry) co_return std::unexpected(std::move(entry).error());
    co_return std::move(entry->schema);
}

AsyncResult<std::shared_ptr<const embed::VectorNameLists>> cache_schema(Executor& executor, std::string collection) {
    auto entry = co_await get_or_fetch(executor, std::move(collection));
    if (!entry) co_return std::unexpected(std::move(entry).error());
    co_return std::move(entry->names);
}

AsyncResult<protocol::BackendReply> schema_for_dispatch(Executor& executor, plan::PlanOp op) {
    // The names are copied before the operation moves into the backend.
    auto changed = plan::schema_changed_collection(op);
    std::optional<std::string> evict = changed ? std::optional<std::string>(*changed) : std::nullopt;
    auto named = plan::vector_named_collection(op);
    std::optional<std::string> named_from = named ? std::optional<std::string>(*named) : std::nullopt;
    auto reply = co_await executor.backend->execute(std::move(op));
    // Eviction follows only a successful reply; a failed DDL leaves the cached entry in place.
    if (reply && evict) executor.schema_cache.erase(*evict);
    // Only a failed reply reaches forget_after_refusal, which then checks the error kind itself.
    if (!reply && named_from) forget_after_refusal(executor, *named_from, reply.error());
    co_return reply;
}

void forget_after_refusal(Executor& executor, const std::string& collection, const core::ZorvError& error) {
    // Other error kinds, such as transport failures, keep the entry, since the server never judged
    // the names.
    if (error.kind == core::ErrorKind::Backend) executor.schema_cache.erase(collection);
}

}  // namespace zorv::runtime
