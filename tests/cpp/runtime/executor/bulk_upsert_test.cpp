/*
 * Tests upsert_many, which splits rows into chunks of batch_size and sends each chunk as one PUT
 * of points with wait=false, through an executor whose REST traffic a proxy records. Arguments are
 * checked before any request, and a row without an id or a row refused beforehand fails its chunk,
 * stopping the run or, under continue, only that chunk. A collection the backend reports as
 * existing takes a direct path, while a missing collection or an executor with an embedder goes
 * through planning. ClosingBackend wraps the REST backend to close the executor after the first
 * answered chunk, so later chunks fail unsent.
 */
#include "runtime/executor/bulk_upsert.h"

#include <gtest/gtest.h>

#include <simdjson.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "embed/fake_embedder.h"
#include "runtime/executor/proxied_executor.h"

namespace zorv::runtime::test {
namespace {
namespace bulk_upsert_test {

using core::Literal;
using rest::test::run;

// A row with the given id and the fixed two-dimensional vector [0.0, 1.0].
Literal row(Literal id) {
    return Literal::dict({{"id", std::move(id)}, {"vector", Literal::list({Literal::f64(0.0), Literal::f64(1.0)})}});
}

// n rows with uint64 ids 0 through n-1.
std::vector<Literal> rows(std::uint64_t n) {
    std::vector<Literal> out;
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(row(Literal::uint64(i)));
    return out;
}

// Counts the points array in a PUT body, giving 0 when the body does not parse or has no such
// array, so a bad body fails the size checks instead of throwing.
std::size_t points_in(const std::string& body) {
    simdjson::dom::parser parser;
    simdjson::dom::array points;
    if (parser.parse(body)["points"].get(points) != simdjson::SUCCESS) return 0;
    return points.size();
}

class BulkUpsertTest : public ProxiedExecutorTest {};

TEST_F(BulkUpsertTest, SendsChunksWithoutWaiting) {
    create_collection();
    auto exec = executor();
    // 250 rows in chunks of 100 give chunks of 100, 100 and 50, so three results, the last
    // reporting 50 points.
    auto report = run(upsert_many(*exec, collection_, rows(250), 100, false));
    ASSERT_TRUE(report) << core::format_error(report.error());
    EXPECT_TRUE(report->ok);
    ASSERT_EQ(report->results.size(), 3U);
    EXPECT_EQ(report->results[2].operation, "UPSERT");
    EXPECT_EQ(report->results[2].message, "Upserted 50 point(s)");

    const auto puts = requests("PUT");
    ASSERT_EQ(puts.size(), 3U);
    const std::vector<std::size_t> sizes{100, 100, 50};
    for (std::size_t i = 0; i < puts.size(); ++i) {
        // Every chunk is sent with wait=false.
        EXPECT_EQ(puts[i].target, "/collections/" + collection_ + "/points?wait=false");
        EXPECT_EQ(points_in(puts[i].body), sizes[i]);
    }
    // The chunks are not waited on, so the stored count is read with settled_count against the
    // expected 250.
    EXPECT_EQ(settled_count(*live_, collection_, 250), 250U);
}

// The only dense vector is named: rows that give their vector without a name are put under it.
TEST_F(BulkUpsertTest, UnnamedVectorsGoToTheOnlyNamedOne) {
    // A collection whose only dense vector is the named vector d, of size 2.
    auto created =
        live_->send("PUT", "/collections/" + collection_, R"({"vectors":{"d":{"size":2,"distance":"Dot"}}})");
    ASSERT_TRUE(created) << core::format_error(created.error());
    auto exec = executor();
    auto report = run(upsert_many(*exec, collection_, rows(2), 10, false));
    ASSERT_TRUE(report) << core::format_error(report.error());
    EXPECT_TRUE(report->ok);
    const auto puts = requests("PUT");
    ASSERT_EQ(puts.size(), 1U);
    // The unnamed vector from the row appears in the body nested under d.
    EXPECT_NE(puts[0].body.find(R"("vector":{"d":[0.0,1.0]})"), std::string::npos) << puts[0].body;
    EXPECT_EQ(settled_count(*live_, collection_, 2), 2U);
}

// One set of bad arguments, with the error code and message upsert_many must give for it.
struct BadArguments {
    std::string collection;
    std::uint64_t batch_size;
    std::uint64_t rows;
    std::string code;
    std::string message;
};

// Names a parameter by collection, batch size and row count in gtest output.
void PrintTo(const BadArguments& c, std::ostream* out) {
    *out << "'" << c.collection << "' batch " << c.batch_size << " rows " << c.rows;
}

// Refused before the server is asked anything.
class BulkUpsertArgumentsTest : public ProxiedExecutorTest, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(BulkUpsertArgumentsTest, Refused) {
    const BadArguments& c = GetParam();
    auto exec = executor();
    auto report = run(upsert_many(*exec, c.collection, rows(c.rows), c.batch_size, true));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().code, c.code);
    EXPECT_EQ(report.error().message, c.message);
    // The proxy saw no request at all, not even a lookup of the collection.
    EXPECT_TRUE(proxy_->requests().empty());
}

const std::string batch_message = "upsert_many batch_size must be >= 1";

// A batch_size of 0 is refused even with no rows, and wins over a bad name such as '..', so batch
// size is checked before the collection name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BulkUpsertArgumentsTest,
    ::testing::Values(
        BadArguments{"c", 0, 0, "ZORV-VALIDATION-UPSERT-BATCH", batch_message},
        BadArguments{"c", 0, 3, "ZORV-VALIDATION-UPSERT-BATCH", batch_message},
        BadArguments{"..", 0, 3, "ZORV-VALIDATION-UPSERT-BATCH", batch_message},
        BadArguments{"", 10, 0, "ZORV-PLAN-PATH-NAME",
                     "collection name '' cannot be a REST path segment; empty, '.' and '..' are refused"},
        BadArguments{".", 10, 3, "ZORV-PLAN-PATH-NAME",
                     "collection name '.' cannot be a REST path segment; empty, '.' and '..' are refused"},
        BadArguments{"..", 1, 3, "ZORV-PLAN-PATH-NAME",
                     "collection name '..' cannot be a REST path segment; empty, '.' and '..' are refused"}));

// No rows with a valid batch size is a success with no results and no requests.
TEST_F(BulkUpsertTest, NoRowsSendNothing) {
    auto exec = executor();
    auto report = run(upsert_many(*exec, collection_, {}, 1, false));
    ASSERT_TRUE(report) << core::format_error(report.error());
    EXPECT_TRUE(report->ok);
    EXPECT_TRUE(report->results.empty());
    EXPECT_TRUE(proxy_->requests().empty());
}

// Rows 0, (no id), 2 in chunks of one.
std::vector<Literal> rows_with_a_gap() {
    std::vector<Literal> out = rows(3);
    // Row 1 keeps its vector but loses its id.
    out[1] = Literal::dict({{"vector", Literal::list({Literal::f64(0.0), Literal::f64(1.0)})}});
    return out;
}

TEST_F(BulkUpsertTest, RowWithoutIdStopsTheRun) {
    create_collection();
    auto exec = executor();
    // In chunks of one under stop, chunk 0 is sent, chunk 1 fails, and chunk 2 is never sent: one
    // PUT and one stored point.
    auto report = run(upsert_many(*exec, collection_, rows_with_a_gap(), 1, false));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().code, "ZORV-VALIDATION-UPSERT-ID");
    EXPECT_EQ(report.error().message, "each UPSERT row requires an id");
    EXPECT_EQ(requests("PUT").size(), 1U);
    EXPECT_EQ(settled_count(*live_, collection_, 1), 1U);
}

