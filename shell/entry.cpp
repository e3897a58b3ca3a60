#include "entry.h"

#include <iostream>

#include "config.h"
#include "health_probe.h"
#include "platform/gtk/gtk_shell.h"
#include "sign_in_window.h"

namespace veldane {

using platform::AppHandlePtr;
using platform::CommandReplyPtr;
using platform::Json;

Result<void> setup_app(const AppHandlePtr& app, const SupervisionOptions& options) {
    auto child = start_api_checked(*app, options.launch);
    if (!child) return Failure{child.error()};
    auto process = supervise_api(app, std::move(child).value(), options);
    if (!process) return Failure{process.error()};
    // Should one be registered already, the new one comes back and stops its sidecar as it goes.
    app->state().manage(std::move(process).value());
    return {};
}

void handle_window_event(const platform::WindowEvent& event, const AppHandlePtr& app) {
    if (event.label == config::MAIN_WINDOW_LABEL && event.kind == platform::WindowEventKind::CloseRequested)
        stop_api(*app);
}

namespace {

void answer_health(const CommandReplyPtr& reply) {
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
    app->spawn_task([app, reply, request = std::move(request).value()] {
        auto opened = open_embedded_authenticator(app, request);
        if (opened) reply->resolve(nullptr);
        else reply->reject(opened.error());
    });
}

}  // namespace

bool dispatch_command(const std::string& name, const Json& args, CommandReplyPtr reply, const AppHandlePtr& app) {
    if (name == "open_embedded_authenticator") {
        start_sign_in(args, reply, app);
        return true;
    }
    if (name == "api_health") {
        answer_health(reply);
        return true;
    }
    return false;
}

platform::ShellHooks shell_hooks(SupervisionOptions options) {
    return {
        .setup = [options = std::move(options)](const AppHandlePtr& app) { return setup_app(app, options); },
        .on_window_event = handle_window_event,
        .dispatch = dispatch_command,
    };
}

int run_app(platform::ApplicationShell& shell, const platform::ShellDefinition& definition,
            SupervisionOptions options, std::ostream& errors) {
    platform::ShellHooks hooks = shell_hooks(std::move(options));
    // The shell reports a failed setup like any other failure to run; remember which it was.
    std::optional<std::string> setup_error;
    hooks.setup = [setup = std::move(hooks.setup), &setup_error](const AppHandlePtr& app) {
        auto ready = setup(app);
        if (!ready) setup_error = ready.error();
        return ready;
    };
    auto ran = shell.run(definition, std::move(hooks));
    if (setup_error) {
        errors << SETUP_FAILED_PREFIX << *setup_error << std::endl;
        return 1;
    }
    if (!ran) {
        errors << RUN_FAILED_MESSAGE << ": " << ran.error() << std::endl;
        return 1;
    }
    return 0;
}

int run() {
    auto shell = platform::gtk::make_gtk_shell({config::installed_resource_dir()});
    return run_app(*shell, config::shell_definition(), {}, std::cerr);
}

}  // namespace veldane
