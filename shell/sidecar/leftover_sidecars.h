#pragma once
// Sidecars of an earlier run whose shell is gone still hold the API port: they are asked to
// end, then forced. Listeners that are not Veldane's, and the sidecar of a shell that still
// runs (a window, a cleanup command), are left alone.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launch_options.h"
#include "stop_signal.h"

namespace veldane {

// Gives up waiting for a leftover to end once a stop is asked for.
void stop_leftover_sidecars(const LaunchOptions& options, const StopSignal& stop);

// Standard output of a program that ended with success, else nothing.
std::optional<std::string> command_output(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace veldane
