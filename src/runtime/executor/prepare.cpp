#include "runtime/executor/prepare.h"

#include <optional>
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
        // An embedding clause requires the description: a failed read fails the member. A member
        // waits as the BATCH header says, whatever the preparation chose for it alone.
        const std::optional<bool> written_wait = upsert.wait;
        auto prepared = co_await prepare_upsert(executor, upsert);
        if (!prepared) co_return std::unexpected(std::move(prepared).error());
        upsert.wait = written_wait;
    }
    co_return core::Result<void>{};
}

// The outcome of a preparation that may leave the statement as written, its unread description kept.
core::Result<void> keep_unread(core::Result<std::optional<UnreadDescription>> prepared,
                               std::optional<UnreadDescription>& unread) {
    if (!prepared) return std::unexpected(std::move(prepared).error());
    unread = std::move(*prepared);
    return {};
}

}  // namespace

// Only these kinds need the server's view or the embedder.
AsyncResult<PreparedStatement> prepare_statement(Executor& executor, core::Statement statement) {
    using Kind = core::StatementKind;
    core::Result<void> done;
    std::optional<UnreadDescription> unread;
    switch (statement.kind()) {
        case Kind::Query:
            done = keep_unread(co_await prepare_query(executor, *statement.get<Kind::Query>()), unread);
            break;
        case Kind::Upsert:
            done = keep_unread(co_await prepare_upsert(executor, *statement.get<Kind::Upsert>()), unread);
            break;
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
    co_return PreparedStatement{std::move(statement), std::move(unread)};
}

}  // namespace zorv::runtime
