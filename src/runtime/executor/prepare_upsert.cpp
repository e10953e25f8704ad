#include "runtime/executor/prepare_upsert.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/diagnostics.h"
#include "embed/default_text.h"
#include "embed/embedding_dimension.h"
#include "embed/embedding_targets.h"
#include "embed/upsert_embedding.h"
#include "embed/vector_names.h"
#include "runtime/executor/auto_create.h"
#include "runtime/executor/schema_cache.h"

namespace zorv::runtime {

namespace {

using SchemaPtr = std::shared_ptr<const protocol::CollectionSchema>;
using Unread = std::optional<UnreadDescription>;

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

bool has_written_targets(const core::Upsert& upsert) { return upsert.embedding || !upsert.embed.empty(); }

const core::UpsertRow::Point* point_of(const core::UpsertRow& row) {
    return std::get_if<core::UpsertRow::Point>(&row.value);
}

bool is_text_row(const core::UpsertRow& row, std::span<const std::string_view> fields) {
    const auto* point = point_of(row);
    return point != nullptr && !point->vectors && embed::payload_text(point->payload, fields) != nullptr;
}

// An embedder embeds a text under any of the default keys. Without one, only a text under the
// primary keys counts: it asks for the collection that would hold its vectors.
std::span<const std::string_view> text_fields(const Executor& executor) {
    if (executor.embedder) return embed::default_text_fields;
    return embed::primary_text_fields;
}

bool has_text_rows(const Executor& executor, const core::Upsert& upsert) {
    const auto fields = text_fields(executor);
    return !has_written_targets(upsert) && std::ranges::any_of(upsert.points, [fields](const core::UpsertRow& row) {
        return is_text_row(row, fields);
    });
}

bool creates_for_text(const core::Upsert& upsert) {
    return std::ranges::any_of(upsert.points,
                               [](const core::UpsertRow& row) { return is_text_row(row, embed::primary_text_fields); });
}

bool has_vector_rows(const core::Upsert& upsert) {
    return std::ranges::any_of(upsert.points, [](const core::UpsertRow& row) {
        const auto* point = point_of(row);
        return point != nullptr && point->vectors;
    });
}

// Whether the statement reads its collection's description, and what for. Rows that all name their
// vectors need none without an embedder: the server checks their sizes.
std::optional<DescriptionUse> description_use(const Executor& executor, const core::Upsert& upsert) {
    if (has_written_targets(upsert) || has_text_rows(executor, upsert)) return DescriptionUse::Require;
    if (has_unnamed_vectors(upsert) || (executor.embedder && has_vector_rows(upsert))) return DescriptionUse::Refine;
    return std::nullopt;
}

// A target the statement did not write embeds the text rows alone: rows with vectors of their own
// are written as given.
AsyncResult<void> embed_text_rows(const embed::Embedder& embedder, core::Upsert& upsert) {
    core::Upsert text_rows;
    text_rows.collection = upsert.collection;
    text_rows.embedding = upsert.embedding;
    std::vector<std::size_t> positions;
    for (std::size_t at = 0; at < upsert.points.size(); ++at) {
        if (!is_text_row(upsert.points[at], embed::default_text_fields)) continue;
        positions.push_back(at);
        text_rows.points.push_back(std::move(upsert.points[at]));
    }
    auto embedded = co_await embed::resolve_upsert_embeddings(embedder, text_rows);
    for (std::size_t i = 0; i < positions.size(); ++i) upsert.points[positions[i]] = std::move(text_rows.points[i]);
    co_return embedded;
}

// Targets settled against `schema` (an unnamed row vector named after a collection's single one), or
// the implicit one for text rows bound for a missing collection.
core::Result<void> settle_targets(const Executor& executor, core::Upsert& upsert, const SchemaPtr& schema) {
    const bool written = has_written_targets(upsert);
    const bool text_rows = has_text_rows(executor, upsert);
    if (!schema) {
        if (text_rows && creates_for_text(upsert)) upsert.embedding = implicit_hybrid();
        return {};
    }
    if (!written) embed::apply_single_vector_name(upsert, *schema);
    if (!written && !text_rows) return {};
    return resolve_against_schema(upsert, *schema, text_rows);
}

// Everything after the description read: targets, embeddings, a missing collection created, and
// the rows' sizes checked against the description.
AsyncResult<void> prepare_with(Executor& executor, core::Upsert& upsert, SchemaPtr schema) {
    const bool written = has_written_targets(upsert);
    if (auto settled = settle_targets(executor, upsert, schema); !settled) co_return settled;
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
    if (!schema) co_return core::Result<void>{};
    co_return embed::check_embedding_dimension(upsert, *schema);
}

}  // namespace

bool has_unnamed_vectors(const core::Upsert& upsert) {
    return std::ranges::any_of(upsert.points, [](const core::UpsertRow& row) {
        const auto* point = point_of(row);
        return point != nullptr && point->vectors && point->vectors->is(core::PointVectors::Kind::Unnamed);
    });
}

AsyncResult<UpsertDescription> upsert_description(Executor& executor, std::string collection, DescriptionUse use) {
    if (SchemaPtr cached = cached_schema(executor, collection)) co_return UpsertDescription{cached, true, {}};
    auto exists = co_await executor.backend->collection_exists(collection);
    core::Result<SchemaPtr> schema = SchemaPtr();
    if (!exists) schema = std::unexpected(std::move(exists).error());
    else if (*exists) schema = co_await refresh_schema(executor, collection);
    if (schema) co_return UpsertDescription{std::move(*schema), false, {}};
    if (use == DescriptionUse::Require || !read_was_answered(schema.error())) {
        co_return std::unexpected(statement_not_sent(std::move(schema).error(), collection, "UPSERT"));
    }
    co_return UpsertDescription{nullptr, false, UnreadDescription{std::move(collection), std::move(schema).error()}};
}

AsyncResult<Unread> prepare_upsert(Executor& executor, core::Upsert& upsert) {
    // Without an embedder the clauses would be dropped and the rows written without those vectors.
    if (!executor.embedder && has_written_targets(upsert)) {
        co_return core::fail(core::Diag::Embedding,
                             "UPSERT into '" + upsert.collection +
                                 "' asks for embeddings (EMBED or USING \xE2\x80\xA6 MODEL) but the client has no "
                                 "embedder; configure Client(embedder=\xE2\x80\xA6) or give the vectors");
    }
    const std::optional<DescriptionUse> use = description_use(executor, upsert);
    if (!use) co_return Unread();
    auto description = co_await upsert_description(executor, upsert.collection, *use);
    if (!description) co_return std::unexpected(std::move(description).error());
    // A cached description may be older than the collection: a size refusal reads it afresh once,
    // and the rows are prepared again as they were written. Rows that only bring named vectors are
    // not rewritten, so they need no copy.
    std::optional<core::Upsert> as_written;
    if (description->cached && (*use == DescriptionUse::Require || has_unnamed_vectors(upsert))) as_written = upsert;
    auto prepared = co_await prepare_with(executor, upsert, description->schema);
    if (!prepared && description->cached && prepared.error().code == core::diag_code(core::Diag::EmbeddingDim)) {
        executor.schema_cache.erase(upsert.collection);
        if (as_written) upsert = std::move(*as_written);
        description = co_await upsert_description(executor, upsert.collection, *use);
        if (!description) co_return std::unexpected(std::move(description).error());
        prepared = co_await prepare_with(executor, upsert, description->schema);
    }
    if (!prepared) co_return std::unexpected(std::move(prepared).error());
    // Unchecked rows sent without waiting could be acknowledged and dropped (an unknown vector name):
    // waiting lets the server's refusal reach the caller. Rows for a collection the read found
    // missing are unchecked too: the 404 may not have been the server's, or the collection may
    // have been made since. A written WAIT stands.
    if ((description->unread || !description->schema) && !upsert.wait) upsert.wait = true;
    co_return std::move(description->unread);
}

}  // namespace zorv::runtime
