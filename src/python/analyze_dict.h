// The dict of Client.explain_analyze.
#pragma once

#include "plan/json_value.h"
#include "python/py_ref.h"
#include "runtime/executor/analyze.h"

namespace zorv::python {

// ok, phases, plan, results, then server_time_s and usage when the server reported them, as a JSON
// value tree: every object lists its keys in ascending order. Touches no Python object, so the run
// builds it before the GIL is taken back.
plan::JsonValue analyze_report_to_value(const runtime::AnalyzeReport& report);

// The tree as nested dicts and lists. Null with ZorvExecutionError "ZORV-SERIALIZE" set when a
// value cannot be made.
PyObject* analyze_value_to_py(const plan::JsonValue& value);

}  // namespace zorv::python
