/*
 * Tests the HTTP client against a loopback server that answers with canned replies and records
 * each request and connection. Most tests run every case on both roads, the process's transfer
 * thread or the awaiting thread itself under a DirectTransferScope; run_on checks the road from
 * the direct transfer counter. Each request is an HttpRequest of method, url, headers and body,
 * passed to client->send. Its HttpOutcome is then checked for status, body, error kind and the
 * "may have reached the server" suffix. The server's counts of requests and connections show
 * whether a request was sent twice or a connection was reused. Sends are combined with the
 * awaitable operators && and || to run them together or race them against a timer.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "net/direct_transfer.h"
#include "net/loopback_server.h"
#include "net/run_awaitable.h"

namespace zorv::net {
namespace {
namespace http_client_test {

using namespace std::chrono_literals;
using test_support::CannedReply;
using test_support::LoopbackServer;
using test_support::run_awaitable;

// Creates a client with the given options and reports the creation error's text as a test failure
// if creation fails.
std::shared_ptr<HttpClient> make_client(HttpClientOptions options = {}) {
    auto client = HttpClient::create(options);
    EXPECT_TRUE(client) << client.error();
    return *client;
}

// The two roads of a request: through the process's transfer thread, or run on the awaiting
// thread itself (a blocking caller's).
enum class Road : std::uint8_t { TransferThread, Direct };
// Each test loops over this array so that its body runs once per road, the transfer thread first.
constexpr Road roads[] = {Road::TransferThread, Road::Direct};

// Appended to assertion messages so that a failure names the road it happened on.
std::string road_name(Road road) { return road == Road::Direct ? "direct" : "transfer thread"; }

// Runs the awaitable on the road; a direct road must have carried a request itself.
template <class T>
std::optional<T> run_on(Road road, boost::asio::awaitable<T> work) {
    // The scope exists only on the direct road and lives until run_on returns, so it covers the
    // whole run of the awaitable.
    std::optional<DirectTransferScope> scope;
    if (road == Road::Direct) scope.emplace();
    // A snapshot of the process-wide counter. The direct road must raise it (for example from 5 to
    // 6 after one request), and the transfer thread must leave it unchanged.
    const auto before = detail::direct_transfers_started();
    auto out = run_awaitable(std::move(work));
    if (road == Road::Direct) {
        EXPECT_GT(detail::direct_transfers_started(), before) << "nothing ran directly";
    } else {
        EXPECT_EQ(detail::direct_transfers_started(), before);
    }
    // Returned as run_awaitable gave it, so an empty optional reaches the caller unchanged.
    return out;
}

// Turns an empty optional into a default HttpError, so tests always get an outcome to check.
// Without a road argument it sends through the transfer thread.
HttpOutcome send_one(const std::shared_ptr<HttpClient>& client, HttpRequest request, Road road = Road::TransferThread) {
    return run_on(road, client->send(std::move(request))).value_or(std::unexpected(HttpError{}));
}

// Each road gets a fresh server and client, so the request list holds only this road's single
// request.
TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheReply) {
    for (Road road : roads) {
        LoopbackServer server(CannedReply{201, R"({"ok":true})"});
        auto client = make_client();
        auto outcome = send_one(client, {"PUT", server.url("/a/b?x=1"), {{"X-Thing", "v"}}, "payload"}, road);
        ASSERT_TRUE(outcome) << road_name(road) << ": " << outcome.error().message;
        EXPECT_EQ(outcome->status, 201);
        EXPECT_EQ(outcome->body, R"({"ok":true})");
        // The canned reply puts its Content-Type header first, and the client keeps the server's
        // header order and spelling.
        EXPECT_EQ(outcome->headers.front(), (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].method, "PUT");
        EXPECT_EQ(requests[0].target, "/a/b?x=1");
        // The recorded headers are keyed in lower case, so "X-Thing" is looked up as "x-thing".
        EXPECT_EQ(requests[0].headers["x-thing"], "v");
        EXPECT_EQ(requests[0].body, "payload");
        // The client must not ask the server for a 100-continue before sending the body.
        EXPECT_FALSE(requests[0].headers.contains("expect"));
    }
}

// A caller's thread keeps its connection from one request to the next, as the transfer thread does.
TEST(HttpClient, DirectRequestsReuseTheirConnection) {
    LoopbackServer server(CannedReply{200, "{}"});
    auto client = make_client();
    // Each send_one makes and ends its own DirectTransferScope, yet the next request on this
    // thread must reuse the same connection.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(send_one(client, {"GET", server.url(), {}, ""}, Road::Direct));
    // Three requests over one connection: the calling thread's connection outlives each scope.
    EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClient, LargeBodiesGoOutWithoutWaitingForContinue) {
    LoopbackServer server(CannedReply{200, "{}"});
    // libcurl normally waits up to a second for 100 Continue before sending a large body. An 800
    // ms total timeout would run out first, so success shows the body went out at once.
    auto client = make_client({.connect_timeout = 1s, .total_timeout = 800ms});
    // 2 << 20 is 2,097,152 bytes, about 2 MiB.
    auto outcome = send_one(client, {"POST", server.url(), {}, std::string(2 << 20, 'x')});
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(server.requests().at(0).body.size(), std::size_t{2} << 20);
}

TEST(HttpClient, ConcurrentRequestsAllComplete) {
    // The server echoes each request body, so every reply can be matched to the request that
    // caused it.
    LoopbackServer server([](const test_support::RecordedRequest& r) { return CannedReply{200, r.body}; });
    auto client = make_client({.max_in_flight = 2});
    auto many = [](std::shared_ptr<HttpClient> c, std::string url) -> boost::asio::awaitable<int> {
        std::vector<boost::asio::awaitable<HttpOutcome>> calls;
        calls.reserve(6);
        int matched = 0;
        // All six sends are made first and then awaited in order; request i carries the body "i".
        for (int i = 0; i < 6; ++i) calls.push_back(c->send({"POST", url, {}, std::to_string(i)}));
        for (int i = 0; i < 6; ++i) {
            auto outcome = co_await std::move(calls[i]);
            // Only a reply whose body equals its own index counts, so replies given to the wrong
            // request lower the total below 6.
            if (outcome && outcome->body == std::to_string(i)) ++matched;
        }
        co_return matched;
    };
    EXPECT_EQ(run_awaitable(many(client, server.url())), 6);
}

TEST(HttpClient, ConnectFailuresAreToldApartFromOthers) {
    test_support::ClosedPort closed;
    test_support::FullBacklogListener full;
    LoopbackServer slow(CannedReply{200, "{}", 2s});
    // The 300 ms connect timeout is what a connect into the full backlog runs into. The slow
    // server's 2 s delay runs past the 600 ms total once connected.
    auto client = make_client({.connect_timeout = 300ms, .total_timeout = 600ms});
    struct Case {
        std::string url;
        HttpErrorKind kind;
        bool sent = false;  // the request went out, so the server may have it
    };
    for (Road road : roads) {
        for (const Case& c :
             {Case{closed.url(), HttpErrorKind::Connect}, Case{full.url(), HttpErrorKind::Connect},
              Case{"http://name.invalid/embed", HttpErrorKind::Connect}, Case{slow.url(), HttpErrorKind::Other, true},
              Case{"http://127.0.0.1:99999/embed", HttpErrorKind::Other}}) {
            auto outcome = send_one(client, {"POST", c.url, {}, "{}"}, road);
            ASSERT_FALSE(outcome) << c.url;
            const std::string& message = outcome.error().message;
            EXPECT_EQ(outcome.error().kind, c.kind) << road_name(road) << " " << c.url << ": " << message;
            EXPECT_FALSE(message.empty());
            // The suffix must appear exactly when the request went out. Only the slow server's
            // case has sent set.
            EXPECT_EQ(message.ends_with("; the request may have reached the server"), c.sent)
                << road_name(road) << " " << c.url << ": " << message;
        }
    }
}

// A request goes out once. libcurl would send it again when a kept-alive connection dies before
// any reply byte, yet the server may have read it and acted on it: it fails instead, saying so.
TEST(HttpClient, AnUnansweredRequestIsNeverSentTwice) {
    CannedReply closed;
    closed.close_before_head = true;
    CannedReply reset;
    reset.reset_before_head = true;
    // A copy of the closed reply that also stops the server from taking new connections, so a
    // second attempt could not even connect.
    CannedReply gone = closed;
    gone.stop_listening = true;
    struct Case {
        std::string name;
        CannedReply unanswered;
        int warm;  // requests answered at once beforehand, leaving their connections kept alive
    };
    const Case cases[] = {
        {"closed on a new connection", closed, 0},
        {"closed on a kept-alive connection", closed, 1},
        {"reset on a kept-alive connection", reset, 1},
        {"closed, then no more connections taken", gone, 1},
        {"closed, with another kept-alive connection idle", closed, 2},
    };
    // Returns how many warm-up requests succeeded. With n == 2 both sends run together, and the
    // 100 ms hold on /warm makes them need two connections, leaving two kept alive.
    auto warm_up = [](std::shared_ptr<HttpClient> c, std::string url, int n) -> boost::asio::awaitable<int> {
        using namespace boost::asio::experimental::awaitable_operators;
        HttpRequest request{"GET", url, {}, ""};
        if (n == 1) co_return static_cast<int>((co_await c->send(request)).has_value());
        auto [a, b] = co_await (c->send(request) && c->send(request));
        co_return static_cast<int>(a.has_value()) + static_cast<int>(b.has_value());
    };
    for (Road road : roads) {
        for (const Case& c : cases) {
            // A fresh server for each case: /warm is answered after 100 ms, and any other target
            // gets the case's unanswered reply.
            LoopbackServer server([&c](const test_support::RecordedRequest& r) {
                // Held back a little, so that two warm-up requests need two connections.
                return r.target == "/warm" ? CannedReply{200, "{}", 100ms} : c.unanswered;
            });
            auto client = make_client({.connect_timeout = 1s, .total_timeout = 3s});
            if (c.warm > 0) {
                ASSERT_EQ(run_on(road, warm_up(client, server.url("/warm"), c.warm)), c.warm) << c.name;
            }
            // The connection count after warm-up. The write may open a connection only when none
            // is kept alive.
            const int connections = server.connections();
            auto outcome = send_one(client, {"POST", server.url("/write"), {{"x-request-id", "w1"}}, "{}"}, road);
            const std::string where = road_name(road) + ", " + c.name;
            ASSERT_FALSE(outcome) << where;
            EXPECT_EQ(outcome.error().kind, HttpErrorKind::Other) << where << ": " << outcome.error().message;
            EXPECT_TRUE(outcome.error().message.ends_with("; the request may have reached the server"))
                << where << ": " << outcome.error().message;
            int writes = 0;
            // Counts how many times /write reached the server. Exactly one means the client did
            // not send it again after the connection died.
            for (const auto& request : server.requests()) writes += static_cast<int>(request.target == "/write");
            EXPECT_EQ(writes, 1) << where;
            // Nor does a connection open for a second try: the first would have been its only one.
            EXPECT_EQ(server.connections(), std::max(connections, 1)) << where;
        }
    }
}

// A timeout once the request went out is a late reply, not a failed connect, on a kept-alive
// connection (whose connect time reads 0) as on a new one; the server read the request and may
// have acted on it.
TEST(HttpClient, ATimeoutAfterSendingIsNoConnectFailure) {
    for (Road road : roads) {
        for (bool reused : {false, true}) {
            LoopbackServer server([](const test_support::RecordedRequest& r) {
                // /slow waits 2 s against a 300 ms total timeout. Any other target is answered at
                // once.
                return CannedReply{200, "{}", r.target == "/slow" ? 2s : 0ms};
            });
            auto client = make_client({.connect_timeout = 1s, .total_timeout = 300ms});
            if (reused) {
                ASSERT_TRUE(send_one(client, {"GET", server.url("/warm"), {}, ""}, road));
            }
            auto outcome = send_one(client, {"GET", server.url("/slow"), {}, ""}, road);
            const std::string where = road_name(road) + (reused ? ", kept-alive" : ", new");
            ASSERT_FALSE(outcome) << where;
            EXPECT_EQ(outcome.error().kind, HttpErrorKind::Other) << where;
            // "Operation timed out after " is how libcurl's timeout message begins. The test
            // expects that text to be kept, with the suffix added.
            EXPECT_TRUE(outcome.error().message.starts_with("Operation timed out after "))
                << where << ": " << outcome.error().message;
            EXPECT_TRUE(outcome.error().message.ends_with("; the request may have reached the server"))
                << where << ": " << outcome.error().message;
            // One connection in both cases: the warm-up's kept-alive connection carries the slow
            // request too.
            EXPECT_EQ(server.connections(), 1) << where;
            EXPECT_EQ(server.requests().size(), reused ? 2U : 1U) << where;
        }
    }
}

// A reply cut short had its request read by the server: wherever it breaks, the failure says that
// the request may have reached the server. A head cut after its status line is no failure to
// libcurl, which takes what came as the whole reply: the response says it was cut.
TEST(HttpClient, RepliesCutShortSayTheRequestMayHaveArrived) {
    CannedReply head_cut{200, R"({"result":1,"status":"ok"})"};
    head_cut.head_send_only = 30;  // "HTTP/1.1 200 Canned\r\nContent-": past the status line
    CannedReply body_cut{200, R"({"result":[1,2,3],"status":"ok"})"};
    body_cut.send_only = 10;
    // An extra header in the head, so the failure's header count below goes up by one.
    body_cut.headers = {{"x-request-id", "srv-7"}};
    // 26 bytes of JSON plus 10 spaces make 36 bytes. At 4 bytes every 200 ms the body takes well
    // past the 600 ms total timeout, so the reply stalls partway.
    CannedReply body_stalls{200, R"({"result":1,"status":"ok"}          )"};
    body_stalls.trickle_bytes = 4;
    body_stalls.trickle_every = 200ms;
    for (Road road : roads) {
        {
            LoopbackServer server(head_cut);
            auto outcome = send_one(make_client(), {"POST", server.url(), {}, "{}"}, road);
            ASSERT_TRUE(outcome) << road_name(road) << ": " << outcome.error().message;
            EXPECT_TRUE(outcome->cut_in_head) << road_name(road);
            EXPECT_EQ(outcome->status, 200) << road_name(road);
            // The head was cut before the body began, so the outcome carries the status with an
            // empty body.
            EXPECT_EQ(outcome->body, "") << road_name(road);
        }
        for (const auto& [name, reply] : {std::pair{"body cut", body_cut}, std::pair{"body stalls", body_stalls}}) {
            LoopbackServer server(reply);
            auto client = make_client({.connect_timeout = 1s, .total_timeout = 600ms});
            auto outcome = send_one(client, {"POST", server.url(), {}, "{}"}, road);
            const std::string where = road_name(road) + ", " + name;
            ASSERT_FALSE(outcome) << where;
            EXPECT_EQ(outcome.error().kind, HttpErrorKind::Read) << where << ": " << outcome.error().message;
            EXPECT_TRUE(outcome.error().message.ends_with("; the request may have reached the server"))
                << where << ": " << outcome.error().message;
            // The head came: its headers go with the failure, for the reply's request id.
            EXPECT_EQ(outcome.error().headers.size(), 2 + reply.headers.size()) << where;
        }
        // A control case: a reply that arrives whole must not be marked as cut.
        LoopbackServer whole(CannedReply{200, "{}"});
        auto outcome = send_one(make_client(), {"POST", whole.url(), {}, "{}"}, road);
        ASSERT_TRUE(outcome) << road_name(road);
        EXPECT_FALSE(outcome->cut_in_head) << road_name(road);
    }
}

TEST(HttpClient, HeaderValueWithControlCharacterIsRefusedBeforeConnecting) {
    LoopbackServer server(CannedReply{200, "{}"});
    auto client = make_client();
    // The newline would inject an X-Evil header line. The client must refuse the request, and the
    // server must see no connection at all.
    auto outcome = send_one(client, {"POST", server.url(), {{"Authorization", "Bearer a\nX-Evil: 1"}}, "{}"});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, HttpErrorKind::Other);
    EXPECT_EQ(server.connections(), 0);
    // A tab is allowed inside a value, while CR, NUL and DEL are not.
    EXPECT_TRUE(is_valid_header_value("Bearer a\tb"));
    EXPECT_FALSE(is_valid_header_value("a\rb"));
    // The explicit length of 3 keeps the NUL inside the string; the one-argument constructor would
    // stop at it.
    EXPECT_FALSE(is_valid_header_value(std::string("a\0b", 3)));
    EXPECT_FALSE(is_valid_header_value("a\x7f"));
}

TEST(HttpClient, FailuresAfterTheHeadAreReadFailures) {
    CannedReply truncated{200, std::string(100, 'x')};
    truncated.send_only = 10;
    CannedReply reset_head{200, "{}"};
    reset_head.reset_before_head = true;
    CannedReply trickled{200, std::string(40, 'x')};
    trickled.trickle_bytes = 4;
    trickled.trickle_every = 100ms;
    struct Case {
        std::string name;
        CannedReply reply;
        HttpErrorKind kind;
        std::size_t cap = 0;
    };
    // The per-request timeout is 500 ms. A slow head (1 s) times out before any reply byte, so it
    // is Other. Trickling 40 bytes at 4 per 100 ms runs past the limit after the head arrived, so
    // it is Read. A body of 1001 bytes against a cap of 1000 is TooLarge.
    const Case cases[] = {
        {"truncated", truncated, HttpErrorKind::Read},
        {"reset before head", reset_head, HttpErrorKind::Other},
        {"slow head", CannedReply{200, "{}", 1s}, HttpErrorKind::Other},
        {"trickled past the limit", trickled, HttpErrorKind::Read},
        {"past the cap", CannedReply{200, std::string(1001, 'x')}, HttpErrorKind::TooLarge, 1000},
    };
    // One client serves every case on both roads, so a failed request must not spoil the ones
    // after it.
    auto client = make_client({.connect_timeout = 1s, .total_timeout = 5s});
    for (Road road : roads) {
        for (const Case& c : cases) {
            LoopbackServer server(c.reply);
            HttpRequest request{"GET", server.url(), {}, ""};
            // The per-request timeout of 500 ms is what these cases run into, well under the
            // client's 5 s total.
            request.timeout = 500ms;
            request.max_body_bytes = c.cap;
            auto outcome = send_one(client, request, road);
            ASSERT_FALSE(outcome) << c.name;
            EXPECT_EQ(outcome.error().kind, c.kind)
                << road_name(road) << " " << c.name << ": " << outcome.error().message;
        }
        LoopbackServer exact(CannedReply{200, std::string(1000, 'x')});
        HttpRequest request{"GET", exact.url(), {}, ""};
        request.max_body_bytes = 1000;
        // A body of exactly 1000 bytes against a cap of 1000 succeeds, so the cap allows a body of
        // its own size.
        EXPECT_TRUE(send_one(client, request, road)) << road_name(road);
    }
}

TEST(HttpClient, WaitingForAFreeSlotDoesNotCountAgainstTheTimeout) {
    LoopbackServer server(CannedReply{200, "{}", 400ms});
    auto three = [](std::shared_ptr<HttpClient> c, std::string url) -> boost::asio::awaitable<int> {
        using namespace boost::asio::experimental::awaitable_operators;
        HttpRequest request{"GET", url, {}, ""};
        // All three start together, but max_in_flight 1 makes them run one after another. Each
        // reply takes 400 ms, so they finish near 400, 800 and 1200 ms.
        auto [a, b, d] = co_await (c->send(request) && c->send(request) && c->send(request));
        co_return static_cast<int>(a.has_value()) + static_cast<int>(b.has_value()) + static_cast<int>(d.has_value());
    };
    // One at a time, 1.2 s in all: the last would have failed had its wait counted. On the direct
    // road the first runs on this thread and the other two queue for its slot.
    for (Road road : roads) {
        auto client = make_client({.connect_timeout = 1s, .total_timeout = 700ms, .max_in_flight = 1});
        // The third request's 400 ms transfer fits the 700 ms total only if its timeout starts
        // when it gets the slot.
        EXPECT_EQ(run_on(road, three(client, server.url())), 3) << road_name(road);
    }
}

TEST(HttpClient, CancellingTheAwaiterEndsTheTransfer) {
    LoopbackServer server([](const test_support::RecordedRequest& r) {
        // /slow answers after 3 s, and any other target answers "fast" at once.
        return r.target == "/slow" ? CannedReply{200, "{}", 3s} : CannedReply{200, "fast"};
    });
    auto race = [](std::shared_ptr<HttpClient> c, std::string slow, std::string fast) -> boost::asio::awaitable<int> {
        using namespace boost::asio::experimental::awaitable_operators;
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 100ms);
        HttpRequest slow_request{"GET", slow, {}, ""};
        HttpRequest fast_request{"GET", fast, {}, ""};
        // With one slot, the second slow send waits in the queue: the deadline must free both.
        auto raced =
            co_await ((c->send(slow_request) && c->send(slow_request)) || timer.async_wait(boost::asio::use_awaitable));
        // This send succeeds only if cancelling freed the single slot and emptied the queue.
        auto after = co_await c->send(fast_request);
        co_return static_cast<int>(raced.index() == 1) + static_cast<int>(after.has_value() && after->body == "fast");
    };
    for (Road road : roads) {
        auto client = make_client({.connect_timeout = 1s, .total_timeout = 10s, .max_in_flight = 1});
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(run_on(road, race(client, server.url("/slow"), server.url("/fast"))), 2) << road_name(road);
        // Far below the 3 s slow reply, so the cancelled transfer was ended rather than waited
        // out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms) << road_name(road);
    }
}

// One request answered, then the awaiting operation cancelled (as a blocking caller does when it
// leaves on Ctrl-C), then another awaited: that one is never sent.
boost::asio::awaitable<HttpOutcome> send_after_cancelling(std::shared_ptr<HttpClient> client, std::string url,
                                                          boost::asio::cancellation_signal* stop) {
    // With throwing turned off, a cancelled coroutine goes on running, so the second send gets to
    // see the cancellation and answer with an outcome.
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    HttpRequest first{"GET", url, {}, ""};
    if (!co_await client->send(std::move(first))) co_return std::unexpected(HttpError{HttpErrorKind::Other, "first"});
    // The signal is bound to the co_spawn completion handler's slot, so a terminal cancellation
    // reaches this coroutine's own cancellation state.
    stop->emit(boost::asio::cancellation_type::terminal);
    HttpRequest second{"GET", std::move(url), {}, ""};
    // The test expects this to fail as Cancelled, with the server still holding only the first
    // request.
    co_return co_await client->send(std::move(second));
}

TEST(HttpClient, ARequestAwaitedAfterCancellationIsNotSent) {
    for (Road road : roads) {
        LoopbackServer server(CannedReply{200, "{}"});
        auto client = make_client();
        // Set up here by hand, because this test runs its own io_context with a cancellation slot
        // instead of going through run_on.
        std::optional<DirectTransferScope> scope;
        if (road == Road::Direct) scope.emplace();
        boost::asio::io_context context;
        boost::asio::cancellation_signal stop;
        std::optional<HttpOutcome> second;
        boost::asio::co_spawn(context, send_after_cancelling(client, server.url(), &stop),
                              boost::asio::bind_cancellation_slot(stop.slot(),
                                                                  [&second](const std::exception_ptr& failure,
                                                                            HttpOutcome outcome) {
                                                                      // If the coroutine threw, second stays empty and the
                                                                      // ASSERT_TRUE below fails.
                                                                      if (!failure) second = std::move(outcome);
                                                                  }));
        // Bounds the test at 10 s should the coroutine never finish.
        context.run_for(10s);
        ASSERT_TRUE(second) << road_name(road);
        ASSERT_FALSE(*second) << road_name(road);
        EXPECT_EQ(second->error().kind, HttpErrorKind::Cancelled) << road_name(road);
        EXPECT_EQ(server.requests().size(), 1U) << road_name(road);
    }
}

// Takes a turn on the executor and queues the next, until `done`.
void keep_taking_turns(const boost::asio::any_io_executor& executor, std::shared_ptr<int> turns,
                       std::shared_ptr<bool> done) {
    // Each handler posts the next one before returning, so one handler at a time is queued and
    // each run adds 1. Once done is set, the queued handler returns without counting or posting
    // again.
    boost::asio::post(executor, [executor, turns = std::move(turns), done = std::move(done)]() mutable {
        if (*done) return;
        ++*turns;
        keep_taking_turns(executor, std::move(turns), std::move(done));
    });
}

// Counts the turns the awaiting context gives other work while `requests` quick requests run one
// after another on it.
boost::asio::awaitable<int> turns_given(std::shared_ptr<HttpClient> client, std::string url, int requests) {
    auto turns = std::make_shared<int>(0);
    auto done = std::make_shared<bool>(false);
    // Started before the first request, so every pass of the context through its queue during the
    // requests counts a turn.
    keep_taking_turns(co_await boost::asio::this_coro::executor, turns, done);
    for (int i = 0; i < requests; ++i) {
        HttpRequest request{"GET", url, {}, ""};
        if (!co_await client->send(std::move(request))) co_return -1;
    }
    *done = true;
    co_return *turns;
}

// A blocking caller looks for signals between turns of its context: a run of replies that each
// come at once must still give the context a turn after every request.
TEST(HttpClient, DirectRequestsGiveTheContextATurnAfterEach) {
    LoopbackServer server(CannedReply{200, "{}"});
    auto client = make_client();
    constexpr int requests = 20;
    auto turns = run_on(Road::Direct, turns_given(client, server.url(), requests));
    ASSERT_TRUE(turns);
    // At least one turn per request (20 here). A direct request that finished without passing
    // control back to the context would leave fewer.
    EXPECT_GE(*turns, requests);
}

// Every client shares the process's transfer thread; destroying one mid-flight ends its own
// requests only.
boost::asio::awaitable<HttpOutcome> close_then_send(std::shared_ptr<HttpClient>* closing,
                                                    std::shared_ptr<HttpClient> other, std::string url) {
    // The 200 ms wait lets the first client's slow request get under way before its pointer is
    // dropped.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 200ms);
    co_await timer.async_wait(boost::asio::use_awaitable);
    // This resets close_one_mid_flight's own pointer to the first client. The test then expects
    // that client's pending request to fail with "HTTP client closed".
    closing->reset();
    HttpRequest request{"GET", std::move(url), {}, ""};
    // The second client must still carry a request after the first one is gone.
    co_return co_await other->send(std::move(request));
}

boost::asio::awaitable<std::tuple<HttpOutcome, HttpOutcome>> close_one_mid_flight(std::shared_ptr<HttpClient> a,
                                                                                  std::shared_ptr<HttpClient> b,
                                                                                  std::string slow, std::string fast) {
    using namespace boost::asio::experimental::awaitable_operators;
    HttpRequest request{"GET", std::move(slow), {}, ""};
    // Made before close_then_send, and both are then awaited together by &&, so the slow send is
    // in flight while the first client is dropped.
    auto pending = a->send(std::move(request));
    // The address of the parameter a is passed, so the reset reaches the pointer this coroutine
    // holds.
    auto after = close_then_send(&a, std::move(b), std::move(fast));
    co_return co_await (std::move(pending) && std::move(after));
}

TEST(HttpClient, DestroyingOneClientMidFlightLeavesTheOthersWorking) {
    LoopbackServer server([](const test_support::RecordedRequest& r) {
        return r.target == "/slow" ? CannedReply{200, "{}", 3s} : CannedReply{200, "fast"};
    });
    for (Road road : roads) {
        auto started = std::chrono::steady_clock::now();
        auto outcome =
            run_on(road, close_one_mid_flight(make_client(), make_client(), server.url("/slow"), server.url("/fast")));
        ASSERT_TRUE(outcome);
        auto& [closed, fine] = *outcome;
        ASSERT_FALSE(closed) << road_name(road);
        EXPECT_EQ(closed.error().kind, HttpErrorKind::Other);
        // It had gone out: the server may have it.
        EXPECT_EQ(closed.error().message, "HTTP client closed; the request may have reached the server");
        ASSERT_TRUE(fine) << fine.error().message;
        EXPECT_EQ(fine->body, "fast");
        // Under the 3 s slow reply, so dropping the client ended its transfer instead of waiting
        // for the reply.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms) << road_name(road);
    }
}

// The cap on requests in flight is each client's own: one client's full slots never hold back
// another's request.
TEST(HttpClient, EachClientHasItsOwnCapOnRequestsInFlight) {
    std::mutex mutex;
    std::condition_variable arrived;
    int seen = 0;
    // The server serves each connection on its own thread. Each handler waits up to 3 s for both
    // requests to arrive, so the reply says whether the two were in flight at the same time.
    LoopbackServer server([&](const test_support::RecordedRequest&) {
        std::unique_lock lock(mutex);
        ++seen;
        arrived.notify_all();
        // The predicate form returns true once seen reaches 2 within 3 s, and false on timeout.
        const bool together = arrived.wait_for(lock, 3s, [&] { return seen >= 2; });
        return CannedReply{200, together ? "together" : "alone"};
    });
    // Each client has a single slot. If the cap were shared, the second request would wait behind
    // the first, and both replies would read "alone".
    auto a = make_client({.max_in_flight = 1});
    auto b = make_client({.max_in_flight = 1});
    auto both = [](std::shared_ptr<HttpClient> a, std::shared_ptr<HttpClient> b,
                   std::string url) -> boost::asio::awaitable<std::string> {
        using namespace boost::asio::experimental::awaitable_operators;
        HttpRequest request{"GET", url, {}, ""};
        auto [x, y] = co_await (a->send(request) && b->send(request));
        co_return (x ? x->body : "failed") + " " + (y ? y->body : "failed");
    };
    EXPECT_EQ(run_awaitable(both(a, b, server.url())), "together together");
}

TEST(HttpClient, StatusTextUsesTheStandardPhrase) {
    EXPECT_EQ(status_text(401), "401 Unauthorized");
    EXPECT_EQ(status_text(503), "503 Service Unavailable");
    EXPECT_EQ(status_text(200), "200 OK");
    // An unknown code keeps its number and takes the "<unknown status code>" text in place of a
    // phrase.
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace http_client_test
}  // namespace
}  // namespace zorv::net
