// Linked into the program the package installs: it finds its resources beside its executable
// and names no path of the machine that built it.

#include "config.h"

namespace veldane::config {

std::optional<std::filesystem::path> dev_project_dir() { return std::nullopt; }

std::optional<std::filesystem::path> resource_dir_from_executable() {
    return std::filesystem::path(VELDANE_RESOURCE_DIR_FROM_EXECUTABLE);
}

}  // namespace veldane::config
