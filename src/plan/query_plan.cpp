/*
 * Gives PlanQuery its constructors, assignments, destructor and equality, all defaulted, so each
 * works member-wise on the single `node` variant; two queries are equal only when they hold the
 * same kind with equal payloads.
 */
#include "plan/query_plan.h"

#include <utility>

namespace zorv::plan {

PlanQuery::PlanQuery() = default;
PlanQuery::PlanQuery(Node node) : node(std::move(node)) {}
PlanQuery::PlanQuery(const PlanQuery& other) = default;
PlanQuery::PlanQuery(PlanQuery&& other) noexcept = default;
PlanQuery& PlanQuery::operator=(const PlanQuery& other) = default;
PlanQuery& PlanQuery::operator=(PlanQuery&& other) noexcept = default;
PlanQuery::~PlanQuery() = default;
bool operator==(const PlanQuery&, const PlanQuery&) = default;

}  // namespace zorv::plan
