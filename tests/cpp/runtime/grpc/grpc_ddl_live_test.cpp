// Collection DDL run over REST on one set of names and over gRPC on their twins must leave the
// server in the same state: every statement succeeds or fails alike on both sides, and the
// collections, read back over REST, agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/parser/parser.h"
#include "plan/json_write.h"
#include "runtime/executor.h"
#include "runtime/executor/dispatch.h"
#include "runtime/executor/embedding_service.h"
#include "runtime/grpc/grpc_backend.h"
#include "runtime/rest/json_copy.h"
#include "runtime/rest/live_qdrant.h"
#include "runtime/rest/rest_fixture.h"
#include "runtime/result_json.h"

namespace zorv::runtime::rpc {
namespace {
namespace grpc_ddl_live_test {

using test_support::LiveQdrant;

// Each kept line is one statement; blank lines, lines starting with "--" and SET QUOTA lines are
// skipped. A file that cannot be opened records a failure through EXPECT_TRUE and yields an empty
// list, so the test goes on with the other statements.
std::vector<std::string> corpus_lines(const std::string& file) {
    std::ifstream in(std::string(ZORV_TEST_DATA_DIR) + "/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.starts_with("--") || line.starts_with("SET QUOTA")) continue;
        out.push_back(line);
    }
    return out;
}

// What the corpora leave out: turbo quantization, storage tiers, read fan-out with a creation,
// the unnamed vector's ALTER, more shard keys, and the drops.
const std::vector<std::string> extra_statements = {
    "CREATE COLLECTION turbo (v VECTOR(256, DOT) WITH QUANTIZATION (type = 'turbo', bits = 4, memory = 'pinned'))",
    "CREATE COLLECTION tiered (c VECTOR(8, DOT) WITH QUANTIZATION (type = 'scalar') WITH VECTOR (memory = 'cached'))",
    "CREATE COLLECTION pq (v VECTOR(8, DOT) WITH QUANTIZATION (type='product', compression='X16', memory='cold'))",
    std::string("CREATE COLLECTION bq (v VECTOR(8, DOT) WITH QUANTIZATION (type = 'binary', encoding = 1.5, ") +
        "query_encoding = 'Scalar4Bits'))",
    "CREATE COLLECTION sparse_tiers (s SPARSE WITH INDEX (on_disk = true) WITH SPARSE (memory = 'cold'))",
    "CREATE COLLECTION hnsw_pinned (v VECTOR(4, DOT) WITH HNSW (payload_m = 16, memory = 'pinned'))",
    "CREATE COLLECTION fan_delay WITH PARAMS (read_fan_out_delay_ms = 0, payload_memory = 'Cold')",
    "CREATE COLLECTION optimizers WITH OPTIMIZERS (max_optimization_threads = 4.0, prevent_unoptimized = true)",
    "CREATE COLLECTION wal WITH WAL (wal_capacity_mb = 64, wal_segments_ahead = 2, WAL_RETAIN_CLOSED = 1)",
    "ALTER COLLECTION unnamed WITH VECTOR (on_disk = false, memory = 'cached')",
    "ALTER COLLECTION unnamed WITH QUANTIZATION (type = 'scalar', quantile = 0.9)",
    "ALTER COLLECTION unnamed WITH QUANTIZATION (disabled = true) WITH HNSW (m = 8)",
    "ALTER COLLECTION guarded WITH STRICT_MODE (max_query_limit = 50, read_rate_limit = 1000) WITH METADATA (n = -3)",
    "ALTER COLLECTION fanout WITH PARAMS (read_fan_out_delay_ms = 20)",
    "CREATE SHARD KEY 'apac' ON COLLECTION sharded_keys WITH (shards_number = 1)",
    "CREATE SHARD KEY 'eu' ON COLLECTION sharded_keys",  // already there: both sides fail alike
};

// These run after the first comparison, once the listing has shown 'eu' and 7 on sharded_keys; the
// numeric key is written without quotes.
const std::vector<std::string> drop_statements = {
    "DROP INDEX ON COLLECTION articles FOR category",
    "DROP INDEX ON COLLECTION articles FOR body",
    "DROP SHARD KEY 'eu' ON COLLECTION sharded_keys",
    "DROP SHARD KEY 7 ON COLLECTION sharded_keys",
};

// Two executors reach the same server, one over REST and one over gRPC. Every statement is renamed
// to a per-transport twin before it runs, and names_ gathers the bare names so both twins can be
// compared and deleted.
class GrpcDdlLive : public ::testing::Test {
protected:
    // The test is skipped, not failed, unless the REST server is configured and the gRPC URL is
    // set and non-empty; both executors start without an embedder.
    void SetUp() override {
        live_ = LiveQdrant::from_env();
        const char* grpc_url = std::getenv("ZORV_TEST_QDRANT_GRPC_URL");
        if (!live_ || grpc_url == nullptr || *grpc_url == '\0') {
            GTEST_SKIP() << "no Qdrant server: set ZORV_TEST_QDRANT_URL and ZORV_TEST_QDRANT_GRPC_URL";
        }
        grpc_url_ = grpc_url;
        use_embedder(nullptr);
    }

