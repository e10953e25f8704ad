/*
 * Defines the Python `ExecutionReport` type. Each object embeds a `protocol::ExecutionReport` that
 * `create_report_object` constructs in place and `report_dealloc` destroys. The getters, the
 * mapping keys and `get` convert report fields to new Python objects on each access and keep
 * nothing cached. Each per-statement method first resolves its optional `stmt` index through
 * `select_statement`, then passes the selected `StatementResult` (or null) to a body. The body
 * gives an empty list, None or 0 when no statement matches or its data is of another kind. Every
 * entry point is wrapped by `guarded`, and the type object is built once and cached in
 * `report_type_cell`.
 */
#include "python/execution_report.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "python/args.h"
#include "python/collection_info.h"
#include "python/entry_guard.h"
#include "python/from_results.h"
#include "python/result_forms.h"
#include "python/scored_point.h"

namespace zorv::python {
namespace {

using protocol::ExecData;

constexpr const char* kClassDoc =
    "Execution report returned by `Client.execute()`.\n\n"
    "Wraps the typed report: `.hits()` reads the typed hits payload\n"
    "directly, while `.results` and `.telemetry` serialize on access.\n"
    "`report[\"ok\"]`, `report.count(0)`, and `report.hits()` keep working.";

// Valid only for objects of this type; every slot below assumes `self` came from
// `create_report_object`.
ExecutionReportObject* as_report(PyObject* self) { return reinterpret_cast<ExecutionReportObject*>(self); }
const protocol::ExecutionReport& report_of(PyObject* self) { return as_report(self)->report; }

// `tp_free` only releases memory, so the embedded report is destroyed first. The type is read
// before `self` is freed and released last, because an instance of a heap type holds a reference
// to it.
void report_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    std::destroy_at(&as_report(self)->report);
    type->tp_free(self);
    Py_DECREF(type);
}

// Reads the stored flag; nothing is recomputed from `failed`.
PyObject* get_ok(PyObject* self, void*) { return PyBool_FromLong(report_of(self).ok ? 1 : 0); }
PyObject* get_succeeded(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(report_of(self).succeeded); }
PyObject* get_failed(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(report_of(self).failed); }
// Telemetry is optional; without it the getter returns a new reference to None.
PyObject* get_telemetry(PyObject* self, void*) {
    const auto& telemetry = report_of(self).telemetry;
    return telemetry ? telemetry_to_dict(*telemetry).release() : Py_NewRef(Py_None);
}
// The cyclic collector would scan the young lists again and again while thousands of vectors
// are built; nothing here can form a cycle, so it waits until the list is done.
class GcPause {
public:
    // `PyGC_Disable` returns the previous state. A pause entered while the collector is already
    // off therefore leaves it off on exit.
    GcPause() : was_enabled_(PyGC_Disable() != 0) {}
    GcPause(const GcPause&) = delete;
    GcPause& operator=(const GcPause&) = delete;
    ~GcPause() {
        if (was_enabled_) PyGC_Enable();
    }

private:
    bool was_enabled_;
};

// The list is rebuilt on every access, so two reads give two separate lists.
PyObject* get_results(PyObject* self, void*) {
    const GcPause pause;
    return report_results_to_list(report_of(self).results).release();
}

// The value of one of the five mapping keys, or null without an error for any other key.
PyObject* report_lookup(PyObject* self, std::string_view key) {
    // A getter that fails also returns null, but with its error set; callers tell that apart from
    // an unknown key with `PyErr_Occurred`.
    if (key == "ok") return get_ok(self, nullptr);
    if (key == "succeeded") return get_succeeded(self, nullptr);
    if (key == "failed") return get_failed(self, nullptr);
    if (key == "results") return get_results(self, nullptr);
    if (key == "telemetry") return get_telemetry(self, nullptr);
    return nullptr;
}

PyObject* report_subscript(PyObject* self, PyObject* key_obj) {
    // A key that is not a str fails here, before any lookup.
    auto key = str_arg("__getitem__", "key", key_obj);
    if (!key) return nullptr;
    PyObject* value = report_lookup(self, *key);
    // The KeyError carries the caller's own key object, as dict does.
    if (value == nullptr && !PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key_obj);
    return value;
}

int report_contains(PyObject*, PyObject* key_obj) {
    auto key = str_arg("__contains__", "key", key_obj);
    if (!key) return -1;
    // This list must match the keys of `report_lookup`. The function gives 1 or 0, or -1 when the
    // key is not a str.
    return *key == "ok" || *key == "succeeded" || *key == "failed" || *key == "results" || *key == "telemetry";
}

PyObject* report_get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 2> specs{{{"key", true, false}, {"default", false, false}}};
    std::array<PyObject*, 2> out{};
    if (!extract_args("get", specs, args, nargs, kwnames, out)) return nullptr;
    auto key = str_arg("get", "key", out[0]);
    if (!key) return nullptr;
    PyObject* value = report_lookup(self, *key);
    // A getter error is passed on rather than replaced by the default.
    if (value != nullptr || PyErr_Occurred()) return value;
    // An omitted `default` leaves its slot null, which turns into None.
    return Py_NewRef(out[1] != nullptr ? out[1] : Py_None);
}

