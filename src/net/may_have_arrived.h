// The words a failure carries when its request went out before the connection broke or the time
// ran out: the server may have read and applied it, so the caller must not take it as not done.
#pragma once

#include <string_view>

namespace zorv::net {

inline constexpr std::string_view may_have_arrived = "; the request may have reached the server";

}  // namespace zorv::net
