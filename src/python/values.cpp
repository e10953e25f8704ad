/*
 * Converts Python values into core::Literal for parameter binding (py_to_bind_value) and
 * plan::JsonValue for filter values (py_to_filter_value). Both follow the same order: None, bool
 * including numpy bool scalars, int or anything with __index__, a refusal of complex numbers,
 * anything float-convertible, str, then list and dict recursively under a depth cap, and finally
 * the result of the object's tolist(). Only the binding path also turns float lists of 32 or more
 * items and one-dimensional float buffers into f32 arrays. Every failure sets a Python exception
 * and returns nullopt; float_display formats the values quoted in error messages.
 */
#include "python/values.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zorv::python {
namespace {

constexpr const char* kUnsupported =
    "unsupported value type for parameter binding or filter values (expected bool, int, float, str, list, dict, "
    "or an array-like like a numpy array)";

// Returns std::nullopt_t so any optional-returning function can `return value_error(...)`.
std::nullopt_t value_error(const char* message) {
    PyErr_SetString(PyExc_ValueError, message);
    return std::nullopt;
}

// The shown value comes from float_display. Example: 1e39 is finite as a double but overflows a
// float in float_list_from_py, giving the message "...value '1000…0'" with 39 zeros.
std::nullopt_t non_finite_error(double value) {
    const std::string message = "cannot bind non-finite float value '" + float_display(value) + "'";
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return std::nullopt;
}

std::nullopt_t too_deep() { return value_error("parameter value nests deeper than 128 levels"); }

// The type name is compared as a string, so numpy is never imported. numpy bools are not Python
// bool subclasses, and both spellings are accepted.
bool is_numpy_bool(PyObject* obj) {
    const char* name = Py_TYPE(obj)->tp_name;
    return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

// Unsigned is tried first, so every non-negative value up to 2**64-1 becomes uint64 (5 included).
// Negatives fail that conversion and fall to int64, so -5 becomes int64. 2**64 or -2**63-1 fail
// both and raise OverflowError.
std::optional<core::Literal> int_value(PyObject* obj) {
    const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(obj);
    if (!(unsigned_value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
        return core::Literal::uint64(unsigned_value);
    }
    // The unsigned attempt's error must be cleared, or the signed attempt's PyErr_Occurred check
    // would see it.
    PyErr_Clear();
    const long long signed_value = PyLong_AsLongLong(obj);
    if (!(signed_value == -1 && PyErr_Occurred())) return core::Literal::int64(signed_value);
    PyErr_Clear();
    PyErr_SetString(PyExc_OverflowError, "integer parameter out of range: ZORV binds integers that fit in i64 or u64");
    return std::nullopt;
}

// numpy's integer scalars are no int subclasses but index as ints; reading them as floats would
// change their type and, past 2^53, their value. `index` is left null when `obj` has no index:
// arrays provide one but refuse it with TypeError unless they are 0-d, and go on to the later
// steps. False when `__index__` failed otherwise (a KeyboardInterrupt is not to be swallowed).
bool index_int(PyObject* obj, PyRef& index) {
    if (!PyIndex_Check(obj)) return true;
    index = PyRef::steal(PyNumber_Index(obj));
    if (index) return true;
    // Only a TypeError means "no usable index"; anything else, such as KeyboardInterrupt, is left
    // set and reported as failure.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
    PyErr_Clear();
    return true;
}

// An attribute of `obj`; null without an error when it has none.
PyRef optional_attr(PyObject* obj, const char* name) {
    PyRef attr = PyRef::steal(PyObject_GetAttrString(obj, name));
    if (!attr && PyErr_ExceptionMatches(PyExc_AttributeError)) PyErr_Clear();
    return attr;
}

// Complex numbers are refused, whatever their imaginary part: float() on numpy's complex scalars
// and 0-d arrays would keep the real part alone. Nullopt when asking raised.
std::optional<bool> is_complex_number(PyObject* obj) {
    // Python complex is refused at once and floats pass at once. Objects without __float__ cannot
    // reach the float step anyway. Otherwise a dtype whose kind is "c" marks numpy complex scalars
    // and arrays, and an error other than a missing attribute yields nullopt.
    if (PyComplex_Check(obj)) return true;
    if (PyFloat_Check(obj)) return false;
    const PyNumberMethods* number = Py_TYPE(obj)->tp_as_number;
    if (number == nullptr || number->nb_float == nullptr) return false;
    PyRef dtype = optional_attr(obj, "dtype");
    if (!dtype) return PyErr_Occurred() != nullptr ? std::nullopt : std::optional<bool>(false);
    PyRef kind = optional_attr(dtype.get(), "kind");
    if (!kind) return PyErr_Occurred() != nullptr ? std::nullopt : std::optional<bool>(false);
    return PyUnicode_Check(kind.get()) && PyUnicode_CompareWithASCIIString(kind.get(), "c") == 0;
}

// The float-list fast path runs first, and its failed flag separates "not applicable" from
// "refused with an error set". Example: 32 floats become an f32 array, while 31 floats become a
// list of 31 f64 literals. The loop also checks the live size because converting an element may
// run Python code that shrinks the list, and PyList_GET_ITEM does no bounds check.
std::optional<core::Literal> list_value(PyObject* list, int depth) {
    bool failed = false;
    if (auto vector = float_list_from_py(list, failed)) return vector;
    if (failed) return std::nullopt;
    const Py_ssize_t start_size = PyList_GET_SIZE(list);
    core::LiteralList items;
    items.reserve(static_cast<std::size_t>(start_size));
    for (Py_ssize_t i = 0; i < start_size && i < PyList_GET_SIZE(list); ++i) {
        PyRef item = PyRef::borrow(PyList_GET_ITEM(list, i));
        std::optional<core::Literal> value = py_to_bind_value(item.get(), depth);
        if (!value) return std::nullopt;
        items.push_back(std::move(*value));
    }
    return core::Literal::list(std::move(items));
}

// `failed_key`, when given, takes the key whose value (or which itself) was refused.
std::optional<core::Literal> dict_value(PyObject* dict, int depth, PyRef* failed_key = nullptr) {
    const Py_ssize_t start_size = PyDict_GET_SIZE(dict);
    core::LiteralDict entries;
    entries.reserve(static_cast<std::size_t>(start_size));
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (PyDict_Next(dict, &pos, &key, &item)) {
        PyRef key_ref = PyRef::borrow(key);
        PyRef item_ref = PyRef::borrow(item);
        Py_ssize_t size = 0;
        const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
        // Recorded before any check, so after a failure it names the entry being processed,
        // whether the key itself or its value was refused.
        if (failed_key != nullptr) *failed_key = PyRef::borrow(key);
        if (text == nullptr) {
            PyErr_Clear();
            return value_error("dict keys must be strings");
        }
        std::string name(text, static_cast<std::size_t>(size));
        std::optional<core::Literal> value = py_to_bind_value(item_ref.get(), depth);
        if (!value) return std::nullopt;
        // Converting a value may run Python code (tolist) that changes the dict under the walk.
        if (PyDict_GET_SIZE(dict) != start_size) {
            PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
            return std::nullopt;
        }
        entries.emplace_back(std::move(name), std::move(*value));
    }
    return core::Literal::dict(std::move(entries));
}

}  // namespace

// Formats with the shortest round-trip digits, then removes the exponent. Examples: "1.5e-03"
// gives digits 15 and exponent -3, so "0." plus two zeros plus 15 is "0.0015". "1.2345e+02" gives
// whole = 3, so "123.45".
std::string float_display(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Shortest digits first, then written out without an exponent: 1e39 is a 1 and 39 zeros.
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // If formatting fails, the fallback text is "0".
    if (ec != std::errc()) return "0";
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = text.find('e');
    std::string out;
    std::size_t i = 0;
    if (text[0] == '-') {
        out += '-';
        i = 1;
    }
    std::string digits;
    for (; i < e; ++i) {
        if (text[i] != '.') digits += text[i];
    }
    int exponent = 0;
    // The sign is skipped only when it is '+', because std::from_chars for integers accepts a
    // leading '-' but not '+'.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        return out;
    }
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
    return out;
}

// Calls obj.method() with no arguments; null with the Python error set when the method is missing
// or raises.
PyRef call_py_method(PyObject* obj, const char* method) {
    return PyRef::steal(PyObject_CallMethod(obj, method, nullptr));
}

// Applies only to lists of at least 32 items that all pass PyFloat_Check. Any other item returns
// nullopt with failed false, so the caller falls back to element-wise conversion. The doubles are
// collected first, so a mixed list backs out before any error. Narrowing then refuses values that
// are non-finite as doubles or that overflow to infinity as floats.
std::optional<core::Literal> float_list_from_py(PyObject* list, bool& failed) {
    failed = false;
    const Py_ssize_t size = PyList_GET_SIZE(list);
    if (size < 32) return std::nullopt;
    std::vector<double> wide;
    wide.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size && i < PyList_GET_SIZE(list); ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        if (!PyFloat_Check(item)) return std::nullopt;
        wide.push_back(PyFloat_AS_DOUBLE(item));
    }
    core::F32Array narrow;
    narrow.reserve(wide.size());
    for (double value : wide) {
        const auto item = static_cast<float>(value);
        if (!std::isfinite(value) || !std::isfinite(item)) {
            failed = true;
            return non_finite_error(value);
        }
        narrow.push_back(item);
    }
    return core::Literal::f32_array(std::move(narrow));
}

