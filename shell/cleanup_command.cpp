#include "cleanup_command.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "child_process.h"
#include "config.h"
#include "program_channel.h"
#include "platform/gtk/desktop_notifications.h"
#include "platform/gtk/instance_lock.h"
#include "platform/gtk/keep_awake.h"
#include "platform/gtk/secret_service.h"
#include "scheduled_outcome.h"
#include "start_view.h"
#include "sidecar/api_launch.h"
#include "sidecar/api_token.h"
#include "sidecar/health_probe.h"
#include "sidecar/runtime_discovery.h"

namespace veldane {

namespace fs = std::filesystem;
using platform::gtk::InstanceLock;

namespace {

// The places the window's handle resolves, without the toolkit.
class CommandApp final : public platform::AppHandle {
public:
    CommandApp() {
        std::error_code error;
        fs::path executable = fs::read_symlink("/proc/self/exe", error);
        if (!error) {
            executable_ = executable;
            executable_dir_ = executable.parent_path();
        }
        // Needs executable_dir_, so it comes after the link is read; if that failed, all three
        // paths stay empty. A folder /opt/v/bin with ../lib/v becomes /opt/v/lib/v.
        if (auto relative = config::resource_dir_from_executable(); relative && executable_dir_)
            resource_dir_ = (*executable_dir_ / *relative).lexically_normal();
    }