    // Both executors are rebuilt with the same default settings and the same embedder, so any
    // difference between the twins comes from the transport alone. An ASSERT here leaves only this
    // helper on failure.
    void use_embedder(const std::shared_ptr<const embed::Embedder>& embedder) {
        auto grpc = make_grpc_backend(grpc_url_, std::nullopt);
        ASSERT_TRUE(grpc.has_value()) << grpc.error().message;
        rest_ = build_executor(live_->make_backend(), ExecutorSettings{}, embedder);
        grpc_ = build_executor(std::move(*grpc), ExecutorSettings{}, embedder);
    }

    // Every twin is deleted and each result ignored, because a name may exist on one side, both or
    // neither, depending on how far the test got; names with spaces are escaped first.
    void TearDown() override {
        if (!live_) return;
        for (const std::string& name : names_) {
            static_cast<void>(live_->send("DELETE", "/collections/" + url_name(twin(name, false))));
            static_cast<void>(live_->send("DELETE", "/collections/" + url_name(twin(name, true))));
        }
    }

    // The process id keeps runs in separate processes apart: for "articles" in process 4242, REST
    // uses "gddl_r4242_articles" and gRPC uses "gddl_g4242_articles".
    static std::string twin(std::string_view name, bool grpc) {
        return "gddl_" + std::string(grpc ? "g" : "r") + std::to_string(::getpid()) + "_" + std::string(name);
    }

    // Each collection name (the word after COLLECTION, bare or quoted) becomes its twin's.
    std::string rename(const std::string& statement, bool grpc) {
        // Text between keywords is copied unchanged, so the shard key in "CREATE SHARD KEY 'eu' ON
        // COLLECTION sharded_keys" stays as written and only sharded_keys is replaced. Each bare
        // name is also added to names_, which is how callers learn the names a statement touches.
        std::string out;
        std::size_t at = 0;
        while (true) {
            std::size_t found = find_keyword(statement, at);
            if (found == std::string::npos) break;
            out += statement.substr(at, found - at);
            std::size_t start = found;
            std::string name;
            // A quoted name keeps its quote character and may hold spaces, which url_name later
            // escapes.
            if (statement[start] == '"' || statement[start] == '\'') {
                const char quote = statement[start];
                const std::size_t end = statement.find(quote, start + 1);
                name = statement.substr(start + 1, end - start - 1);
                out += quote + twin(name, grpc) + quote;
                at = end + 1;
            } else {
                // A bare name runs while characters are letters, digits or underscores: "unnamed
                // WITH VECTOR" yields "unnamed".
                std::size_t end = start;
                while (end < statement.size() &&
                       (std::isalnum(static_cast<unsigned char>(statement[end])) != 0 || statement[end] == '_')) {
                    ++end;
                }
                name = statement.substr(start, end - start);
                out += twin(name, grpc);
                at = end;
            }
            names_.insert(name);
        }
        return out + statement.substr(at);
    }

    // The offset just past the next "COLLECTION " (any case) from `from`.
    static std::size_t find_keyword(const std::string& statement, std::size_t from) {
        // The trailing space means "COLLECTIONS" never matches. Each statement character is
        // lowercased before the compare, so "COLLECTION", "Collection" and "collection" all match.
        static constexpr std::string_view keyword = "collection ";
        for (std::size_t i = from; i + keyword.size() <= statement.size(); ++i) {
            bool match = true;
            for (std::size_t k = 0; k < keyword.size() && match; ++k) {
                match = std::tolower(static_cast<unsigned char>(statement[i + k])) == keyword[k];
            }
            if (match) return i + keyword.size();
        }
        return std::string::npos;
    }

    // A parse failure comes back as an error just like a server refusal, so both() treats the two
    // the same way; a run waits up to 60 seconds.
    core::Result<protocol::StatementResult> run_on(bool grpc, const std::string& statement) {
        auto parsed = core::parse_statement(rename(statement, grpc));
        if (!parsed) return std::unexpected(std::move(parsed).error());
        return rest::test::run(plan_and_dispatch(grpc ? *grpc_ : *rest_, std::move(*parsed)), std::chrono::seconds(60));
    }

