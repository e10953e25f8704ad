/*
 * Tests the query planner end to end by parsing statement text, planning it, and where a REST
 * route exists, rendering that route as one comparable line. Three parameterised suites cover the
 * planner. One holds statements that must compile to an exact request. One holds texts that must
 * fail with a given error code and message. One holds parsed trees that are edited before
 * planning, to reach refusals the parser would otherwise stop first. Single tests call the
 * lowering helpers directly and check the limits on plan size, nesting and batch header params.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "core/ast/query.h"
#include "core/parser/parser.h"
#include "plan/json_write.h"
#include "plan/planner.h"
#include "plan/query.h"
#include "plan/query_shape.h"
#include "plan/rest/route.h"

namespace zorv::plan {
namespace {
namespace query_test {

// Parses and plans one statement. Texts that should plan and texts that should be refused both go
// through here, so the refusal suites can read the planner's error from the result.
core::Result<PlanOp> plan_text(const std::string& text) {
    auto statement = core::parse_statement(text);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A parse failure is still recorded against the test, and the message
    // includes the text that failed.
    EXPECT_TRUE(statement.has_value()) << text << ": " << (statement ? "" : statement.error().message);
    // The parse error is passed on unchanged, so callers see the parser's code in place of a
    // planning result.
    if (!statement) return std::unexpected(statement.error());
    return plan_statement(*statement);
}

// "POST /path?a=1&b=2 {body}" of a compiled statement, or the planning error's code.
std::string compiled(const std::string& text) {
    // Planning errors are rendered as "code: message", so a route case that expects a request
    // fails with a readable reason.
    auto op = plan_text(text);
    if (!op) return op.error().code + ": " + op.error().message;
    // Some plans, such as CROSS RERANK, have no single REST request; those render as the literal
    // "no route" and never reach the JSON writer.
    auto request = plan_to_rest_request(*op);
    if (!request) return "no route";
    // The line starts with the HTTP method name and the path, for example "POST
    // /collections/docs/points/query".
    std::string out = std::string(http_method_name(request->method)) + " " + request->path;
    // The first query parameter is preceded by '?' and every later one by '&'. Parameters appear
    // in the order the request lists them, so timeout=5 comes before consistency=majority in the
    // expected strings.
    char sep = '?';
    for (const auto& [name, value] : request->query) {
        out += sep;
        out += name;
        out += '=';
        out += value;
        sep = '&';
    }
    // A request without a body ends in "-". When a body exists, json_text gives its keys in the
    // order the expected strings rely on, which is alphabetical in every case below.
    return out + " " + (request->body ? json_text(*request->body) : "-");
}

// One statement text and the exact line compiled() must produce for it.
struct RouteCase {
    std::string text;
    std::string expected;
};

// gtest prints a parameter with this function when it names or reports a case. Printing only the
// statement text keeps failure output short and readable.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.text; }

class QueryRoutes : public testing::TestWithParam<RouteCase> {};

// The whole request is compared as one string, so the path, query parameters and body are all
// checked at once.
TEST_P(QueryRoutes, CompileToTheirRequest) { EXPECT_EQ(compiled(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Statements, QueryRoutes,
    testing::
        Values(RouteCase{"QUERY [0.5, 0.25] FROM docs USING dense LIMIT 5",
                         R"(POST /collections/docs/points/query {"limit":5,"query":{"nearest":[0.5,0.25]},"using":"dense","with_payload":true})"},
               // Timeout and consistency travel as query parameters, never in the body.
               RouteCase{
                   "QUERY [0.5, 0.25] FROM docs USING dense PARAMS (timeout = 5, consistency = majority) LIMIT 5",
                   R"(POST /collections/docs/points/query?timeout=5&consistency=majority {"limit":5,"query":{"nearest":[0.5,0.25]},"using":"dense","with_payload":true})"},
               RouteCase{
                   "WITH a AS (QUERY [0.5] USING dense LIMIT 50) QUERY FUSION RRF FROM docs PREFETCH (a) LIMIT 10",
                   R"(POST /collections/docs/points/query {"limit":10,"prefetch":[{"limit":50,"query":{"nearest":[0.5]},"using":"dense"}],"query":{"fusion":"rrf"},"with_payload":true})"},
               RouteCase{
                   "QUERY [0.5] FROM docs GROUP BY city LIMIT 5 OFFSET 20",
                   R"(POST /collections/docs/points/query/groups {"group_by":"city","group_size":3,"limit":25,"query":{"nearest":[0.5]},"with_payload":true})"},
               RouteCase{
                   "QUERY [0.5] FROM c GROUP BY doc SIZE 2 LOOKUP FROM documents WITH PAYLOAD INCLUDE (title) LIMIT 10",
                   R"(POST /collections/c/points/query/groups {"group_by":"doc","group_size":2,"limit":10,"query":{"nearest":[0.5]},"with_lookup":{"collection":"documents","with_payload":{"include":["title"]}},"with_payload":true})"},
               RouteCase{
                   "QUERY [0.5] FROM c GROUP BY doc LOOKUP FROM documents",
                   R"(POST /collections/c/points/query/groups {"group_by":"doc","group_size":3,"limit":10,"query":{"nearest":[0.5]},"with_lookup":"documents","with_payload":true})"},
               RouteCase{
                   "QUERY POINTS (7, 7) FROM p SHARD 'x' WITH VECTOR true",
                   R"(POST /collections/p/points {"ids":[7,7],"shard_key":"x","with_payload":true,"with_vector":true})"},
               // Candidates are (LIMIT + OFFSET) x 10; the sparse stage named bm25 gets the server's BM25.
               RouteCase{
                   "QUERY HYBRID 'solar' DENSE dense SPARSE bm25 FROM p WHERE y > 1 LIMIT 7 OFFSET 3",
                   R"(POST /collections/p/points/query {"filter":{"must":[{"key":"y","range":{"gt":1}}]},"limit":7,"offset":3,"prefetch":[{"filter":{"must":[{"key":"y","range":{"gt":1}}]},"limit":100,"query":{"nearest":{"model":"","text":"solar"}},"using":"dense"},{"filter":{"must":[{"key":"y","range":{"gt":1}}]},"limit":100,"query":{"nearest":{"model":"Qdrant/bm25","text":"solar"}},"using":"bm25"}],"query":{"fusion":"rrf"},"with_payload":true})"},
               RouteCase{
                   "QUERY HYBRID 'x' DENSE d SPARSE s FUSION DBSF FROM p",
                   R"(POST /collections/p/points/query {"prefetch":[{"limit":100,"query":{"nearest":{"model":"","text":"x"}},"using":"d"},{"limit":100,"query":{"nearest":{"model":"","text":"x"}},"using":"s"}],"query":{"fusion":"dbsf"},"with_payload":true})"},
               RouteCase{
                   "QUERY HYBRID 'x' DENSE d SPARSE s FROM p PARAMS (rrf_k = 60) LIMIT 1",
                   R"(POST /collections/p/points/query {"limit":1,"prefetch":[{"limit":10,"query":{"nearest":{"model":"","text":"x"}},"using":"d"},{"limit":10,"query":{"nearest":{"model":"","text":"x"}},"using":"s"}],"query":{"rrf":{"k":60}},"with_payload":true})"},
               RouteCase{
                   "QUERY FUSION RRF FROM d PREFETCH (QUERY [1] USING a LIMIT 1, QUERY [2] USING b LIMIT 1) "
                   "PARAMS (rrf_weights = [0.7, 0.3]) LIMIT 2",
                   R"(POST /collections/d/points/query {"limit":2,"prefetch":[{"limit":1,"query":{"nearest":[1.0]},"using":"a"},{"limit":1,"query":{"nearest":[2.0]},"using":"b"}],"query":{"rrf":{"weights":[0.7,0.3]}},"with_payload":true})"},
               RouteCase{
                   "QUERY RECOMMEND POSITIVE (1, 2) NEGATIVE ('550e8400-e29b-41d4-a716-446655440000') STRATEGY "
                   "best_score FROM m USING v LIMIT 3",
                   R"(POST /collections/m/points/query {"limit":3,"query":{"recommend":{"negative":["550e8400-e29b-41d4-a716-446655440000"],"positive":[1,2],"strategy":"best_score"}},"using":"v","with_payload":true})"},
               RouteCase{
                   "QUERY RECOMMEND POSITIVE (1) FROM m",
                   R"(POST /collections/m/points/query {"query":{"recommend":{"negative":[],"positive":[1]}},"with_payload":true})"},
               RouteCase{
                   "QUERY DISCOVER TARGET [0.5] CONTEXT (POSITIVE POINT 1 NEGATIVE POINT 2) FROM i USING c LIMIT 5",
                   R"(POST /collections/i/points/query {"limit":5,"query":{"discover":{"context":[{"negative":2,"positive":1}],"target":[0.5]}},"using":"c","with_payload":true})"},
               RouteCase{
                   "QUERY ORDER BY price DESC START FROM 10 FROM p LIMIT 3",
                   R"(POST /collections/p/points/query {"limit":3,"query":{"order_by":{"direction":"desc","key":"price","start_from":10}},"with_payload":true})"},
               RouteCase{
                   "QUERY SAMPLE RANDOM FROM p LIMIT 2",
                   R"(POST /collections/p/points/query {"limit":2,"query":{"sample":"random"},"with_payload":true})"},
               RouteCase{
                   "QUERY FORMULA $score * 2 + pop DEFAULTS (pop = 0) FROM p PREFETCH (QUERY [0.5] USING d LIMIT 20)", R"(POST /collections/p/points/query {"prefetch":[{"limit":20,"query":{"nearest":[0.5]},"using":"d"}],"query":{"defaults":{"pop":0},"formula":{"sum":[{"mult":["$score",2.0]},"pop"]}},"with_payload":true})"},
               RouteCase{
                   "QUERY RELEVANCE FEEDBACK TARGET [0.5] FEEDBACK ((POINT 3, 1)) STRATEGY naive (a = 0.7, b = 0.2, "
                   "c = 0.1) FROM p LIMIT 5",
                   R"(POST /collections/p/points/query {"limit":5,"query":{"relevance_feedback":{"feedback":[{"example":3,"score":1.0}],"strategy":{"naive":{"a":0.7,"b":0.2,"c":0.1}},"target":[0.5]}},"with_payload":true})"},
               RouteCase{
                   "QUERY MMR [0.25] DIVERSITY 1 CANDIDATES 16384 FROM f USING v LIMIT 1",
                   R"(POST /collections/f/points/query {"limit":1,"query":{"mmr":{"candidates_limit":16384,"diversity":1.0},"nearest":[0.25]},"using":"v","with_payload":true})"},
               // bm25 in any case selects the server's model; bm25x does not.
               RouteCase{
                   "QUERY TEXT 'x' FROM d USING BM25 LIMIT 1",
                   R"(POST /collections/d/points/query {"limit":1,"query":{"nearest":{"model":"Qdrant/bm25","text":"x"}},"using":"BM25","with_payload":true})"},
               RouteCase{
                   "QUERY TEXT 'x' FROM d USING bm25x LIMIT 1",
                   R"(POST /collections/d/points/query {"limit":1,"query":{"nearest":{"model":"","text":"x"}},"using":"bm25x","with_payload":true})"},
               RouteCase{
                   "QUERY {indices: [1, 2], values: [0.5, 0.25]} FROM d USING s AS SPARSE PARAMS (exact = true, "
                   "acorn = true, max_selectivity = 0.5, idf = global, timeout = 3) LIMIT 1",
                   R"(POST /collections/d/points/query?timeout=3 {"limit":1,"params":{"acorn":{"enable":true,"max_selectivity":0.5},"exact":true,"idf":"global"},"query":{"nearest":{"indices":[1,2],"values":[0.5,0.25]}},"using":"s","with_payload":true})"},
               RouteCase{
                   "QUERY RERANK TEXT 'x' MODEL 'colbert' FROM r USING colbert PREFETCH (QUERY [0.5] USING dense "
                   "LIMIT 100) LIMIT 10",
                   R"(POST /collections/r/points/query {"limit":10,"prefetch":[{"limit":100,"query":{"nearest":[0.5]},"using":"dense"}],"query":{"nearest":{"model":"colbert","text":"x"}},"using":"colbert","with_payload":true})"},
               // The first source with a LOOKUP FROM gives the request's lookup_from.
               RouteCase{
                   "QUERY [1] FROM p USING full PREFETCH (QUERY [1] USING mini LIMIT 5, QUERY [2] USING m LIMIT 5 "
                   "LOOKUP FROM mirror VECTOR mini SHARD 'us') SHARD 7 LIMIT 10",
                   R"(POST /collections/p/points/query {"limit":10,"lookup_from":{"collection":"mirror","shard_key":"us","vector":"mini"},"prefetch":[{"limit":5,"query":{"nearest":[1.0]},"using":"mini"},{"limit":5,"lookup_from":{"collection":"mirror","shard_key":"us","vector":"mini"},"query":{"nearest":[2.0]},"using":"m"}],"query":{"nearest":[1.0]},"shard_key":7,"using":"full","with_payload":true})"},
               // WHERE then the source's own filter; the source's threshold wins over the CTE's.
               RouteCase{
                   "WITH a AS (QUERY [1] USING v WHERE x = 1 SCORE THRESHOLD 0.25 LIMIT 9) QUERY FUSION RRF FROM c "
                   "PREFETCH (A WHERE y = 2 SCORE THRESHOLD 0.5) LIMIT 1",
                   R"(POST /collections/c/points/query {"limit":1,"prefetch":[{"filter":{"must":[{"must":[{"key":"x","match":{"value":1}}]},{"must":[{"key":"y","match":{"value":2}}]}]},"limit":9,"query":{"nearest":[1.0]},"score_threshold":0.5,"using":"v"}],"query":{"fusion":"rrf"},"with_payload":true})"},
               // A stage that has its own PREFETCH nests it; one without has no "prefetch" key.
               RouteCase{
                   "QUERY FUSION RRF FROM d PREFETCH (QUERY FUSION DBSF PREFETCH (QUERY [0.5] USING a LIMIT 9) LIMIT "
                   "5)",
                   R"(POST /collections/d/points/query {"prefetch":[{"limit":5,"prefetch":[{"limit":9,"query":{"nearest":[0.5]},"using":"a"}],"query":{"fusion":"dbsf"}}],"query":{"fusion":"rrf"},"with_payload":true})"},
               RouteCase{"COUNT FROM c WHERE a = 1",
                         R"(POST /collections/c/points/count {"filter":{"must":[{"key":"a","match":{"value":1}}]}})"},
               RouteCase{"FACET city FROM docs LIMIT 5 EXACT TRUE SHARD 2",
                         R"(POST /collections/docs/facet {"exact":true,"key":"city","limit":5,"shard_key":2})"},
               RouteCase{"QUERY CROSS RERANK 'q' MODEL 'm' FROM docs PREFETCH (QUERY [0.5] USING d LIMIT 5)",
                         "no route"}));

// One text that must fail planning, with the error code and the full message expected.
struct RefusalCase {
    std::string text;
    std::string code;
    std::string message;
};

// Only the text is printed, so a failing refusal shows which statement it was.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.text; }

class QueryRefusals : public testing::TestWithParam<RefusalCase> {};

// Every refusal must come out as a Validation error whose code and message match exactly.
TEST_P(QueryRefusals, FailWithTheCodeAndMessage) {
    auto op = plan_text(GetParam().text);
    // ASSERT stops the case here, so op.error() is never read from a successful plan.
    ASSERT_FALSE(op.has_value());
    EXPECT_EQ(op.error().code, GetParam().code);
    EXPECT_EQ(op.error().kind, core::ErrorKind::Validation);
    EXPECT_EQ(op.error().message, GetParam().message);
    // These refusals carry no source span, only the code and the message.
    EXPECT_FALSE(op.error().span.has_value());
}

// The shared tail of every point-ID refusal. Cases prepend `point ID "` and the offending ID,
// giving for example: point ID "zz" is not a UUID; ...
const std::string kNotUuid = "\" is not a UUID; point IDs must be unsigned integers or UUIDs";

INSTANTIATE_TEST_SUITE_P(
    Statements, QueryRefusals,
    testing::Values(
        RefusalCase{"QUERY [1, 2] FROM c USING v AS SPARSE LIMIT 1", "ZORV-PLAN-VECTOR-KIND",
                    "query input vector type does not match the USING vector kind"},
        RefusalCase{"QUERY {indices: [1], values: [1]} FROM c USING v AS DENSE", "ZORV-PLAN-VECTOR-KIND",
                    "query input vector type does not match the USING vector kind"},
        RefusalCase{"QUERY RERANK VECTOR [1] MODEL 'm' FROM c USING v AS SPARSE PREFETCH (QUERY [1] USING d)",
                    "ZORV-PLAN-VECTOR-KIND", "RERANK requires a dense vector target"},
        // Three levels down still fails the statement.
        RefusalCase{"QUERY FUSION RRF FROM c PREFETCH (QUERY FUSION RRF PREFETCH (QUERY FUSION RRF PREFETCH "
                    "(QUERY [1] USING v AS SPARSE)))",
                    "ZORV-PLAN-VECTOR-KIND", "query input vector type does not match the USING vector kind"},
        RefusalCase{"QUERY RECOMMEND POSITIVE ([1, 2, 3], [1, 2, 3, 4]) FROM c", "ZORV-PLAN-RECOMMEND-AVERAGE",
                    "average_vector examples must share one dimension: found (1, 3) and (1, 4) rows x dims"},
        RefusalCase{"QUERY RECOMMEND POSITIVE ([1, 2, 3, 4]) NEGATIVE ([[1, 2, 3, 4], [5, 6, 7, 8]]) FROM c",
                    "ZORV-PLAN-RECOMMEND-AVERAGE",
                    "average_vector examples must share one dimension: found (1, 4) and (2, 4) rows x dims"},
        RefusalCase{"QUERY FUSION RRF FROM c PREFETCH (QUERY [1] USING a, QUERY [2] USING b) PARAMS (rrf_weights = "
                    "[1, 2, 3])",
                    "ZORV-PLAN-RRF-WEIGHTS", "rrf_weights contains 3 values but fusion has 2 prefetches"},
        RefusalCase{"QUERY HYBRID 'x' FUSION DBSF FROM c PARAMS (rrf_k = 2)", "ZORV-PLAN-RRF-PARAMS",
                    "rrf_k and rrf_weights are valid only with RRF fusion"},
        RefusalCase{"QUERY [1] FROM c PARAMS (rrf_k = 3)", "ZORV-PLAN-RRF-PARAMS",
                    "rrf_k and rrf_weights are valid only with RRF fusion"},
        // Checked even when the query never references the CTE.
        RefusalCase{"WITH a AS (QUERY [1] USING v AS SPARSE) QUERY [1] FROM c", "ZORV-PLAN-VECTOR-KIND",
                    "query input vector type does not match the USING vector kind"},
        RefusalCase{"QUERY [1] FROM c GROUP BY g LIMIT 18446744073709551615 OFFSET 1", "ZORV-VALIDATION-LIMIT-OVERFLOW",
                    "grouped query LIMIT 18446744073709551615 + OFFSET 1 overflows u64; reduce LIMIT or OFFSET"},
        RefusalCase{"QUERY HYBRID 'x' FROM c LIMIT 1844674407370955162", "ZORV-VALIDATION-LIMIT-OVERFLOW",
                    "hybrid query LIMIT 1844674407370955162 overflows the candidate limit (LIMIT * 10); reduce LIMIT"},
        // OFFSET counts towards the candidates.
        RefusalCase{"QUERY HYBRID 'x' FROM c LIMIT 1 OFFSET 18446744073709551615", "ZORV-VALIDATION-LIMIT-OVERFLOW",
                    "hybrid query LIMIT 1 overflows the candidate limit (LIMIT * 10); reduce LIMIT"},
        RefusalCase{"QUERY [1] FROM c PREFETCH (QUERY [1] USING v SHARD 1 GROUP BY g)", "ZORV-PLAN-PREFETCH-GROUP",
                    "GROUP BY is not supported inside PREFETCH"},
        RefusalCase{"QUERY [1] FROM c PREFETCH (QUERY [1] USING v SHARD 1)", "ZORV-PLAN-PREFETCH-SHARD",
                    "PREFETCH sources cannot carry SHARD routing; route the outer query instead"},
        RefusalCase{"QUERY [1] FROM c PREFETCH (QUERY [1] USING v PARAMS (timeout = 1))", "ZORV-PLAN-PREFETCH-PARAMS",
                    "PREFETCH sources cannot carry PARAMS timeout / consistency"},
        RefusalCase{"QUERY CROSS RERANK 'q' MODEL 'm' FROM c PREFETCH (QUERY [1] USING v GROUP BY g)",
                    "ZORV-PLAN-CROSS-RERANK-CANDIDATE",
                    "CROSS RERANK prefetch must plan as a search query, got QUERY_GROUPS"},
        RefusalCase{"QUERY [1] FROM c PARAMS (idf = WHERE id = 'zz')", "ZORV-PLAN-POINT-ID",
                    "point ID \"zz" + kNotUuid},
        RefusalCase{"QUERY FORMULA $score + CASE WHEN id = 'f1' THEN 1 ELSE 0 END FROM c PREFETCH (QUERY [1] USING v)",
                    "ZORV-PLAN-POINT-ID", "point ID \"f1" + kNotUuid},
        // The outer query is a plain search; the bad id sits in the second stage's negatives.
        RefusalCase{"QUERY [1] FROM c PREFETCH (QUERY [1] USING a, QUERY RECOMMEND POSITIVE (1) NEGATIVE ('n') "
                    "USING b)",
                    "ZORV-PLAN-POINT-ID", "point ID \"n" + kNotUuid},
        // A stage's IDF corpus comes right after its filter, before its nested stages.
        RefusalCase{"QUERY FUSION RRF FROM c PREFETCH (QUERY FUSION RRF PREFETCH (QUERY POINT 'inner' USING v) "
                    "WHERE id = 'where' PARAMS (idf = WHERE id = 'idf'))",
                    "ZORV-PLAN-POINT-ID", "point ID \"where" + kNotUuid},
        RefusalCase{"QUERY FUSION RRF FROM c PREFETCH (QUERY FUSION RRF PREFETCH (QUERY POINT 'inner' USING v) "
                    "PARAMS (idf = WHERE id = 'idf'))",
                    "ZORV-PLAN-POINT-ID", "point ID \"idf" + kNotUuid}));

// Refusals the parser pre-empts in text: the statement is parsed and then edited as a tree.
struct TreeCase {
    // Used both as the printed parameter and, through the name generator below, as the test's
    // name, so every name must be unique and a valid identifier.
    std::string name;
    std::string text;
    // Applied to the parsed query before planning. It sets a state the parser would reject if it
    // appeared in the text.
    std::function<void(core::Query&)> edit;
    std::string code;
    std::string message;
};

// Printed by name rather than by text, because several cases share the same statement text.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class QueryTreeRefusals : public testing::TestWithParam<TreeCase> {};

// Each case parses text the parser accepts, edits the tree, and then expects the planner to refuse
// the edited tree.
TEST_P(QueryTreeRefusals, FailWithTheCodeAndMessage) {
    auto statement = core::parse_statement(GetParam().text);
    // The text must parse, otherwise the case would be checking a parser error instead of the
    // planner's.
    ASSERT_TRUE(statement.has_value()) << statement.error().message;
    // Every tree case starts from a query statement, so the Query alternative is read directly and
    // edited in place.
    core::Query& query = *statement->get<core::StatementKind::Query>();
    // The edit changes the statement in place, so plan_statement below sees the altered tree.
    GetParam().edit(query);
    auto op = plan_statement(*statement);
    ASSERT_FALSE(op.has_value());
    EXPECT_EQ(op.error().code, GetParam().code);
    EXPECT_EQ(op.error().kind, core::ErrorKind::Validation);
    EXPECT_EQ(op.error().message, GetParam().message);
}

using core::QueryExpr;
using EK = QueryExpr::Kind;

// Dereferences the expression's PREFETCH list without a check. It is used only on fusion, rerank
// and cross-rerank statements, whose texts all contain a PREFETCH.
core::PrefetchList& sources(core::Query& query) { return *query.expression.prefetch_list(); }
// The query inside the first PREFETCH entry. Used only where that entry is an inline query rather
// than a CTE reference.
core::Query& first_source(core::Query& query) { return sources(query).front().source.query(); }

INSTANTIATE_TEST_SUITE_P(
    Trees, QueryTreeRefusals,
    testing::Values(
        TreeCase{"NoFrom", "QUERY [1] FROM c", [](core::Query& q) { q.collection.name.reset(); },
                 "ZORV-PLAN-COLLECTION", "top-level query requires an explicit collection (FROM ...)"},
        TreeCase{"EmptyFrom", "QUERY [1] FROM c", [](core::Query& q) { q.collection.name = ""; },
                 "ZORV-PLAN-COLLECTION", "query collection name must not be empty"},
        TreeCase{"EmptyGroupField", "QUERY [1] FROM c GROUP BY g", [](core::Query& q) { q.group->field.clear(); },
                 "ZORV-PLAN-GROUP", "group field must not be empty"},
        TreeCase{"FusionWithoutPrefetch", "QUERY FUSION RRF FROM c PREFETCH (QUERY [1])",
                 [](core::Query& q) { sources(q).clear(); }, "ZORV-PLAN-FUSION-PREFETCH",
                 "FUSION requires at least one prefetch"},
        TreeCase{"RerankWithoutUsing", "QUERY RERANK VECTOR [1] MODEL 'm' FROM c USING v PREFETCH (QUERY [1])",
                 [](core::Query& q) { q.expression.get<EK::Rerank>().using_.reset(); }, "ZORV-PLAN-RERANK-USING",
                 "RERANK requires a non-empty USING vector name"},
        TreeCase{"RerankWithEmptyUsing", "QUERY RERANK VECTOR [1] MODEL 'm' FROM c USING v PREFETCH (QUERY [1])",
                 [](core::Query& q) { q.expression.get<EK::Rerank>().using_->name.clear(); }, "ZORV-PLAN-RERANK-USING",
                 "RERANK requires non-empty USING vector name"},
        TreeCase{"RerankWithoutPrefetch", "QUERY RERANK VECTOR [1] MODEL 'm' FROM c USING v PREFETCH (QUERY [1])",
                 [](core::Query& q) { sources(q).clear(); }, "ZORV-PLAN-RERANK-PREFETCH",
                 "RERANK requires at least one prefetch"},
        TreeCase{"PointsInsidePrefetch", "QUERY [1] FROM c PREFETCH (QUERY [1])",
                 [](core::Query& q) { first_source(q).expression = QueryExpr{QueryExpr::Points{{}}}; },
                 "ZORV-PLAN-UNSUPPORTED-PREFETCH", "POINTS / CROSS RERANK are not supported inside PREFETCH"},
        TreeCase{"UnknownCte", "WITH a AS (QUERY [2]) QUERY FUSION RRF FROM c PREFETCH (a)",
                 [](core::Query& q) { sources(q).front().source = core::PrefetchSource::cte("B"); },
                 "ZORV-PLAN-PREFETCH-CTE", "PREFETCH references unknown CTE 'B'"},
        TreeCase{"MmrDiversityAboveOne", "QUERY MMR [1] DIVERSITY 1 CANDIDATES 5 FROM c",
                 [](core::Query& q) { (*q.expression.get<EK::Nearest>().mmr)->diversity = 1.5; }, "ZORV-PLAN-MMR",
                 "MMR DIVERSITY must be within [0, 1], got 1.5"},
        TreeCase{"MmrCandidatesZero", "QUERY MMR [1] DIVERSITY 1 CANDIDATES 5 FROM c",
                 [](core::Query& q) { (*q.expression.get<EK::Nearest>().mmr)->candidates = 0; }, "ZORV-PLAN-MMR",
                 "MMR CANDIDATES must be within 1..=16384, got 0"},
        TreeCase{"MmrCandidatesAboveCap", "QUERY MMR [1] DIVERSITY 1 CANDIDATES 5 FROM c",
                 [](core::Query& q) { (*q.expression.get<EK::Nearest>().mmr)->candidates = 16385; }, "ZORV-PLAN-MMR",
                 "MMR CANDIDATES must be within 1..=16384, got 16385"},
        TreeCase{"RrfKZero", "QUERY FUSION RRF FROM c PREFETCH (QUERY [1]) PARAMS (rrf_k = 1)",
                 [](core::Query& q) { q.params->rrf_k = 0; }, "ZORV-PLAN-RRF-PARAMS",
                 "rrf_k must be at least 1 (OpenAPI Rrf.k minimum)"},
        TreeCase{"MaxSelectivityWithoutAcorn", "QUERY [1] FROM c PARAMS (exact = true)",
                 [](core::Query& q) { q.params->max_selectivity = 0.5; }, "ZORV-PLAN-PARAMS",
                 "max_selectivity requires PARAMS (acorn = true, ...)"},
        TreeCase{"EmptyIdfCorpus", "QUERY [1] FROM c PARAMS (idf = WHERE a = 1)",
                 [](core::Query& q) { q.params->idf->corpus = core::Filter{core::Filter::And{}}; }, "ZORV-PLAN-IDF",
                 "idf corpus filter is empty or has no recognised conditions"},
        TreeCase{"CrossRerankWithoutPrefetch", "QUERY CROSS RERANK 'q' MODEL 'm' FROM c PREFETCH (QUERY [1])",
                 [](core::Query& q) { sources(q).clear(); }, "ZORV-PLAN-CROSS-RERANK-PREFETCH",
                 "CROSS RERANK requires at least one PREFETCH"},
        TreeCase{"CrossRerankEmptyQuery", "QUERY CROSS RERANK 'q' MODEL 'm' FROM c PREFETCH (QUERY [1])",
                 [](core::Query& q) { q.expression.get<EK::CrossRerank>().query.clear(); },
                 "ZORV-PLAN-CROSS-RERANK-QUERY", "CROSS RERANK query text must not be empty"},
        TreeCase{"CrossRerankEmptyModel", "QUERY CROSS RERANK 'q' MODEL 'm' FROM c PREFETCH (QUERY [1])",
                 [](core::Query& q) { q.expression.get<EK::CrossRerank>().model.clear(); },
                 "ZORV-PLAN-CROSS-RERANK-MODEL", "CROSS RERANK MODEL must not be empty"},
        TreeCase{"CrossRerankUnknownCte", "QUERY CROSS RERANK 'q' MODEL 'm' FROM c PREFETCH (QUERY [1])",
                 [](core::Query& q) { sources(q).front().source = core::PrefetchSource::cte("Nope"); },
                 "ZORV-PLAN-CROSS-RERANK-CTE", "PREFETCH references unknown CTE 'Nope'"}),
    [](const testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

// A CTE source inherits the outer FROM collection, while a source with its own FROM keeps it. The
// "text" field is added to an INCLUDE list that lacks it: {title} becomes {title, text}. EXCLUDE
// (text) stays unchanged, and INCLUDE (TEXT) gets no extra entry. The CTE is defined as Cands and
// referenced as cands.
TEST(QueryLowering, CrossRerankCandidatesIncludeTheFieldAndInheritTheCollection) {
    auto op = plan_text(
        "WITH Cands AS (QUERY [1] USING v WITH PAYLOAD INCLUDE (title) LIMIT 5) QUERY CROSS RERANK 'q' MODEL 'm' "
        "FROM docs PREFETCH (cands, QUERY [2] USING v WHERE a = 1 WITH PAYLOAD EXCLUDE (text), QUERY [3] FROM other "
        "USING v WHERE b = 2 WITH PAYLOAD INCLUDE (TEXT))");
    ASSERT_TRUE(op.has_value()) << op.error().message;
    // get<CrossRerank> is only valid because the successful plan is a cross-rerank op.
    const CrossRerankOp& cross = op->get<PlanOpKind::CrossRerank>();
    EXPECT_EQ(cross.field, "text");
    // No LIMIT was given, so the limit is 10 and the offset is 0.
    EXPECT_EQ(cross.limit, 10U);
    EXPECT_EQ(cross.offset, 0U);
    ASSERT_EQ(cross.candidates.size(), 3U);
    EXPECT_EQ(cross.candidates[0].collection, "docs");
    EXPECT_EQ(cross.candidates[0].request.with_payload,
              (PlanPayloadSelector{PlanPayloadSelector::Include{{"title", "text"}}}));
    EXPECT_EQ(cross.candidates[1].request.with_payload, (PlanPayloadSelector{PlanPayloadSelector::Exclude{{"text"}}}));
    EXPECT_EQ(cross.candidates[2].collection, "other");
    EXPECT_EQ(cross.candidates[2].request.with_payload, (PlanPayloadSelector{PlanPayloadSelector::Include{{"TEXT"}}}));
}

// HYBRID and RERANK are rejected when lowered directly as a plain source, even when empty; both
// must go through the prefetch pipeline instead.
TEST(QueryLowering, HybridAndRerankAreNoPlainQuerySources) {
    QueryBudget budget;
    auto hybrid = lower_query_source(QueryExpr{QueryExpr::Hybrid{}}, budget);
    ASSERT_FALSE(hybrid.has_value());
    EXPECT_EQ(hybrid.error().code, "ZORV-PLAN-UNSUPPORTED-PREFETCH");
    EXPECT_EQ(hybrid.error().message, "HYBRID must be lowered through the prefetch pipeline");
    auto rerank = lower_query_source(QueryExpr{QueryExpr::Rerank{}}, budget);
    ASSERT_FALSE(rerank.has_value());
    EXPECT_EQ(rerank.error().message, "RERANK must be lowered through the prefetch pipeline");
}

// The pipeline's own words for shapes the statement check refuses first.
TEST(QueryLowering, RerankPipelineRefusesMissingUsingAndPrefetch) {
    auto statement = core::parse_statement("QUERY RERANK VECTOR [1] MODEL 'm' FROM c USING v PREFETCH (QUERY [1])");
    ASSERT_TRUE(statement.has_value());
    core::Query& query = *statement->get<core::StatementKind::Query>();
    auto& rerank = query.expression.get<EK::Rerank>();
    QueryBudget budget;
    // The scope covers the statement's CTE list. The same scope and budget are reused for both
    // calls.
    const CteScope scope{&query.ctes, 0};
    // Only the prefetch list is cleared first, so the first failure can come only from the missing
    // prefetch.
    rerank.prefetch.clear();
    auto no_prefetch = lower_search_pipeline(query, scope, budget, 0);
    ASSERT_FALSE(no_prefetch.has_value());
    EXPECT_EQ(no_prefetch.error().code, "ZORV-PLAN-RERANK-PREFETCH");
    EXPECT_EQ(no_prefetch.error().message, "RERANK requires at least one PREFETCH");
    // With USING also removed, the USING refusal is reported even though the prefetch list is
    // still empty. This shows the pipeline checks USING before PREFETCH.
    rerank.using_.reset();
    auto no_using = lower_search_pipeline(query, scope, budget, 0);
    ASSERT_FALSE(no_using.has_value());
    EXPECT_EQ(no_using.error().code, "ZORV-PLAN-RERANK-USING");
    EXPECT_EQ(no_using.error().message, "RERANK requires USING vector name");
}

// lower_groups_query is called on a query without GROUP BY, a path plan_statement would not take,
// so the groups assembly's own refusal is seen.
TEST(QueryLowering, GroupsAssemblyNeedsAGroup) {
    auto statement = core::parse_statement("QUERY [1] FROM c");
    ASSERT_TRUE(statement.has_value());
    const core::Query& query = *statement->get<core::StatementKind::Query>();
    QueryBudget budget;
    auto op = lower_groups_query(query, CteScope{&query.ctes, 0}, budget);
    ASSERT_FALSE(op.has_value());
    EXPECT_EQ(op.error().code, "ZORV-PLAN-GROUP");
    EXPECT_EQ(op.error().message, "group required for groups query");
}

// Statement text cannot spell NaN, so a parsed finite literal is swapped for a quiet NaN after
// parsing. The check must cover both a START FROM value and a formula default.
TEST(QueryLowering, NonFiniteStartFromAndDefaultsFail) {
    for (const char* text : {"QUERY ORDER BY p START FROM 1 FROM c",
                             "QUERY FORMULA a DEFAULTS (a = 1) FROM c PREFETCH "
                             "(QUERY [1])"}) {
        auto statement = core::parse_statement(text);
        ASSERT_TRUE(statement.has_value()) << text;
        core::Query& query = *statement->get<core::StatementKind::Query>();
        const core::Literal nan = core::Literal::f64(std::numeric_limits<double>::quiet_NaN());
        // The ORDER BY text gets the NaN in start_from. The FORMULA text gets it in the first
        // default's value, replacing a = 1.
        if (query.expression.is(EK::OrderBy)) {
            query.expression.get<EK::OrderBy>().start_from = nan;
        } else {
            query.expression.get<EK::Formula>().defaults.front().second = nan;
        }
        auto op = plan_statement(*statement);
        ASSERT_FALSE(op.has_value()) << text;
        EXPECT_EQ(op.error().code, "ZORV-PLAN-NON-FINITE") << text;
    }
}

// timeout and consistency go onto the op, not into the search params. A PARAMS list holding only
// those two therefore leaves request.params empty. Without a LIMIT, request.limit is also empty.
TEST(QueryLowering, ParamsWithOnlyTimeoutLeaveNoSearchParams) {
    auto op = plan_text("QUERY [1] FROM c PARAMS (timeout = 4, consistency = 2)");
    ASSERT_TRUE(op.has_value()) << op.error().message;
    const QueryOp& query = op->get<PlanOpKind::Query>();
    EXPECT_FALSE(query.request.params.has_value());
    EXPECT_FALSE(query.request.limit.has_value());
    EXPECT_EQ(query.timeout, 4U);
    // A bare number for consistency plans as a factor, so consistency = 2 becomes factor(2).
    EXPECT_EQ(query.consistency, core::Consistency::factor(2));
}

// WITH c0 AS (...), c1 AS (FUSION over c0 twice), ...: every level doubles what a reference copies.
std::string doubling_chain(int levels, const std::string& base) {
    // c0 is the base stage. Each ci is an RRF fusion that prefetches c(i-1) twice, so the final
    // query expands to 2^levels copies of the base.
    std::string text = "WITH c0 AS (" + base + ")";
    for (int i = 1; i <= levels; ++i) {
        const std::string prev = "c" + std::to_string(i - 1);
        text += ", c" + std::to_string(i);
        text += " AS (QUERY FUSION RRF PREFETCH (";
        text += prev;
        text += ", ";
        text += prev;
        text += "))";
    }
    // The final query prefetches only the last CTE once, which adds one fusion stage above the
    // chain.
    return text + " QUERY FUSION RRF FROM d PREFETCH (c" + std::to_string(levels) + ")";
}

// The stage cap must stop expansion as it grows, before the tree is fully built. The error carries
// no span.
TEST(QueryPlanSize, ADoublingCteChainFailsAtOnce) {
    // 2^40 stages: without the cap this would never return.
    auto op = plan_text(doubling_chain(40, "QUERY [1] USING v"));
    ASSERT_FALSE(op.has_value());
    EXPECT_EQ(op.error().code, "ZORV-VALIDATION-PLAN-SIZE");
    EXPECT_EQ(op.error().message,
              "query plan expands to more than 10000 prefetch stages; reference each common table expression fewer "
              "times");
    EXPECT_FALSE(op.error().span.has_value());

    // 2^12 copies of the base stage: 8191 stages plan.
    EXPECT_TRUE(plan_text(doubling_chain(12, "QUERY [1] USING v")).has_value());
}

// Vector elements are counted in every copy a CTE reference makes, not once per written literal.
TEST(QueryPlanSize, VectorElementsCopiedByReferencesCount) {
    std::string vector = "[";
    // Builds a 1024-element dense vector, all entries 0.5.
    for (int i = 0; i < 1024; ++i) vector += i == 0 ? "0.5" : ", 0.5";
    vector += "]";
    // 2^12 copies of 1024 elements is 4194304 exactly: the cap itself plans.
    EXPECT_TRUE(plan_text(doubling_chain(12, "QUERY " + vector + " USING v")).has_value());
    // Each copy now holds 1024 + 1 = 1025 elements, and 4096 x 1025 is more than 4194304. The
    // best_score strategy is used, so the differing example dimensions hit no averaging check and
    // the size cap is what fails.
    auto op =
        plan_text(doubling_chain(12, "QUERY RECOMMEND POSITIVE (" + vector + ", [1]) STRATEGY best_score USING v"));
    ASSERT_FALSE(op.has_value());
    EXPECT_EQ(op.error().code, "ZORV-VALIDATION-PLAN-SIZE");
    EXPECT_EQ(op.error().message,
              "query plan expands to more than 4194304 vector elements; reference each common table expression "
              "fewer times");
}

// c0 <- c1 <- ... <- c{n-1}, the query prefetching the last: the base stage sits n levels deep.
std::string cte_chain(int depth) {
    // c0 is the base query. Each later ci is a query that prefetches c(i-1), so each extra depth
    // adds one nesting level.
    std::string text = "WITH c0 AS (QUERY [1] USING v)";
    for (int i = 1; i < depth; ++i)
        text += ", c" + std::to_string(i) + " AS (QUERY [1] USING v PREFETCH (c" + std::to_string(i - 1) + "))";
    // The outer query prefetches the last CTE. cte_chain(n) therefore puts the base stage n levels
    // below the statement.
    return text + " QUERY [1] FROM d USING v PREFETCH (c" + std::to_string(depth - 1) + ")";
}

// The nesting limit is inclusive: depth 64 plans, and one more level is refused with a Validation
// error.
TEST(QueryNesting, SixtyFourLevelsPlanAndSixtyFiveFail) {
    EXPECT_TRUE(plan_text(cte_chain(64)).has_value());
    auto op = plan_text(cte_chain(65));
    ASSERT_FALSE(op.has_value());
    EXPECT_EQ(op.error().code, "ZORV-VALIDATION-NESTING");
    EXPECT_EQ(op.error().kind, core::ErrorKind::Validation);
    EXPECT_EQ(op.error().message,
              "query nesting exceeds the supported depth of 64 levels; flatten the CTE / PREFETCH chain");
}

// Batch headers accept only timeout and consistency. No params gives the default header, and any
// search-only field makes the conversion fail.
TEST(BatchHeaderParams, KeepTimeoutAndConsistencyAndRefuseSearchFields) {
    // Absent params give an all-default header rather than an error.
    EXPECT_EQ(batch_header_params(std::nullopt), BatchHeaderParams{});
    core::SearchParams params;
    params.timeout = 3;
    params.consistency = core::Consistency::quorum();
    // A header made of only timeout 3 and quorum consistency keeps both values.
    EXPECT_EQ(batch_header_params(params), (BatchHeaderParams{3, core::Consistency::quorum()}));
    // Both rrf_k and exact are set. The expected message names exact, so this case pins which
    // field is reported when several are present.
    params.rrf_k = 2;
    params.exact = true;
    auto refused = batch_header_params(params);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, "ZORV-VALIDATION-BATCH-PARAMS");
    EXPECT_EQ(refused.error().message,
              "PARAMS exact has no representation on a BATCH header; keep it on member queries");
}

}  // namespace query_test
}  // namespace
}  // namespace zorv::plan