TEST_F(BulkUpsertTest, RowWithoutIdFailsOnlyItsChunkUnderContinue) {
    create_collection();
    auto exec = executor();
    // Under continue, only row 1's chunk fails: chunks 0 and 2 are sent, giving 2 succeeded, 1
    // failed and 3 results.
    auto report = run(upsert_many(*exec, collection_, rows_with_a_gap(), 1, true));
    ASSERT_TRUE(report) << core::format_error(report.error());
    EXPECT_FALSE(report->ok);
    EXPECT_EQ(report->succeeded, 2U);
    EXPECT_EQ(report->failed, 1U);
    ASSERT_EQ(report->results.size(), 3U);
    const protocol::StatementResult& failed = report->results[1];
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.operation, "UPSERT");
    // A failed chunk's message carries the error code in brackets before the text.
    EXPECT_EQ(failed.message, "[ZORV-VALIDATION-UPSERT-ID] each UPSERT row requires an id");
    EXPECT_EQ(requests("PUT").size(), 2U);
    EXPECT_EQ(settled_count(*live_, collection_, 2), 2U);
}

// A known collection takes the direct path, which leaves the id to the server; a missing one, or
// any collection once an embedder is configured, goes through planning, which refuses it before
// sending.
TEST_F(BulkUpsertTest, TextIdThatIsNoUuid) {
    // The collection does not exist yet, so planning refuses the text id before any PUT.
    auto exec = executor();
    auto planned = run(upsert_many(*exec, collection_, {row(Literal::str("abc"))}, 10, false));
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error().code, "ZORV-PLAN-POINT-ID");
    EXPECT_TRUE(requests("PUT").empty());

    // Once the collection exists, the direct path sends the row and the server's HTTP error comes
    // back, after one PUT.
    create_collection();
    auto direct = run(upsert_many(*exec, collection_, {row(Literal::str("abc"))}, 10, false));
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().code, "ZORV-BACKEND-HTTP") << core::format_error(direct.error());
    EXPECT_EQ(requests("PUT").size(), 1U);

    // An executor with an embedder plans even for an existing collection, so it refuses the id and
    // the PUT count stays at one.
    auto embedding = build_executor(rest_backend_at(proxy_->url()), ExecutorSettings{},
                                    std::make_shared<embed::test_support::FakeEmbedder>());
    auto full = run(upsert_many(*embedding, collection_, {row(Literal::str("abc"))}, 10, false));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().code, "ZORV-PLAN-POINT-ID");
    EXPECT_EQ(requests("PUT").size(), 1U);
}

