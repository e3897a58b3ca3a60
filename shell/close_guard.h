#pragma once
// Closing the main window while the page's real run works: the page holds the close, the
// shell then asks the page instead of closing, and the page closes the window itself once the
// run is paused with its place written.

#include "platform/app_shell.h"

namespace veldane {

inline constexpr std::string_view CLOSE_REQUESTED_EVENT = "veldane://close-requested";

// The hold_close command ({"held": bool}).
void hold_close(const platform::Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app);

// The close_window command: closes the main window, held or not.
void close_window(const platform::Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app);

// The shell's hook: a close of the held main window becomes CLOSE_REQUESTED_EVENT to the page.
bool holds_close(const std::string& label, const platform::AppHandlePtr& app);

}  // namespace veldane
