// `veldane_desktop --cleanup` as a user runs it, without a display: the sidecar starts with a
// token of its own and the cleanup program answers through it; the instance lock keeps the
// command and the window apart both ways, whatever the environment; the program and the
// sidecar end with the shell, however it ends.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "cleanup_command.h"
#include "platform/gtk/instance_lock.h"
#include "scheduled_outcome.h"
#include "sidecar/health_probe.h"
#include "start_view.h"
#include "desktop_stand_ins.h"
#include "test_support.h"

namespace veldane {
namespace {

namespace fs = std::filesystem;
using platform::gtk::InstanceLock;
using testing::TempDir;

// Bounds each run made through the fixture. One that exceeds it has no result, and code() then
// gives -1.
constexpr std::chrono::seconds RUN_LIMIT{90};

// Each test gets a fixture and a temporary home of its own, so locks, saved data and recorded
// outcomes do not carry over. Commands run as separate programs get their directories from
// app_command. Commands run inside the test process, or forked from it, read the test's own
// environment, so those tests set XDG_DATA_HOME to the same data folder first.
class CleanupCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own locks meet the command's only in this private home.
        ::setenv("HOME", places_.path().c_str(), 1);
        fs::create_directories(places_ / "run");
        ::setenv("XDG_RUNTIME_DIR", (places_ / "run").c_str(), 1);
    }

    // env's words for the app in a fresh home, data and runtime directories, with no Reddit
    // app; each of `changes` is NAME=value, or a NAME to leave unset.
    std::vector<std::string> app_command(const std::vector<std::string>& args, std::vector<std::string> changes) const {
        std::vector<std::string> unset{"VELDANE_REDDIT_CLIENT_ID"};
        std::vector<std::string> set{"HOME=" + places_.path().string(), "XDG_RUNTIME_DIR=" + (places_ / "run").string(),
                                     "XDG_DATA_HOME=" + (places_ / "data").string()};
        // An entry is sorted by whether it holds an equals sign: PATH=/nonexistent joins the
        // assignments, while DISPLAY joins the names and becomes -u DISPLAY.
        for (auto& change : changes) (change.find('=') == std::string::npos ? unset : set).push_back(std::move(change));
        std::vector<std::string> command;
        // env reads its -u options first, then the assignments, and takes the next word as the
        // program, so this order has to stay.
        for (const auto& name : unset) command.insert(command.end(), {"-u", name});
        command.insert(command.end(), set.begin(), set.end());
        command.push_back(VELDANE_DESKTOP);
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }

