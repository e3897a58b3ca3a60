#include "saved_downloads.h"

#include <regex>

#include "sidecar/health_probe.h"

namespace veldane {

namespace {

// One of the service's own export addresses, whole: its origin, its path and an id of the
// characters the service makes them of, nothing after it.
bool is_export_address(const std::string& url) {
    static const std::regex address{"http://127\\.0\\.0\\.1:" + std::to_string(API_PORT) +
                                    "/api/archive/exports/[A-Za-z0-9_-]{20,100}"};
    return std::regex_match(url, address);
}

Result<std::string> read_download(const platform::Json& args) {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
        return Failure{"Invalid argument url for save_download: expected a string."};
    auto url = args["url"].get<std::string>();
    if (!is_export_address(url)) return Failure{"Veldane saves only its own exports of saved copies."};
    return url;
}

}  // namespace

void save_download(const platform::Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app) {
    auto url = read_download(args);
    if (!url) {
        reply->reject(url.error());
        return;
    }
    app->save_download(url.value(), [reply](Result<std::optional<std::filesystem::path>> saved) {
        if (!saved) reply->reject(saved.error());
        else if (!saved.value()) reply->resolve({{"cancelled", true}});
        else reply->resolve({{"path", saved.value()->string()}});
    });
}

}  // namespace veldane
