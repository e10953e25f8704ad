// Dispatch against the real server through the REST backend: the schema cache and its eviction,
// an explicit BATCH, the client-side CROSS RERANK with scores from a loopback rerank service, and
// the deadline. A recording wrapper counts the backend calls the executor makes.
#include "runtime/executor/dispatch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/parser/parser.h"
#include "embed/fake_embedder.h"
#include "embed/http_embedder.h"
#include "net/loopback_server.h"
#include "plan/planner.h"
#include "runtime/executor/schema_cache.h"
#include "runtime/recording_backend.h"
#include "runtime/rest/live_qdrant.h"
#include "runtime/rest/rest_backend.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime {
namespace {
namespace dispatch_live_test {

using protocol::ExecData;
using protocol::ScoredPoint;
using protocol::StatementResult;
using rest::test::run;
using test::BackendCall;
using test::RecordingBackend;
using test_support::CannedReply;
using test_support::LoopbackServer;
using test_support::RecordedRequest;

// A name of this process, so parallel runs do not meet.
std::string unique_name(std::string_view stem) { return std::string(stem) + "_" + std::to_string(::getpid()); }

// Parsing goes through ZORV_TRY, so a parse error comes back as this Result's error and the
// planner is never called.
core::Result<plan::PlanOp> plan_text(const std::string& text) {
    auto statement = ZORV_TRY(core::parse_statement(text));
    return plan::plan_statement(statement);
}

// A rerank service answering `scores` by document position, and an embedder that asks it.
class RerankService {
public:
    // JSON number texts. Locked: the server's thread learns of a change only through a socket,
    // which ThreadSanitizer does not count as ordering.
    void set_scores(std::vector<std::string> texts) {
        const std::lock_guard lock(mutex_);
        scores_ = std::move(texts);
    }

    // The handler ignores the request, so the embed and rerank paths get the same body. Each score
    // is listed under its position in scores_; for example, scores {"0.2", "0.9"} give
    // {"results":[{"index":0,"score":0.2},{"index":1,"score":0.9}]}.
    RerankService()
        : server_([this](const RecordedRequest&) {
              const std::lock_guard lock(mutex_);
              // The reference is read only while the lock is held, so set_scores cannot replace
              // the vector halfway through building a reply.
              const std::vector<std::string>& scores = scores_;
              std::string results;
              for (std::size_t i = 0; i < scores.size(); ++i) {
                  if (i > 0) results += ",";
                  // The score texts are spliced into the reply unquoted, so each one must already
                  // be a valid JSON number.
                  results += R"({"index":)" + std::to_string(i) + R"(,"score":)" + scores[i] + "}";
              }
              return CannedReply{200, R"({"results":[)" + results + "]}"};
          }) {}

    // Both the embed and rerank endpoints point at this one server. If the embedder cannot be
    // built, a test failure is recorded and nullptr is returned, which leaves the executor with no
    // embedder.
    std::shared_ptr<const embed::Embedder> embedder() const {
        embed::HttpEmbedderConfig config;
        config.endpoint = server_.url("/embed");
        config.model = "dense";
        config.dimension = 2;
        config.rerank_endpoint = server_.url("/rerank");
        auto built = embed::build_http_embedder(config);
        EXPECT_TRUE(built);
        return built ? *built : nullptr;
    }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

private:
    std::mutex mutex_;
    std::vector<std::string> scores_;  // guarded by mutex_
    // Declared after mutex_ and scores_, so it is constructed after them and destroyed before
    // them, while the handler's captured this still has both members alive.
    LoopbackServer server_;
};

// Answers every rerank with two scores, whatever it was given.
class TwoScoreReranker : public embed::test_support::FakeEmbedder {
public:
    // Ignores the query, the documents and the model and always returns two scores. Any candidate
    // set that is not exactly two documents then gives a score count that does not match.
    embed::AsyncResult<std::vector<float>> rerank_pairs(std::string, std::vector<std::string>,
                                                        std::string) const override {
        co_return std::vector<float>{0.5F, 0.25F};
    }
};

class DispatchLive : public testing::Test {
protected:
    // GTEST_SKIP returns from SetUp, so without a live server build is never reached and server_
    // stays empty.
    void SetUp() override {
        server_ = test_support::LiveQdrant::from_env();
        if (!server_) GTEST_SKIP() << test_support::no_qdrant_reason;
        build(nullptr);
    }