// Asks for a read-only buffer with format and strides. An exporter that refuses is treated as "not
// applicable", with its error cleared. Only a one-dimensional buffer whose format is exactly "f"
// or "d" with the matching item size is taken, so prefixed formats such as "<f" fall through. The
// Release guard frees the view on every return.
std::optional<core::Literal> py_buffer_to_vector(PyObject* obj, bool& failed) {
    failed = false;
    if (!PyObject_CheckBuffer(obj)) return std::nullopt;
    Py_buffer view;
    if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) < 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    struct Release {
        Py_buffer* view;
        ~Release() { PyBuffer_Release(view); }
    } release{&view};
    // By the buffer protocol a null format means unsigned bytes, which the check below then
    // refuses.
    const char* format = view.format != nullptr ? view.format : "B";
    const bool single = std::strcmp(format, "f") == 0;
    const bool dbl = std::strcmp(format, "d") == 0;
    if ((!single && !dbl) || view.ndim != 1 || view.shape == nullptr) return std::nullopt;
    const Py_ssize_t count = view.shape[0];
    const Py_ssize_t item_size = single ? 4 : 8;
    if (view.itemsize != item_size) return std::nullopt;
    // Null strides mean a contiguous buffer, so the step is the item size; given strides are
    // followed, so sliced arrays read correctly.
    const Py_ssize_t stride = view.strides != nullptr ? view.strides[0] : item_size;
    const auto* base = static_cast<const char*>(view.buf);
    core::F32Array out(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        const char* at = base + i * stride;
        // Float items are copied bit for bit; double items are checked for finiteness before being
        // narrowed.
        if (single) {
            std::memcpy(&out[static_cast<std::size_t>(i)], at, sizeof(float));
            continue;
        }
        double value = 0;
        std::memcpy(&value, at, sizeof(double));
        if (!std::isfinite(value)) {
            failed = true;
            return non_finite_error(value);
        }
        out[static_cast<std::size_t>(i)] = static_cast<float>(value);
    }
    return core::Literal::f32_array(std::move(out));
}

