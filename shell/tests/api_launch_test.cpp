/*
 * Drives start_api_checked from end to end: stopping leftover listeners, finding and testing the
 * runtime, finding the service, starting it and waiting for its health. The early tests put shell
 * scripts in the runtime's place and read from the exact error text how far the launch came and
 * which file it chose. The later ones run a fake service on the real port 8787 and read what it
 * recorded in the data directory. That port is shared, so a service must be ended before the next
 * one can start, and these tests cannot run side by side.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "sidecar/api_launch.h"
#include "sidecar/api_logs.h"
#include "sidecar/health_probe.h"
#include "test_support.h"

namespace veldane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Bundle;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

const std::string URL = "http://127.0.0.1:8787/api/health";
const std::string CANNOT_EXECUTE =
    "Bundled Veldane Node sidecar cannot execute JavaScript. This usually means the signed sidecar is missing V8 "
    "hardened-runtime entitlements.";

// The short pause keeps the clean-up of a stubborn listener quick: 20 checks 10 ms apart take
// about 200 ms. Without a dev_project_dir the development checkout is not searched.
LaunchOptions quick_options(std::optional<fs::path> dev_project_dir = std::nullopt) {
    LaunchOptions options;
    options.dev_project_dir = std::move(dev_project_dir);
    options.health_timeout = 10s;
    options.stale_check_pause = 10ms;
    return options;
}

// The three paths in the order in which the launch errors list them.
std::string logs_of(const fs::path& dir) {
    return (dir / "veldane-api.stdout.log").string() + ", " + (dir / "veldane-api.stderr.log").string() + ", " +
           (dir / "veldane-api.supervisor.log").string();
}

// The fake service adds one JSON object per start to this file, so the index is the number of the
// launch within one data directory.
std::vector<nlohmann::json> service_starts(const fs::path& process_dir) {
    std::vector<nlohmann::json> starts;
    for (const auto& line : testing::read_lines(process_dir / "starts.jsonl")) starts.push_back(nlohmann::json::parse(line));
    return starts;
}

// Must be written before the launch, since it decides how the fake service behaves once started. A
// later call replaces the earlier settings.
void configure_service(const fs::path& process_dir, const nlohmann::json& settings) {
    write_file(process_dir / "fake-server.json", settings.dump());
}

// --- finding the runtime and the server ---------------------------------------------------------

TEST(StartApi, TriesTheRuntimeCandidatesInOrder) {
    Bundle bundle;
    TempDir dev;
    const std::string suffixed = "veldane-node-" + std::string(config::target_triple());
    const std::vector<fs::path> candidates = {
        bundle.exe_dir / "veldane-node",
        bundle.exe_dir / suffixed,
        bundle.resource_dir / suffixed,
        bundle.resource_dir / "veldane-node",
        bundle.resource_dir / "binaries" / suffixed,
        bundle.resource_dir / "binaries" / "veldane-node",
        dev / "binaries" / suffixed,
    };
    // Each candidate fails its self-test by printing its own path, which names the one chosen.
    for (const auto& candidate : candidates) write_script(candidate, "echo \"$0\"; exit 1");
    // All seven candidates exist at first. Each round checks which one ran and then removes it, so
    // the next launch has to fall through to the one after it; after seven rounds nothing is left
    // to find.
    for (const auto& expected : candidates) {
        auto launch = start_api_checked(*bundle.app(), quick_options(dev.path()));
        ASSERT_FALSE(launch);
        EXPECT_EQ(launch.error(), CANNOT_EXECUTE + "\nstdout:\n" + expected.string() + "\n\nstderr:\n");
        fs::remove(expected);
    }
    auto none_left = start_api_checked(*bundle.app(), quick_options(dev.path()));
    ASSERT_FALSE(none_left);
    EXPECT_EQ(none_left.error(), "Could not find bundled Veldane Node sidecar.");
}

TEST(StartApi, LeavesOutPlacesThatAreUnknown) {
    TempDir dev;
    write_script(dev / "binaries" / ("veldane-node-" + std::string(config::target_triple())), "echo dev; exit 1");
    platform::fake::FakeAppHandle app;  // no resource, data or executable directory
    // With the other directories unknown, the development checkout is the one place left, and
    // "dev" in the output shows that its script ran.
    auto launch = start_api_checked(app, quick_options(dev.path()));
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), CANNOT_EXECUTE + "\nstdout:\ndev\n\nstderr:\n");
    EXPECT_EQ(start_api_checked(app, quick_options()).error(), "Could not find bundled Veldane Node sidecar.");
}

TEST(StartApi, SelfTestFailures) {
    struct Case {
        std::string name;
        std::string script;  // empty: the runtime is not executable
        std::string error;
    };
    // The runtime's output is quoted as it came, with one line break before "stderr:". Two
    // trailing breaks in the output therefore show as three, and the bare "x" of the killed
    // runtime is followed by one. The byte \377 is not valid UTF-8 and comes out as U+FFFD, the
    // bytes EF BF BD.
    const std::vector<Case> cases = {
        {"not executable", "", "Failed to run bundled Veldane Node sidecar: Permission denied"},
        {"exit code 1", "printf 'partial output\\n\\n'; printf 'SyntaxError: nope\\n' >&2; exit 1",
         CANNOT_EXECUTE + "\nstdout:\npartial output\n\n\nstderr:\nSyntaxError: nope\n"},
        {"killed by a signal", "printf 'x'; kill -KILL $$", CANNOT_EXECUTE + "\nstdout:\nx\nstderr:\n"},
        {"invalid UTF-8 output", "printf 'bad \\377\\n'; exit 2",
         CANNOT_EXECUTE + "\nstdout:\nbad \xEF\xBF\xBD\n\nstderr:\n"},
        {"hangs", "exec sleep 30", "Bundled Veldane Node sidecar did not finish its self-test within 1 second."},
    };
    for (const auto& c : cases) {
        Bundle bundle;
        bundle.add_service();
        // Written as a plain file without the execute permission, so starting it fails before any
        // JavaScript could run, and the error has no output to quote.
        if (c.script.empty()) write_file(bundle.exe_dir / "veldane-node", "#!/bin/sh\n");
        else write_script(bundle.exe_dir / "veldane-node", c.script);
        auto options = quick_options();
        // Cuts the "hangs" case short: its script would sleep for 30 seconds, and the expected
        // message names this limit.
        options.self_test_timeout = 1s;
        auto launch = start_api_checked(*bundle.app(), options);
        ASSERT_FALSE(launch) << c.name;
        EXPECT_EQ(launch.error(), c.error) << c.name;
    }
}

TEST(StartApi, RunsTheSelfTestWithTheAgreedArguments) {
    Bundle bundle;
    // Prints a bar after each argument, which shows where one ends and the next begins. The word
    // "stdin" would follow if a line could be read from standard input; the expected text lacks
    // it, so the runtime must be started with nothing to read.
    write_script(bundle.exe_dir / "veldane-node", "printf '%s|' \"$@\"; read line && echo stdin; exit 1");
    auto launch = start_api_checked(*bundle.app(), quick_options());
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), CANNOT_EXECUTE + "\nstdout:\n-e|console.log('node-ok')|\nstderr:\n");
}

TEST(StartApi, FindsTheServerFolderAndItsEntryScript) {
    struct Case {
        std::vector<std::string> folders;  // relative to the bundle root; "dev/..." is the project dir
        std::string chosen;
    };
    // Each case drops the folder that won the case before, so the next place in the order has to
    // be chosen.
    const std::vector<Case> cases = {
        {{"resources/resources/veldane-api", "resources/veldane-api", "dev/resources/veldane-api"},
         "resources/resources/veldane-api"},
        {{"resources/veldane-api", "dev/resources/veldane-api"}, "resources/veldane-api"},
        {{"dev/resources/veldane-api"}, "dev/resources/veldane-api"},
    };
    for (const auto& c : cases) {
        Bundle bundle;
        // Exit code 0 is enough to pass the self-test, which lets the launch go on to the search
        // for the service's folder.
        write_script(bundle.exe_dir / "veldane-node", "exit 0");
        // The folders stay empty, so the launch fails on the missing entry script, and the path in
        // that error names the folder chosen.
        for (const auto& folder : c.folders) fs::create_directories(bundle.root / folder);
        auto launch = start_api_checked(*bundle.app(), quick_options(bundle.root / "dev"));
        ASSERT_FALSE(launch);
        EXPECT_EQ(launch.error(), "Could not find Veldane API entrypoint at " +
                                      (bundle.root / c.chosen / "server" / "index.mjs").string() + ".");
    }
    Bundle empty;
    write_script(empty.exe_dir / "veldane-node", "exit 0");
    EXPECT_EQ(start_api_checked(*empty.app(), quick_options(empty.root / "dev")).error(),
              "Could not find bundled Veldane API resources.");
}

TEST(StartApi, ReportsAProcessDirectoryThatCannotBeCreated) {
    Bundle bundle;
    write_script(bundle.exe_dir / "veldane-node", "exit 0");
    bundle.add_service();
    write_file(bundle.root / "occupied", "a file where a folder should be");
    // The data directory lies below a regular file, so creating it fails with "Not a directory".
    // The runtime and the service are in place, which leaves this as the step that fails.
    platform::fake::FakeAppHandle app({.resource_dir = bundle.resource_dir,
                                       .app_data_dir = bundle.root / "occupied" / "data",
                                       .executable_dir = bundle.exe_dir});
    EXPECT_EQ(start_api_checked(app, quick_options()).error(), "Could not create Veldane process directory: Not a directory");
}

TEST(StartApi, ReportsARuntimeThatCannotBeStartedForTheService) {
    Bundle bundle;
    bundle.add_service();
    // It passes its self-test and is gone by the time the service is started.
    write_script(bundle.exe_dir / "veldane-node", "rm \"$0\"");
    // The script's rm ends with code 0, so the self-test passes; the second start then finds no
    // file, and the system's text for that closes the message.
    EXPECT_EQ(start_api_checked(*bundle.app(), quick_options()).error(),
              "Failed to start Veldane API sidecar: No such file or directory");
}

TEST(ProcessDir, IsTheAppDataDirectoryOrATemporaryFallback) {
    TempDir dir;
    EXPECT_EQ(api_process_dir(platform::fake::FakeAppHandle({.app_data_dir = dir / "data"})), dir / "data");
    // A handle built without places knows no data directory, which is what selects the fallback.
    EXPECT_EQ(api_process_dir(platform::fake::FakeAppHandle()), fs::temp_directory_path() / "veldane");
}

TEST(SupervisorLog, AppendsStampedLinesAndLosesThemQuietlyWhenItCannot) {
    TempDir dir;
    // Neither "a" nor "b" exists yet, so the first append has to create both folders as well as
    // the file.
    platform::fake::FakeAppHandle app({.app_data_dir = dir / "a" / "b"});
    append_supervisor_log(app, "first");
    append_supervisor_log(app, "second");
    EXPECT_EQ(testing::supervisor_messages(dir / "a" / "b"), (std::vector<std::string>{"first", "second"}));

    write_file(dir / "file", "");
    // Two ways to lose a line: here the folder cannot be created because its parent is a file, and
    // below the log cannot be opened because a folder has its name. Both calls must return without
    // throwing, and the folder must still be there afterwards.
    platform::fake::FakeAppHandle blocked({.app_data_dir = dir / "file" / "data"});
    append_supervisor_log(blocked, "lost");
    fs::create_directories(dir / "c" / "veldane-api.supervisor.log");
    platform::fake::FakeAppHandle unopenable({.app_data_dir = dir / "c"});
    append_supervisor_log(unopenable, "lost");
    EXPECT_TRUE(fs::is_directory(dir / "c" / "veldane-api.supervisor.log"));
}

// --- starting the service --------------------------------------------------------------------

class RunningLaunch : public ::testing::Test {
protected:
    // The tests on this fixture start from a complete bundle, with a runtime that can run the fake
    // service, and change just what they are about.
    void SetUp() override {
        bundle.add_runtime(bundle.exe_dir / "veldane-node");
        bundle.add_service();
    }
    // Frees port 8787 for the next test. A child that a test has already ended stays in the list,
    // so kill_and_reap may be called a second time on it.
    void TearDown() override {
        for (auto& child : children) {
            child.kill_and_reap();
        }
    }
    // The launch's error; empty when it succeeded (the test then owns the child).
    std::string launch_error(const LaunchOptions& options = quick_options()) {
        // A started child moves into the list, so that TearDown ends it even when a later
        // assertion stops the test.
        auto launched = start_api_checked(*bundle.app(), options);
        if (!launched) return launched.error();
        children.push_back(std::move(launched).value());
        return "";
    }
    // The EXPECT prints the launch's error, and the returned value lets the caller stop with
    // ASSERT_TRUE; gtest's ASSERT macros cannot be used in a function that returns a value.
    bool launch_succeeds() {
        std::string error = launch_error();
        EXPECT_EQ(error, "");
        return error.empty();
    }

    // Declared before the children, so it is destroyed after them.
    Bundle bundle;
    std::vector<ChildProcess> children;
};

TEST_F(RunningLaunch, StartsAHealthyServiceWithItsEnvironmentAndLogs) {
    ::umask(022);
    auto options = quick_options();
    options.api_token = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(launch_error(options), "");
    EXPECT_TRUE(read_api_health_response());

    auto starts = service_starts(bundle.data_dir);
    ASSERT_EQ(starts.size(), 1u);
    const auto entry = bundle.resource_dir / "resources" / "veldane-api" / "server" / "index.mjs";
    // Equal pids show that the ChildProcess handed back is the service itself and not a shell or
    // wrapper around it.
    EXPECT_EQ(starts[0]["pid"], children[0].pid());
    // The service runs in the data directory, which is why configure_service and service_starts
    // work on files there.
    EXPECT_EQ(starts[0]["cwd"], bundle.data_dir.string());
    EXPECT_EQ(starts[0]["argv"], nlohmann::json::array({entry.string()}));
    EXPECT_EQ(starts[0]["port"], "8787");
    EXPECT_EQ(starts[0]["webOrigin"], "http://127.0.0.1:5173");
    EXPECT_EQ(starts[0]["corsOrigin"], std::string(config::cors_origin()));
    EXPECT_EQ(starts[0]["apiToken"], options.api_token);

    const std::string pid = std::to_string(children[0].pid());
    EXPECT_EQ(testing::read_file(bundle.data_dir / "veldane-api.stdout.log"), "fake service " + pid + " starting\n");
    EXPECT_EQ(testing::read_file(bundle.data_dir / "veldane-api.stderr.log"), "fake service " + pid + " diagnostics\n");
    EXPECT_EQ(testing::supervisor_messages(bundle.data_dir),
              std::vector<std::string>{"Veldane API is healthy at " + URL});
    // The umask set at the start of the test makes the result predictable: a file requested with
    // mode 0666, for instance, becomes 0644 once 022 is masked out.
    for (const char* name : {"veldane-api.stdout.log", "veldane-api.stderr.log", "veldane-api.supervisor.log"}) {
        EXPECT_EQ(fs::status(bundle.data_dir / name).permissions(), fs::perms(0644)) << name;
    }
}

TEST_F(RunningLaunch, EveryLaunchAppendsToTheSameLogs) {
    ASSERT_TRUE(launch_succeeds());
    // The first service has to give up the port, or the second launch would meet it as a listener.
    children[0].kill_and_reap();
    ASSERT_TRUE(launch_succeeds());

    EXPECT_FALSE(service_starts(bundle.data_dir)[0].contains("apiToken"));  // none was given
    EXPECT_EQ(testing::read_lines(bundle.data_dir / "veldane-api.stdout.log").size(), 2u);
    EXPECT_EQ(testing::read_lines(bundle.data_dir / "veldane-api.stderr.log").size(), 2u);
    EXPECT_EQ(testing::supervisor_messages(bundle.data_dir),
              std::vector<std::string>(2, "Veldane API is healthy at " + URL));
    auto line = testing::read_lines(bundle.data_dir / "veldane-api.supervisor.log").front();
    // A line starts with its time in seconds in brackets. In "[1700000000] text" the ']' is at
    // index 11, so 10 characters are taken from index 1. The check below allows a minute either
    // way, since the launch took some time.
    auto stamp = std::stoll(line.substr(1, line.find(']') - 1));
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    EXPECT_LE(std::llabs(now.count() - stamp), 60);
}

TEST_F(RunningLaunch, TellsTheServiceWhenTheKeyringHasNoDefaultCollection) {
    ASSERT_TRUE(launch_succeeds());
    children[0].kill_and_reap();
    auto app = bundle.app();
    // The launch before this one used a handle without the setting. Both starts are recorded in
    // the same file, so the first entry shows the member absent and the second shows it present.
    app->set_keyring_lacks_default_collection(true);
    auto launched = start_api_checked(*app, quick_options());
    ASSERT_TRUE(launched) << launched.error();
    children.push_back(std::move(launched).value());

    auto starts = service_starts(bundle.data_dir);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_FALSE(starts[0].contains("keyring"));
    EXPECT_EQ(starts[1]["keyring"], "no-default-collection");
}

TEST_F(RunningLaunch, AnUnopenableStreamLogIsDiscarded) {
    // A folder with the log's name cannot be opened for writing. The launch must still succeed,
    // and the other stream must still reach its own log.
    fs::create_directories(bundle.data_dir / "veldane-api.stdout.log");
    ASSERT_TRUE(launch_succeeds());
    EXPECT_EQ(testing::read_lines(bundle.data_dir / "veldane-api.stderr.log").size(), 1u);
}

TEST_F(RunningLaunch, AServiceThatEndsBeforeItIsHealthy) {
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {{{"exitCode", 3}}, "exit status: 3"},
        {{{"signal", "SIGKILL"}}, "signal: 9 (SIGKILL)"},
    };
    // Both cases use the same bundle: the settings are replaced for each, and a service that ended
    // by itself leaves no child for TearDown.
    for (const auto& [settings, status] : cases) {
        configure_service(bundle.data_dir, settings);
        EXPECT_EQ(launch_error(), "Veldane API sidecar exited before becoming healthy (" + status +
                                        "). Logs: " + logs_of(bundle.data_dir));
    }
    // Across both failed launches nothing was written to the supervisor log, so the file does not
    // even exist; the error goes to the caller instead.
    EXPECT_FALSE(fs::exists(bundle.data_dir / "veldane-api.supervisor.log"));
}

TEST_F(RunningLaunch, AServiceThatNeverAnswersIsKilledAtTheTimeLimit) {
    // The service would start listening after a minute, far beyond the 2.5 second limit, so the
    // probes meet a closed port and the last error is a refused connection.
    configure_service(bundle.data_dir, {{"listenAfterMs", 60000}});
    auto options = quick_options();
    options.health_timeout = 2500ms;
    EXPECT_EQ(launch_error(options), "Veldane API did not become healthy at " + URL + ". Last error: Could not connect to " +
                                    URL + ": Connection refused. Logs: " + logs_of(bundle.data_dir));
    auto starts = service_starts(bundle.data_dir);
    ASSERT_EQ(starts.size(), 1u);
    // A failed launch returns no child, so the test could not end this process itself; the launch
    // must have done so. The pid comes from the service's own record of its start.
    EXPECT_FALSE(testing::process_exists(starts[0]["pid"].get<pid_t>()));
    EXPECT_FALSE(fs::exists(bundle.data_dir / "veldane-api.supervisor.log"));
}

// --- leftover sidecars --------------------------------------------------------------------------

// Fake lsof, ps and kill that log their arguments, for the clean-up's reading of their output.
struct FakeTools {
    TempDir dir;
    fs::path calls = dir / "calls";

    // Writes the three scripts anew. Each first adds its own path and arguments to the calls file,
    // then plays its part. The fake ps picks its answer by its second and fourth arguments: "ps -p
    // 101 -o command=" is looked up as "101 command=", and a pair it does not know ends with code
    // 1, as for a process that is gone.
    config::SystemTools tools(const std::string& lsof_output) const {
        const std::string own = std::to_string(::getpid());
        const std::string log = "echo \"$0 $*\" >> '" + calls.string() + "'; ";
        // The shell's printf expands the escapes, so the caller passes \\r and \\n in the C++ text
        // to get real line ends in the list.
        write_script(dir / "lsof", log + "printf '" + lsof_output + "'");
        // 101 is an orphan, 102's shell is gone (a subreaper took it), 106's shell still runs.
        write_script(dir / "ps", log + "case \"$2 $4\" in "
                                       "\"" + own + " command=\") echo veldane-node;; "
                                       "'101 command=') echo /Applications/Veldane.app/Contents/MacOS/veldane-node;; "
                                       "'101 ppid=') echo '    1';; "
                                       "'102 command=') echo node /opt/veldane/resources/veldane-api/server/index.mjs;; "
                                       "'102 ppid=') echo 4242;; '4242 comm=') echo systemd;; "
                                       "'103 command=') echo node /srv/other/server/index.mjs;; "
                                       "'104 command=') echo python3 -m http.server --directory veldane-api;; "
                                       "'106 command=') echo /usr/lib/veldane/veldane-node;; "
                                       "'106 ppid=') echo 4343;; '4343 comm=') echo veldane-desktop;; "
                                       "*) exit 1;; esac");
        // 101 never ends; 102 is gone at the first check.
        write_script(dir / "kill", log + "[ \"$1 $2\" = '-0 102' ] && exit 1; exit 0");
        return {dir / "lsof", dir / "ps", dir / "kill"};
    }
    std::vector<std::string> logged() const {
        std::vector<std::string> lines;
        // The scripts log their full path, so the folder and the slash after it are cut off:
        // "<dir>/kill -TERM 101" becomes "kill -TERM 101".
        for (auto line : testing::read_lines(calls)) lines.push_back(line.substr(dir.path().string().size() + 1));
        return lines;
    }
};

TEST(StaleListeners, SignalsOnlyListenersThatLookLikeASidecar) {
    FakeTools fake;
    auto options = quick_options();
    const std::string own = std::to_string(::getpid());
    // The list mixes blanks, carriage returns and an empty line with the pids. The test's own pid,
    // -1 and 0 must be dropped before ps is asked about them. 103 and 104 have command lines that
    // do not match a sidecar's, 105 is unknown to ps, and 106 matches but its parent
    // veldane-desktop still runs, so these four are looked up and then left alone.
    options.tools = fake.tools("  " + own + "  \\r\\n\\n101\\n102\\r\\n103\\n104\\n105\\n106\\n-1\\n 0 \\n");
    (void)start_api_checked(platform::fake::FakeAppHandle(), options);

    std::vector<std::string> expected = {"lsof -tiTCP:8787 -sTCP:LISTEN -nP", "ps -p 101 -o command=", "ps -p 101 -o ppid=",
                                         "kill -TERM 101"};
    // 101 answers all 20 checks, so it is killed after the last one. 102 fails its first check and
    // needs no KILL. 101's parent is pid 1, which settles it without a look at the parent's name,
    // while 102's parent 4242 has to be named first.
    expected.insert(expected.end(), 20, "kill -0 101");
    expected.insert(expected.end(), {"kill -KILL 101", "ps -p 102 -o command=", "ps -p 102 -o ppid=", "ps -p 4242 -o comm=",
                                     "kill -TERM 102", "kill -0 102", "ps -p 103 -o command=", "ps -p 104 -o command=",
                                     "ps -p 105 -o command=", "ps -p 106 -o command=", "ps -p 106 -o ppid=",
                                     "ps -p 4343 -o comm="});
    EXPECT_EQ(fake.logged(), expected);
}

TEST(StaleListeners, NothingHappensWithoutAListenerList) {
    FakeTools fake;
    auto options = quick_options();
    options.tools = fake.tools("101\\n");
    // Only lsof is missing; ps and kill would still log a call. No calls file therefore means that
    // neither was run, and the error below shows that the launch went on to look for the runtime.
    options.tools.lsof = fake.dir / "missing-lsof";
    EXPECT_EQ(start_api_checked(platform::fake::FakeAppHandle(), options).error(),
              "Could not find bundled Veldane Node sidecar.");
    EXPECT_FALSE(fs::exists(fake.calls));
}

// A process of an earlier run (or a stranger) listening on the API port, as the test's child.
ChildProcess start_listener(const fs::path& script, const fs::path& cwd) {
    // The port comes from the environment, as for the real service, and the working directory is
    // where the fake service looks for its settings and records its start.
    auto child = spawn({.program = testing::node_path(), .args = {script.string()}, .working_dir = cwd,
                        .env = {{"VELDANE_API_PORT", "8787"}},
                        .out = Stdio::null(), .err = Stdio::null()});
    if (!child) throw std::runtime_error(child.error());
    // Any answer counts as listening, even an HTTP error such as the stranger's 404; only a
    // failure to connect means waiting longer. Without this wait the launch could run its clean-up
    // before there is a listener to find.
    bool listening = testing::eventually([] {
        auto probe = read_api_health_response();
        return probe || probe.error().find("Could not connect") == std::string::npos;
    });
    if (!listening) throw std::runtime_error("the listener never listened");
    return std::move(child).value();
}

TEST(StaleListeners, ALeftoverSidecarIsStoppedBeforeTheNewOneStarts) {
    const std::vector<std::pair<bool, std::string>> cases = {
        {false, "signal: 15 (SIGTERM)"},
        {true, "signal: 9 (SIGKILL)"},  // after 20 checks
    };
    for (const auto& [ignores_term, ending] : cases) {
        TempDir earlier;
        // Copied into a folder named veldane-api, so that the command line ends in
        // veldane-api/server/index.mjs, one of the forms the clean-up takes for a sidecar.
        fs::copy(testing::fake_service_dir(), earlier / "veldane-api", fs::copy_options::recursive);
        configure_service(earlier.path(), {{"ignoreTerm", ignores_term}});
        ChildProcess leftover = start_listener(earlier / "veldane-api" / "server" / "index.mjs", earlier.path());

        Bundle bundle;
        bundle.add_runtime(bundle.exe_dir / "veldane-node");
        bundle.add_service();
        auto launched = start_api_checked(*bundle.app(), quick_options());
        // The signal that ended the leftover tells the two cases apart: SIGTERM is enough for the
        // first, while the second ignores it and has to be killed.
        EXPECT_EQ(leftover.wait().value().to_string(), ending);
        ASSERT_TRUE(launched) << launched.error();
        // The pid recorded by the service is that of the child returned, so the healthy answer did
        // not come from the leftover.
        EXPECT_EQ(service_starts(bundle.data_dir).at(0)["pid"], launched.value().pid());
        launched.value().kill_and_reap();
    }
}

TEST(StaleListeners, AForeignListenerIsLeftAlone) {
    TempDir stranger;
    write_file(stranger / "app.mjs",
               "import { createServer } from 'node:http';\n"
               "createServer((q, r) => { r.writeHead(404); r.end('not here'); })"
               ".listen(Number(process.env.VELDANE_API_PORT), '127.0.0.1');\n");
    // Its command line names app.mjs in a temporary folder, not the service's entry script, so the
    // clean-up has no reason to signal it.
    ChildProcess foreign = start_listener(stranger / "app.mjs", stranger.path());

    Bundle bundle;
    bundle.add_runtime(bundle.exe_dir / "veldane-node");
    bundle.add_service();
    auto options = quick_options();
    // Bounds the test when the launch keeps probing the stranger, whose 404 never counts as
    // healthy.
    options.health_timeout = 3s;
    auto launched = start_api_checked(*bundle.app(), options);
    ASSERT_FALSE(launched);
    // The new sidecar cannot bind the port and ends, or the probe keeps reaching the stranger.
    bool exited = launched.error().starts_with("Veldane API sidecar exited before becoming healthy (exit status: 1)");
    bool timed_out = launched.error().starts_with("Veldane API did not become healthy at " + URL +
                                                  ". Last error: Unexpected " + URL + " response: HTTP/1.1 404");
    EXPECT_TRUE(exited || timed_out) << launched.error();
    // A successful try_wait without a status means that the process has not ended, hence the two
    // opposite checks on one result.
    auto still_running = foreign.try_wait();
    EXPECT_TRUE(still_running && !still_running.value());
    foreign.kill_and_reap();
}

}  // namespace
}  // namespace veldane
