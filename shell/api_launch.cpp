/*
 * Brings up the API server as a child process and hands it over once it answers its health check.
 * A launch runs strictly in order: leftover listeners on the port are stopped, the runtime is
 * located and made to run a line of JavaScript, the server files are located, and then the server
 * is started and polled. The first step that fails ends the launch with a message, and a child
 * already started is killed and reaped before that message is returned. The process directory
 * serves as the server's working directory and holds its logs, which failure messages list.
 */
#include "api_launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "health_probe.h"
#include "utf8.h"

namespace veldane {

namespace fs = std::filesystem;

namespace {

std::string display_path(const fs::path& path) { return utf8_lossy(path.native()); }

// 10000 ms gives "10 seconds" and 1000 ms "1 second"; 1500 ms is not a whole number of seconds and
// stays "1500 milliseconds".
std::string duration_text(std::chrono::milliseconds duration) {
    auto count = duration.count();
    if (count % 1000 != 0) return std::to_string(count) + " milliseconds";
    count /= 1000;
    return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

std::string trim(std::string_view text) {
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// "12\n34\n" gives "12" and "34": the final newline adds no empty entry, but a blank line in
// between does, so callers must expect empty texts.
std::vector<std::string> output_lines(std::string_view output) {
    std::vector<std::string> lines;
    while (!output.empty()) {
        std::size_t end = output.find('\n');
        lines.push_back(trim(output.substr(0, end)));
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return lines;
}

// lsof is asked for process ids only; anything else (a "-1" would address every process)
// never reaches ps or kill.
bool is_process_id(std::string_view text) {
    return !text.empty() && text.front() != '0' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The server script's path alone is too common to identify a sidecar, so it counts only together
// with "veldane-api" in the same command line.
bool is_leftover_sidecar(std::string_view command) {
    return command.find("veldane-node") != std::string_view::npos ||
           (command.find("server/index.mjs") != std::string_view::npos &&
            command.find("veldane-api") != std::string_view::npos);
}

// Runs kill with the shell's own streams; nothing when it could not be started.
std::optional<ExitStatus> run_kill(const fs::path& kill, const std::string& signal, const std::string& pid) {
    auto child = spawn({.program = kill, .args = {signal, pid}, .in = Stdio::inherit()});
    if (!child) return std::nullopt;
    auto status = child.value().wait();
    if (!status) return std::nullopt;
    return status.value();
}

// Asks the process to end, then watches for its exit before forcing it. Signal 0 delivers nothing
// and only tests whether the process can be signalled, so a failing "-0" ends the wait without a
// forced kill. With the defaults of 20 checks and 100 ms pauses the process gets about two
// seconds.
void stop_leftover(const std::string& pid, const LaunchOptions& options) {
    run_kill(options.tools.kill, "-TERM", pid);
    for (int check = 0; check < options.stale_exit_checks; ++check) {
        auto alive = run_kill(options.tools.kill, "-0", pid);
        if (!alive || !alive->success()) return;
        std::this_thread::sleep_for(options.stale_check_pause);
    }
    // The forced kill takes no time to run; reaping it keeps no zombie behind.
    run_kill(options.tools.kill, "-KILL", pid);
}

void stop_stale_api_listeners(const LaunchOptions& options) {
    // "-t" prints bare process ids, one per line. lsof ends with a failure status when it finds no
    // listener, which arrives here as nothing and means there is nothing to stop.
    auto listeners = command_output(options.tools.lsof, {"-tiTCP:" + std::to_string(API_PORT), "-sTCP:LISTEN", "-nP"});
    if (!listeners) return;
    const std::string own_pid = std::to_string(::getpid());
    for (const std::string& pid : output_lines(*listeners)) {
        if (pid.empty() || pid == own_pid || !is_process_id(pid)) continue;
        // A listener on the port may be an unrelated program, so its command line decides whether
        // it is stopped. The "=" after "command" suppresses the heading ps would print.
        auto command = command_output(options.tools.ps, {"-p", pid, "-o", "command="});
        if (!command || !is_leftover_sidecar(*command)) continue;
        stop_leftover(pid, options);
    }
}

// The order of the candidates is their priority. Taking an error code keeps fs::exists from
// throwing, so a path that cannot be examined is passed over like a missing one.
std::optional<fs::path> first_existing(const std::vector<std::optional<fs::path>>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (candidate && fs::exists(*candidate, error)) return candidate;
    }
    return std::nullopt;
}

// An unknown base directory gives an empty candidate, which first_existing skips, so callers can
// list places without testing each base.
std::optional<fs::path> joined(const std::optional<fs::path>& base, std::initializer_list<std::string_view> parts) {
    if (!base) return std::nullopt;
    fs::path path = *base;
    for (auto part : parts) path /= part;
    return path;
}

Result<fs::path> find_node_sidecar(const platform::AppHandle& app, const LaunchOptions& options) {
    const auto exe_dir = app.executable_dir();
    const auto resource_dir = app.resource_dir();
    const std::string plain(config::RUNTIME_NAME);
    const std::string suffixed = config::runtime_name_with_triple();
    // The directory of the executable wins over the resource directory, and the development
    // project comes last, so a bundled runtime is preferred to one from the source tree.
    auto found = first_existing({
        joined(exe_dir, {plain}),
        joined(exe_dir, {suffixed}),
        joined(resource_dir, {suffixed}),
        joined(resource_dir, {plain}),
        joined(resource_dir, {"binaries", suffixed}),
        joined(resource_dir, {"binaries", plain}),
        joined(options.dev_project_dir, {"binaries", suffixed}),
    });
    if (!found) return Failure{"Could not find bundled Veldane Node sidecar."};
    return *found;
}

Result<void> check_node_sidecar(const fs::path& runtime, const LaunchOptions& options) {
    auto outcome = run_captured(runtime, {"-e", "console.log('node-ok')"}, options.self_test_timeout);
    // The order of these tests matters: outcome.run is empty after an error or a timeout and may
    // be read only once both are ruled out.
    if (outcome.error) return Failure{"Failed to run bundled Veldane Node sidecar: " + *outcome.error};
    if (outcome.timed_out) {
        return Failure{"Bundled Veldane Node sidecar did not finish its self-test within " +
                       duration_text(options.self_test_timeout) + "."};
    }
    if (!outcome.run->status.success()) {
        return Failure{
            "Bundled Veldane Node sidecar cannot execute JavaScript. This usually means the signed sidecar is "
            "missing V8 hardened-runtime entitlements.\nstdout:\n" +
            utf8_lossy(outcome.run->out) + "\nstderr:\n" + utf8_lossy(outcome.run->err)};
    }
    return {};
}

Result<fs::path> find_api_resources(const platform::AppHandle& app, const LaunchOptions& options) {
    const std::string server(config::SERVER_DIR_NAME);
    auto found = first_existing({
        joined(app.resource_dir(), {"resources", server}),
        joined(app.resource_dir(), {server}),
        joined(options.dev_project_dir, {"resources", server}),
    });
    if (!found) return Failure{"Could not find bundled Veldane API resources."};
    return *found;
}

int open_log(const fs::path& path) {
    // Appending keeps the output of earlier launches when the sidecar is restarted. Close-on-exec
    // keeps this descriptor out of started programs; the copy made for a standard stream does not
    // carry the flag and survives exec.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// The child holds its own copies; the shell's are closed once it has them.
class LogFile {
public:
    explicit LogFile(const fs::path& path) : fd_(open_log(path)) {}
    ~LogFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time, possibly after the number had been
    // reused.
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    // An unopenable log means the stream is discarded.
    Stdio as_stdio() const { return fd_ >= 0 ? Stdio::file(fd_) : Stdio::null(); }

private:
    int fd_;
};

// The three log files of one process directory, named in one place so that the files written and
// the files listed in failure messages agree.
struct LogPaths {
    fs::path out, err, supervisor;

    explicit LogPaths(const fs::path& dir)
        : out(dir / STDOUT_LOG_NAME), err(dir / STDERR_LOG_NAME), supervisor(dir / SUPERVISOR_LOG_NAME) {}

    std::string listed() const {
        return display_path(out) + ", " + display_path(err) + ", " + display_path(supervisor);
    }
};

Result<ChildProcess> spawn_api(const fs::path& runtime, const fs::path& entry, const fs::path& process_dir) {
    const LogPaths logs(process_dir);
    // Both logs must stay open until spawn has returned, because the child duplicates these
    // descriptors after the fork.
    LogFile out(logs.out);
    LogFile err(logs.err);
    SpawnSpec spec{
        .program = runtime,
        .args = {entry.string()},
        .working_dir = process_dir,
        .env = {{"VELDANE_API_PORT", std::to_string(API_PORT)},
                {"VELDANE_WEB_ORIGIN", std::string(config::WEB_ORIGIN)},
                {"VELDANE_CORS_ORIGIN", std::string(config::cors_origin())}},
        .in = Stdio::null(),
        .out = out.as_stdio(),
        .err = err.as_stdio(),
    };
    auto child = spawn(spec);
    if (!child) return Failure{"Failed to start Veldane API sidecar: " + child.error()};
    return child;
}

// Takes over the child: it goes back to the caller when healthy and is killed and reaped on
// failure. The time limit is tested between probes, so a slow probe can overrun it. With the
// defaults of 15000 ms and 250 ms there are roughly 60 probes at most.
Result<ChildProcess> wait_for_api_health(const platform::AppHandle& app, ChildProcess child,
                                         const fs::path& process_dir, const LaunchOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    std::string last_error = "health check has not run yet";
    auto fail = [&](std::string message) -> Result<ChildProcess> {
        child.kill_and_reap();
        return Failure{std::move(message) + " Logs: " + LogPaths(process_dir).listed()};
    };
    while (true) {
        if (std::chrono::steady_clock::now() - start > options.health_timeout) {
            return fail("Veldane API did not become healthy at " + api_health_url() + ". Last error: " + last_error +
                        ".");
        }
        // The exit test precedes the probe so that an answer from some other process on the port
        // is not credited to a sidecar already seen to have ended. If the child cannot be
        // inspected, the probe still decides.
        auto exited = child.try_wait();
        if (exited && exited.value()) {
            return fail("Veldane API sidecar exited before becoming healthy (" + exited.value()->to_string() + ").");
        }
        auto probe = read_api_health_response();
        if (probe) {
            append_supervisor_log(app, "Veldane API is healthy at " + api_health_url());
            return child;
        }
        last_error = probe.error();
        std::this_thread::sleep_for(options.health_poll_pause);
    }
}

}  // namespace

Result<ChildProcess> start_api_checked(const platform::AppHandle& app, const LaunchOptions& options) {
    // This has to come first: a leftover sidecar would keep the port from the new server and could
    // answer its health check.
    stop_stale_api_listeners(options);

    auto runtime = find_node_sidecar(app, options);
    if (!runtime) return Failure{runtime.error()};
    if (auto checked = check_node_sidecar(runtime.value(), options); !checked) return Failure{checked.error()};

    auto resources = find_api_resources(app, options);
    if (!resources) return Failure{resources.error()};
    const fs::path entry = resources.value() / "server" / "index.mjs";
    const fs::path process_dir = api_process_dir(app);
    std::error_code error;
    if (!fs::exists(entry, error)) {
        return Failure{"Could not find Veldane API entrypoint at " + display_path(entry) + "."};
    }
    // An existing directory is no error here, and success clears the error code that fs::exists
    // was given before.
    fs::create_directories(process_dir, error);
    if (error) return Failure{"Could not create Veldane process directory: " + error.message()};

    auto child = spawn_api(runtime.value(), entry, process_dir);
    if (!child) return Failure{child.error()};
    return wait_for_api_health(app, std::move(child).value(), process_dir, options);
}

std::optional<std::string> command_output(const fs::path& program, const std::vector<std::string>& args) {
    // No time limit is passed, so this blocks until the program has closed its output and ended.
    auto outcome = run_captured(program, args);
    if (!outcome.run || !outcome.run->status.success()) return std::nullopt;
    return utf8_lossy(outcome.run->out);
}

fs::path api_process_dir(const platform::AppHandle& app) {
    if (auto dir = app.app_data_dir()) return *dir;
    std::error_code error;
    fs::path tmp = fs::temp_directory_path(error);
    if (error) tmp = "/tmp";
    return tmp / "veldane";
}

void append_supervisor_log(const platform::AppHandle& app, std::string_view message) {
    const fs::path dir = api_process_dir(app);
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    // Opening the file anew for each line also recreates a log that was removed while the shell
    // runs.
    int fd = open_log(dir / SUPERVISOR_LOG_NAME);
    if (fd < 0) return;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // One write per line keeps concurrent appenders from interleaving within a line.
    std::string line = std::to_string(std::max<long long>(seconds, 0));
    // At 1700000000 seconds the message "ready" becomes "[1700000000] ready" with a newline; a
    // clock set before 1970 gives 0.
    line.insert(0, 1, '[').append("] ").append(message).append(1, '\n');
    (void)::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace veldane
