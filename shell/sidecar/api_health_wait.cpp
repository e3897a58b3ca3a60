/*
 * Polls a newly started child until its health address answers, and hands the child back once it
 * does. Each round checks the time limit, then whether the child has exited, then the health
 * response, and then pauses. The child is owned here for the whole wait, so each failure goes
 * through one helper that kills and reaps it before the error is returned.
 */
#include "sidecar/api_health_wait.h"

#include <chrono>
#include <string>

#include "sidecar/api_logs.h"
#include "sidecar/health_probe.h"

namespace veldane {

namespace fs = std::filesystem;

Result<ChildProcess> wait_for_api_health(const platform::AppHandle& app, ChildProcess child,
                                         const fs::path& process_dir, const LaunchOptions& options,
                                         const StopSignal& stop) {
    const auto start = std::chrono::steady_clock::now();
    std::string last_error = "health check has not run yet";
    auto fail = [&](std::string message) -> Result<ChildProcess> {
        child.kill_and_reap();
        return Failure{std::move(message)};
    };
    auto fail_with_logs = [&](std::string message) {
        return fail(std::move(message) + " Logs: " + LogPaths(process_dir).listed());
    };
    while (true) {
        // The limit is checked between rounds, so a probe already under way can carry the wait
        // somewhat past it.
        if (std::chrono::steady_clock::now() - start > options.health_timeout) {
            return fail_with_logs("Veldane API did not become healthy at " + api_health_url() +
                                  ". Last error: " + last_error + ".");
        }
        // Looking at the child before probing reports its exit status instead of a mere connection
        // error. If the inspection itself fails, the round goes on to the probe.
        auto exited = child.try_wait();
        if (exited && exited.value()) {
            return fail_with_logs("Veldane API sidecar exited before becoming healthy (" +
                                  exited.value()->to_string() + ").");
        }
        auto probe = read_api_health_response();
        if (probe) {
            append_supervisor_log(app, "Veldane API is healthy at " + api_health_url());
            return child;
        }
        last_error = probe.error();
        // The pause is also where a stop is noticed; the wait then ends without pointing to the
        // logs, as nothing went wrong.
        if (!stop.wait_for(options.health_poll_pause)) return fail(std::string(LAUNCH_STOPPED));
    }
}

}  // namespace veldane
