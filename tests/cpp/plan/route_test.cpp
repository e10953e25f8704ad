/*
 * Checks compile_route, which takes a parsed statement through planning to a route. The route is a
 * stmt_type name plus a target that is either a RestRequest or, for operations with no single
 * request, something else. A request holds an HTTP method, a path built from percent-encoded
 * segments, query parameters and an optional JSON body. Separate tests cover the helpers behind
 * this: path segment encoding, ordered query parameters, the RouteError-to-ZorvError mapping,
 * route_to_json rendering and route naming for batches. compile_op_route is used where a test
 * starts from a PlanOp built directly instead of from text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/error.h"
#include "core/parser/parser.h"
#include "plan/compile_route.h"
#include "plan/json_write.h"
#include "plan/rest/route.h"

namespace zorv::plan {
namespace {
namespace route_test {

// One statement and the request it must compile to; body is the json_text of the expected body, or
// nullptr when the request must carry none.
struct RouteCase {
    const char* text;
    const char* stmt_type;
    HttpMethod method;
    const char* path;
    const char* body;  // compact value-form text; nullptr when the request has none
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.text; }

class RouteTable : public testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, CompilesStatementToRequest) {
    const RouteCase& c = GetParam();
    auto statement = core::parse_statement(c.text);
    ASSERT_TRUE(statement) << core::format_error(statement.error());
    auto route = compile_route(*statement);
    ASSERT_TRUE(route) << core::format_error(route.error());
    EXPECT_EQ(route->stmt_type, c.stmt_type);
    // The target is a variant, so get_if yields nullptr when the route is not a single REST
    // request; the ASSERT stops the test before that pointer is dereferenced.
    const auto* request = std::get_if<RestRequest>(&route->target);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->method, c.method);
    EXPECT_EQ(request->path, c.path);
    // None of the statements in this table produce query parameters.
    EXPECT_TRUE(request->query.empty());
    if (c.body == nullptr) {
        EXPECT_FALSE(request->body.has_value());
    } else {
        ASSERT_TRUE(request->body.has_value());
        EXPECT_EQ(json_text(*request->body), c.body);
    }
}

// Names are encoded as single segments: 'My Coll' becomes My%20Coll, and 'x/../..' becomes
// x%2F..%2F.., so it cannot climb the path. Shard key options match without regard to case
// (SHARDS_NUMBER), and initial_state 'partialsnapshot' is written as PartialSnapshot. Body keys
// come out sorted. DROP SHARD KEY is a POST to .../shards/delete, and the numeric key 7 stays a
// JSON number.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RouteTable,
    testing::Values(
        RouteCase{"SHOW COLLECTIONS", "show_collections", HttpMethod::Get, "/collections", nullptr},
        RouteCase{"SHOW COLLECTION 'My Coll'", "show_collection", HttpMethod::Get, "/collections/My%20Coll", nullptr},
        RouteCase{"SHOW SHARD KEYS ON COLLECTION 'a/b'", "show_shard_keys", HttpMethod::Get,
                  "/collections/a%2Fb/shards", nullptr},
        RouteCase{"SHOW QUOTAS", "show_quotas", HttpMethod::Get, "/quotas", nullptr},
        RouteCase{"DROP COLLECTION 'my-coll'", "drop_collection", HttpMethod::Delete, "/collections/my-coll", nullptr},
        RouteCase{"DROP INDEX ON COLLECTION c FOR city", "drop_index", HttpMethod::Delete, "/collections/c/index/city",
                  nullptr},
        RouteCase{"DROP INDEX ON COLLECTION 'my docs' FOR 'x/../..'", "drop_index", HttpMethod::Delete,
                  "/collections/my%20docs/index/x%2F..%2F..", nullptr},
        RouteCase{"CREATE SHARD KEY 'eu' ON COLLECTION docs", "create_shard_key", HttpMethod::Put,
                  "/collections/docs/shards", R"({"shard_key":"eu"})"},
        RouteCase{"CREATE SHARD KEY 'us-east' ON COLLECTION t WITH (SHARDS_NUMBER = 2, replication_factor = 3, "
                  "placement = [1, 2, 5], initial_state = 'partialsnapshot')",
                  "create_shard_key", HttpMethod::Put, "/collections/t/shards",
                  R"({"initial_state":"PartialSnapshot","placement":[1,2,5],"replication_factor":3,)"
                  R"("shard_key":"us-east","shards_number":2})"},
        RouteCase{"DROP SHARD KEY 7 ON COLLECTION docs", "drop_shard_key", HttpMethod::Post,
                  "/collections/docs/shards/delete", R"({"shard_key":7})"}));

struct SegmentCase {
    const char* name;
    const char* encoded;
};

void PrintTo(const SegmentCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class PathSegment : public testing::TestWithParam<SegmentCase> {};

// Unreserved ASCII (letters, digits, - . _ ~) passes through unchanged; every other byte becomes
// %XX with upper-case hex, one escape per byte.
TEST_P(PathSegment, KeepsOnlyUnreservedBytes) { EXPECT_EQ(encode_path_segment(GetParam().name), GetParam().encoded); }

// '%' itself becomes %25, and the two UTF-8 bytes of é are escaped separately. ".." is unreserved
// and passes unchanged, so refusing dot names is left to the planner, as
// PlanningErrorsComeBackUnchanged shows.
INSTANTIATE_TEST_SUITE_P(Names, PathSegment,
                         testing::Values(SegmentCase{"AZaz09-._~", "AZaz09-._~"}, SegmentCase{"a b", "a%20b"},
                                         SegmentCase{"a/b", "a%2Fb"}, SegmentCase{"..", ".."},
                                         SegmentCase{"100%?#", "100%25%3F%23"}, SegmentCase{"\xC3\xA9", "%C3%A9"},
                                         SegmentCase{"\x7F\x01+", "%7F%01%2B"}));

// timeout comes before consistency and each is emitted only when given, so a timeout of 0 is still
// written. A numeric consistency factor is written as its digits, here "2".
TEST(QueryParams, TimeoutBeforeConsistencyEachWhenSet) {
    EXPECT_EQ(timeout_consistency_params(5, Consistency::majority()),
              (QueryParams{{"timeout", "5"}, {"consistency", "majority"}}));
    EXPECT_EQ(timeout_consistency_params(0, Consistency::factor(2)),
              (QueryParams{{"timeout", "0"}, {"consistency", "2"}}));
    EXPECT_EQ(timeout_consistency_params(std::nullopt, Consistency::quorum()),
              (QueryParams{{"consistency", "quorum"}}));
    EXPECT_EQ(timeout_consistency_params(std::nullopt, std::nullopt), QueryParams{});
    EXPECT_EQ(consistency_param(Consistency::all()), "all");
    // push_timeout_consistency_params appends after entries already present, here after the wait
    // entry, and skips the unset consistency.
    QueryParams query = wait_param(false);
    push_timeout_consistency_params(query, 12, std::nullopt);
    EXPECT_EQ(query, (QueryParams{{"wait", "false"}, {"timeout", "12"}}));
    EXPECT_EQ(wait_param(true), (QueryParams{{"wait", "true"}}));
}

struct ErrorCase {
    const char* name;
    RouteError error;
    const char* code;
    const char* message;
    core::ErrorKind kind;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RouteErrorToError : public testing::TestWithParam<ErrorCase> {};

// The mapping must set code, message and kind from the variant alone, and never attach a span,
// fields or a cause.
TEST_P(RouteErrorToError, OneRowPerVariant) {
    const ErrorCase& c = GetParam();
    const core::ZorvError error = route_error_to_error(c.error);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_FALSE(error.span.has_value());
    EXPECT_TRUE(error.fields.empty());
    EXPECT_EQ(error.cause, nullptr);
}

// ClientSide and MultiStep put the operation name at the start of the message. BatchInvariant
// passes its text through unchanged but with the Execution kind. Serialize prefixes its detail
// with a fixed explanation. Only the first three variants are Validation errors.
INSTANTIATE_TEST_SUITE_P(
    Variants, RouteErrorToError,
    testing::Values(
        ErrorCase{"client_side", RouteError{RouteError::ClientSide{"cross_rerank"}}, "ZORV-REST-CLIENT-SIDE",
                  "cross_rerank is client-side and has no single Qdrant REST route; execute via the runtime "
                  "client-side path",
                  core::ErrorKind::Validation},
        ErrorCase{"overwrite", RouteError{RouteError::OverwriteBatchOnly{}}, "ZORV-REST-OVERWRITE-BATCH-ONLY",
                  "OVERWRITE has no single Qdrant REST route: POST /points/payload is merge-only; run the statement "
                  "inside a BATCH block (POST /points/batch with overwrite_payload)",
                  core::ErrorKind::Validation},
        ErrorCase{"multi_step", RouteError{RouteError::MultiStep{"create_collection"}}, "ZORV-REST-MULTI-STEP",
                  "create_collection projects to a multi-step REST sequence (a conditional PATCH and/or per-key "
                  "shard writes); it has no single Qdrant REST route",
                  core::ErrorKind::Validation},
        ErrorCase{"batch_invariant", RouteError{RouteError::BatchInvariant{"members differ"}}, "ZORV-BATCH-INVARIANT",
                  "members differ", core::ErrorKind::Execution},
        ErrorCase{"serialize", RouteError{RouteError::Serialize{"payload too deep"}}, "ZORV-PLAN-SERIALIZE",
                  "plan IR REST request body serialization failed: payload too deep", core::ErrorKind::Execution}));

// batch_route_error keeps only the message. The outer code, the kind, the added field and the
// cause are all dropped when the error becomes a BatchInvariant.
TEST(BatchRouteError, KeepsOnlyTheMessage) {
    core::ZorvError error("ZORV-X", "members differ", core::ErrorKind::Validation);
    error.add_field("k", "v").set_cause(core::ZorvError("ZORV-Y", "inner", core::ErrorKind::Parse));
    EXPECT_EQ(batch_route_error(std::move(error)), RouteError{RouteError::BatchInvariant{"members differ"}});
}

// Operations the planner cannot produce yet are built here directly.
TEST(CompiledRoutes, RoutesWithoutRequestShowNulls) {
    // CrossRerank compiles successfully but without a request, so route_to_json writes null for
    // method, path and payload while still naming the statement type.
    const auto rerank = compile_op_route(make_op<PlanOpKind::CrossRerank>());
    ASSERT_TRUE(rerank);
    EXPECT_EQ(json_text(route_to_json(*rerank)),
              R"({"method":null,"path":null,"payload":null,"stmt_type":"cross_rerank"})");
}

// route_to_json writes the method as its verb string and the body under "payload", sorts its keys
// like any value tree, and has no entry for query parameters.
TEST(CompiledRoutes, ShowsMethodPathAndPayloadButNoQuery) {
    auto statement = core::parse_statement("DROP SHARD KEY 'eu' ON COLLECTION 'a b'");
    ASSERT_TRUE(statement);
    const auto route = compile_route(*statement);
    ASSERT_TRUE(route);
    EXPECT_EQ(json_text(route_to_json(*route)),
              R"({"method":"POST","path":"/collections/a%20b/shards/delete","payload":{"shard_key":"eu"},)"
              R"("stmt_type":"drop_shard_key"})");
}

// '..' and '.' are refused as names by planning even though encode_path_segment would keep them,
// and an unbound :k is refused at binding. compile_route returns these errors with their original
// codes rather than wrapping them.
TEST(CompiledRoutes, PlanningErrorsComeBackUnchanged) {
    struct Case {
        const char* text;
        const char* code;
    };
    for (const Case& c : {Case{"DROP COLLECTION '..'", "ZORV-PLAN-PATH-NAME"},
                          Case{"DROP SHARD KEY :k ON COLLECTION docs", "ZORV-BIND-MISSING-PARAM"},
                          Case{"DROP INDEX ON COLLECTION c FOR '.'", "ZORV-PLAN-PATH-NAME"}}) {
        auto statement = core::parse_statement(c.text);
        ASSERT_TRUE(statement) << c.text;
        const auto route = compile_route(*statement);
        ASSERT_FALSE(route) << c.text;
        EXPECT_EQ(route.error().code, c.code) << c.text;
    }
}

// A batch is named by the kind of its members: query members give query_batch and a Delete member
// gives update_batch. Some single operations have route names that differ from their kind, such as
// points and update_collection.
TEST(RouteNames, BatchNamedByItsMembers) {
    PlanBatch queries{"c", {}};
    queries.members.push_back(make_op<PlanOpKind::Query>(QueryOp{"c"}));
    EXPECT_EQ(route_name(make_op<PlanOpKind::Batch>(queries)), "query_batch");
    PlanBatch updates{"c", {}};
    updates.members.push_back(make_op<PlanOpKind::Delete>(PointSelectionOp{"c"}));
    EXPECT_EQ(route_name(make_op<PlanOpKind::Batch>(updates)), "update_batch");
    EXPECT_EQ(route_name(make_op<PlanOpKind::GetPoints>()), "points");
    EXPECT_EQ(route_name(make_op<PlanOpKind::AlterCollection>()), "update_collection");
}

// Two queries on the same collection become one POST to the batch query endpoint with one search
// per member, in statement order. Each search gains with_payload true, which was not written in
// the statement.
TEST(QueryBatchRoute, OneSearchPerMember) {
    auto statement = core::parse_statement(
        "BATCH { QUERY [0.5] FROM docs USING dense LIMIT 1; QUERY [0.25] FROM docs USING dense LIMIT 2 }");
    ASSERT_TRUE(statement) << core::format_error(statement.error());
    auto route = compile_route(*statement);
    ASSERT_TRUE(route) << core::format_error(route.error());
    EXPECT_EQ(route->stmt_type, "query_batch");
    const auto* request = std::get_if<RestRequest>(&route->target);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->method, HttpMethod::Post);
    EXPECT_EQ(request->path, "/collections/docs/points/query/batch");
    EXPECT_TRUE(request->query.empty());
    ASSERT_TRUE(request->body.has_value());
    EXPECT_EQ(json_text(*request->body),
              R"({"searches":[{"limit":1,"query":{"nearest":[0.5]},"using":"dense","with_payload":true},)"
              R"({"limit":2,"query":{"nearest":[0.25]},"using":"dense","with_payload":true}]})");
}

}  // namespace route_test
}  // namespace
}  // namespace zorv::plan
