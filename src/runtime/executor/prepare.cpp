#include "runtime/executor/prepare.h"

#include <utility>

#include "runtime/executor/prepare_collection.h"
#include "runtime/executor/prepare_query.h"
#include "runtime/executor/prepare_upsert.h"

namespace zorv::runtime {
namespace {

// BATCH members are sent as written, except an UPSERT that asks for embeddings: sent as written
// it would lose those vectors, so it is embedded (or refused without an embedder) like any UPSERT.
AsyncResult<void> prepare_batch_upserts(Executor& executor, core::Batch& batch) {
    for (core::Statement& member : batch.statements) {
        if (member.kind() != core::StatementKind::Upsert) continue;
        core::Upsert& upsert = *member.get<core::StatementKind::Upsert>();
        if (!upsert.embedding && upsert.embed.empty()) continue;
        auto prepared = co_await prepare_upsert(executor, upsert);
        if (!prepared) co_return prepared;
    }
    co_return core::Result<void>{};
}

}  // namespace

// Only these kinds need the server's view or the embedder.
AsyncResult<core::Statement> prepare_statement(Executor& executor, core::Statement statement) {
    using Kind = core::StatementKind;
    core::Result<void> done;
    switch (statement.kind()) {
        case Kind::Query: done = co_await prepare_query(executor, *statement.get<Kind::Query>()); break;
        case Kind::Upsert: done = co_await prepare_upsert(executor, *statement.get<Kind::Upsert>()); break;
        case Kind::CreateCollection:
            done = co_await complete_create_collection(executor, *statement.get<Kind::CreateCollection>());
            break;
        case Kind::AlterCollection:
            done = co_await check_alter_collection(executor, *statement.get<Kind::AlterCollection>());
            break;
        case Kind::Batch: done = co_await prepare_batch_upserts(executor, *statement.get<Kind::Batch>()); break;
        default: break;
    }
    if (!done) co_return std::unexpected(std::move(done).error());
    co_return std::move(statement);
}

}  // namespace zorv::runtime
