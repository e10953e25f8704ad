// Bulk upsert: rows sent in chunks of batch_size as UPSERT INTO {collection} VALUES :rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ast/literal.h"
#include "core/error.h"
#include "protocol/response.h"
#include "runtime/executor.h"

namespace zorv::runtime {

// A row refused before the call, by its index in `rows`: the chunk that holds it fails with
// `error` and sends nothing.
struct RefusedRow {
    std::size_t index = 0;
    core::ZorvError error;
};

// `rows` holds one Dict literal per point ({id, vector or vectors, ...payload}); `refused` is in
// ascending index order.
AsyncResult<protocol::ExecutionReport> upsert_many(Executor& executor, std::string collection,
                                                   std::vector<core::Literal> rows, std::uint64_t batch_size,
                                                   bool continue_on_error, std::vector<RefusedRow> refused = {});

}  // namespace zorv::runtime
