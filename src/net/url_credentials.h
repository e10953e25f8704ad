// The userinfo of a URL ("user:pass@") is a secret: libcurl sends it, but no message shows it.
// Shared by every HTTP caller: the REST transport and the embedding services.
#pragma once

#include <string>
#include <string_view>

namespace zorv::net {

// "http://user:pass@host:6333/x" -> "http://host:6333/x"; anything without userinfo unchanged.
std::string strip_userinfo(std::string_view url);

// A client error text, which may echo the URL, with the URL's userinfo masked as "***".
std::string without_credentials(std::string message, std::string_view url);

}  // namespace zorv::net
