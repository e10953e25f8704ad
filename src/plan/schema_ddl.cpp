/*
 * Each function switches on the operation's kind and, for the kinds it lists, returns the
 * `collection` field of that kind's payload; every other kind yields nothing.
 */
#include "plan/schema_ddl.h"

namespace zorv::plan {

std::optional<std::string_view> schema_changed_collection(const PlanOp& op) {
    switch (op.kind()) {
        case PlanOpKind::CreateCollection: return op.get<PlanOpKind::CreateCollection>().collection;
        case PlanOpKind::AlterCollection: return op.get<PlanOpKind::AlterCollection>().collection;
        case PlanOpKind::DropCollection: return op.get<PlanOpKind::DropCollection>().collection;
        case PlanOpKind::CreateIndex: return op.get<PlanOpKind::CreateIndex>().collection;
        case PlanOpKind::DropIndex: return op.get<PlanOpKind::DropIndex>().collection;
        // Shard key, read, SHOW and point mutation kinds land here, and so does BATCH, whose
        // members are not looked into.
        default: return std::nullopt;
    }
}

std::optional<std::string_view> vector_named_collection(const PlanOp& op) {
    switch (op.kind()) {
        case PlanOpKind::Query: return op.get<PlanOpKind::Query>().collection;
        case PlanOpKind::QueryGroups: return op.get<PlanOpKind::QueryGroups>().collection;
        case PlanOpKind::Upsert: return op.get<PlanOpKind::Upsert>().collection;
        // Only QUERY, QUERY_GROUPS and UPSERT name one; BATCH and every other mutation return
        // nothing.
        default: return std::nullopt;
    }
}

}  // namespace zorv::plan
