/*
 * Tests HttpEmbedder against a loopback HTTP server that records each request and answers with
 * canned or computed replies. `run` drives each coroutine to completion and turns a run that never
 * finished into an error result. `must_build` builds the embedder and records a failure if
 * building fails. `vectors_for` fabricates one vector per input found in the request body. The
 * tests cover the request format, connection reuse, per-service fallback of endpoint, model and
 * key, refusals for services that are not configured, local BM25, transport and status failures,
 * credential hiding, the reply size cap, and build validation order.
 */
#include "embed/http_embedder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/direct_transfer.h"
#include "net/loopback_server.h"
#include "net/run_awaitable.h"

namespace zorv::embed {
namespace {
namespace http_embedder_test {

using namespace std::chrono_literals;
using zorv::test_support::CannedReply;
using zorv::test_support::LoopbackServer;
using zorv::test_support::RecordedRequest;

// If run_awaitable returns no value, a TEST error is returned instead, so callers always get a
// Result to inspect.
template <class T>
core::Result<T> run(boost::asio::awaitable<core::Result<T>> work) {
    auto out = zorv::test_support::run_awaitable(std::move(work));
    if (!out) return std::unexpected(core::ZorvError("TEST", "did not finish", core::ErrorKind::Execution));
    return std::move(*out);
}

// Records the build error's message as a test failure and returns nullptr in that case.
std::shared_ptr<HttpEmbedder> must_build(const HttpEmbedderConfig& config, const net::HttpClientOptions& http = {}) {
    auto built = build_http_embedder(config, http);
    EXPECT_TRUE(built) << (built ? "" : built.error().message);
    return built ? *built : nullptr;
}

HttpEmbedderConfig base_config(const std::string& endpoint) {
    HttpEmbedderConfig config;
    config.endpoint = endpoint;
    config.model = "mini";
    config.api_key = "k";
    config.dimension = 2;
    return config;
}

// Answers every embedding request with one vector of `width` per input, 0.5 then 0.25, 0, ...
CannedReply vectors_for(const RecordedRequest& request, std::size_t width) {
    // The test inputs hold no quotes: two quote marks per input after "input":[.
    const std::string_view rest = std::string_view(request.body).substr(request.body.find("\"input\":[") + 9);
    // Counts inputs by halving the quote marks that follow the marker. For a body ending
    // `"input":["red shoes"]}`, the rest is `"red shoes"]}`, which holds 2 quotes, so the reply
    // has 1 vector.
    const auto inputs = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '"') / 2);
    std::string body = R"({"data":[)";
    for (std::size_t i = 0; i < inputs; ++i) {
        // Each entry carries its input's index, and entries after the first are comma-separated.
        body += (i ? "," : "") + std::string(R"({"index":)") + std::to_string(i) + R"(,"embedding":[)";
        // A width of 2 gives [0.5,0.25]; a width of 3 gives [0.5,0.25,0], which the /image3
        // endpoint uses.
        for (std::size_t d = 0; d < width; ++d) body += d == 0 ? "0.5" : d == 1 ? ",0.25" : ",0";
        body += "]}";
    }
    return CannedReply{200, body + "]}"};
}

// Besides the code and message, this requires the error to have no source span and no extra
// fields.
void expect_error(const core::Result<auto>& out, const std::string& code, const std::string& message) {
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, code);
    EXPECT_EQ(out.error().message, message);
    EXPECT_FALSE(out.error().span);
    EXPECT_TRUE(out.error().fields.empty());
}

