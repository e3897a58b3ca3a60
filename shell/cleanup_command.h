#pragma once
// `--cleanup [options]`: one cleanup without a window. Takes the app's instance lock, starts the
// sidecar as the app does with a caller token of its own, runs the cleanup program on the
// bundled runtime with the options as given, passes Ctrl-C and SIGTERM on to it, stops the
// sidecar and ends with the program's exit code. Never touches the toolkit.

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "launch_options.h"

namespace veldane {

inline constexpr std::string_view CLEANUP_OPTION = "--cleanup";
inline constexpr std::string_view WINDOW_OPEN_TEXT = "Veldane is open. Run the cleanup from its window, or close it first.";
// `--export-copies FILE [--format json|csv|html]`: the saved copies written to a file, by the
// cleanup program, with the sidecar and the locks a cleanup takes.
inline constexpr std::string_view EXPORT_COPIES_OPTION = "--export-copies";
inline constexpr std::string_view WINDOW_OPEN_EXPORT_TEXT = "Veldane is open. Export from its Saved Copies, or close it first.";
inline constexpr std::string_view CLEANUP_RUNNING_TEXT =
    "A Veldane cleanup is running from the command line. Veldane opens when it ends.";
inline constexpr std::string_view WINDOW_OPEN_ALL_HOUR_TEXT =
    "Veldane was open for the whole hour, so the scheduled cleanup did not run.";
inline constexpr std::string_view OTHER_CLEANUP_TEXT = "Another Veldane cleanup is running from the command line.";

inline constexpr int CLEANUP_COULD_NOT_RUN = 2;
inline constexpr int CLEANUP_STOPPED = 130;

// The instance lock's name, as the window takes it, and the lock only a cleanup command holds.
std::string instance_lock_name();
std::string cleanup_lock_name();

// How long a scheduled run waits for the window to close, and how often it looks.
struct WindowWait {
    std::chrono::milliseconds limit = std::chrono::hours(1);
    std::chrono::milliseconds pause = std::chrono::seconds(5);
};

// `--schedule daily|weekly [options]`, `--unschedule`, `--schedules`: the cleanup program keeps
// the systemd user timer that runs this program; it is told this program's path, and needs no
// sidecar.
bool is_schedule_option(std::string_view arg);
int run_schedule_command(const std::vector<std::string>& args, LaunchOptions launch, std::ostream& errors);

// `--help`: the cleanup program lists every mode and option; like the schedule, it needs no
// sidecar and no lock, so it answers while a window is open.
int run_help_command(LaunchOptions launch, std::ostream& errors);

int run_cleanup_command(const std::vector<std::string>& options, LaunchOptions launch, std::ostream& errors,
                        WindowWait window_wait = {});
// The same run for `--export-copies` and its options, the option given first.
int run_export_command(const std::vector<std::string>& args, LaunchOptions launch, std::ostream& errors);

// For the window's start: while a cleanup command runs, says so on errors and waits for its end.
void wait_for_cleanup_command(std::ostream& errors);

}  // namespace veldane
