#include "core/params/splices.h"

#include <algorithm>

namespace zorv::core {
namespace {

// Where `position` of the bound text lies in the caller's text; `is_end` takes a position that
// closes a span, so that an end just after a value stays with that value.
std::uint64_t position_in_caller_text(std::uint64_t position, bool is_end, const SpliceMap& splices) {
    std::int64_t shift = 0;
    for (const Splice& s : splices) {
        const bool after = is_end ? position <= s.bound_start : position < s.bound_start;
        if (after) break;
        const bool inside = is_end ? position <= s.bound_end : position < s.bound_end;
        if (inside) return is_end ? s.text_end : s.text_start;
        shift += static_cast<std::int64_t>(s.bound_end - s.bound_start) -
                 static_cast<std::int64_t>(s.text_end - s.text_start);
    }
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(position) - shift);
}

}  // namespace

Span span_in_caller_text(Span span, const SpliceMap& splices) {
    // A span that starts inside a value is the value's placeholder, whatever it covers after it.
    for (const Splice& s : splices) {
        if (span.start >= s.bound_start && span.start < s.bound_end) return Span{s.text_start, s.text_end};
    }
    const std::uint64_t start = position_in_caller_text(span.start, false, splices);
    const std::uint64_t end = position_in_caller_text(span.end, true, splices);
    return Span{start, std::max(start, end)};
}

void relocate_error(ZorvError& error, const SpliceMap& splices) {
    if (splices.empty()) return;
    for (ZorvError* e = &error; e != nullptr; e = e->cause.get()) {
        if (e->span) e->span = span_in_caller_text(*e->span, splices);
    }
}

ZorvError relocated(ZorvError error, const SpliceMap& splices) {
    relocate_error(error, splices);
    return error;
}

}  // namespace zorv::core
