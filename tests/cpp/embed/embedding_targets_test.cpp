// Vector names of a collection and the targets of UPSERT embeddings matched against them.
#include "embed/embedding_targets.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/fmt/statement.h"
#include "test_support.h"

namespace zorv::embed {
namespace {
namespace embedding_targets_test {

using core::StatementKind;
using core::test_support::must_parse;
using Names = std::vector<std::string>;

// Builds one dense vector description with a fixed size of 4. Passing multivector=true sets the
// multivector field to an empty JSON object, and the "unnamed_multivector" case shows that this
// alone puts the vector's name into the third (multivector) list.
protocol::DenseVectorInfo dense(std::optional<std::string> name, bool multivector = false) {
    protocol::DenseVectorInfo info;
    info.name = std::move(name);
    info.size = 4;
    if (multivector) info.multivector = plan::JsonObject{};
    return info;
}

// Assembles a collection schema from three inputs: the decoded dense vectors, the sparse names
// (each pushed with both of its other fields left empty) and an optional plain list of dense
// names.
protocol::CollectionSchema schema_of(std::vector<protocol::DenseVectorInfo> vectors, const Names& sparse,
                                     Names dense_names = {}) {
    protocol::CollectionSchema schema;
    schema.schema.vectors = std::move(vectors);
    // This plain list is separate from `vectors`. The "undecodable_vectors_use_dense_names" case
    // shows the dense names taken from it when `vectors` is empty.
    schema.schema.dense_vectors = std::move(dense_names);
    for (const std::string& name : sparse) schema.schema.sparse_vectors.push_back({name, std::nullopt, std::nullopt});
    return schema;
}

// --- the two name lists ---------------------------------------------------------------------------

struct ListsCase {
    // Used by PrintTo and by the suite's name generator, so each case appears under this name in
    // test output.
    const char* name;
    protocol::CollectionSchema schema;
    VectorNameLists lists;   // vector_name_lists
    VectorNameLists cached;  // schema_vector_names
};

// gtest calls this to describe a failing parameter, so failures show the case name rather than a
// dump of the whole struct.
void PrintTo(const ListsCase& c, std::ostream* os) { *os << c.name; }

class VectorNameListsOf : public testing::TestWithParam<ListsCase> {};

// Each schema is checked against both functions, each with its own expected triple. As the cases
// show, the triple holds the dense, sparse and multivector names in that order.
TEST_P(VectorNameListsOf, BothForms) {
    EXPECT_EQ(vector_name_lists(GetParam().schema), GetParam().lists);
    EXPECT_EQ(schema_vector_names(GetParam().schema), GetParam().cached);
}

// Two cases show the functions differ. With no vectors at all, vector_name_lists still yields one
// unnamed dense name {""} while schema_vector_names yields none. An unnamed multivector appears in
// the multivector list only for vector_name_lists.
INSTANTIATE_TEST_SUITE_P(
    Cases, VectorNameListsOf,
    testing::Values(ListsCase{"one_unnamed", schema_of({dense(std::nullopt)}, {}), {{""}, {}, {}}, {{""}, {}, {}}},
                    ListsCase{"nothing", schema_of({}, {}), {{""}, {}, {}}, {{}, {}, {}}},
                    ListsCase{"unnamed_multivector",
                              schema_of({dense(std::nullopt, true)}, {"s"}),
                              {{""}, {"s"}, {""}},
                              {{""}, {"s"}, {}}},
                    ListsCase{"named_with_sparse",
                              schema_of({dense("a"), dense("colbert", true)}, {"s1", "s2"}),
                              {{"a", "colbert"}, {"s1", "s2"}, {"colbert"}},
                              {{"a", "colbert"}, {"s1", "s2"}, {"colbert"}}},
                    ListsCase{"undecodable_vectors_use_dense_names",
                              schema_of({}, {}, {"x", "y"}),
                              {{"x", "y"}, {}, {}},
                              {{"x", "y"}, {}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- inference ------------------------------------------------------------------------------------

std::string target_text(const EmbeddingTarget& target) {
    // Parses a fixed UPSERT and attaches the target, then formats the statement. An inferred
    // target is thus compared as readable statement text, and every expected success string begins
    // with this same UPSERT prefix.
    core::Upsert upsert = must_parse<StatementKind::Upsert>("UPSERT INTO d VALUES {id: 1}");
    upsert.embedding = target;
    return core::format_statement(core::Statement{std::move(upsert)});
}

struct InferCase {
    const char* name;
    Names dense;
    Names sparse;
    Names multi;
    const char* outcome;  // the statement text with the target, or the error message
};

void PrintTo(const InferCase& c, std::ostream* os) { *os << c.name; }

class InferEmbeddingTargets : public testing::TestWithParam<InferCase> {};

TEST_P(InferEmbeddingTargets, FromTheCollectionsVectors) {
    const InferCase& c = GetParam();
    // The collection name "docs" appears only in the error messages. The three name lists are
    // dense, sparse and multivector.
    auto target = infer_embedding_targets("docs", c.dense, c.sparse, c.multi);
    // Every refusal must carry the topology code and the Execution kind before its message is
    // compared.
    if (!target) {
        EXPECT_EQ(target.error().code, "ZORV-EMBEDDING-TOPOLOGY");
        EXPECT_EQ(target.error().kind, core::ErrorKind::Execution);
    }
    // One expectation covers both outcomes, so each case's `outcome` holds either the formatted
    // statement or the error message.
    EXPECT_EQ(target ? target_text(*target) : target.error().message, c.outcome);
}

// One dense name gives DENSE INTO, and an unnamed one is written as ''. One dense plus one sparse
// gives HYBRID, and a multivector name adds a MULTIVECTOR member. Two dense names or none are
// refused, with a message that counts the dense and sparse vectors.
INSTANTIATE_TEST_SUITE_P(
    Cases, InferEmbeddingTargets,
    testing::Values(
        InferCase{"dense", {"a"}, {}, {}, "UPSERT INTO d VALUES {id: 1} USING DENSE INTO a"},
        InferCase{"unnamed_dense", {""}, {}, {}, "UPSERT INTO d VALUES {id: 1} USING DENSE INTO ''"},
        InferCase{"sparse", {}, {"s"}, {}, "UPSERT INTO d VALUES {id: 1} USING SPARSE INTO s"},
        InferCase{
            "hybrid", {"a"}, {"s"}, {}, "UPSERT INTO d VALUES {id: 1} USING HYBRID DENSE VECTOR a SPARSE VECTOR s"},
        InferCase{"dense_and_multivector",
                  {"a"},
                  {},
                  {"colbert"},
                  "UPSERT INTO d VALUES {id: 1} USING DENSE INTO a, MULTIVECTOR INTO colbert"},
        InferCase{"multivector_only", {}, {}, {"m"}, "UPSERT INTO d VALUES {id: 1} USING MULTIVECTOR INTO m"},
        InferCase{"two_dense",
                  {"a", "b"},
                  {},
                  {},
                  "cannot infer text embedding targets for collection 'docs': 2 dense and 0 sparse vectors. Add "
                  "USING DENSE/SPARSE/HYBRID/MULTI or explicit EMBED directives"},
        InferCase{"nothing",
                  {},
                  {},
                  {},
                  "cannot infer text embedding targets for collection 'docs': 0 dense and 0 sparse vectors. Add "
                  "USING DENSE/SPARSE/HYBRID/MULTI or explicit EMBED directives"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- resolution of target names -------------------------------------------------------------------

struct ResolveCase {
    const char* name;
    const char* statement;
    VectorNameLists lists;
    const char* code;     // empty: success
    const char* outcome;  // the rewritten statement, or the error message
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveEmbeddingTargets : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveEmbeddingTargets, FillsOrRefuses) {
    const ResolveCase& c = GetParam();
    core::Upsert upsert = must_parse<StatementKind::Upsert>(c.statement);
    // Set after parsing so that both the error messages and the formatted output name "docs"
    // instead of the parsed "d".
    upsert.collection = "docs";
    // The statement is rewritten in place. `out` only reports success or the error, which is why
    // the success branch formats `upsert` itself.
    auto out = resolve_embedding_targets(upsert, c.lists);
    // An empty expected code selects the success branch.
    if (std::string(c.code).empty()) {
        // ASSERT ends the case on an unexpected failure and prints the message, so the format
        // check never runs on an unresolved statement.
        ASSERT_TRUE(out) << out.error().message;
        EXPECT_EQ(core::format_statement(core::Statement{upsert}), c.outcome);
    } else {
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().code, c.code);
        EXPECT_EQ(out.error().message, c.outcome);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveEmbeddingTargets,
    testing::Values(
        ResolveCase{"picks_single_names",
                    "UPSERT INTO d VALUES {id: 1} USING HYBRID DENSE MODEL 'm' SPARSE",
                    {{"a"}, {"s"}, {}},
                    "",
                    "UPSERT INTO docs VALUES {id: 1} USING HYBRID DENSE MODEL 'm' VECTOR a SPARSE VECTOR s"},
        ResolveCase{"multivector_falls_back_to_dense",
                    "UPSERT INTO d VALUES {id: 1} USING MULTIVECTOR, IMAGE INTO a",
                    {{"a"}, {"s"}, {}},
                    "",
                    "UPSERT INTO docs VALUES {id: 1} USING MULTIVECTOR INTO a, IMAGE INTO a"},
        ResolveCase{
            "sparse_ambiguous",
            "UPSERT INTO d VALUES {id: 1} USING SPARSE",
            {{"a"}, {"s1", "s2"}, {}},
            "ZORV-EMBEDDING-TOPOLOGY",
            "cannot infer a sparse embedding target for collection 'docs': available sparse vectors are s1, s2"},
        ResolveCase{
            "sparse_none",
            "UPSERT INTO d VALUES {id: 1} USING SPARSE",
            {{""}, {}, {}},
            "ZORV-EMBEDDING-TOPOLOGY",
            "cannot infer a sparse embedding target for collection 'docs': available sparse vectors are <none>"},
        ResolveCase{"given_name_missing",
                    "UPSERT INTO d VALUES {id: 1} USING DENSE INTO b",
                    {{"", "a"}, {}, {}},
                    "ZORV-EMBEDDING-TARGET",
                    "dense vector 'b' does not exist in collection 'docs'. Available dense vectors: <default>, a"},
        ResolveCase{"image_clause_into_sparse",
                    "UPSERT INTO d VALUES {id: 1} EMBED p INTO s USING IMAGE",
                    {{"a"}, {"s"}, {}},
                    "ZORV-EMBEDDING-TARGET",
                    "dense vector 's' does not exist in collection 'docs'. Available dense vectors: a"},
        ResolveCase{"multi_clause_uses_multivector_names",
                    "UPSERT INTO d VALUES {id: 1} EMBED t INTO a USING MULTI",
                    {{"a", "m"}, {}, {"m"}},
                    "ZORV-EMBEDDING-TARGET",
                    "multivector vector 'a' does not exist in collection 'docs'. Available multivector vectors: m"},
        ResolveCase{"target_error_before_clauses",
                    "UPSERT INTO d VALUES {id: 1} USING DENSE EMBED t INTO x",
                    {{"a", "b"}, {}, {}},
                    "ZORV-EMBEDDING-TOPOLOGY",
                    "cannot infer a dense embedding target for collection 'docs': available dense vectors are a, b"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- renaming, leaves, unknown vectors ------------------------------------------------------------

TEST(ApplySingleVectorName, NamesUnnamedRowVectorsOnlyForOneNamedDenseVector) {
    // The rows cover a bare vector, a row without one, a vector already keyed by name, and a `?`
    // placeholder.
    const char* text = "UPSERT INTO d VALUES {id: 1, vector: [1.0]}, {id: 2}, {id: 3, vector: {x: [2.0]}}, ?";
    core::Upsert upsert = must_parse<StatementKind::Upsert>(text);
    // With exactly one named dense vector, only the bare vector of row 1 is wrapped under that
    // name. The sparse vector "s" does not stop this.
    apply_single_vector_name(upsert, schema_of({dense("image")}, {"s"}));
    EXPECT_EQ(upsert,
              must_parse<StatementKind::Upsert>(
                  "UPSERT INTO d VALUES {id: 1, vector: {image: [1.0]}}, {id: 2}, {id: 3, vector: {x: [2.0]}}, ?"));
    // A single unnamed dense vector and two named ones each leave the statement exactly as parsed.
    for (const auto& schema : {schema_of({dense(std::nullopt)}, {}), schema_of({dense("a"), dense("b")}, {})}) {
        core::Upsert unchanged = must_parse<StatementKind::Upsert>(text);
        apply_single_vector_name(unchanged, schema);
        EXPECT_EQ(unchanged, must_parse<StatementKind::Upsert>(text));
    }
}

TEST(CollectTreeLeaves, FlattensInMemberOrderHybridCarriesTheDenseModel) {
    // The statement has five members: dense with model, image, hybrid, sparse on a field, and
    // multivector.
    core::Upsert upsert = must_parse<StatementKind::Upsert>(
        "UPSERT INTO d VALUES {id: 1} USING DENSE MODEL 'a' INTO v, IMAGE INTO i, HYBRID DENSE MODEL 'dm' INTO dv "
        "SPARSE MODEL 'sm' INTO sv, SPARSE ON f, MULTIVECTOR INTO c");
    ASSERT_TRUE(upsert.embedding);
    // Only three members yield a leaf, in member order: the IMAGE and MULTIVECTOR members produce
    // none. The last two flags are true for the dense-carrying and sparse-carrying members
    // respectively. The hybrid leaf's model is the dense model "dm", not "sm".
    const std::vector<TargetLeaf> expected = {
        {"a", "v", std::nullopt, true, false},
        {"dm", "dv", "sv", true, true},
        {std::nullopt, std::nullopt, std::nullopt, false, true},
    };
    EXPECT_EQ(collect_tree_leaves(*upsert.embedding), expected);
}

TEST(UnknownVectorError, NamesTheVectorAndTheAvailableOnes) {
    // An empty name is shown as '<default>', both as the name asked for and inside the available
    // list, which keeps the order it was given in.
    auto error = unknown_vector_error("docs", "", {"a", ""}, "dense");
    EXPECT_EQ(error.code, "ZORV-UNKNOWN-VECTOR");
    EXPECT_EQ(error.kind, core::ErrorKind::Execution);
    EXPECT_EQ(error.message, "Collection 'docs' has no vector named '<default>'. Available vectors: a, <default>");
    // None of the kind asked for: the message says so rather than ending on an empty list.
    EXPECT_EQ(unknown_vector_error("dn", "s", {}, "sparse").message,
              "Collection 'dn' has no vector named 's'. Available sparse vectors: <none>");
    // With an empty kind, the message reads "Available vectors" with no kind word.
    EXPECT_EQ(unknown_vector_error("docs", "x", {}, "").message,
              "Collection 'docs' has no vector named 'x'. Available vectors: <none>");
}

}  // namespace embedding_targets_test
}  // namespace
}  // namespace zorv::embed
