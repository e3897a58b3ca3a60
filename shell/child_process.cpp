/*
 * Starts programs with fork and execve and follows them until they are reaped. spawn prepares the
 * argument and environment arrays, forks, then blocks on a close-on-exec pipe: end of file is
 * taken as a successful start, while an errno value means the program was not started.
 * run_captured builds on spawn with two more pipes, which drain reads until both close, time runs
 * out or a stop is asked for. ChildProcess keeps the wait status once it has one, and later calls
 * answer from it instead of the process id, which the system may have reused.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace veldane {

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

// The parent's environment with the given variables added or replaced, as "NAME=value" texts.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::map<std::string, std::string> replaced(overrides.begin(), overrides.end());
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // Without a '=' find gives npos, and substr then takes the whole entry as the name.
        auto name = std::string(text.substr(0, text.find('=')));
        if (!replaced.contains(name)) entries.emplace_back(text);
    }
    for (const auto& [name, value] : replaced) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into the given texts, which must outlive them and stay unchanged until execve.
// The closing null is how execve finds the end of the array.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In a forked child of a threaded process only async-signal-safe calls are allowed: these
// are all plain system calls, and everything they read was prepared before the fork.
bool redirect(const Stdio& stdio, int target, int null_flags) {
    switch (stdio.kind) {
        case Stdio::Kind::Inherit: return true;
        case Stdio::Kind::Null: {
            int fd = ::open("/dev/null", null_flags);
            if (fd < 0) return false;
            // When the parent runs with this stream closed, open may return the target's own
            // number. Closing fd as below would then undo the redirection.
            if (fd == target) return true;
            bool moved = ::dup2(fd, target) == target;
            ::close(fd);
            return moved;
        }
        case Stdio::Kind::File:
            // dup2 onto itself would keep close-on-exec.
            if (stdio.fd == target) return ::fcntl(target, F_SETFD, 0) == 0;
            // The copy made by dup2 loses close-on-exec, so it survives into the program while the
            // original descriptor need not.
            return ::dup2(stdio.fd, target) == target;
    }
    return false;
}

constexpr int CHANNEL_FD = 3;

// Saves errno before write can change it. _exit skips the exit handlers and stream buffers copied
// from the parent, which would otherwise run or be written twice.
[[noreturn]] void report_and_exit(int report_fd) {
    int error = errno;
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void exec_child(const SpawnSpec& spec, char* const* argv, char* const* envp, pid_t parent,
                             int report_fd) {
#ifdef __linux__
    if (spec.end_signal != 0) {
        if (::prctl(PR_SET_PDEATHSIG, spec.end_signal) != 0) report_and_exit(report_fd);
        // The parent may have died before the signal was asked for.
        if (::getppid() != parent) ::_exit(127);
    }
#endif
    if (spec.own_process_group && ::setpgid(0, 0) != 0) report_and_exit(report_fd);
    if (!redirect(spec.in, STDIN_FILENO, O_RDONLY) || !redirect(spec.out, STDOUT_FILENO, O_WRONLY) ||
        !redirect(spec.err, STDERR_FILENO, O_WRONLY))
        report_and_exit(report_fd);
    // execve comes later and searches no PATH, so a relative program path is resolved from this
    // new directory.
    if (spec.working_dir && ::chdir(spec.working_dir->c_str()) != 0) report_and_exit(report_fd);
    int first_closed = 3;
    if (spec.channel) {
        // The report pipe may itself sit on 3, where the channel's dup2 would overwrite it, so it
        // first moves to 4 or above, still closing at exec.
        if (report_fd == CHANNEL_FD && (report_fd = ::fcntl(report_fd, F_DUPFD_CLOEXEC, CHANNEL_FD + 1)) < 0) ::_exit(127);
        if (!redirect(Stdio::file(*spec.channel), CHANNEL_FD, O_RDWR)) report_and_exit(report_fd);
        // With a channel and the report pipe on 7, the closing below takes 4 to 6 and then
        // everything from 8 up.
        first_closed = CHANNEL_FD + 1;
    }
    // The child gets its standard streams (and the channel) and nothing else of the parent's;
    // the report pipe closes itself at exec.
    for (int fd = first_closed; fd < report_fd; ++fd) ::close(fd);
    ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);
    ::execve(spec.program.c_str(), argv, envp);
    // execve returns only when it failed, with the reason in errno.
    report_and_exit(report_fd);
}

// Owns both ends and closes them with the object. After a failed pipe2 both stay -1, so callers
// check error() before using an end.
class Pipe {
public:
    Pipe() {
        if (pipe2(fds_.data(), O_CLOEXEC) != 0) error_ = errno;
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int error() const { return error_; }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() { close_fd(fds_[0]); }
    void close_write() { close_fd(fds_[1]); }

private:
    // Setting -1 makes a second close do nothing, rather than hit a descriptor that has since been
    // given the same number.
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    std::array<int, 2> fds_{-1, -1};
    int error_ = 0;
};

enum class Drained { Closed, TimedOut, Stopped };

// A stop is noticed within this time.
constexpr int STOP_CHECK_MS = 50;

// Reads both pipes until both are closed, the deadline passes or a stop is asked for.
Drained drain(Pipe& out_pipe, Pipe& err_pipe, std::string& out, std::string& err,
              std::optional<std::chrono::steady_clock::time_point> deadline, const StopSignal* stop) {
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that one is full.
    std::array<pollfd, 2> fds{pollfd{out_pipe.read_end(), POLLIN, 0}, pollfd{err_pipe.read_end(), POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    int open_count = 2;
    std::array<char, 8192> buffer;
    while (open_count > 0) {
        if (stop && stop->requested()) return Drained::Stopped;
        // -1 lets poll wait without limit. With a stop signal and 30 ms left, the wait is min(50,
        // 30) = 30 ms; with 400 ms left it is 50.
        int timeout = stop ? STOP_CHECK_MS : -1;
        if (deadline) {
            // The cast drops fractions, so less than one millisecond left already counts as timed
            // out.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Drained::TimedOut;
            timeout = timeout < 0 ? static_cast<int>(left.count()) : std::min(timeout, static_cast<int>(left.count()));
        }
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Drained::Closed;  // nothing more can be read; the wait decides the outcome
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // revents also reports a hang-up that was not asked for; the read below then returns
            // the remaining bytes, or 0 at the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (count > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // poll skips negative descriptors; left in place, a closed pipe would wake it
                // again and again. The Pipe object still holds the real number and closes it.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    return Drained::Closed;
}

}  // namespace

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

std::string ExitStatus::to_string() const {
    if (WIFEXITED(raw)) return "exit status: " + std::to_string(WEXITSTATUS(raw));
    if (WIFSIGNALED(raw)) {
        int signal = WTERMSIG(raw);
        // The name comes without its prefix and is null for an unknown signal. On Linux, raw 139
        // is 128 for the core dump plus 11: "signal: 11 (SIGSEGV) (core dumped)".
        const char* name = sigabbrev_np(signal);
        std::string text = "signal: " + std::to_string(signal);
        if (name != nullptr) text += " (SIG" + std::string(name) + ")";
        if (WCOREDUMP(raw)) text += " (core dumped)";
        return text;
    }
    return "unknown wait status: " + std::to_string(raw);
}

// The source is left with pid -1, which kill and waitpid read as more than one process: afterwards
// it may only be assigned to or destroyed.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this == &other) return *this;
    // The child held until now would be lost: nobody could stop or reap it any more.
    if (pid_ > 0) kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    return *this;
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    if (status_) return status_;
    int raw = 0;
    pid_t result = ::waitpid(pid_, &raw, WNOHANG);
    if (result < 0) return Failure{system_error_text(errno)};
    // With WNOHANG, 0 means the child exists but has not ended; an empty optional is therefore a
    // success, not a failure.
    if (result == 0) return std::optional<ExitStatus>{};
    status_ = ExitStatus{raw};
    return status_;
}

Result<ExitStatus> ChildProcess::wait() {
    if (status_) return *status_;
    int raw = 0;
    pid_t result;
    // A signal handler can interrupt the wait while the child still runs, so EINTR means asking
    // again.
    do {
        result = ::waitpid(pid_, &raw, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return Failure{system_error_text(errno)};
    status_ = ExitStatus{raw};
    return *status_;
}

Result<void> ChildProcess::kill() {
    // Once reaped, the id may belong to another process. An ended child that is not yet reaped
    // still holds its id, so the signal cannot reach a stranger.
    if (status_) return {};
    if (::kill(pid_, SIGKILL) != 0) return Failure{system_error_text(errno)};
    return {};
}

// SIGKILL cannot be caught or ignored, so the wait that follows does not depend on the child's
// cooperation.
void ChildProcess::kill_and_reap() {
    (void)kill();
    (void)wait();
}

Result<ChildProcess> spawn(const SpawnSpec& spec) {
    std::vector<std::string> argv_texts{spec.program.string()};
    argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> env_texts = child_environment(spec.env);
    auto argv = c_strings(argv_texts);
    auto envp = c_strings(env_texts);

    // The child reports a failure before exec through this pipe; exec closes it.
    Pipe report;
    if (report.error()) return Failure{system_error_text(report.error())};
    // Taken before the fork, so the child can compare it with getppid and notice that its parent
    // has already gone.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return Failure{system_error_text(errno)};
    if (pid == 0) exec_child(spec, argv.data(), envp.data(), parent, report.write_end());
    // While the parent held its own write end, the read below would never see end of file after a
    // successful exec.
    report.close_write();

    int error = 0;
    ssize_t count;
    do {
        count = ::read(report.read_end(), &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    // A missing program sends ENOENT, a whole int, and spawn returns its text. After a successful
    // exec the count is 0.
    if (count != static_cast<ssize_t>(sizeof error)) return ChildProcess(pid);
    // The failed child has exited or is about to; the handle's destructor does not reap, so
    // without this wait it would stay a zombie.
    ChildProcess failed(pid);
    (void)failed.wait();
    return Failure{system_error_text(error)};
}

CaptureOutcome run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                            std::optional<std::chrono::milliseconds> limit, const StopSignal* stop) {
    Pipe out_pipe;
    Pipe err_pipe;
    if (int error = out_pipe.error() ? out_pipe.error() : err_pipe.error()) return {.error = system_error_text(error)};

    SpawnSpec spec{.program = program, .args = args};
    spec.out = Stdio::file(out_pipe.write_end());
    spec.err = Stdio::file(err_pipe.write_end());
    auto child = spawn(spec);
    // The child has its own copies by now. If the parent kept these open, drain would never see
    // either pipe close.
    out_pipe.close_write();
    err_pipe.close_write();
    if (!child) return {.error = child.error()};

    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The clock starts once spawn has returned, so the time taken to start the program does not
    // count.
    if (limit) deadline = std::chrono::steady_clock::now() + *limit;
    CapturedRun run;
    Drained drained = drain(out_pipe, err_pipe, run.out, run.err, deadline, stop);
    if (drained != Drained::Closed) {
        // Output gathered so far is dropped: a timed-out or stopped outcome carries no run.
        child.value().kill_and_reap();
        return {.timed_out = drained == Drained::TimedOut, .stopped = drained == Drained::Stopped};
    }
    // Closed pipes do not mean the program has ended, so its status still has to be waited for.
    auto status = child.value().wait();
    if (!status) return {.error = status.error()};
    run.status = status.value();
    return {.run = std::move(run)};
}

}  // namespace veldane
