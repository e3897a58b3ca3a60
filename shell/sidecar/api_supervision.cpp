/*
 * Runs the sidecar from a dedicated thread: a first launch, then a loop that checks the child and
 * restarts it after it ends. ApiState links that thread to whoever stops it: the mutex guards the
 * child, and the stop signal interrupts waits and launches. A stop is requested before the lock is
 * taken, and a new child is stored only after checking the signal under that lock, so a child
 * launched during a stop is not left behind. Destroying ApiProcess performs the stop and then
 * joins the thread.
 */
#include "sidecar/api_supervision.h"

#include <algorithm>
#include <system_error>

#include "sidecar/api_logs.h"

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
    // No child is held after a failed restart; its failure was logged then, so there is no message
    // now.
    if (!state.child) return {Check::RestartNeeded, std::nullopt};
    auto exited = state.child->try_wait();
    if (exited && !exited.value()) return {};
    // The outer result says whether the inspection worked, the inner optional whether the child
    // has ended; a failed inspection also leads to a restart.
    std::string message = exited ? "Veldane API sidecar exited: " + exited.value()->to_string()
                                 : "Could not inspect Veldane API sidecar: " + exited.error();
    state.child.reset();
    return {Check::RestartNeeded, std::move(message)};
}

// A stop may have come while the launch ran: the new child is then stopped, not kept.
bool keep_launched_child(ApiState& state, ChildProcess child) {
    // The lock makes the check and the store one step. If stop_api_state locks first, the request
    // is visible here; if this locks first, the stop finds the stored child and kills it.
    std::lock_guard lock(state.mutex);
    if (state.stopping.requested()) {
        child.kill_and_reap();
        return false;
    }
    state.child = std::move(child);
    return true;
}

void monitor_api(platform::AppHandle& app, ApiState& state, const SupervisionOptions& options) {
    // Counted in delay units and doubled after each failed restart: with the default limit the
    // waits are 1, 2, 4, 8, 16 and then 30, since 32 is capped. A success returns it to 1.
    unsigned restart_delay = 1;
    // The wait yields false once a stop is requested, which ends the loop; otherwise it paces the
    // checks.
    while (state.stopping.wait_for(options.check_interval)) {
        CheckResult result = check_child(state);
        if (result.check == Check::Running) continue;
        if (result.message) append_supervisor_log(app, *result.message);
        append_supervisor_log(app, "Restarting Veldane API sidecar in " + std::to_string(restart_delay) +
                                       " second(s).");
        if (!state.stopping.wait_for(options.restart_delay_unit * restart_delay)) return;
        auto launched = start_api_checked(app, options.launch, state.stopping);
        // A stop can also make the launch fail, so it is tested first to avoid logging that as a
        // restart failure. A child that did come up is not yet in the shared state and must be
        // killed here.
        if (state.stopping.requested()) {
            if (launched) launched.value().kill_and_reap();
            return;
        }
        if (launched) {
            if (!keep_launched_child(state, std::move(launched).value())) return;
            append_supervisor_log(app, "Veldane API sidecar restarted successfully.");
            restart_delay = 1;
        } else {
            append_supervisor_log(app, "Veldane API sidecar restart failed: " + launched.error());
            restart_delay = std::min(restart_delay * 2, options.max_restart_delay);
        }
    }
}

void supervise(platform::AppHandlePtr app, std::shared_ptr<ApiState> state, const SupervisionOptions& options,
               const FirstLaunchHandler& first_launch) {
    auto launched = start_api_checked(*app, options.launch, state->stopping);
    if (!launched) {
        // After a failed first launch the thread ends without monitoring, so there are no
        // automatic retries; the handler hears of it unless a stop was the cause.
        if (!state->stopping.requested()) first_launch(Failure{launched.error()});
        return;
    }
    if (!keep_launched_child(*state, std::move(launched).value())) return;
    first_launch({});
    // Monitoring stays on the launching thread because the child is tied to it: returning from
    // here would end the child.
    monitor_api(*app, *state, options);
}

}  // namespace

ApiProcess::ApiProcess(std::shared_ptr<ApiState> state, std::thread thread)
    : state(std::move(state)), thread_(std::move(thread)) {}

ApiProcess::~ApiProcess() {
    // The stop must come before the join, or the join would wait for a monitor loop that nobody
    // told to end. The state lock is released again before joining, so the thread can still take
    // it to finish.
    if (state) stop_api_state(*state);
    if (!thread_.joinable()) return;
    // The thread may hold the last share of the application that holds this.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

void stop_api_state(ApiState& state) {
    state.stopping.request();
    std::lock_guard lock(state.mutex);
    if (!state.child) return;
    // The stored child is emptied before the kill, so a repeated stop, as when stop_api is
    // followed by the destructor, finds nothing to do.
    ChildProcess child = std::move(*state.child);
    state.child.reset();
    child.kill_and_reap();
}

void stop_api(platform::AppHandle& app) {
    if (auto process = app.state().find<ApiProcess>()) stop_api_state(*process->state);
}

Result<std::unique_ptr<ApiProcess>> supervise_api(platform::AppHandlePtr app, SupervisionOptions options,
                                                  FirstLaunchHandler first_launch) {
    auto state = std::make_shared<ApiState>();
    try {
        // The thread captures its own shares of the state and the application, so both stay alive
        // for as long as it runs.
        std::thread thread([app = std::move(app), state, options = std::move(options),
                            first_launch = std::move(first_launch)] { supervise(app, state, options, first_launch); });
        return std::make_unique<ApiProcess>(state, std::move(thread));
    } catch (const std::system_error& error) {
        // std::thread reports a failed creation by throwing std::system_error, which becomes an
        // ordinary Failure here.
        return Failure{"Could not start the Veldane API sidecar monitor: " + std::string(error.what())};
    }
}

}  // namespace veldane
