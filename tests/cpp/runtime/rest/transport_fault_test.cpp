// The transport against a scripted loopback service: the faults a real server cannot be made to
// produce on demand, each with its exact error.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "net/loopback_server.h"
#include "net/url_credentials.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime::rest {
namespace {
namespace transport_fault_test {

using namespace std::chrono_literals;
using test::get;
using test::make_backend;
using test::post;
using test::run;
using zorv::test_support::CannedReply;
using zorv::test_support::LoopbackServer;

std::string base_of(const LoopbackServer& server) { return "http://127.0.0.1:" + std::to_string(server.port()); }

// The id the server saw: what an error names when the server sends none of its own.
std::string sent_id(const LoopbackServer& server) {
    auto requests = server.requests();
    return requests.empty() ? std::string("<none>") : requests.back().headers["x-request-id"];
}

// Each non-success status maps to a code by its status and body text: a 404 body saying the
// collection is not found, 401 for auth, a 403 body mentioning strict mode, and a 422 body with a
// vector dimension error. 502, 503 and 599 stay general HTTP failures, and 599 gets "<unknown
// status code>" as its reason text.
TEST(RestTransportFaults, NonSuccessRepliesAreClassifiedWithTheirExcerpt) {
    struct Case {
        int status;
        std::string body;
        std::string code;
        std::string status_text;
    };
    const Case cases[] = {
        {502, "", "ZORV-BACKEND-HTTP", "502 Bad Gateway"},
        {404, R"({"status":{"error":"Not found: Collection `c` doesn't exist!"},"time":0.0})",
         "ZORV-BACKEND-COLLECTION-NOT-FOUND", "404 Not Found"},
        {401, "Must provide an API key or an Authorization bearer token", "ZORV-BACKEND-AUTH", "401 Unauthorized"},
        {403, "Forbidden: strict mode", "ZORV-BACKEND-STRICT-MODE", "403 Forbidden"},
        {422, "Wrong input: Vector dimension error: expected dim: 4, got 3", "ZORV-BACKEND-DIMENSION-MISMATCH",
         "422 Unprocessable Entity"},
        {503, "busy", "ZORV-BACKEND-HTTP", "503 Service Unavailable"},
        {599, "odd", "ZORV-BACKEND-HTTP", "599 <unknown status code>"},
    };
    for (const Case& c : cases) {
        LoopbackServer server(CannedReply{c.status, c.body});
        auto backend = make_backend(base_of(server));
        auto reply = run(send_request(backend, get("/collections/c")));
        ASSERT_FALSE(reply) << c.status;
        const std::string id = sent_id(server);
        // The formatted error is "[code] message {fields}", and the message quotes the status line
        // and the body. An empty body still leaves the ": " after the status text. The fields come
        // as status_code, url and request_id, in that order.
        std::string expected = "[" + c.code;
        expected.append("] Qdrant returned ").append(c.status_text).append(": ").append(c.body);
        expected.append(" (request id: ").append(id).append(") {status_code: ").append(std::to_string(c.status));
        expected.append(", url: ")
            .append(base_of(server))
            .append("/collections/c, request_id: ")
            .append(id)
            .append("}");
        EXPECT_EQ(core::format_error(reply.error()), expected);
        // Every non-success status, whatever its code, is of the Backend kind.
        EXPECT_EQ(reply.error().kind, core::ErrorKind::Backend);
    }
}

TEST(RestTransportFaults, LongErrorBodiesAreQuotedUpToACharacterBoundary) {
    // "€" takes bytes 4094..4096: the excerpt stops before it, and classification sees no more.
    std::string body = std::string(4094, 'x') + "\xE2\x82\xAC" + " vector dimension";
    LoopbackServer server(CannedReply{500, body});
    auto backend = make_backend(base_of(server));
    auto reply = run(send_request(backend, get("/p")));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, "ZORV-BACKEND-HTTP");
    // `message` is compared without the detail fields, which format_error would add.
    EXPECT_EQ(reply.error().message, "Qdrant returned 500 Internal Server Error: " + std::string(4094, 'x') +
                                         " (request id: " + sent_id(server) + ")");
}

TEST(RestTransportFaults, InvalidUtf8IsReplacedBeforeQuoting) {
    // The lone 0xFF byte is not valid UTF-8; the quoted body keeps the text around it and puts the
    // three-byte replacement sequence in its place.
    LoopbackServer server(CannedReply{400, "bad \xFF byte"});
    auto backend = make_backend(base_of(server));
    auto reply = run(send_request(backend, get("/p")));
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().message.find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

// Three servers: one sends the id under a lowercase header name, one under mixed case, and one
// sends an id that is not plain ASCII.
TEST(RestTransportFaults, TheServersRequestIdIsNamedWhenItSendsOne) {
    CannedReply failed{500, "boom"};
    failed.headers = {{"x-request-id", "srv-1"}};
    CannedReply not_json{200, "not json"};
    not_json.headers = {{"X-Request-Id", "srv-1"}};
    CannedReply unusable{500, "boom"};
    unusable.headers = {{"x-request-id", "caf\xC3\xA9"}};
    {
        LoopbackServer server(failed);
        auto backend = make_backend(base_of(server));
        auto reply = run(send_request(backend, get("/p")));
        ASSERT_FALSE(reply);
        // The server's own id, "srv-1", replaces the one the client sent, in the message and in
        // the request_id field.
        EXPECT_EQ(core::format_error(reply.error()),
                  "[ZORV-BACKEND-HTTP] Qdrant returned 500 Internal Server Error: boom (request id: srv-1) "
                  "{status_code: 500, url: " +
                      base_of(server) + "/p, request_id: srv-1}");
    }
    {
        LoopbackServer server(not_json);
        auto backend = make_backend(base_of(server));
        // The mixed-case header name is still found, and a JSON fault names that id too.
        auto reply = run(send_json(backend, get("/p")));
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().code, "ZORV-BACKEND-JSON");
        EXPECT_TRUE(reply.error().message.ends_with("(request id: srv-1)")) << reply.error().message;
    }
    {
        LoopbackServer server(unusable);
        auto backend = make_backend(base_of(server));
        auto reply = run(send_request(backend, get("/p")));
        ASSERT_FALSE(reply);
        // An id with a non-ASCII byte is not used, and the error names the id the client sent
        // instead.
        EXPECT_EQ(reply.error().fields.back().second, sent_id(server));
    }
}

// A plain reply is an object with a result and a status of exactly "ok", where "OK" is refused. A
// non-object, or an empty text that is not JSON, fails as well, and the empty case carries only
// the url and request_id fields.
TEST(RestTransportFaults, EnvelopeFaultsOfPlainReplies) {
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {R"({"status":"ok"})", "[ZORV-BACKEND-ENVELOPE] /p response is missing the result field"},
        {R"({"result":1,"status":"OK"})", "[ZORV-BACKEND-ENVELOPE] /p response is missing status=ok"},
        {R"([1])", "[ZORV-BACKEND-ENVELOPE] /p returned a non-object JSON response"},
        {"", ""},  // empty text is not JSON
    };
    for (const Case& c : cases) {
        LoopbackServer server(CannedReply{200, c.body});
        auto backend = make_backend(base_of(server));
        auto reply = run(send_json(backend, get("/p")));
        ASSERT_FALSE(reply) << c.body;
        if (c.error.empty()) {
            EXPECT_EQ(reply.error().code, "ZORV-BACKEND-JSON");
            EXPECT_EQ(reply.error().fields, (decltype(reply.error().fields){{"url", base_of(server) + "/p"},
                                                                            {"request_id", sent_id(server)}}));
        } else {
            EXPECT_EQ(core::format_error(reply.error()), c.error);
        }
    }
    // send_request does not parse the body, so a 204 with an empty body succeeds and hands back
    // the empty text.
    LoopbackServer empty(CannedReply{204, ""});
    auto backend = make_backend(base_of(empty));
    auto plain = run(send_request(backend, get("/p")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, "");
}

// A status error object with no result is judged by the envelope check and reported as a missing
// result. A duplicate "status" key fails the parse even when the last value is "ok". "accepted" is
// not "ok".
TEST(RestTransportFaults, EnvelopedRepliesFallBackToTheEnvelopeCheck) {
    struct Case {
        std::string body;
        std::string code;
        std::string message;  // after the request id is filled in
    };
    const Case cases[] = {
        {R"({"status":{"error":"boom"},"time":0.1})", "ZORV-BACKEND-ENVELOPE",
         "/p response is missing the result field"},
        {"<html>", "ZORV-BACKEND-JSON", ""},
        {R"({"result":1,"status":"bad","status":"ok"})", "ZORV-BACKEND-JSON",
         "failed to parse Qdrant response: duplicate field `status`; the request may have reached the server "
         "(request id: {})"},
        {R"({"result":1,"status":"accepted"})", "ZORV-BACKEND-ENVELOPE", "/p response is missing status=ok"},
    };
    for (const Case& c : cases) {
        LoopbackServer server(CannedReply{200, c.body});
        auto backend = make_backend(base_of(server));
        // send_enveloped takes the envelope parser as an argument; parse_status_envelope is used
        // for the failing cases here.
        auto reply = run(send_enveloped(backend, post("/p", "{}"), parse_status_envelope));
        ASSERT_FALSE(reply) << c.body;
        EXPECT_EQ(reply.error().code, c.code) << c.body;
        // "{}" in a message stands for the id the client sent. An empty message means only the
        // code is compared, as for the HTML body.
        std::string expected = c.message;
        if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, sent_id(server));
        if (!expected.empty()) {
            EXPECT_EQ(reply.error().message, expected);
        }
    }
    // parse_batch_envelope takes a result array and gives access to its elements; a "time" key
    // placed first does not matter.
    LoopbackServer server(CannedReply{200, R"({"time":0.5,"result":[{"status":"completed"}],"status":"ok"})"});
    auto backend = make_backend(base_of(server));
    auto reply = run(send_enveloped(backend, post("/p", "{}"), parse_batch_envelope));
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(std::string(reply->result.at(0)["status"].get_string().value()), "completed");
}