TEST(HttpEmbedder, DenseBatchSendsTheRequestAndReusesOneConnection) {
    LoopbackServer server([](const RecordedRequest& r) { return vectors_for(r, 2); });
    auto embedder = must_build(base_config(server.url("/embed")));
    // The model "default" is replaced by the configured model: the body sent names "mini".
    auto out = run(embedder->embed_dense_batch({"red shoes"}, "default"));
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, (std::vector<DenseVector>{{0.5F, 0.25F}}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/embed");
    EXPECT_EQ(requests[0].body, R"({"model":"mini","input":["red shoes"]})");
    EXPECT_EQ(requests[0].headers["content-type"], "application/json");
    EXPECT_EQ(requests[0].headers["authorization"], "Bearer k");
    // Four more calls bring the total to five requests, all carried on a single connection.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(run(embedder->embed_dense("x", "")));
    EXPECT_EQ(server.requests().size(), 5U);
    EXPECT_EQ(server.connections(), 1);
}

// Which endpoint, model and key each kind of call uses under a configuration.
TEST(HttpEmbedder, ServiceModelAndKeyFallBacks) {
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.target == "/rerank") return CannedReply{200, R"({"results":[{"index":0,"score":1}]})"};
        if (r.target == "/multi") return CannedReply{200, R"({"data":[{"index":0,"embedding":[[1,2]]}]})"};
        return vectors_for(r, r.target == "/image3" ? 3 : 2);
    });
    // Returns the latest recorded request, so each call is checked right after it is made.
    auto last = [&] { return server.requests().back(); };

    HttpEmbedderConfig config = base_config(server.url("/embed"));
    // A multi endpoint is set without a multi model, and the image key is set to an empty string.
    config.multi_endpoint = server.url("/multi");
    config.image_dimension = 2;
    config.image_api_key = "";
    config.rerank_endpoint = server.url("/rerank");
    config.rerank_api_key = "rk";
    auto embedder = must_build(config);

    ASSERT_TRUE(run(embedder->embed_dense_batch({"a"}, "DEFAULT")));
    // Only lowercase "default" is replaced; "DEFAULT" is sent exactly as given.
    EXPECT_EQ(last().body, R"({"model":"DEFAULT","input":["a"]})");
    // The multi call goes to /multi but uses the dense model and the dense key.
    ASSERT_TRUE(run(embedder->embed_multi("a", "")));
    EXPECT_EQ(last().target, "/multi");
    EXPECT_EQ(last().body, R"({"model":"mini","input":["a"]})");
    EXPECT_EQ(last().headers["authorization"], "Bearer k");
    // With no image endpoint, the call goes to the dense endpoint with the model passed in. The
    // empty image key sends no Authorization header, rather than falling back to "k".
    ASSERT_TRUE(run(embedder->embed_image("img.png", "clip")));
    EXPECT_EQ(last().target, "/embed");
    EXPECT_EQ(last().body, R"({"model":"clip","input":["img.png"]})");
    EXPECT_FALSE(last().headers.contains("authorization"));
    // Rerank uses its own endpoint and key "rk". The model "default" becomes "rerank" in the body.
    auto scores = run(embedder->rerank_pairs("q", {"d"}, "default"));
    ASSERT_TRUE(scores);
    EXPECT_EQ(*scores, std::vector<float>{1.0F});
    EXPECT_EQ(last().body, R"({"documents":["d"],"model":"rerank","query":"q"})");
    EXPECT_EQ(last().headers["authorization"], "Bearer rk");

    // This second configuration has no dense key and a separate /image3 endpoint whose 3-wide
    // replies match image_dimension 3. It also sets a multi model but no multi endpoint.
    config = base_config(server.url("/embed"));
    config.api_key = "";
    config.image_endpoint = server.url("/image3");
    config.image_model = "vit";
    config.image_dimension = 3;
    config.multi_model = "colbert";
    config.multi_dimension = 2;
    embedder = must_build(config);
    // An empty model falls back to the image model "vit".
    auto image = run(embedder->embed_image_batch({"a", "b"}, ""));
    ASSERT_TRUE(image);
    EXPECT_EQ(last().body, R"({"model":"vit","input":["a","b"]})");
    EXPECT_FALSE(last().headers.contains("authorization"));
    // With no multi endpoint, the call goes to /embed, which answers with flat 2-wide vectors. The
    // embedder refuses a flat vector where it expects nested token vectors.
    auto multi = run(embedder->embed_multi_batch({"a"}, ""));
    expect_error(multi, "ZORV-EMBEDDING-MULTI",
                 "multi embedding endpoint returned a flat dense vector (len=2) for index 0; expected nested array "
                 "[[f32,…],…] (token-level multivector). Point MODEL at a ColBERT multi service or set "
                 "multi_embedding_endpoint.");
    EXPECT_EQ(last().body, R"({"model":"colbert","input":["a"]})");
    // The image dimension falls back to the dense one: 3 numbers against dimension 2.
    config.image_dimension = 0;
    embedder = must_build(config);
    expect_error(run(embedder->embed_image("a", "")), "ZORV-EMBEDDING-IMAGE",
                 "image embedding dimension mismatch for index 0: got 3 want 2");
}

