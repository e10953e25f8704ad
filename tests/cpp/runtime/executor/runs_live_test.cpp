// Statement runs on a real Qdrant server through the REST backend. A recording proxy in front of
// the server shows which requests the grouping of neighbours really sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/params/splices.h"
#include "net/recording_proxy.h"
#include "runtime/executor.h"
#include "runtime/executor/analyze.h"
#include "runtime/executor/runs.h"
#include "runtime/rest/live_qdrant.h"
#include "runtime/rest/rest_backend.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime {
namespace {
namespace runs_live_test {

using protocol::ExecutionReport;
using test_support::LiveQdrant;
using test_support::RecordingProxy;

// kStop and kContinue are the values for continue_on_error: under kStop a failing statement ends
// the script with an error, while under kContinue its failure becomes one result in the report and
// later statements still run.
constexpr bool kStop = false;
constexpr bool kContinue = true;

// "c" has one unnamed 2-d vector; "n" one named vector "d". A row vector under another name is
// left for the server to refuse.
constexpr const char* kQuery = "QUERY [1, 2] FROM c LIMIT 3";
// The test expectations show the PARAMS pairs leaving as query-string parameters on the request
// target ("?timeout=5&consistency=majority"). kPairs is the same clause on its own, for splicing
// into other queries before LIMIT.
constexpr const char* kWithPairs = "QUERY [1, 2] FROM c PARAMS (timeout = 5, consistency = majority) LIMIT 3";
constexpr const char* kPairs = " PARAMS (timeout = 5, consistency = majority)";

// Each test starts with "c" and "n" freshly made, each holding points 1 at [1,0] and 2 at [0,1].
// Its executor sends every request through the recording proxy, so point_calls() can check what a
// script actually sent.
class RunsLive : public ::testing::Test {
protected:
    // Without a configured server, the test is skipped rather than failed.
    void SetUp() override {
        live_ = LiveQdrant::from_env();
        if (!live_) GTEST_SKIP() << test_support::no_qdrant_reason;
        // The results are dropped so that a collection which does not exist yet does not fail the
        // setup.
        for (const char* name : {"c", "n"})
            static_cast<void>(live_->send("DELETE", std::string("/collections/") + name));
        // wait=true makes each step finish on the server before the next one, so the points below
        // land in collections that already exist.
        ASSERT_TRUE(live_->send("PUT", "/collections/c?wait=true", R"({"vectors":{"size":2,"distance":"Dot"}})"));
        ASSERT_TRUE(live_->send("PUT", "/collections/n?wait=true", R"({"vectors":{"d":{"size":2,"distance":"Dot"}}})"));
        ASSERT_TRUE(live_->send("PUT", "/collections/c/points?wait=true",
                                R"({"points":[{"id":1,"vector":[1,0]},{"id":2,"vector":[0,1]}]})"));
        ASSERT_TRUE(live_->send("PUT", "/collections/n/points?wait=true",
                                R"({"points":[{"id":1,"vector":{"d":[1,0]}},{"id":2,"vector":{"d":[0,1]}}]})"));
        // The proxy is made only after the seeding, which goes straight to the server through
        // live_, so none of those requests appear in point_calls().
        proxy_.emplace(std::getenv("ZORV_TEST_QDRANT_URL"));
        auto client = net::HttpClient::create(rest::rest_client_options());
        ASSERT_TRUE(client);
        // The backend is given the proxy's URL rather than the server's, so every request from the
        // executor is recorded.
        executor_ =
            build_executor(rest::make_rest_backend(rest::build_rest_backend(proxy_->url(), std::nullopt, *client)),
                           ExecutorSettings{}, nullptr);
    }

    // A skipped test never made the collections, so there is nothing to remove.
    void TearDown() override {
        if (!live_) return;
        for (const char* name : {"c", "n"})
            static_cast<void>(live_->send("DELETE", std::string("/collections/") + name));
    }

    // Drives the execute_script coroutine to completion and returns its report or its script-level
    // error.
    core::Result<ExecutionReport> script(const std::string& text, bool continue_on_error) {
        return rest::test::run(execute_script(*executor_, text, continue_on_error));
    }

    // The point requests that reached the server, as "METHOD target"; collection lookups are left out.
    std::vector<std::string> point_calls() const {
        std::vector<std::string> out;
        for (const auto& request : proxy_->requests()) {
            if (request.target.find("/points") != std::string::npos)
                out.push_back(request.method + " " + request.target);
        }
        return out;
    }