// Numeric point ids in body order; ids that are not uint64 are skipped, and a body that does not
// parse gives an empty list.
std::vector<std::uint64_t> ids_in(const std::string& body) {
    simdjson::dom::parser parser;
    simdjson::dom::array points;
    std::vector<std::uint64_t> ids;
    if (parser.parse(body)["points"].get(points) != simdjson::SUCCESS) return ids;
    for (simdjson::dom::element point : points) {
        std::uint64_t id = 0;
        if (point["id"].get(id) == simdjson::SUCCESS) ids.push_back(id);
    }
    return ids;
}

// Rows refused before the call fail their chunks, which send nothing, on both paths; the other
// chunks go out once each.
TEST_F(BulkUpsertTest, RefusedRowsFailTheirChunksUnsent) {
    create_collection();
    // Builds a RefusedRow for the given index with the validation error for a row without an id.
    const auto refusal = [](std::size_t index) {
        return RefusedRow{index, core::make_error(core::Diag::ValidationUpsertId,
                                                  "upsert_many rows[" + std::to_string(index) +
                                                      "]['id']: each UPSERT row requires an id")};
    };
    auto direct = executor();
    auto embedding = build_executor(rest_backend_at(proxy_->url()), ExecutorSettings{},
                                    std::make_shared<embed::test_support::FakeEmbedder>());
    // Both executors share the proxy, so PUT counts are taken relative to sent_before.
    for (Executor* exec : {direct.get(), embedding.get()}) {
        const std::size_t sent_before = requests("PUT").size();
        // 8 rows in chunks of 2 make chunks [0,1], [2,3], [4,5] and [6,7]; refusals 3, 4 and 5
        // fall in chunks 1 and 2, which fail unsent, and only chunks 0 and 3 go out.
        auto report = run(upsert_many(*exec, collection_, rows(8), 2, true, {refusal(3), refusal(4), refusal(5)}));
        ASSERT_TRUE(report) << core::format_error(report.error());
        ASSERT_EQ(report->results.size(), 4U);
        EXPECT_TRUE(report->results[0].ok);
        // A failed chunk reports its first refused row: row 3 for chunk [2,3] and row 4 for chunk
        // [4,5].
        EXPECT_EQ(report->results[1].message,
                  "[ZORV-VALIDATION-UPSERT-ID] upsert_many rows[3]['id']: each UPSERT row requires an id");
        EXPECT_EQ(report->results[2].message,
                  "[ZORV-VALIDATION-UPSERT-ID] upsert_many rows[4]['id']: each UPSERT row requires an id");
        EXPECT_TRUE(report->results[3].ok);
        const auto puts = requests("PUT");
        ASSERT_EQ(puts.size(), sent_before + 2);
        EXPECT_EQ(ids_in(puts[sent_before].body), (std::vector<std::uint64_t>{0, 1}));
        EXPECT_EQ(ids_in(puts[sent_before + 1].body), (std::vector<std::uint64_t>{6, 7}));
    }
}

