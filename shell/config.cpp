/*
 * Combines the header's constants with the build's values into what the platform shell is given,
 * with dev_build() switching between the development server and the embedded files.
 * shell_definition() gathers the result in one value, and its instance_key also feeds the lock
 * names of the cleanup command.
 */
#include "config.h"

#include "assets.h"
#include "build_config.h"
#include "sidecar/health_probe.h"
#include "window_icon_data.h"

namespace veldane::config {

bool dev_build() { return build::DEV_BUILD; }

std::string_view main_window_url() { return dev_build() ? DEV_SERVER_URL : ASSET_INDEX_URL; }

std::string_view cors_origin() { return dev_build() ? DEV_SERVER_ORIGIN : ASSET_ORIGIN; }

// The embedded origin is trusted in both kinds of build; a development build adds its server's
// origin rather than replacing it.
std::vector<std::string> trusted_origins() {
    std::vector<std::string> origins{std::string(ASSET_ORIGIN)};
    if (dev_build()) origins.emplace_back(DEV_SERVER_ORIGIN);
    return origins;
}

std::string_view target_triple() { return build::TARGET_TRIPLE; }

std::string runtime_name_with_triple() {
    return std::string(RUNTIME_NAME) + "-" + std::string(target_triple());
}

SystemTools system_tools() { return {build::LSOF, build::PS, build::KILL}; }

platform::WindowSpec main_window_spec() {
    platform::WindowSpec spec;
    spec.label = std::string(MAIN_WINDOW_LABEL);
    spec.title = std::string(PRODUCT_NAME);
    spec.url = std::string(main_window_url());
    spec.size = {1280, 860};
    spec.min_size = {960, 700};
    spec.resizable = true;
    spec.maximizable = true;
    spec.centered = true;
    spec.focused = true;
    spec.zoom_shortcuts = false;
    spec.command_bridge = true;
    return spec;
}

std::optional<platform::Icon> window_icon() {
    // The pixels are copied, four bytes each: 32 x 32 x 4 = 4096 bytes.
    return platform::Icon{WINDOW_ICON_SIZE, WINDOW_ICON_SIZE,
                          std::vector<std::uint8_t>(WINDOW_ICON_RGBA.begin(), WINDOW_ICON_RGBA.end())};
}

platform::ShellDefinition shell_definition() {
    platform::ShellDefinition definition;
    definition.app_id = std::string(APP_IDENTIFIER);
    definition.asset_scheme = std::string(ASSET_SCHEME);
    definition.assets = [](std::string_view path) { return find_asset(path); };
    definition.main_window = main_window_spec();
    definition.window_icon = window_icon();
    // Must cover the origin of main_window_url(), or the page could not use the command bridge;
    // both follow dev_build().
    definition.trusted_origins = trusted_origins();
    // Every run of one user on one network shares the sidecar's port.
    definition.instance_key = std::to_string(API_PORT);
    return definition;
}

}  // namespace veldane::config
