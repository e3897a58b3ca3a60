#pragma once
// Launches the API sidecar on a thread of its own, keeps it alive while the shell runs and
// stops it when the main window closes. The thread lives as long as the sidecar, which is
// tied to it, so a shell that dies in any way takes the sidecar with it.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "child_process.h"
#include "platform/app_shell.h"
#include "result.h"
#include "sidecar/api_launch.h"
#include "stop_signal.h"

namespace veldane {

// Shared by the supervision thread and the registered ApiProcess.
struct ApiState {
    std::mutex mutex;
    std::optional<ChildProcess> child;  // guarded by mutex
    StopSignal stopping;                // asked for once, never withdrawn; cuts every wait short
};

// The monitor's rhythm; the defaults are the product's. The logged back-off is always in
// whole seconds; tests shrink the length of one such second.
struct SupervisionOptions {
    std::chrono::milliseconds check_interval{2000};
    std::chrono::milliseconds restart_delay_unit{1000};
    unsigned max_restart_delay = 30;
    LaunchOptions launch;
};

// Hears once how the first launch went; not at all when a stop cut it short.
using FirstLaunchHandler = std::function<void(Result<void>)>;

// Registered as application state; destroying it stops the sidecar (a launch under way is
// cut short) and waits for the supervision thread to end.
class ApiProcess {
public:
    ApiProcess(std::shared_ptr<ApiState> state, std::thread thread);
    ~ApiProcess();
    ApiProcess(const ApiProcess&) = delete;
    ApiProcess& operator=(const ApiProcess&) = delete;

    std::shared_ptr<ApiState> state;

private:
    std::thread thread_;
};

// Starts the supervision thread: the first launch, then the monitor. Fails only when the
// thread cannot be created.
Result<std::unique_ptr<ApiProcess>> supervise_api(platform::AppHandlePtr app, SupervisionOptions options,
                                                  FirstLaunchHandler first_launch);

// Kills (SIGKILL) and reaps the registered sidecar, or cuts its launch short; nothing when
// none is registered.
void stop_api(platform::AppHandle& app);

// The stop sequence on one state: ask for the stop, then kill and reap the child under the lock.
void stop_api_state(ApiState& state);

}  // namespace veldane
