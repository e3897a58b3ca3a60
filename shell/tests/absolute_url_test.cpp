/*
 * Checks which texts check_absolute_url accepts and the exact fault it names for the others. The
 * good addresses include ones without a host, such as about:blank, and an uppercase scheme.
 */
#include <gtest/gtest.h>

#include "absolute_url.h"

namespace veldane {
namespace {

TEST(CheckAbsoluteUrl, NamesTheFault) {
    for (const char* url : {"https://www.reddit.com/api/v1/authorize?client_id=x&state=y", "http://127.0.0.1:8787/x",
                            "http://[::1]:8787/", "HTTPS://Example.com", "https://user:pw@example.com:443/p",
                            "about:blank", "mailto:someone@example.com", "file:///tmp/x"})
        EXPECT_TRUE(check_absolute_url(url).ok()) << url;

    // A scheme must be non-empty and start with a letter, so ":x" and "1http:" count as relative.
    // Port 99999 is above the limit of 65535, and "[::1/" lacks its closing bracket.
    const std::vector<std::pair<std::string, std::string>> faults = {
        {"", "relative URL without a base"},
        {"/api/auth/reddit/start", "relative URL without a base"},
        {"www.reddit.com/login", "relative URL without a base"},
        {"1http://example.com", "relative URL without a base"},
        {":x", "relative URL without a base"},
        {"https://", "empty host"},
        {"http://:8787/", "empty host"},
        {"http://example.com:99999/", "invalid port number"},
        {"http://example.com:80a/", "invalid port number"},
        {"http://exa mple.com/", "invalid domain character"},
        {"http://[::1/", "invalid IPv6 address"},
    };
    for (const auto& [url, fault] : faults) {
        auto result = check_absolute_url(url);
        ASSERT_FALSE(result.ok()) << url;
        EXPECT_EQ(result.error(), fault) << url;
    }
}

}  // namespace
}  // namespace veldane
