#include "about_app.h"

#include <cctype>
#include <string>

#include "build_config.h"

namespace veldane {

namespace {

// A file address for a path, its bytes outside letters, digits and -._~/ percent-encoded.
std::string file_url(const std::string& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 15];
        }
    }
    return url;
}

}  // namespace

void about_app(const platform::Json&, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app) {
    const auto dir = app->app_data_dir();
    reply->resolve({{"version", build::VERSION}, {"dataDir", dir ? dir->string() : ""}});
}

void open_data_folder(const platform::Json&, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app) {
    const auto dir = app->app_data_dir();
    if (!dir) {
        reply->reject("Veldane cannot tell where its data folder is.");
        return;
    }
    // Only the app's own folder: the page names no path.
    auto opened = app->open_external(file_url(dir->string()));
    if (opened) reply->resolve(nullptr);
    else reply->reject("Could not open the data folder: " + opened.error());
}

}  // namespace veldane
