// Every function the interpreter calls into this module goes through `guarded`: a C++ exception
// that unwound into the interpreter would abort it, so it becomes a Python exception at the
// boundary instead, whatever code below throws it.
#pragma once

#include <cxxabi.h>

#include <type_traits>

#include "python/py_ref.h"

namespace zorv::python {

// Sets the Python exception for the C++ exception being handled: MemoryError when memory ran
// out, RuntimeError naming it otherwise. Call only inside a catch block.
void raise_current_exception() noexcept;

namespace detail {

template <auto F>
struct Guard;

template <class R, class... A, R (*F)(A...)>
struct Guard<F> {
    static R call(A... args) {
        try {
            return F(args...);
        } catch (abi::__forced_unwind&) {
            // A thread the interpreter ends at exit must unwind on: catching it aborts.
            throw;
        } catch (...) {
            raise_current_exception();
            if constexpr (std::is_void_v<R>) {
                PyErr_WriteUnraisable(nullptr);  // a slot without a result (dealloc) cannot raise
            } else if constexpr (std::is_pointer_v<R>) {
                return nullptr;
            } else {
                return R{-1};
            }
        }
    }
};

}  // namespace detail

// `F` with the same signature, raising a Python exception for any C++ exception.
template <auto F>
inline constexpr auto guarded = &detail::Guard<F>::call;

// `guarded<F>` as a method table entry, whatever its calling convention.
template <auto F>
PyCFunction guarded_method() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<F>));
}

// `guarded<F>` as a type slot.
template <auto F>
void* guarded_slot() {
    return reinterpret_cast<void*>(guarded<F>);
}

}  // namespace zorv::python