// Shows only counts, so no result is serialised. For example: `ExecutionReport(ok=true,
// succeeded=2, failed=0, results=2)`.
PyObject* report_repr(PyObject* self) {
    const protocol::ExecutionReport& report = report_of(self);
    std::string text = "ExecutionReport(ok=";
    text += report.ok ? "true" : "false";
    text += ", succeeded=" + std::to_string(report.succeeded);
    text += ", failed=" + std::to_string(report.failed);
    text += ", results=" + std::to_string(report.results.size()) + ")";
    return py_str(text).release();
}

// The statement `stmt` selects: negative counts from the end; null when out of range. False with
// the argument error set when `stmt` is no signed 64-bit integer.
bool select_statement(const char* method, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      const protocol::ExecutionReport& report, const protocol::StatementResult*& selected) {
    // `stmt` is optional and defaults to 0, the first statement.
    static constexpr std::array<ArgSpec, 1> specs{{{"stmt", false, false}}};
    std::array<PyObject*, 1> out{};
    // Cleared first, so every failing return leaves no stale pointer behind.
    selected = nullptr;
    if (!extract_args(method, specs, args, nargs, kwnames, out)) return false;
    std::int64_t stmt = 0;
    if (out[0] != nullptr) {
        // Floats are refused with their own message, even integral ones such as 1.0. A bool passes
        // as an int, so True selects statement 1.
        if (!PyLong_Check(out[0]) && PyFloat_Check(out[0])) {
            PyErr_Format(PyExc_TypeError, "%s() argument 'stmt' must be int, not float", method);
            return false;
        }
        // Any object with `__index__` is accepted. Its failure is replaced by a uniform TypeError
        // naming the method and the argument type.
        PyRef index = PyRef::steal(PyNumber_Index(out[0]));
        if (!index) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "%s() argument 'stmt' must be int, not %.200s", method,
                         Py_TYPE(out[0])->tp_name);
            return false;
        }
        int overflow = 0;
        // Only values beyond the signed 64-bit range raise. A large index that fits simply selects
        // nothing.
        stmt = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
        if (overflow != 0) {
            PyErr_Format(PyExc_OverflowError, "%s() argument 'stmt' does not fit a signed 64-bit integer", method);
            return false;
        }
    }
    const auto size = static_cast<std::int64_t>(report.results.size());
    // Uses Python-style negative indexing. With 3 results, -1 selects 2 and -3 selects 0. Both -4
    // (giving -1) and 3 are out of range: `selected` stays null and no error is raised.
    const std::int64_t index = stmt < 0 ? stmt + size : stmt;
    if (index >= 0 && index < size) selected = &report.results[static_cast<std::size_t>(index)];
    return true;
}

template <class T>
const T* selected_data(const protocol::StatementResult* result) {
    // Gives null for no statement, a statement without data, or data holding another alternative
    // of the variant.
    if (result == nullptr || !result->data) return nullptr;
    return std::get_if<T>(&result->data->value);
}

