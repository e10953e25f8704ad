/*
 * Turns a core error into a Python exception of a class taken from a package module, and sets it
 * as the current Python error. `raise_zorv_error` formats the message and takes the GIL. It then
 * imports the module that `set_exception_module` recorded and reads the class from it. When that
 * fails while `interpreter_finalizing()` is true, it uses the strong references
 * `keep_exception_classes_for_exit` stored. A class found is called with five positional
 * arguments: message, code, kind, span and fields. With no class, a builtin SyntaxError,
 * ValueError or RuntimeError is raised and the same data is set on it as attributes.
 */
#include "python/errors.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "python/shutdown_gate.h"

namespace zorv::python {
namespace {

// `call_once` lets the first `set_exception_module` call win; later calls do nothing, even with a
// different name.
std::once_flag exception_module_once;
// Only the pointer is stored, not the text, so the string it names must outlive every lookup.
// Release/acquire ordering lets `lookup_class` on another thread see the stored pointer.
std::atomic<const char*> exception_module{nullptr};

// Compares by content with `strcmp`, so any equal string matches, not only the constants. The
// syntax name maps to SyntaxError and the validation name to ValueError. Execution, transport,
// backend and unknown names all map to RuntimeError.
PyObject* fallback_class(const char* class_name) {
    if (std::strcmp(class_name, kSyntaxErrorClass) == 0) return PyExc_SyntaxError;
    if (std::strcmp(class_name, kValidationErrorClass) == 0) return PyExc_ValueError;
    return PyExc_RuntimeError;
}

// Builds a `(start, end)` tuple with format "K" (unsigned long long), so offsets keep their full
// 64-bit range. Gives None when the error has no span.
PyRef span_object(const core::ZorvError& error) {
    if (!error.span) return PyRef::borrow(Py_None);
    return PyRef::steal(Py_BuildValue("(KK)", static_cast<unsigned long long>(error.span->start),
                                      static_cast<unsigned long long>(error.span->end)));
}

// Copies the error's string fields into a dict. A pair that fails to convert or insert is dropped
// and its error cleared, so the dict can hold fewer keys than `error.fields`. A repeated key keeps
// the later value. Only a failing `PyDict_New` gives null.
PyRef fields_dict(const core::ZorvError& error) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return dict;
    for (const auto& [key, value] : error.fields) {
        PyRef k = py_str(key);
        PyRef v = py_str(value);
        if (!k || !v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) PyErr_Clear();
    }
    return dict;
}

// The exception class from the recorded package, or null (no Python error left set).
PyRef lookup_class(const char* class_name) {
    // Acquire pairs with the release in `set_exception_module`.
    const char* module_name = exception_module.load(std::memory_order_acquire);
    // Until a module name is recorded, no class can be found and every error takes the builtin
    // path.
    if (module_name == nullptr) return {};
    PyRef module = PyRef::steal(PyImport_ImportModule(module_name));
    if (!module) {
        PyErr_Clear();
        return {};
    }
    PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), class_name));
    if (!cls) {
        PyErr_Clear();
        return {};
    }
    // An attribute that is not a type is dropped without an error set, which sends the caller to
    // the fallback.
    if (!PyType_Check(cls.get())) return {};
    return cls;
}

// The position in this array is the index into `classes_at_exit`; the two must stay in the same
// order.
constexpr std::array kClassNames = {kSyntaxErrorClass, kValidationErrorClass, kExecutionErrorClass,
                                    kTransportErrorClass, kBackendErrorClass};

// Strong references, never released: the exit hook fills them, the GIL guards them.
std::array<PyObject*, kClassNames.size()> classes_at_exit{};

// Gives a borrowed reference, or null when the name is not one of the five or the exit hook never
// found that class.
PyRef class_kept_for_exit(const char* class_name) {
    for (std::size_t i = 0; i < kClassNames.size(); ++i) {
        if (std::strcmp(kClassNames[i], class_name) == 0) return PyRef::borrow(classes_at_exit[i]);
    }
    return {};
}

// A null value means building it failed. Both that error and a failing setattr are cleared, so a
// missing attribute never blocks the exception itself from being raised.
void set_attr_or_clear(PyObject* obj, const char* name, PyObject* value) {
    if (value == nullptr || PyObject_SetAttrString(obj, name, value) < 0) PyErr_Clear();
}

