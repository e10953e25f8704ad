// A value written into text never merges with the characters beside its placeholder: a value that
// would read as one token with its neighbour ("1?" bound to 0 reading "10") changes what the text
// says, so the text binder refuses it at the placeholder.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/params/splices.h"

namespace zorv::core {

// The first value of `splices` (in text order) that runs into a neighbour in `bound`, refused at its
// placeholder with the code the caller's `text` gives when parsed with the placeholders in it.
Result<void> check_value_neighbours(std::string_view text, std::string_view bound, const SpliceMap& splices);

// Whether the ":name" placeholder at `colon` also stands where an object key's colon belongs
// ("{key :name}"), which the parser refuses; the parser's error when it does.
std::optional<ZorvError> object_key_colon_error(std::string_view text, std::size_t colon, std::size_t end);

}  // namespace zorv::core
