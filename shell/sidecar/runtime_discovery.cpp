/*
 * Finds the bundled files on disk by trying fixed lists of paths in order. Each finder builds its
 * candidates with joined, which yields nothing when the base directory is unknown, and
 * first_existing returns the first candidate that is there. The order of a list is therefore its
 * priority, and running out of candidates becomes a Failure with a message for the user.
 */
#include "sidecar/runtime_discovery.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldane {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> first_existing(const std::vector<std::optional<fs::path>>& candidates) {
    for (const auto& candidate : candidates) {
        // The error_code overload keeps an unreadable path from throwing; it counts as absent and
        // the search goes on.
        std::error_code error;
        if (candidate && fs::exists(*candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> joined(const std::optional<fs::path>& base, std::initializer_list<std::string_view> parts) {
    // An unknown base must stay unknown: joining onto an empty path would give a relative one,
    // looked up in the working directory.
    if (!base) return std::nullopt;
    fs::path path = *base;
    for (auto part : parts) path /= part;
    return path;
}

}  // namespace

Result<fs::path> find_node_sidecar(const platform::AppHandle& app, const LaunchOptions& options) {
    const auto exe_dir = app.executable_dir();
    const auto resource_dir = app.resource_dir();
    const std::string plain(config::RUNTIME_NAME);
    const std::string suffixed = config::runtime_name_with_triple();
    auto found = first_existing({
        joined(exe_dir, {plain}),
        joined(exe_dir, {suffixed}),
        joined(resource_dir, {suffixed}),
        joined(resource_dir, {plain}),
        joined(resource_dir, {"binaries", suffixed}),
        joined(resource_dir, {"binaries", plain}),
        joined(options.dev_project_dir, {"binaries", suffixed}),
    });
    if (!found) return Failure{"Could not find bundled Veldane Node sidecar."};
    return *found;
}

Result<fs::path> find_api_resources(const platform::AppHandle& app, const LaunchOptions& options) {
    const std::string server(config::SERVER_DIR_NAME);
    // Existence of the folder is enough to win; whether the entry script is inside it is not
    // looked at here.
    auto found = first_existing({
        joined(app.resource_dir(), {"resources", server}),
        joined(app.resource_dir(), {server}),
        joined(options.dev_project_dir, {"resources", server}),
    });
    if (!found) return Failure{"Could not find bundled Veldane API resources."};
    return *found;
}

Result<fs::path> find_cleanup_program(const platform::AppHandle& app, const LaunchOptions& options) {
    const std::string file = "veldane-cleanup.mjs";
    auto found = first_existing({
        joined(app.resource_dir(), {"resources", "veldane-cleanup", file}),
        joined(app.resource_dir(), {"veldane-cleanup", file}),
        joined(options.dev_project_dir, {"interface", "dist-cli", file}),
    });
    if (!found) return Failure{"Could not find Veldane's cleanup command (veldane-cleanup.mjs)."};
    return *found;
}

}  // namespace veldane
