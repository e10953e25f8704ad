// The words a failure carries when its request went out before the connection broke or the time
// ran out: the server may have read and applied it, so the caller must not take it as not done.
#pragma once

#include <string>
#include <string_view>

namespace zorv::net {

inline constexpr std::string_view may_have_arrived = "; the request may have reached the server";

inline bool says_may_have_arrived(std::string_view message) {
    return message.find(may_have_arrived) != std::string_view::npos;
}

// The message without those words, for a request whose failure stopped a later one, which the
// caller would otherwise take for the request that may have been applied.
inline std::string without_may_have_arrived(std::string message) {
    for (std::size_t at = message.find(may_have_arrived); at != std::string::npos;
         at = message.find(may_have_arrived, at)) {
        message.erase(at, may_have_arrived.size());
    }
    return message;
}

}  // namespace zorv::net
