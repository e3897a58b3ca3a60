#pragma once
// The outside pages the interface links to, opened in the user's browser: the archives'
// removal forms, by their exact addresses, and saved copies' items on reddit.com. The main
// window itself never leaves the app.

#include "platform/app_shell.h"
#include "result.h"

namespace veldane {

// Main thread. The open_external_link command ({"url": "..."}): opens the address with the
// platform's opener when it is one of the links; anything else opens nothing and fails with
// the sentence the page shows.
Result<void> open_external_link(platform::AppHandle& app, const platform::Json& args);

}  // namespace veldane
