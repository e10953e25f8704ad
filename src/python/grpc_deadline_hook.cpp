/*
 * Holds a process-wide override of the gRPC call deadline and exposes it to Python as two private
 * module functions. The setter stores milliseconds in an atomic, where zero means no override.
 * grpc_call_deadline reads that value on every call and otherwise falls back to the default
 * GrpcSettings deadline, so only code that asks after a change sees the new value.
 */
#include "python/grpc_deadline_hook.h"

#include <atomic>
#include <cstdint>

#include "python/entry_guard.h"
#include "runtime/grpc/channel.h"

namespace zorv::python {
namespace {

std::atomic<std::int64_t> shortened_ms{0};  // 0: the library's own deadline

PyObject* py_grpc_call_deadline_ms(PyObject* /*module*/, PyObject* /*unused*/) {
    return PyLong_FromLongLong(static_cast<long long>(grpc_call_deadline().count()));
}

// A positive number of milliseconds, or None for the library's own deadline again.
PyObject* py_set_grpc_call_deadline_ms(PyObject* /*module*/, PyObject* ms) {
    if (ms == Py_None) {
        shortened_ms.store(0);
        Py_RETURN_NONE;
    }
    if (!PyLong_Check(ms)) {
        PyErr_Format(PyExc_TypeError, "ms must be int or None, not %.200s", Py_TYPE(ms)->tp_name);
        return nullptr;
    }
    const long long value = PyLong_AsLongLong(ms);
    // PyLong_AsLongLong reports overflow as -1 with an error set; a real -1 with no error falls
    // through to the positive check below.
    if (value == -1 && PyErr_Occurred()) return nullptr;
    // Zero is refused along with negatives, because a stored zero would mean "no override".
    if (value <= 0) {
        PyErr_SetString(PyExc_ValueError, "ms must be positive");
        return nullptr;
    }
    shortened_ms.store(value);
    Py_RETURN_NONE;
}

}  // namespace

std::chrono::milliseconds grpc_call_deadline() {
    const std::int64_t ms = shortened_ms.load();
    return ms > 0 ? std::chrono::milliseconds(ms) : runtime::rpc::GrpcSettings{}.call_deadline;
}

PyMethodDef private_functions[] = {
    {"_grpc_call_deadline_ms", guarded_method<py_grpc_call_deadline_ms>(), METH_NOARGS,
     "_grpc_call_deadline_ms()\n--\n\nTest-only: the base deadline, in milliseconds, of the gRPC clients made from now "
     "on."},
    {"_set_grpc_call_deadline_ms", guarded_method<py_set_grpc_call_deadline_ms>(), METH_O,
     "_set_grpc_call_deadline_ms(ms, /)\n--\n\nTest-only: shortens the base deadline of the gRPC clients made from now "
     "on; None restores the library's own."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace zorv::python
