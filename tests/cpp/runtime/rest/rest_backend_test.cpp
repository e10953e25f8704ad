// The REST backend against a scripted loopback service: the failures a real server will not give,
// and the names that must never reach a path.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/loopback_server.h"
#include "plan/plan_op.h"
#include "runtime/rest/rest_backend.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime::rest {
namespace {
namespace rest_backend_test {

using test::run;
using zorv::test_support::CannedReply;
using zorv::test_support::LoopbackServer;

std::string base_of(const LoopbackServer& server) { return "http://127.0.0.1:" + std::to_string(server.port()); }

// Wraps a fixture-built RestBackend, on a fresh HTTP client with no key, in the Backend interface
// that every test here calls through.
std::unique_ptr<Backend> backend_on(const std::string& base) { return make_rest_backend(test::make_backend(base)); }

// One scripted reply, and the outcome collection_exists must give for it.
struct ExistsCase {
    const char* label;
    CannedReply reply;
    std::optional<bool> exists;  // absent: fails with `code`
    // The error code expected when `exists` is empty; the cases with a value leave it as "" and it
    // is not compared.
    const char* code;
};

// gtest prints a parameter through PrintTo, so a failing case is shown by its label instead of as
// raw bytes.
void PrintTo(const ExistsCase& c, std::ostream* os) { *os << c.label; }

class CollectionExistsReplies : public testing::TestWithParam<ExistsCase> {};

// Only a real 404 is "missing"; every other failure comes back as itself.
TEST_P(CollectionExistsReplies, OnlyA404IsFalse) {
    // The server answers every request with this case's one canned reply, whatever the request is.
    const ExistsCase& c = GetParam();
    LoopbackServer fake(c.reply);
    auto backend = backend_on(base_of(fake));
    // run blocks until the call's coroutine finishes, or gives a "did not finish" error once the
    // fixture's time limit passes.
    auto exists = run(backend->collection_exists("c"));
    if (c.exists) {
        ASSERT_TRUE(exists.has_value()) << exists.error().message;
        EXPECT_EQ(*exists, *c.exists);
    } else {
        ASSERT_FALSE(exists.has_value());
        EXPECT_EQ(exists.error().code, c.code) << exists.error().message;
    }
    // Whatever the reply, exactly one GET of the collection path went out: a failing status is not
    // retried and nothing else is probed.
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/collections/c");
}

// Six replies: a 500 that mentions 404 stays a plain HTTP failure, while one saying "404 Not
// found" is classified as not-found but is still an error. A 200 without a status is an envelope
// fault, and a 200 that is not JSON is a JSON fault. The name generator turns labels into test
// names.
INSTANTIATE_TEST_SUITE_P(
    Replies, CollectionExistsReplies,
    testing::Values(ExistsCase{"found", {200, R"({"result":{"status":"green"},"status":"ok","time":0.0})"}, true, ""},
                    ExistsCase{"missing",
                               {404, R"({"status":{"error":"Not found: Collection `c` doesn't exist!"},"time":0.0})"},
                               false,
                               ""},
                    ExistsCase{"server error quoting 404",
                               {500, R"({"status":{"error":"upstream said 404"}})"},
                               std::nullopt,
                               "ZORV-BACKEND-HTTP"},
                    // Classified by its text, but a failure all the same, never "missing".
                    ExistsCase{"server error quoting 404 Not found",
                               {500, R"({"status":{"error":"404 Not found upstream"}})"},
                               std::nullopt,
                               "ZORV-BACKEND-COLLECTION-NOT-FOUND"},
                    ExistsCase{"2xx without a status",
                               {200, R"({"result":{},"status":"ok","time":0.0})"},
                               std::nullopt,
                               "ZORV-BACKEND-ENVELOPE"},
                    ExistsCase{"2xx that is not JSON", {200, "Not found"}, std::nullopt, "ZORV-BACKEND-JSON"}),
    [](const auto& info) {
        std::string name = info.param.label;
        for (char& ch : name) {
            // Every character that is not a letter or digit becomes '_' because gtest names must
            // be identifiers, so "2xx without a status" becomes "2xx_without_a_status". The cast
            // to unsigned char avoids passing a negative char to isalnum.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(RestBackendFaults, DeadPortIsTheTransportError) {
    std::string base;
    {
        // The server is destroyed when this block closes, so nothing listens on the port when the
        // request is sent.
        LoopbackServer gone(CannedReply{200, "{}"});
        base = base_of(gone);
    }
    // A failure to connect is reported with the transport code, not as a reply from the server and
    // not as "missing".
    auto exists = run(backend_on(base)->collection_exists("c"));
    ASSERT_FALSE(exists.has_value());
    EXPECT_EQ(exists.error().code, "ZORV-TRANSPORT-REQUEST") << exists.error().message;
}

TEST(RestBackendFaults, UndecodableCollectionInfoNamesTheCollection) {
    // The reply is a valid envelope, but its result holds only a status, which collection_info
    // cannot decode as collection info.
    LoopbackServer fake(CannedReply{200, R"({"result":{"status":"green"},"status":"ok","time":0.0})"});
    auto info = run(backend_on(base_of(fake))->collection_info("my docs"));
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().code, "ZORV-BACKEND-ENVELOPE");
    ASSERT_FALSE(info.error().fields.empty());
    // The last detail field names the collection exactly as the caller gave it, space included,
    // while the request path carries it percent-encoded.
    EXPECT_EQ(info.error().fields.back(), (std::pair<std::string, std::string>{"collection", "my docs"}));
    EXPECT_EQ(fake.requests().at(0).target, "/collections/my%20docs");
}

using Call = std::function<core::Result<void>(const Backend&, const std::string&)>;

// Drops the value of a successful result and keeps only its error, so calls whose results have
// different types all fit the one Call signature.
template <class T>
core::Result<void> done(core::Result<T> result) {
    if (!result) return std::unexpected(std::move(result).error());
    return {};
}

// A backend call under a printable label, so a failing assertion can say which call it was.
struct NamedCall {
    const char* label;
    Call call;
};

// Lists every call that takes a collection name, each with the smallest arguments it accepts; the
// static vector is built on first use and returned by reference.
const std::vector<NamedCall>& calls_taking_a_collection() {
    static const std::vector<NamedCall> calls = {
        {"collection_exists", [](const Backend& b, const std::string& n) { return done(run(b.collection_exists(n))); }},
        {"collection_info", [](const Backend& b, const std::string& n) { return done(run(b.collection_info(n))); }},
        {"delete_collection", [](const Backend& b, const std::string& n) { return run(b.delete_collection(n)); }},
        {"create_collection", [](const Backend& b, const std::string& n) { return run(b.create_collection(n, {})); }},
        {"update_collection", [](const Backend& b, const std::string& n) { return run(b.update_collection(n, {})); }},
        {"create_field_index",
         [](const Backend& b, const std::string& n) {
             // The field name is a plain one, so only the collection name can cause a refusal.
             plan::PlanFieldIndex index;
             index.field_name = "city";
             return run(b.create_field_index(n, index));
         }},
        {"delete_field_index",
         [](const Backend& b, const std::string& n) { return run(b.delete_field_index(n, "f")); }},
        {"query_batch",
         [](const Backend& b, const std::string& n) {
             return done(run(b.query_batch(n, {}, std::nullopt, std::nullopt)));
         }},
        {"update_batch",
         [](const Backend& b, const std::string& n) {
             // An empty list of updates; only the collection name is under test.
             const std::vector<plan::UpdateOperation> none;
             return done(run(b.update_batch(n, none, true)));
         }},
        {"execute DROP COLLECTION",
         [](const Backend& b, const std::string& n) {
             // Goes through execute with a plan op, so the plan path is checked as well as the
             // direct methods.
             return done(run(b.execute(plan::make_op<plan::PlanOpKind::DropCollection>(plan::CollectionOp{n}))));
         }},
    };
    return calls;
}

// "", "." and ".." would name another resource once in a path: refused before anything is sent.
TEST(RestBackendNames, PathNamesThatEscapeAreRefusedUnsent) {
    // This server would accept any request; the final check that it recorded none shows that each
    // refusal happens before anything is sent.
    LoopbackServer fake(CannedReply{200, R"({"result":true,"status":"ok","time":0.0})"});
    auto backend = backend_on(base_of(fake));
    // Each name is copied into a std::string from the const char* list, so "" is a real empty
    // name.
    for (const std::string name : {"", ".", ".."}) {
        for (const NamedCall& c : calls_taking_a_collection()) {
            auto outcome = c.call(*backend, name);
            ASSERT_FALSE(outcome.has_value()) << c.label << " '" << name << "'";
            EXPECT_EQ(outcome.error().code, "ZORV-PLAN-PATH-NAME") << c.label << " '" << name << "'";
        }
    }
    // A field name is checked too: "c" is a valid collection name, so the refusal and its exact
    // message come from "..".
    auto field = run(backend->delete_field_index("c", ".."));
    ASSERT_FALSE(field.has_value());
    EXPECT_EQ(field.error().message, "field name '..' cannot be a REST path segment; empty, '.' and '..' are refused");
    EXPECT_TRUE(fake.requests().empty());
}

// optimize fails at once with a Validation error and no detail fields, and opens no request.
TEST(RestBackendFaults, OptimizeFailsUnsent) {
    LoopbackServer fake(CannedReply{200, "{}"});
    auto outcome = run(backend_on(base_of(fake))->optimize());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().code, "ZORV-BACKEND-OPTIMIZE");
    EXPECT_EQ(outcome.error().message, "optimize is not supported by this backend");
    EXPECT_EQ(outcome.error().kind, core::ErrorKind::Validation);
    EXPECT_TRUE(outcome.error().fields.empty());
    EXPECT_TRUE(fake.requests().empty());
}

// The steps run in order and stop at the first refusal; what was done stays done.
TEST(RestBackendFaults, CreationStopsAtTheFirstRefusedStep) {
    // The handler refuses only the second request it sees: ++seen is 1 for the first request, 2
    // for the second, and 3 or more after that.
    std::atomic<int> seen{0};
    LoopbackServer fake([&seen](const zorv::test_support::RecordedRequest&) {
        return ++seen == 2 ? CannedReply{400, R"({"status":{"error":"shard key refused"},"time":0.0})"}
                           : CannedReply{200, R"({"result":true,"status":"ok","time":0.0})"};
    });
    // A collection with two shard keys needs one PUT for the collection and then one PUT for each
    // key; the "eu" shard is the second request, so it gets the 400.
    auto create = plan::make_op<plan::PlanOpKind::CreateCollection>(plan::CreateCollectionOp{"c", {}});
    create.get<plan::PlanOpKind::CreateCollection>().config.shard_keys =
        std::vector<std::variant<std::uint64_t, std::string>>{std::string("eu"), std::string("us")};
    auto reply = run(backend_on(base_of(fake))->execute(std::move(create)));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, "ZORV-BACKEND-HTTP");
    // Each request is recorded as "METHOD target body"; the list of two shows the order, and shows
    // that no request was sent for "us" after the refusal.
    std::vector<std::string> sent;
    for (const auto& request : fake.requests())
        sent.push_back(request.method + " " + request.target + " " + request.body);
    EXPECT_EQ(sent,
              (std::vector<std::string>{"PUT /collections/c {}", R"(PUT /collections/c/shards {"shard_key":"eu"})"}));
}

// A cross rerank is not executed through REST: the backend refuses it with its own code and sends
// nothing.
TEST(RestBackendFaults, ClientSideKindsAreRefusedUnsent) {
    LoopbackServer fake(CannedReply{200, "{}"});
    plan::CrossRerankOp rerank;
    rerank.collection = "c";
    auto reply = run(backend_on(base_of(fake))->execute(plan::make_op<plan::PlanOpKind::CrossRerank>(rerank)));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, "ZORV-REST-CLIENT-SIDE");
    EXPECT_TRUE(fake.requests().empty());
}

// The body lists the actions in the order given and escapes the quotes in a name; an empty list
// still gives an "actions" array, empty.
TEST(RestBackendAliases, BodyListsTheActionsInOrder) {
    const std::vector<AliasAction> actions = {
        {AliasAction::Create{"docs \"v2\"", "docs"}},
        {AliasAction::Delete{"old"}},
    };
    EXPECT_EQ(alias_actions_body(actions),
              R"({"actions":[{"create_alias":{"collection_name":"docs \"v2\"","alias_name":"docs"}},)"
              R"({"delete_alias":{"alias_name":"old"}}]})");
    EXPECT_EQ(alias_actions_body({}), R"({"actions":[]})");
}

}  // namespace rest_backend_test
}  // namespace
}  // namespace zorv::runtime::rest