    // Results of the drops are discarded. A skipped test has created_ empty, so the empty server_
    // is never dereferenced.
    void TearDown() override {
        for (const std::string& name : created_) (void)server_->execute("DROP COLLECTION " + name);
    }

    // recording_ is a raw pointer into the backend that the executor now owns. Each call replaces
    // both, so call counts restart from zero with every new executor.
    void build(std::shared_ptr<const embed::Embedder> embedder) {
        auto recording = std::make_unique<RecordingBackend>(
            rest::make_rest_backend(rest::test::make_backend(std::getenv("ZORV_TEST_QDRANT_URL"))));
        recording_ = recording.get();
        executor_ = build_executor(std::move(recording), ExecutorSettings{}, std::move(embedder));
    }

    // A planning failure is returned as the error and nothing is dispatched.
    core::Result<StatementResult> dispatch(const std::string& text) {
        auto op = plan_text(text);
        if (!op) return std::unexpected(std::move(op).error());
        return run(dispatch_operation(*executor_, std::move(*op)));
    }

    // Two conditions are checked: the dispatch must not fail, and the statement result must report
    // ok.
    void must(const std::string& text) {
        auto result = dispatch(text);
        ASSERT_TRUE(result) << text << "\n  " << core::format_error(result.error());
        EXPECT_TRUE(result->ok) << text;
    }

    // A collection with the dense vector d of size 2, dropped after the test.
    std::string collection(std::string_view stem, const std::string& with = "") {
        // A leftover collection with the same per-process name is dropped first. The name is
        // recorded before the CREATE so that TearDown drops it even if a later step fails.
        std::string name = unique_name(stem);
        (void)server_->execute("DROP COLLECTION " + name);
        created_.push_back(name);
        must("CREATE COLLECTION " + name + " (d VECTOR(2, COSINE))" + with);
        return name;
    }

    // Counts collection-info calls, which are the schema fetches made since the last build or
    // reset.
    std::uint64_t infos() const { return recording_->count(BackendCall::CollectionInfo); }

