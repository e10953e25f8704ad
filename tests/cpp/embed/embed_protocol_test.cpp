/*
 * Checks the wire side of the embedding and rerank calls. It covers the JSON request bodies, the
 * decoding of reply bodies into items, and the validation of those items for dense, image and
 * multivector calls. Rerank score extraction and the multi-line "endpoint unavailable" message are
 * tested too. dense_from chains decoding and dense_results the way a caller would, so decode
 * failures carry a fixed prefix while validation failures do not. In the table-driven cases an
 * empty error code means success is expected, and a message ending in '*' is matched as a prefix
 * only.
 */
#include "embed/embed_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.h"

namespace zorv::embed {
namespace {
namespace embed_protocol_test {

TEST(EmbedProtocol, RequestBodiesAreCompactWithKeysInWireOrder) {
    // Output is compact with no spaces. The embedding body puts model before input.
    EXPECT_EQ(embedding_request_body("mini", {"red shoes"}), R"({"model":"mini","input":["red shoes"]})");
    EXPECT_EQ(embedding_request_body("m", {"a\"b\\c\n\x01", "é"}),
              "{\"model\":\"m\",\"input\":[\"a\\\"b\\\\c\\n\\u0001\",\"é\"]}");
    // Rerank bodies list their keys as documents, model, query, not in argument order.
    EXPECT_EQ(rerank_request_body("rr", "q", {"d1", "d2"}), R"({"documents":["d1","d2"],"model":"rr","query":"q"})");
}

// A reply body for the dense call, and the vectors or the error it gives.
struct DenseCase {
    std::string name;
    std::string body;
    // Number of inputs the request carried; the reply must give one vector per input.
    std::size_t inputs;
    // Width every returned vector must have.
    std::uint64_t dimension;
    std::vector<DenseVector> vectors;  // when no error
    // Empty means the case expects success and `vectors` is compared.
    std::string code;
    // A trailing '*' turns the comparison into a prefix match.
    std::string message;
};

// Lets gtest print the case name instead of the raw struct when a parameter fails.
void PrintTo(const DenseCase& c, std::ostream* os) { *os << c.name; }

// Decode errors are wrapped here as ZORV-EMBEDDING with an Execution kind and the decode prefix.
// Errors from dense_results pass through unchanged.
core::Result<std::vector<DenseVector>> dense_from(EmbedCallKind kind, const std::string& body, std::size_t inputs,
                                                  std::uint64_t dimension) {
    auto items = decode_embed_response(body);
    if (!items) {
        return std::unexpected(core::ZorvError("ZORV-EMBEDDING",
                                               "failed to decode embedding response: " + items.error(),
                                               core::ErrorKind::Execution));
    }
    return dense_results(kind, std::move(*items), inputs, dimension);
}

class DenseReplies : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DenseReplies, GiveOneVectorPerInputOrTheExactError) {
    const DenseCase& c = GetParam();
    auto out = dense_from(EmbedCallKind::Dense, c.body, c.inputs, c.dimension);
    if (c.code.empty()) {
        ASSERT_TRUE(out) << out.error().message;
        // Results come back ordered by the reply's index field, not by the order of items in the
        // reply.
        EXPECT_EQ(*out, c.vectors);
        return;
    }
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, c.code);
    EXPECT_EQ(out.error().kind, core::ErrorKind::Execution);
    // Parser wording for malformed JSON is not pinned, so those cases give only the prefix and a
    // '*'.
    if (c.message.back() == '*') {
        EXPECT_TRUE(out.error().message.starts_with(c.message.substr(0, c.message.size() - 1))) << out.error().message;
    } else {
        EXPECT_EQ(out.error().message, c.message);
    }
}

// Prefix every decode failure shares; the '*' cases append nothing else.
const std::string decode = "failed to decode embedding response: ";

// Worked cases: in reply_order the item with index 1 comes first but lands in slot 1. array_forms
// shows a one-element top-level array holding [index, embedding] pairs; array_of_two is refused.
// Members other than data, index and embedding are ignored. Nesting of 200 exceeds the 128-level
// limit. 1e39 is beyond the largest 32-bit float. count, duplicated_index, index_out_of_range,
// multivector and dimension fail after decoding, so they have no decode prefix. An empty embedding
// still counts as dense and fails as "got 0 want 2".
INSTANTIATE_TEST_SUITE_P(
    Table, DenseReplies,
    ::testing::Values(
        DenseCase{"reply_order_is_not_input_order",
                  R"({"data":[{"index":1,"embedding":[0.5,0.5]},{"index":0,"embedding":[1,0]}]})",
                  2,
                  2,
                  {{1, 0}, {0.5, 0.5}},
                  "",
                  ""},
        DenseCase{"array_forms", R"([[[0,[0.25,-2]]]])", 1, 2, {{0.25F, -2}}, "", ""},
        DenseCase{"extra_members_ignored",
                  R"({"data":[{"index":0,"embedding":[1],"object":"e"}],"usage":{"n":1}})",
                  1,
                  1,
                  {{1}},
                  "",
                  ""},
        DenseCase{"white_space_after_value", "{\"data\":[]}  \n", 0, 2, {}, "", ""},
        DenseCase{"no_data", R"({"vectors":[]})", 1, 2, {}, "ZORV-EMBEDDING", decode + "missing field `data`"},
        DenseCase{
            "data_twice", R"({"data":[],"data":[]})", 0, 2, {}, "ZORV-EMBEDDING", decode + "duplicate field `data`"},
        DenseCase{"array_of_two", R"([[],[]])", 0, 2, {}, "ZORV-EMBEDDING", decode + "*"},
        DenseCase{"trailing_text", R"({"data":[]} x)", 0, 2, {}, "ZORV-EMBEDDING", decode + "*"},
        DenseCase{"not_json", "oops", 1, 2, {}, "ZORV-EMBEDDING", decode + "*"},
        DenseCase{"negative_index",
                  R"({"data":[{"index":-1,"embedding":[1,2]}]})",
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  decode + "data[0].index is not a non-negative integer"},
        DenseCase{"missing_embedding",
                  R"({"data":[{"index":0}]})",
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  decode + "missing field `embedding` in data[0]"},
        DenseCase{"index_twice",
                  R"({"data":[{"index":0,"index":0,"embedding":[1,2]}]})",
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  decode + "duplicate field `index` in data[0]"},
        DenseCase{"neither_shape",
                  R"({"data":[{"index":0,"embedding":[1,[2]]}]})",
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  decode + "data did not match any variant of untagged enum EmbeddingPayload"},
        DenseCase{"string_embedding",
                  R"({"data":[{"index":0,"embedding":"1,2"}]})",
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  decode + "data did not match any variant of untagged enum EmbeddingPayload"},
        DenseCase{"beyond_f32",
                  R"({"data":[{"index":0,"embedding":[1e39,0]}]})",
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  decode + "number 1e+39 is out of range for a 32-bit float"},
        DenseCase{"too_deep",
                  std::string(200, '[') + std::string(200, ']'),
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  decode + "reply nests deeper than 128 levels"},
        DenseCase{"count",
                  R"({"data":[{"index":0,"embedding":[1,2]},{"index":1,"embedding":[1,2]}]})",
                  3,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  "embedding response returned 2 vector(s) for 3 input(s)"},
        DenseCase{"duplicated_index",
                  R"({"data":[{"index":0,"embedding":[1,2]},{"index":0,"embedding":[1,2]}]})",
                  2,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  "embedding response duplicated index 0"},
        DenseCase{"index_out_of_range",
                  R"({"data":[{"index":1,"embedding":[1,2]}]})",
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  "embedding response index 1 out of range"},
        DenseCase{"multivector",
                  R"({"data":[{"index":0,"embedding":[[0.1,0.2]]}]})",
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  "embedding response index 0 returned multivector; expected dense"},
        DenseCase{"dimension",
                  R"({"data":[{"index":0,"embedding":[1,2,3]}]})",
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  "embedding dimension mismatch for index 0: got 3 want 2"},
        DenseCase{"empty_vector_is_dense",
                  R"({"data":[{"index":0,"embedding":[]}]})",
                  1,
                  2,
                  {},
                  "ZORV-EMBEDDING",
                  "embedding dimension mismatch for index 0: got 0 want 2"}));

// The Image call kind runs the same checks as Dense. Its errors use the image code and say
// "source(s)" instead of "input(s)".
TEST(EmbedProtocol, ImageChecksCarryTheImageCodeAndWording) {
    struct Case {
        std::string body;
        std::string message;
    };
    for (const Case& c : {
             Case{R"({"data":[{"index":0,"embedding":[1]},{"index":1,"embedding":[1]}]})",
                  "image embedding response returned 2 vector(s) for 1 source(s)"},
             Case{R"({"data":[{"index":0,"embedding":[[1]]}]})",
                  "image embedding index 0 returned multivector; expected dense (CLIP vision is single-vector)"},
             Case{R"({"data":[{"index":0,"embedding":[1,2]}]})",
                  "image embedding dimension mismatch for index 0: got 2 want 1"},
             Case{R"({"data":[{"index":4,"embedding":[1]}]})", "image embedding response index 4 out of range"},
         }) {
        // One source of width 1: two items exceed the count, [1,2] is too wide, and index 4 is out
        // of range.
        auto out = dense_from(EmbedCallKind::Image, c.body, 1, 1);
        ASSERT_FALSE(out) << c.body;
        EXPECT_EQ(out.error().code, "ZORV-EMBEDDING-IMAGE");
        EXPECT_EQ(out.error().message, c.message);
    }
}

// multi_results checks multivector replies against the input count, a row width and a model name
// shown in its messages.
TEST(EmbedProtocol, MultiChecks) {
    struct Case {
        std::string body;
        std::uint64_t dimension;
        std::string message;  // empty: accepted
    };
    // Dimension 0 turns off the row-width check, so rows of widths 2 and 1 pass. With 4, row 1 of
    // width 3 is reported. A flat array, even an empty one, is refused as dense, while [[]]
    // passes. Two items for one input fail on the count even though both carry index 0.
    for (const Case& c : {
             Case{R"({"data":[{"index":0,"embedding":[[1,2],[3]]}]})", 0, ""},
             Case{R"({"data":[{"index":0,"embedding":[[1,2,3,4],[1,2,3]]}]})", 4,
                  "multi embedding dimension mismatch at index 0 row 1: got 3 want 4"},
             Case{R"({"data":[{"index":0,"embedding":[]}]})", 0,
                  "multi embedding endpoint returned a flat dense vector (len=0) for index 0; expected nested array "
                  "[[f32,…],…] (token-level multivector). Point MODEL at a ColBERT multi service or set "
                  "multi_embedding_endpoint."},
             Case{R"({"data":[{"index":0,"embedding":[[]]}]})", 0, ""},
             Case{R"({"data":[]})", 0, "multi embedding response returned 0 result(s) for 1 input(s) (model=colbert)"},
             Case{R"({"data":[{"index":0,"embedding":[[1]]},{"index":0,"embedding":[[1]]}]})", 0,
                  "multi embedding response returned 2 result(s) for 1 input(s) (model=colbert)"},
         }) {
        auto items = decode_embed_response(c.body);
        // Every body here must decode, so only the multi checks are under test.
        ASSERT_TRUE(items) << items.error();
        auto out = multi_results(std::move(*items), 1, c.dimension, "colbert");
        if (c.message.empty()) {
            EXPECT_TRUE(out) << c.body;
            continue;
        }
        ASSERT_FALSE(out) << c.body;
        EXPECT_EQ(out.error().code, "ZORV-EMBEDDING-MULTI");
        EXPECT_EQ(out.error().message, c.message);
    }
    // An array-form reply with two items. The pair [1,[]] is a flat empty vector at index 1, so
    // the error names index 1 rather than 0.
    auto empty_bag = multi_results(*decode_embed_response(R"([[{"index":0,"embedding":[[1]]},[1,[]]]])"), 2, 0, "m");
    ASSERT_FALSE(empty_bag);
    EXPECT_EQ(empty_bag.error().message,
              "multi embedding endpoint returned a flat dense vector (len=0) for index 1; "
              "expected nested array [[f32,…],…] (token-level multivector). Point MODEL at "
              "a ColBERT multi service or set multi_embedding_endpoint.");
}

// rerank_results parses the body itself and returns one score per document, ordered by index.
TEST(EmbedProtocol, RerankScores) {
    struct Case {
        std::string body;
        std::size_t documents;
        std::vector<float> scores;  // when message is empty
        std::string message;
    };
    // Accepted cases: both "score" and "relevance_score" are read, and "data" serves when
    // "results" is absent. A missing score gives 0. A string relevance_score gives 0 even when a
    // numeric score is present. When an index repeats, the later score (7) is kept.
    for (const Case& c : {
             Case{R"({"data":[{"index":1,"score":2},{"index":0,"relevance_score":0.5}]})", 2, {0.5F, 2.0F}, ""},
             Case{R"({"results":[{"index":0}]})", 1, {0.0F}, ""},
             Case{R"({"results":[{"index":0,"relevance_score":"high","score":3}]})", 1, {0.0F}, ""},
             Case{R"({"results":[{"index":0,"score":1},{"index":0,"score":7}]})", 1, {7.0F}, ""},
             Case{R"({"results":[{"index":0,"score":1}]})", 2, {}, "rerank response did not cover all documents"},
             Case{R"({"results":[{"index":-1,"score":1}]})", 1, {}, "rerank result missing index"},
             Case{R"({"results":[{"score":1}]})", 1, {}, "rerank result missing index"},
             Case{R"({"results":[{"index":2,"score":1}]})", 2, {}, "rerank result index 2 out of range"},
             Case{R"({"results":{},"data":[{"index":0}]})", 1, {}, "rerank response missing results array"},
             Case{R"([{"index":0}])", 1, {}, "rerank response missing results array"},
             Case{R"({})", 1, {}, "rerank response missing results array"},
             Case{"{", 1, {}, "failed to decode rerank response: *"},
         }) {
        auto out = rerank_results(c.body, c.documents);
        if (c.message.empty()) {
            ASSERT_TRUE(out) << c.body << ": " << out.error().message;
            EXPECT_EQ(*out, c.scores) << c.body;
            continue;
        }
        // Refusals use ZORV-RERANK-CROSS. Examples: a gap in coverage, a negative or absent index,
        // and an index equal to the document count. Also refused: a "results" member that is not
        // an array (with no fallback to "data"), a top-level array, and an empty object.
        ASSERT_FALSE(out) << c.body;
        EXPECT_EQ(out.error().code, "ZORV-RERANK-CROSS");
        if (c.message.back() == '*') {
            EXPECT_TRUE(out.error().message.starts_with(c.message.substr(0, c.message.size() - 1)));
        } else {
            EXPECT_EQ(out.error().message, c.message) << c.body;
        }
    }
}

TEST(EmbedProtocol, UnavailableMessageHasFourLines) {
    // The first line names the quoted endpoint and the cause; it is followed by a newline and the
    // first arrow hint.
    std::string message = unavailable_message("http://h:1/e", "Couldn't connect");
    EXPECT_TRUE(message.starts_with("failed to connect to embedding endpoint at 'http://h:1/e': Couldn't connect\n→ "));
    std::vector<std::string> lines;
    // Splits on '\n'. The last piece runs to the end of the string, so a trailing newline would
    // add an empty fifth line.
    for (std::size_t at = 0, end = 0; end != std::string::npos; at = end + 1) {
        end = message.find('\n', at);
        lines.push_back(message.substr(at, end == std::string::npos ? end : end - at));
    }
    ASSERT_EQ(lines.size(), 4U);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(lines[i].starts_with("→ ")) << lines[i];
    // The second line repeats the quoted endpoint.
    EXPECT_NE(lines[1].find("'http://h:1/e'"), std::string::npos);
}

}  // namespace embed_protocol_test
}  // namespace
}  // namespace zorv::embed
