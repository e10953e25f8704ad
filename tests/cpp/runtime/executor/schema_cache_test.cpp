// The cache when the server refuses: a failed DDL operation leaves the entry where it was.
#include "runtime/executor/schema_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "core/parser/parser.h"
#include "plan/planner.h"
#include "runtime/executor/fault_backend.h"
#include "runtime/rest/rest_fixture.h"

namespace zorv::runtime {
namespace {
namespace schema_cache_test {

using rest::test::run;

// For each DDL statement, the backend's execute call fails with a 500-style refusal. The cached
// schema for "c" must come back as the very same shared pointer, so the failed operation neither
// dropped nor replaced the entry.
TEST(SchemaCacheFault, FailedDdlKeepsTheEntry) {
    const core::ZorvError refused("ZORV-BACKEND-HTTP", "Qdrant returned 500 Internal Server Error: busy",
                                  core::ErrorKind::Backend);
    for (const std::string text : {"DROP COLLECTION c", "DROP INDEX ON COLLECTION c FOR city",
                                   "ALTER COLLECTION c WITH HNSW (ef_construct = 120)"}) {
        auto backend = std::make_unique<test::FaultBackend>();
        backend->execute_failure = refused;
        auto executor = build_executor(std::move(backend), ExecutorSettings{}, nullptr);
        auto schema = std::make_shared<const protocol::CollectionSchema>();
        // The cache is seeded by hand, so the entry's pointer can be compared after the call.
        executor->schema_cache.insert("c", SchemaCacheEntry{schema, nullptr});

        // The statement text is parsed and planned, then handed to schema_for_dispatch.
        auto op = plan::plan_statement(*core::parse_statement(text));
        ASSERT_TRUE(op) << text;
        auto reply = run(schema_for_dispatch(*executor, std::move(*op)));
        ASSERT_FALSE(reply) << text;
        EXPECT_EQ(core::format_error(reply.error()), core::format_error(refused)) << text;
        // The comparison is of pointers, not schema contents: a fresh copy of the schema would
        // fail it.
        EXPECT_EQ(cached_schema(*executor, "c"), schema) << text;
    }
}

}  // namespace schema_cache_test
}  // namespace
}  // namespace zorv::runtime