    std::optional<test_support::LiveQdrant> server_;
    std::shared_ptr<Executor> executor_;
    RecordingBackend* recording_ = nullptr;
    std::vector<std::string> created_;
};

TEST_F(DispatchLive, SchemaCacheFetchesOnceUntilSchemaDdl) {
    const std::string c = unique_name("dispatch_cache");
    (void)server_->execute("DROP COLLECTION " + c);
    created_.push_back(c);
    // A stale entry for a collection about to be created goes with the creation.
    executor_->schema_cache.insert(c, SchemaCacheEntry{std::make_shared<protocol::CollectionSchema>(), nullptr});
    must("CREATE COLLECTION " + c + " (d VECTOR(2, COSINE)) WITH PARAMS (sharding_method = 'custom')");
    EXPECT_EQ(cached_schema(*executor_, c), nullptr);

    auto names = run(cache_schema(*executor_, c));
    ASSERT_TRUE(names) << core::format_error(names.error());
    EXPECT_EQ((*names)->dense, std::vector<std::string>{"d"});
    auto schema = run(refresh_schema(*executor_, c));
    ASSERT_TRUE(schema);
    EXPECT_EQ(*schema, cached_schema(*executor_, c));
    EXPECT_EQ((*schema)->status, "green");
    // One collection-info call in total covers the CREATE, the cache_schema and the
    // refresh_schema, and refresh_schema's result is the very entry now held in the cache.
    EXPECT_EQ(infos(), 1u);

    struct Step {
        std::string statement;
        bool evicts;
    };
    const std::vector<Step> steps{
        {"CREATE SHARD KEY 'eu' ON COLLECTION " + c, false},
        {"SHOW COLLECTION " + c, false},
        {"UPSERT INTO " + c + " VALUES {id: 1, vector: {d: [0.1, 0.2]}} SHARD 'eu'", false},
        {"CREATE INDEX ON COLLECTION " + c + " FOR city TYPE keyword", true},
        {"DROP INDEX ON COLLECTION " + c + " FOR city", true},
        {"ALTER COLLECTION " + c + " WITH HNSW (ef_construct = 120)", true},
        {"DROP SHARD KEY 'eu' ON COLLECTION " + c, false},
    };
    // Each step re-caches the schema afterwards. A fetch happens only when the step evicted the
    // entry: CREATE INDEX takes infos from n to n+1, while CREATE SHARD KEY leaves it at n.
    for (const Step& step : steps) {
        const std::uint64_t before = infos();
        must(step.statement);
        EXPECT_EQ(cached_schema(*executor_, c) == nullptr, step.evicts) << step.statement;
        ASSERT_TRUE(run(cache_schema(*executor_, c)));
        EXPECT_EQ(infos(), before + (step.evicts ? 1 : 0)) << step.statement;
    }
    // Dropping the collection evicts its entry, and a refresh of a missing collection fails with a
    // Backend error.
    must("DROP COLLECTION " + c);
    EXPECT_EQ(cached_schema(*executor_, c), nullptr);
    auto gone = run(refresh_schema(*executor_, c));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, core::ErrorKind::Backend);
    EXPECT_EQ(cached_schema(*executor_, c), nullptr) << "a failed fetch inserts nothing";
}

// Statements end to end: prepared, planned and dispatched, the QUERY's USING filled from the cache.
TEST_F(DispatchLive, QueryFillsUsingFromTheCacheUntilSchemaDdl) {
    const std::string c = collection("dispatch_using", " WITH PARAMS (sharding_method = 'custom')");
    must("CREATE SHARD KEY 'eu' ON COLLECTION " + c);
    must("UPSERT INTO " + c + " VALUES {id: 1, vector: {d: [0.1, 0.2]}} SHARD 'eu' WAIT true");
    must("CREATE INDEX ON COLLECTION " + c + " FOR city TYPE keyword");
    // Resets the counts so that only the schema fetches done by the queries below are counted.
    recording_->reset();

    // On a parse failure a test failure is recorded and an empty Statement is returned, so the
    // loop still runs.
    auto statement = [](const std::string& text) {
        auto parsed = core::parse_statement(text);
        EXPECT_TRUE(parsed) << text;
        return parsed ? std::move(*parsed) : core::Statement{};
    };
    const std::string query = "QUERY [0.1, 0.2] FROM " + c + " LIMIT 1";
    struct Step {
        std::string statement;
        std::uint64_t infos_after_query;
    };
    // The first two steps only query: the first fetches the schema and the second reuses the
    // cache, so the count stays at 1. Creating a shard key keeps the entry. DROP INDEX evicts it,
    // so the following query fetches again and the count reaches 2.
    const std::vector<Step> steps{
        {"", 1},
        {"", 1},
        {"CREATE SHARD KEY 'us' ON COLLECTION " + c, 1},
        {"DROP INDEX ON COLLECTION " + c + " FOR city", 2},
    };
    for (const Step& step : steps) {
        if (!step.statement.empty()) {
            auto ddl = run(plan_and_dispatch(*executor_, statement(step.statement)));
            ASSERT_TRUE(ddl && ddl->ok) << step.statement;
        }
        auto found = run(plan_and_dispatch(*executor_, statement(query)));
        ASSERT_TRUE(found) << core::format_error(found.error());
        EXPECT_EQ(found->message, "Found 1 hits");
        EXPECT_EQ(infos(), step.infos_after_query) << step.statement;
    }
}

TEST_F(DispatchLive, BatchOfThreeIsOneCallAndOneSummary) {
    const std::string c = collection("dispatch_batch");
    // The DELETE removes point 1 within the same batch, which is why the exact count afterwards is
    // 1.
    auto result = dispatch("BATCH { UPSERT INTO " + c + " VALUES {id: 1, vector: {d: [0.1, 0.2]}}; UPSERT INTO " + c +
                           " VALUES {id: 2, vector: {d: [0.2, 0.1]}}; DELETE FROM " + c + " WHERE id = 1 }");
    ASSERT_TRUE(result) << core::format_error(result.error());
    EXPECT_EQ(*result, (StatementResult{.ok = true,
                                        .operation = "BATCH",
                                        .message = "Batch: 3/3 operations ok",
                                        .data = std::nullopt,
                                        .telemetry = std::nullopt}));
    // All three statements travel in a single UpdateBatch call, not one call each.
    EXPECT_EQ(recording_->count(BackendCall::UpdateBatch), 1u);
    auto count = dispatch("COUNT FROM " + c + " WITH (exact = true)");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->data, ExecData{ExecData::Count{1}});
}

