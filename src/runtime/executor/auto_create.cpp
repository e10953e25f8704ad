/*
 * Creates the collection an UPSERT targets when it does not exist yet, shaped by the UPSERT's
 * embedding targets. agree_auto_collection folds every target leaf into one shape and refuses
 * differing vector names or models. auto_collection_plan turns that shape into a CreateCollection
 * operation. create_missing_collection ties these together: it asks the backend whether the
 * collection exists and probes the model's dimension only when a dense vector is needed.
 */
#include "runtime/executor/auto_create.h"

#include <utility>

#include "core/diagnostics.h"
#include "embed/message_format.h"
#include "runtime/executor/description_read.h"
#include "runtime/executor/probe_dimension.h"

namespace zorv::runtime {

namespace {

// Keeps the first value given; a later different one is a conflict named by `what`.
core::Result<void> agree(std::string_view collection, std::optional<std::string>& kept,
                         const std::optional<std::string>& leaf, std::string_view what) {
    // A leaf without a value neither sets nor conflicts: for leaves giving none, "a", "a", "b",
    // kept becomes "a" and the fourth leaf fails.
    if (!leaf) return {};
    if (!kept) {
        kept = leaf;
        return {};
    }
    if (*kept == *leaf) return {};
    return core::fail(core::Diag::EmbeddingTopology,
                      embed::format_message("cannot auto-create collection '{}': conflicting {} '{}' vs '{}'; create "
                                            "the collection explicitly",
                                            collection, what, *kept, *leaf));
}

}  // namespace

core::Result<AutoCollectionShape> agree_auto_collection(std::string_view collection,
                                                        const std::vector<embed::TargetLeaf>& leaves) {
    AutoCollectionShape shape;
    for (const embed::TargetLeaf& leaf : leaves) {
        // Vector names are compared only among leaves of that kind, but the model is compared for
        // every leaf.
        if (leaf.dense) ZORV_CHECK(agree(collection, shape.dense_vector, leaf.dense_vector, "dense vector names"));
        if (leaf.sparse) ZORV_CHECK(agree(collection, shape.sparse_vector, leaf.sparse_vector, "sparse vector names"));
        ZORV_CHECK(agree(collection, shape.model, leaf.model, "embedding models"));
        // Each flag becomes true as soon as any leaf has that kind.
        shape.dense = shape.dense || leaf.dense;
        shape.sparse = shape.sparse || leaf.sparse;
    }
    return shape;
}

plan::PlanOp auto_collection_plan(std::string collection, const AutoCollectionShape& shape, std::uint64_t dimension) {
    plan::PlanCollectionConfig config;
    if (shape.dense) {
        plan::PlanVectorParams params;
        params.size = dimension;
        // A dense vector uses cosine distance with the probed size and is named "dense" when no
        // leaf named it.
        params.distance = plan::PlanDistance::Cosine;
        plan::VectorNameMap<plan::PlanVectorParams> vectors;
        vectors.emplace(shape.dense_vector.value_or("dense"), std::move(params));
        config.vectors = plan::PlanVectors(std::move(vectors));
    }
    if (shape.sparse) {
        plan::VectorNameMap<plan::PlanSparseVectorParams> sparse;
        // A sparse vector gets the Idf modifier and no other parameters, and is named "sparse"
        // when no leaf named it.
        sparse.emplace(shape.sparse_vector.value_or("sparse"),
                       plan::PlanSparseVectorParams{std::nullopt, plan::PlanSparseModifier::Idf});
        config.sparse_vectors = std::move(sparse);
    }
    return plan::make_op<plan::PlanOpKind::CreateCollection>(
        plan::CreateCollectionOp{std::move(collection), std::move(config)});
}

AsyncResult<void> create_missing_collection(Executor& executor, const core::Upsert& upsert) {
    const std::vector<embed::TargetLeaf> leaves = embed::collect_tree_leaves(*upsert.embedding);
    // No leaves means nothing to create and no server call.
    if (leaves.empty()) co_return core::Result<void>{};
    // The shape is checked before any server call, so conflicting leaves fail without contacting
    // the server.
    auto shape = agree_auto_collection(upsert.collection, leaves);
    if (!shape) co_return std::unexpected(std::move(shape).error());
    auto exists = co_await executor.backend->collection_exists(upsert.collection);
    // A failed existence check is wrapped by statement_not_sent, naming the collection and UPSERT.
    if (!exists) co_return std::unexpected(statement_not_sent(std::move(exists).error(), upsert.collection, "UPSERT"));
    if (*exists) co_return core::Result<void>{};
    // For a sparse-only shape the dimension stays 0, and auto_collection_plan reads it only for a
    // dense vector.
    std::uint64_t dimension = 0;
    if (shape->dense) {
        auto probed = co_await probe_dimension(executor, shape->model);
        if (!probed) co_return std::unexpected(std::move(probed).error());
        dimension = *probed;
    }
    plan::PlanOp op = auto_collection_plan(upsert.collection, *shape, dimension);
    // The creation reply is discarded; only its failure is passed on.
    auto created = co_await executor.backend->execute(std::move(op));
    if (!created) co_return std::unexpected(std::move(created).error());
    co_return core::Result<void>{};
}

}  // namespace zorv::runtime
