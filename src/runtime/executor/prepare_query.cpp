/*
 * Prepares a QUERY in two steps. It first resolves vector names from the cached schema, then, when
 * an embedder is present, turns the query's inputs into vectors and writes them back into the
 * query. A read that the server answered but that gave no description yields an UnreadDescription,
 * which lets the query go as written. That value is returned on success and appended to an
 * embedding failure.
 */
#include "runtime/executor/prepare_query.h"

#include <string>
#include <utility>
#include <vector>

#include "embed/embedding_cursor.h"
#include "embed/query_embedding.h"
#include "embed/query_vector_kinds.h"
#include "runtime/executor/schema_cache.h"

namespace zorv::runtime {

using Unread = std::optional<UnreadDescription>;

AsyncResult<Unread> prepare_query(Executor& executor, core::Query& query) {
    auto named = co_await resolve_query_names(executor, query);
    // Without an embedder, the naming step is the whole outcome. A failed naming step returns
    // before any embedding.
    if (!named || !executor.embedder) co_return named;
    auto embedded = co_await embed_query_inputs(executor.embedder, query);
    if (!embedded) {
        // `*named` holds a description when the read failed but the query went on as written.
        if (*named) co_return std::unexpected(failed_unrefined(std::move(embedded).error(), **named));
        co_return std::unexpected(std::move(embedded).error());
    }
    co_return named;
}

AsyncResult<Unread> resolve_query_names(Executor& executor, core::Query& query) {
    // A settled query costs no schema lookup.
    if (!query.collection.name || !embed::query_needs_client_embedding(query)) co_return Unread();
    std::string collection = *query.collection.name;
    auto names = co_await cache_schema(executor, collection);
    if (!names) {
        // The names written go to the server as they stand when it answered the read at all, unless
        // its answer was that the collection is missing: that is the QUERY's answer too.
        if (embed::query_leaves_vector_unnamed(query) || !read_was_answered(names.error()) ||
            read_found_no_collection(names.error())) {
            co_return std::unexpected(statement_not_sent(std::move(names).error(), collection, "QUERY"));
        }
        co_return UnreadDescription{std::move(collection), std::move(names).error()};
    }
    if (auto resolved = embed::resolve_query_vector_names(query, collection, **names); !resolved) {
        co_return std::unexpected(std::move(resolved).error());
    }
    co_return Unread();
}

AsyncResult<void> embed_query_inputs(std::shared_ptr<const embed::Embedder> embedder, core::Query& query) {
    std::vector<embed::EmbeddingJob> jobs;
    // Jobs are collected from index 0, and the cursor later walks the outputs in the same order as
    // the jobs.
    if (auto checked = embed::check_query_vector_kinds(query, jobs, 0); !checked) co_return checked;
    auto outputs = co_await embed::resolve_query_embeddings(std::move(embedder), jobs);
    if (!outputs) co_return std::unexpected(std::move(outputs).error());
    embed::EmbeddingCursor cursor{std::move(jobs), std::move(*outputs), 0};
    if (auto written = embed::start_query_write_back(query, cursor); !written) co_return written;
    co_return embed::finish_embedding_cursor(std::move(cursor));
}

}  // namespace zorv::runtime
