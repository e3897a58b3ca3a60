/*
 * Builds the service's environment and starts the runtime on the entry script. Input is empty, and
 * the two output streams go to log files in the process directory, which is also the working
 * directory.
 */
#include "sidecar/api_spawn.h"

#include <signal.h>

#include "sidecar/api_logs.h"
#include "sidecar/health_probe.h"

namespace veldane {

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<std::string, std::string>> api_environment(const LaunchOptions& options, const ApiDesktop& desktop) {
    std::vector<std::pair<std::string, std::string>> env{
        {"VELDANE_API_PORT", std::to_string(API_PORT)},
        {"VELDANE_WEB_ORIGIN", std::string(config::WEB_ORIGIN)},
        {"VELDANE_CORS_ORIGIN", std::string(config::cors_origin())}};
    // An empty token leaves the variable out of this list instead of setting it to an empty text.
    if (!options.api_token.empty()) env.emplace_back("VELDANE_API_TOKEN", options.api_token);
    if (desktop.keyring_lacks_default_collection) env.emplace_back("VELDANE_KEYRING", "no-default-collection");
    return env;
}

}  // namespace

Result<ChildProcess> spawn_api(const fs::path& runtime, const fs::path& entry, const fs::path& process_dir,
                               const LaunchOptions& options, const ApiDesktop& desktop) {
    const LogPaths logs(process_dir);
    // Both log objects must outlive the spawn call: the spec carries only their descriptor
    // numbers, which are closed when the objects go at the end of this function.
    LogFile out(logs.out);
    LogFile err(logs.err);
    SpawnSpec spec{
        .program = runtime,
        // A sidecar mostly waits on Reddit: a small young generation keeps a listing walk from
        // leaving tens of megabytes of heap behind.
        .args = {"--max-semi-space-size=2", entry.string()},
        .working_dir = process_dir,
        .env = api_environment(options, desktop),
        .in = Stdio::null(),
        .out = out.as_stdio(),
        .err = err.as_stdio(),
        .end_signal = SIGKILL,
        .own_process_group = true,
    };
    auto child = spawn(spec);
    // The prefix says which step failed, as the launch passes this sentence on unchanged.
    if (!child) return Failure{"Failed to start Veldane API sidecar: " + child.error()};
    return child;
}

}  // namespace veldane