// No test server is started here. Every call that has inputs is refused for missing configuration,
// and every empty batch succeeds with an empty result.
TEST(HttpEmbedder, CallsWithoutAServiceFailOnlyWithInputs) {
    HttpEmbedderConfig config = base_config("http://127.0.0.1:9/embed");
    // A whitespace-only endpoint counts as absent, as the "no model specified" message below
    // shows.
    config.multi_endpoint = "  ";
    config.rerank_model = "cross";
    auto embedder = must_build(config);
    const std::string image_tail =
        "). Configure an image/CLIP vision embedder (image_embedding_model / edge image_model, or "
        "image_embedding_endpoint), pass a precomputed VECTOR [...], or use UPSERT USING IMAGE ON FIELD <path_field>.";
    const std::string multi_tail =
        "). Configure a multi embedder (multi_embedding_endpoint / multi_embedding_model, or edge multi_model for "
        "offline BGE-M3), pass precomputed VECTOR [[...], ...], or use UPSERT with explicit multivector bags.";
    expect_error(run(embedder->embed_multi_batch({"a"}, "")), "ZORV-EMBEDDING-MULTI",
                 "multi-vector embedding is not available (no model specified" + multi_tail);
    // Passing "Default" does not supply a multi model; the message still reports none specified.
    expect_error(run(embedder->embed_multi("a", "Default")), "ZORV-EMBEDDING-MULTI",
                 "multi-vector embedding is not available (no model specified" + multi_tail);
    // The refusal quotes the model given in the call.
    expect_error(run(embedder->embed_image("a", "clip")), "ZORV-EMBEDDING-IMAGE",
                 "image embedding is not available (model='clip'" + image_tail);
    // The message quotes the call's model 'bge', not the configured rerank model "cross".
    auto rerank = run(embedder->rerank_pairs("q", {"d"}, "bge"));
    ASSERT_FALSE(rerank);
    EXPECT_EQ(rerank.error().code, "ZORV-RERANK-CROSS");
    EXPECT_TRUE(rerank.error().message.starts_with("cross-encoder pair scoring is not available (model='bge')."));
    // Empty batches return empty results even for the services refused above.
    EXPECT_EQ(run(embedder->embed_multi_batch({}, "")), std::vector<MultiVector>{});
    EXPECT_EQ(run(embedder->embed_image_batch({}, "")), std::vector<DenseVector>{});
    EXPECT_EQ(run(embedder->rerank_pairs("q", {}, "")), std::vector<float>{});
    EXPECT_EQ(run(embedder->embed_dense_batch({}, "")), std::vector<DenseVector>{});
}

TEST(HttpEmbedder, SparseModelsAreLocalBm25Only) {
    auto embedder = must_build(base_config("http://127.0.0.1:9/embed"));
    // The empty model, "default" and "Qdrant/BM25" are all embedded locally; the endpoint at port
    // 9 has no test server. "red shoes" yields 2 indices.
    for (const char* model : {"", "default", "Qdrant/BM25"}) {
        auto query = run(embedder->embed_sparse_query(model, "red shoes"));
        ASSERT_TRUE(query) << model;
        EXPECT_EQ(query->indices.size(), 2U);
        EXPECT_TRUE(run(embedder->embed_sparse_document_batch(model, {"red", "shoes"})));
    }
    // Plain "bm25" is refused even though "Qdrant/BM25" is accepted.
    for (const char* model : {"splade", "bm25"}) {
        const std::string message = std::string("sparse model '") + model +
                                    "' is not available on this embedder. Omit the MODEL clause (or use MODEL "
                                    "'default' / 'qdrant/bm25') for local wire-compatible BM25. To use model-aware "
                                    "sparse embedding (SPLADE / BGE-M3), configure a sparse embedding backend.";
        expect_error(run(embedder->embed_sparse_query(model, "x")), "ZORV-EMBEDDING-SPARSE", message);
        // An empty batch is still refused, so the model check runs before any empty-input
        // shortcut.
        expect_error(run(embedder->embed_sparse_query_batch(model, {})), "ZORV-EMBEDDING-SPARSE", message);
    }
}

