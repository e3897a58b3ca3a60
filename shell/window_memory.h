#pragma once
// The main window opens as it was last closed: its size and whether it was maximised, kept in
// the app data directory. A first start, or a file that cannot be read, keeps the size the
// configuration gives.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/app_shell.h"
#include "result.h"

namespace veldane {

inline constexpr std::string_view WINDOW_STATE_FILE = "window-state.json";

// Nothing when the file is missing or does not hold a size.
std::optional<platform::WindowState> read_window_state(const std::filesystem::path& file);
Result<void> write_window_state(const std::filesystem::path& file, const platform::WindowState& state);

// The spec as the window last stood, never smaller than its minimum. The shell keeps it within
// the screen.
platform::WindowSpec opened_as_last_closed(platform::WindowSpec spec, const std::optional<platform::WindowState>& last);

// The shell's hooks: before the main window opens, and when it is asked to close.
void restore_main_window(const platform::AppHandlePtr& app, platform::WindowSpec& spec);
void remember_main_window(const platform::AppHandlePtr& app, const platform::WindowEvent& event);

}  // namespace veldane