    platform::StateRegistry& state() override { return state_; }
    std::optional<fs::path> resource_dir() const override { return resource_dir_; }
    std::optional<fs::path> executable_dir() const override { return executable_dir_; }
    const std::optional<fs::path>& executable() const { return executable_; }
    // $XDG_DATA_HOME when it is absolute, else ~/.local/share, as the window has it.
    std::optional<fs::path> app_data_dir() const override {
        const char* data = std::getenv("XDG_DATA_HOME");
        if (data && data[0] == '/') return fs::path(data) / config::APP_IDENTIFIER;
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return std::nullopt;
        return fs::path(home) / ".local" / "share" / config::APP_IDENTIFIER;
    }
    void post_to_main(std::function<void()> task) override { task(); }
    void spawn_task(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
    void emit(const std::string&, const platform::Json&) override {}
    Result<void> create_window(const platform::WindowSpec&) override { return Failure{"The cleanup command has no windows."}; }
    bool has_window(const std::string&) const override { return false; }
    void request_close(const std::string&) override {}
    Result<void> open_external(const std::string&) override { return Failure{"The cleanup command opens no links."}; }
    void save_download(const std::string&, std::function<void(Result<std::optional<fs::path>>)> done) override {
        done(Failure{"The cleanup command shows no Save dialog."});
    }
    // Nobody looks at a command's run the way they look at a window.
    bool is_active(const std::string&) const override { return false; }
    bool keep_awake(const std::string& reason) override { return keeper_.hold(reason) != platform::gtk::AwakeVia::Nobody; }
    void let_sleep() override { keeper_.let_go(); }
    bool keyring_lacks_default_collection() const override { return platform::gtk::keyring_lacks_default_collection({}); }
    // The command has ended by the time the person clicks, so the window the click opens starts
    // on Home, where a scheduled run's notice is.
    Result<void> notify(const platform::Notification& notification) override {
        auto sent = platform::gtk::send_desktop_notification({}, std::string(config::APP_IDENTIFIER),
                                                             std::string(config::PRODUCT_NAME), notification);
        // A view that cannot be left costs the click only its view.
        if (auto dir = app_data_dir(); sent && dir) (void)leave_start_view(*dir, HOME_VIEW);
        return sent;
    }

private:
    platform::StateRegistry state_;
    platform::gtk::KeepAwake keeper_{{}, std::string(config::APP_IDENTIFIER), std::string(config::PRODUCT_NAME)};
    std::optional<fs::path> executable_;
    std::optional<fs::path> executable_dir_;
    std::optional<fs::path> resource_dir_;
};

// Written by the signal handler, read by the main thread.
volatile sig_atomic_t program_pid = 0;
// Counts stops even while program_pid is 0, so one that arrives during the sidecar's start is not
// lost.
volatile sig_atomic_t signals_seen = 0;

// Ctrl-C and SIGTERM go to the program, which stops after its current item, and at the
// second stops at once; before it runs, they end the command once the sidecar is up. A closed
// terminal's SIGHUP is a Ctrl-C.
void pass_on(int signal_number) {
    signals_seen = signals_seen + 1;
    if (program_pid > 0) ::kill(program_pid, signal_number == SIGHUP ? SIGINT : signal_number);
}

void catch_stops() {
    struct sigaction action {};
    action.sa_handler = pass_on;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(stop, &action, nullptr);
}

// Follows the shell's convention: exit 3 gives 3, death by SIGKILL (9) gives 137, and death by
// SIGINT (2) gives 130, the same as CLEANUP_STOPPED.
int exit_code_of(const ExitStatus& status) {
    if (WIFEXITED(status.raw)) return WEXITSTATUS(status.raw);
    if (WIFSIGNALED(status.raw)) return 128 + WTERMSIG(status.raw);
    return CLEANUP_COULD_NOT_RUN;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// With a channel, the program may ask the shell what the window's page asks it.
Result<ExitStatus> run_program(const fs::path& runtime, const fs::path& program, const std::vector<std::string>& options,
                               Environment env, ProgramChannel* channel = nullptr) {
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), options.begin(), options.end());
    if (channel) env.emplace_back(CHANNEL_VARIABLE, "3");
    SpawnSpec spec{
        .program = runtime,
        .args = args,
        .env = std::move(env),
        .in = Stdio::inherit(),
        // However the shell ends, the program hears it as a stop and records what it did.
        .end_signal = SIGTERM,
        .channel = channel ? std::optional<int>(channel->program_end()) : std::nullopt,
        .own_process_group = true,
    };
    auto child = spawn(spec);
    if (!child) return Failure{"Could not start Veldane's cleanup command: " + child.error()};
    if (channel) channel->listen();
    program_pid = child.value().pid();
    auto status = child.value().wait();
    program_pid = 0;
    return status;
}

std::string lock_unavailable_text(const InstanceLock& lock) {
    const std::string where = lock.path().empty() ? "" : " (" + lock.path().parent_path().string() + ")";
    return "Veldane could not take its lock" + where + ", so it cannot tell whether its window is open. Nothing was changed.";
}

// The window's lock; a scheduled run waits for the window to close, any other gives up at once.
Result<std::unique_ptr<InstanceLock>> take_instance_lock(bool scheduled, const WindowWait& wait,
                                                         std::string_view window_open_text) {
    auto lock = std::make_unique<InstanceLock>(instance_lock_name());
    const auto deadline = std::chrono::steady_clock::now() + wait.limit;
    while (scheduled && lock->state() == InstanceLock::State::HeldElsewhere && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(wait.pause);
        lock = std::make_unique<InstanceLock>(instance_lock_name());
    }
    if (lock->state() == InstanceLock::State::Unavailable) return Failure{lock_unavailable_text(*lock)};
    if (lock->state() == InstanceLock::State::Held) return lock;
    return Failure{std::string(scheduled ? WINDOW_OPEN_ALL_HOUR_TEXT : window_open_text)};
}

}  // namespace

// The key is the API port, so shells built for different ports do not exclude each other.
std::string instance_lock_name() {
    return std::string(config::APP_IDENTIFIER) + "-" + config::shell_definition().instance_key;
}

std::string cleanup_lock_name() { return instance_lock_name() + "-cleanup"; }

// The bare --scheduled, which marks a timed run, matches none of these and so is not taken for a
// request to change the schedule.
bool is_schedule_option(std::string_view arg) {
    return arg == "--schedule" || arg == "--unschedule" || arg == "--schedules" || arg.starts_with("--schedule=");
}

namespace {

// The cleanup program with the options, the sidecar beside it and the window's lock held.
int run_with_sidecar(const std::vector<std::string>& options, LaunchOptions launch, std::ostream& errors,
                     WindowWait window_wait, bool scheduled, std::string_view window_open_text) {
    // What is said after the terminal or the reader of a pipe went away is lost, not fatal.
    ::signal(SIGPIPE, SIG_IGN);
    auto app = std::make_shared<CommandApp>();
    // A scheduled run the shell gives up on, or whose program crashed, is kept for the window to
    // show at its next start.
    auto keep = [&](ScheduledEnd end, const std::string& sentence) {
        if (auto dir = app->app_data_dir(); scheduled && dir) {
            if (auto recorded = record_scheduled_outcome(*dir, end, sentence); !recorded) errors << recorded.error() << '\n';
        }
    };
    auto refuse = [&](const std::string& sentence) {
        errors << sentence << '\n';
        keep(ScheduledEnd::DidNotRun, sentence);
        return CLEANUP_COULD_NOT_RUN;
    };
    // The command's own lock first: a window starting meanwhile then sees a cleanup, not a window.
    InstanceLock cleanup(cleanup_lock_name());
    if (cleanup.state() == InstanceLock::State::HeldElsewhere) return refuse(std::string(OTHER_CLEANUP_TEXT));
    if (cleanup.state() == InstanceLock::State::Unavailable) return refuse(lock_unavailable_text(cleanup));
    auto instance = take_instance_lock(scheduled, window_wait, window_open_text);
    if (!instance) return refuse(instance.error());
    catch_stops();
    auto token = new_api_token();
    if (!token) return refuse(token.error());
    launch.api_token = token.value();
    auto runtime = find_node_sidecar(*app, launch);
    auto program = find_cleanup_program(*app, launch);
    if (!runtime || !program) return refuse(runtime ? program.error() : runtime.error());
    auto channel = ProgramChannel::open(app);
    if (!channel) return refuse(channel.error());
    auto sidecar = start_api_checked(*app, launch);
    if (!sidecar) return refuse(sidecar.error());
    Environment env{{"VELDANE_API_URL", "http://127.0.0.1:" + std::to_string(API_PORT)}, {"VELDANE_API_TOKEN", launch.api_token}};
    if (auto dir = app->app_data_dir()) env.emplace_back("VELDANE_DATA_DIR", dir->string());
    if (signals_seen > 0) {
        sidecar.value().kill_and_reap();
        keep(ScheduledEnd::DidNotRun, "It was stopped before it started.");
        return CLEANUP_STOPPED;
    }
    auto ended = run_program(runtime.value(), program.value(), options, std::move(env), channel.value().get());
    app->let_sleep();
    sidecar.value().kill_and_reap();
    if (!ended) return refuse(ended.error());
    if (auto unfinished = unfinished_sentence(ended.value().raw, signals_seen > 0)) keep(ScheduledEnd::DidNotFinish, *unfinished);
    return exit_code_of(ended.value());
}

}  // namespace

int run_cleanup_command(const std::vector<std::string>& options, LaunchOptions launch, std::ostream& errors,
                        WindowWait window_wait) {
    const bool scheduled = std::find(options.begin(), options.end(), "--scheduled") != options.end();
    return run_with_sidecar(options, std::move(launch), errors, window_wait, scheduled, WINDOW_OPEN_TEXT);
}

int run_export_command(const std::vector<std::string>& args, LaunchOptions launch, std::ostream& errors) {
    // An export never waits for the window: the person is there to close it.
    return run_with_sidecar(args, std::move(launch), errors, {}, false, WINDOW_OPEN_EXPORT_TEXT);
}

namespace {

// The program on its own, told this program's path.
int run_program_alone(const std::vector<std::string>& args, LaunchOptions launch, std::ostream& errors) {
    CommandApp app;
    auto runtime = find_node_sidecar(app, launch);
    auto program = find_cleanup_program(app, launch);
    if (!runtime || !program) {
        errors << (runtime ? program.error() : runtime.error()) << '\n';
        return CLEANUP_COULD_NOT_RUN;
    }
    if (!app.executable()) {
        errors << "Veldane could not find its own program file, so it cannot schedule itself.\n";
        return CLEANUP_COULD_NOT_RUN;
    }
    auto ended = run_program(runtime.value(), program.value(), args, {{"VELDANE_EXECUTABLE", app.executable()->string()}});
    if (!ended) {
        errors << ended.error() << '\n';
        return CLEANUP_COULD_NOT_RUN;
    }
    return exit_code_of(ended.value());
}

}  // namespace

int run_schedule_command(const std::vector<std::string>& args, LaunchOptions launch, std::ostream& errors) {
    return run_program_alone(args, std::move(launch), errors);
}

int run_help_command(LaunchOptions launch, std::ostream& errors) {
    return run_program_alone({"--help"}, std::move(launch), errors);
}

void wait_for_cleanup_command(std::ostream& errors) {
    InstanceLock probe(cleanup_lock_name());
    if (probe.state() != InstanceLock::State::HeldElsewhere) return;
    // The flush shows the message before wait() blocks.
    errors << CLEANUP_RUNNING_TEXT << std::endl;
    probe.wait();
}

}  // namespace veldane
