/*
 * Real programs such as /bin/sh and /bin/sleep are started through spawn and run_captured, and
 * what the parent learns of them is checked: exit status, spawn errors, directory, environment,
 * descriptors and captured output. The handle tests follow a child by its pid to see that a
 * replaced one is both stopped and reaped. Where a live child is needed it sleeps 30 seconds, so
 * an earlier end must come from the signal under test. The last test starts no process and covers
 * the UTF-8 conversion.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "child_process.h"
#include "test_support.h"
#include "utf8.h"

namespace veldane {
namespace {

using testing::TempDir;

TEST(ExitStatus, NamesTheCodeOrTheSignal) {
    // $$ is the shell's own pid, so the kill lines end the very process spawn started and wait
    // sees a signal, not an exit code.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"exit 0", "exit status: 0"},
        {"exit 3", "exit status: 3"},
        {"kill -KILL $$", "signal: 9 (SIGKILL)"},
        {"kill -TERM $$", "signal: 15 (SIGTERM)"},
    };
    for (const auto& [script, text] : cases) {
        auto child = spawn({.program = "/bin/sh", .args = {"-c", script}});
        ASSERT_TRUE(child) << child.error();
        auto status = child.value().wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(status.value().to_string(), text) << script;
        EXPECT_EQ(status.value().success(), script == "exit 0") << script;
    }
}

TEST(Spawn, ReportsTheSystemsReasonWhenTheProgramCannotRun) {
    TempDir dir;
    testing::write_file(dir / "not-executable", "#!/bin/sh\n");
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {dir / "missing", "No such file or directory"},
        {dir / "not-executable", "Permission denied"},
    };
    for (const auto& [program, reason] : cases) {
        auto child = spawn({.program = program});
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error(), reason);
    }
    // The program exists here, so the reason comes from the directory. Its text is the same as for
    // a missing program.
    auto in_missing_dir = spawn({.program = "/bin/true", .working_dir = dir / "gone"});
    ASSERT_FALSE(in_missing_dir);
    EXPECT_EQ(in_missing_dir.error(), "No such file or directory");
}

TEST(Spawn, GivesTheChildItsDirectoryEnvironmentAndStreams) {
    TempDir dir;
    ::setenv("VELDANE_TEST_KEPT", "inherited", 1);
    ::setenv("VELDANE_TEST_REPLACED", "old", 1);
    int out = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // Both streams go to one descriptor and share its offset, so the count follows the other lines
    // instead of overwriting them. The empty input lets cat end at once.
    auto child = spawn({.program = "/bin/sh",
                        .args = {"-c", "pwd; echo $VELDANE_TEST_KEPT $VELDANE_TEST_REPLACED $VELDANE_TEST_ADDED; "
                                       "cat; ls /proc/self/fd | wc -l >&2"},
                        .working_dir = dir.path(),
                        .env = {{"VELDANE_TEST_REPLACED", "new"}, {"VELDANE_TEST_ADDED", "added"}},
                        .in = Stdio::null(),
                        .out = Stdio::file(out),
                        .err = Stdio::file(out)});
    ::close(out);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child.value().wait().value().success());
    // Only the three standard streams (and the one ls itself opens) reach the child.
    EXPECT_EQ(testing::read_file(dir / "out.txt"), dir.path().string() + "\ninherited new added\n4\n");
}

TEST(Spawn, HandsTheChildItsChannelAsDescriptorThree) {
    // Whichever descriptor the parent holds it under, the child has it as 3 and nothing more.
    for (int low : {false, true}) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // Kept away from 3, which the child's end may take.
        int parent_end = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
        ::close(ends[0]);
        int child_end = ends[1];
        // With the channel already at 3 in the parent, source and target coincide. A plain dup2 of
        // 3 onto 3 does nothing and would leave close-on-exec set, so the child would lose its
        // channel. If socketpair gave 3 itself there is nothing to move, and dup3 onto the same
        // number would fail.
        if (low && child_end != 3) {
            // As when the parent had nothing open but its standard streams.
            ASSERT_EQ(::dup3(child_end, 3, O_CLOEXEC), 3);
            ::close(child_end);
            child_end = 3;
        }
        // ls sees 0, its pipe as 1, 2, the channel as 3 and the directory it opens: 5 entries, one
        // more than in the test above.
        auto child = spawn({.program = "/bin/sh",
                            .args = {"-c", "read asked <&3; echo \"$asked heard, $(ls /proc/self/fd | wc -l) open\" >&3"},
                            .channel = child_end});
        ::close(child_end);
        ASSERT_TRUE(child) << child.error();
        ASSERT_EQ(::write(parent_end, "ask\n", 4), 4);
        ASSERT_TRUE(child.value().wait().value().success());
        char answer[64] = {};
        // The answer waits in the socket's buffer after its writer has ended. The parent closed
        // its copy of the child's end, so a silent child gives end of file here instead of a hang.
        ssize_t count = ::read(parent_end, answer, sizeof answer - 1);
        ::close(parent_end);
        EXPECT_EQ(std::string(answer, count > 0 ? count : 0), "ask heard, 5 open\n") << "low: " << low;
    }
}

TEST(ChildProcess, TryWaitSeesTheEndOnlyOnceItHappened) {
    auto child = spawn({.program = "/bin/sleep", .args = {"30"}});
    ASSERT_TRUE(child);
    auto running = child.value().try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running.value());
    ASSERT_TRUE(child.value().kill());
    EXPECT_EQ(child.value().wait().value().to_string(), "signal: 9 (SIGKILL)");
    // The wait above has already reaped the child, and the system gives a status out once, so the
    // handle has to remember it.
    auto ended = child.value().try_wait();
    ASSERT_TRUE(ended && ended.value());
    // A reaped child is never signalled again: its id may belong to someone else by now.
    EXPECT_TRUE(child.value().kill());
}

// A handle given another child would otherwise lose the one it held while it still runs: nobody
// could stop or reap it any more.
TEST(ChildProcess, TakingAnotherChildStopsAndReapsTheOneItHeld) {
    enum class Held { Running, EndedUnreaped, Reaped };
    for (Held held : {Held::Running, Held::EndedUnreaped, Held::Reaped}) {
        auto first = spawn({.program = "/bin/sh", .args = {"-c", held == Held::Running ? "exec sleep 30" : "exit 3"}});
        auto second = spawn({.program = "/bin/sleep", .args = {"30"}});
        ASSERT_TRUE(first && second);
        ChildProcess handle = std::move(first).value();
        const pid_t replaced = handle.pid();
        const pid_t taken = second.value().pid();
        // The child must stay a zombie for this case: calling wait or try_wait here would reap it
        // and turn the case into Reaped.
        if (held == Held::EndedUnreaped) ASSERT_TRUE(testing::eventually([&] { return !testing::process_running(replaced); }));
        if (held == Held::Reaped) ASSERT_TRUE(handle.wait());

        handle = std::move(second).value();
        // Checked once, without polling: the assignment must have reaped the old child by the time
        // it returns. A zombie would still exist.
        EXPECT_FALSE(testing::process_exists(replaced)) << static_cast<int>(held);
        EXPECT_EQ(handle.pid(), taken);
        auto running = handle.try_wait();
        EXPECT_TRUE(running && !running.value()) << "the child taken over is left alone";
        handle.kill_and_reap();
    }
    // Moving a handle onto itself keeps its child.
    auto child = spawn({.program = "/bin/sleep", .args = {"30"}});
    ASSERT_TRUE(child);
    ChildProcess& same = child.value();
    same = std::move(child.value());
    auto running = same.try_wait();
    EXPECT_TRUE(running && !running.value());
    same.kill_and_reap();
}

TEST(Spawn, AChildTiedToItsThreadHearsItsEnd) {
    const struct {
        int end_signal;
        std::string ended;
    } cases[] = {{SIGKILL, "signal: 9 (SIGKILL)"}, {SIGTERM, "signal: 15 (SIGTERM)"}, {0, ""}};
    for (const auto& c : cases) {
        std::optional<ChildProcess> child;
        // The spawning thread ends while the process lives on, so the tie is to the thread: a
        // child given an end signal on a short-lived worker dies with that worker. The handle is
        // moved out first, so it outlives the thread.
        std::thread([&] {
            auto spawned = spawn({.program = "/bin/sleep", .args = {"30"}, .end_signal = c.end_signal});
            if (spawned) child.emplace(std::move(spawned).value());
        }).join();
        ASSERT_TRUE(child);
        if (c.end_signal != 0) {
            EXPECT_EQ(child->wait().value().to_string(), c.ended);
        } else {
            auto running = child->try_wait();
            EXPECT_TRUE(running && !running.value());
            child->kill_and_reap();
        }
    }
}

TEST(RunCaptured, CollectsBothStreamsAndTheStatus) {
    auto outcome = run_captured("/bin/sh", {"-c", "printf 'out\\n'; printf 'err\\n' >&2; exit 4"});
    ASSERT_TRUE(outcome.run);
    EXPECT_EQ(outcome.run->out, "out\n");
    EXPECT_EQ(outcome.run->err, "err\n");
    EXPECT_EQ(outcome.run->status.to_string(), "exit status: 4");
}

TEST(RunCaptured, KillsAProgramThatOutlivesItsLimit) {
    TempDir dir;
    // exec keeps the shell's pid, so the number in the file is that of the sleep itself and no
    // grandchild is left behind.
    auto outcome = run_captured("/bin/sh", {"-c", "echo $$ > '" + (dir / "pid").string() + "'; exec sleep 30"},
                                std::chrono::milliseconds(1000));
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_FALSE(outcome.run);
    pid_t pid = std::stoi(testing::read_file(dir / "pid"));
    EXPECT_FALSE(testing::process_exists(pid));
}

TEST(RunCaptured, KillsTheProgramWhenAStopIsAskedFor) {
    TempDir dir;
    StopSignal stop;
    std::thread stopper([&] {
        testing::eventually([&] { return std::filesystem::exists(dir / "pid"); });
        stop.request();
    });
    // The limit of 60 seconds lies beyond the sleep's 30, so a prompt end can only be due to the
    // stop.
    auto outcome = run_captured("/bin/sh", {"-c", "echo $$ > '" + (dir / "pid").string() + "'; exec sleep 30"},
                                std::chrono::seconds(60), &stop);
    stopper.join();
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_FALSE(testing::process_exists(std::stoi(testing::read_file(dir / "pid"))));
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    // One replacement stands for the longest prefix that could still have become a character. E2
    // 9C is such a prefix, so it gives one. After ED only 80 to 9F may follow, so ED, A0 and 80
    // each fail alone and give three. The literal "a\xFF" is split from "b" because the escape
    // would otherwise take b as another hex digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xC3", R},                         // cut short at the end
        {"\xE2\x9C" "x", R + "x"},           // one replacement for the valid prefix
        {"\xC0\xAF", R + R},                 // overlong
        {"\xED\xA0\x80", R + R + R},         // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R}, // beyond U+10FFFF
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(utf8_lossy(bytes), text);
        EXPECT_EQ(is_valid_utf8(bytes), bytes == text);
    }
}

}  // namespace
}  // namespace veldane