    std::optional<LiveQdrant> live_;
    std::optional<RecordingProxy> proxy_;
    std::shared_ptr<Executor> executor_;
};

// Gives one entry per statement result, in report order.
std::vector<std::string> operations(const ExecutionReport& report) {
    std::vector<std::string> out;
    for (const auto& result : report.results) out.push_back(result.operation);
    return out;
}

std::vector<std::string> messages(const ExecutionReport& report) {
    std::vector<std::string> out;
    for (const auto& result : report.results) out.push_back(result.message);
    return out;
}

// Joins n copies with "; ". For example, times(3, "A") gives "A; A; A", and n of 0 or less gives
// "".
std::string times(int n, const std::string& statement) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i == 0 ? "" : "; ") + statement;
    return out;
}

// Holds one run of neighbouring statements: the script, the exact point requests it must send, and
// the operation name reported for each statement.
struct GroupingCase {
    std::string name;
    std::string script;
    std::vector<std::string> calls;  // the point requests, in order
    std::vector<std::string> operations;
};

// Makes gtest print a case by its name alone in failure output.
void PrintTo(const GroupingCase& c, std::ostream* os) { *os << c.name; }

class RunsGrouping : public RunsLive, public ::testing::WithParamInterface<GroupingCase> {};

// Each case must succeed as a whole under kStop. A failing statement's message is printed to show
// which one broke.
TEST_P(RunsGrouping, NeighboursShareOneCallOnlyWhenTheirKeysAgree) {
    const GroupingCase& c = GetParam();
    auto report = script(c.script, kStop);
    ASSERT_TRUE(report) << core::format_error(report.error());
    EXPECT_TRUE(report->ok) << testing::PrintToString(messages(*report));
    EXPECT_EQ(operations(*report), c.operations);
    EXPECT_EQ(point_calls(), c.calls);
}

// In this table, identical PARAMS let three queries share one batch call, while a differing set
// sends each query alone. Two upserts without WAIT share one batch with wait=false. A GROUP BY
// query goes to query/groups and splits the plain queries around it. The three mutations on "c"
// share one batch call with wait=true, and the delete on "n" goes alone to points/delete.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunsGrouping,
    ::testing::Values(
        GroupingCase{"same_pairs",
                     times(3, kWithPairs),
                     {"POST /collections/c/points/query/batch?timeout=5&consistency=majority"},
                     {"QUERY", "QUERY", "QUERY"}},
        GroupingCase{"pairs_on_second_only",
                     std::string(kQuery) + "; " + kWithPairs + "; " + kQuery,
                     {"POST /collections/c/points/query",
                      "POST /collections/c/points/query?timeout=5&consistency=majority",
                      "POST /collections/c/points/query"},
                     {"QUERY", "QUERY", "QUERY"}},
        GroupingCase{"upserts_without_wait",
                     "UPSERT INTO c VALUES {id: 3, vector: [1, 1]}; UPSERT INTO c VALUES {id: 4, vector: [1, 2]}",
                     {"POST /collections/c/points/batch?wait=false"},
                     {"UPSERT", "UPSERT"}},
        GroupingCase{"group_by_breaks_the_run",
                     std::string(kQuery) + "; QUERY [1, 2] FROM c GROUP BY g LIMIT 3; " + kQuery,
                     {"POST /collections/c/points/query", "POST /collections/c/points/query/groups",
                      "POST /collections/c/points/query"},
                     {"QUERY", "QUERY_GROUPS", "QUERY"}},
        GroupingCase{"mutations_then_another_collection",
                     "UPSERT INTO c VALUES {id: 3, vector: [1, 1]} WAIT true; DELETE FROM c WHERE id = 2; "
                     "UPDATE c SET PAYLOAD = {a: 1} WHERE id = 1; DELETE FROM n WHERE id = 2",
                     {"POST /collections/c/points/batch?wait=true", "POST /collections/n/points/delete?wait=true"},
                     {"UPSERT", "DELETE", "UPDATE_PAYLOAD", "DELETE"}}),
    [](const auto& info) { return info.param.name; });

// Even when both upserts go out as one batch call, each statement still gets its own "Upserted 1
// point(s)".
TEST_F(RunsLive, UpsertsWithoutWaitReportTheirPoints) {
    auto report =
        script("UPSERT INTO c VALUES {id: 3, vector: [1, 1]}; UPSERT INTO c VALUES {id: 4, vector: [1, 2]}", kStop);
    ASSERT_TRUE(report) << core::format_error(report.error());
    EXPECT_EQ(messages(*report), (std::vector<std::string>{"Upserted 1 point(s)", "Upserted 1 point(s)"}));
}

