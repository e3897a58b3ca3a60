/*
 * Watches the API child from a detached thread and replaces it when it ends, until a stop is
 * requested. The thread and ApiProcess share one ApiState, whose mutex guards the child and whose
 * stopping flag is raised before the lock is taken. A launch runs without the lock, so a stop does
 * not wait for it; the flag is tested again before the new child is stored.
 */
#include "api_supervision.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace veldane {

namespace {

enum class Check { Running, RestartNeeded };

struct CheckResult {
    Check check = Check::Running;
    std::optional<std::string> message;
};

// Looks at the child without blocking; an ended or uninspectable child is let go.
CheckResult check_child(ApiState& state) {
    std::lock_guard lock(state.mutex);
    // After a failed restart there is no child and no message, so one exit is logged once while
    // restarts continue.
    if (!state.child) return {Check::RestartNeeded, std::nullopt};
    auto exited = state.child->try_wait();
    if (exited && !exited.value()) return {};
    std::string message = exited ? "Veldane API sidecar exited: " + exited.value()->to_string()
                                 : "Could not inspect Veldane API sidecar: " + exited.error();
    state.child.reset();
    return {Check::RestartNeeded, std::move(message)};
}

// A stop may have come while the launch ran: the new child is then stopped, not kept.
bool keep_restarted_child(ApiState& state, ChildProcess child) {
    std::lock_guard lock(state.mutex);
    // Testing the flag under the lock closes the gap with stop_api_state: either the flag is seen
    // here and the child is killed, or the child is stored first and the stop finds it.
    if (state.stopping.load()) {
        child.kill_and_reap();
        return false;
    }
    state.child = std::move(child);
    return true;
}

}  // namespace

ApiProcess::~ApiProcess() {
    if (state) stop_api_state(*state);
}

void stop_api_state(ApiState& state) {
    // Raising the flag before taking the lock keeps the monitor from storing a new child after
    // this function has looked.
    state.stopping.store(true);
    std::lock_guard lock(state.mutex);
    if (!state.child) return;
    ChildProcess child = std::move(*state.child);
    state.child.reset();
    child.kill_and_reap();
}

void stop_api(platform::AppHandle& app) {
    if (auto process = app.state().find<ApiProcess>()) stop_api_state(*process->state);
}

Result<std::unique_ptr<ApiProcess>> supervise_api(platform::AppHandlePtr app, ChildProcess child,
                                                  SupervisionOptions options) {
    auto state = std::make_shared<ApiState>();
    state->child = std::move(child);
    auto process = std::make_unique<ApiProcess>(state);
    try {
        // The thread holds its own shared_ptr to the state, so the state outlives ApiProcess for
        // as long as the loop runs. If the thread cannot be created, returning destroys process,
        // whose destructor kills the child.
        std::thread([app = std::move(app), state, options = std::move(options)] {
            monitor_api(app, state, options);
        }).detach();
    } catch (const std::system_error& error) {
        // The sidecar must not outlive a start-up that fails here.
        return Failure{"Could not start the Veldane API sidecar monitor: " + std::string(error.what())};
    }
    return process;
}

void monitor_api(platform::AppHandlePtr app, std::shared_ptr<ApiState> state, const SupervisionOptions& options) {
    unsigned restart_delay = 1;
    while (!state->stopping.load()) {
        std::this_thread::sleep_for(options.check_interval);
        CheckResult result = check_child(*state);
        if (result.check == Check::RestartNeeded && !state->stopping.load()) {
            if (result.message) append_supervisor_log(*app, *result.message);
            append_supervisor_log(*app, "Restarting Veldane API sidecar in " + std::to_string(restart_delay) +
                                            " second(s).");
            std::this_thread::sleep_for(options.restart_delay_unit * restart_delay);
            if (state->stopping.load()) break;
            auto launched = start_api_checked(*app, options.launch);
            if (launched) {
                if (!keep_restarted_child(*state, std::move(launched).value())) break;
                append_supervisor_log(*app, "Veldane API sidecar restarted successfully.");
                restart_delay = 1;
            } else {
                append_supervisor_log(*app, "Veldane API sidecar restart failed: " + launched.error());
                // Repeated failures wait 1, 2, 4, 8, 16 and then 30 units, each on top of the
                // check interval; a success returns to 1.
                restart_delay = std::min(restart_delay * 2, options.max_restart_delay);
            }
        }
    }
}

}  // namespace veldane
