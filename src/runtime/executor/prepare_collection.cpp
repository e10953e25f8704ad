/*
 * Completes a CREATE COLLECTION before planning and checks an ALTER's vector names against the
 * server. When no vectors are declared, complete_create_collection adds the ones the mode implies,
 * sizing the dense vector with probe_dimension and the colbert vector with rerank_multi_dimension.
 * When vectors are declared, it only holds a single one to a model's dimension.
 * check_alter_collection reads the names through cache_schema and hands them to
 * check_alter_vector_names.
 */
#include "runtime/executor/prepare_collection.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/diagnostics.h"
#include "embed/embedding_targets.h"
#include "embed/message_format.h"
#include "runtime/executor/description_read.h"
#include "runtime/executor/probe_dimension.h"
#include "runtime/executor/schema_cache.h"

namespace zorv::runtime {

namespace {

using core::CreateCollectionMode;
using core::Diag;
using embed::format_message;

// The vectors a mode implies when the statement declares none.
struct ModeVectors {
    // The dense name for Dense and Rerank modes; a Hybrid mode may replace it.
    std::string dense = "dense";
    std::optional<std::string> sparse;
    bool colbert = false;
};

ModeVectors mode_vectors(const CreateCollectionMode& mode) {
    ModeVectors out;
    if (const auto* hybrid = std::get_if<CreateCollectionMode::Hybrid>(&mode.value)) {
        // Hybrid keeps the names written in the mode and falls back to "dense" and "sparse".
        out.dense = hybrid->dense_vector.value_or("dense");
        out.sparse = hybrid->sparse_vector.value_or("sparse");
    } else if (std::holds_alternative<CreateCollectionMode::Rerank>(mode.value)) {
        // Rerank always gets "dense", "sparse" and a multivector "colbert".
        out.sparse = "sparse";
        out.colbert = true;
    }
    return out;
}

core::DenseVectorDef dense_def(std::string name, std::uint64_t size, bool multivector) {
    core::DenseVectorDef def;
    def.name = std::move(name);
    def.size = size;
    // Every implied dense vector uses cosine distance.
    def.distance = core::DistanceMetric::Cosine;
    def.multivector = multivector;
    return def;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The size comes from the embedder's multi_dimension first, then from a non-zero setting, and
// otherwise from fallback_multi_dimension. A setting of 0 counts as unset.
std::uint64_t rerank_multi_dimension(const Executor& executor) {
    if (executor.embedder) {
        if (auto dimension = executor.embedder->multi_dimension()) return *dimension;
    }
    if (!executor.settings || executor.settings->multi_dimension == 0) return fallback_multi_dimension;
    return executor.settings->multi_dimension;
}

AsyncResult<void> complete_create_collection(Executor& executor, core::CreateCollection& create) {
    const auto* dense_mode = std::get_if<CreateCollectionMode::Dense>(&create.mode.value);
    std::optional<std::string> model = dense_mode != nullptr ? dense_mode->model : std::nullopt;
    // Only Dense mode carries a model. The model is checked against the embedder only when one is
    // configured.
    if (model && executor.embedder && !executor.embedder->supports_model(*model))
        co_return core::fail(Diag::EmbeddingModel,
                             format_message("embedding model '{}' is not available from the configured embedder",
                                            *model));
    if (!create.vectors.empty()) {
        // Only a single declared vector of a model-based collection is held to the model's size.
        if (!model) co_return core::Result<void>{};
        // The probe runs for any number of declared vectors, so its failure fails the statement
        // even when no size is compared.
        auto dimension = co_await probe_dimension(executor, model);
        if (!dimension) co_return std::unexpected(std::move(dimension).error());
        // One declared vector of size 768 under a model that probes 384 fails; with two or more
        // declared vectors, no size is compared.
        if (create.vectors.size() == 1 && create.vectors.front().size != *dimension)
            co_return core::fail(Diag::EmbeddingDim,
                                 format_message("collection vector dimension {} does not match embedding model '{}' "
                                                "dimension {}",
                                                create.vectors.front().size, *model, *dimension));
        co_return core::Result<void>{};
    }
    // Sparse-only collections stay sparse-only.
    if (dense_mode != nullptr && !model && !create.sparse_vectors.empty()) co_return core::Result<void>{};
    ModeVectors added = mode_vectors(create.mode);
    // `model` may be empty here, for Hybrid, Rerank or a Dense mode without a model, and
    // probe_dimension is then given nullopt.
    auto dimension = co_await probe_dimension(executor, std::move(model));
    if (!dimension) co_return std::unexpected(std::move(dimension).error());
    // The dense vector goes first, then the sparse one, then colbert. A Hybrid mode without names
    // yields "dense" at the probed size plus a sparse "sparse".
    create.vectors.push_back(dense_def(std::move(added.dense), *dimension, false));
    if (added.sparse) {
        core::SparseVectorDef sparse;
        sparse.name = std::move(*added.sparse);
        create.sparse_vectors.push_back(std::move(sparse));
    }
    if (added.colbert) create.vectors.push_back(dense_def("colbert", rerank_multi_dimension(executor), true));
    co_return core::Result<void>{};
}

AsyncResult<void> check_alter_collection(Executor& executor, const core::AlterCollection& alter) {
    const core::CollectionSettings& config = *alter.config;
    // An ALTER that touches no vector names needs no read.
    if (!config.vectors && config.vector_diffs.empty() && config.sparse_vector_diffs.empty())
        co_return core::Result<void>{};
    auto names = co_await cache_schema(executor, alter.collection);
    if (!names) {
        // The server's answer that the collection is missing is the ALTER's answer too; any other
        // failed read leaves the ALTER unsent, and says so.
        if (read_found_no_collection(names.error())) co_return std::unexpected(read_answer(std::move(names).error()));
        co_return std::unexpected(statement_not_sent(std::move(names).error(), alter.collection, "ALTER"));
    }
    co_return check_alter_vector_names(alter, **names);
}

core::Result<void> check_alter_vector_names(const core::AlterCollection& alter, const embed::VectorNameLists& names) {
    // When the server lists no vector names at all, every name passes.
    if (names.dense.empty() && names.sparse.empty()) return {};
    const core::CollectionSettings& config = *alter.config;
    // `config.vectors` alters the unnamed dense vector, so the empty name must be among the dense
    // names.
    if (config.vectors && !contains(names.dense, ""))
        return std::unexpected(embed::unknown_vector_error(alter.collection, "", names.dense, "dense"));
    for (const core::VectorDiff& diff : config.vector_diffs) {
        if (!contains(names.dense, diff.name))
            return std::unexpected(embed::unknown_vector_error(alter.collection, diff.name, names.dense, "dense"));
    }
    for (const core::SparseVectorDiff& diff : config.sparse_vector_diffs) {
        if (!contains(names.sparse, diff.name))
            return std::unexpected(embed::unknown_vector_error(alter.collection, diff.name, names.sparse, "sparse"));
    }
    return {};
}

}  // namespace zorv::runtime
