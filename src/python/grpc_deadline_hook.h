// A test-only way to shorten the deadline of gRPC calls, through the module's private functions:
// the tests need a call to a silent server to end within seconds, and the library reads no
// configuration from the environment.
#pragma once

#include <chrono>

#include "python/py_ref.h"

namespace zorv::python {

// The base deadline of the gRPC clients made from now on: 30 s unless a test set another.
std::chrono::milliseconds grpc_call_deadline();

// `_grpc_call_deadline_ms()` and `_set_grpc_call_deadline_ms(ms)`, kept out of `__all__`; ends
// with a null entry.
extern PyMethodDef private_functions[];

}  // namespace zorv::python
