/*
 * Checks the gRPC transport with no live server: URLs parsed into a target and a TLS flag, call
 * statuses mapped to backend errors with their fields, calls to a closed loopback port, plan
 * operations refused before any call, and enum numbers the collection proto does not name.
 * Table-driven tests loop over rows under SCOPED_TRACE, so a failing row names itself. The
 * closed-port tests share two helpers: closed_port, which picks a free loopback port and lets it
 * go, and expect_refused, which checks that list_collections ends with gRPC code 14.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "qdrant/collections.pb.h"
#include "runtime/grpc/endpoint.h"
#include "runtime/grpc/grpc_backend.h"
#include "runtime/grpc/status_map.h"
#include "runtime/grpc_route/collection_schema.h"
#include "runtime/request_id.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime::rpc {
namespace {
namespace grpc_offline_test {

using Fields = std::vector<std::pair<std::string, std::string>>;
using rest::test::run;

TEST(GrpcEndpoint, UrlGivesTargetAndTls) {
    struct Case {
        std::string_view url;
        std::string_view target;
        bool tls;
    };
    const std::vector<Case> cases = {
        {"grpc://db", "db:6334", false},
        {"http://localhost:6334", "localhost:6334", false},
        {"localhost:7000", "localhost:7000", false},
        {"db", "db:6334", false},
        {"https://qdrant.example.com", "qdrant.example.com:6334", true},
        {"https://h:443/", "h:443", true},
        {"http://http://h:1", "h:1", false},
        {"grpc://https://h:1", "h:1", false},  // only a leading "https://" means TLS
        {"HTTPS://h:1", "", false},            // not a scheme we know: no valid host
        {"http://[::1]:6334", "[::1]:6334", false},
        {"http://[::1]", "[::1]:6334", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto endpoint = parse_grpc_endpoint(c.url);
        // An empty expected target marks a row whose URL must not parse at all, so only the
        // absence of a value is checked.
        if (c.target.empty()) {
            EXPECT_FALSE(endpoint.has_value());
            continue;
        }
        // A failed ASSERT ends the whole test before endpoint-> could touch an empty result; the
        // streamed message tells why the URL was refused.
        ASSERT_TRUE(endpoint.has_value()) << endpoint.error().message;
        EXPECT_EQ(endpoint->target, c.target);
        EXPECT_EQ(endpoint->tls, c.tls);
    }
}

// A space in the host, an empty host, port 0 or above 65535, a non-numeric port, a space in the
// path, an unclosed bracket and user info all give the same transport error, with one fixed
// message and no fields, so the message never says which part was wrong.
TEST(GrpcEndpoint, InvalidUrlIsRefused) {
    for (std::string_view url : {"grpc://bad host:1", "http://", "http://h:0", "http://h:65536", "http://h:x",
                                 "http://h:1/a b", "http://[::1", "http://u@h:1"}) {
        SCOPED_TRACE(url);
        auto endpoint = parse_grpc_endpoint(url);
        ASSERT_FALSE(endpoint.has_value());
        EXPECT_EQ(endpoint.error().code, "ZORV-TRANSPORT");
        EXPECT_EQ(endpoint.error().message, "invalid gRPC url: invalid URI");
        EXPECT_EQ(endpoint.error().kind, core::ErrorKind::Transport);
        EXPECT_TRUE(endpoint.error().fields.empty());
    }
    // make_grpc_backend refuses the same URL, so no backend is built from it at all.
    EXPECT_FALSE(make_grpc_backend("grpc://bad host:1", std::nullopt).has_value());
}

TEST(GrpcStatusMap, StatusGivesCodeMessageAndFields) {
    struct Case {
        int code;
        std::string message;
        std::string request_id;
        std::string_view expected_code;
        std::string expected_message;
    };
    // Rows trace how the error code is chosen from the gRPC code and words in the message. Code 3
    // with "DIMENSION" gives dimension mismatch, but "indexing dimension" gives index not ready,
    // so index wins. Code 3 with a shard key not found gives collection not found, while a
    // language not found stays ZORV-GRPC. Code 14 stays ZORV-GRPC even with "Shard key not found".
    // Code 7 with "dimension" is still an auth error.
    const std::vector<Case> cases = {
        {5, "Collection x not found", "zorv-1", "ZORV-BACKEND-COLLECTION-NOT-FOUND",
         "op: code: 'Some requested entity was not found', message: \"Collection x not found\" (request id: zorv-1)"},
        {5, "point 3 missing", "", "ZORV-BACKEND-COLLECTION-NOT-FOUND",
         "op: code: 'Some requested entity was not found', message: \"point 3 missing\""},
        {7, "dimension", "", "ZORV-BACKEND-AUTH",
         "op: code: 'The caller does not have permission to execute the specified operation', message: "
         "\"dimension\""},
        {16, "", "", "ZORV-BACKEND-AUTH", "op: code: 'The request does not have valid authentication credentials'"},
        {3, "Wrong input: Vector DIMENSION error", "", "ZORV-BACKEND-DIMENSION-MISMATCH",
         "op: code: 'Client specified an invalid argument', message: \"Wrong input: Vector DIMENSION error\""},
        {3, "Index Not Found for key", "", "ZORV-BACKEND-INDEX-NOT-READY",
         "op: code: 'Client specified an invalid argument', message: \"Index Not Found for key\""},
        {3, "indexing dimension", "", "ZORV-BACKEND-INDEX-NOT-READY",
         "op: code: 'Client specified an invalid argument', message: \"indexing dimension\""},
        {3, "vector size and strict mode", "", "ZORV-BACKEND-DIMENSION-MISMATCH",
         "op: code: 'Client specified an invalid argument', message: \"vector size and strict mode\""},
        {3, "Wrong input: Shard key \"us\" not found", "", "ZORV-BACKEND-COLLECTION-NOT-FOUND",
         "op: code: 'Client specified an invalid argument', message: \"Wrong input: Shard key \\\"us\\\" not "
         "found\""},
        {3, "Language \"klingon\" not found.", "", "ZORV-GRPC",
         "op: code: 'Client specified an invalid argument', message: \"Language \\\"klingon\\\" not found.\""},
        {14, "Shard key not found: DNS resolution failed", "", "ZORV-GRPC",
         "op: code: 'The service is currently unavailable', message: \"Shard key not found: DNS resolution failed\""},
        {14, "DNS resolution failed: Domain name not found", "", "ZORV-GRPC",
         "op: code: 'The service is currently unavailable', message: \"DNS resolution failed: Domain name not "
         "found\""},
        {9, "Strict-Mode limit", "", "ZORV-BACKEND-STRICT-MODE",
         "op: code: 'The system is not in a state required for the operation's execution', message: \"Strict-Mode "
         "limit\""},
        {8, "quota exceeded", "", "ZORV-BACKEND-STRICT-MODE",
         "op: code: 'Some resource has been exhausted', message: \"quota exceeded\""},
        {14, "say \"no\"\\\n", "", "ZORV-GRPC",
         "op: code: 'The service is currently unavailable', message: \"say \\\"no\\\"\\\\\\n\""},
        {4, "Deadline Exceeded", "zorv-2", "ZORV-GRPC",
         "op: code: 'Deadline expired before operation could complete', message: \"Deadline Exceeded\" (request id: "
         "zorv-2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected_message);
        // The message is built as the operation, the code's standard description in single quotes,
        // then the server's text in double quotes with quotes, backslashes and newlines escaped.
        // An empty text drops that part, as for code 16. The request id is appended in parentheses
        // only when non-empty. Without .sent set, no row gains the note that the request may have
        // reached the server, not even those with code 14.
        auto error = map_grpc_status("op", CallStatus{.code = c.code, .message = c.message}, c.request_id);
        EXPECT_EQ(error.code, c.expected_code);
        EXPECT_EQ(error.message, c.expected_message);
        EXPECT_EQ(error.kind, core::ErrorKind::Backend);
        // Fields are compared as a whole ordered vector: grpc_code as decimal text, then
        // operation, then request_id only when one was given.
        Fields fields = {{"grpc_code", std::to_string(c.code)}, {"operation", "op"}};
        if (!c.request_id.empty()) fields.emplace_back("request_id", c.request_id);
        EXPECT_EQ(error.fields, fields);
    }
}

// gRPC's words for a connection that never carried the request keep the plain text; any other
// lost connection, a stream the server reset and a deadline that passed say that the request may
// have reached the server.
TEST(GrpcStatusMap, UnavailableAfterSendingMayHaveReachedTheServer) {
    struct Case {
        int code;
        std::string message;
        bool sent;
    };
    // The code matters as much as the text. RST_STREAM counts as not sent under 14 but as sent
    // under 13 or 1. "Socket closed" counts as sent under 14 but not under 13. An empty message
    // under 14 or 4 counts as sent.
    const std::vector<Case> cases = {
        {14,
         "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:1: Failed to connect to remote "
         "host: Connection refused",
         false},
        {14, "DNS resolution failed for db:6334: C-ares status is not ARES_SUCCESS", false},
        {14, "Ssl handshake failed: SSL_ERROR_SSL: CERTIFICATE_VERIFY_FAILED", false},
        {14, "Received RST_STREAM with error code 7", false},
        {13, "Received RST_STREAM with error code 2", true},
        {1, "Received RST_STREAM with error code 8", true},
        {14, "Socket closed", true},
        {14, "Connection reset by peer", true},
        {14, "", true},
        {13, "Socket closed", false},
        {4, "Deadline Exceeded", true},
        {4, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(lost_after_sending(c.code, c.message), c.sent);
    }
    // With sent true, the note goes after the server's text and before the request id.
    const auto error =
        map_grpc_status("op", CallStatus{.code = 14, .message = "Socket closed", .sent = true}, "zorv-3");
    EXPECT_EQ(error.code, "ZORV-GRPC");
    EXPECT_EQ(error.message,
              "op: code: 'The service is currently unavailable', message: \"Socket closed\"; the request may have "
              "reached the server (request id: zorv-3)");
}

// A port that was free a moment ago: nothing listens there.
int closed_port() {
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one.
    // Closing the socket without ever listening frees the port, so a connect there is refused
    // unless something else takes it in between.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);  // NOLINT
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);  // NOLINT
    ::close(fd);
    // sin_port holds the port in network byte order, hence ntohs.
    return ntohs(address.sin_port);
}

// The two-second bound shows that the refusal itself ends the call, not a deadline. The three
// fields are grpc_code 14, the operation name and a generated request id starting with "zorv-".
// Because the connection never carried the request, the message must lack the may-have-reached
// note.
TEST(GrpcBackendOffline, ClosedPortFailsFastWithUnavailable) {
    auto backend = make_grpc_backend("grpc://127.0.0.1:" + std::to_string(closed_port()), std::nullopt);
    ASSERT_TRUE(backend.has_value());
    const auto start = std::chrono::steady_clock::now();
    auto listed = run((*backend)->list_collections());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().code, "ZORV-GRPC");
    EXPECT_EQ(listed.error().kind, core::ErrorKind::Backend);
    ASSERT_EQ(listed.error().fields.size(), 3U);
    EXPECT_EQ(listed.error().fields[0], (std::pair<std::string, std::string>{"grpc_code", "14"}));
    EXPECT_EQ(listed.error().fields[1], (std::pair<std::string, std::string>{"operation", "list_collections"}));
    EXPECT_TRUE(listed.error().fields[2].second.starts_with("zorv-"));
    EXPECT_EQ(listed.error().message.find("may have reached"), std::string::npos) << listed.error().message;
}

// An ASSERT here returns only from this helper, so a caller's loop goes on to its next client
// after a failure.
void expect_refused(Backend& client) {
    auto listed = run(client.list_collections());
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().code, "ZORV-GRPC");
    ASSERT_FALSE(listed.error().fields.empty());
    EXPECT_EQ(listed.error().fields[0], (std::pair<std::string, std::string>{"grpc_code", "14"}));
}

// Each client's first call meets the refusal itself, however many clients met it before: none waits
// for another's next connection attempt, which after a few failures comes 400 ms or more later. A
// call still waiting at its deadline would fail with code 4 instead.
TEST(GrpcBackendOffline, EveryClientOfAClosedPortFailsAtOnce) {
    const std::string url = "grpc://127.0.0.1:" + std::to_string(closed_port());
    // The process's first refusal comes slowly, once: gRPC starts its threads, and under
    // ThreadSanitizer the first report it matches against the suppressions loads the binary's debug
    // information, on the thread that delivers the refusal. Under load that took longer than the
    // deadline below, so a client with time to spare meets the refusal first.
    GrpcSettings patient;
    patient.call_deadline = std::chrono::seconds(10);
    auto first = make_grpc_backend(url, patient);
    ASSERT_TRUE(first.has_value());
    {
        SCOPED_TRACE("first client");
        expect_refused(**first);
    }
    GrpcSettings settings;
    // 300 ms is below the 400 ms or more between reconnection attempts, so a client that waited
    // for another's retry would hit its deadline and report code 4 rather than the expected 14.
    settings.call_deadline = std::chrono::milliseconds(300);
    std::vector<std::unique_ptr<Backend>> clients;
    // All eight backends are built before any of them calls, so every call below follows the first
    // client's refusal.
    for (int client = 0; client < 8; ++client) {
        auto backend = make_grpc_backend(url, settings);
        ASSERT_TRUE(backend.has_value());
        clients.push_back(std::move(*backend));
    }
    for (std::size_t client = 0; client < clients.size(); ++client) {
        SCOPED_TRACE("client " + std::to_string(client));
        expect_refused(*clients[client]);
    }
}

// These never go out as one call: refused before any traffic (the port is closed anyway).
TEST(GrpcBackendOffline, RefusedKindsMakeNoCall) {
    auto backend = make_grpc_backend("grpc://127.0.0.1:" + std::to_string(closed_port()), std::nullopt);
    ASSERT_TRUE(backend.has_value());
    struct Case {
        plan::PlanOp op;
        std::string_view code;
        core::ErrorKind kind;
    };
    std::vector<Case> cases;
    cases.push_back({plan::make_op<plan::PlanOpKind::ShowQuotas>(), "ZORV-GRPC-QUOTA", core::ErrorKind::Execution});
    cases.push_back({plan::make_op<plan::PlanOpKind::CrossRerank>(), "ZORV-RERANK-CROSS", core::ErrorKind::Execution});
    cases.push_back({plan::make_op<plan::PlanOpKind::Batch>(), "ZORV-GRPC-BATCH", core::ErrorKind::Execution});
    plan::ScrollOp scroll;
    scroll.collection = "c";
    // 4'294'967'296 is one past the largest unsigned 32-bit value, and the backend refuses it as a
    // validation error before sending.
    scroll.limit = 4'294'967'296ULL;
    cases.push_back({plan::make_op<plan::PlanOpKind::Scroll>(std::move(scroll)), "ZORV-GRPC-SCROLL-LIMIT",
                     core::ErrorKind::Validation});
    for (Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Equal counter readings before and after show that no request id was drawn, which is how
        // the test tells that no call began. The empty fields show that no request_id was attached
        // either.
        const std::uint64_t before = REQUEST_ID_COUNTER.load();
        auto reply = run((*backend)->execute(std::move(c.op)));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().code, c.code);
        EXPECT_EQ(reply.error().kind, c.kind);
        EXPECT_TRUE(reply.error().fields.empty());
        EXPECT_EQ(REQUEST_ID_COUNTER.load(), before);
    }
}

// Each row writes one enum field of an otherwise green CollectionInfo. The conversion must then
// fail with an envelope error whose message names that field and number, and whose only field is
// the collection name. SCHEMA_UNKNOWN is refused even though it has a name, unlike the zeros that
// NamedZerosStay keeps.
TEST(GrpcCollectionSchema, UnknownNumbersAreRefused) {
    struct Case {
        std::string_view what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*set)(qdrant::CollectionInfo&);
    };
    const std::vector<Case> cases = {
        {"distance 7",
         [](qdrant::CollectionInfo& info) {
             info.mutable_config()->mutable_params()->mutable_vectors_config()->mutable_params()->set_distance(
                 static_cast<qdrant::Distance>(7));
         }},
        {"status 9", [](qdrant::CollectionInfo& info) { info.set_status(static_cast<qdrant::CollectionStatus>(9)); }},
        {"schema type 0",
         [](qdrant::CollectionInfo& info) {
             (*info.mutable_payload_schema())["f"].set_data_type(qdrant::SCHEMA_UNKNOWN);
         }},
        {"compression 5",
         [](qdrant::CollectionInfo& info) {
             info.mutable_config()->mutable_quantization_config()->mutable_product()->set_compression(
                 static_cast<qdrant::CompressionRatio>(5));
         }},
        {"memory tier 4",
         [](qdrant::CollectionInfo& info) {
             info.mutable_config()->mutable_hnsw_config()->set_memory(static_cast<qdrant::Memory>(4));
         }},
        {"sharding method 2",
         [](qdrant::CollectionInfo& info) {
             info.mutable_config()->mutable_params()->set_sharding_method(static_cast<qdrant::ShardingMethod>(2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qdrant::CollectionInfo info;
        // Green status is set first so that the row's value is the only unknown one; the "status
        // 9" row then overwrites it.
        info.set_status(qdrant::COLLECTION_STATUS_GREEN);
        c.set(info);
        auto schema = collection_schema_from_proto(info, "docs");
        ASSERT_FALSE(schema.has_value());
        EXPECT_EQ(schema.error().code, "ZORV-BACKEND-ENVELOPE");
        EXPECT_EQ(schema.error().kind, core::ErrorKind::Backend);
        EXPECT_EQ(schema.error().message, "collection info carries unknown " + std::string(c.what));
        EXPECT_EQ(schema.error().fields, (Fields{{"collection", "docs"}}));
    }
}

// The table's own names for number 0 stay; a tier of 0 is no tier.
TEST(GrpcCollectionSchema, NamedZerosStay) {
    // Only the vector size and memory are set, so status and distance stay at 0. Status 0 reads
    // back as "unknown" and distance 0 as "UnknownDistance", while MEMORY_UNSET gives no memory
    // value at all.
    qdrant::CollectionInfo info;
    auto* vector = info.mutable_config()->mutable_params()->mutable_vectors_config()->mutable_params();
    vector->set_size(3);
    vector->set_memory(qdrant::MEMORY_UNSET);
    auto schema = collection_schema_from_proto(info, "docs");
    ASSERT_TRUE(schema.has_value()) << schema.error().message;
    EXPECT_EQ(schema->status, "unknown");
    ASSERT_EQ(schema->schema.vectors.size(), 1U);
    EXPECT_EQ(schema->schema.vectors[0].distance, "UnknownDistance");
    EXPECT_EQ(schema->schema.vectors[0].memory, std::nullopt);
}

}  // namespace grpc_offline_test
}  // namespace
}  // namespace zorv::runtime::rpc
