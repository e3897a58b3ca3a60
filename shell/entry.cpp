/*
 * Ties the sidecar, the main window and the page's commands to one run of the shell. run_app makes
 * a token, gives it to both the sidecar's options and the page, and hands the shell the hooks
 * built by shell_hooks. Through those the shell starts the sidecar, reports window events and
 * passes on page commands, which are looked up by name in one table. A setup failure is recorded
 * on its way to the shell, so that run_app can report it apart from other failures.
 */
#include "entry.h"

#include <map>
#include <mutex>
#include <string_view>

#include "about_app.h"
#include "close_guard.h"
#include "external_links.h"
#include "reddit_addresses.h"
#include "run_desktop.h"
#include "saved_downloads.h"
#include "sidecar/api_token.h"
#include "sidecar/health_probe.h"
#include "sign_in_window.h"
#include "start_view.h"
#include "window_memory.h"

namespace veldane {

using platform::AppHandlePtr;
using platform::CommandReplyPtr;
using platform::Json;

void setup_app(const AppHandlePtr& app, const SupervisionOptions& options, platform::SetupDone done) {
    // done is passed on for the launch to answer later; it is called here only when no process
    // could be made, as nothing else would then report the failure.
    auto process = supervise_api(app, options, done);
    if (!process) {
        done(Failure{process.error()});
        return;
    }
    // Should one be registered already, the new one comes back and stops its sidecar as it goes.
    app->state().manage(std::move(process).value());
}

void handle_window_event(const platform::WindowEvent& event, const AppHandlePtr& app) {
    // Closing any other window, such as one opened for sign-in, must not stop the sidecar the main
    // window still uses.
    if (event.label != config::MAIN_WINDOW_LABEL) return;
    if (event.kind == platform::WindowEventKind::CloseRequested) {
        remember_main_window(app, event);
        stop_api(*app);
    }
    if (event.kind == platform::WindowEventKind::WebProcessEnded) let_run_sleep(app);
}

namespace {

void answer_health(const Json&, const CommandReplyPtr& reply, const AppHandlePtr&) {
    auto health = api_health();
    if (health) reply->resolve(health.value());
    else reply->reject(health.error());
}

void start_sign_in(const Json& args, const CommandReplyPtr& reply, const AppHandlePtr& app) {
    auto request = read_sign_in_request(args);
    if (!request) {
        reply->reject(request.error());
        return;
    }
    // Bad arguments are rejected before this point; the rest runs as a task, so this call returns
    // with the command unanswered. The captured shared pointers keep the reply and the app handle
    // alive until the task has answered.
    app->spawn_task([app, reply, request = std::move(request).value()] {
        auto opened = open_embedded_authenticator(app, request);
        if (opened) reply->resolve(nullptr);
        else reply->reject(opened.error());
    });
}

void open_link(const Json& args, const CommandReplyPtr& reply, const AppHandlePtr& app) {
    auto opened = open_external_link(*app, args);
    if (opened) reply->resolve(nullptr);
    else reply->reject(opened.error());
}

using CommandHandler = void (*)(const Json& args, const CommandReplyPtr& reply, const AppHandlePtr& app);

// Every command a page may invoke.
const std::map<std::string_view, CommandHandler> COMMANDS{
    {"open_embedded_authenticator", start_sign_in},
    {"api_health", answer_health},
    {"open_external_link", open_link},
    {"run_activity", run_activity},
    {"notify", notify_run_end},
    {"hold_close", hold_close},
    {"close_window", close_window},
    {"about_app", about_app},
    {"open_data_folder", open_data_folder},
    {"save_download", save_download},
};

}  // namespace

bool dispatch_command(const std::string& name, const Json& args, CommandReplyPtr reply, const AppHandlePtr& app) {
    auto command = COMMANDS.find(name);
    // The reply is left untouched here, because the shell rejects a command that returns false.
    // True only means a handler was found: its own failure reaches the page through the reply.
    if (command == COMMANDS.end()) return false;
    command->second(args, reply, app);
    return true;
}

platform::ShellHooks shell_hooks(SupervisionOptions options) {
    return {
        .prepare_main_window =
            [](const AppHandlePtr& app, platform::WindowSpec& spec) {
                restore_main_window(app, spec);
                open_on_start_view(app, spec);
                tell_reddit_addresses(spec);
            },
        .setup = [options = std::move(options)](const AppHandlePtr& app, platform::SetupDone done) {
            setup_app(app, options, std::move(done));
        },
        .on_window_event = handle_window_event,
        .dispatch = dispatch_command,
        .hold_close = holds_close,
    };
}

namespace {

// The shell reports a failed setup like any other failure to run; this remembers which it was.
class SetupOutcome {
public:
    void failed(std::string error) {
        // Setup may answer from any thread while run_app reads the outcome on its own, so both
        // sides take the lock.
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
    }
    std::optional<std::string> error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> error_;
};

}  // namespace

int run_app(platform::ApplicationShell& shell, platform::ShellDefinition definition, SupervisionOptions options,
            std::ostream& errors) {
    auto token = new_api_token();
    if (!token) {
        errors << SETUP_FAILED_PREFIX << token.error() << std::endl;
        return 1;
    }
    // Both copies of the token must be in place before options is moved into the hooks and the
    // shell reads the definition.
    options.launch.api_token = token.value();
    definition.main_window.bridge_values["apiToken"] = token.value();

    platform::ShellHooks hooks = shell_hooks(std::move(options));
    auto outcome = std::make_shared<SetupOutcome>();
    hooks.setup = [setup = std::move(hooks.setup), outcome](const AppHandlePtr& app, platform::SetupDone done) {
        setup(app, [outcome, done = std::move(done)](Result<void> ready) {
            // Recorded before done is called, since done can end the run and run_app reads the
            // outcome right after it.
            if (!ready) outcome->failed(ready.error());
            done(std::move(ready));
        });
    };
    auto ran = shell.run(definition, std::move(hooks));
    // Checked before ran, because a failed setup also makes the run fail with the same error,
    // which would otherwise be printed under the wrong prefix.
    if (auto setup_error = outcome->error()) {
        errors << SETUP_FAILED_PREFIX << *setup_error << std::endl;
        return 1;
    }
    if (!ran) {
        errors << RUN_FAILED_MESSAGE << ": " << ran.error() << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace veldane
