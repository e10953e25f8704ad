/*
 * Builds the JSON value tree for an analyze report, holding its ok flag, plan, phase timings,
 * optional server time and usage, and results, and then turns that tree into Python objects.
 * analyze_report_to_value fills one object key by key. analyze_value_to_py converts the tree and,
 * when conversion yields null, returns serialize_error_to_py's result instead.
 */
#include "python/analyze_dict.h"

#include <cmath>
#include <utility>

#include "python/compile.h"
#include "python/serialize_error.h"
#include "runtime/result_json.h"

namespace zorv::python {
namespace {

using plan::JsonObject;
using plan::JsonValue;

// NaN or infinite timings become null, since JSON numbers cannot hold them.
JsonValue number(double value) { return std::isfinite(value) ? JsonValue(value) : JsonValue(nullptr); }

JsonValue phases_value(const runtime::AnalyzePhases& phases) {
    JsonObject out;
    out.insert_or_assign("decode_ms", number(phases.decode_ms));
    out.insert_or_assign("dispatch_ms", number(phases.dispatch_ms));
    out.insert_or_assign("parse_ms", number(phases.parse_ms));
    out.insert_or_assign("prepare_plan_ms", number(phases.prepare_plan_ms));
    out.insert_or_assign("total_ms", number(phases.total_ms));
    return out;
}

}  // namespace

JsonValue analyze_report_to_value(const runtime::AnalyzeReport& report) {
    JsonObject out;
    out.insert_or_assign("ok", JsonValue(report.ok));
    out.insert_or_assign("plan", JsonValue(report.plan));
    out.insert_or_assign("phases", phases_value(report.phases));
    // server_time_s is written only when the report has one; usage and the results are added to
    // the same object by the runtime helpers.
    if (report.server_time_s) out.insert_or_assign("server_time_s", number(*report.server_time_s));
    if (report.usage) runtime::telemetry_usage_to_value(out, report.usage);
    runtime::results_to_value(out, report.results);
    return out;
}

PyObject* analyze_value_to_py(const JsonValue& value) {
    PyObject* dict = json_value_to_py(value);
    return dict != nullptr ? dict : serialize_error_to_py();
}

}  // namespace zorv::python