TEST(RestTransportFaults, DeepReplyJsonFailsCleanly) {
    // A body one level past max_reply_depth and one 100,000 levels deep both fail with the same
    // nesting error, which names 128 levels.
    for (std::size_t depth : {max_reply_depth + 1, std::size_t{100'000}}) {
        std::string body = std::string(depth, '[') + std::string(depth, ']');
        LoopbackServer server(CannedReply{200, body});
        auto backend = make_backend(base_of(server));
        auto reply = run(send_json(backend, get("/p")));
        ASSERT_FALSE(reply);
        EXPECT_EQ(core::format_error(reply.error()),
                  "[ZORV-BACKEND-JSON] failed to parse Qdrant response: JSON nests deeper than 128 levels; the "
                  "request may have reached the server (request id: " +
                      sent_id(server) + ") {url: " + base_of(server) + "/p, request_id: " + sent_id(server) + "}");
    }
}

TEST(RestTransportFaults, RepliesPastTheCapFailToRead) {
    // One byte past net::max_reply_bytes fails while the body is read, and the message asks for a
    // smaller reply.
    LoopbackServer server(CannedReply{200, std::string(net::max_reply_bytes + 1, ' ')});
    auto backend = make_backend(base_of(server));
    auto reply = run(send_request(backend, get("/p")));
    ASSERT_FALSE(reply);
    const std::string id = sent_id(server);
    EXPECT_EQ(core::format_error(reply.error()),
              "[ZORV-BACKEND-READ] failed to read response body: reply is larger than 64 MiB; ask for fewer points "
              "or leave vectors out; the request may have reached the server (request id: " +
                  id + ") {url: " + base_of(server) + "/p, request_id: " + id + "}");
}

// Each reply breaks at a different point. A break before any head arrives gives the transport
// code; a break once the head is in gives the read code. A 200 head cut short gives a JSON fault,
// and a 502 head cut short is still reported as HTTP.
TEST(RestTransportFaults, BrokenExchangesFailWhereTheyBreak) {
    CannedReply truncated{200, R"({"result":[1,2,3],"status":"ok"})"};
    truncated.send_only = 10;
    CannedReply reset_head{200, "{}"};
    reset_head.reset_before_head = true;
    CannedReply reset_body{200, std::string(1000, ' ')};
    reset_body.send_only = 100;
    reset_body.reset = true;
    CannedReply slow_head{200, R"({"result":1,"status":"ok"})", 1500ms};
    CannedReply trickled{200, R"({"result":1,"status":"ok"}          )"};
    trickled.trickle_bytes = 4;
    trickled.trickle_every = 150ms;  // about 1.5 s in all
    CannedReply named_cut = truncated;
    named_cut.headers = {{"x-request-id", "srv-3"}};
    CannedReply head_cut{200, R"({"result":1,"status":"ok"})"};
    head_cut.head_send_only = 30;  // past the status line
    CannedReply failed_head_cut{502, "bad gateway"};
    failed_head_cut.head_send_only = 30;
    struct Case {
        std::string name;
        CannedReply reply;
        std::string code;
        std::string id;  // the id the error names; the one sent when empty
    };
    const Case cases[] = {
        {"truncated", truncated, "ZORV-BACKEND-READ"},
        {"reset before head", reset_head, "ZORV-TRANSPORT-REQUEST"},
        {"reset in body", reset_body, "ZORV-BACKEND-READ"},
        {"slow head", slow_head, "ZORV-TRANSPORT-REQUEST"},
        {"trickled body", trickled, "ZORV-BACKEND-READ"},
        {"truncated, the server's id", named_cut, "ZORV-BACKEND-READ", "srv-3"},
        {"head cut", head_cut, "ZORV-BACKEND-JSON"},
        {"error head cut", failed_head_cut, "ZORV-BACKEND-HTTP"},
    };
    for (const Case& c : cases) {
        LoopbackServer server(c.reply);
        auto backend = make_backend(base_of(server));
        // One second is shorter than the roughly 1.5 s that the slow head and the trickled body
        // take, so both run out of time.
        backend.request_timeout = 1s;
        auto reply = run(send_json(backend, post("/p", "{}")));
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error().code, c.code) << c.name << ": " << reply.error().message;
        const std::string url = base_of(server) + "/p";
        // Every case except the one whose server sends "srv-3" expects the id the client sent.
        const std::string id = c.id.empty() ? sent_id(server) : c.id;
        // Wherever it broke, the request had gone out: the server may have it. The error names
        // its url and request id.
        EXPECT_TRUE(
            reply.error().message.ends_with("; the request may have reached the server (request id: " + id + ")"))
            << c.name << ": " << reply.error().message;
        // Only the url and request_id fields are compared; any other field an error carries is
        // left out.
        std::vector<std::pair<std::string, std::string>> fields;
        for (const auto& [key, value] : reply.error().fields) {
            if (key == "url" || key == "request_id") fields.emplace_back(key, value);
        }
        EXPECT_EQ(fields, (decltype(fields){{"url", url}, {"request_id", id}})) << c.name;
        // A request that asks the server for 2 s gets 7 s, and outlives both slow replies.
        if (c.name == "slow head" || c.name == "trickled body") {
            // The same backend is reused with its 1 s timeout still set; only the query's timeout
            // of 2 raises the limit, to 2 s plus 5.
            RestCall call = get("/p");
            call.query = {{"timeout", "2"}};
            auto patient = run(send_json(backend, std::move(call)));
            EXPECT_TRUE(patient) << c.name << ": " << patient.error().message;
        }
    }
    // A whole reply, even one refused, is the server's answer and says nothing more.
    LoopbackServer refused(CannedReply{502, "bad gateway"});
    // A complete 502 reply gives only the status message, without the "may have reached the
    // server" suffix.
    auto backend = make_backend(base_of(refused));
    auto reply = run(send_json(backend, post("/p", "{}")));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message,
              "Qdrant returned 502 Bad Gateway: bad gateway (request id: " + sent_id(refused) + ")");
}

