// Launch time of the API sidecar next to the runtime's own start-up, medians of several runs.
//   veldane_launch_bench [runs]
// Binds the API port: run it in a private network namespace (launch.sh does).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/fake/fake_shell.h"
#include "sidecar/api_launch.h"
#include "sidecar/health_probe.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Clock is steady, so a change of the system time during a run does not distort the result.
double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy and leaves the caller's order alone. 3, 1, 2 gives 2, and 4, 1, 3, 2 gives
// 2.5. The list must not be empty; main makes at least one run.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs the same one-line script as the launch's self-test, so this figure can be compared with
// that part of a launch.
double time_self_test(const fs::path& runtime) {
    auto start = Clock::now();
    auto outcome = veldane::run_captured(runtime, {"-e", "console.log('node-ok')"});
    if (!outcome.run || !outcome.run->status.success()) throw std::runtime_error("the runtime's self-test failed");
    return milliseconds_since(start);
}

// The runtime alone: start the server and ask until it first answers healthy.
double time_server_alone(const fs::path& runtime, const fs::path& entry, const fs::path& work_dir) {
    auto start = Clock::now();
    auto child = veldane::spawn({.program = runtime, .args = {entry.string()}, .working_dir = work_dir,
                                 .env = {{"VELDANE_API_PORT", std::to_string(veldane::API_PORT)}},
                                 .out = veldane::Stdio::null(), .err = veldane::Stdio::null()});
    if (!child) throw std::runtime_error("cannot start the server: " + child.error());
    // A pause of 1 ms keeps the measured time close to the real first answer, where the launch
    // itself polls every 250 ms by default.
    while (!veldane::read_api_health_response()) {
        if (milliseconds_since(start) > 15000) {
            child.value().kill_and_reap();
            throw std::runtime_error("the server never answered");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The time is taken before the kill so that stopping the server is not counted. Reaping it
    // here matters too, as the next measurement needs the same port.
    double elapsed = milliseconds_since(start);
    child.value().kill_and_reap();
    return elapsed;
}

// Measures the whole launch with default options, including the search for leftover listeners and
// the self-test. The child is killed and reaped afterwards, outside the measured time.
double time_launch(const veldane::platform::AppHandle& app) {
    auto start = Clock::now();
    auto child = veldane::start_api_checked(app);
    double elapsed = milliseconds_since(start);
    if (!child) throw std::runtime_error(child.error());
    child.value().kill_and_reap();
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    // std::atoi gives 0 for a text that is no number, which is raised to 1, so there is at least
    // one measurement for each median.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    try {
        auto project = veldane::config::dev_project_dir();
        if (!project) throw std::runtime_error("this build has no project directory");
        const fs::path runtime = *project / "binaries" / veldane::config::runtime_name_with_triple();
        if (!fs::exists(runtime)) throw std::runtime_error(runtime.string() + " is missing; run ./dev setup");

        // The project's service when it is there, else the tests' stand-in (found through the
        // resource directory). The runtime comes from the project directory, as in a development run.
        veldane::platform::fake::Places places;
        fs::path server_dir = *project / "resources" / "veldane-api";
        std::string server = "resources/veldane-api";
        if (!fs::exists(server_dir / "server" / "index.mjs")) {
            places.resource_dir = VELDANE_BENCH_FIXTURES;
            server_dir = *places.resource_dir / "veldane-api";
            server = "the tests' stand-in service";
        }
        const fs::path entry = server_dir / "server" / "index.mjs";
        // The process id in the name keeps benches that run at the same time out of each other's
        // directory.
        const fs::path work_dir = fs::temp_directory_path() / ("veldane-bench-" + std::to_string(::getpid()));
        fs::create_directories(work_dir);
        // The launch takes its working directory and logs from the application data directory, so
        // this keeps them in the temporary place.
        places.app_data_dir = work_dir;
        auto app = std::make_shared<veldane::platform::fake::FakeAppHandle>(places);

        std::vector<double> self_tests, servers, launches;
        // The three measurements alternate within each run, so a machine that slows down or warms
        // its file cache affects all of them alike instead of favouring one.
        for (int run = 0; run < runs; ++run) {
            self_tests.push_back(time_self_test(runtime));
            servers.push_back(time_server_alone(runtime, entry, work_dir));
            launches.push_back(time_launch(*app));
        }
        fs::remove_all(work_dir);

        const double server_alone = median(servers);
        // A launch starts the runtime twice, for the self-test and for the server, and may notice
        // a healthy server up to one 250 ms poll pause late; the factor leaves a fifth on top. A
        // server that needs 100 ms alone gives 1.2 x (200 + 250) = 540 ms.
        const double budget = 1.2 * (2 * server_alone + 250);
        const double launch = median(launches);
        std::printf("sidecar launch, median of %d runs, server: %s\n", runs, server.c_str());
        std::printf("  runtime self-test alone (node -e):        %7.1f ms\n", median(self_tests));
        std::printf("  runtime start until its first answer:     %7.1f ms\n", server_alone);
        std::printf("  start_api_checked until it returns:       %7.1f ms\n", launch);
        std::printf("  target 1.2 x (2 x start + 250 ms pause):  %7.1f ms  -> %s\n", budget,
                    launch <= budget ? "within" : "OVER");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "launch bench: %s\n", error.what());
        return 1;
    }
    // A launch over the target still ends with 0; the status 1 above is for a bench that could not
    // be carried out.
    return 0;
}
