/*
 * Pins down how an address is reduced to scheme, host and port, and that a page is trusted by
 * comparing that whole origin, not by searching its text.
 */
#include <gtest/gtest.h>

#include "platform/gtk/web_origin.h"

namespace veldane::platform::gtk {
namespace {

TEST(OriginOf, ReducesAnAddressToItsOrigin) {
    // Scheme and host come out in lower case, and a port is dropped when it is the scheme's
    // default: 80 for http, 443 for https, while 5173 stays. Addresses without a host give no
    // origin.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"veldane://localhost/index.html", "veldane://localhost"},
        {"http://127.0.0.1:5173/?reddit=connected#top", "http://127.0.0.1:5173"},
        {"HTTP://LocalHost:5173/", "http://localhost:5173"},
        {"http://127.0.0.1:80/", "http://127.0.0.1"},
        {"https://www.reddit.com:443/login", "https://www.reddit.com"},
        {"about:blank", std::nullopt},
        {"data:text/html,<p>x</p>", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
}

TEST(TrustedOrigins, AdmitOnlyPagesOfTheGivenOrigins) {
    const TrustedOrigins trusted({"veldane://localhost", "http://127.0.0.1:5173"});
    for (const char* page : {"veldane://localhost/index.html", "veldane://localhost/", "http://127.0.0.1:5173/",
                             "http://127.0.0.1:5173/src/main.tsx?x=1"})
        EXPECT_TRUE(trusted.contains_page(page)) << page;
    for (const char* page :
         {"http://127.0.0.1:8787/api/auth/reddit/complete", "https://127.0.0.1:5173/", "http://localhost:5173/",
          "http://127.0.0.1:5173.evil.example/", "http://evil.example/?http://127.0.0.1:5173/",
          "veldane://evil/index.html", "about:blank", ""})
        EXPECT_FALSE(trusted.contains_page(page)) << page;
}

}  // namespace
}  // namespace veldane::platform::gtk
