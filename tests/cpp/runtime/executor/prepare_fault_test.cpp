// Preparation when the server misbehaves: which failures a statement survives and which it
// returns, and the nesting limit on a query that needs the collection's vector names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fmt/statement.h"
#include "core/parser/parser.h"
#include "runtime/executor.h"
#include "runtime/executor/prepare.h"
#include "runtime/rest/rest_fixture.h"
#include "test_support.h"

namespace zorv::runtime {
namespace {
namespace prepare_fault_test {

core::ZorvError server_down() {
    return core::ZorvError("ZORV-TRANSPORT-CONNECT", "connection refused", core::ErrorKind::Transport);
}

// A reply of the given HTTP status, or a gRPC status, as the backends report them.
core::ZorvError http_status(const char* code, int status) {
    core::ZorvError error(code, "Qdrant returned " + std::to_string(status), core::ErrorKind::Backend);
    error.add_field("status_code", std::to_string(status));
    return error;
}

// A 404 whose head the connection cut short, as the REST backend reports it.
core::ZorvError cut_404() {
    core::ZorvError error("ZORV-BACKEND-COLLECTION-NOT-FOUND",
                          "Qdrant returned 404 Not Found: ; the request may have reached the server (request id: r2)",
                          core::ErrorKind::Backend);
    error.add_field("status_code", "404");
    return error;
}

core::ZorvError grpc_status(const char* code, int status) {
    core::ZorvError error(code, "get: status " + std::to_string(status), core::ErrorKind::Backend);
    error.add_field("grpc_code", std::to_string(status));
    return error;
}

// Which lookup fails, and how.
struct Fault {
    std::string call;  // "collection_exists" or "collection_info"
    core::ZorvError error;
    int after = 0;  // lookups of that kind that succeed before it fails
};

// Knows one collection "c" with one named dense vector "v" of size 2, and no other; `fault` fails one
// kind of lookup.
class FaultyBackend : public Backend {
public:
    std::optional<Fault> fault;
    mutable std::vector<std::string> calls;

    AsyncResult<std::vector<std::string>> list_collections() const override { co_return refuse("list_collections"); }
    AsyncResult<bool> collection_exists(std::string name) const override {
        calls.emplace_back("collection_exists");
        if (auto failed = failure("collection_exists")) co_return std::unexpected(std::move(*failed));
        co_return name == "c";
    }
    AsyncResult<protocol::CollectionSchema> collection_info(std::string) const override {
        calls.emplace_back("collection_info");
        if (auto failed = failure("collection_info")) co_return std::unexpected(std::move(*failed));
        protocol::CollectionSchema schema;
        schema.schema.vectors.push_back(protocol::DenseVectorInfo{.name = "v", .size = 2});
        schema.schema.dense_vectors.emplace_back("v");
        co_return schema;
    }
    AsyncResult<void> create_collection(std::string, plan::PlanCollectionConfig) const override {
        co_return refuse("create_collection");
    }
    AsyncResult<void> update_collection(std::string, plan::PlanCollectionUpdate) const override {
        co_return refuse("update_collection");
    }
    AsyncResult<void> delete_collection(std::string) const override { co_return refuse("delete_collection"); }
    AsyncResult<void> create_field_index(std::string, plan::PlanFieldIndex) const override {
        co_return refuse("create_field_index");
    }
    AsyncResult<void> delete_field_index(std::string, std::string) const override {
        co_return refuse("delete_field_index");
    }
    AsyncResult<protocol::BackendReply> execute(plan::PlanOp) const override { co_return refuse("execute"); }
    AsyncResult<std::vector<protocol::BackendReply>> query_batch(std::string, std::vector<plan::PlanQueryRequest>,
                                                                 std::optional<std::uint64_t>,
                                                                 std::optional<plan::Consistency>) const override {
        co_return refuse("query_batch");
    }
    AsyncResult<std::vector<protocol::BackendReply>> update_batch(std::string,
                                                                  const std::vector<plan::UpdateOperation>&,
                                                                  bool) const override {
        co_return refuse("update_batch");
    }
    AsyncResult<void> update_aliases(std::vector<AliasAction>) const override { co_return refuse("update_aliases"); }

private:
    std::optional<core::ZorvError> failure(const std::string& call) const {
        if (!fault || fault->call != call || std::ranges::count(calls, call) <= fault->after) return std::nullopt;
        return fault->error;
    }

