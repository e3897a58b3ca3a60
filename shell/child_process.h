#pragma once
// Child processes as the sidecar code needs them: spawn with redirected streams, ask without
// blocking whether a child has ended, force-kill and reap, or run a tool and capture its output.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "result.h"
#include "stop_signal.h"

namespace veldane {

// A wait status as waitpid reports it.
struct ExitStatus {
    int raw = 0;

    bool success() const;
    // "exit status: 1", or "signal: 9 (SIGKILL)" for a child ended by a signal.
    std::string to_string() const;
};

// Where one standard stream of a child goes.
struct Stdio {
    enum class Kind { Inherit, Null, File };
    Kind kind = Kind::Inherit;
    int fd = -1;  // Kind::File: a descriptor the parent keeps and closes itself

    static Stdio inherit() { return {}; }
    static Stdio null() { return {Kind::Null, -1}; }
    static Stdio file(int fd) { return {Kind::File, fd}; }
};

struct SpawnSpec {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> working_dir;
    // Added to (or replacing in) the parent's environment.
    std::vector<std::pair<std::string, std::string>> env;
    Stdio in = Stdio::null();
    Stdio out = Stdio::inherit();
    Stdio err = Stdio::inherit();
    // Linux: the child gets this signal when the spawning thread ends, so also when the shell
    // dies in any way (0: none). Spawn it from a thread that lives as long as the child should.
    int end_signal = 0;
    // A descriptor the child gets as its fd 3, beside its standard streams.
    std::optional<int> channel;
    // The child leads a process group of its own, so a terminal's Ctrl-C reaches only the parent,
    // which decides what the child hears.
    bool own_process_group = false;
};

// Owns a child's process id until it is reaped. Dropping the handle neither signals nor
// reaps the child: only kill() does the one and wait() the other. Given another child, the
// handle kills and reaps the one it held.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() = default;

    pid_t pid() const { return pid_; }
    // Nothing while it still runs.
    Result<std::optional<ExitStatus>> try_wait();
    Result<ExitStatus> wait();
    // SIGKILL, unless the child has already been reaped.
    Result<void> kill();
    // kill() then wait(), errors ignored: what every stop of a child wants.
    void kill_and_reap();

private:
    pid_t pid_;
    std::optional<ExitStatus> status_;
};

// The error text is the system's ("No such file or directory").
Result<ChildProcess> spawn(const SpawnSpec& spec);

struct CapturedRun {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs a program with standard input from the null device and both output streams captured,
// and waits for it. A program still running after the time limit, or when a stop is asked
// for, is killed and reaped.
struct CaptureOutcome {
    std::optional<CapturedRun> run;      // the program ended
    std::optional<std::string> error;    // it could not be started
    bool timed_out = false;              // it was killed at the limit
    bool stopped = false;                // it was killed for the stop
};
CaptureOutcome run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                            std::optional<std::chrono::milliseconds> limit = std::nullopt,
                            const StopSignal* stop = nullptr);

}  // namespace veldane
