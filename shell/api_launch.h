#pragma once
// Starting the API sidecar: clear away a leftover sidecar on the port, find and self-test the
// runtime, find the server files, start the server with its environment and logs, and wait
// until it is healthy.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "config.h"
#include "platform/app_shell.h"
#include "result.h"

namespace veldane {

// Time limits and places of a launch; the defaults are the product's. Tests shorten the
// waits and point the places at temporary directories.
struct LaunchOptions {
    std::chrono::milliseconds health_timeout{15000};
    std::chrono::milliseconds health_poll_pause{250};
    int stale_exit_checks = 20;
    std::chrono::milliseconds stale_check_pause{100};
    std::chrono::milliseconds self_test_timeout{10000};
    std::optional<std::filesystem::path> dev_project_dir = config::dev_project_dir();
    config::SystemTools tools = config::system_tools();
};

// Blocks for the whole launch. On success the caller owns the healthy child; on failure no
// child started by this call is left running.
Result<ChildProcess> start_api_checked(const platform::AppHandle& app, const LaunchOptions& options = {});

// Standard output of a program that ended with success, else nothing.
std::optional<std::string> command_output(const std::filesystem::path& program, const std::vector<std::string>& args);

// The per-user application data directory, or <tmp>/veldane when it cannot be determined.
// Nothing is created.
std::filesystem::path api_process_dir(const platform::AppHandle& app);

// One "[<unix seconds>] <message>" line in the supervisor log; failures lose the line.
void append_supervisor_log(const platform::AppHandle& app, std::string_view message);

inline constexpr std::string_view STDOUT_LOG_NAME = "veldane-api.stdout.log";
inline constexpr std::string_view STDERR_LOG_NAME = "veldane-api.stderr.log";
inline constexpr std::string_view SUPERVISOR_LOG_NAME = "veldane-api.supervisor.log";

}  // namespace veldane