    // The app without a display.
    CaptureOutcome run(const std::vector<std::string>& args, std::vector<std::string> changes = {}) {
        // GTK can open a window through X11 or Wayland, so both names have to go before a run
        // counts as one without a display.
        changes.insert(changes.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
        return run_captured("/usr/bin/env", app_command(args, std::move(changes)), RUN_LIMIT);
    }

    // Must match the folder the lock itself uses, since a test spoils it from outside. For user id
    // 1000 it is .local/state/veldane-1000 under the private home.
    fs::path lock_dir() const { return places_ / ".local" / "state" / ("veldane-" + std::to_string(::geteuid())); }

    // Lies under the data folder that app_command passes on as XDG_DATA_HOME.
    std::filesystem::path outcome_file() const { return places_ / "data" / "app.veldane.desktop" / SCHEDULED_OUTCOME_FILE; }

    // Gives -1 for a run that hit its limit or was ended by a signal, a value no exit code can
    // have, so neither passes for an expected end.
    static int code(const CaptureOutcome& outcome) {
        return outcome.run && WIFEXITED(outcome.run->status.raw) ? WEXITSTATUS(outcome.run->status.raw) : -1;
    }

    TempDir places_;
};

TEST_F(CleanupCommandTest, PassesTheOptionsToTheProgramAndEndsWithItsCode) {
    auto refused = run({"--cleanup", "--action", "delete", "--bogus"});
    EXPECT_EQ(code(refused), 2);
    // The whole error output is compared, so the shell may not add a line of its own to the
    // program's.
    EXPECT_EQ(refused.run->err, "Unknown option --bogus. Run veldane-desktop --help for the options.\n");

    // The program met the sidecar, which demands the token the command gave them both.
    auto unset = run({"--cleanup", "--action", "delete"});
    EXPECT_EQ(code(unset), 2) << unset.run->err;
    // rfind with position 0 looks at the start alone, so this is a test for the prefix. What
    // follows the first sentence is left open.
    EXPECT_EQ(unset.run->err.rfind("Veldane has no Reddit app yet. ", 0), 0u) << unset.run->err;
    EXPECT_FALSE(testing::port_listens(API_PORT)) << "the command stops its sidecar";
}

TEST_F(CleanupCommandTest, RefusesToRunBesideTheWindow) {
    // The test process plays the window by holding its lock under the shared private home, so no
    // display is needed. The lock is held until the test ends.
    InstanceLock window(instance_lock_name());
    ASSERT_EQ(window.state(), InstanceLock::State::Held);
    auto refused = run({"--cleanup", "--action", "delete"});
    EXPECT_EQ(code(refused), 2);
    EXPECT_EQ(refused.run->err, std::string(WINDOW_OPEN_TEXT) + "\n");
    EXPECT_FALSE(testing::port_listens(API_PORT)) << "no sidecar was started";
    EXPECT_FALSE(std::filesystem::exists(outcome_file())) << "only a scheduled run is recorded";
}

TEST_F(CleanupCommandTest, ExportsTheSavedCopiesToAFileThroughItsOwnSidecarAndNeverBesideTheWindow) {
    const fs::path file = places_ / "copies.csv";
    // The data folder is new, so there are no copies to save: the count is 0 and the file still
    // gets its header.
    auto exported = run({"--export-copies", file.string()});
    EXPECT_EQ(code(exported), 0) << exported.run->err;
    EXPECT_EQ(exported.run->out, "Saved 0 copies to " + file.string() + ".\n");
    std::ifstream written(file);
    std::string header;
    std::getline(written, header);
    // getline drops the newline but keeps the carriage return, which shows that the lines of the
    // CSV end in both.
    EXPECT_EQ(header, "saved_at,service,type,subreddit,title,text,permalink,action,item_id\r");
    EXPECT_FALSE(testing::port_listens(API_PORT)) << "the command stops its sidecar";

    auto unwritable = run({"--export-copies", (places_ / "no-folder" / "copies.json").string()});
    EXPECT_EQ(code(unwritable), 2);
    EXPECT_EQ(unwritable.run->err, "Veldane could not write " + (places_ / "no-folder" / "copies.json").string() + ": its folder does not exist.\n");

    // Taken only now, because the two exports above would have been refused had the lock been held
    // from the start.
    InstanceLock window(instance_lock_name());
    ASSERT_EQ(window.state(), InstanceLock::State::Held);
    auto refused = run({"--export-copies", file.string()});
    EXPECT_EQ(code(refused), 2);
    EXPECT_EQ(refused.run->err, std::string(WINDOW_OPEN_EXPORT_TEXT) + "\n");
}

// Cron starts a command with little of the session's environment: it still meets the window.
TEST_F(CleanupCommandTest, ACommandStartedWithoutARuntimeDirectoryLeavesTheOpenWindowAlone) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the window needs a display (tools/isolated --display)";
    // Started with spawn, as it must stay open while the command runs, and not through run(),
    // which would take its display away.
    auto window = spawn({.program = "/usr/bin/env", .args = app_command({}, {}), .out = Stdio::null(), .err = Stdio::null()});
    ASSERT_TRUE(window) << window.error();
    // The open port is the sign that the window is up. A command started sooner could get to the
    // lock before it.
    ASSERT_TRUE(testing::eventually([] { return testing::port_listens(API_PORT); })) << "the window's sidecar never listened";

    auto refused = run({"--cleanup", "--action", "delete"}, {"XDG_RUNTIME_DIR"});
    EXPECT_EQ(code(refused), 2);
    EXPECT_EQ(refused.run->err, std::string(WINDOW_OPEN_TEXT) + "\n");
    auto still_open = window.value().try_wait();
    EXPECT_TRUE(still_open && !still_open.value()) << "the window is still open";
    EXPECT_TRUE(testing::port_listens(API_PORT)) << "the window's sidecar keeps running";
    ::kill(window.value().pid(), SIGTERM);
    (void)window.value().wait();
    // The window is already reaped, but its sidecar may need a moment to let go of the port, so
    // this check polls.
    EXPECT_TRUE(testing::eventually([] { return !testing::port_listens(API_PORT); })) << "the sidecar ends with its window";
}