TEST(HttpEmbedder, TransportAndStatusFailures) {
    zorv::test_support::ClosedPort closed;
    zorv::test_support::FullBacklogListener full;
    // Replies after 3s, well past the 500ms total timeout below.
    LoopbackServer slow(CannedReply{200, R"({"data":[]})", 3s});
    LoopbackServer refuses(CannedReply{401, "bad key"});
    const net::HttpClientOptions short_timeouts{.connect_timeout = 300ms, .total_timeout = 500ms};
    for (const std::string& endpoint : {closed.url(), full.url()}) {
        auto out = run(must_build(base_config(endpoint), short_timeouts)->embed_dense("a", ""));
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().code, "ZORV-EMBEDDING-UNAVAILABLE");
        EXPECT_TRUE(out.error().message.starts_with("failed to connect to embedding endpoint at '" + endpoint + "': "));
        // Beyond the prefix, the message must contain exactly three line feeds.
        EXPECT_EQ(std::count(out.error().message.begin(), out.error().message.end(), '\n'), 3);
    }
    auto timed_out = run(must_build(base_config(slow.url()), short_timeouts)->embed_dense("a", ""));
    ASSERT_FALSE(timed_out);
    // A timeout after connecting gets the generic code, not UNAVAILABLE.
    EXPECT_EQ(timed_out.error().code, "ZORV-EMBEDDING");
    EXPECT_TRUE(timed_out.error().message.starts_with("failed to call embedding endpoint: "));
    // The status message includes the code, its reason phrase and the reply body.
    expect_error(run(must_build(base_config(refuses.url()))->embed_dense("a", "")), "ZORV-EMBEDDING",
                 "embedding endpoint returned 401 Unauthorized: bad key");
}

// A call that fails after its request went out on a kept-alive connection is no connect failure:
// the endpoint was reached.
TEST(HttpEmbedder, FailuresAfterSendingOnAKeptAliveConnection) {
    // `late` answers after 2s, past the 500ms total timeout. `gone` closes before sending any
    // reply head and stops listening.
    CannedReply late{200, R"({"data":[{"index":0,"embedding":[1,2]}]})", 2s};
    CannedReply gone;
    gone.close_before_head = true;
    gone.stop_listening = true;
    struct Case {
        CannedReply second;
        std::string message;
    };
    const Case cases[] = {
        {late, "failed to call embedding endpoint: Operation timed out after "},
        {gone,
         "failed to call embedding endpoint: the server closed the connection without replying; the request may "
         "have reached the server"},
    };
    // On the transfer thread, then on the caller's own (a blocking caller's road).
    for (bool direct : {false, true}) {
        // In the second pass, the scope is active for every call inside it.
        std::optional<net::DirectTransferScope> scope;
        if (direct) scope.emplace();
        for (const Case& c : cases) {
            LoopbackServer server([&c](const RecordedRequest& r) {
                // Requests without "second" in the body get normal vectors, so the first call
                // opens the connection that the second call reuses.
                return r.body.find("\"second\"") == std::string::npos ? vectors_for(r, 2) : c.second;
            });
            auto embedder = must_build(base_config(server.url()), {.connect_timeout = 1s, .total_timeout = 500ms});
            const auto direct_before = net::detail::direct_transfers_started();
            ASSERT_TRUE(run(embedder->embed_dense("first", "")));
            auto out = run(embedder->embed_dense("second", ""));
            // Under the scope, both calls count as direct transfers; without it, neither does.
            EXPECT_EQ(net::detail::direct_transfers_started() - direct_before, direct ? 2U : 0U);
            ASSERT_FALSE(out) << c.message;
            EXPECT_EQ(out.error().code, "ZORV-EMBEDDING") << out.error().message;
            // Even after the server stops listening, the code is ZORV-EMBEDDING rather than
            // UNAVAILABLE.
            EXPECT_TRUE(out.error().message.starts_with(c.message)) << out.error().message;
        }
    }
}