// The COUNT fails while binding, before any request. Under kContinue, the upsert before it is sent
// on its own and so is the one after, instead of the two upserts sharing one batch.
TEST_F(RunsLive, UnboundStatementBetweenUpsertsFlushesTheRunFirst) {
    const std::string text =
        "UPSERT INTO c VALUES {id: 3, vector: [1, 1]}; COUNT FROM c WHERE a = :n; "
        "UPSERT INTO c VALUES {id: 4, vector: [1, 2]}";
    // The span counts characters in text. ":n" starts at 69 (44 for the first upsert, 2 for "; ",
    // 23 into the COUNT), so the message ends "at 69..71".
    const std::size_t start = text.find(":n");
    const std::string bind_error = "[ZORV-BIND-MISSING-PARAM] missing value for named parameter ':n' at " +
                                   std::to_string(start) + ".." + std::to_string(start + 2);

    auto continued = script(text, kContinue);
    ASSERT_TRUE(continued) << core::format_error(continued.error());
    EXPECT_EQ(operations(*continued), (std::vector<std::string>{"UPSERT", "BIND", "UPSERT"}));
    EXPECT_EQ(continued->results[1].message, bind_error);
    EXPECT_EQ(point_calls(), (std::vector<std::string>{"PUT /collections/c/points?wait=false",
                                                       "PUT /collections/c/points?wait=false"}));

    // Under kStop, the first upsert's run is still flushed before the bind error ends the script,
    // so the error comes back instead of a report.
    auto stopped = script(text, kStop);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(core::format_error(stopped.error()), bind_error);
    EXPECT_EQ(point_calls().size(), 3u);  // the first UPSERT went out, the last did not
}

// Bound text whose ":n" took a value longer than the placeholder, with ":x" left for the statement
// to report: every path names ":x" where the caller wrote it.
TEST_F(RunsLive, ErrorsAfterTextBindingPointIntoTheCallersText) {
    // In the caller's text, ":n" sits at 23..25 and ":x" at 34..36. The 42-character value in
    // place of the 2-character ":n" moves ":x" to 74..76 in the bound text.
    const std::string caller = "COUNT FROM c WHERE k = :n AND a = :x";
    const std::string value = "'a much longer value than the placeholder'";
    const std::size_t at = caller.find(":n");
    std::string bound = caller;
    bound.replace(at, 2, value);
    // Pairs the value's span in the bound text, at..at+value.size(), with the placeholder's span
    // at..at+2 in the caller's text, so positions after it can be moved back by 40.
    const core::SpliceMap splices{core::Splice{at, at + value.size(), at, at + 2}};
    const std::size_t x = caller.find(":x");
    const std::string error = "[ZORV-BIND-MISSING-PARAM] missing value for named parameter ':x' at " +
                              std::to_string(x) + ".." + std::to_string(x + 2);

    // A single script under kStop returns the error rather than a report, with ":x" at 34..36.
    auto stopped = rest::test::run(execute_script(*executor_, bound, kStop, splices));
    ASSERT_FALSE(stopped);
    EXPECT_EQ(core::format_error(stopped.error()), error);
    for (bool continue_on_error : {kStop, kContinue}) {
        // The second entry of the splice list belongs to the second text, and kQuery gets none.
        // Under kContinue the query still finds both points, and the bound text adds its mapped
        // error as the second result.
        auto many = rest::test::run(execute_many(*executor_, {kQuery, bound}, continue_on_error, {{}, splices}));
        if (continue_on_error) {
            ASSERT_TRUE(many) << core::format_error(many.error());
            EXPECT_EQ(messages(*many), (std::vector<std::string>{"Found 2 hits", error}));
        } else {
            ASSERT_FALSE(many);
            EXPECT_EQ(core::format_error(many.error()), error);
        }
    }
    // Under kContinue the one failing statement becomes the report's only result, still carrying
    // the caller's span.
    auto with_splices = rest::test::run(execute_script(*executor_, bound, kContinue, splices));
    ASSERT_TRUE(with_splices) << core::format_error(with_splices.error());
    EXPECT_EQ(messages(*with_splices), std::vector<std::string>{error});

    // EXPLAIN ANALYZE over the bound text reports the same mapped position.
    auto analyzed = rest::test::run(explain_analyze(*executor_, bound, splices));
    ASSERT_FALSE(analyzed);
    EXPECT_EQ(core::format_error(analyzed.error()), error);
}

