/*
 * Drives the desktop shell's start-up, command dispatch and window events against a fake app
 * handle, with a sidecar process launched from a temporary bundle where a test needs one. Setup
 * tests call run_app or setup_app directly, Dispatch tests hand a command straight to
 * dispatch_command, and Run tests put run_app on a second thread while the test acts as page and
 * user. A launched sidecar is followed through the files in the bundle's data directory, above all
 * starts.jsonl, which gives its pid. The health probe has one fixed address, port 8787 on the
 * local machine, so a sidecar left over from one test would change the result of another.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "config.h"
#include "entry.h"
#include "sidecar/health_probe.h"
#include "test_support.h"

namespace veldane {
namespace {

using platform::Json;
using platform::WindowEventKind;
using namespace veldane::testing;
using platform::fake::FakeReply;

SupervisionOptions bundle_only() {
    SupervisionOptions options;
    options.launch.dev_project_dir = std::nullopt;  // only the test's bundle counts
    return options;
}

// Takes the last line of starts.jsonl, so after several starts it gives the newest pid. At least
// one start must already be recorded, so callers first wait for the file or for a healthy sidecar.
pid_t started_sidecar(const Bundle& bundle) {
    return Json::parse(read_lines(bundle.data_dir / "starts.jsonl").back())["pid"].get<pid_t>();
}

// A bundle with the runtime and the service; a stand-in sidecar slow to listen when asked.
void add_sidecar(Bundle& bundle, std::optional<int> listen_after_ms = std::nullopt) {
    bundle.add_runtime(bundle.exe_dir / "veldane-node");
    bundle.add_service();
    if (listen_after_ms)
        write_file(bundle.data_dir / "fake-server.json", "{\"listenAfterMs\":" + std::to_string(*listen_after_ms) + "}");
}

// The app's run through the fake shell on a thread of its own, as the test plays the page.
struct RunningApp {
    platform::fake::FakeApplicationShell shell;
    std::ostringstream errors;
    // Stays -1 until run_app returns, so neither a success (0) nor a reported failure (1) can be
    // mistaken for a run that has not ended.
    int status = -1;
    // Must stay the last member: members are built in declaration order and the thread starts
    // using shell, errors and status as soon as it is constructed.
    std::thread thread;

    explicit RunningApp(std::shared_ptr<platform::fake::FakeAppHandle> app)
        : shell(std::move(app)),
          thread([this] { status = run_app(shell, config::shell_definition(), bundle_only(), errors); }) {}
    // The run's thread writes status and errors, so tests read them only after this returns.
    void join() { thread.join(); }
};

// The bundle gets the service but no runtime, so the launch fails before there is a process to
// register. The launch's own message follows the "Failed to setup app: " prefix, and the run
// returns 1.
TEST(Setup, MissingRuntimeEndsStartUpWithTheLaunchError) {
    Bundle bundle;
    bundle.add_service();
    auto app = bundle.app();
    platform::fake::FakeApplicationShell shell(app);
    std::ostringstream errors;

    EXPECT_EQ(run_app(shell, config::shell_definition(), bundle_only(), errors), 1);
    EXPECT_EQ(errors.str(), "Failed to setup app: Could not find bundled Veldane Node sidecar.\n");
    EXPECT_EQ(app->state().find<ApiProcess>(), nullptr);
    EXPECT_FALSE(app->has_window("main"));
}

TEST(Setup, ToolkitFailureIsReportedAsAFailedRun) {
    struct BrokenShell : platform::ApplicationShell {
        // Returns without calling a single hook, so set-up never begins. That is why the message
        // carries the "failed to run" prefix and the test needs no bundle.
        Result<void> run(const platform::ShellDefinition&, platform::ShellHooks) override {
            return Failure{"no display"};
        }
    } shell;
    std::ostringstream errors;
    EXPECT_EQ(run_app(shell, config::shell_definition(), bundle_only(), errors), 1);
    EXPECT_EQ(errors.str(), "failed to run Veldane desktop shell: no display\n");
}

class RunningSidecar : public ::testing::Test {
protected:
    void SetUp() override {
        bundle.add_runtime(bundle.exe_dir / "veldane-node");
        bundle.add_service();
        // setup_app reports through a callback, and the promise turns that into a blocking wait.
        // Capturing it by reference works because get() holds this function until the callback has
        // fired. A second report would throw, as a promise takes one value.
        std::promise<Result<void>> launched;
        setup_app(app, bundle_only(), [&launched](Result<void> done) { launched.set_value(done); });
        auto done = launched.get_future().get();
        ASSERT_TRUE(done) << done.error();
        // Read only after the launch has succeeded, when the start is sure to be on record.
        sidecar = started_sidecar(bundle);
    }
    // Empties the state that holds the ApiProcess while the bundle and its directories still
    // exist, since members are destroyed only after TearDown.
    void TearDown() override { app->state().clear(); }

    Bundle bundle;
    // Built from bundle, so it has to be declared after it.
    std::shared_ptr<platform::fake::FakeAppHandle> app = bundle.app();
    pid_t sidecar = 0;
};

TEST_F(RunningSidecar, SetupRegistersTheHealthySidecar) {
    EXPECT_NE(app->state().find<ApiProcess>(), nullptr);
    EXPECT_TRUE(api_health().ok());
}

TEST_F(RunningSidecar, OnlyAMainWindowCloseRequestStopsTheSidecar) {
    // Each entry misses the real close request in one respect: another window's label, a capital
    // letter, a trailing space, or the right label with another event kind. The label is therefore
    // compared exactly, and the kind counts too.
    const std::vector<platform::WindowEvent> ignored = {
        {"veldane-auth-reddit", WindowEventKind::CloseRequested},
        {"Main", WindowEventKind::CloseRequested},
        {"main ", WindowEventKind::CloseRequested},
        {"main", WindowEventKind::Destroyed},
    };
    for (const auto& event : ignored) {
        handle_window_event(event, app);
        EXPECT_TRUE(process_exists(sidecar)) << event.label;
    }

    handle_window_event({"main", WindowEventKind::CloseRequested}, app);
    EXPECT_FALSE(process_exists(sidecar));  // killed and reaped before the handler returns
    EXPECT_FALSE(api_health().ok());
}

TEST_F(RunningSidecar, ApiHealthAnswersReadyWhileTheSidecarRuns) {
    auto reply = std::make_shared<platform::fake::FakeReply>();
    // The return value only says that the command is known; its result arrives through the reply.
    ASSERT_TRUE(dispatch_command("api_health", Json::object(), reply, app));
    EXPECT_EQ(reply->wait().value, Json("ready"));
}

// No sidecar is started here, so the probe cannot connect. The answer must equal the error of a
// probe made directly, and only the start of the text is pinned because the rest depends on the
// reason the connection failed.
TEST(Dispatch, ApiHealthPassesTheProbesErrorOn) {
    auto app = std::make_shared<platform::fake::FakeAppHandle>();
    auto reply = std::make_shared<platform::fake::FakeReply>();
    ASSERT_TRUE(dispatch_command("api_health", Json::object(), reply, app));
    auto answer = reply->wait();
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(*answer.error, api_health().error());
    EXPECT_TRUE(answer.error->starts_with("Could not connect to http://127.0.0.1:8787/api/health: "));
}

TEST(Dispatch, UnknownCommandsAreRefusedAndRunNothing) {
    auto app = std::make_shared<platform::fake::FakeAppHandle>();
    // A full set of sign-in arguments, so that a refusal can only come from the command's name and
    // a wrongly accepted name would have something to open.
    const Json sign_in_args = {{"provider", "reddit"},
                               {"url", "https://www.reddit.com/login"},
                               {"title", "Sign in"},
                               {"completionPrefixes", {"http://127.0.0.1:8787/done"}}};
    for (const std::string name : {"", "API_HEALTH", "api_health ", "Open_embedded_authenticator",
                                   "open_embedded_authenticator2", "plugin:window|set_size"}) {
        auto reply = std::make_shared<platform::fake::FakeReply>();
        EXPECT_FALSE(dispatch_command(name, sign_in_args, reply, app)) << name;
        EXPECT_EQ(reply->answer_count(), 0) << name;
    }
    // Lets background tasks and queued main-thread work finish before the checks, so that a late
    // effect of a refused command would still show.
    app->join_tasks();
    app->run_pending();
    EXPECT_FALSE(app->has_window("veldane-auth-reddit"));
    EXPECT_TRUE(app->emitted().empty());
}

TEST(Dispatch, RunActivityHoldsTheComputerAwakeWhileARunWorks) {
    const std::string reason = "Veldane is cleaning up your Reddit history";
    // In each row either answer or refusal is set, not both. The asked column is what the fake
    // desktop was told: the reason when a hold is requested, "let go" when it is released, and
    // nothing when the arguments are refused. A desktop that does not answer is no error: the
    // reason was passed on, yet awake comes back false. Letting go needs no reason, a reason of
    // 501 characters is too long, and the string "yes" is not taken for true.
    const struct {
        std::string name;
        Json args;
        bool desktop_answers;
        std::optional<Json> answer;
        std::optional<std::string> refusal;
        std::vector<std::string> asked;
    } cases[] = {
        {"a run starts", {{"active", true}, {"reason", reason}}, true, Json{{"awake", true}}, std::nullopt, {reason}},
        {"nothing answers", {{"active", true}, {"reason", reason}}, false, Json{{"awake", false}}, std::nullopt, {reason}},
        {"it pauses, stops or ends", {{"active", false}}, true, Json{{"awake", false}}, std::nullopt, {"let go"}},
        {"no reason", {{"active", true}}, true, std::nullopt, "run_activity needs the reason the computer is kept awake.", {}},
        {"a reason past its length", {{"active", true}, {"reason", std::string(501, 'r')}}, true, std::nullopt,
         "run_activity needs the reason the computer is kept awake.", {}},
        {"no state", {{"reason", reason}}, true, std::nullopt, "run_activity needs active: true or false.", {}},
        {"a state that is no boolean", {{"active", "yes"}, {"reason", reason}}, true, std::nullopt,
         "run_activity needs active: true or false.", {}},
    };
    for (const auto& c : cases) {
        auto app = std::make_shared<platform::fake::FakeAppHandle>();
        app->set_desktop_keeps_awake(c.desktop_answers);
        auto answer = dispatch_and_wait("run_activity", c.args, app);
        EXPECT_EQ(answer.value, c.answer) << c.name;
        EXPECT_EQ(answer.error, c.refusal) << c.name;
        app->join_tasks();
        EXPECT_EQ(app->awake_calls(), c.asked) << c.name;
    }
}

TEST(Dispatch, NotifySaysARunEndedOnlyWhileTheWindowIsNotLookedAt) {
    const Json finished = {{"title", "Cleanup finished"}, {"body", "12 deleted, 2 skipped."}};
    // An active window is no error: the command succeeds with shown false and sends nothing. A
    // desktop failure comes back word for word as the error, and an empty title is refused just
    // like a missing body.
    const struct {
        std::string name;
        Json args;
        bool window_active;
        std::optional<std::string> desktop_failure;
        std::optional<Json> answer;
        std::optional<std::string> refusal;
        bool notified;
    } cases[] = {
        {"the window is elsewhere", finished, false, std::nullopt, Json{{"shown", true}}, std::nullopt, true},
        {"the window is in front", finished, true, std::nullopt, Json{{"shown", false}}, std::nullopt, false},
        {"the desktop shows none", finished, false, "No session bus answers, so no notification can be shown.", std::nullopt,
         "No session bus answers, so no notification can be shown.", false},
        {"no body", {{"title", "Cleanup finished"}}, false, std::nullopt, std::nullopt, "notify needs a title and a body.", false},
        {"an empty title", {{"title", ""}, {"body", "1 deleted."}}, false, std::nullopt, std::nullopt,
         "notify needs a title and a body.", false},
    };
    for (const auto& c : cases) {
        auto app = std::make_shared<platform::fake::FakeAppHandle>();
        app->set_active(std::string(config::MAIN_WINDOW_LABEL), c.window_active);
        if (c.desktop_failure) app->fail_notifications(*c.desktop_failure);
        auto answer = dispatch_and_wait("notify", c.args, app);
        EXPECT_EQ(answer.value, c.answer) << c.name;
        EXPECT_EQ(answer.error, c.refusal) << c.name;
        auto notifications = app->notifications();
        // Stops the test on a wrong count, because the checks below index the first notification.
        ASSERT_EQ(notifications.size(), c.notified ? 1u : 0u) << c.name;
        if (!c.notified) continue;
        EXPECT_EQ(notifications[0].title, "Cleanup finished");
        EXPECT_EQ(notifications[0].body, "12 deleted, 2 skipped.");
        EXPECT_EQ(notifications[0].view, "cleanup") << "its default action shows Clean Up";
    }
}

// Each label gets a fresh handle that never asked to stay awake, so the release is sent without
// looking for an earlier hold. The sign-in window's label must cause no call at all.
TEST(WindowEvents, TheEndOfTheMainWindowsWebProcessLetsTheComputerSleep) {
    for (const std::string label : {std::string(config::MAIN_WINDOW_LABEL), std::string("veldane-auth-reddit")}) {
        auto app = std::make_shared<platform::fake::FakeAppHandle>();
        handle_window_event({label, WindowEventKind::WebProcessEnded}, app);
        app->join_tasks();
        EXPECT_EQ(app->awake_calls(), label == config::MAIN_WINDOW_LABEL ? std::vector<std::string>{"let go"}
                                                                          : std::vector<std::string>{})
            << label;
    }
}

// The whole life through the fake shell: start, a page command, the user closing the window.
TEST(Run, ClosingTheMainWindowStopsTheSidecarAndEndsTheRun) {
    Bundle bundle;
    add_sidecar(bundle);
    auto app = bundle.app();
    RunningApp running(app);

    // The main window shows its page from the start; its commands are answered once the sidecar is.
    ASSERT_TRUE(eventually([&] { return app->window("main").has_value(); }));
    EXPECT_EQ(app->window("main")->url, config::main_window_url());
    // Sent without first waiting for the sidecar; the reply's wait() covers the rest of the
    // launch.
    auto health = app->invoke("api_health", Json::object());
    EXPECT_EQ(health->wait().value, Json("ready"));
    const pid_t sidecar = started_sidecar(bundle);

    // The run's secret reaches the sidecar and the main window's page, and nothing else.
    const Json start = Json::parse(read_lines(bundle.data_dir / "starts.jsonl").back());
    const Json values = app->window("main")->bridge_values;
    // The token is 64 lowercase hex digits, which is 32 bytes. A missing token falls back to an
    // empty string and fails the match instead of throwing.
    EXPECT_TRUE(std::regex_match(start.value("apiToken", ""), std::regex("[0-9a-f]{64}"))) << start;
    // Compares the whole object, so one more value told to the page fails here. That includes
    // redditAddresses, so the test needs the VELDANE_REDDIT_ variables unset.
    EXPECT_EQ(values, Json({{"apiToken", start["apiToken"]}}));
    EXPECT_EQ(read_file(bundle.data_dir / "veldane-api.supervisor.log").find(start.value("apiToken", "-")),
              std::string::npos);
    // The run belongs to the other thread, so the close is posted to it rather than made from
    // here.
    app->post_to_main([app] { app->request_close("main"); });
    running.join();

    EXPECT_EQ(running.status, 0);
    EXPECT_EQ(running.errors.str(), "");
    EXPECT_FALSE(process_exists(sidecar));
    EXPECT_FALSE(api_health().ok());
}

TEST(Run, AClosedWindowDuringTheLaunchStopsItAndEndsTheRunQuietly) {
    Bundle bundle;
    // Three seconds between the process starting and listening leave room to close the window in
    // the middle of the launch.
    add_sidecar(bundle, 3000);
    auto app = bundle.app();
    RunningApp running(app);

    // The recorded start proves that a process exists to be stopped, although it does not listen
    // yet.
    ASSERT_TRUE(eventually([&] { return fs::exists(bundle.data_dir / "starts.jsonl"); }));
    EXPECT_EQ(app->window("main")->url, config::main_window_url());
    auto health = app->invoke("api_health", Json::object());
    app->post_to_main([app] { app->request_close("main"); });
    running.join();

    EXPECT_EQ(running.status, 0);
    EXPECT_EQ(running.errors.str(), "");
    EXPECT_FALSE(process_exists(started_sidecar(bundle)));
    EXPECT_FALSE(fs::exists(bundle.data_dir / "veldane-api.supervisor.log"));  // never healthy
    EXPECT_EQ(health->answer_count(), 0);  // nothing was served before the sidecar was healthy
}

TEST(Run, ACommandSentDuringTheLaunchIsServedOnceTheSidecarIsHealthy) {
    Bundle bundle;
    add_sidecar(bundle, 1000);
    auto app = bundle.app();
    RunningApp running(app);

    ASSERT_TRUE(eventually([&] { return fs::exists(bundle.data_dir / "starts.jsonl"); }));
    // Guards the premise: if the sidecar already answered, the command below would not be sent
    // during the launch and the test would prove nothing.
    ASSERT_FALSE(api_health().ok());
    auto health = app->invoke("api_health", Json::object());
    EXPECT_EQ(health->wait().value, Json("ready"));
    app->post_to_main([app] { app->request_close("main"); });
    running.join();
    EXPECT_EQ(running.status, 0);
}

}  // namespace
}  // namespace veldane
