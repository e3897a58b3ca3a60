#pragma once
// The shell's fixed configuration: identity, the main window, where its content comes from,
// the bundle's icons and runtime, and the places and tools chosen when the shell is built.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_shell.h"

namespace veldane::config {

inline constexpr std::string_view PRODUCT_NAME = "Veldane";
inline constexpr std::string_view APP_IDENTIFIER = "app.veldane.desktop";
inline constexpr std::string_view PACKAGE_NAME = "veldane-desktop";
inline constexpr std::string_view PACKAGE_DESCRIPTION = "Desktop shell for Veldane";
inline constexpr std::string_view PACKAGE_AUTHORS = "Veldane";

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// Embedded interface files are served under <scheme>://localhost.
inline constexpr std::string_view ASSET_SCHEME = "veldane";
inline constexpr std::string_view ASSET_ORIGIN = "veldane://localhost";
inline constexpr std::string_view ASSET_INDEX_URL = "veldane://localhost/index.html";
inline constexpr std::string_view DEV_SERVER_URL = "http://127.0.0.1:5173/";
inline constexpr std::string_view DEV_SERVER_ORIGIN = "http://127.0.0.1:5173";

// Sidecar environment values.
inline constexpr std::string_view WEB_ORIGIN = "http://127.0.0.1:5173";

inline constexpr std::array<std::string_view, 5> BUNDLE_ICONS = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.png"};

inline constexpr std::string_view RUNTIME_NAME = "veldane-node";
inline constexpr std::string_view SERVER_DIR_NAME = "veldane-api";

// Built to load the interface from its development server.
bool dev_build();
// What the main window loads first.
std::string_view main_window_url();
// The origin the main window's page has; the sidecar allows requests from it.
std::string_view cors_origin();
// Trusted to use the command bridge.
std::vector<std::string> trusted_origins();

// The build's target triple ("x86_64-unknown-linux-gnu"); the runtime's platform suffix.
std::string_view target_triple();
// "veldane-node-<target triple>".
std::string runtime_name_with_triple();

// The source tree of a development checkout; nothing in an installed build.
std::optional<std::filesystem::path> dev_project_dir();
// The installed layout's resource directory relative to the executable's folder; nothing in a
// build that runs from its build tree. These two are defined by layout/build_tree.cpp or
// layout/installed.cpp, whichever the program links.
std::optional<std::filesystem::path> resource_dir_from_executable();

struct SystemTools {
    std::filesystem::path lsof;
    std::filesystem::path ps;
    std::filesystem::path kill;
};
SystemTools system_tools();

platform::WindowSpec main_window_spec();
// The 32 x 32 window icon as RGBA pixels (icons/32x32.png, decoded when the shell is built).
std::optional<platform::Icon> window_icon();
// Everything the application shell needs to open the main window.
platform::ShellDefinition shell_definition();

}  // namespace veldane::config