class CrossRerankLive : public DispatchLive {
protected:
    void SetUp() override {
        DispatchLive::SetUp();
        // If the base skipped, returning here avoids touching the empty server_.
        if (IsSkipped()) return;
        // Rebuilds the executor with the service's embedder, so cross-rerank scoring reaches the
        // loopback service.
        build(service_.embedder());
        c_ = collection("dispatch_rerank");
        must(
            "UPSERT INTO " + c_ + " VALUES {id: 1, vector: {d: [1.0, 0.0]}, text: 'a'}, " +
            "{id: 2, vector: {d: [0.0, 1.0]}, text: 'b'}, {id: 3, vector: {d: [0.7, 0.7]}, text: 'c', n: 5} WAIT true");
        // Clears the UPSERT and CREATE calls made above, so tests count only their own backend
        // calls.
        recording_->reset();
    }

    // Candidates over point 1 and then point 2 of the collection.
    std::string over_points_1_and_2(const std::string& tail = "") const {
        // The tail goes between MODEL and FROM, for example " ON FIELD body". Each PREFETCH query
        // filters on one id, so the candidates are point 1 and then point 2.
        return "QUERY CROSS RERANK 'q' MODEL 'ce'" + tail + " FROM " + c_ + " PREFETCH (QUERY [1.0, 0.0] FROM " + c_ +
               " USING d WHERE id = 1 LIMIT 5, QUERY [1.0, 0.0] FROM " + c_ + " USING d WHERE id = 2 LIMIT 5)";
    }

    RerankService service_;
    std::string c_;
};

std::vector<std::pair<plan::PlanPointId, double>> ids_and_scores(const StatementResult& result) {
    std::vector<std::pair<plan::PlanPointId, double>> out;
    // Returns an empty vector when the result holds no hits, so a comparison against Hits{} covers
    // that case too.
    if (!result.data || !result.data->is(ExecData::Kind::Hits)) return out;
    for (const ScoredPoint& hit : std::get<ExecData::Hits>(result.data->value).points)
        out.emplace_back(hit.id, hit.score);
    return out;
}

TEST_F(CrossRerankLive, RerankedHitsCarryTheirScoreAndCollection) {
    // Index 0 is document 'a' (point 1) and index 1 is 'b' (point 2), so the order by descending
    // score is point 2 (0.9) and then point 1 (0.2).
    service_.set_scores({"0.2", "0.9"});
    auto result = dispatch(over_points_1_and_2());
    ASSERT_TRUE(result) << core::format_error(result.error());
    EXPECT_EQ(result->operation, "CROSS_RERANK");
    EXPECT_EQ(result->message, "Found 2 hits (cross-encoder)");
    EXPECT_EQ(ids_and_scores(*result),
              (std::vector<std::pair<plan::PlanPointId, double>>{{std::uint64_t{2}, 0.9}, {std::uint64_t{1}, 0.2}}));
    for (const ScoredPoint& hit : std::get<ExecData::Hits>(result->data->value).points) EXPECT_EQ(hit.collection, c_);
    // Only the two candidate queries reach the backend; the reranking itself is one request to the
    // service.
    EXPECT_EQ(recording_->executed_kinds(),
              (std::vector<plan::PlanOpKind>{plan::PlanOpKind::Query, plan::PlanOpKind::Query}));
    ASSERT_EQ(service_.requests().size(), 1u);
    EXPECT_EQ(service_.requests()[0].body, R"({"documents":["a","b"],"model":"ce","query":"q"})");
}

