/*
 * Default bodies of Backend's optional operations: close and check_sendable succeed at once, and
 * optimize always fails with BackendOptimize.
 */
#include "runtime/backend.h"

#include "core/diagnostics.h"

namespace zorv::runtime {

AsyncResult<void> Backend::close() const { co_return core::Result<void>{}; }

core::Result<void> Backend::check_sendable(const plan::PlanOp& /*op*/) const { return {}; }

AsyncResult<void> Backend::optimize() const {
    co_return core::fail(core::Diag::BackendOptimize, "optimize is not supported by this backend");
}

}  // namespace zorv::runtime