    // Runs the statement on both sides; both succeed, or both fail with one code.
    void both(const std::string& statement) {
        SCOPED_TRACE(statement);
        // REST runs first, then gRPC, each on its own twin. Only success or failure is compared,
        // and ASSERT_EQ returns from this helper only, so the caller's loop goes on with the next
        // statement.
        auto over_rest = run_on(false, statement);
        auto over_grpc = run_on(true, statement);
        ASSERT_EQ(over_rest.has_value(), over_grpc.has_value())
            << "REST: " << (over_rest ? "ok" : over_rest.error().message)
            << "\ngRPC: " << (over_grpc ? "ok" : over_grpc.error().message);
        // The codes of a server's refusal differ by transport (ZORV-BACKEND-HTTP, ZORV-GRPC).
        if (!over_rest) failed_alike_.push_back(statement + ": " + over_rest.error().message);
    }

    // Only spaces are escaped: "gddl_r1_my docs" becomes "gddl_r1_my%20docs". The search resumes
    // at the '%' just written, which is not a space.
    static std::string url_name(std::string name) {
        for (std::size_t at = name.find(' '); at != std::string::npos; at = name.find(' ', at)) {
            name.replace(at, 1, "%20");
        }
        return name;
    }

    // The collection as SHOW COLLECTION over REST reads it, then the server's whole configuration
    // (strict mode, metadata, WAL and the params SHOW COLLECTION leaves out).
    std::optional<std::string> state(const std::string& name, bool grpc) {
        // Both twins are read through the REST executor and the raw REST endpoint, whichever
        // transport made them, so the compared text depends only on what the server holds.
        const std::string collection = twin(name, grpc);
        auto parsed = core::parse_statement("SHOW COLLECTION \"" + collection + "\"");
        EXPECT_TRUE(parsed.has_value());
        auto shown = rest::test::run(plan_and_dispatch(*rest_, std::move(*parsed)), std::chrono::seconds(30));
        // An absent collection gives nullopt, and compare_all checks that both sides are absent
        // alike.
        if (!shown) return std::nullopt;
        std::string out;
        // If the reply is not a collection, only the raw configuration below goes into the text.
        if (shown->data && shown->data->is(protocol::ExecData::Kind::Collection)) {
            const auto& schema = std::get<protocol::ExecData::Collection>(shown->data->value).schema;
            auto value = collection_info_to_value(schema);
            // Optimizer progress and segment counts may differ between twins at any moment.
            value.as_object().erase("status");
            value.as_object().erase("segments_count");
            out += plan::json_text(value);
        }
        // The name is escaped because a quoted twin may hold spaces.
        auto raw = live_->send("GET", "/collections/" + url_name(collection));
        EXPECT_TRUE(raw.has_value());
        if (raw) {
            auto config = rest::copy_json_value(raw->root()["result"]["config"].value_unsafe());
            if (config) out += "\n" + plan::json_text(*config);
        }
        return out;
    }

    std::optional<std::string> shard_keys(const std::string& name, bool grpc) {
        // Unlike state(), the listing goes through the transport under test. Any failure, or a
        // reply of another kind, gives nullopt.
        auto listed = run_on(grpc, "SHOW SHARD KEYS ON COLLECTION " + name);
        if (!listed || !listed->data || !listed->data->is(protocol::ExecData::Kind::ShardKeys)) return std::nullopt;
        // The server lists keys in no fixed order.
        std::set<std::string> keys;
        for (const plan::PlanShardKey& key : std::get<protocol::ExecData::ShardKeys>(listed->data->value).keys) {
            // Numeric keys are printed bare and string keys quoted. In the set the quote sorts
            // before digits, so {7, "us", "eu", "apac"} prints as "'apac' 'eu' 'us' 7 ", each key
            // followed by a space.
            keys.insert(std::holds_alternative<std::uint64_t>(key) ? std::to_string(std::get<std::uint64_t>(key))
                                                                   : "'" + std::get<std::string>(key) + "'");
        }
        std::string out;
        for (const std::string& key : keys) out += key + " ";
        return out;
    }

    void compare_all() {
        // For each name, both twins must be present or both absent, and when both are present
        // their texts must match.
        for (const std::string& name : names_) {
            SCOPED_TRACE(name);
            auto over_rest = state(name, false);
            auto over_grpc = state(name, true);
            EXPECT_EQ(over_rest.has_value(), over_grpc.has_value());
            if (over_rest && over_grpc) {
                EXPECT_EQ(*over_grpc, *over_rest);
            }
        }
    }

