// Linked into the programs that run from the build tree: they find the runtime and the
// service in the source tree.

#include "config.h"

namespace veldane::config {

std::optional<std::filesystem::path> dev_project_dir() { return std::filesystem::path(VELDANE_PROJECT_DIR); }

std::optional<std::filesystem::path> resource_dir_from_executable() { return std::nullopt; }

}  // namespace veldane::config
