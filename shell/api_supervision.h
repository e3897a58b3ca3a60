#pragma once
// Keeps the API sidecar alive while the shell runs and stops it when the main window closes.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "api_launch.h"
#include "child_process.h"
#include "platform/app_shell.h"
#include "result.h"

namespace veldane {

// Shared by the monitor thread and the registered ApiProcess.
struct ApiState {
    std::mutex mutex;
    std::optional<ChildProcess> child;  // guarded by mutex
    std::atomic<bool> stopping{false};  // set once, never cleared; read without the lock
};

// The monitor's rhythm; the defaults are the product's. The logged back-off is always in
// whole seconds; tests shrink the length of one such second.
struct SupervisionOptions {
    std::chrono::milliseconds check_interval{2000};
    std::chrono::milliseconds restart_delay_unit{1000};
    unsigned max_restart_delay = 30;
    LaunchOptions launch;
};

// Registered as application state; destroying it stops the sidecar.
class ApiProcess {
public:
    explicit ApiProcess(std::shared_ptr<ApiState> state) : state(std::move(state)) {}
    ~ApiProcess();
    ApiProcess(const ApiProcess&) = delete;
    ApiProcess& operator=(const ApiProcess&) = delete;

    std::shared_ptr<ApiState> state;
};

// Starts the (detached) monitor thread; fails only when the thread cannot be created.
Result<std::unique_ptr<ApiProcess>> supervise_api(platform::AppHandlePtr app, ChildProcess child,
                                                  SupervisionOptions options = {});

// The monitor thread's loop; returns once stopping is set.
void monitor_api(platform::AppHandlePtr app, std::shared_ptr<ApiState> state, const SupervisionOptions& options);

// Kills (SIGKILL) and reaps the registered sidecar; nothing when none is registered.
void stop_api(platform::AppHandle& app);

// The stop sequence on one state: set stopping, then kill and reap the child under the lock.
void stop_api_state(ApiState& state);

}  // namespace veldane
