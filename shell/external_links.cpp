#include "external_links.h"

#include <algorithm>

#include "archive_links.h"

namespace veldane {

namespace {

using build::ARCHIVE_LINK_URLS;

Result<std::string> read_external_link(const platform::Json& args) {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
        return Failure{"Invalid argument url for open_external_link: expected a string."};
    // Whole texts compared: an address that only looks like one of the links opens nothing.
    auto url = args["url"].get<std::string>();
    if (std::find(ARCHIVE_LINK_URLS.begin(), ARCHIVE_LINK_URLS.end(), url) == ARCHIVE_LINK_URLS.end())
        return Failure{"Veldane opens only its links to the archives' removal requests."};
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