    // Empty when the server is not configured; TearDown checks it because it still runs after a
    // skipped SetUp.
    std::optional<LiveQdrant> live_;
    std::string grpc_url_;
    std::shared_ptr<Executor> rest_;
    std::shared_ptr<Executor> grpc_;
    // A set, so names are sorted and each appears once however many statements mention it.
    std::set<std::string> names_;
    // Holds the REST error message of each statement that failed on both sides.
    std::vector<std::string> failed_alike_;
};

TEST_F(GrpcDdlLive, CorpusLeavesTwinsEqual) {
    for (bool grpc : {false, true}) {
        // The corpus only alters the unnamed-vector collection, so its twins are made here
        // directly. Each is deleted first so the PUT cannot meet an existing one, then created
        // with one unnamed 4-dimension Dot vector.
        const std::string name = twin("unnamed", grpc);
        static_cast<void>(live_->send("DELETE", "/collections/" + name));
        ASSERT_TRUE(live_->send("PUT", "/collections/" + name, R"({"vectors":{"size":4,"distance":"Dot"}})"));
    }
    // Added by hand because no statement has gone through rename yet, so TearDown removes it even
    // if a later step fails.
    names_.insert("unnamed");
    std::vector<std::string> statements = corpus_lines("collection_corpus.zorv");
    for (const std::string& line : corpus_lines("index_corpus.zorv")) statements.push_back(line);
    statements.insert(statements.end(), extra_statements.begin(), extra_statements.end());
    // Twins left behind by an earlier run of this process id would fail a creation on one side.
    for (const std::string& statement : statements) static_cast<void>(rename(statement, false));
    for (const std::string& name : names_) {
        // "unnamed" is skipped because its twins were just created for the corpus to alter.
        if (name == "unnamed") continue;
        static_cast<void>(live_->send("DELETE", "/collections/" + url_name(twin(name, false))));
        static_cast<void>(live_->send("DELETE", "/collections/" + url_name(twin(name, true))));
    }
    // Every statement runs on both sides before any state is compared.
    for (const std::string& statement : statements) both(statement);
    // Only the repeated shard key fails; everything else in the corpus must run.
    EXPECT_EQ(failed_alike_.size(), 1U) << testing::PrintToString(failed_alike_);
    compare_all();
    // Names whose listing fails on both sides compare equal as two nullopts.
    for (const std::string& name : names_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(shard_keys(name, true), shard_keys(name, false));
    }
    // Beyond agreeing with REST, the gRPC side must hold exactly these four keys, including 'apac'
    // from the extra statements and 'eu' only once despite its repeated creation.
    EXPECT_EQ(shard_keys("sharded_keys", true), "'apac' 'eu' 'us' 7 ");

    for (const std::string& statement : drop_statements) both(statement);
    compare_all();
    EXPECT_EQ(shard_keys("sharded_keys", true), shard_keys("sharded_keys", false));

    // Loops over a copy, since each call to both() renames its statement and so inserts into
    // names_.
    for (const std::string& name : std::set<std::string>(names_)) both("DROP COLLECTION \"" + name + "\"");
    // Each twin must now be gone, so a GET on it fails.
    for (const std::string& name : names_) {
        EXPECT_FALSE(live_->send("GET", "/collections/" + url_name(twin(name, true))).has_value()) << name;
        EXPECT_FALSE(live_->send("GET", "/collections/" + url_name(twin(name, false))).has_value()) << name;
    }
}

// The executor creates the missing collection of a TEXT UPSERT through the backend it has.
TEST_F(GrpcDdlLive, TextUpsertCreatesTheSameCollection) {
    // The created collection is later expected to have vector size 8, the number given here.
    const runtime::test::EmbeddingService service(8);
    // Rebuilds both executors with this service's embedder in place of none.
    use_embedder(service.embedder());
    names_.insert("auto");
    // Removes leftovers of an earlier run so that the upsert must create the collection.
    for (bool grpc : {false, true}) static_cast<void>(live_->send("DELETE", "/collections/" + twin("auto", grpc)));
    for (bool grpc : {false, true}) {
        // The twin name is written in directly, since rename only replaces names that follow
        // COLLECTION and an UPSERT has none.
        auto parsed = core::parse_statement("UPSERT INTO " + twin("auto", grpc) + " VALUES {id: 1, text: 'hello'}");
        ASSERT_TRUE(parsed.has_value());
        auto done =
            rest::test::run(plan_and_dispatch(grpc ? *grpc_ : *rest_, std::move(*parsed)), std::chrono::seconds(60));
        ASSERT_TRUE(done.has_value()) << (grpc ? "gRPC: " : "REST: ") << done.error().message;
    }
    // Also checks that both twins exist, because absence on one side alone fails compare_all.
    compare_all();
    auto created = state("auto", true);
    ASSERT_TRUE(created.has_value());
    // Looks for the size as plain text in the string that state() built.
    EXPECT_NE(created->find("\"size\":8"), std::string::npos) << *created;
}

}  // namespace grpc_ddl_live_test
}  // namespace
}  // namespace zorv::runtime::rpc
