// Where the values of text binding went, so that an error found in bound text can be pointed back
// into the text the caller wrote.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"

namespace zorv::core {

// One value written into bound text: bytes [bound_start, bound_end) of the bound text stand for
// the placeholder at [text_start, text_end) of the caller's text.
struct Splice {
    std::uint64_t bound_start = 0;
    std::uint64_t bound_end = 0;
    std::uint64_t text_start = 0;
    std::uint64_t text_end = 0;
};
using SpliceMap = std::vector<Splice>;  // in text order

// A span of bound text as a span of the caller's text: inside a value it becomes the value's
// placeholder, elsewhere it moves back by what the values before it added.
Span span_in_caller_text(Span span, const SpliceMap& splices);
// Moves the spans of `error` and of its causes back into the caller's text.
void relocate_error(ZorvError& error, const SpliceMap& splices);
// The same, for an error handed on.
ZorvError relocated(ZorvError error, const SpliceMap& splices);

}  // namespace zorv::core