// A write the server read and never answered may have been applied: it is not sent again, and
// the error says so, with the id the server saw.
TEST(RestTransportFaults, AnUnansweredRequestOnAKeptAliveConnectionIsSentOnce) {
    // The reply for the second request closes the connection without sending any head.
    CannedReply unanswered;
    unanswered.close_before_head = true;
    LoopbackServer server([&unanswered](const zorv::test_support::RecordedRequest& r) {
        return r.target == "/warm" ? CannedReply{200, R"({"result":1,"status":"ok"})"} : unanswered;
    });
    auto backend = make_backend(base_of(server));
    // The first request opens a connection that is kept alive; the write then goes out on that
    // same connection.
    ASSERT_TRUE(run(send_request(backend, get("/warm"))));
    auto reply = run(send_request(backend, post("/collections/c/points", "{}")));
    ASSERT_FALSE(reply);
    const std::string id = sent_id(server);
    EXPECT_EQ(reply.error().code, "ZORV-TRANSPORT-REQUEST");
    EXPECT_EQ(reply.error().message,
              "HTTP request failed: the server closed the connection without replying; the request may have "
              "reached the server (request id: " +
                  id + ")");
    // The write's id appears in only one recorded request, which shows it was not sent again after
    // the close.
    auto requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [&id](const auto& r) { return r.headers.at("x-request-id") == id; }),
              1);
}

