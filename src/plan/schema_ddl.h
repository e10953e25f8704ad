// Which operations change what a collection looks like to the client: its vectors, settings or
// payload indexes. A cached view of that collection is stale once one of them succeeds.
#pragma once

#include <optional>
#include <string_view>

#include "plan/plan_op.h"

namespace zorv::plan {

// The collection whose schema the operation changes: CREATE_COLLECTION, ALTER_COLLECTION,
// DROP_COLLECTION, CREATE_INDEX and DROP_INDEX name one; every other kind (shard keys included)
// changes none. The view points into `op`.
std::optional<std::string_view> schema_changed_collection(const PlanOp& op);

// The collection whose vector names the operation may carry from a cached view (the unnamed
// vectors of an UPSERT, the missing USING of a QUERY): a server that refuses the operation may be
// refusing names that the collection no longer has. The view points into `op`.
std::optional<std::string_view> vector_named_collection(const PlanOp& op);

}  // namespace zorv::plan
