#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <future>

#include "sidecar/api_supervision.h"
#include "sidecar/health_probe.h"
#include "test_support.h"

namespace veldane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Bundle;
using Messages = std::vector<std::string>;

const std::string HEALTHY = "Veldane API is healthy at http://127.0.0.1:8787/api/health";
const std::string RESTARTED = "Veldane API sidecar restarted successfully.";

// The text counts delay units and calls them seconds whatever the unit's length: with the
// fixture's 20ms, "4 second(s)" stands for a pause of 80ms.
std::string restarting(unsigned delay) {
    return "Restarting Veldane API sidecar in " + std::to_string(delay) + " second(s).";
}

// A supervised sidecar from the stand-in service, with the monitor's rhythm sped up.
class Supervision : public ::testing::Test {
protected:
    // With no development project set, the runtime beside the executable is the one a launch
    // finds, so a test makes launches fail by removing that file.
    void SetUp() override {
        bundle.add_runtime(bundle.exe_dir / "veldane-node");
        bundle.add_service();
        options.check_interval = 100ms;
        options.restart_delay_unit = 20ms;
        options.launch.dev_project_dir = std::nullopt;
    }

    // Also runs after tests that stopped and cleared everything themselves, so both steps have to
    // tolerate being repeated.
    void TearDown() override {
        stop_api(*app);
        app->state().clear();
        // The monitor has ended once it let go of its share of the state.
        EXPECT_TRUE(testing::eventually([&] { return state.expired(); }));
        // Covers replaced sidecars as well as the last one, since every recorded start stays in
        // the list.
        for (pid_t pid : started_pids()) EXPECT_FALSE(testing::process_exists(pid)) << pid;
    }

    // Registers the supervision as the entry does; the first launch's outcome comes later.
    std::future<Result<void>> supervise() {
        // Shared because the handler outlives this call. If the handler is dropped without being
        // called, the promise goes with it and the future throws instead of blocking forever.
        auto first = std::make_shared<std::promise<Result<void>>>();
        auto process = supervise_api(app, options, [first](Result<void> launched) { first->set_value(launched); });
        EXPECT_TRUE(process) << process.error();
        if (!process) return {};
        // Must be read before the process is moved into the app's state on the next line.
        state = process.value()->state;
        EXPECT_EQ(app->state().manage(std::move(process).value()), nullptr);
        return first->get_future();
    }

    // Blocks until the first launch has its outcome, so the log already begins with HEALTHY when a
    // test acts on the sidecar.
    void start() {
        auto first = supervise();
        ASSERT_TRUE(first.valid());
        auto launched = first.get();
        ASSERT_TRUE(launched) << launched.error();
    }

    // Gives -1 when no child is held. Call it only before the state has expired, as the locked
    // pointer is used unchecked; the mutex keeps the monitor from swapping the child meanwhile.
    pid_t sidecar_pid() {
        auto shared = state.lock();
        std::lock_guard lock(shared->mutex);
        return shared->child ? shared->child->pid() : -1;
    }

    // In order of starting: index 0 is the first launch, index 1 the first restart.
    std::vector<pid_t> started_pids() const {
        std::vector<pid_t> pids;
        for (const auto& line : testing::read_lines(bundle.data_dir / "starts.jsonl")) {
            pids.push_back(nlohmann::json::parse(line)["pid"].get<pid_t>());
        }
        return pids;
    }

    Messages messages() const { return testing::supervisor_messages(bundle.data_dir); }

    // Waits for at least this many messages, so a log that has already run past the count still
    // passes and the caller compares the contents.
    bool log_reaches(std::size_t count) {
        return testing::eventually([&] { return messages().size() >= count; });
    }

    Bundle bundle;
    std::shared_ptr<platform::fake::FakeAppHandle> app = bundle.app();
    SupervisionOptions options;
    std::weak_ptr<ApiState> state;
};

TEST_F(Supervision, ASidecarEndedFromOutsideIsRestarted) {
    struct Case {
        std::string name;
        bool reaped_behind_the_monitors_back;
        std::string message;
    };
    // Either way the sidecar is gone. In the second case the monitor's own wait finds no child
    // left to report on, and it must take that error as an end too, not as a reason to keep
    // watching.
    const std::vector<Case> cases = {
        {"killed", false, "Veldane API sidecar exited: signal: 9 (SIGKILL)"},
        {"killed and reaped elsewhere", true, "Could not inspect Veldane API sidecar: No child processes"},
    };
    start();
    // Both cases share one supervision, so the expected log grows from 1 message to 5 and then 9.
    Messages expected{HEALTHY};
    for (const auto& c : cases) {
        pid_t pid = sidecar_pid();
        ASSERT_GT(pid, 0);
        {
            // Under the state's lock, so the monitor cannot reap it first.
            auto shared = state.lock();
            std::lock_guard lock(shared->mutex);
            ::kill(pid, SIGKILL);
            if (c.reaped_behind_the_monitors_back) ::waitpid(pid, nullptr, 0);
        }
        // The delay starts again at 1 after every successful restart.
        expected.insert(expected.end(), {c.message, restarting(1), HEALTHY, RESTARTED});
        ASSERT_TRUE(log_reaches(expected.size())) << c.name;
        EXPECT_EQ(messages(), expected) << c.name;
        EXPECT_TRUE(read_api_health_response()) << c.name;
        EXPECT_NE(sidecar_pid(), pid) << c.name;
    }
}

