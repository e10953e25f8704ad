/*
 * Turns a plan operation and its decoded backend reply into a StatementResult: an operation name,
 * a readable message and the typed data the caller keeps. It also folds a list of such results
 * into one ExecutionReport. operation_result picks the message and data for each operation kind,
 * and query_batch_result and update_run_results do the same for members of a batch.
 * failed_statement_result builds the failing form, and summarize_results counts successes and sums
 * the telemetry of all results. score_f64 converts a server f32 score into the f64 that its
 * shortest decimal text names.
 */
#include "protocol/response.h"

#include <array>
#include <charconv>
#include <string>
#include <system_error>

#include "core/diagnostics.h"

namespace zorv::protocol {
namespace {

using plan::PlanOpKind;

// The message templates hold one "{}".
std::string fill(std::string_view pattern, std::string_view value) {
    // Splices value in place of the first "{}": for pattern "Found {} hits" and value "3", the
    // text before it ("Found "), then "3", then what follows the two placeholder characters ("
    // hits") give "Found 3 hits".
    const std::size_t at = pattern.find("{}");
    std::string out(pattern.substr(0, at));
    out += value;
    out += pattern.substr(at + 2);
    return out;
}
// Numbers are printed in decimal by std::to_string before splicing.
std::string fill(std::string_view pattern, std::uint64_t n) { return fill(pattern, std::to_string(n)); }

template <class T>
std::uint64_t size_if(const std::optional<ExecData>& data, auto T::*member) {
    if (!data) return 0;
    const T* held = std::get_if<T>(&data->value);
    return held ? (held->*member).size() : 0;
}

// The point list of an UPSERT operation joins the plan with its lowering; until then the
// operation carries no points to count.
template <class Op>
std::uint64_t upsert_point_count(const Op& op) {
    // Checked at compile time: an Op type with request.points compiles to its size and any other
    // to the constant 0, so the Upsert case below compiles either way.
    if constexpr (requires { op.request.points.size(); }) {
        return op.request.points.size();
    } else {
        return 0;
    }
}

// A grouped query asks for LIMIT + OFFSET groups; the first OFFSET are dropped here.
void drop_leading_groups(std::optional<ExecData>& data, std::uint64_t offset) {
    // With no data, a zero offset or data that is not Groups, the reply is left untouched.
    if (!data || offset == 0) return;
    auto* groups = std::get_if<ExecData::Groups>(&data->value);
    if (!groups) return;
    auto& list = groups->groups;
    // An offset of 2 on five groups erases the first two and keeps three; an offset of five or
    // more empties the list instead of erasing past its end.
    if (offset < list.size()) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(offset));
    } else {
        list.clear();
    }
}

// The number a COUNT statement reports: a Count reply gives its count and a Mutation gives its
// count when known; anything else, including no data, gives 0.
std::uint64_t reply_count(const std::optional<ExecData>& data) {
    if (!data) return 0;
    if (const auto* count = std::get_if<ExecData::Count>(&data->value)) return count->count;
    if (const auto* mutation = std::get_if<ExecData::Mutation>(&data->value)) return mutation->count.value_or(0);
    return 0;
}

// Every success built in this file goes through here, so ok is true and the operation name is
// copied into an owned string.
StatementResult ok_result(std::string_view operation, std::string message, std::optional<ExecData> data,
                          std::optional<Telemetry> telemetry) {
    return StatementResult{.ok = true,
                           .operation = std::string(operation),
                           .message = std::move(message),
                           .data = std::move(data),
                           .telemetry = std::move(telemetry)};
}

ExecData mutation(std::optional<std::uint64_t> count) { return ExecData{ExecData::Mutation{count}}; }

}  // namespace

