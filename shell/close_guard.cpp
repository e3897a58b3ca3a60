/*
 * Keeps one flag in the app's state registry that decides whether a close of the main window goes
 * through. The page sets or clears it with hold_close; while it is set, holds_close refuses the
 * close and sends the page an event instead, and close_window clears it before asking for the
 * close.
 */
#include "close_guard.h"

#include <atomic>

#include "config.h"

namespace veldane {

using platform::Json;

namespace {

struct CloseHeld {
    std::atomic<bool> held = false;
};

CloseHeld& close_held(platform::AppHandle& app) {
    // The first registration wins; a second one made at the same moment is dropped.
    if (!app.state().find<CloseHeld>()) (void)app.state().manage(std::make_unique<CloseHeld>());
    return *app.state().find<CloseHeld>();
}

}  // namespace

void hold_close(const Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app) {
    auto held = args.is_object() ? args.find("held") : Json::const_iterator{};
    // A held of 1 or "true" is rejected too, and the flag stays as it was.
    if (!args.is_object() || held == args.end() || !held->is_boolean()) {
        reply->reject("hold_close needs held: true or false.");
        return;
    }
    close_held(*app).held = held->get<bool>();
    reply->resolve(nullptr);
}

void close_window(const Json&, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app) {
    // Released first, so no hold is left once the close is requested.
    close_held(*app).held = false;
    app->request_close(std::string(config::MAIN_WINDOW_LABEL));
    reply->resolve(nullptr);
}

bool holds_close(const std::string& label, const platform::AppHandlePtr& app) {
    if (label != config::MAIN_WINDOW_LABEL || !close_held(*app).held) return false;
    app->emit(std::string(CLOSE_REQUESTED_EVENT), nullptr);
    return true;
}

}  // namespace veldane
