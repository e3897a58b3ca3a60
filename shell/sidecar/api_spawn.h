#pragma once
// Starting the service: the runtime on the server's entry script in the process directory,
// with the service's environment and its output appended to the stream logs.

#include <filesystem>

#include "child_process.h"
#include "launch_options.h"
#include "result.h"

namespace veldane {

// What the service is told of the desktop it runs on.
struct ApiDesktop {
    // It keeps a sign-in in memory only, and says why.
    bool keyring_lacks_default_collection = false;
};

// The child is tied to the calling thread: it is killed when that thread, or the shell, ends.
Result<ChildProcess> spawn_api(const std::filesystem::path& runtime, const std::filesystem::path& entry,
                               const std::filesystem::path& process_dir, const LaunchOptions& options,
                               const ApiDesktop& desktop);

}  // namespace veldane
