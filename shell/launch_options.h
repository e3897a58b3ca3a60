#pragma once
// Time limits, places and the caller secret of a sidecar launch; the defaults are the
// product's. Tests shorten the waits and point the places at temporary directories.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config.h"

namespace veldane {

// The failure of a launch cut short by a stop; nobody sees it, as the app is ending.
inline constexpr std::string_view LAUNCH_STOPPED = "The Veldane API launch was stopped.";

struct LaunchOptions {
    std::chrono::milliseconds health_timeout{15000};
    // Short: the main window shows its page only once a probe succeeds.
    std::chrono::milliseconds health_poll_pause{50};
    int stale_exit_checks = 20;
    std::chrono::milliseconds stale_check_pause{100};
    std::chrono::milliseconds self_test_timeout{10000};
    std::optional<std::filesystem::path> dev_project_dir = config::dev_project_dir();
    config::SystemTools tools = config::system_tools();
    // Handed to every sidecar in VELDANE_API_TOKEN; none when empty.
    std::string api_token;
};

}  // namespace veldane
