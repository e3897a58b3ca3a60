#pragma once
// The application shell on GTK 3 and WebKitGTK. This header needs no toolkit headers.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../app_shell.h"

namespace veldane::platform::gtk {

struct GtkShellOptions {
    // The installed layout's resource directory relative to the executable's folder, so an
    // unpacked package runs from wherever it is; none when running from a build tree.
    std::optional<std::filesystem::path> resource_dir_from_executable;
};

std::unique_ptr<ApplicationShell> make_gtk_shell(GtkShellOptions options = {});

// Takes GTK's own options (--display, --gtk-debug, --class...) out of argv for the toolkit's
// start, without opening a display, and leaves the rest; false when one of them is malformed.
bool take_toolkit_options(int& argc, char**& argv, const std::string& app_id);

}  // namespace veldane::platform::gtk
