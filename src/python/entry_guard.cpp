#include "python/entry_guard.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace zorv::python {

void raise_current_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold: memory ran out all the same.
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_Format(PyExc_RuntimeError, "internal error: %s", error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "internal error: an unknown C++ exception");
    }
}

}  // namespace zorv::python
