#pragma once
// Waiting for a started service to answer its health path, within the launch's time limit.

#include <filesystem>

#include "child_process.h"
#include "launch_options.h"
#include "platform/app_shell.h"
#include "result.h"
#include "stop_signal.h"

namespace veldane {

// The healthy child back; on failure, or a stop asked for meanwhile, it is killed and reaped.
Result<ChildProcess> wait_for_api_health(const platform::AppHandle& app, ChildProcess child,
                                         const std::filesystem::path& process_dir, const LaunchOptions& options,
                                         const StopSignal& stop);

}  // namespace veldane