// Builds a list of new ScoredPoint objects. On failure it gives null with the error set. Slots not
// yet filled are null, which list deallocation accepts.
PyRef points_list(const std::vector<protocol::ScoredPoint>& hits) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(hits.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < hits.size(); ++i) {
        PyObject* point = create_scored_point_object(hits[i]);
        if (point == nullptr) return {};
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), point);
    }
    return list;
}

// Returns a fresh list on each call, so a caller changing it affects nothing else.
PyObject* empty_list() { return PyList_New(0); }

// One accessor body per method, after the statement is selected.
using Accessor = PyObject* (*)(const protocol::StatementResult* result);

PyObject* hits_body(const protocol::StatementResult* result) {
    const auto* hits = selected_data<ExecData::Hits>(result);
    // A statement without hits gives an empty list, not None.
    return hits ? points_list(hits->points).release() : empty_list();
}

PyObject* ids_body(const protocol::StatementResult* result) {
    const auto* hits = selected_data<ExecData::Hits>(result);
    if (hits == nullptr) return empty_list();
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(hits->points.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < hits->points.size(); ++i) {
        // Point ids convert through `point_id_to_py`, the same conversion shard keys use.
        PyRef id = point_id_to_py(hits->points[i].id);
        if (!id) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), id.release());
    }
    return list.release();
}

PyObject* facet_body(const protocol::StatementResult* result) {
    const auto* facet = selected_data<ExecData::Facet>(result);
    if (facet == nullptr) return empty_list();
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(facet->hits.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < facet->hits.size(); ++i) {
        // Each facet entry is a new dict with exactly the keys `value` and `count`.
        PyRef entry = PyRef::steal(PyDict_New());
        if (!entry) return nullptr;
        PyRef value = facet_value_to_py(facet->hits[i].value);
        PyRef count = PyRef::steal(PyLong_FromUnsignedLongLong(facet->hits[i].count));
        if (!value || !count || PyDict_SetItemString(entry.get(), "value", value.get()) < 0 ||
            PyDict_SetItemString(entry.get(), "count", count.get()) < 0) {
            return nullptr;
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry.release());
    }
    return list.release();
}

PyObject* count_body(const protocol::StatementResult* result) {
    // Count data gives its count. Mutation data gives its optional count, or 0 when unset. Any
    // other data, and a missing statement, give 0.
    if (const auto* count = selected_data<ExecData::Count>(result)) return PyLong_FromUnsignedLongLong(count->count);
    const auto* mutation = selected_data<ExecData::Mutation>(result);
    return PyLong_FromUnsignedLongLong(mutation != nullptr ? mutation->count.value_or(0) : 0);
}

PyObject* groups_body(const protocol::StatementResult* result) {
    const auto* groups = selected_data<ExecData::Groups>(result);
    if (groups == nullptr) return empty_list();
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(groups->groups.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < groups->groups.size(); ++i) {
        PyRef entry = PyRef::steal(PyDict_New());
        if (!entry) return nullptr;
        // Each group becomes `{"id", "hits"}`, with its hits built by the same `points_list` as
        // `hits()`.
        PyRef id = group_id_to_py(groups->groups[i].id);
        PyRef hits = points_list(groups->groups[i].hits);
        if (!id || !hits || PyDict_SetItemString(entry.get(), "id", id.get()) < 0 ||
            PyDict_SetItemString(entry.get(), "hits", hits.get()) < 0) {
            return nullptr;
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry.release());
    }
    return list.release();
}

PyObject* collections_body(const protocol::StatementResult* result) {
    const auto* names = selected_data<ExecData::Collections>(result);
    if (names == nullptr) return empty_list();
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(names->names.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < names->names.size(); ++i) {
        PyRef name = py_str(names->names[i]);
        if (!name) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), name.release());
    }
    return list.release();
}

PyObject* collection_body(const protocol::StatementResult* result) {
    const auto* info = selected_data<ExecData::Collection>(result);
    // Unlike the list accessors, this one gives None when the statement holds no collection
    // schema.
    return info ? collection_info_to_dict(info->schema).release() : Py_NewRef(Py_None);
}