core::Result<StatementResult> operation_result(const plan::PlanOp& op, BackendReply reply) {
    const PlanOpKind kind = op.kind();
    const std::string_view name = plan::plan_op_name(kind);
    auto& data = reply.data;
    auto& telemetry = reply.telemetry;
    switch (kind) {
        case PlanOpKind::Query:
        case PlanOpKind::GetPoints:
        case PlanOpKind::Scroll: {
            // Query, GetPoints and Scroll share one message that counts the Hits points; another
            // data kind reads as 0 hits but is still passed on unchanged.
            std::string message = fill("Found {} hits", size_if<ExecData::Hits>(data, &ExecData::Hits::points));
            return ok_result(name, std::move(message), std::move(data), std::move(telemetry));
        }
        case PlanOpKind::QueryGroups: {
            // The offset is applied before counting, so the message reports only the groups kept:
            // five groups in the reply with offset 2 report "Found 3 group(s)".
            drop_leading_groups(data, op.get<PlanOpKind::QueryGroups>().offset);
            std::string message = fill("Found {} group(s)", size_if<ExecData::Groups>(data, &ExecData::Groups::groups));
            return ok_result(name, std::move(message), std::move(data), std::move(telemetry));
        }
        case PlanOpKind::Count: {
            const std::uint64_t n = reply_count(data);
            // The reply's data is replaced by a Count holding the same number, so a Mutation reply
            // with count 7 comes out as Count{7} with the message "Count: 7".
            return ok_result(name, fill("Count: {}", n), ExecData{ExecData::Count{n}}, std::move(telemetry));
        }
        case PlanOpKind::Facet: {
            std::string message = fill("Found {} facet hit(s)", size_if<ExecData::Facet>(data, &ExecData::Facet::hits));
            return ok_result(name, std::move(message), std::move(data), std::move(telemetry));
        }
        case PlanOpKind::Upsert: {
            // The point count comes from the planned operation, not from the reply, whose data is
            // dropped here.
            const std::uint64_t n = upsert_point_count(op.get<PlanOpKind::Upsert>());
            return ok_result(name, fill("Upserted {} point(s)", n), mutation(n), std::move(telemetry));
        }
        case PlanOpKind::Delete:
        case PlanOpKind::UpdatePayload:
        case PlanOpKind::OverwritePayload:
        case PlanOpKind::ClearPayload:
        case PlanOpKind::DeletePayload:
        case PlanOpKind::UpdateVector:
        case PlanOpKind::DeleteVector:
            // These kinds report no count: the message is the operation name followed by " ok",
            // the data is a Mutation with an unknown count, and the reply's data is dropped.
            return ok_result(name, fill("{} ok", name), mutation(std::nullopt), std::move(telemetry));
        case PlanOpKind::CreateCollection:
        case PlanOpKind::AlterCollection:
        case PlanOpKind::DropCollection:
        case PlanOpKind::CreateIndex:
        case PlanOpKind::DropIndex:
        case PlanOpKind::CreateShardKey:
        case PlanOpKind::DropShardKey:
        // Schema and batch operations keep no data at all, only the telemetry.
        case PlanOpKind::Batch: return ok_result(name, fill("{} ok", name), std::nullopt, std::move(telemetry));
        case PlanOpKind::ShowShardKeys:
            return ok_result(name, "Shard keys listed", std::move(data), std::move(telemetry));
        case PlanOpKind::ShowCollections: {
            std::string message =
                fill("Found {} collection(s)", size_if<ExecData::Collections>(data, &ExecData::Collections::names));
            return ok_result(name, std::move(message), std::move(data), std::move(telemetry));
        }
        case PlanOpKind::ShowCollection:
            return ok_result(name, fill("{} ok", name), std::move(data), std::move(telemetry));
        case PlanOpKind::ShowQuotas:
            return ok_result(name, "Quota configuration shown", std::move(data), std::move(telemetry));
        case PlanOpKind::SetQuota:
            return ok_result(name, "Quota configuration updated", std::move(data), std::move(telemetry));
        case PlanOpKind::CrossRerank: break;
    }
    // CrossRerank breaks out of the switch and reaches this failure instead of returning a result.
    return core::fail(core::Diag::CrossRerank, "CROSS RERANK must be executed client-side, not via a Qdrant route");
}

