#pragma once
// Where the bundled JavaScript runtime and the service's files are: the first of a fixed list
// of places, in the bundle first and in a development checkout last.

#include <filesystem>

#include "launch_options.h"
#include "platform/app_shell.h"
#include "result.h"

namespace veldane {

Result<std::filesystem::path> find_node_sidecar(const platform::AppHandle& app, const LaunchOptions& options);

// The service's folder (holding server/index.mjs).
Result<std::filesystem::path> find_api_resources(const platform::AppHandle& app, const LaunchOptions& options);

// The cleanup command's one module, built with the interface.
Result<std::filesystem::path> find_cleanup_program(const platform::AppHandle& app, const LaunchOptions& options);

}  // namespace veldane
