#pragma once
// The interface's built files, stored Brotli-compressed inside the shell.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/app_shell.h"

namespace veldane {

// The decompressed file at exactly this request path ("/index.html"); nothing otherwise.
std::optional<platform::Asset> find_asset(std::string_view path);

// By file extension; "application/octet-stream" for an unknown one.
std::string_view content_type_for(std::string_view path);

// Every stored path, sorted.
std::vector<std::string_view> asset_paths();

}  // namespace veldane