// The middle query sends a 3-d vector to the 2-d vector "d", so the batch call of all three fails.
// Each member is then sent again alone, with the same PARAMS on its target, and only the bad one
// fails.
TEST_F(RunsLive, FailedQueryBatchIsResentMemberByMemberWithItsPairs) {
    const std::string good = std::string("QUERY [1, 0] FROM n USING d") + kPairs + " LIMIT 3";
    const std::string bad = std::string("QUERY [1, 0, 0] FROM n USING d") + kPairs + " LIMIT 3";
    auto report = script(good + "; " + bad + "; " + good, kContinue);
    ASSERT_TRUE(report) << core::format_error(report.error());

    const std::string batch = "POST /collections/n/points/query/batch?timeout=5&consistency=majority";
    const std::string single = "POST /collections/n/points/query?timeout=5&consistency=majority";
    EXPECT_EQ(point_calls(), (std::vector<std::string>{batch, single, single, single}));
    EXPECT_EQ(operations(*report), (std::vector<std::string>{"QUERY", "QUERY", "QUERY"}));
    EXPECT_EQ(report->results[0].message, "Found 2 hits");
    EXPECT_FALSE(report->results[1].ok);
    EXPECT_TRUE(report->results[1].message.starts_with("[ZORV-BACKEND-DIMENSION-MISMATCH]"))
        << report->results[1].message;
    EXPECT_EQ(report->results[2].message, "Found 2 hits");
}

// All four statements on "n" use WAIT true and form one batch call, which fails because the last
// upsert names a vector "e" that "n" lacks. Every member except the insert_only upsert is then
// sent again alone, and that upsert's result keeps the batch call's error.
TEST_F(RunsLive, FailedUpdateBatchResendsAllButTheConditionalUpsert) {
    const std::string text =
        "UPSERT INTO n VALUES {id: 1, vector: {d: [1, 0]}, a: 0, b: 5} WAIT true; "
        "UPSERT INTO n VALUES {id: 7, vector: {d: [1, 1]}} UPDATE MODE insert_only WAIT true; "
        "UPDATE n SET PAYLOAD = {a: 1} OVERWRITE WHERE id = 1 WAIT true; "
        "UPSERT INTO n VALUES {id: 8, vector: {e: [1, 2]}} WAIT true";
    auto report = script(text, kContinue);
    ASSERT_TRUE(report) << core::format_error(report.error());

    EXPECT_EQ(point_calls(), (std::vector<std::string>{"POST /collections/n/points/batch?wait=true",
                                                       "PUT /collections/n/points?wait=true",
                                                       "PUT /collections/n/points/payload?wait=true",
                                                       "PUT /collections/n/points?wait=true"}));
    EXPECT_EQ(operations(*report), (std::vector<std::string>{"UPSERT", "UPSERT", "OVERWRITE_PAYLOAD", "UPSERT"}));
    EXPECT_EQ(messages(*report)[0], "Upserted 1 point(s)");
    EXPECT_EQ(messages(*report)[2], "OVERWRITE_PAYLOAD ok");
    // The conditional upsert carries the batch call's own error; the re-sent bad row its own.
    EXPECT_FALSE(report->results[1].ok);
    EXPECT_FALSE(report->results[3].ok);
    EXPECT_TRUE(report->results[1].message.starts_with("[ZORV-BACKEND-HTTP]")) << report->results[1].message;
    EXPECT_TRUE(report->results[3].message.starts_with("[ZORV-BACKEND-HTTP]")) << report->results[3].message;
    EXPECT_NE(report->results[1].message, report->results[3].message);  // other request ids

    // The re-sent OVERWRITE replaced the whole payload.
    auto point = live_->send("GET", "/collections/n/points/1");
    ASSERT_TRUE(point);
    // The first upsert gave point 1 the payload {a: 0, b: 5}. Since "b" is gone, the OVERWRITE
    // replaced the payload rather than merging into it.
    EXPECT_EQ(simdjson::minify(point->root()["result"]["payload"]), R"({"a":1})");
}