StatementResult query_batch_result(BackendReply reply) {
    std::string message = fill("Found {} hits", size_if<ExecData::Hits>(reply.data, &ExecData::Hits::points));
    // Batch members are named QUERY whatever their data holds, and their message counts Hits
    // points like a single query.
    return ok_result("QUERY", std::move(message), std::move(reply.data), std::move(reply.telemetry));
}

StatementResult update_run_results(plan::PlanOpKind kind, std::uint64_t upsert_points, BackendReply reply) {
    const std::string_view name = plan::plan_op_name(kind);
    // The reply's data is never used; an upsert's count is the one the caller passes in.
    if (kind == PlanOpKind::Upsert) {
        return ok_result(name, fill("Upserted {} point(s)", upsert_points), mutation(upsert_points),
                         std::move(reply.telemetry));
    }
    return ok_result(name, fill("{} ok", name), mutation(std::nullopt), std::move(reply.telemetry));
}

StatementResult failed_statement_result(std::string_view operation, const core::ZorvError& error) {
    // Data and telemetry stay empty, so a failed statement adds nothing to the report's telemetry
    // totals.
    return StatementResult{.ok = false, .operation = std::string(operation), .message = core::format_error(error)};
}

StatementResult failed_statement_result(const plan::PlanOp& op, const core::ZorvError& error) {
    return failed_statement_result(plan::plan_op_name(op.kind()), error);
}

ExecutionReport summarize_results(std::vector<StatementResult> results) {
    ExecutionReport report;
    std::optional<double> time_total;
    std::optional<Usage> usage_total;
    for (const StatementResult& result : results) {
        // Success is counted before the telemetry check, so results without telemetry still count.
        if (result.ok) ++report.succeeded;
        if (!result.telemetry) continue;
        // time_total stays empty until some result reports a time: times of 0.5 s and 0.25 s sum
        // to 0.75 s, and no times at all leave it empty rather than 0.
        if (result.telemetry->time_s) time_total = time_total.value_or(0.0) + *result.telemetry->time_s;
        if (const auto& usage = result.telemetry->usage) {
            // The first usage seen is copied as the starting total, and each later one is combined
            // with it through merge_usage.
            usage_total = usage_total ? merge_usage(*usage_total, *usage) : *usage;
        }
    }
    // Three results with two successes give failed 1 and ok false; an empty list gives 0 and 0, so
    // ok stays true.
    report.failed = results.size() - report.succeeded;
    report.ok = report.failed == 0;
    // The report gets telemetry only when at least one result supplied a time or a usage.
    if (time_total || usage_total) report.telemetry = Telemetry{time_total, std::move(usage_total)};
    report.results = std::move(results);
    return report;
}

double score_f64(float score) noexcept {
    // The shortest digits that name the float, read back as a double. Plain or exponent form
    // names the same value; fixed notation would print the exact binary value of large floats.
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), score);
    // If formatting fails, the float is widened directly, which keeps its exact binary value.
    if (written.ec != std::errc{}) return static_cast<double>(score);
    double out = 0.0;
    const auto parsed = std::from_chars(buffer.data(), written.ptr, out);
    // The parse must consume every written character; otherwise the directly widened float is
    // returned.
    if (parsed.ec != std::errc{} || parsed.ptr != written.ptr) return static_cast<double>(score);
    return out;
}

ExecData::ExecData() = default;
ExecData::ExecData(Value value) : value(std::move(value)) {}
ExecData::ExecData(const ExecData& other) = default;
ExecData::ExecData(ExecData&& other) noexcept = default;
ExecData& ExecData::operator=(const ExecData& other) = default;
ExecData& ExecData::operator=(ExecData&& other) noexcept = default;
ExecData::~ExecData() = default;
// Defaulted equality compares the variant, so two ExecData are equal only when they hold the same
// alternative with equal members.
bool operator==(const ExecData&, const ExecData&) = default;

}  // namespace zorv::protocol
