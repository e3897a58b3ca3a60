#pragma once
// A download from a web view saved where the user chooses: WebKit asks where to put it, GTK's
// file chooser (the desktop portal's, where GTK uses it) answers, and the outcome comes back once.

#include <filesystem>
#include <functional>
#include <optional>

#include <webkit2/webkit2.h>

#include "../../result.h"

namespace veldane::platform::gtk {

using DownloadDone = std::function<void(Result<std::optional<std::filesystem::path>>)>;

// Main thread. Left unanswered, WebKit would save the file silently to Downloads; here the
// question waits for the dialog, whose parent is `parent`. `done` runs once, on the main thread.
void download_to_chosen_file(WebKitWebView* view, GtkWindow* parent, const std::string& url, DownloadDone done);

}  // namespace veldane::platform::gtk
