#pragma once
// Files that readers must never find half written.

#include <filesystem>
#include <string>

#include "result.h"

namespace veldane {

// Writes the text beside the target, then moves it into place: a reader finds the old file or
// the new one. Makes the folder when it is missing.
Result<void> replace_file(const std::filesystem::path& target, const std::string& text);

}  // namespace veldane
