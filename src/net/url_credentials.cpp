#include "net/url_credentials.h"

namespace zorv::net {

namespace {

// Where the authority of a URL begins: after "scheme://", or at 0 without a scheme.
std::size_t authority_start(std::string_view url) {
    const std::size_t scheme = url.find("://");
    return scheme == std::string_view::npos ? 0 : scheme + 3;
}

// The userinfo ("user:pass") of a URL, empty when it has none. It ends at the authority's last '@'.
std::string_view userinfo_of(std::string_view url) {
    const std::size_t start = authority_start(url);
    const std::size_t end = url.find_first_of("/?#", start);
    std::string_view authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
    const std::size_t at = authority.rfind('@');
    return at == std::string_view::npos ? std::string_view{} : authority.substr(0, at);
}

}  // namespace

std::string strip_userinfo(std::string_view url) {
    const std::size_t start = authority_start(url);
    const std::size_t end = url.find_first_of("/?#", start);
    const std::size_t at = url.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(url);
    std::string out(url.substr(0, start));
    out += url.substr(at + 1);
    return out;
}

std::string without_credentials(std::string message, std::string_view url) {
    std::string_view userinfo = userinfo_of(url);
    if (userinfo.empty()) return message;
    for (std::size_t at = message.find(userinfo); at != std::string::npos; at = message.find(userinfo, at)) {
        message.replace(at, userinfo.size(), "***");
        at += 3;
    }
    return message;
}

}  // namespace zorv::net