TEST_F(CrossRerankLive, PagingAndEmptyCandidates) {
    using Hits = std::vector<std::pair<plan::PlanPointId, double>>;
    struct Case {
        std::string statement;
        std::string message;
        Hits hits;
        std::size_t rerank_calls;
    };
    // The reranked order is point 2 (0.9) and then point 1 (0.2). LIMIT 1 OFFSET 1 keeps point 1,
    // and OFFSET 2 keeps nothing but still calls the service. A candidate matching no point skips
    // scoring entirely, and its message has no "(cross-encoder)".
    const std::vector<Case> cases{
        {over_points_1_and_2() + " LIMIT 1 OFFSET 1", "Found 1 hits (cross-encoder)", Hits{{std::uint64_t{1}, 0.2}}, 1},
        {over_points_1_and_2() + " OFFSET 2", "Found 0 hits (cross-encoder)", Hits{}, 1},
        {"QUERY CROSS RERANK 'q' MODEL 'ce' FROM " + c_ + " PREFETCH (QUERY [1.0, 0.0] FROM " + c_ +
             " USING d WHERE id = 99 LIMIT 5)",
         "Found 0 hits", Hits{}, 0},
    };
    service_.set_scores({"0.2", "0.9"});
    // The service's request log is never cleared, so the expected count adds up across cases.
    std::size_t calls = 0;
    for (const Case& c : cases) {
        auto result = dispatch(c.statement);
        ASSERT_TRUE(result) << c.statement << "\n  " << core::format_error(result.error());
        EXPECT_EQ(result->message, c.message) << c.statement;
        ASSERT_TRUE(result->data && result->data->is(ExecData::Kind::Hits)) << c.statement;
        EXPECT_EQ(ids_and_scores(*result), c.hits) << c.statement;
        calls += c.rerank_calls;
        EXPECT_EQ(service_.requests().size(), calls) << c.statement;
    }
}

