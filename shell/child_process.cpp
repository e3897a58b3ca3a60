#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
        auto name = std::string(text.substr(0, text.find('=')));
        if (!replaced.contains(name)) entries.emplace_back(text);
    }
    for (const auto& [name, value] : replaced) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void redirect(const Stdio& stdio, int target, int null_flags) {
        switch (stdio.kind) {
            case Stdio::Kind::Inherit: break;
            case Stdio::Kind::Null: posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", null_flags, 0); break;
            case Stdio::Kind::File: posix_spawn_file_actions_adddup2(&actions_, stdio.fd, target); break;
        }
    }
    void change_dir(const std::filesystem::path& dir) {
        posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str());
    }
    // The child gets its three standard streams and nothing else of the parent's.
    void close_the_rest() { posix_spawn_file_actions_addclosefrom_np(&actions_, 3); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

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
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    std::array<int, 2> fds_{-1, -1};
    int error_ = 0;
};

// Reads both pipes until both are closed or the deadline passes; false on the deadline.
bool drain(Pipe& out_pipe, Pipe& err_pipe, std::string& out, std::string& err,
           std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::array<pollfd, 2> fds{pollfd{out_pipe.read_end(), POLLIN, 0}, pollfd{err_pipe.read_end(), POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    int open_count = 2;
    std::array<char, 8192> buffer;
    while (open_count > 0) {
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            timeout = static_cast<int>(left.count());
        }
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return true;  // nothing more can be read; the wait decides the outcome
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (count > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    return true;
}

}  // namespace

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

std::string ExitStatus::to_string() const {
    if (WIFEXITED(raw)) return "exit status: " + std::to_string(WEXITSTATUS(raw));
    if (WIFSIGNALED(raw)) {
        int signal = WTERMSIG(raw);
        const char* name = sigabbrev_np(signal);
        std::string text = "signal: " + std::to_string(signal);
        if (name != nullptr) text += " (SIG" + std::string(name) + ")";
        if (WCOREDUMP(raw)) text += " (core dumped)";
        return text;
    }
    return "unknown wait status: " + std::to_string(raw);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    return *this;
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    if (status_) return status_;
    int raw = 0;
    pid_t result = ::waitpid(pid_, &raw, WNOHANG);
    if (result < 0) return Failure{system_error_text(errno)};
    if (result == 0) return std::optional<ExitStatus>{};
    status_ = ExitStatus{raw};
    return status_;
}

Result<ExitStatus> ChildProcess::wait() {
    if (status_) return *status_;
    int raw = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &raw, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return Failure{system_error_text(errno)};
    status_ = ExitStatus{raw};
    return *status_;
}

Result<void> ChildProcess::kill() {
    if (status_) return {};
    if (::kill(pid_, SIGKILL) != 0) return Failure{system_error_text(errno)};
    return {};
}

void ChildProcess::kill_and_reap() {
    (void)kill();
    (void)wait();
}

Result<ChildProcess> spawn(const SpawnSpec& spec) {
    FileActions actions;
    actions.redirect(spec.in, STDIN_FILENO, O_RDONLY);
    actions.redirect(spec.out, STDOUT_FILENO, O_WRONLY);
    actions.redirect(spec.err, STDERR_FILENO, O_WRONLY);
    actions.close_the_rest();
    if (spec.working_dir) actions.change_dir(*spec.working_dir);

    std::vector<std::string> argv_texts{spec.program.string()};
    argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> env_texts = child_environment(spec.env);
    auto argv = c_strings(argv_texts);
    auto envp = c_strings(env_texts);

    pid_t pid = -1;
    int error = ::posix_spawn(&pid, spec.program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
    if (error != 0) return Failure{system_error_text(error)};
    return ChildProcess(pid);
}

CaptureOutcome run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                            std::optional<std::chrono::milliseconds> limit) {
    Pipe out_pipe;
    Pipe err_pipe;
    if (int error = out_pipe.error() ? out_pipe.error() : err_pipe.error()) return {.error = system_error_text(error)};

    SpawnSpec spec{.program = program, .args = args};
    spec.out = Stdio::file(out_pipe.write_end());
    spec.err = Stdio::file(err_pipe.write_end());
    auto child = spawn(spec);
    out_pipe.close_write();
    err_pipe.close_write();
    if (!child) return {.error = child.error()};

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limit) deadline = std::chrono::steady_clock::now() + *limit;
    CapturedRun run;
    bool finished = drain(out_pipe, err_pipe, run.out, run.err, deadline);
    if (!finished) {
        child.value().kill_and_reap();
        return {.timed_out = true};
    }
    auto status = child.value().wait();
    if (!status) return {.error = status.error()};
    run.status = status.value();
    return {.run = std::move(run)};
}

}  // namespace veldane
