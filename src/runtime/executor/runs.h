// Statement lists on the executor: the run loop that groups compatible neighbours into batch calls,
// and the entry points for script text, lists of texts and parsed statements.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ast/statement.h"
#include "core/params/splices.h"
#include "protocol/response.h"
#include "runtime/executor.h"

namespace zorv::runtime {

// The splices of the bound text a statement was parsed from, shared by every statement of that
// text; null for a statement that was not bound text.
using SharedSplices = std::shared_ptr<const core::SpliceMap>;

// `splices`, when not empty, holds one entry per statement: errors found before a statement is
// sent then point into the text the caller wrote.
AsyncResult<std::vector<protocol::StatementResult>> run_statements(Executor& executor,
                                                                   std::vector<core::Statement> statements,
                                                                   bool continue_on_error,
                                                                   std::vector<SharedSplices> splices = {});

// The closed check, then run_statements under the executor's deadline.
AsyncResult<std::vector<protocol::StatementResult>> run_with_timeout(Executor& executor,
                                                                     std::vector<core::Statement> statements,
                                                                     bool continue_on_error,
                                                                     std::vector<SharedSplices> splices = {});

// A text made by text binding comes with its splices, which point parse errors back into the text
// the caller wrote; `splices` of execute_many, when not empty, has one map per text.
AsyncResult<protocol::ExecutionReport> execute_script(Executor& executor, std::string script, bool continue_on_error,
                                                      core::SpliceMap splices = {});

AsyncResult<protocol::ExecutionReport> execute_many(Executor& executor, std::vector<std::string> texts,
                                                    bool continue_on_error, std::vector<core::SpliceMap> splices = {});

}  // namespace zorv::runtime