    std::unexpected<core::ZorvError> refuse(const char* operation) const {
        calls.emplace_back(operation);
        return std::unexpected(core::ZorvError("ZORV-TEST", "not expected here", core::ErrorKind::Execution));
    }
};

struct FaultCase {
    std::string statement;
    std::optional<Fault> fault;
    std::string prepared;  // canonical text, the expected error's code, or "" for unchanged
    std::vector<std::string> calls;
    bool unread = false;   // prepared as written, the answered failure of its read kept
    bool as_read = false;  // fails with its read's error as it stands
};

const std::optional<Fault> none;
const std::string waited = "UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]} WAIT true";

Fault on_exists(core::ZorvError error) { return Fault{"collection_exists", std::move(error)}; }
Fault on_info(core::ZorvError error) { return Fault{"collection_info", std::move(error)}; }

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.statement; }

std::string nested_prefetch(std::size_t levels) {
    return "QUERY [0.1, 0.2] FROM c" + core::test_support::repeat(" PREFETCH (QUERY [0.1, 0.2]", levels) +
           core::test_support::repeat(")", levels);
}

class PrepareFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PrepareFaults, PrepareOutcome) {
    const FaultCase& c = GetParam();
    auto backend = std::make_unique<FaultyBackend>();
    backend->fault = c.fault;
    const FaultyBackend& seen = *backend;
    auto executor = build_executor(std::move(backend), ExecutorSettings{}, nullptr);
    auto out = rest::test::run(prepare_statement(*executor, core::test_support::must_parse(c.statement)));
    const std::string unchanged = core::format_statement(core::test_support::must_parse(c.statement));
    EXPECT_EQ(seen.calls, c.calls);
    if (out) {
        EXPECT_EQ(core::format_statement(out->statement), c.prepared.empty() ? unchanged : c.prepared);
        ASSERT_EQ(out->unread.has_value(), c.unread);
        if (!c.unread) return;
        EXPECT_EQ(out->unread->collection, "c");
        EXPECT_EQ(core::format_error(out->unread->error), core::format_error(c.fault->error));
        return;
    }
    EXPECT_EQ(out.error().code, c.prepared) << out.error().message;
    // A failed read that ends the statement keeps its kind and fields, and says what could not be read
    // and that the statement was not sent, without the read's words on a request that may have arrived;
    // a read's answer that is the statement's own leaves them out too.
    if (!c.fault || c.fault->error.code != c.prepared) return;
    EXPECT_EQ(out.error().kind, c.fault->error.kind);
    EXPECT_EQ(out.error().fields, c.fault->error.fields);
    std::string read = c.fault->error.message;
    constexpr std::string_view words = "; the request may have reached the server";
    if (const auto at = read.find(words); at != std::string::npos) read.erase(at, words.size());
    if (c.as_read) {
        EXPECT_EQ(out.error().message, read);
        return;
    }
    const std::string operation = c.statement.substr(0, c.statement.find(' '));
    const std::string collection = c.statement.find(" gone ") == std::string::npos ? "c" : "gone";
    EXPECT_EQ(out.error().message, "the description of collection '" + collection + "' could not be read, so the " +
                                       operation + " was not sent: " + read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrepareFaults,
    ::testing::Values(
        // Unnamed row vectors go to the single named vector, and every row vector is checked for size.
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  none,
                  "UPSERT INTO c VALUES {id: 1, vector: {v: [1.0, 2.0]}}",
                  {"collection_exists", "collection_info"}},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0, 3.0]}",
                  none,
                  "ZORV-EMBEDDING-DIM",
                  {"collection_exists", "collection_info"}},
        // Rows that all name their vectors are sent as they are: the server checks their sizes.
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: {v: [1.0, 2.0, 3.0]}}", on_exists(server_down()), "", {}},
        // A read the server did not answer ends the UPSERT before its write.
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_exists(server_down()),
                  "ZORV-TRANSPORT-CONNECT",
                  {"collection_exists"}},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_info(core::ZorvError("ZORV-TRANSPORT-REQUEST",
                                          "connection reset; the request may have reached the server",
                                          core::ErrorKind::Transport)),
                  "ZORV-TRANSPORT-REQUEST",
                  {"collection_exists", "collection_info"}},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_info(core::ZorvError("ZORV-BACKEND-READ", "failed to read response body: reset",
                                          core::ErrorKind::Backend)),
                  "ZORV-BACKEND-READ",
                  {"collection_exists", "collection_info"}},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_exists(grpc_status("ZORV-GRPC", 4)),
                  "ZORV-GRPC",
                  {"collection_exists"}},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_info(grpc_status("ZORV-GRPC", 14)),
                  "ZORV-GRPC",
                  {"collection_exists", "collection_info"}},
        // An answer that is no description: the rows go as written, for the server to judge, and wait for
        // its judgement unless the statement says otherwise.
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_info(http_status("ZORV-BACKEND-HTTP", 503)),
                  waited,
                  {"collection_exists", "collection_info"},
                  true},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_info(grpc_status("ZORV-GRPC", 13)),
                  waited,
                  {"collection_exists", "collection_info"},
                  true},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_info(core::ZorvError("ZORV-BACKEND-JSON", "invalid JSON in reply", core::ErrorKind::Backend)),
                  waited,
                  {"collection_exists", "collection_info"},
                  true},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_exists(http_status("ZORV-BACKEND-AUTH", 401)),
                  waited,
                  {"collection_exists"},
                  true},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_info(http_status("ZORV-BACKEND-AUTH", 403)),
                  waited,
                  {"collection_exists", "collection_info"},
                  true},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_info(http_status("ZORV-BACKEND-HTTP", 400)),
                  waited,
                  {"collection_exists", "collection_info"},
                  true},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}",
                  on_info(grpc_status("ZORV-BACKEND-AUTH", 7)),
                  waited,
                  {"collection_exists", "collection_info"},
                  true},
        FaultCase{"UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]} WAIT false",
                  on_info(http_status("ZORV-BACKEND-HTTP", 500)),
                  "",
                  {"collection_exists", "collection_info"},
                  true},
        // A collection the read found missing: the rows go as written, and wait unless the statement says
        // otherwise, since the answer may not have been the server's.
        FaultCase{"UPSERT INTO gone VALUES {id: 1, vector: [1.0, 2.0]}",
                  none,
                  "UPSERT INTO gone VALUES {id: 1, vector: [1.0, 2.0]} WAIT true",
                  {"collection_exists"}},
        FaultCase{"UPSERT INTO gone VALUES {id: 1, vector: [1.0, 2.0]} WAIT false", none, "", {"collection_exists"}},
        // Text rows need the collection's targets: any failed read ends them.
        FaultCase{"UPSERT INTO c VALUES {id: 1, BODY: 'x'}",
                  on_exists(http_status("ZORV-BACKEND-AUTH", 401)),
                  "ZORV-BACKEND-AUTH",
                  {"collection_exists"}},
        // An embedding clause without an embedder fails before the server is asked anything.
        FaultCase{
            "UPSERT INTO c VALUES {id: 1, body: 'x'} USING DENSE", on_exists(server_down()), "ZORV-EMBEDDING", {}},
        // Without an embedder, text under content, body or text (any case) asks for embedding targets;
        // under another key it does not.
        FaultCase{"UPSERT INTO c VALUES {id: 1, BODY: 'x'}",
                  on_exists(server_down()),
                  "ZORV-TRANSPORT-CONNECT",
                  {"collection_exists"}},
        FaultCase{"UPSERT INTO c VALUES {id: 1, title: 'x', text: ''}", on_exists(server_down()), "", {}},
        // A QUERY without USING cannot be sent before the collection names its vector.
        FaultCase{
            "QUERY [0.1, 0.2] FROM c LIMIT 1", on_info(server_down()), "ZORV-TRANSPORT-CONNECT", {"collection_info"}},
        FaultCase{"QUERY [0.1, 0.2] FROM c LIMIT 1",
                  on_info(http_status("ZORV-BACKEND-HTTP", 500)),
                  "ZORV-BACKEND-HTTP",
                  {"collection_info"}},
        // One that names it goes as written when the server answered the read, and only then.
        FaultCase{"QUERY [0.1, 0.2] FROM c USING v LIMIT 1",
                  on_info(http_status("ZORV-BACKEND-HTTP", 500)),
                  "",
                  {"collection_info"},
                  true},
        // Unless the answer is that the collection is missing, which is the QUERY's answer too.
        FaultCase{"QUERY [0.1, 0.2] FROM c USING v LIMIT 1",
                  on_info(http_status("ZORV-BACKEND-COLLECTION-NOT-FOUND", 404)),
                  "ZORV-BACKEND-COLLECTION-NOT-FOUND",
                  {"collection_info"}},
        FaultCase{"QUERY [0.1, 0.2] FROM c USING v LIMIT 1",
                  on_info(grpc_status("ZORV-BACKEND-COLLECTION-NOT-FOUND", 5)),
                  "ZORV-BACKEND-COLLECTION-NOT-FOUND",
                  {"collection_info"}},
        FaultCase{"QUERY [0.1, 0.2] FROM c USING v LIMIT 1",
                  on_info(grpc_status("ZORV-GRPC", 14)),
                  "ZORV-GRPC",
                  {"collection_info"}},
        // An ALTER of vectors checks their names first; a failed read leaves it unsent and says so,
        // whether or not the server answered, except the answer that the collection is missing.
        FaultCase{"ALTER COLLECTION c WITH VECTOR v (HNSW (m = 8))", none, "", {"collection_info"}},
        FaultCase{"ALTER COLLECTION c WITH VECTOR w (HNSW (m = 8))", none, "ZORV-UNKNOWN-VECTOR", {"collection_info"}},
        FaultCase{"ALTER COLLECTION c WITH VECTOR v (HNSW (m = 8))",
                  on_info(core::ZorvError("ZORV-TRANSPORT-REQUEST",
                                          "HTTP request failed: Empty reply from server; the request may have "
                                          "reached the server (request id: r1)",
                                          core::ErrorKind::Transport)),
                  "ZORV-TRANSPORT-REQUEST",
                  {"collection_info"}},
        FaultCase{"ALTER COLLECTION c WITH SPARSE s (INDEX (on_disk = true))",
                  on_info(grpc_status("ZORV-GRPC", 14)),
                  "ZORV-GRPC",
                  {"collection_info"}},
        FaultCase{"ALTER COLLECTION c WITH VECTOR v (HNSW (m = 8))",
                  on_info(http_status("ZORV-BACKEND-HTTP", 500)),
                  "ZORV-BACKEND-HTTP",
                  {"collection_info"}},
        FaultCase{"ALTER COLLECTION c WITH VECTOR v (HNSW (m = 8))",
                  on_info(http_status("ZORV-BACKEND-COLLECTION-NOT-FOUND", 404)),
                  "ZORV-BACKEND-COLLECTION-NOT-FOUND",
                  {"collection_info"},
                  false,
                  true},
        // A 404 whose head was cut short: only the read was sent, so the ALTER does not say it may have
        // reached the server.
        FaultCase{"ALTER COLLECTION c WITH VECTOR v (HNSW (m = 8))",
                  on_info(cut_404()),
                  "ZORV-BACKEND-COLLECTION-NOT-FOUND",
                  {"collection_info"},
                  false,
                  true},
        // The second existence check, before an UPSERT creates its collection, leaves it unsent too.
        FaultCase{"UPSERT INTO gone VALUES {id: 1, BODY: 'x'}",
                  Fault{"collection_exists", server_down(), 1},
                  "ZORV-TRANSPORT-CONNECT",
                  {"collection_exists", "collection_exists"}},
        // The limit holds without an embedder too.
        FaultCase{nested_prefetch(65), none, "ZORV-VALIDATION-NESTING", {"collection_info"}},
        // A settled target, a query without FROM and a BATCH ask the server nothing.
        FaultCase{"QUERY {indices: [1], values: [0.5]} FROM c USING s AS SPARSE", on_info(server_down()), "", {}},
        FaultCase{"BATCH { UPSERT INTO c VALUES {id: 1, vector: [1.0, 2.0]}; }", on_exists(server_down()), "", {}}));

}  // namespace prepare_fault_test
}  // namespace
}  // namespace zorv::runtime