// bool is tested before int because bool subclasses int. Objects with __index__ come before floats
// so numpy integers keep integer type. Example: 2.5 becomes f64 2.5, and float('nan') raises
// ValueError quoting 'NaN'.
std::optional<core::Literal> py_to_bind_value(PyObject* obj, int depth) {
    if (obj == Py_None) return core::Literal::null();
    if (PyBool_Check(obj) || is_numpy_bool(obj)) {
        const int truth = PyObject_IsTrue(obj);
        if (truth < 0) return std::nullopt;
        return core::Literal::boolean(truth != 0);
    }
    if (PyLong_Check(obj)) return int_value(obj);
    PyRef index;
    if (!index_int(obj, index)) return std::nullopt;
    if (index) return int_value(index.get());
    const std::optional<bool> complex = is_complex_number(obj);
    if (!complex) return std::nullopt;
    if (*complex) return value_error(kUnsupported);
    // PyFloat_AsDouble accepts anything with __float__ or __index__; for str, list, dict and the
    // like it raises TypeError, which is cleared so the later branches get their turn.
    const double number = PyFloat_AsDouble(obj);
    if (!(number == -1.0 && PyErr_Occurred())) {
        if (!std::isfinite(number)) return non_finite_error(number);
        return core::Literal::f64(number);
    }
    PyErr_Clear();
    if (PyUnicode_Check(obj)) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(obj, &size);
        // A str that cannot be encoded falls through; it is neither list nor dict, and it ends as
        // the unsupported-value error when tolist is missing.
        if (text != nullptr) return core::Literal::str(std::string(text, static_cast<std::size_t>(size)));
        PyErr_Clear();
    }
    if (PyList_Check(obj) || PyDict_Check(obj)) {
        // depth counts both nested containers and tolist hops, and is checked before each step
        // deeper.
        if (depth >= kMaxValueDepth) return too_deep();
        return PyList_Check(obj) ? list_value(obj, depth + 1) : dict_value(obj, depth + 1);
    }
    bool failed = false;
    // The buffer path comes before tolist so one-dimensional float arrays become f32 arrays
    // without building Python lists.
    if (auto vector = py_buffer_to_vector(obj, failed)) return vector;
    if (failed) return std::nullopt;
    // tolist turns numpy arrays and scalars into plain Python values; a missing method or any
    // error it raises becomes the unsupported-value ValueError.
    PyRef converted = call_py_method(obj, "tolist");
    if (!converted) {
        PyErr_Clear();
        return value_error(kUnsupported);
    }
    // `tolist()` may hand back the object itself, or something that does so again.
    if (depth >= kMaxValueDepth) return too_deep();
    return py_to_bind_value(converted.get(), depth + 1);
}

