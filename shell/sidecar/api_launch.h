#pragma once
// Starting the API sidecar: clear away a leftover sidecar on the port, find and self-test the
// runtime, find the server files, start the server with its environment and logs, and wait
// until it is healthy. Each step has its own module; this one runs them in order.

#include "child_process.h"
#include "launch_options.h"
#include "platform/app_shell.h"
#include "result.h"
#include "stop_signal.h"

namespace veldane {

// Blocks for the whole launch, or until a stop is asked for. On success the caller owns the
// healthy child; on failure no child started by this call is left running. The sidecar is
// tied to the calling thread (see spawn_api).
Result<ChildProcess> start_api_checked(const platform::AppHandle& app, const LaunchOptions& options = {},
                                       const StopSignal& stop = StopSignal());

}  // namespace veldane