TEST_F(CleanupCommandTest, ALockThatCannotBeTakenRefusesTheCommand) {
    const fs::path dir = lock_dir();
    // Each function puts something at the lock folder's path that the lock must refuse. The link
    // leads to an ordinary folder of this user, so it is the link itself that is refused.
    const struct {
        std::string name;
        std::function<void()> spoil;
    } cases[] = {
        {"a file in the folder's place", [&] { testing::write_file(dir, ""); }},
        {"a folder others may write", [&] { fs::create_directories(dir); fs::permissions(dir, fs::perms::all); }},
        {"a link to another folder", [&] {
             fs::create_directories(places_ / "elsewhere");
             fs::create_directory_symlink(places_ / "elsewhere", dir);
         }},
    };
    for (const auto& c : cases) {
        // remove_all deletes a link and not the folder it leads to, so each case starts with
        // nothing at the path. The parent is made afresh because creating the link needs it.
        fs::remove_all(dir);
        fs::create_directories(dir.parent_path());
        c.spoil();
        // Unavailable is kept apart from a lock that someone else holds: the command can then say
        // that it cannot tell, instead of claiming that the window is open.
        EXPECT_EQ(InstanceLock(instance_lock_name()).state(), InstanceLock::State::Unavailable) << c.name;
        auto refused = run({"--cleanup", "--action", "delete"});
        EXPECT_EQ(code(refused), 2) << c.name;
        EXPECT_EQ(refused.run->err, "Veldane could not take its lock (" + dir.string() +
                                        "), so it cannot tell whether its window is open. Nothing was changed.\n")
            << c.name;
        EXPECT_FALSE(testing::port_listens(API_PORT)) << c.name;
    }
    fs::remove_all(dir);
    // With nothing left at the path, taking the lock has to make the folder itself. This temporary
    // lock goes at the end of the statement, but the folder stays for the next check.
    EXPECT_EQ(InstanceLock(instance_lock_name()).state(), InstanceLock::State::Held);
    // Only the bits of group and others are looked at: mode 0700 leaves nothing under the mask,
    // while 0755 would leave 0055 and fail.
    EXPECT_EQ(fs::status(dir).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
        << "the folder is made for this user alone";
}

TEST_F(CleanupCommandTest, AScheduledRunWaitsForTheWindowToCloseThenGivesUp) {
    // Held through a pointer so that the thread below can release it in the middle of the test.
    auto window = std::make_unique<InstanceLock>(instance_lock_name());
    ASSERT_EQ(window->state(), InstanceLock::State::Held);
    std::ostringstream errors;
    // Passed in place of the default wait, so this run gives up quickly. The lock is held all
    // through it, so the wait can end in no other way.
    const WindowWait short_wait{std::chrono::milliseconds(300), std::chrono::milliseconds(20)};
    ::setenv("XDG_DATA_HOME", (places_ / "data").c_str(), 1);
    EXPECT_EQ(run_cleanup_command({"--action", "delete", "--scheduled"}, {}, errors, short_wait), 2);
    EXPECT_EQ(errors.str(), std::string(WINDOW_OPEN_ALL_HOUR_TEXT) + "\n");
    // Kept for the window's next start, which shows it on Home.
    std::ifstream kept(outcome_file());
    // With exceptions turned off, a missing or broken file parses to a discarded value. The next
    // check then fails and names the file, instead of an exception ending the test.
    const auto outcome = nlohmann::json::parse(kept, nullptr, false);
    ASSERT_TRUE(outcome.is_object()) << outcome_file();
    EXPECT_EQ(outcome.value("sentence", ""), WINDOW_OPEN_ALL_HOUR_TEXT);
    EXPECT_TRUE(std::regex_match(outcome.value("at", ""), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << outcome.dump();

    // The window closes during the wait: the run goes on, here as far as its refused option.
    std::thread close([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        window.reset();
    });
    // A separate program cannot be handed the short wait, so this one uses the default. It starts
    // while the lock is held, and the complaint about the option shows that it got past the lock:
    // had it given up, the error would be the window's sentence.
    auto waited = run({"--cleanup", "--action", "delete", "--scheduled", "--bogus"});
    close.join();
    EXPECT_EQ(code(waited), 2);
    EXPECT_EQ(waited.run->err, "Unknown option --bogus. Run veldane-desktop --help for the options.\n");
}

// The shell keeps what the program could not: its crash, or a stop that ended it before it
// could say how far it got. Every end the program records itself stays the program's.
TEST(UnfinishedSentence, NamesOnlyTheEndsTheProgramDoesNotRecord) {
    // W_EXITCODE builds the raw status waitpid would give, with the exit code in the high byte and
    // the signal in the low one: code 70 becomes 0x4600, SIGABRT becomes 6. Codes 0, 1, 2 and 130
    // yield no sentence. The same SIGTERM or SIGKILL reads as a crash or as a stop, depending on
    // whether a stop was asked for.
    const struct {
        int raw_status;
        bool stop_asked;
        std::optional<std::string> sentence;
    } cases[] = {
        {W_EXITCODE(0, 0), false, std::nullopt},
        {W_EXITCODE(1, 0), false, std::nullopt},
        {W_EXITCODE(2, 0), false, std::nullopt},
        {W_EXITCODE(130, 0), true, std::nullopt},
        {W_EXITCODE(70, 0), false, "Veldane's cleanup program ended unexpectedly with exit code 70."},
        {W_EXITCODE(0, SIGABRT), false, "Veldane's cleanup program crashed (Aborted)."},
        {W_EXITCODE(0, SIGKILL), false, "Veldane's cleanup program crashed (Killed)."},
        {W_EXITCODE(0, SIGTERM), false, "Veldane's cleanup program crashed (Terminated)."},
        {W_EXITCODE(0, SIGTERM), true, "It was stopped before it could record how far it got."},
        {W_EXITCODE(0, SIGKILL), true, "It was stopped before it could record how far it got."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unfinished_sentence(c.raw_status, c.stop_asked), c.sentence) << c.raw_status << ' ' << c.stop_asked;
    }
}

// A project whose cleanup program is the given script, beside the machine's runtime and the
// stand-in service, for runs of the command inside this test process.
struct ProgramProject {
    // The project's files live as long as this object, so it must outlast each command that runs
    // on it.
    TempDir root;

    explicit ProgramProject(const std::string& program) {
        // The script stands where the bundled runtime is looked for and replaces itself with the
        // machine's node. Through exec, a signal sent to the started process reaches node
        // directly, not a shell in between.
        testing::write_script(root / "binaries" / config::runtime_name_with_triple(),
                              "exec '" + testing::node_path().string() + "' \"$@\"");
        fs::create_directories(root / "resources");
        fs::copy(testing::fake_service_dir(), root / "resources" / "veldane-api", fs::copy_options::recursive);
        testing::write_file(root / "interface" / "dist-cli" / "veldane-cleanup.mjs", program);
    }

    LaunchOptions launch() const {
        LaunchOptions options;
        options.dev_project_dir = root.path();
        return options;
    }
};

TEST_F(CleanupCommandTest, KeepsAScheduledRunWhoseProgramCrashed) {
    ::setenv("XDG_DATA_HOME", (places_ / "data").c_str(), 1);
    // The command passes on an ordinary exit code unchanged and reports a death by signal as 128
    // plus its number, as shells do: SIGABRT is 6, so process.abort() gives 134.
    const struct {
        std::string program;
        int code;
        std::string unfinished;
    } cases[] = {
        {"process.abort();", 128 + SIGABRT, "Veldane's cleanup program crashed (Aborted)."},
        {"process.exit(70);", 70, "Veldane's cleanup program ended unexpectedly with exit code 70."},
    };
    for (const auto& c : cases) {
        ProgramProject project(c.program);
        std::ostringstream errors;
        // The run without --scheduled comes first, while no outcome file exists. After the
        // scheduled run the file would be there in either case.
        EXPECT_EQ(run_cleanup_command({"--action", "delete"}, project.launch(), errors), c.code) << errors.str();
        EXPECT_FALSE(fs::exists(outcome_file())) << "only a scheduled run is recorded";

        EXPECT_EQ(run_cleanup_command({"--action", "delete", "--scheduled"}, project.launch(), errors), c.code) << errors.str();
        std::ifstream kept(outcome_file());
        const auto outcome = nlohmann::json::parse(kept, nullptr, false);
        ASSERT_TRUE(outcome.is_object()) << outcome_file();
        // A missing key reads as an empty string, so it shows up as a mismatch and does not throw.
        EXPECT_EQ(outcome.value("unfinished", ""), c.unfinished) << outcome.dump();
        EXPECT_FALSE(outcome.contains("sentence")) << "Home says it did not finish, not that it did not run";
        EXPECT_FALSE(testing::port_listens(API_PORT)) << "the command stops its sidecar";
        // Cleared so that the next case again starts without a recorded outcome.
        fs::remove(outcome_file());
    }

    // An end the program records itself is left to it.
    ProgramProject stopped("process.exit(130);");
    std::ostringstream errors;
    // No stop was asked for here, so the code 130 alone is enough for the shell to record nothing.
    EXPECT_EQ(run_cleanup_command({"--action", "delete", "--scheduled"}, stopped.launch(), errors), 130) << errors.str();
    EXPECT_FALSE(fs::exists(outcome_file()));
}

// The command in a child process of the test, as a terminal or a desktop would end it.
pid_t fork_command(const std::vector<std::string>& options, const LaunchOptions& launch) {
    pid_t pid = ::fork();
    // _exit skips the exit handlers and the flushing of buffers copied from the parent, so the
    // child cannot repeat the test program's output or run its teardown.
    if (pid == 0) ::_exit(run_cleanup_command(options, launch, std::cerr));
    return pid;
}

int wait_status(pid_t pid) {
    int raw = 0;
    // A signal handled by the test process can interrupt the wait before the child has ended, so
    // it is asked again.
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return raw;
}

TEST_F(CleanupCommandTest, TheProgramAndTheSidecarEndWithTheShell) {
    ::setenv("XDG_DATA_HOME", (places_ / "data").c_str(), 1);
    // On SIGHUP the shell can still act: it passes SIGINT on, waits and ends with the program's
    // own 130. SIGKILL leaves it no chance to, so the SIGTERM the program then hears must have
    // been arranged before.
    const struct {
        int signal;
        std::string heard;  // by the program
        std::string shell_end;
    } cases[] = {
        {SIGHUP, "SIGINT", "exit status: 130"},  // a closed terminal: stop after the current item
        {SIGKILL, "SIGTERM", "signal: 9 (SIGKILL)"},
    };
    for (const auto& c : cases) {
        TempDir seen;
        // The handlers are installed before the pid is written, so once the file has content a
        // signal will be recorded and not simply end the program. The timer keeps node running
        // until then.
        ProgramProject project("import { appendFileSync, writeFileSync } from 'node:fs';\n"
                               "for (const stop of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(stop, () => {\n"
                               "  appendFileSync('" + (seen / "heard").string() + "', `${stop}\\n`);\n"
                               "  process.exit(130);\n"
                               "});\n"
                               "writeFileSync('" + (seen / "pid").string() + "', String(process.pid));\n"
                               "setInterval(() => {}, 1000);\n");
        const pid_t shell = fork_command({"--action", "delete", "--yes"}, project.launch());
        // Written, not only made.
        ASSERT_TRUE(testing::eventually([&] { return !testing::read_file(seen / "pid").empty(); })) << c.heard;
        const pid_t program = std::stoi(testing::read_file(seen / "pid"));
        // Without this the later check that the port is free would also pass for a sidecar that
        // never started.
        ASSERT_TRUE(testing::port_listens(API_PORT));

        ::kill(shell, c.signal);
        EXPECT_EQ(ExitStatus{wait_status(shell)}.to_string(), c.shell_end);
        // The program is the shell's child, not the test's, so it cannot be waited for and is
        // watched by its pid. Its record is read only after it has ended.
        EXPECT_TRUE(testing::eventually([&] { return !testing::process_running(program); })) << c.heard;
        EXPECT_EQ(testing::read_file(seen / "heard"), c.heard + "\n");
        EXPECT_TRUE(testing::eventually([] { return !testing::port_listens(API_PORT); })) << "the sidecar ended with " << c.heard;
    }
}

// The program asks the shell what the window's page asks it, and only a run's asks of the desktop.
TEST_F(CleanupCommandTest, TheProgramAsksTheDesktopThroughTheShell) {
    testing::StandInDesktop desktop;
    desktop.add_gnome();
    desktop.add_notifications();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", desktop.session.address().c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", desktop.system.address().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (places_ / "data").c_str(), 1);
    TempDir seen;
    // The program sends one ask, waits for its answer and only then sends the next. Data may
    // arrive in pieces or several lines at once, so it is gathered in heard and cut at each
    // newline. After the fourth answer it writes them all to the file and exits with 0, so an ask
    // left without an answer would hold up the run.
    ProgramProject project(R"(import { Socket } from 'node:net';
import { writeFileSync } from 'node:fs';
const channel = new Socket({ fd: Number(process.env.VELDANE_SHELL_CHANNEL), readable: true, writable: true });
const asks = [
  { id: 1, command: 'run_activity', args: { active: true, reason: 'Veldane is cleaning up your Reddit history' } },
  { id: 2, command: 'open_external_link', args: { url: 'https://www.reddit.com/' } },
  { id: 'last', command: 'notify', args: { title: 'Cleanup finished', body: '1 deleted.' } },
  { id: 4, command: 'run_activity', args: { active: false } },
];
const answers = [];
let heard = '';
const ask = () => {
  if (answers.length < asks.length) return channel.write(`${JSON.stringify(asks[answers.length])}\n`);
  writeFileSync(')" + (seen / "answers").string() + R"(', answers.join('\n'));
  process.exit(0);
};
channel.on('data', (data) => {
  heard += data;
  for (let end = heard.indexOf('\n'); end >= 0; end = heard.indexOf('\n')) {
    answers.push(heard.slice(0, end));
    heard = heard.slice(end + 1);
    ask();
  }
});
ask();
)");
    std::ostringstream errors;
    EXPECT_EQ(run_cleanup_command({"--action", "delete", "--yes"}, project.launch(), errors), 0) << errors.str();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Each answer carries the id of its ask, whether a number or a string. The refused command is
    // answered too, with an error, and the asks after it still go through.
    EXPECT_EQ(testing::read_lines(seen / "answers"),
              (std::vector<std::string>{R"({"id":1,"value":{"awake":true}})",
                                        R"({"error":"Unknown command: open_external_link","id":2})",
                                        R"({"id":"last","value":{"shown":true}})", R"({"id":4,"value":{"awake":false}})"}));
    // Uninhibit needs the cookie that Inhibit returned, so the shell has to keep it from the first
    // ask to the fourth.
    EXPECT_EQ(desktop.gnome->calls(),
              (std::vector<std::string>{"Inhibit ('app.veldane.desktop', 0, 'Veldane is cleaning up your Reddit history', 12)",
                                        "Uninhibit (7,)"}));
    // Asserted, not expected, because the next check reads the first entry.
    ASSERT_EQ(desktop.notifications->calls().size(), 1u);
    // Without an action of its own, a click opens the app by its entry, where nobody is left to
    // hear it: the window that click opens starts on Home.
    EXPECT_TRUE(desktop.notifications->calls()[0].starts_with(
        "Notify ('Veldane', 0, 'app.veldane.desktop', 'Cleanup finished', '1 deleted.', [], "))
        << desktop.notifications->calls()[0];
    EXPECT_EQ(testing::read_file(places_ / "data" / "app.veldane.desktop" / START_VIEW_FILE), "overview\n");
}

TEST_F(CleanupCommandTest, AReaderThatWentAwayDoesNotEndTheCommand) {
    // With the reading end closed, a write to the pipe raises SIGPIPE, whose default action ends
    // the process. The status would then name a signal in place of code 2.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
    // The held cleanup lock makes the command refuse, which gives it a sentence to write to the
    // broken pipe.
    InstanceLock other(cleanup_lock_name());
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::dup2(pipe_ends[1], STDERR_FILENO);
        ::_exit(run_cleanup_command({"--action", "delete"}, {}, std::cerr));
    }
    ::close(pipe_ends[1]);
    EXPECT_EQ(ExitStatus{wait_status(shell)}.to_string(), "exit status: 2") << "its sentence is lost, not its end";
}

// With the window's lock held elsewhere and no display, as beside an open window.
TEST_F(CleanupCommandTest, TheVersionTheHelpAndAnUnknownOptionAnswerWithoutADisplayBesideTheWindow) {
    InstanceLock window(instance_lock_name());
    ASSERT_EQ(window.state(), InstanceLock::State::Held);
    // A pattern in place of the number itself, so a new version does not break the test.
    const std::regex version("veldane-desktop [0-9]+\\.[0-9]+\\.[0-9]+\n");
    const std::string usage = "Usage: veldane-desktop [MODE] [OPTIONS]\n";
    const std::string unknown = "Unknown option --bogus. Run veldane-desktop --help for the options.\n";
    // Standard output is judged by a function, as the help is checked by its first line alone,
    // while the error text must match exactly. The cases with --cleanup show that a help option
    // wins over the mode, even as the last word.
    const struct {
        std::vector<std::string> args;
        int code;
        std::function<bool(const std::string&)> out;
        std::string err;
    } cases[] = {
        {{"--version"}, 0, [&](const std::string& out) { return std::regex_match(out, version); }, ""},
        {{"-V"}, 0, [&](const std::string& out) { return std::regex_match(out, version); }, ""},
        {{"--help"}, 0, [&](const std::string& out) { return out.starts_with(usage); }, ""},
        {{"-h"}, 0, [&](const std::string& out) { return out.starts_with(usage); }, ""},
        {{"--cleanup", "--help"}, 0, [&](const std::string& out) { return out.starts_with(usage); }, ""},
        {{"--cleanup", "--action", "delete", "-h"}, 0, [&](const std::string& out) { return out.starts_with(usage); }, ""},
        {{"--bogus"}, 2, [](const std::string& out) { return out.empty(); }, unknown},
        // GTK's own options are the toolkit's, and what follows them is still read.
        {{"--display=:99", "--g-fatal-warnings", "--bogus"}, 2, [](const std::string& out) { return out.empty(); }, unknown},
    };
    for (const auto& c : cases) {
        auto answered = run(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        // Stops here if the run hit its limit, since the lines below read its output.
        ASSERT_TRUE(answered.run) << shown;
        EXPECT_EQ(code(answered), c.code) << shown << answered.run->err;
        EXPECT_TRUE(c.out(answered.run->out)) << shown << answered.run->out;
        EXPECT_EQ(answered.run->err, c.err) << shown;
    }
    EXPECT_FALSE(testing::port_listens(API_PORT)) << "no sidecar was started";
}

TEST_F(CleanupCommandTest, SchedulesItselfByItsOwnPathWithoutASidecar) {
    // With no systemctl on PATH, the schedule comes back as the crontab line that runs this program.
    auto scheduled = run({"--schedule", "daily", "--action", "delete", "--older-than", "30"}, {"PATH=/nonexistent"});
    // Ends with 2 although it prints a usable line, because nothing has been scheduled yet.
    // Standard output holds that line alone and the explanation goes to the error stream.
    EXPECT_EQ(code(scheduled), 2) << scheduled.run->err;
    // Built from the user id, not from the XDG_RUNTIME_DIR that run() passes, which lies in the
    // private home: for user 1000 the line names /run/user/1000.
    const std::string runtime = "/run/user/" + std::to_string(::geteuid());
    // The bus address is part of the line only where its socket exists, so the expected text
    // depends on the machine running the test.
    const std::string bus = fs::exists(runtime + "/bus") ? "DBUS_SESSION_BUS_ADDRESS='unix:path=" + runtime + "/bus' " : "";
    // Each word is quoted by itself and an option is joined to its value, so --older-than 30
    // becomes '--older-than=30'. The command adds --yes, as nobody is there to confirm, and
    // --scheduled.
    EXPECT_EQ(scheduled.run->out, "@daily XDG_RUNTIME_DIR='" + runtime + "' " + bus + "'" + std::string(VELDANE_DESKTOP) +
                                      "' '--cleanup' '--action=delete' '--older-than=30' '--yes' '--scheduled'\n");
    EXPECT_NE(scheduled.run->err.find("No systemd user instance answers here"), std::string::npos) << scheduled.run->err;
    EXPECT_FALSE(testing::port_listens(API_PORT));
}

TEST_F(CleanupCommandTest, TheWindowWaitsForARunningCleanup) {
    auto cleanup = std::make_unique<InstanceLock>(cleanup_lock_name());
    ASSERT_EQ(cleanup->state(), InstanceLock::State::Held);
    // The window, started meanwhile, waits; once the cleanup ends it goes on to its display.
    std::thread release([&] {
        // Long enough for the window to start and find the lock taken. Released too soon, the
        // cleanup would be over before the window looked.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cleanup.reset();
    });
    // Without a display the window cannot open and ends by itself, so run() returns. The waiting
    // text has to come first in its errors, and GTK's complaint shows that it went on once the
    // lock was free.
    auto window = run({});
    release.join();
    ASSERT_TRUE(window.run);
    EXPECT_EQ(window.run->err.rfind(std::string(CLEANUP_RUNNING_TEXT) + "\n", 0), 0u) << window.run->err;
    EXPECT_NE(window.run->err.find("GTK could not open a display."), std::string::npos) << window.run->err;
}

}  // namespace
}  // namespace veldane