TEST_F(Supervision, FailingRestartsBackOffUpTo30Seconds) {
    start();
    fs::remove(bundle.exe_dir / "veldane-node");
    ::kill(sidecar_pid(), SIGKILL);

    const std::string failed = "Veldane API sidecar restart failed: Could not find bundled Veldane Node sidecar.";
    Messages expected{HEALTHY, "Veldane API sidecar exited: signal: 9 (SIGKILL)"};
    // The delay doubles until 32 would pass the limit and becomes 30; the second 30 shows it stays
    // there. Seven rounds of two messages after the first two make 16, and the 91 units of delay
    // take about 1.8 seconds.
    for (unsigned delay : {1, 2, 4, 8, 16, 30, 30}) expected.insert(expected.end(), {restarting(delay), failed});
    ASSERT_TRUE(log_reaches(expected.size()));
    Messages logged = messages();
    // The monitor keeps retrying while the test reads, so later rounds may already be logged.
    logged.resize(expected.size());
    EXPECT_EQ(logged, expected);
}

TEST_F(Supervision, StopKillsAndReapsTheSidecar) {
    start();
    pid_t pid = sidecar_pid();
    stop_api(*app);
    EXPECT_FALSE(testing::process_exists(pid));
    EXPECT_EQ(sidecar_pid(), -1);
    EXPECT_EQ(read_api_health_response().error(),
              "Could not connect to http://127.0.0.1:8787/api/health: Connection refused");
    stop_api(*app);  // a second stop finds nothing to do
    // A sidecar ended by a stop is neither logged as an exit nor restarted.
    EXPECT_EQ(messages(), Messages{HEALTHY});
}

TEST_F(Supervision, DestroyingTheRegisteredProcessStopsTheSidecar) {
    start();
    pid_t pid = sidecar_pid();
    app->state().clear();
    // Checked without waiting: clearing the state must have killed and reaped the child by the
    // time it returns.
    EXPECT_FALSE(testing::process_exists(pid));
}

TEST_F(Supervision, StopWithoutARegisteredProcessDoesNothing) {
    platform::fake::FakeAppHandle unstarted;
    stop_api(unstarted);
    // The stop must not register a process as a side effect of looking for one.
    EXPECT_EQ(unstarted.state().find<ApiProcess>(), nullptr);
}

TEST_F(Supervision, AStopDuringTheBackOffPreventsTheRestart) {
    // At 20ms the first back-off could be over before the stop arrives. Set before start(), which
    // hands the options over.
    options.restart_delay_unit = 1s;
    start();
    ::kill(sidecar_pid(), SIGKILL);
    ASSERT_TRUE(log_reaches(3));
    stop_api(*app);
    app->state().clear();
    // Once the monitor is gone nothing can be added to the log or the starts, so the checks below
    // cannot pass merely by being early.
    ASSERT_TRUE(testing::eventually([&] { return state.expired(); }));
    EXPECT_EQ(messages(), (Messages{HEALTHY, "Veldane API sidecar exited: signal: 9 (SIGKILL)", restarting(1)}));
    EXPECT_EQ(started_pids().size(), 1u);
}

TEST_F(Supervision, AStopDuringARestartLaunchStopsTheNewSidecarToo) {
    start();
    // Written after the first sidecar is up, so only the restarted one is slow to listen.
    testing::write_file(bundle.data_dir / "fake-server.json", R"({"listenAfterMs":1500})");
    ::kill(sidecar_pid(), SIGKILL);
    // The restart's sidecar has started and the launch is waiting for it to become healthy.
    ASSERT_TRUE(testing::eventually([&] { return started_pids().size() == 2; }));
    stop_api(*app);
    app->state().clear();
    ASSERT_TRUE(testing::eventually([&] { return state.expired(); }));
    EXPECT_FALSE(testing::process_exists(started_pids()[1]));
    // The launch was cut short: it never waited for the new sidecar to answer.
    EXPECT_EQ(messages(), (Messages{HEALTHY, "Veldane API sidecar exited: signal: 9 (SIGKILL)", restarting(1)}));
}

TEST_F(Supervision, AFailedFirstLaunchIsReportedAndNotRetried) {
    fs::remove(bundle.exe_dir / "veldane-node");
    auto first = supervise();
    auto launched = first.get();
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), "Could not find bundled Veldane Node sidecar.");
    // Three check intervals give a monitor time to act, if one were wrongly running after the
    // failure.
    std::this_thread::sleep_for(options.check_interval * 3);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(sidecar_pid(), -1);
}

// A close while the first launch waits for a slow sidecar: nothing is reported, the child is
// killed and reaped, and the thread is over when the registered process is gone.
TEST_F(Supervision, AStopDuringTheFirstLaunchLeavesNoChild) {
    testing::write_file(bundle.data_dir / "fake-server.json", R"({"listenAfterMs":3000})");
    auto first = supervise();
    ASSERT_TRUE(testing::eventually([&] { return started_pids().size() == 1; }));
    stop_api(*app);
    app->state().clear();
    // No polling here, unlike after a restart: the thread must already be over when clear()
    // returns.
    EXPECT_TRUE(state.expired());
    EXPECT_FALSE(testing::process_exists(started_pids()[0]));
    EXPECT_THROW(first.get(), std::future_error);  // the handler went unheard
    EXPECT_TRUE(messages().empty());               // no health was waited for
}

}  // namespace
}  // namespace veldane
