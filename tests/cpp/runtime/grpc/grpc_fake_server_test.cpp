/*
 * Exercises the gRPC backend against test::FakeCollections, an in-process server that records the
 * metadata of every call it reads and builds each reply through the handler set with on_get or
 * on_get_seeing. Each test makes a backend with make_grpc_backend, calls collection_info and waits
 * with rest::test::run. It then checks either the reply or the ZorvError's code, message and
 * fields, which it reads through field(). The cases cover header checks, TLS roots, request ids
 * under concurrency, malformed and oversize replies, deadlines, reconnection, both kinds of
 * executor and the shared pool; call_deadline's arithmetic is tested on its own.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/async_pool.h"
#include "runtime/grpc/fake_collections_server.h"
#include "runtime/grpc/grpc_backend.h"
#include "runtime/request_id.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime::rpc {
namespace {
namespace grpc_fake_server_test {

using rest::test::run;

// Returns "<absent>" instead of an empty string, so a missing field shows plainly in a failed
// EXPECT_EQ.
std::string field(const core::ZorvError& error, std::string_view key) {
    for (const auto& [k, v] : error.fields) {
        if (k == key) return v;
    }
    return "<absent>";
}

// Metadata may hold a key more than once, and "<not once>" fails any check where the header is
// absent or repeated.
std::string only(const test::FakeCollections::Metadata& metadata, const std::string& key) {
    auto [first, last] = metadata.equal_range(key);
    if (first == last || std::next(first) != last) return "<not once>";
    return first->second;
}

TEST(GrpcFakeServer, MetadataAndIdsOnTheSharedCounter) {
    test::FakeCollections fake;
    // A key with a control character or non-ASCII bytes still yields a backend; the refusal comes
    // at the call, with ZORV-TRANSPORT-REQUEST.
    for (const char* key : {"a\nb", "a\tb", "\xC3\xA9"}) {  // refused: never reaches the wire
        auto refused = make_grpc_backend(fake.url(), std::string(key));
        ASSERT_TRUE(refused.has_value());
        auto info = run((*refused)->collection_info("c"));
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error().code, "ZORV-TRANSPORT-REQUEST");
    }
    // Nothing was received, so those refusals happened in the client.
    EXPECT_TRUE(fake.received().empty());

    // The third argument is sent as the x-qdrant-route-affinity header.
    auto backend = make_grpc_backend(fake.url(), std::string("key"), std::string("shard-1"));
    ASSERT_TRUE(backend.has_value());
    fake.on_get(
        [](qdrant::GetCollectionInfoResponse&) { return ::grpc::Status(::grpc::StatusCode::INTERNAL, "boom"); });
    // Read just before the call. From offset 21 on, the id sent must match format_request_id(0,
    // next), so the call took this counter value.
    const std::uint64_t next = REQUEST_ID_COUNTER.load();
    auto failed = run((*backend)->collection_info("c"));
    ASSERT_FALSE(failed.has_value());
    const auto received = fake.received();
    ASSERT_EQ(received.size(), 1U);
    const auto& metadata = received[0];
    EXPECT_EQ(only(metadata, "api-key"), "key");
    EXPECT_EQ(only(metadata, "x-qdrant-route-affinity"), "shard-1");
    const std::string id = only(metadata, "x-request-id");
    ASSERT_EQ(id.size(), 25U) << id;
    EXPECT_EQ(id.substr(21), format_request_id(0, next).substr(21));
    // The same id appears in the error's request_id field and at the end of its message.
    EXPECT_EQ(field(failed.error(), "request_id"), id);
    EXPECT_EQ(failed.error().code, "ZORV-GRPC");
    EXPECT_EQ(failed.error().message,
              "collection_info: code: 'Internal error', message: \"boom\" (request id: " + id + ")");
}

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A self-signed certificate for localhost and 127.0.0.1, made for these tests only.
test::TlsIdentity loopback_identity() {
    const std::string dir = ZORV_TEST_DATA_DIR;
    return {.certificate = read_text(dir + "/tls_loopback.crt"), .private_key = read_text(dir + "/tls_loopback.key")};
}

::grpc::Status green(qdrant::GetCollectionInfoResponse& reply) {
    // Answers with a green collection status, which the backend reports as "green".
    reply.mutable_result()->set_status(qdrant::COLLECTION_STATUS_GREEN);
    return ::grpc::Status::OK;
}

// TLS needs a root that signs the server's certificate; plain text never reaches a TLS port.
TEST(GrpcFakeServer, TlsServerAnswersWithTheGivenRoot) {
    const test::TlsIdentity identity = loopback_identity();
    test::FakeCollections fake(identity);
    fake.on_get(green);
    // The slice keeps the colon, so appending it to a host gives host:port.
    const std::string port = fake.url().substr(fake.url().rfind(':'));
    struct Case {
        std::string url;
        std::optional<std::string> root;
        bool answers;
    };
    // Only the first case has both TLS and the signing root. Without that root, or with plain text
    // sent to a TLS port, the call fails as UNAVAILABLE, gRPC code 14.
    const std::vector<Case> cases = {
        {"https://127.0.0.1" + port, identity.certificate, true},
        {"https://127.0.0.1" + port, std::nullopt, false},  // the system store does not know it
        {"grpc://127.0.0.1" + port, identity.certificate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.root ? " with the test root" : " with the system roots"));
        GrpcSettings settings;
        settings.root_certificates = c.root;
        // A deadline of five seconds keeps the failing cases from waiting longer.
        settings.call_deadline = std::chrono::seconds(5);
        auto backend = make_grpc_backend(c.url, settings);
        ASSERT_TRUE(backend.has_value());
        auto info = run((*backend)->collection_info("docs"));
        if (c.answers) {
            ASSERT_TRUE(info.has_value()) << info.error().message;
            EXPECT_EQ(info->status, "green");
        } else {
            ASSERT_FALSE(info.has_value());
            EXPECT_EQ(field(info.error(), "grpc_code"), "14") << info.error().message;
        }
    }
}

// Each failure names the id its own call carried, however the calls interleave.
TEST(GrpcFakeServer, ConcurrentFailuresKeepTheirOwnIds) {
    test::FakeCollections fake;
    // The handler fails each call with the request id it read as its message. Each error then
    // carries its id twice: once in the server's message and once in the client's suffix.
    fake.on_get_seeing([](const test::FakeCollections::Metadata& metadata, qdrant::GetCollectionInfoResponse&) {
        auto sent = metadata.find("x-request-id");
        return ::grpc::Status(::grpc::StatusCode::INTERNAL, sent == metadata.end() ? "none" : sent->second);
    });
    auto backend = make_grpc_backend(fake.url(), std::nullopt);
    ASSERT_TRUE(backend.has_value());
    constexpr int calls = 16;
    std::vector<std::optional<core::ZorvError>> errors(calls);
    std::vector<std::thread> threads;
    for (int i = 0; i < calls; ++i) {
        // Each thread writes only its own slot of errors, and every join() comes before any read.
        threads.emplace_back([&backend, &errors, i] {
            auto info = run((*backend)->collection_info("c" + std::to_string(i)));
            if (!info) errors[static_cast<std::size_t>(i)] = std::move(info).error();
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> ids;
    for (const auto& error : errors) {
        ASSERT_TRUE(error.has_value());
        const std::string id = field(*error, "request_id");
        std::string expected = "collection_info: code: 'Internal error', message: \"";
        expected.append(id).append("\" (request id: ").append(id).append(")");
        EXPECT_EQ(error->message, expected);
        ids.insert(id);
    }
    // Sixteen distinct ids and sixteen received calls mean that no call carried another call's id.
    EXPECT_EQ(ids.size(), std::size_t{calls});
    EXPECT_EQ(fake.received().size(), std::size_t{calls});
}

TEST(GrpcFakeServer, ReplyWithoutResultIsNoResult) {
    test::FakeCollections fake;
    // An OK reply with a time but no result must be refused, not read as empty.
    fake.on_get([](qdrant::GetCollectionInfoResponse& reply) {
        reply.set_time(0.5);
        return ::grpc::Status::OK;
    });
    auto backend = make_grpc_backend(fake.url(), std::nullopt);
    ASSERT_TRUE(backend.has_value());
    auto info = run((*backend)->collection_info("docs"));
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().code, "ZORV-GRPC-NO-RESULT");
    EXPECT_EQ(info.error().message, "collection_info response missing result field");
    EXPECT_EQ(info.error().fields, (std::vector<std::pair<std::string, std::string>>{{"collection", "docs"}}));
}

TEST(GrpcFakeServer, UnknownEnumInReplyIsRefused) {
    test::FakeCollections fake;
    fake.on_get([](qdrant::GetCollectionInfoResponse& reply) {
        // A status value outside those the backend knows; the reply still decodes, and the backend
        // refuses it.
        reply.mutable_result()->set_status(static_cast<qdrant::CollectionStatus>(12));
        return ::grpc::Status::OK;
    });
    auto backend = make_grpc_backend(fake.url(), std::nullopt);
    ASSERT_TRUE(backend.has_value());
    auto info = run((*backend)->collection_info("docs"));
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().code, "ZORV-BACKEND-ENVELOPE");
    EXPECT_EQ(info.error().message, "collection info carries unknown status 12");
}

TEST(GrpcFakeServer, OversizeReplyIsOutOfRange) {
    test::FakeCollections fake;
    fake.on_get([](qdrant::GetCollectionInfoResponse& reply) {
        auto& schema = *reply.mutable_result()->mutable_payload_schema();
        // Each of the 65 keys holds over 1 MiB (1 << 20 characters plus its digits), so the reply
        // passes the 67,108,864-byte (64 MiB) limit that the message names.
        for (int i = 0; i < 65; ++i) schema[std::to_string(i) + std::string(std::size_t{1} << 20, 'f')];
        return ::grpc::Status::OK;
    });
    auto backend = make_grpc_backend(fake.url(), std::nullopt);
    ASSERT_TRUE(backend.has_value());
    // A longer wait, since the fake builds and sends a large reply.
    auto info = run((*backend)->collection_info("docs"), std::chrono::seconds(30));
    ASSERT_FALSE(info.has_value());
    // gRPC code 11 is OUT_OF_RANGE.
    EXPECT_EQ(field(info.error(), "grpc_code"), "11");
    EXPECT_NE(info.error().message.find("Error, decoded message length too large: found "), std::string::npos)
        << info.error().message;
    EXPECT_NE(info.error().message.find(" bytes, the limit is: 67108864 bytes"), std::string::npos);
}

bool may_have_arrived(const core::ZorvError& error) {
    // Matches the phrase the backend adds when a failed call may have been delivered.
    return error.message.find("may have reached") != std::string::npos;
}

// The server read the call and never answered it: the client cannot tell whether it was applied.
TEST(GrpcFakeServer, SilentServerHitsTheDeadline) {
    test::FakeCollections fake;
    fake.go_silent();
    GrpcSettings settings;
    // With a 300 ms deadline, the call must end well inside five seconds, with gRPC code 4,
    // DEADLINE_EXCEEDED.
    settings.call_deadline = std::chrono::milliseconds(300);
    auto backend = make_grpc_backend(fake.url(), settings);
    ASSERT_TRUE(backend.has_value());
    const auto start = std::chrono::steady_clock::now();
    auto info = run((*backend)->collection_info("docs"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(field(info.error(), "grpc_code"), "4");
    EXPECT_EQ(info.error().code, "ZORV-GRPC");
    EXPECT_TRUE(info.error().message.ends_with(
        "; the request may have reached the server (request id: " + field(info.error(), "request_id") + ")"))
        << info.error().message;
}

// While the server is gone its client's calls fail at once, unsent; once it is back on the same
// port, the client reaches it again without being made anew. A client dropped while it was
// reconnecting goes quietly.
TEST(GrpcFakeServer, ServerBackOnTheSamePortIsReachedAgain) {
    // Held by pointer so that the server can be destroyed and a new one started on the same port.
    auto fake = std::make_unique<test::FakeCollections>();
    fake->on_get(green);
    const int port = fake->port();
    auto backend = make_grpc_backend(fake->url(), std::nullopt);
    ASSERT_TRUE(backend.has_value());
    ASSERT_TRUE(run((*backend)->collection_info("c")).has_value());
    // Destroys the server while the backend lives on.
    fake.reset();

    for (int call = 0; call < 5; ++call) {
        const auto start = std::chrono::steady_clock::now();
        auto failed = run((*backend)->collection_info("c"));
        // Each failure must come quickly, well before five seconds, as UNAVAILABLE, code 14.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(field(failed.error(), "grpc_code"), "14") << failed.error().message;
        // The first may have gone out on the connection that broke.
        if (call > 0) {
            EXPECT_FALSE(may_have_arrived(failed.error())) << failed.error().message;
        }
    }
    {
        // A second backend makes one failing call and is destroyed at the end of the block while
        // it may still be reconnecting; the test only needs this to end without hanging.
        auto dropped = make_grpc_backend("grpc://127.0.0.1:" + std::to_string(port), std::nullopt);
        ASSERT_TRUE(dropped.has_value());
        EXPECT_FALSE(run((*dropped)->collection_info("c")).has_value());
    }

    // The new server takes the saved port and no TLS identity.
    fake = std::make_unique<test::FakeCollections>(std::nullopt, port);
    fake->on_get(green);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 50 ms for up to five seconds, since the client may need time to reconnect before
    // a call succeeds.
    auto back = run((*backend)->collection_info("c"));
    while (!back && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        back = run((*backend)->collection_info("c"));
    }
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->status, "green");
}

// A blocking caller reads its own reply, however many polling slices it waits; on the pool
// gRPC's threads deliver the reply.
TEST(GrpcFakeServer, SlowRepliesArriveOnEitherKindOfExecutor) {
    test::FakeCollections fake;
    fake.on_get([](qdrant::GetCollectionInfoResponse& reply) {
        // Each reply is held for 150 ms, so both callers must wait on a reply that is not yet
        // ready.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return green(reply);
    });
    auto backend = make_grpc_backend(fake.url(), std::nullopt);
    ASSERT_TRUE(backend.has_value());
    auto on_caller = run((*backend)->collection_info("docs"));
    ASSERT_TRUE(on_caller.has_value()) << on_caller.error().message;
    EXPECT_EQ(on_caller->status, "green");

    boost::asio::thread_pool pool(2);
    // The coroutine runs on a two-thread pool and is awaited through a future for up to ten
    // seconds.
    auto on_pool = boost::asio::co_spawn(pool, (*backend)->collection_info("docs"), boost::asio::use_future);
    ASSERT_EQ(on_pool.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto pooled = on_pool.get();
    ASSERT_TRUE(pooled.has_value()) << pooled.error().message;
    EXPECT_EQ(pooled->status, "green");
    // One call per kind of executor reached the server.
    EXPECT_EQ(fake.received().size(), 2U);
}

// Connections to it complete in the kernel, and nothing ever answers them.
class SilentListener {
public:
    // Binding loopback with port zero lets the kernel pick a free port, which getsockname reads
    // back. Listening without accepting lets the kernel finish TCP handshakes while nothing ever
    // replies.
    SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);  // NOLINT
        EXPECT_EQ(::listen(fd_, 64), 0);
        socklen_t size = sizeof(address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);  // NOLINT
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    // Copying is deleted so that the socket is closed once, by one destructor.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string url() const { return "grpc://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
};

// Blocking calls that wait long hold their own threads only: with more of them waiting than the
// shared pool has threads, work posted to the pool still runs while they wait, and each ends at
// its deadline.
TEST(GrpcFakeServer, WaitingBlockingCallsLeaveTheSharedPoolFree) {
    const SilentListener silent;
    GrpcSettings settings;
    settings.call_deadline = std::chrono::seconds(3);
    auto backend = make_grpc_backend(silent.url(), settings);
    ASSERT_TRUE(backend.has_value());
    // One more caller than net::available_cpus(), each blocking on a call that can only end at its
    // three-second deadline.
    const std::size_t callers = net::available_cpus() + 1;
    std::vector<std::optional<core::ZorvError>> errors(callers);
    std::atomic<std::size_t> ended{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < callers; ++i) {
        threads.emplace_back([&backend, &errors, &ended, i] {
            auto info = run((*backend)->collection_info("c"));
            if (!info) errors[i] = std::move(info).error();
            ++ended;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // each call past its first slices
    auto pool = net::shared_pool();
    ASSERT_TRUE(pool.has_value());
    // Held by shared_ptr so the promise stays alive for as long as the posted handler holds it.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> posted = ran->get_future();
    boost::asio::post(**pool, [ran] { ran->set_value(); });
    // The posted work must run within two seconds while every caller still waits; ended is read
    // afterwards to confirm that none had finished.
    EXPECT_EQ(posted.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(ended.load(), 0U) << "the calls ended before the pool was tried";
    for (std::thread& thread : threads) thread.join();
    for (const auto& error : errors) {
        ASSERT_TRUE(error.has_value());
        // Each caller ends at its deadline, with code 4, DEADLINE_EXCEEDED.
        EXPECT_EQ(field(*error, "grpc_code"), "4") << error->message;
    }
}

// The expected deadline is the larger of the base and the timeout plus five seconds: a timeout of
// 10 gives 15 s, below the 30 s base, and 60 gives 65,000 ms. UINT64_MAX expects 86,405,000 ms, so
// the timeout is expected to stop at 86,400 seconds before five are added, rather than wrap.
TEST(GrpcDeadline, ThirtySecondsOrTimeoutPlusFive) {
    const std::chrono::milliseconds base(30'000);
    EXPECT_EQ(call_deadline(base, std::nullopt), base);
    EXPECT_EQ(call_deadline(base, 10), base);
    EXPECT_EQ(call_deadline(base, 60), std::chrono::milliseconds(65'000));
    EXPECT_EQ(call_deadline(base, UINT64_MAX), std::chrono::milliseconds((86'400 + 5) * 1000));
}

}  // namespace grpc_fake_server_test
}  // namespace
}  // namespace zorv::runtime::rpc