// The row must be a dict. Conversion starts at depth 1, as one level inside a container, and
// failed_key receives the key being processed when a failure happens.
std::optional<core::Literal> py_row_to_bind_value(PyObject* row, PyRef& failed_key) {
    return dict_value(row, 1, &failed_key);
}

namespace {

// Same unsigned-then-signed order as int_value, producing JsonValue integers instead of literals.
std::optional<plan::JsonValue> filter_int_value(PyObject* obj) {
    const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(obj);
    if (!(unsigned_value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
        return plan::JsonValue(static_cast<std::uint64_t>(unsigned_value));
    }
    PyErr_Clear();
    const long long signed_value = PyLong_AsLongLong(obj);
    if (!(signed_value == -1 && PyErr_Occurred())) return plan::JsonValue(static_cast<std::int64_t>(signed_value));
    PyErr_Clear();
    PyErr_SetString(PyExc_OverflowError, "integer parameter out of range: ZORV binds integers that fit in i64 or u64");
    return std::nullopt;
}

// Has no float-vector fast path; every item is converted on its own, with the same live-size check
// against a shrinking list.
std::optional<plan::JsonValue> filter_list_value(PyObject* list, int depth) {
    const Py_ssize_t start_size = PyList_GET_SIZE(list);
    plan::JsonArray items;
    items.reserve(static_cast<std::size_t>(start_size));
    for (Py_ssize_t i = 0; i < start_size && i < PyList_GET_SIZE(list); ++i) {
        PyRef item = PyRef::borrow(PyList_GET_ITEM(list, i));
        std::optional<plan::JsonValue> value = py_to_filter_value(item.get(), depth);
        if (!value) return std::nullopt;
        items.push_back(std::move(*value));
    }
    return plan::JsonValue(std::move(items));
}

// Keys must be str; entries go in with insert_or_assign, and the size check after each value stops
// the walk if converting resized the dict.
std::optional<plan::JsonValue> filter_dict_value(PyObject* dict, int depth) {
    const Py_ssize_t start_size = PyDict_GET_SIZE(dict);
    plan::JsonObject entries;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (PyDict_Next(dict, &pos, &key, &item)) {
        PyRef key_ref = PyRef::borrow(key);
        PyRef item_ref = PyRef::borrow(item);
        Py_ssize_t size = 0;
        const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
        if (text == nullptr) {
            PyErr_Clear();
            return value_error("dict keys must be strings");
        }
        std::string name(text, static_cast<std::size_t>(size));
        std::optional<plan::JsonValue> value = py_to_filter_value(item_ref.get(), depth);
        if (!value) return std::nullopt;
        // Converting a value may run Python code (tolist) that changes the dict under the walk.
        if (PyDict_GET_SIZE(dict) != start_size) {
            PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
            return std::nullopt;
        }
        entries.insert_or_assign(std::move(name), std::move(*value));
    }
    return plan::JsonValue(std::move(entries));
}

}  // namespace

// Follows py_to_bind_value step for step except that there is no buffer step. A one-dimensional
// numpy float array therefore goes through tolist and becomes a JSON array of double values, with
// no narrowing to float.
std::optional<plan::JsonValue> py_to_filter_value(PyObject* obj, int depth) {
    if (obj == Py_None) return plan::JsonValue(nullptr);
    if (PyBool_Check(obj) || is_numpy_bool(obj)) {
        const int truth = PyObject_IsTrue(obj);
        if (truth < 0) return std::nullopt;
        return plan::JsonValue(truth != 0);
    }
    if (PyLong_Check(obj)) return filter_int_value(obj);
    PyRef index;
    if (!index_int(obj, index)) return std::nullopt;
    if (index) return filter_int_value(index.get());
    const std::optional<bool> complex = is_complex_number(obj);
    if (!complex) return std::nullopt;
    if (*complex) return value_error(kUnsupported);
    const double number = PyFloat_AsDouble(obj);
    if (!(number == -1.0 && PyErr_Occurred())) {
        if (!std::isfinite(number)) return non_finite_error(number);
        return plan::JsonValue(number);
    }
    PyErr_Clear();
    if (PyUnicode_Check(obj)) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(obj, &size);
        if (text != nullptr) return plan::JsonValue(std::string(text, static_cast<std::size_t>(size)));
        PyErr_Clear();
    }
    if (PyList_Check(obj) || PyDict_Check(obj)) {
        if (depth >= kMaxValueDepth) return too_deep();
        return PyList_Check(obj) ? filter_list_value(obj, depth + 1) : filter_dict_value(obj, depth + 1);
    }
    PyRef converted = call_py_method(obj, "tolist");
    if (!converted) {
        PyErr_Clear();
        return value_error(kUnsupported);
    }
    // `tolist()` may hand back the object itself, or something that does so again.
    if (depth >= kMaxValueDepth) return too_deep();
    return py_to_filter_value(converted.get(), depth + 1);
}

}  // namespace zorv::python
