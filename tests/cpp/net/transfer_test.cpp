#include "net/transfer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorv::net::detail {
namespace {

// Hands the reply's lines to the header callback as libcurl does: one line at a time, with its CRLF.
void feed(Transfer& t, const std::vector<std::string>& lines) {
    for (std::string line : lines) {
        line += "\r\n";
        ASSERT_EQ(on_header(line.data(), 1, line.size(), &t), line.size());
    }
}

void send(Transfer& t) { ASSERT_EQ(on_before_send(&t, nullptr, nullptr, 0, 0), CURL_PREREQFUNC_OK); }

// What libcurl's end of the exchange makes of the transfer.
HttpOutcome finished(Transfer& t, CURLcode code) {
    std::optional<HttpOutcome> out;
    t.complete = [&out](HttpOutcome outcome) { out = std::move(outcome); };
    finish(t, code);
    return std::move(*out);
}

const std::vector<std::string> tunnel = {"HTTP/1.1 200 Connection established", "Proxy-Agent: relay", ""};

// Each status line starts a new head: a proxy's answer to CONNECT, a 100 Continue or a redirect
// never makes the reply after it whole, and the headers are the last head's.
TEST(TransferHead, EachStatusLineStartsANewHead) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        bool done;
        Headers headers;
    };
    const std::vector<Case> cases = {
        {"tunnel, then a server head cut short",
         {tunnel[0], tunnel[1], tunnel[2], "HTTP/1.1 502 Bad Gateway", "x-request-id: srv-1"},
         false,
         {{"x-request-id", "srv-1"}}},
        {"tunnel, then a whole server head",
         {tunnel[0], tunnel[1], tunnel[2], "HTTP/1.1 200 OK", "x-request-id: srv-2", ""},
         true,
         {{"x-request-id", "srv-2"}}},
        {"100 Continue, then a head cut short",
         {"HTTP/1.1 100 Continue", "", "HTTP/1.1 200 OK", "a: 1"},
         false,
         {{"a", "1"}}},
        {"100 Continue, then a whole head",
         {"HTTP/1.1 100 Continue", "", "HTTP/1.1 201 Created", "a: 1", ""},
         true,
         {{"a", "1"}}},
        {"a 100 Continue alone", {"HTTP/1.1 100 Continue", ""}, false, {}},
        {"a redirect, then a head cut short",
         {"HTTP/1.1 301 Moved", "Location: /x", "", "HTTP/1.1 404 Not Found"},
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transfer t;
        feed(t, c.lines);
        EXPECT_EQ(t.head_done, c.done);
        EXPECT_EQ(t.response.headers, c.headers);
    }
}

// Through a tunnel, libcurl passes the proxy's head on before it sends the request. A connection
// lost after the request and before the server's head is no reply begun; an error head cut short
// is no whole answer. Both may have reached the server.
TEST(TransferHead, AProxysAnswerToConnectIsNoPartOfTheReply) {
    {
        Transfer t;
        feed(t, tunnel);
        send(t);
        EXPECT_TRUE(t.response.headers.empty());
        auto outcome = finished(t, CURLE_GOT_NOTHING);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().kind, HttpErrorKind::Other);
        EXPECT_TRUE(outcome.error().message.ends_with("; the request may have reached the server"))
            << outcome.error().message;
        EXPECT_TRUE(outcome.error().headers.empty());
    }
    {
        Transfer t;
        feed(t, tunnel);
        send(t);
        feed(t, {"HTTP/1.1 502 Bad Gateway", "x-request-id: srv-3"});
        auto outcome = finished(t, CURLE_OK);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->cut_in_head);
        EXPECT_EQ(outcome->headers, (Headers{{"x-request-id", "srv-3"}}));
    }
    {
        // A body that breaks off after the server's whole head is a read failure, with its headers.
        Transfer t;
        feed(t, tunnel);
        send(t);
        feed(t, {"HTTP/1.1 200 OK", "x-request-id: srv-4", ""});
        auto outcome = finished(t, CURLE_PARTIAL_FILE);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().kind, HttpErrorKind::Read);
        EXPECT_EQ(outcome.error().headers, (Headers{{"x-request-id", "srv-4"}}));
    }
}

}  // namespace
}  // namespace zorv::net::detail
