#pragma once
// A notification from the command line outlives the command, so nobody is left to hear its
// click: the desktop opens the app by its desktop entry. The command leaves the view the click
// means in the app data directory instead, and the window's next start opens on it, once.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_shell.h"
#include "result.h"

namespace veldane {

inline constexpr std::string_view START_VIEW_FILE = "start-view";
// The member of the page's bridge that names the view to open on.
inline constexpr std::string_view START_VIEW_VALUE = "startView";
// Where a scheduled run's notice is.
inline constexpr std::string_view HOME_VIEW = "overview";

Result<void> leave_start_view(const std::filesystem::path& data_dir, std::string_view view);
// The view left, taken away so that no later start opens on it; nothing when none was left or
// the file names no view.
std::optional<std::string> take_start_view(const std::filesystem::path& data_dir);

// The shell's hook before the main window opens: its page is told the view left for it.
void open_on_start_view(const platform::AppHandlePtr& app, platform::WindowSpec& spec);

}  // namespace veldane
