#pragma once
// The run of the application on a shell, and the three hooks through which the shell takes
// part in its life: setup, window events and page commands. The product's entry, which
// picks the toolkit, is in main.cpp.

#include <ostream>
#include <string>

#include "platform/app_shell.h"
#include "result.h"
#include "sidecar/api_supervision.h"

namespace veldane {

inline constexpr std::string_view SETUP_FAILED_PREFIX = "Failed to setup app: ";
inline constexpr std::string_view RUN_FAILED_MESSAGE = "failed to run Veldane desktop shell";

// Registers the ApiProcess whose thread launches the sidecar and keeps it alive; done hears
// how the launch went.
void setup_app(const platform::AppHandlePtr& app, const SupervisionOptions& options, platform::SetupDone done);

// A close request on the main window keeps how it stood for the next start and stops the
// sidecar, or its launch, before the window goes; the end of its web process lets the
// computer sleep again.
void handle_window_event(const platform::WindowEvent& event, const platform::AppHandlePtr& app);

// api_health, open_embedded_authenticator, open_external_link, run_activity, notify,
// save_download, hold_close, close_window, about_app and open_data_folder; false for any other name.
bool dispatch_command(const std::string& name, const platform::Json& args, platform::CommandReplyPtr reply,
                      const platform::AppHandlePtr& app);

platform::ShellHooks shell_hooks(SupervisionOptions options = {});

// Runs the application on a shell; returns the process's exit status, having written the
// reason for a failure to errors. The run's API token goes to the sidecar and to the main
// window's page.
int run_app(platform::ApplicationShell& shell, platform::ShellDefinition definition, SupervisionOptions options,
            std::ostream& errors);

}  // namespace veldane
