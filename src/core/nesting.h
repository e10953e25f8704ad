// The one nesting limit of the library. Statement text, Python values and JSON read from a server
// all stop at 128 levels: each list, object or opening bracket counts one, so the outermost value
// is level 1 and its members sit on level 2.
#pragma once

#include <cstdint>

namespace zorv::core {

inline constexpr std::uint32_t max_nesting_depth = 128;

}  // namespace zorv::core
