#include "external_links.h"

#include <algorithm>
#include <regex>

#include "archive_links.h"

namespace veldane {

namespace {

using build::ARCHIVE_LINK_URLS;

// An item's page on reddit.com, in the form the page makes of a saved copy's permalink: only the
// characters Reddit writes in them, so no query, fragment, user name or other host rides along.
bool is_reddit_permalink(const std::string& url) {
    static const std::regex permalink{R"(https://www\.reddit\.com/(r|u|user)/[A-Za-z0-9_\-/]+)"};
    return std::regex_match(url, permalink);
}

Result<std::string> read_external_link(const platform::Json& args) {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
        return Failure{"Invalid argument url for open_external_link: expected a string."};
    // Whole texts compared: an address that only looks like one of the links opens nothing.
    auto url = args["url"].get<std::string>();
    bool archive_link = std::find(ARCHIVE_LINK_URLS.begin(), ARCHIVE_LINK_URLS.end(), url) != ARCHIVE_LINK_URLS.end();
    if (!archive_link && !is_reddit_permalink(url))
        return Failure{"Veldane opens only its links to the archives' removal requests and to items on Reddit."};
    return url;
}

}  // namespace

Result<void> open_external_link(platform::AppHandle& app, const platform::Json& args) {
    auto link = read_external_link(args);
    if (!link) return Failure{link.error()};
    auto opened = app.open_external(link.value());
    if (!opened) return Failure{"Could not open " + link.value() + " in your browser: " + opened.error()};
    return {};
}

}  // namespace veldane
