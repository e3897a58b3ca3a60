#include "sidecar/leftover_sidecars.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "child_process.h"
#include "sidecar/health_probe.h"
#include "utf8.h"

namespace veldane {

namespace fs = std::filesystem;

namespace {

std::string trim(std::string_view text) {
    // The cast matters: std::isspace is undefined for a negative char, which a byte above 127 can
    // be.
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> output_lines(std::string_view output) {
    std::vector<std::string> lines;
    // A closing newline adds no empty entry: "101\n" gives just "101", while "\n101" gives an
    // empty text and "101".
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

bool is_leftover_sidecar(std::string_view command) {
    return command.find("veldane-node") != std::string_view::npos ||
           (command.find("server/index.mjs") != std::string_view::npos &&
            command.find("veldane-api") != std::string_view::npos);
}

// A sidecar's parent is the shell that started it until that shell is gone: then it is init or
// a subreaper, whose program is not Veldane's.
bool shell_still_runs(const std::string& pid, const LaunchOptions& options) {
    auto parent = command_output(options.tools.ps, {"-p", pid, "-o", "ppid="});
    if (!parent) return false;
    const std::string parent_pid = trim(*parent);
    if (!is_process_id(parent_pid) || parent_pid == "1") return false;
    auto program = command_output(options.tools.ps, {"-p", parent_pid, "-o", "comm="});
    return program && trim(*program).starts_with("veldane");
}

// Runs kill with the shell's own streams; nothing when it could not be started.
std::optional<ExitStatus> run_kill(const fs::path& kill, const std::string& signal, const std::string& pid) {
    auto child = spawn({.program = kill, .args = {signal, pid}, .in = Stdio::inherit()});
    if (!child) return std::nullopt;
    auto status = child.value().wait();
    if (!status) return std::nullopt;
    return status.value();
}

void stop_leftover(const std::string& pid, const LaunchOptions& options, const StopSignal& stop) {
    run_kill(options.tools.kill, "-TERM", pid);
    for (int check = 0; check < options.stale_exit_checks; ++check) {
        // Signal 0 delivers nothing and just asks whether the process can be signalled, so a
        // failing kill -0 is taken as gone. With 20 checks and a 10 ms pause, -KILL follows after
        // about 200 ms plus the time the kill runs take.
        auto alive = run_kill(options.tools.kill, "-0", pid);
        if (!alive || !alive->success()) return;
        if (!stop.wait_for(options.stale_check_pause)) return;
    }
    // The forced kill takes no time to run; reaping it keeps no zombie behind.
    run_kill(options.tools.kill, "-KILL", pid);
}

}  // namespace

void stop_leftover_sidecars(const LaunchOptions& options, const StopSignal& stop) {
    auto listeners = command_output(options.tools.lsof, {"-tiTCP:" + std::to_string(API_PORT), "-sTCP:LISTEN", "-nP"});
    if (!listeners) return;
    const std::string own_pid = std::to_string(::getpid());
    for (const std::string& pid : output_lines(*listeners)) {
        if (stop.requested()) return;
        if (pid.empty() || pid == own_pid || !is_process_id(pid)) continue;
        auto command = command_output(options.tools.ps, {"-p", pid, "-o", "command="});
        if (!command || !is_leftover_sidecar(*command) || shell_still_runs(pid, options)) continue;
        stop_leftover(pid, options, stop);
    }
}

std::optional<std::string> command_output(const fs::path& program, const std::vector<std::string>& args) {
    auto outcome = run_captured(program, args);
    if (!outcome.run || !outcome.run->status.success()) return std::nullopt;
    return utf8_lossy(outcome.run->out);
}

}  // namespace veldane
