#include "runtime/executor/prepare_upsert.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/diagnostics.h"
#include "core/text.h"
#include "embed/embedding_dimension.h"
#include "embed/embedding_targets.h"
#include "embed/upsert_embedding.h"
#include "embed/vector_names.h"
#include "runtime/executor/auto_create.h"
#include "runtime/executor/schema_cache.h"

namespace zorv::runtime {

namespace {

using SchemaPtr = std::shared_ptr<const protocol::CollectionSchema>;

constexpr std::array<std::string_view, 3> kTextKeys = {"content", "body", "text"};

bool is_text_entry(const core::LiteralEntry& entry) {
    if (!entry.second.is(core::Literal::Kind::Str) || entry.second.as_str().empty()) return false;
    for (std::string_view key : kTextKeys) {
        if (core::equals_ignore_case(entry.first, key)) return true;
    }
    return false;
}

// Without a collection to match against, text rows get a "dense" and a "sparse" vector.
core::UpsertEmbedding implicit_hybrid() {
    core::UpsertEmbedding::Hybrid hybrid;
    hybrid.dense_vector = "dense";
    hybrid.sparse_vector = "sparse";
    return core::UpsertEmbedding{std::move(hybrid)};
}

std::vector<std::string> without(const std::vector<std::string>& names, const std::vector<std::string>& drop) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (std::find(drop.begin(), drop.end(), name) == drop.end()) out.push_back(name);
    }
    return out;
}

// The embedding clauses matched against an existing collection's vectors.
core::Result<void> resolve_against_schema(core::Upsert& upsert, const protocol::CollectionSchema& schema,
                                          bool text_rows) {
    const embed::VectorNameLists names = embed::vector_name_lists(schema);
    if (text_rows) {
        upsert.embedding =
            ZORV_TRY(embed::infer_embedding_targets(upsert.collection, without(names.dense, names.multivector),
                                                    names.sparse, names.multivector));
    }
    return embed::resolve_embedding_targets(upsert, names);
}

// A read that the server never answered, or answered with its own failure: the write would meet the
// same server, so it is not sent. A refusal (401, 403, another 4xx) is the server's answer instead.
bool server_side_failure(const core::ZorvError& error) {
    if (error.kind == core::ErrorKind::Transport || error.code == core::diag_code(core::Diag::BackendRead)) return true;
    for (const auto& [key, value] : error.fields) {
        if (key == "status_code") return value.size() == 3 && value.front() == '5';
        if (key == "grpc_code") return value == "4" || value == "13" || value == "14";
    }
    return false;
}

core::ZorvError unread_description(core::ZorvError error, const std::string& collection) {
    error.message = "the description of collection '" + collection +
                    "' could not be read, so the UPSERT was not sent: " + error.message;
    return error;
}

bool is_text_row(const core::UpsertRow& row) {
    const auto* point = std::get_if<core::UpsertRow::Point>(&row.value);
    return point != nullptr && !point->vectors && std::ranges::any_of(point->payload, is_text_entry);
}

bool has_vector_rows(const core::Upsert& upsert) {
    return std::ranges::any_of(upsert.points, [](const core::UpsertRow& row) {
        const auto* point = std::get_if<core::UpsertRow::Point>(&row.value);
        return point != nullptr && point->vectors;
    });
}

bool has_written_targets(const core::Upsert& upsert) { return upsert.embedding || !upsert.embed.empty(); }

// A target the statement did not write embeds the text rows alone: rows with vectors of their own,
// and rows whose text is under another key, are written as given.
AsyncResult<void> embed_text_rows(const embed::Embedder& embedder, core::Upsert& upsert) {
    core::Upsert text_rows;
    text_rows.collection = upsert.collection;
    text_rows.embedding = upsert.embedding;
    std::vector<std::size_t> positions;
    for (std::size_t at = 0; at < upsert.points.size(); ++at) {
        if (!is_text_row(upsert.points[at])) continue;
        positions.push_back(at);
        text_rows.points.push_back(std::move(upsert.points[at]));
    }
    auto embedded = co_await embed::resolve_upsert_embeddings(embedder, text_rows);
    for (std::size_t i = 0; i < positions.size(); ++i) upsert.points[positions[i]] = std::move(text_rows.points[i]);
    co_return embedded;
}

}  // namespace