PyObject* shard_keys_body(const protocol::StatementResult* result) {
    const auto* keys = selected_data<ExecData::ShardKeys>(result);
    if (keys == nullptr) return empty_list();
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(keys->keys.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < keys->keys.size(); ++i) {
        PyRef key = point_id_to_py(keys->keys[i]);
        if (!key) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), key.release());
    }
    return list.release();
}

PyObject* quotas_body(const protocol::StatementResult* result) {
    const auto* quotas = selected_data<ExecData::Quotas>(result);
    // Gives None when the statement holds no quota config.
    return quotas ? quota_config_to_dict(quotas->config).release() : Py_NewRef(Py_None);
}

// Shares the argument handling across all accessors. `method` names the Python method in argument
// errors.
template <Accessor body>
PyObject* accessor_entry(const char* method, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    const protocol::StatementResult* selected = nullptr;
    if (!select_statement(method, args, nargs, kwnames, report_of(self), selected)) return nullptr;
    return body(selected);
}

// Pairs `<name>_entry` with `<name>_body`, so every accessor body must follow that naming. `#name`
// becomes the method name used in argument errors.
#define ZORV_ACCESSOR(name) \
    PyObject* name##_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) { \
        return accessor_entry<name##_body>(#name, self, args, nargs, kwnames); \
    }
ZORV_ACCESSOR(hits)
ZORV_ACCESSOR(ids)
ZORV_ACCESSOR(facet)
ZORV_ACCESSOR(count)
ZORV_ACCESSOR(groups)
ZORV_ACCESSOR(collections)
ZORV_ACCESSOR(collection)
ZORV_ACCESSOR(shard_keys)
ZORV_ACCESSOR(quotas)
#undef ZORV_ACCESSOR

PyObject* points_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Reuses the hits body, but reports argument errors as `points`.
    return accessor_entry<hits_body>("points", self, args, nargs, kwnames);
}

// Registered with METH_CLASS, so the ignored first argument is the class; the result is always the
// base type, never a subclass.
PyObject* from_results_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr std::array<ArgSpec, 1> specs{{{"results", true, false}}};
    std::array<PyObject*, 1> out{};
    if (!extract_args("from_results", specs, args, nargs, kwnames, out)) return nullptr;
    std::optional<protocol::ExecutionReport> report = report_from_results(out[0]);
    // An empty optional from the conversion ends the call with null.
    if (!report) return nullptr;
    return create_report_object(std::move(*report));
}

// Every method uses the fastcall convention with keyword names.
constexpr int kFast = METH_FASTCALL | METH_KEYWORDS;

// `guarded_method` casts every entry to `PyCFunction`. The flags tell the interpreter the real
// signature, so each flag must match its function.
PyMethodDef report_methods[] = {
    {"from_results", guarded_method<from_results_entry>(), kFast | METH_CLASS, kFromResultsDoc},
    {"hits", guarded_method<hits_entry>(), kFast,
     "hits($self, stmt=0)\n--\n\nTyped `ScoredPoint` hits for statement `stmt` (default first)."},
    {"points", guarded_method<points_entry>(), kFast, "points($self, stmt=0)\n--\n\nAlias for `hits`."},
    {"ids", guarded_method<ids_entry>(), kFast,
     "ids($self, stmt=0)\n--\n\nPoint ids (`int` or `str`) for statement `stmt`."},
    {"facet", guarded_method<facet_entry>(), kFast,
     "facet($self, stmt=0)\n--\n\nFacet entries (`[{value, count}, \xE2\x80\xA6]`) for statement `stmt`."},
    {"count", guarded_method<count_entry>(), kFast,
     "count($self, stmt=0)\n--\n\nCount integer for statement `stmt`; `0` when the statement carries no\ncount."},
    {"groups", guarded_method<groups_entry>(), kFast,
     "groups($self, stmt=0)\n--\n\n`GROUP BY` groups for statement `stmt`: `[{id, hits: [ScoredPoint, "
     "\xE2\x80\xA6]}]`."},
    {"collections", guarded_method<collections_entry>(), kFast,
     "collections($self, stmt=0)\n--\n\n`SHOW COLLECTIONS` names for statement `stmt`."},
    {"collection", guarded_method<collection_entry>(), kFast,
     "collection($self, stmt=0)\n--\n\n`SHOW COLLECTION` metadata as a dict, or `None`."},
    {"shard_keys", guarded_method<shard_keys_entry>(), kFast,
     "shard_keys($self, stmt=0)\n--\n\n`SHOW SHARD KEYS` keys (`str` or `int`) for statement `stmt`."},
    {"quotas", guarded_method<quotas_entry>(), kFast,
     "quotas($self, stmt=0)\n--\n\n`SHOW QUOTAS` configuration as a dict, or `None`."},
    {"get", guarded_method<report_get>(), kFast,
     "get($self, key, default=None)\n--\n\n`dict`-style `get` over the same keys as `report[key]`."},
    {nullptr, nullptr, 0, nullptr},
};

