#pragma once
// A notification through org.freedesktop.Notifications on the session bus, for a run of the app
// that has no application of its own on the bus. Clicking it starts the app by its desktop entry.
// This header needs no toolkit headers.

#include <string>

#include "../app_shell.h"
#include "desktop_bus.h"

namespace veldane::platform::gtk {

Result<void> send_desktop_notification(const DesktopBuses& buses, const std::string& app_id, const std::string& app_name,
                                       const Notification& notification);

}  // namespace veldane::platform::gtk