// The limit is the base unless the query's timeout, plus 5 s, is larger: 2 s plus 5 stays at 30 s,
// while 100 s gives 105 s. Other query parameters and a non-numeric timeout are ignored. A timeout
// too large for milliseconds saturates at the maximum: 9223372036854775 s is 9223372036854775000
// ms, and adding 5000 passes the 64-bit limit.
TEST(RestTransportFaults, RequestLimitGrowsWithTheServerTimeout) {
    struct Case {
        plan::QueryParams query;
        std::chrono::milliseconds limit;
    };
    const auto big = std::chrono::milliseconds::max();
    const Case cases[] = {
        {{}, 30s},
        {{{"timeout", "2"}}, 30s},
        {{{"consistency", "all"}, {"timeout", "100"}}, 105s},
        {{{"timeout", "18446744073709551615"}}, big},
        {{{"timeout", "9223372036854775"}}, big},
        {{{"timeout", "abc"}}, 30s},
    };
    for (const Case& c : cases) EXPECT_EQ(request_limit(30s, c.query), c.limit);
}

TEST(RestTransportFaults, SendsHeadersQueryAndBodyAsGiven) {
    LoopbackServer server(CannedReply{200, R"({"result":1,"status":"ok"})"});
    // The trailing slashes of "/mount///" are dropped and the /mount prefix is kept in front of
    // every path.
    auto backend = make_backend(base_of(server) + "/mount///", "k\xC3\xA9y");
    backend.route_affinity = "r1";
    // The header value is derived from route_affinity, so it has to be derived again after the
    // field changes.
    backend.route_affinity_header = optional_header_value(backend.route_affinity);
    ASSERT_TRUE(run(send_json(backend, post("/collections/c", "{\"a\":1}", {{"wait", "true"}, {"x", "a b&c/é"}}))));
    ASSERT_TRUE(run(send_json(backend, get("/collections"))));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    // The query is form-encoded in the order given: a space becomes '+', '&' and '/' are
    // percent-encoded, and é becomes %C3%A9.
    EXPECT_EQ(requests[0].target, "/mount/collections/c?wait=true&x=a+b%26c%2F%C3%A9");
    EXPECT_EQ(requests[0].body, "{\"a\":1}");
    std::vector<std::string> ours;
    for (const auto& [name, value] : requests[0].header_list) {
        if (name == "api-key" || name == "X-Qdrant-Route-Affinity" || name == "x-request-id" || name == "content-type")
            ours.push_back(name);
    }
    // The four headers are sent in this fixed order, and the key's bytes are sent unchanged.
    EXPECT_EQ(ours, (std::vector<std::string>{"api-key", "X-Qdrant-Route-Affinity", "x-request-id", "content-type"}));
    EXPECT_EQ(requests[0].headers["api-key"], "k\xC3\xA9y");
    // A GET without a body gets no content-type header and no expect header.
    EXPECT_FALSE(requests[1].headers.contains("content-type"));
    EXPECT_FALSE(requests[1].headers.contains("expect"));
    EXPECT_EQ(requests[1].target, "/mount/collections");
}

