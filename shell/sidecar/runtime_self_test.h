#pragma once
// The runtime's self-test: it must run one line of JavaScript within the time limit.

#include <filesystem>

#include "launch_options.h"
#include "result.h"
#include "stop_signal.h"

namespace veldane {

// A stop asked for during the test ends it, and the runtime, at once.
Result<void> check_node_sidecar(const std::filesystem::path& runtime, const LaunchOptions& options,
                                const StopSignal& stop);

}  // namespace veldane
