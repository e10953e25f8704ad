// A Backend for executor tests that need no server: every collection exists and has one unnamed
// 2-d vector; every other call fails with ZORV-TEST until a test's subclass answers it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "runtime/backend.h"

namespace zorv::runtime::test {

// Tests subclass this class and override just the calls they need. Every call returning a result
// either reports success or fails with unused(). The existence check always returns true, and
// every description read returns the same fixed schema.
class StubBackend : public Backend {
public:
    // Makes one error, ZORV-TEST of kind Execution, that every refused call returns, so a test
    // that reaches an unexpected call fails with a recognisable code.
    static core::ZorvError unused() {
        return core::ZorvError("ZORV-TEST", "not used by these tests", core::ErrorKind::Execution);
    }

    AsyncResult<std::vector<std::string>> list_collections() const override { co_return std::unexpected(unused()); }
    // Every collection name counts as existing, whatever it is.
    AsyncResult<bool> collection_exists(std::string) const override { co_return true; }
    // The description has status "green" and one dense vector of size 2 with no name set, matching
    // the two-element vectors in the tests' statements.
    AsyncResult<protocol::CollectionSchema> collection_info(std::string) const override {
        protocol::CollectionSchema schema;
        schema.status = "green";
        protocol::DenseVectorInfo vector;
        vector.size = 2;
        schema.schema.vectors.push_back(vector);
        co_return schema;
    }
    AsyncResult<void> create_collection(std::string, plan::PlanCollectionConfig) const override {
        co_return std::unexpected(unused());
    }
    AsyncResult<void> update_collection(std::string, plan::PlanCollectionUpdate) const override {
        co_return std::unexpected(unused());
    }
    AsyncResult<void> delete_collection(std::string) const override { co_return std::unexpected(unused()); }
    AsyncResult<void> create_field_index(std::string, plan::PlanFieldIndex) const override {
        co_return std::unexpected(unused());
    }
    AsyncResult<void> delete_field_index(std::string, std::string) const override {
        co_return std::unexpected(unused());
    }
    // Every plain statement fails, so a test reaching execute without overriding it fails with
    // ZORV-TEST.
    AsyncResult<protocol::BackendReply> execute(plan::PlanOp) const override { co_return std::unexpected(unused()); }
    // The batch paths also fail unless a subclass answers them.
    AsyncResult<std::vector<protocol::BackendReply>> query_batch(std::string, std::vector<plan::PlanQueryRequest>,
                                                                 std::optional<std::uint64_t>,
                                                                 std::optional<plan::Consistency>) const override {
        co_return std::unexpected(unused());
    }
    AsyncResult<std::vector<protocol::BackendReply>> update_batch(std::string,
                                                                  const std::vector<plan::UpdateOperation>&,
                                                                  bool) const override {
        co_return std::unexpected(unused());
    }
    AsyncResult<void> update_aliases(std::vector<AliasAction>) const override { co_return std::unexpected(unused()); }
};

}  // namespace zorv::runtime::test