void raise_with_class(PyObject* cls, const std::string& message, const core::ZorvError& error, std::string_view kind,
                      PyRef fields) {
    // Catches a kept or imported type that is not an exception class before it is called.
    if (!PyExceptionClass_Check(cls)) {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
        return;
    }
    PyRef msg = py_str(message);
    PyRef code = py_str(error.code);
    PyRef kind_text = py_str(kind);
    PyRef span = span_object(error);
    // Any conversion failure returns with that conversion's own Python error current.
    if (!msg || !code || !kind_text || !span) return;
    // The constructor receives the positional arguments (message, code, kind, span, fields) in
    // this order.
    PyRef args = PyRef::steal(PyTuple_Pack(5, msg.get(), code.get(), kind_text.get(), span.get(), fields.get()));
    if (!args) return;
    PyRef instance = PyRef::steal(PyObject_Call(cls, args.get(), nullptr));
    if (!instance) return;  // the constructor's own exception stands
    // The exception is raised with the instance's own type, so a constructor that builds a
    // subclass keeps it.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())), instance.get());
}

// Calls the builtin with the message as its only argument, then attaches the package's attributes
// one by one; each attribute that cannot be set is skipped.
void raise_fallback(const char* class_name, const std::string& message, const core::ZorvError& error,
                    std::string_view kind) {
    PyRef msg = py_str(message);
    if (!msg) return;
    PyObject* base = fallback_class(class_name);
    PyRef instance = PyRef::steal(PyObject_CallOneArg(base, msg.get()));
    if (!instance) return;
    PyObject* obj = instance.get();
    set_attr_or_clear(obj, "code", py_str(error.code).get());
    set_attr_or_clear(obj, "kind", py_str(kind).get());
    set_attr_or_clear(obj, "span", span_object(error).get());
    set_attr_or_clear(obj, "fields", fields_dict(error).get());
    // Only the first `request_id` field also becomes its own attribute; it stays in the `fields`
    // dict as well.
    for (const auto& [key, value] : error.fields) {
        if (key == "request_id") {
            set_attr_or_clear(obj, "request_id", py_str(value).get());
            break;
        }
    }
    PyErr_SetObject(base, obj);
}

}  // namespace

// Lex and Parse share the syntax class. The final return covers a kind value outside the listed
// enumerators.
const char* error_class_for_kind(core::ErrorKind kind) {
    switch (kind) {
        case core::ErrorKind::Lex:
        case core::ErrorKind::Parse: return kSyntaxErrorClass;
        case core::ErrorKind::Validation: return kValidationErrorClass;
        case core::ErrorKind::Execution: return kExecutionErrorClass;
        case core::ErrorKind::Transport: return kTransportErrorClass;
        case core::ErrorKind::Backend: return kBackendErrorClass;
    }
    return kExecutionErrorClass;
}

// Fills only empty slots, so repeated calls keep the first class found and take no second
// reference. A class not found stays null and is tried again on the next call.
void keep_exception_classes_for_exit() {
    for (std::size_t i = 0; i < kClassNames.size(); ++i) {
        if (classes_at_exit[i] == nullptr) classes_at_exit[i] = lookup_class(kClassNames[i]).release();
    }
}

void set_exception_module(const char* name) {
    std::call_once(exception_module_once, [name] { exception_module.store(name, std::memory_order_release); });
}

// The message and kind name are built before the GIL is taken, so that work happens outside it.
PyObject* raise_zorv_error(const core::ZorvError& error, const char* class_name) {
    std::string message = core::format_error(error);
    std::string_view kind = core::error_kind_name(error.kind);
    GilEnsure gil;
    PyRef fields = fields_dict(error);
    // When the fields dict cannot be built, an empty one replaces it. If that also fails, `fields`
    // is null and the fallback path is taken.
    if (!fields) {
        PyErr_Clear();
        fields = PyRef::steal(PyDict_New());
    }
    PyRef cls = lookup_class(class_name);
    // The kept classes are used only when the import-based lookup fails while finalising.
    if (!cls && interpreter_finalizing()) cls = class_kept_for_exit(class_name);
    if (cls && fields) {
        raise_with_class(cls.get(), message, error, kind, std::move(fields));
    } else {
        raise_fallback(class_name, message, error, kind);
    }
    // Returning null lets callers write `return raise_zorv_error(...)` from a Python entry point.
    return nullptr;
}

}  // namespace zorv::python
