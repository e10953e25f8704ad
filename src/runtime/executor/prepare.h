// Statement preparation: what a statement needs from the server's view of its collection or from
// the embedder before it is planned (vector names, client-side embeddings, CREATE COLLECTION
// completion, ALTER checks, automatic collection creation for UPSERT, dimension checks).
#pragma once

#include <optional>

#include "core/ast/statement.h"
#include "runtime/executor.h"
#include "runtime/executor/description_read.h"

namespace zorv::runtime {

struct PreparedStatement {
    core::Statement statement;
    // The failed read of a description that would only have refined the statement, which goes as
    // written: its own failure names the read (failed_unrefined).
    std::optional<UnreadDescription> unread;
};

// Takes a bound statement and returns the statement to plan. The caller keeps `executor` alive.
AsyncResult<PreparedStatement> prepare_statement(Executor& executor, core::Statement statement);

}  // namespace zorv::runtime
