#pragma once
// The program entry and the three hooks through which the shell takes part in the life of
// the application: setup, window events and page commands.

#include <ostream>
#include <string>

#include "api_supervision.h"
#include "platform/app_shell.h"
#include "result.h"

namespace veldane {

inline constexpr std::string_view SETUP_FAILED_PREFIX = "Failed to setup app: ";
inline constexpr std::string_view RUN_FAILED_MESSAGE = "failed to run Veldane desktop shell";

// Starts the sidecar, puts it under supervision and registers its ApiProcess.
Result<void> setup_app(const platform::AppHandlePtr& app, const SupervisionOptions& options);

// A close request on the main window stops the sidecar before the window goes.
void handle_window_event(const platform::WindowEvent& event, const platform::AppHandlePtr& app);

// api_health and open_embedded_authenticator; false for any other name.
bool dispatch_command(const std::string& name, const platform::Json& args, platform::CommandReplyPtr reply,
                      const platform::AppHandlePtr& app);

platform::ShellHooks shell_hooks(SupervisionOptions options = {});

// Runs the application on a shell; returns the process's exit status, having written the
// reason for a failure to errors.
int run_app(platform::ApplicationShell& shell, const platform::ShellDefinition& definition,
            SupervisionOptions options, std::ostream& errors);

// The product: the GTK shell, the fixed configuration and the product's timings.
int run();

}  // namespace veldane
