// The copy and the comparison of a plan operation, apart from plan_op.cpp: each instantiates the
// members of every operation, and together they would make one slow file.
#include "plan/plan_op.h"

namespace zorv::plan {

PlanOp::PlanOp(const PlanOp& other) = default;
bool operator==(const PlanOp&, const PlanOp&) = default;

}  // namespace zorv::plan