// Closes the executor once the first operation has been answered. Hiding collections sends the
// bulk upsert down the full path although its collection exists.
class ClosingBackend final : public Backend {
public:
    // Forwards every Backend call to inner, except for the changes made in collection_exists and
    // execute.
    ClosingBackend(std::unique_ptr<Backend> inner, bool hide_collections)
        : inner_(std::move(inner)), hide_collections_(hide_collections) {}
    // Set after build_executor, since the executor owns this backend; the pointer is not owned.
    void close_after_first_execute(Executor* executor) { executor_ = executor; }

    AsyncResult<std::vector<std::string>> list_collections() const override {
        co_return co_await inner_->list_collections();
    }
    AsyncResult<bool> collection_exists(std::string c) const override {
        // Reporting every collection as missing sends upsert_many down the full path.
        if (hide_collections_) co_return false;
        co_return co_await inner_->collection_exists(std::move(c));
    }
    AsyncResult<protocol::CollectionSchema> collection_info(std::string c) const override {
        co_return co_await inner_->collection_info(std::move(c));
    }
    AsyncResult<void> create_collection(std::string c, plan::PlanCollectionConfig config) const override {
        co_return co_await inner_->create_collection(std::move(c), std::move(config));
    }
    AsyncResult<void> update_collection(std::string c, plan::PlanCollectionUpdate update) const override {
        co_return co_await inner_->update_collection(std::move(c), std::move(update));
    }
    AsyncResult<void> delete_collection(std::string c) const override {
        co_return co_await inner_->delete_collection(std::move(c));
    }
    AsyncResult<void> create_field_index(std::string c, plan::PlanFieldIndex index) const override {
        co_return co_await inner_->create_field_index(std::move(c), std::move(index));
    }
    AsyncResult<void> delete_field_index(std::string c, std::string field) const override {
        co_return co_await inner_->delete_field_index(std::move(c), std::move(field));
    }
    // The inner reply is returned even after the close, so the first chunk succeeds and only later
    // chunks meet the closed executor.
    AsyncResult<protocol::BackendReply> execute(plan::PlanOp op) const override {
        auto reply = co_await inner_->execute(std::move(op));
        if (executor_ != nullptr) {
            auto closed = co_await close_executor(*executor_);
            EXPECT_TRUE(closed);
        }
        co_return reply;
    }
    AsyncResult<std::vector<protocol::BackendReply>> query_batch(
        std::string c, std::vector<plan::PlanQueryRequest> searches, std::optional<std::uint64_t> timeout,
        std::optional<plan::Consistency> consistency) const override {
        co_return co_await inner_->query_batch(std::move(c), std::move(searches), timeout, consistency);
    }
    AsyncResult<std::vector<protocol::BackendReply>> update_batch(std::string c,
                                                                  const std::vector<plan::UpdateOperation>& operations,
                                                                  bool wait) const override {
        co_return co_await inner_->update_batch(std::move(c), operations, wait);
    }
    AsyncResult<void> update_aliases(std::vector<AliasAction> actions) const override {
        co_return co_await inner_->update_aliases(std::move(actions));
    }

private:
    std::unique_ptr<Backend> inner_;
    bool hide_collections_;
    // Null until close_after_first_execute is called; while it is null, execute only forwards.
    Executor* executor_ = nullptr;
};

// Chunks not yet sent when the client closes fail instead of being sent, on both paths and under
// either on_error.
class BulkUpsertCloseTest : public ProxiedExecutorTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(BulkUpsertCloseTest, StopsBetweenChunks) {
    // full_path hides the collection, and continue_on_error is passed to upsert_many as is.
    const auto [full_path, continue_on_error] = GetParam();
    create_collection();
    auto backend = std::make_unique<ClosingBackend>(rest_backend_at(proxy_->url()), full_path);
    ClosingBackend* closing = backend.get();
    auto exec = build_executor(std::move(backend), ExecutorSettings{}, nullptr);
    closing->close_after_first_execute(exec.get());

    // Three rows in chunks of one: the first PUT goes out, the executor closes, and the whole call
    // fails as closed even under continue.
    auto report = run(upsert_many(*exec, collection_, rows(3), 1, continue_on_error));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().code, "ZORV-CLIENT-CLOSED");
    EXPECT_EQ(requests("PUT").size(), 1U);
}

// Combine runs all four pairings of path and error mode.
INSTANTIATE_TEST_SUITE_P(PathsAndModes, BulkUpsertCloseTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()));

}  // namespace bulk_upsert_test
}  // namespace
}  // namespace zorv::runtime::test