// No setter is given, so assigning any of these attributes raises AttributeError.
PyGetSetDef report_getset[] = {
    {"ok", guarded<get_ok>, nullptr, "Whether every statement succeeded (`failed == 0`).", nullptr},
    {"succeeded", guarded<get_succeeded>, nullptr, "Number of successful statements.", nullptr},
    {"failed", guarded<get_failed>, nullptr, "Number of failed statements.", nullptr},
    {"telemetry", guarded<get_telemetry>, nullptr,
     "Aggregated server telemetry (`time_s` plus hardware and inference\n`usage`) as a dict, or `None` when the "
     "backend reported none.",
     nullptr},
    {"results", guarded<get_results>, nullptr,
     "One serialized dict (`{ok, operation, message, data?, telemetry?}`)\nper statement, in execution order.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Both `mp_subscript` and `sq_contains` are set: `report[key]` and `key in report` work over the
// same five keys.
PyType_Slot report_slots[] = {
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {Py_tp_dealloc, guarded_slot<report_dealloc>()},
    {Py_tp_methods, report_methods},
    {Py_tp_getset, report_getset},
    {Py_mp_subscript, guarded_slot<report_subscript>()},
    {Py_sq_contains, guarded_slot<report_contains>()},
    {Py_tp_repr, guarded_slot<report_repr>()},
    {0, nullptr},
};

// No constructor and no subclassing: reports come from execution calls and `from_results`.
PyType_Spec report_spec = {
    "pyzorv.ExecutionReport",
    static_cast<int>(sizeof(ExecutionReportObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    report_slots,
};

// Holds one strong reference to the type, set on first use and never released.
PyObject* report_type_cell = nullptr;

}  // namespace

PyObject* execution_report_type_object() {
    if (report_type_cell != nullptr) return report_type_cell;
    PyObject* type = PyType_FromSpec(&report_spec);
    if (type == nullptr) return nullptr;
    // Checks the cell again after building, in case it was filled while the type was being made.
    // The newer type is then dropped, so one type object is handed out.
    if (report_type_cell != nullptr) {
        Py_DECREF(type);
        return report_type_cell;
    }
    // Set after creation, so messages that read `tp_name` show `ExecutionReport`. The dotted spec
    // name has already given the type its `__module__`.
    reinterpret_cast<PyTypeObject*>(type)->tp_name = "ExecutionReport";
    report_type_cell = type;
    return report_type_cell;
}

// `tp_alloc` runs no C++ constructor, so the report is move-constructed into the object's storage
// with placement new. Returns a new reference, or null on failure.
PyObject* create_report_object(protocol::ExecutionReport report) {
    auto* type = reinterpret_cast<PyTypeObject*>(execution_report_type_object());
    if (type == nullptr) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    new (&as_report(self)->report) protocol::ExecutionReport(std::move(report));
    return self;
}

// Adds ScoredPoint, then ExecutionReport. It stops at the first failure and returns -1, leaving
// any earlier class already added.
int register_result_classes(PyObject* module, AddModuleName add) {
    PyObject* point = scored_point_type_object();
    if (point == nullptr || add(module, "ScoredPoint", point) < 0) return -1;
    PyObject* report = execution_report_type_object();
    if (report == nullptr || add(module, "ExecutionReport", report) < 0) return -1;
    return 0;
}

}  // namespace zorv::python
