/*
 * Runs the launch steps in order and returns the first failure as it came. Leftovers go first
 * because they may hold the port the new service needs; the runtime is tested before the server
 * files are looked for. Nothing is spawned until every check has passed, so earlier returns have
 * no child to clean up.
 */
#include "sidecar/api_launch.h"

#include <filesystem>

#include "sidecar/api_health_wait.h"
#include "sidecar/api_logs.h"
#include "sidecar/api_spawn.h"
#include "sidecar/leftover_sidecars.h"
#include "sidecar/runtime_discovery.h"
#include "sidecar/runtime_self_test.h"

namespace veldane {

namespace fs = std::filesystem;

Result<ChildProcess> start_api_checked(const platform::AppHandle& app, const LaunchOptions& options,
                                       const StopSignal& stop) {
    stop_leftover_sidecars(options, stop);
    // Clearing leftovers reports no result, so a stop that cut it short has to be noticed here.
    if (stop.requested()) return Failure{std::string(LAUNCH_STOPPED)};

    auto runtime = find_node_sidecar(app, options);
    if (!runtime) return Failure{runtime.error()};
    if (auto checked = check_node_sidecar(runtime.value(), options, stop); !checked) return Failure{checked.error()};

    auto resources = find_api_resources(app, options);
    if (!resources) return Failure{resources.error()};
    const fs::path entry = resources.value() / "server" / "index.mjs";
    const fs::path process_dir = api_process_dir(app);
    std::error_code error;
    // The error_code form does not throw: a path that cannot be examined is reported like a
    // missing one.
    if (!fs::exists(entry, error)) {
        return Failure{"Could not find Veldane API entrypoint at " + display_path(entry) + "."};
    }
    // A directory that already exists is not an error.
    fs::create_directories(process_dir, error);
    if (error) return Failure{"Could not create Veldane process directory: " + error.message()};

    // Last look before a child exists; from then on the health wait owns the child and ends it on
    // a stop.
    if (stop.requested()) return Failure{std::string(LAUNCH_STOPPED)};
    const ApiDesktop desktop{.keyring_lacks_default_collection = app.keyring_lacks_default_collection()};
    auto child = spawn_api(runtime.value(), entry, process_dir, options, desktop);
    if (!child) return Failure{child.error()};
    return wait_for_api_health(app, std::move(child).value(), process_dir, options, stop);
}

}  // namespace veldane