TEST(HttpEmbedder, ImageFailuresKeepTheGenericCodeForTheRoundTrip) {
    LoopbackServer failing(CannedReply{500, "boom"});
    // Answers with two vectors regardless of how many inputs were sent.
    LoopbackServer two(CannedReply{200, R"({"data":[{"index":0,"embedding":[1,2]},{"index":1,"embedding":[1,2]}]})"});
    HttpEmbedderConfig config = base_config(failing.url());
    config.image_model = "clip";
    // An HTTP failure during an image call keeps the generic embedding code.
    expect_error(run(must_build(config)->embed_image("a.png", "")), "ZORV-EMBEDDING",
                 "embedding endpoint returned 500 Internal Server Error: boom");
    config.endpoint = two.url();
    // A count mismatch gets the image-specific code: 2 vectors for 1 source.
    expect_error(run(must_build(config)->embed_image("a.png", "")), "ZORV-EMBEDDING-IMAGE",
                 "image embedding response returned 2 vector(s) for 1 source(s)");
}

TEST(HttpEmbedder, KeyWithLineFeedIsRefusedBeforeAnythingIsSent) {
    LoopbackServer server(CannedReply{200, "{}"});
    HttpEmbedderConfig config = base_config(server.url());
    // A key containing a line feed. Both the embedding call and the rerank call are refused, and
    // the server sees no connection at all.
    config.api_key = "k\nX-Injected: 1";
    config.rerank_endpoint = server.url("/rerank");
    auto embedder = must_build(config);
    auto dense = run(embedder->embed_dense("a", ""));
    ASSERT_FALSE(dense);
    EXPECT_EQ(dense.error().code, "ZORV-EMBEDDING");
    EXPECT_TRUE(dense.error().message.starts_with("failed to call embedding endpoint: "));
    auto rerank = run(embedder->rerank_pairs("q", {"d"}, ""));
    ASSERT_FALSE(rerank);
    EXPECT_EQ(rerank.error().code, "ZORV-RERANK-CROSS");
    EXPECT_TRUE(rerank.error().message.starts_with("failed to call rerank endpoint: "));
    EXPECT_EQ(server.connections(), 0);
}

// The userinfo of every service's URL stays out of every message, whichever service fails and how.
TEST(HttpEmbedder, UrlCredentialsNeverReachAMessage) {
    zorv::test_support::ClosedPort closed;
    LoopbackServer failing(CannedReply{500, "boom"});
    const std::string secret = "PASSWORD-123";
    auto with_credentials = [&](const std::string& url) { return "http://svc:" + secret + "@" + url.substr(7); };
    struct Case {
        std::string name;
        std::string url;  // shown as given, without userinfo
        std::string code;
        std::string message_start;
    };
    // The expected messages show each URL without its userinfo.
    const Case cases[] = {
        {"unreachable", closed.url(), "ZORV-EMBEDDING-UNAVAILABLE",
         "failed to connect to embedding endpoint at '" + closed.url() + "': "},
        {"failing", failing.url(), "ZORV-EMBEDDING", "embedding endpoint returned 500 Internal Server Error: boom"},
    };
    for (const Case& c : cases) {
        HttpEmbedderConfig config = base_config(with_credentials(c.url));
        config.multi_endpoint = with_credentials(c.url);
        config.image_endpoint = with_credentials(c.url);
        config.rerank_endpoint = with_credentials(c.url);
        auto embedder = must_build(config);
        // Keeps only the error, or nullopt if the call succeeded.
        auto error_of = [](const auto& out) { return out ? std::nullopt : std::optional(out.error()); };
        const std::optional<core::ZorvError> errors[] = {
            error_of(run(embedder->embed_dense("a", ""))),
            error_of(run(embedder->embed_multi("a", ""))),
            error_of(run(embedder->embed_image("a", ""))),
            error_of(run(embedder->rerank_pairs("q", {"d"}, ""))),
        };
        for (std::size_t i = 0; i < std::size(errors); ++i) {
            ASSERT_TRUE(errors[i]) << c.name << " " << i;
            const std::string shown = core::format_error(*errors[i]);
            EXPECT_EQ(shown.find(secret), std::string::npos) << c.name << ": " << shown;
            // Rerank uses its own code and message, so only its code and the absence of the secret
            // are checked.
            if (i == 3) {
                EXPECT_EQ(errors[i]->code, "ZORV-RERANK-CROSS") << shown;
                continue;
            }
            EXPECT_EQ(errors[i]->code, c.code) << shown;
            EXPECT_TRUE(errors[i]->message.starts_with(c.message_start)) << shown;
        }
    }
}

