// UPSERT preparation with an embedder and no written targets: only the text rows are embedded, for
// the collection's vectors; every other row keeps what it was given. A written target embeds what it
// names, as it always did.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/fmt/statement.h"
#include "embed/fake_embedder.h"
#include "runtime/executor.h"
#include "runtime/executor/prepare.h"
#include "runtime/executor/stub_backend.h"
#include "runtime/rest/rest_fixture.h"
#include "test_support.h"

namespace zorv::runtime {
namespace {
namespace prepare_text_rows_test {

using embed::test_support::FakeCall;
using embed::test_support::FakeEmbedder;

// "c" has the dense vector "dense" of size 2 and the sparse vector "sparse".
class HybridCollection : public test::StubBackend {
public:
    AsyncResult<protocol::CollectionSchema> collection_info(std::string) const override {
        protocol::CollectionSchema schema;
        schema.schema.vectors.push_back(protocol::DenseVectorInfo{.name = "dense", .size = 2});
        schema.schema.dense_vectors.emplace_back("dense");
        schema.schema.sparse_vectors.push_back(protocol::SparseVectorInfo{.name = "sparse"});
        co_return schema;
    }
};

struct TextRowsCase {
    std::string name;
    std::string rows;                   // the VALUES list, or the statement's whole tail
    std::string prepared;               // the prepared statement's VALUES list, or the expected error's code
    std::vector<std::string> embedded;  // the texts sent, each to the dense and then the sparse call
};

void PrintTo(const TextRowsCase& c, std::ostream* os) { *os << c.name; }

class PrepareTextRows : public ::testing::TestWithParam<TextRowsCase> {};

TEST_P(PrepareTextRows, EmbedsTheTextRowsAlone) {
    const TextRowsCase& c = GetParam();
    auto embedder = std::make_shared<FakeEmbedder>();
    auto executor = build_executor(std::make_unique<HybridCollection>(), ExecutorSettings{}, embedder);
    auto out =
        rest::test::run(prepare_statement(*executor, core::test_support::must_parse("UPSERT INTO c VALUES " + c.rows)));
    std::vector<FakeCall> calls;
    if (!c.embedded.empty()) {
        calls.push_back({"embed_dense_batch", c.embedded, "default"});
        calls.push_back({"embed_sparse_document_batch", c.embedded, "default"});
    }
    EXPECT_EQ(embedder->calls, calls);
    if (!out) {
        EXPECT_EQ(out.error().code, c.prepared) << out.error().message;
        return;
    }
    // The rows alone: the target the statement wrote, or the one inferred, is left out.
    out->statement.get<core::StatementKind::Upsert>()->embedding.reset();
    EXPECT_EQ(core::format_statement(out->statement),
              core::format_statement(core::test_support::must_parse("UPSERT INTO c VALUES " + c.prepared)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrepareTextRows,
    ::testing::Values(
        TextRowsCase{"own_named_vector_beside_a_text_row",
                     "{id: 1, body: 'ab'}, {id: 2, body: 'own', vector: {dense: [1.0, 2.0]}}",
                     "{id: 1, body: 'ab', vector: {dense: [2.0, 0.5], sparse: {indices: [2], values: [1.0]}}}, "
                     "{id: 2, body: 'own', vector: {dense: [1.0, 2.0]}}",
                     {"ab"}},
        TextRowsCase{"own_unnamed_vector_beside_a_text_row_is_named",
                     "{id: 1, body: 'ab'}, {id: 2, body: 'own', vector: [1.0, 2.0]}",
                     "{id: 1, body: 'ab', vector: {dense: [2.0, 0.5], sparse: {indices: [2], values: [1.0]}}}, "
                     "{id: 2, body: 'own', vector: {dense: [1.0, 2.0]}}",
                     {"ab"}},
        TextRowsCase{"text_under_title_beside_a_text_row",
                     "{id: 1, body: 'ab'}, {id: 2, title: 'xyz'}",
                     "{id: 1, body: 'ab', vector: {dense: [2.0, 0.5], sparse: {indices: [2], values: [1.0]}}}, "
                     "{id: 2, title: 'xyz', vector: {dense: [3.0, 0.5], sparse: {indices: [3], values: [1.0]}}}",
                     {"ab", "xyz"}},
        TextRowsCase{"text_under_title_alone",
                     "{id: 2, title: 'xyz'}",
                     "{id: 2, title: 'xyz', vector: {dense: [3.0, 0.5], sparse: {indices: [3], values: [1.0]}}}",
                     {"xyz"}},
        // After text, body and content: title, description, name, summary, document.
        TextRowsCase{"title_before_description_before_name_before_summary_before_document",
                     "{id: 1, document: 'd', summary: 'ss', name: 'nnn', description: 'dddd', title: 'ttttt'}, "
                     "{id: 2, document: 'd', summary: 'ss', name: 'nnn', description: '', title: 5}, "
                     "{id: 3, document: 'd', summary: 'ss'}, {id: 4, Document: 'dddddd'}, {id: 5, image: 'x.png'}",
                     "{id: 1, document: 'd', summary: 'ss', name: 'nnn', description: 'dddd', title: 'ttttt', vector: "
                     "{dense: [5.0, 0.5], sparse: {indices: [5], values: [1.0]}}}, "
                     "{id: 2, document: 'd', summary: 'ss', name: 'nnn', description: '', title: 5, vector: "
                     "{dense: [3.0, 0.5], sparse: {indices: [3], values: [1.0]}}}, "
                     "{id: 3, document: 'd', summary: 'ss', vector: {dense: [2.0, 0.5], sparse: {indices: [2], "
                     "values: [1.0]}}}, {id: 4, Document: 'dddddd', vector: {dense: [6.0, 0.5], sparse: {indices: "
                     "[6], values: [1.0]}}}, {id: 5, image: 'x.png'}",
                     {"ttttt", "nnn", "ss", "dddddd"}},
        TextRowsCase{"text_before_body_before_content",
                     "{id: 1, content: 'c', body: 'bb', text: 'ttt'}, {id: 2, body: 7, content: 'c'}",
                     "{id: 1, content: 'c', body: 'bb', text: 'ttt', vector: {dense: [3.0, 0.5], sparse: {indices: "
                     "[3], values: [1.0]}}}, {id: 2, body: 7, content: 'c', vector: {dense: [1.0, 0.5], "
                     "sparse: {indices: [1], values: [1.0]}}}",
                     {"ttt", "c"}},
        TextRowsCase{"wrong_size_beside_a_text_row_fails_before_sending",
                     "{id: 1, body: 'ab'}, {id: 2, vector: {dense: [1.0, 2.0, 3.0]}}",
                     "ZORV-EMBEDDING-DIM",
                     {"ab"}},
        // A written target embeds every row with its field, replacing a vector of the same name.
        TextRowsCase{"written_target_replaces",
                     "{id: 2, body: 'own', vector: {dense: [1.0, 2.0]}} USING HYBRID",
                     "{id: 2, body: 'own', vector: {dense: [3.0, 0.5], sparse: {indices: [3], values: [1.0]}}}",
                     {"own"}}),
    [](const ::testing::TestParamInfo<TextRowsCase>& info) { return info.param.name; });

}  // namespace prepare_text_rows_test
}  // namespace
}  // namespace zorv::runtime
