// Copies of parts of a server reply as owned JSON values, for settings kept raw.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <optional>

#include "plan/json_value.h"

namespace zorv::runtime::rest {

// Non-negative integers become UInt, negative ones Int. `depth` is the number of lists and objects
// around `element`; a list or object past the nesting limit (on level 129) gives nothing.
std::optional<plan::JsonValue> copy_json_value(simdjson::dom::element element, std::size_t depth = 0);

}  // namespace zorv::runtime::rest
