// Preparing an UPSERT: embedding targets settled against the collection (or a single named
// vector given to unnamed row vectors), rows embedded on the client, a missing collection created
// for an embedding specification, and row vectors checked against the collection's sizes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/ast/mutation.h"
#include "protocol/collection_schema.h"
#include "runtime/executor.h"
#include "runtime/executor/description_read.h"

namespace zorv::runtime {

// Rewrites `upsert` in place; the caller owns it until the awaitable completes. Returns the failed
// read of a description that would only have refined the rows, which then go as written.
AsyncResult<std::optional<UnreadDescription>> prepare_upsert(Executor& executor, core::Upsert& upsert);

// True when some row carries one unnamed vector, which a collection's description may name.
bool has_unnamed_vectors(const core::Upsert& upsert);

// A collection's description as an UPSERT found it.
struct UpsertDescription {
    std::shared_ptr<const protocol::CollectionSchema> schema;  // null: no such collection, or `unread`
    bool cached = false;  // read before this statement, so perhaps older than the collection
    std::optional<UnreadDescription> unread;
};

// The cached description, else the server's when the collection exists. A read the server did not
// answer fails with statement_not_sent; so does any failed read that `use` requires.
AsyncResult<UpsertDescription> upsert_description(Executor& executor, std::string collection, DescriptionUse use);

}  // namespace zorv::runtime