// A reply past the cap ends its transfer and the call, for the embedding and the rerank service.
TEST(HttpEmbedder, RepliesPastTheCapFail) {
    // The reply is one byte longer than net::max_reply_bytes; both messages give the cap as 64
    // MiB.
    LoopbackServer server(CannedReply{200, std::string(net::max_reply_bytes + 1, ' ')});
    HttpEmbedderConfig config = base_config(server.url());
    config.rerank_endpoint = server.url("/rerank");
    auto embedder = must_build(config);
    expect_error(run(embedder->embed_dense("a", "")), "ZORV-EMBEDDING-TOO-LARGE",
                 "embedding endpoint reply is larger than 64 MiB; embed fewer texts per statement");
    expect_error(run(embedder->rerank_pairs("q", {"d"}, "")), "ZORV-EMBEDDING-TOO-LARGE",
                 "rerank endpoint reply is larger than 64 MiB; rerank fewer candidates");
}

TEST(HttpEmbedder, BuildChecksSettingsInOrder) {
    struct Case {
        std::string endpoint;
        std::string model;
        std::uint64_t dimension;
        std::optional<double> bm25_b;
        std::string code;
        std::string message;
    };
    // Each case fixes the previous case's failing setting, exposing the order of checks: endpoint,
    // model, dimension, then bm25 b. A lone U+3000 counts as a blank model, and b = 1.5 lies
    // outside [0, 1].
    for (const Case& c : {
             Case{"   ", "", 0, 1.5, "ZORV-EMBEDDING", "embedding endpoint is required"},
             Case{"http://h/e", "\u3000", 0, 1.5, "ZORV-EMBEDDING", "embedding model is required"},
             Case{"http://h/e", "m", 0, 1.5, "ZORV-EMBEDDING", "embedding dimension must be positive"},
             Case{"http://h/e", "m", 3, 1.5, "ZORV-VALIDATION-CONFIG", "bm25 b must be a finite number in [0, 1]"},
         }) {
        HttpEmbedderConfig config;
        config.endpoint = c.endpoint;
        config.model = c.model;
        config.dimension = c.dimension;
        config.bm25.b = c.bm25_b;
        auto built = build_http_embedder(config);
        ASSERT_FALSE(built) << c.message;
        EXPECT_EQ(built.error().code, c.code);
        EXPECT_EQ(built.error().message, c.message);
    }
}

TEST(HttpEmbedder, AnswersAtOnce) {
    // The endpoint keeps its surrounding spaces, as the dense_service check shows.
    HttpEmbedderConfig config = base_config(" http://h/e ");
    config.bm25.k1 = 2.0;
    auto embedder = must_build(config);
    EXPECT_EQ(embedder->dense_service().endpoint, " http://h/e ");
    EXPECT_EQ(embedder->dimension(), 2U);
    EXPECT_EQ(embedder->multi_dimension(), std::nullopt);
    EXPECT_TRUE(embedder->supports_model("anything"));
    // Only k1 was set; b and the third parameter keep their defaults, 0.75 and 256.0.
    EXPECT_EQ(embedder->bm25_params(), (Bm25Params{2.0, 0.75, 256.0}));
    EXPECT_EQ(embedder->bm25_config().params.k1, 2.0);
    // Builds an embedder with dimension 7 and model "m" but no multi, image or rerank service.
    auto probe = temporary_http_embedder("http://h/e", "", "m", 7);
    ASSERT_TRUE(probe);
    EXPECT_EQ((*probe)->dimension(), 7U);
    EXPECT_FALSE((*probe)->multi_service() || (*probe)->image_service() || (*probe)->rerank_service());
}

}  // namespace http_embedder_test
}  // namespace
}  // namespace zorv::embed
