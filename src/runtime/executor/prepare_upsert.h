// Preparing an UPSERT: embedding targets settled against the collection (or a single named
// vector given to unnamed row vectors), rows embedded on the client, a missing collection created
// for an embedding specification, and row vectors checked against the collection's sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ast/mutation.h"
#include "protocol/collection_schema.h"
#include "runtime/executor.h"

namespace zorv::runtime {

// Rewrites `upsert` in place; the caller owns it until the awaitable completes.
AsyncResult<void> prepare_upsert(Executor& executor, core::Upsert& upsert);

// True when the statement has no embedding clauses and some row without vectors carries a
// non-empty text under "content", "body" or "text" (any ASCII case): a text row.
bool has_text_rows(const core::Upsert& upsert);

// Settles the statement's targets before embedding (a target inferred from the collection when it
// has text rows, single-vector names for unnamed row vectors); returns the collection's schema when
// it has one for the dimension check, else null. A statement with neither targets nor row vectors
// reads nothing.
AsyncResult<std::shared_ptr<const protocol::CollectionSchema>> settle_upsert_targets(Executor& executor,
                                                                                     core::Upsert& upsert);

// The cached schema, else the server's when the collection exists; null when it does not.
AsyncResult<std::shared_ptr<const protocol::CollectionSchema>> existing_schema(Executor& executor,
                                                                               std::string collection);

// The rows' vector sizes against the collection's (ZORV-EMBEDDING-DIM); a refusal drops the cached
// schema.
core::Result<void> check_row_sizes(Executor& executor, const core::Upsert& upsert,
                                   const protocol::CollectionSchema& schema);

// What a failed read of the schema does to an UPSERT. A read the server did not answer (or answered
// with 5xx, UNAVAILABLE or INTERNAL) always fails it, since its write would meet the same server.
enum class UnreadSchema : std::uint8_t {
    Fail,             // every failure fails the UPSERT
    SendWhenRefused,  // a refusal counts as no schema: the rows go as written, for the server to judge
};

// existing_schema for an UPSERT: a failure that ends it says that the collection's description could
// not be read, with the read's code, kind and fields.
AsyncResult<std::shared_ptr<const protocol::CollectionSchema>> upsert_schema(Executor& executor, std::string collection,
                                                                             UnreadSchema unread);

}  // namespace zorv::runtime
