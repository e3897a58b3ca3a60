/*
 * Tests a text stage by stage and returns the first fault found: the scheme, then, for schemes
 * that need a host, the authority, which is split into a host and a port that are tested in that
 * order. A text with any other well-formed scheme passes without a look at what follows the colon.
 * Host and port are views into the caller's text, so they live no longer than it does.
 */
#include "absolute_url.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace veldane {
namespace {

struct HostAndPort {
    std::string_view host;
    std::string_view port;
};

bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }

// Schemes whose addresses must name a host; any slashes after the colon are skipped.
bool needs_host(std::string scheme) {
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

Result<HostAndPort> split_authority(std::string_view authority) {
    // The last '@' ends the user part: "a:b@c@host:80" leaves "host:80", and a colon in the
    // password is not taken for the port's.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.starts_with('[')) {
        const auto colon = authority.rfind(':');
        if (colon == std::string_view::npos) return HostAndPort{authority, {}};
        return HostAndPort{authority.substr(0, colon), authority.substr(colon + 1)};
    }
    const auto close = authority.find(']');
    if (close == std::string_view::npos ||
        authority.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
        return Failure{"invalid IPv6 address"};
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return Failure{"invalid port number"};
    // The brackets stay part of the host: "[::1]:8080" gives "[::1]" and "8080".
    return HostAndPort{authority.substr(0, close + 1), rest.empty() ? rest : rest.substr(1)};
}

Result<void> check_port(std::string_view port) {
    if (port.empty()) return {};
    // The length and digit tests come first, so std::stoi sees one to five digits and cannot
    // throw; 65535 passes, 65536 fails.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit) || std::stoi(std::string(port)) > 65535)
        return Failure{"invalid port number"};
    return {};
}

Result<void> check_authority(std::string_view authority) {
    auto parts = split_authority(authority);
    if (!parts) return Failure{parts.error()};
    const auto [host, port] = parts.value();
    if (host.empty()) return Failure{"empty host"};
    if (host.find_first_of(" <>^|\\%\"`{}\t\r\n") != std::string_view::npos) return Failure{"invalid domain character"};
    return check_port(port);
}

}  // namespace

Result<void> check_absolute_url(std::string_view url) {
    const auto colon = url.find(':');
    // In "/a:b" a colon is found, but the text does not start with a letter, so it counts as
    // relative.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])) ||
        !std::all_of(url.begin(), url.begin() + colon, is_scheme_char))
        return Failure{"relative URL without a base"};
    if (!needs_host(std::string(url.substr(0, colon)))) return {};
    std::string_view rest = url.substr(colon + 1);
    while (rest.starts_with('/') || rest.starts_with('\\')) rest.remove_prefix(1);
    return check_authority(rest.substr(0, rest.find_first_of("/?#\\")));
}

}  // namespace veldane
