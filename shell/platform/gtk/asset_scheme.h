#pragma once
// Serves the asset table under <scheme>://localhost in a web context.

#include <string>

#include <webkit2/webkit2.h>

#include "../app_shell.h"

namespace veldane::platform::gtk {

// Registered as secure (a secure context for the page) and CORS-enabled (so the page's
// requests to the local service carry this origin).
void register_asset_scheme(WebKitWebContext* context, const std::string& scheme, const AssetLookup& assets);

}  // namespace veldane::platform::gtk
