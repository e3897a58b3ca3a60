#include "web_origin.h"

#include <algorithm>

#include <glib.h>

namespace veldane::platform::gtk {

namespace {

int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
    const std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    std::optional<std::string> origin;
    const char* host = g_uri_get_host(uri);
    if (host && *host) {
        // Schemes and hosts compare without regard to case; a scheme's default port is no port.
        gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
        gchar* lower_host = g_ascii_strdown(host, -1);
        origin = std::string(scheme) + "://" + lower_host;
        const int port = g_uri_get_port(uri);
        if (port != -1 && port != default_port(scheme)) *origin += ":" + std::to_string(port);
        g_free(lower_host);
        g_free(scheme);
    }
    g_uri_unref(uri);
    return origin;
}

TrustedOrigins::TrustedOrigins(const std::vector<std::string>& origins) {
    // An entry without a host yields no origin and is dropped, so origins() can be shorter than
    // the list passed in.
    for (const auto& text : origins)
        if (auto origin = origin_of(text)) origins_.push_back(*origin);
}

bool TrustedOrigins::contains_page(std::string_view url) const {
    const auto origin = origin_of(url);
    return origin && std::find(origins_.begin(), origins_.end(), *origin) != origins_.end();
}

}  // namespace veldane::platform::gtk