// The seeding UPDATE without OVERWRITE sets {a: 0, b: 5}. The later overwrite alone must then
// leave only {a: 1}, and it goes out with wait=true even though no WAIT was written.
TEST_F(RunsLive, LoneOverwriteGoesOutAsPut) {
    auto seeded = script("UPDATE n SET PAYLOAD = {a: 0, b: 5} WHERE id = 1", kStop);
    ASSERT_TRUE(seeded) << core::format_error(seeded.error());
    auto report = script("UPDATE n SET PAYLOAD = {a: 1} OVERWRITE WHERE id = 1", kStop);
    ASSERT_TRUE(report) << core::format_error(report.error());
    // back() is used because the seeding call is also still in the proxy's record.
    EXPECT_EQ(point_calls().back(), "PUT /collections/n/points/payload?wait=true");
    auto point = live_->send("GET", "/collections/n/points/1");
    ASSERT_TRUE(point);
    EXPECT_EQ(simdjson::minify(point->root()["result"]["payload"]), R"({"a":1})");
}

// Both the empty script and the comment-only one are refused as validation errors in either mode.
TEST_F(RunsLive, ScriptsWithoutStatementsAreRefusedEitherWay) {
    for (const std::string text : {"", "-- only a comment\n"}) {
        for (const bool continue_on_error : {kStop, kContinue}) {
            auto report = script(text, continue_on_error);
            ASSERT_FALSE(report);
            EXPECT_EQ(core::format_error(report.error()),
                      "[ZORV-VALIDATION-EMPTY-SCRIPT] no statements to execute; the query string is empty or contains "
                      "only comments");
        }
    }
    // A list gets its own message. Both an empty list and a list of only empty or comment-only
    // entries are refused.
    for (const bool continue_on_error : {kStop, kContinue}) {
        for (const std::vector<std::string>& texts :
             {std::vector<std::string>{}, std::vector<std::string>{"", " -- x"}}) {
            auto report = rest::test::run(execute_many(*executor_, texts, continue_on_error));
            ASSERT_FALSE(report);
            EXPECT_EQ(core::format_error(report.error()),
                      "[ZORV-VALIDATION-EMPTY-SCRIPT] no statements to execute; the query list is empty or every "
                      "entry is empty");
        }
    }
    // None of the refusals reached the server.
    EXPECT_TRUE(point_calls().empty());
}

// The unparsable middle text becomes a PARSE result and counts as the one failure. The queries on
// either side of it are each sent alone rather than as one batch.
TEST_F(RunsLive, ListTextThatFailsToParseSplitsTheList) {
    const std::vector<std::string> texts{kQuery, "QUERY FROM", kQuery};
    auto report = rest::test::run(execute_many(*executor_, texts, kContinue));
    ASSERT_TRUE(report) << core::format_error(report.error());
    EXPECT_EQ(operations(*report), (std::vector<std::string>{"QUERY", "PARSE", "QUERY"}));
    EXPECT_TRUE(report->results[1].message.starts_with("[ZORV-PARSE-"));
    EXPECT_EQ(report->failed, 1u);
    EXPECT_EQ(point_calls(),
              (std::vector<std::string>{"POST /collections/c/points/query", "POST /collections/c/points/query"}));

    // Under "stop" the texts before the broken one are sent, then its parse error is raised.
    auto stopped = rest::test::run(
        execute_many(*executor_, {"UPSERT INTO c VALUES {id: 5, vector: [1, 1]}", "QUERY FROM"}, kStop));
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().code.starts_with("ZORV-PARSE-"));
    // The upsert in front of the broken text was sent before the parse error ended the list.
    EXPECT_EQ(point_calls().back(), "PUT /collections/c/points?wait=false");
}

// A parse error gives the same text as the PARSE result's message under kContinue and as the
// returned error under kStop.
TEST_F(RunsLive, ScriptThatFailsToParse) {
    auto continued = script("QUERY FROM", kContinue);
    ASSERT_TRUE(continued);
    EXPECT_EQ(operations(*continued), (std::vector<std::string>{"PARSE"}));
    EXPECT_FALSE(continued->ok);
    auto stopped = script("QUERY FROM", kStop);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(continued->results[0].message, core::format_error(stopped.error()));
}

// The COUNT goes alone. The BATCH block's two queries go as one query/batch call and produce two
// QUERY results.
TEST_F(RunsLive, BatchStatementAddsOneResultPerMember) {
    auto report = script("COUNT FROM c; BATCH { " + std::string(kQuery) + "; " + kQuery + " }", kStop);
    ASSERT_TRUE(report) << core::format_error(report.error());
    EXPECT_EQ(operations(*report), (std::vector<std::string>{"COUNT", "QUERY", "QUERY"}));
    EXPECT_EQ(point_calls(),
              (std::vector<std::string>{"POST /collections/c/points/count", "POST /collections/c/points/query/batch"}));
}

}  // namespace runs_live_test
}  // namespace
}  // namespace zorv::runtime
