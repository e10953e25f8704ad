#include "runtime/executor/bulk_upsert.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "core/diagnostics.h"
#include "core/params/ast.h"
#include "core/params/slot_rules.h"
#include "embed/embedding_dimension.h"
#include "embed/embedding_targets.h"
#include "plan/path_names.h"
#include "plan/upsert.h"
#include "runtime/executor/deadline.h"
#include "runtime/executor/dispatch.h"
#include "runtime/executor/prepare_upsert.h"

namespace zorv::runtime {

namespace {

// UPSERT INTO {collection} VALUES :rows, built directly so the name is taken as given.
core::Statement rows_template(const std::string& collection) {
    core::Upsert upsert;
    upsert.collection = collection;
    upsert.points.push_back(core::UpsertRow{core::Placeholder::named("rows")});
    return core::Statement{core::Box<core::Upsert>(std::move(upsert))};
}

core::Result<void> name_and_size(core::Upsert& upsert, const protocol::CollectionSchema& schema) {
    embed::apply_single_vector_name(upsert, schema);
    return embed::check_embedding_dimension(upsert, schema);
}

// Plain points into a known collection need neither preparation nor a planning pass. Without a
// description (the server answered its read with a failure) they go as written.
AsyncResult<protocol::StatementResult> send_direct(Executor& executor, core::Statement statement,
                                                   UpsertDescription& description) {
    core::Upsert& upsert = *statement.get<core::StatementKind::Upsert>();
    if (description.schema) {
        // A cached description may be older than the collection: a size refusal reads it afresh, once
        // a call, and the chunk is named and checked again as it was written.
        std::optional<core::Upsert> as_written;
        if (description.cached && has_unnamed_vectors(upsert)) as_written = upsert;
        auto sized = name_and_size(upsert, *description.schema);
        if (!sized && description.cached) {
            executor.schema_cache.erase(upsert.collection);
            if (as_written) upsert = std::move(*as_written);
            auto fresh = co_await upsert_description(executor, upsert.collection, DescriptionUse::Refine);
            if (!fresh) co_return std::unexpected(std::move(fresh).error());
            description = std::move(*fresh);
            sized = description.schema ? name_and_size(upsert, *description.schema) : core::Result<void>{};
        }
        if (!sized) co_return std::unexpected(std::move(sized).error());
    }
    auto lowered = plan::lower_upsert_points(upsert);
    if (!lowered) co_return std::unexpected(std::move(lowered).error());
    // Rows that went unchecked wait for the server, whose refusal of them would otherwise be lost.
    plan::UpsertOp request{.collection = upsert.collection,
                           .wait = description.unread.has_value(),
                           .request = std::move(*lowered)};
    plan::PlanOp op = plan::make_op<plan::PlanOpKind::Upsert>(std::move(request));
    auto sent = co_await with_deadline(executor, dispatch_operation(executor, std::move(op)));
    if (!sent && description.unread)
        co_return std::unexpected(failed_unrefined(std::move(sent).error(), *description.unread));
    co_return sent;
}

// A closed client and a passed deadline end the call under either on_error.
bool ends_the_call(const core::ZorvError& error) {
    return error.code == core::diag_code(core::Diag::ClientClosed) ||
           error.code == core::diag_code(core::Diag::Timeout);
}

// Binds one chunk of rows into a copy of the template and sends it as one UPSERT.
AsyncResult<protocol::StatementResult> send_chunk(Executor& executor, const core::Statement& tmpl,
                                                  core::LiteralList rows, UpsertDescription& description) {
    core::RowsSlot slot;
    slot.rows = core::Literal::list(std::move(rows));
    core::Statement statement = tmpl;
    auto bound = core::bind_statement_placeholders(statement, core::rows_param_source(slot));
    if (!bound) co_return std::unexpected(std::move(bound).error());
    if (!executor.embedder && (description.schema || description.unread)) {
        co_return co_await send_direct(executor, std::move(statement), description);
    }
    // Rows for a collection the read found missing wait for the server, as unchecked rows do.
    if (!description.schema && !description.unread) statement.get<core::StatementKind::Upsert>()->wait = true;
    co_return co_await dispatch_with_timeout(executor, std::move(statement));
}

// The error of the first refused row before `chunk_end` (an index in the rows), which fails its
// chunk as binding would: none of the chunk's rows is sent. The refusals before it are used up.
std::optional<core::ZorvError> chunk_refusal(std::vector<RefusedRow>& refused, std::vector<RefusedRow>::iterator& next,
                                             std::size_t chunk_end) {
    if (next == refused.end() || next->index >= chunk_end) return std::nullopt;
    core::ZorvError error = std::move(next->error);
    while (next != refused.end() && next->index < chunk_end) ++next;
    return error;
}

}  // namespace

AsyncResult<protocol::ExecutionReport> upsert_many(Executor& executor, std::string collection,
                                                   std::vector<core::Literal> rows, std::uint64_t batch_size,
                                                   bool continue_on_error, std::vector<RefusedRow> refused) {
    if (auto open = check_open(executor); !open) co_return std::unexpected(std::move(open).error());
    if (batch_size == 0) co_return core::fail(core::Diag::ValidationUpsertBatch, "upsert_many batch_size must be >= 1");
    // Checked as a name bound into a statement is: a name holding U+0000 is refused.
    if (auto name = core::check_printable_value(core::Literal::str(collection), std::nullopt); !name) {
        co_return std::unexpected(std::move(name).error());
    }
    if (auto name = plan::validate_collection_path_name(collection); !name) {
        co_return std::unexpected(std::move(name).error());
    }
    if (rows.empty()) co_return protocol::summarize_results({});

    const core::Statement tmpl = rows_template(collection);
    if (auto open = check_open(executor); !open) co_return std::unexpected(std::move(open).error());
    // Read once for every chunk; a read the server did not answer ends the call before any chunk is
    // sent. A missing collection sends each chunk the full way, which may create it.
    auto description = co_await upsert_description(executor, collection, DescriptionUse::Refine);
    if (!description) co_return std::unexpected(std::move(description).error());

    std::vector<protocol::StatementResult> results;
    auto next = rows.begin();
    auto next_refused = refused.begin();
    while (next != rows.end()) {
        // A close or a stop ends the chunks not yet sent, whichever path they take.
        if (auto open = check_open(executor); !open) co_return std::unexpected(std::move(open).error());
        if (auto running = co_await check_running(); !running) co_return std::unexpected(std::move(running).error());
        const auto step = std::min<std::uint64_t>(batch_size, static_cast<std::uint64_t>(rows.end() - next));
        const auto chunk_end = next + static_cast<std::ptrdiff_t>(step);
        core::Result<protocol::StatementResult> result;
        if (auto refusal = chunk_refusal(refused, next_refused, static_cast<std::size_t>(chunk_end - rows.begin()))) {
            result = std::unexpected(std::move(*refusal));
        } else {
            core::LiteralList chunk(std::make_move_iterator(next), std::make_move_iterator(chunk_end));
            result = co_await send_chunk(executor, tmpl, std::move(chunk), *description);
        }
        next = chunk_end;
        if (result) {
            results.push_back(std::move(*result));
            continue;
        }
        if (!continue_on_error || ends_the_call(result.error())) {
            co_return std::unexpected(std::move(result).error());
        }
        results.push_back(protocol::failed_statement_result("UPSERT", result.error()));
    }
    co_return protocol::summarize_results(std::move(results));
}

}  // namespace zorv::runtime