bool has_text_rows(const core::Upsert& upsert) {
    return !has_written_targets(upsert) && std::ranges::any_of(upsert.points, is_text_row);
}

AsyncResult<SchemaPtr> existing_schema(Executor& executor, std::string collection) {
    if (SchemaPtr cached = cached_schema(executor, collection)) co_return cached;
    auto exists = co_await executor.backend->collection_exists(collection);
    if (!exists) co_return std::unexpected(std::move(exists).error());
    if (!*exists) co_return SchemaPtr();
    co_return co_await refresh_schema(executor, std::move(collection));
}

AsyncResult<SchemaPtr> upsert_schema(Executor& executor, std::string collection, UnreadSchema unread) {
    auto schema = co_await existing_schema(executor, collection);
    if (schema) co_return schema;
    if (unread == UnreadSchema::SendWhenRefused && !server_side_failure(schema.error())) co_return SchemaPtr();
    co_return std::unexpected(unread_description(std::move(schema).error(), collection));
}

AsyncResult<SchemaPtr> settle_upsert_targets(Executor& executor, core::Upsert& upsert) {
    const bool written = has_written_targets(upsert);
    const bool text_rows = has_text_rows(upsert);
    if (!written && !text_rows && !has_vector_rows(upsert)) co_return SchemaPtr();
    // Targets need the collection; rows that only bring vectors go as written when the server refused the read.
    const UnreadSchema unread = written || text_rows ? UnreadSchema::Fail : UnreadSchema::SendWhenRefused;
    auto schema = co_await upsert_schema(executor, upsert.collection, unread);
    if (!schema) co_return std::unexpected(std::move(schema).error());
    if (!*schema) {
        if (text_rows) upsert.embedding = implicit_hybrid();
        co_return SchemaPtr();
    }
    if (!written) embed::apply_single_vector_name(upsert, **schema);
    if (written || text_rows) {
        if (auto resolved = resolve_against_schema(upsert, **schema, text_rows); !resolved)
            co_return std::unexpected(std::move(resolved).error());
    }
    co_return std::move(*schema);
}

AsyncResult<void> prepare_upsert(Executor& executor, core::Upsert& upsert) {
    const bool written = has_written_targets(upsert);
    // Without an embedder the clauses would be dropped and the rows written without those vectors.
    if (!executor.embedder && written) {
        co_return core::fail(core::Diag::Embedding,
                             "UPSERT into '" + upsert.collection +
                                 "' asks for embeddings (EMBED or USING \xE2\x80\xA6 MODEL) but the client has no "
                                 "embedder; configure Client(embedder=\xE2\x80\xA6) or give the vectors");
    }
    auto schema = co_await settle_upsert_targets(executor, upsert);
    if (!schema) co_return std::unexpected(std::move(schema).error());
    if (std::shared_ptr<const embed::Embedder> embedder = executor.embedder) {
        core::Result<void> embedded;
        if (written) embedded = co_await embed::resolve_upsert_embeddings(*embedder, upsert);
        else if (upsert.embedding) embedded = co_await embed_text_rows(*embedder, upsert);
        if (!embedded) co_return embedded;
    }
    if (upsert.embedding) {
        auto created = co_await create_missing_collection(executor, upsert);
        if (!created) co_return created;
    }
    if (!*schema) co_return core::Result<void>{};
    co_return check_row_sizes(executor, upsert, **schema);
}

core::Result<void> check_row_sizes(Executor& executor, const core::Upsert& upsert,
                                   const protocol::CollectionSchema& schema) {
    auto sizes = embed::check_embedding_dimension(upsert, schema);
    // The schema may be a cached one that another client has since replaced: the next UPSERT reads it
    // afresh rather than refusing for good.
    if (!sizes) executor.schema_cache.erase(upsert.collection);
    return sizes;
}

}  // namespace zorv::runtime
