#include "plan/plan_op.h"

#include <array>

namespace zorv::plan {

namespace {

constexpr std::array<std::string_view, kPlanOpKindCount> kPlanOpNames = {
    "QUERY",
    "QUERY_GROUPS",
    "GET_POINTS",
    "SCROLL",
    "COUNT",
    "FACET",
    "UPSERT",
    "DELETE",
    "UPDATE_PAYLOAD",
    "OVERWRITE_PAYLOAD",
    "CLEAR_PAYLOAD",
    "DELETE_PAYLOAD",
    "UPDATE_VECTOR",
    "DELETE_VECTOR",
    "CREATE_COLLECTION",
    "ALTER_COLLECTION",
    "DROP_COLLECTION",
    "CREATE_INDEX",
    "DROP_INDEX",
    "CREATE_SHARD_KEY",
    "DROP_SHARD_KEY",
    "SHOW_SHARD_KEYS",
    "SHOW_COLLECTIONS",
    "SHOW_COLLECTION",
    "CROSS_RERANK",
    "SHOW_QUOTAS",
    "SET_QUOTA",
    "BATCH",
};

}  // namespace

std::string_view plan_op_name(PlanOpKind kind) { return kPlanOpNames[static_cast<std::size_t>(kind)]; }

PlanOp::PlanOp() = default;
PlanOp::PlanOp(Node node) : node(std::move(node)) {}
PlanOp::PlanOp(PlanOp&& other) noexcept = default;
PlanOp& PlanOp::operator=(PlanOp&& other) noexcept = default;
PlanOp::~PlanOp() = default;
// A copy, then a move: the variant's own copy assignment instantiates an assignment and a copy of
// every operation, which costs more to compile than everything else here.
PlanOp& PlanOp::operator=(const PlanOp& other) {
    if (this != &other) *this = PlanOp(other);
    return *this;
}

}  // namespace zorv::plan
