/*
 * Reads Python objects into plain C++ values and JSON trees, reporting failures as message text
 * rather than leaving an exception pending. exact_u64 and exact_i64 accept only true ints,
 * excluding bool, and clear any overflow. text_of accepts str, or bytes that decode as UTF-8.
 * json_value_from_py dispatches on type and recurses through json_array and json_object_from_py;
 * each level passes depth + 1 and is refused once depth reaches kMaxValueDepth.
 * take_python_error_text turns a pending exception into "Type: message" text and clears it.
 */
#include "python/py_read.h"

#include <cmath>
#include <cstring>

#include "python/values.h"

namespace zorv::python {

// Builds "invalid <label>: <reason>" and sets it as a TypeError. It returns false so a caller can
// return its result directly.
bool raise_value_error(std::string_view label, const std::string& reason) {
    std::string message = "invalid ";
    message += label;
    message += ": ";
    message += reason;
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return false;
}

std::string take_python_error_text() {
    const FetchedError raised = FetchedError::fetch();
    // The module prefix is cut at the last dot, so a type named "decimal.InvalidOperation" reads
    // "InvalidOperation". With no pending exception the text is "Exception". The ": message" part
    // is added only when str() of the value succeeds.
    std::string text = raised.type ? reinterpret_cast<PyTypeObject*>(raised.type.get())->tp_name : "Exception";
    if (const char* dot = std::strrchr(text.c_str(), '.')) text = dot + 1;
    if (raised.value) {
        PyRef message = PyRef::steal(PyObject_Str(raised.value.get()));
        const char* utf8 = message ? PyUnicode_AsUTF8(message.get()) : nullptr;
        if (utf8 != nullptr) {
            text += ": ";
            text += utf8;
        }
    }
    PyErr_Clear();
    return text;
}

std::string type_phrase(PyObject* obj) { return std::string("'") + Py_TYPE(obj)->tp_name + "' object"; }

std::optional<std::string> text_of(PyObject* obj) {
    if (PyUnicode_Check(obj)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
        if (data == nullptr) {
            PyErr_Clear();
            return std::nullopt;
        }
        return std::string(data, static_cast<std::size_t>(size));
    }
    if (PyBytes_Check(obj)) {
        // The strict decode only checks that the bytes are valid UTF-8. The string returned is
        // built from the original bytes.
        PyRef decoded = PyRef::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(obj), PyBytes_GET_SIZE(obj), "strict"));
        if (!decoded) {
            PyErr_Clear();
            return std::nullopt;
        }
        return std::string(PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
    }
    return std::nullopt;
}

std::optional<std::uint64_t> exact_u64(PyObject* obj) {
    // bool is an int subclass, so without this check True would read as 1.
    if (!PyLong_Check(obj) || PyBool_Check(obj)) return std::nullopt;
    const unsigned long long n = PyLong_AsUnsignedLongLong(obj);
    // An all-ones result is also a valid value, 2**64 - 1, so only PyErr_Occurred shows a failure.
    // Negative or too-large ints set OverflowError, which is cleared here, giving nullopt.
    if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return n;
}

std::optional<std::int64_t> exact_i64(PyObject* obj) {
    if (!PyLong_Check(obj) || PyBool_Check(obj)) return std::nullopt;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow != 0 || (n == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return std::nullopt;
    }
    return n;
}

PyRead<std::uint64_t> read_count(PyObject* obj) {
    // PyNumber_Index accepts any object with __index__, bools included. A negative or too-large
    // value fails with text such as "OverflowError: ...".
    PyRef index = PyRef::steal(PyNumber_Index(obj));
    if (!index) return read_failure(take_python_error_text());
    const unsigned long long n = PyLong_AsUnsignedLongLong(index.get());
    if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return read_failure(take_python_error_text());
    return n;
}

namespace {

PyRead<plan::JsonValue> json_int(PyObject* obj) {
    // The unsigned reading is tried first, so non-negative ints up to 2**64 - 1 are stored
    // unsigned. Negatives fall through to the signed reading, and anything below -2**63 fails.
    if (auto n = exact_u64(obj)) return plan::JsonValue(*n);
    if (auto n = exact_i64(obj)) return plan::JsonValue(*n);
    return read_failure("JSON number out of range");
}

PyRead<plan::JsonValue> json_array(PyObject* obj, int depth) {
    // A tuple copy holds every item while the walk may run Python code (a list subclass's __iter__).
    PyRef items = PyRef::steal(PySequence_Tuple(obj));
    if (!items) return read_failure(take_python_error_text());
    const Py_ssize_t size = PyTuple_GET_SIZE(items.get());
    plan::JsonArray out;
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        auto item = json_value_from_py(PyTuple_GET_ITEM(items.get(), i), depth + 1);
        if (!item) return std::unexpected(std::move(item).error());
        out.push_back(std::move(*item));
    }
    return plan::JsonValue(std::move(out));
}

}  // namespace

PyRead<plan::JsonObject> json_object_from_py(PyObject* obj, int depth) {
    if (!PyDict_Check(obj))
        return read_failure("unexpected type: " + type_phrase(obj) + " cannot be converted to 'dict'");
    // The depth limit is checked here as well as in the dispatcher, because this function is also
    // called directly.
    if (depth >= kMaxValueDepth) return read_failure("value nests deeper than 128 levels");
    plan::JsonObject out;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(obj, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            return read_failure("unexpected type: " + type_phrase(key) + " cannot be converted to 'str'");
        }
        // The value is held by its own reference while it converts, since converting it may run
        // Python code that changes the dict.
        PyRef held = PyRef::borrow(value);
        auto name = text_of(key);
        if (!name) return read_failure("unexpected type: " + type_phrase(key) + " cannot be converted to 'str'");
        auto item = json_value_from_py(held.get(), depth + 1);
        if (!item) return std::unexpected(std::move(item).error());
        // A later entry with the same name replaces an earlier one.
        out.insert_or_assign(std::move(*name), std::move(*item));
    }
    return out;
}

PyRead<plan::JsonValue> json_value_from_py(PyObject* obj, int depth) {
    if (obj == Py_None) return plan::JsonValue(nullptr);
    if (PyBool_Check(obj)) return plan::JsonValue(obj == Py_True);
    if (PyLong_Check(obj)) return json_int(obj);
    // NaN and the infinities have no JSON form, so float("inf") becomes null.
    if (PyFloat_Check(obj)) {
        const double x = PyFloat_AS_DOUBLE(obj);
        return std::isfinite(x) ? plan::JsonValue(x) : plan::JsonValue(nullptr);
    }
    if (PyUnicode_Check(obj)) {
        auto text = text_of(obj);
        if (!text) return read_failure("unsupported type str");
        return plan::JsonValue(std::move(*text));
    }
    // Lists, tuples, sets and frozensets all become JSON arrays. Set items keep the set's
    // iteration order.
    if (PyList_Check(obj) || PyTuple_Check(obj) || PyAnySet_Check(obj)) {
        if (depth >= kMaxValueDepth) return read_failure("value nests deeper than 128 levels");
        return json_array(obj, depth);
    }
    if (PyDict_Check(obj)) {
        auto object = json_object_from_py(obj, depth);
        if (!object) return std::unexpected(std::move(object).error());
        return plan::JsonValue(std::move(*object));
    }
    // Every other type fails with its name; bytes, for example, gives "unsupported type bytes",
    // even though text_of could read bytes.
    return read_failure(std::string("unsupported type ") + Py_TYPE(obj)->tp_name);
}

}  // namespace zorv::python