// An empty key is a key: it is sent as an empty api-key header, unlike the default std::nullopt.
TEST(RestTransportFaults, EmptyKeyIsSentEmpty) {
    LoopbackServer server(CannedReply{200, R"({"result":1,"status":"ok"})"});
    auto backend = make_backend(base_of(server), "");
    ASSERT_TRUE(run(send_json(backend, get("/p"))));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    ASSERT_TRUE(requests[0].headers.contains("api-key"));
    EXPECT_EQ(requests[0].headers["api-key"], "");
}

// A key or affinity with a control byte leaves its header value empty, and then every request
// fails with the transport code before connecting. Two attempts each give the same error, and the
// server counts no connection. The error shows neither value and carries only the url and
// request_id fields.
TEST(RestTransportFaults, ControlBytesInKeyOrAffinityFailEveryRequestUnsent) {
    LoopbackServer server(CannedReply{200, R"({"result":1,"status":"ok"})"});
    auto with_key = make_backend(base_of(server), "a\nb");
    auto with_affinity = make_backend(base_of(server));
    with_affinity.route_affinity = "zone\x01";
    with_affinity.route_affinity_header = optional_header_value(with_affinity.route_affinity);
    // The key is kept as it was given; only the derived header value is empty.
    EXPECT_EQ(with_key.api_key, "a\nb");
    EXPECT_FALSE(with_key.api_key_header);
    EXPECT_FALSE(with_affinity.route_affinity_header);
    for (const RestBackend* backend : {&with_key, &with_affinity}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto reply = run(send_json(*backend, get("/collections")));
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().code, "ZORV-TRANSPORT-REQUEST");
            EXPECT_EQ(reply.error().kind, core::ErrorKind::Transport);
            std::string shown = core::format_error(reply.error());
            EXPECT_EQ(shown.find("a\nb"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("zone"), std::string::npos) << shown;
            ASSERT_EQ(reply.error().fields.size(), 2U);
            EXPECT_EQ(reply.error().fields[0],
                      (std::pair<std::string, std::string>{"url", base_of(server) + "/collections"}));
            EXPECT_EQ(reply.error().fields[1].first, "request_id");
        }
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(RestTransportFaults, CredentialsInTheBaseUrlAreNeverShown) {
    LoopbackServer server(CannedReply{404, "nope"});
    const std::string shown_base = base_of(server);
    auto backend = make_backend("http://user:s3cret@" + shown_base.substr(7) + "/");
    // shown_base_url has no credentials and no trailing slash, so it equals the plain loopback
    // base.
    EXPECT_EQ(backend.shown_base_url, shown_base);
    auto reply = run(send_request(backend, get("/collections/x")));
    ASSERT_FALSE(reply);
    std::string text = core::format_error(reply.error());
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_NE(text.find("url: " + shown_base + "/collections/x"), std::string::npos) << text;
    // libcurl still sends them, as basic auth.
    EXPECT_TRUE(server.requests().at(0).headers.contains("authorization"));
    zorv::test_support::ClosedPort closed;
    // The closed port's URL is cut at its last '/', which leaves a base that can be given
    // credentials and a path.
    std::string dead = closed.url().substr(0, closed.url().rfind('/'));
    auto dead_backend = make_backend("http://user:s3cret@" + dead.substr(7));
    auto failed = run(send_request(dead_backend, get("/p")));
    ASSERT_FALSE(failed);
    text = core::format_error(failed.error());
    EXPECT_EQ(failed.error().code, "ZORV-TRANSPORT-REQUEST");
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    // strip_userinfo removes the authority up to its last '@', here "a@b@", and leaves an '@' in
    // the path or query alone.
    EXPECT_EQ(net::strip_userinfo("https://a@b@h:1/p?q=x@y"), "https://h:1/p?q=x@y");
    EXPECT_EQ(net::strip_userinfo("http://h:1/p@x"), "http://h:1/p@x");
}

TEST(RestTransportFaults, BaseUrlsLoseTheirTrailingSlashes) {
    // "///" loses every slash and leaves an empty base. A request then has only its path as its
    // URL, fails with the transport code, and its url field is just "/collections".
    auto backend = make_backend("///");
    EXPECT_EQ(backend.base_url, "");
    auto reply = run(send_request(backend, get("/collections")));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, "ZORV-TRANSPORT-REQUEST");
    EXPECT_EQ(reply.error().fields.at(0).second, "/collections");
    EXPECT_EQ(make_backend("http://h:6333///").base_url, "http://h:6333");
}

}  // namespace transport_fault_test
}  // namespace
}  // namespace zorv::runtime::rest