TEST_F(CrossRerankLive, FailuresOfTheStage) {
    struct Case {
        std::string name;
        std::shared_ptr<const embed::Embedder> embedder;
        std::string statement;
        std::string error;
        std::uint64_t searches;
    };
    // In the first case, with no embedder, the stage fails before any search. In the field cases
    // both searches run first and then fail because no candidate has text on the field. The
    // unfiltered prefetch in the last case returns all three points.
    const std::vector<Case> cases{
        {"no embedder", nullptr, over_points_1_and_2(),
         "[ZORV-RERANK-CROSS] CROSS RERANK requires a configured embedder with pair scoring (rerank_endpoint / edge "
         "reranker_model)",
         0},
        {"no text field", service_.embedder(), over_points_1_and_2(" ON FIELD body"),
         "[ZORV-RERANK-CROSS-FIELD] CROSS RERANK found candidates but none had non-empty payload field 'body'. "
         "Ensure UPSERT stores text on that field and PREFETCH returns WITH PAYLOAD.",
         2},
        {"number field", service_.embedder(), over_points_1_and_2(" ON FIELD n"),
         "[ZORV-RERANK-CROSS-FIELD] CROSS RERANK found candidates but none had non-empty payload field 'n'. "
         "Ensure UPSERT stores text on that field and PREFETCH returns WITH PAYLOAD.",
         2},
        {"two scores for three", std::make_shared<TwoScoreReranker>(),
         "QUERY CROSS RERANK 'q' MODEL 'ce' FROM " + c_ + " PREFETCH (QUERY [1.0, 0.0] FROM " + c_ +
             " USING d LIMIT 5)",
         "[ZORV-RERANK-CROSS] rerank_pairs returned 2 scores for 3 documents", 1},
    };
    for (const Case& c : cases) {
        // A fresh executor for each case also restarts the Execute count that is checked below.
        build(c.embedder);
        auto result = dispatch(c.statement);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(core::format_error(result.error()), c.error) << c.name;
        EXPECT_EQ(result.error().kind, core::ErrorKind::Execution) << c.name;
        EXPECT_EQ(recording_->count(BackendCall::Execute), c.searches) << c.name;
    }
    // No case reaches the HTTP service: one has no embedder, two fail before scoring, and the last
    // scores through TwoScoreReranker.
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(CrossRerankLive, EqualScoresOrderByCollectionThenId) {
    const std::string b = collection("dispatch_rerank_b");
    const std::string a = collection("dispatch_rerank_a");
    // Both collections share this process's name suffix, so a's name sorts before b's.
    for (const std::string& name : {a, b}) {
        must("UPSERT INTO " + name + " VALUES {id: 1, vector: {d: [1.0, 0.0]}, text: 'x'}, " +
             "{id: 2, vector: {d: [0.0, 1.0]}, text: 'y'} WAIT true");
    }
    // All four scores are equal, so only the tie-break decides the order.
    service_.set_scores({"0.5", "0.5", "0.5", "0.5"});
    // Each candidate's reply lists point 2 first; b's candidate comes first.
    auto result = dispatch("QUERY CROSS RERANK 'q' MODEL 'ce' FROM " + b + " PREFETCH (QUERY [0.0, 1.0] FROM " + b +
                           " USING d LIMIT 5, QUERY [0.0, 1.0] FROM " + a + " USING d LIMIT 5) LIMIT 3");
    ASSERT_TRUE(result) << core::format_error(result.error());
    const auto& hits = std::get<ExecData::Hits>(result->data->value).points;
    std::vector<std::pair<std::string, plan::PlanPointId>> order;
    for (const ScoredPoint& hit : hits) order.emplace_back(hit.collection.value_or(""), hit.id);
    // Collection a comes first, though b's candidate came first, and then the ids in ascending
    // order. LIMIT 3 cuts b's point 2.
    EXPECT_EQ(order, (std::vector<std::pair<std::string, plan::PlanPointId>>{{a, std::uint64_t{1}},
                                                                             {a, std::uint64_t{2}},
                                                                             {b, std::uint64_t{1}}}));
    EXPECT_EQ(result->message, "Found 3 hits (cross-encoder)");
    ASSERT_EQ(service_.requests().size(), 1u);
    EXPECT_EQ(service_.requests()[0].body, R"({"documents":["x","y","x","y"],"model":"ce","query":"q"})");
}

// The deadline needs a server that never answers: a loopback stand-in.
TEST(DispatchDeadline, UnansweredOperationTimesOut) {
    CannedReply never;
    never.delay = std::chrono::seconds(30);
    LoopbackServer server(never);
    // The backend is aimed at the loopback server's base URL, so SHOW COLLECTIONS goes to a server
    // that never answers within the deadline.
    auto executor = build_executor(rest::make_rest_backend(rest::test::make_backend(server.url(""))),
                                   ExecutorSettings{.timeout_secs = 1}, nullptr);
    auto statement = core::parse_statement("SHOW COLLECTIONS");
    ASSERT_TRUE(statement);

    const auto start = std::chrono::steady_clock::now();
    auto result = run(dispatch_with_timeout(*executor, *statement), std::chrono::seconds(10));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(core::format_error(result.error()), "[ZORV-TIMEOUT] operation timed out after 1s");
    // The bounds show the call ended at the one-second deadline rather than when the 30-second
    // reply would arrive.
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::milliseconds(2500));

    // After close_executor, dispatch fails with ZORV-CLIENT-CLOSED, and the server still holds
    // only the first request, so the closed executor sent nothing.
    ASSERT_TRUE(run(close_executor(*executor)));
    auto closed = run(dispatch_with_timeout(*executor, *statement));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code, "ZORV-CLIENT-CLOSED");
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace dispatch_live_test
}  // namespace
}  // namespace zorv::runtime
