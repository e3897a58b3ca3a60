#include "run_desktop.h"

#include "config.h"

namespace veldane {

using platform::Json;

namespace {

// Longer texts are the page's mistake, not a notification.
constexpr std::size_t MAX_TEXT = 500;

std::optional<std::string> text_member(const Json& args, const char* name) {
    if (!args.is_object()) return std::nullopt;
    auto found = args.find(name);
    if (found == args.end() || !found->is_string()) return std::nullopt;
    auto text = found->get<std::string>();
    if (text.empty() || text.size() > MAX_TEXT) return std::nullopt;
    return text;
}

}  // namespace

void run_activity(const Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app) {
    auto active = args.is_object() ? args.find("active") : Json::const_iterator{};
    if (!args.is_object() || active == args.end() || !active->is_boolean()) {
        reply->reject("run_activity needs active: true or false.");
        return;
    }
    auto reason = text_member(args, "reason");
    if (active->get<bool>() && !reason) {
        reply->reject("run_activity needs the reason the computer is kept awake.");
        return;
    }
    // The desktop may take a few seconds to answer.
    app->spawn_task([app, reply, keep = active->get<bool>(), reason = reason.value_or("")] {
        if (keep) {
            reply->resolve({{"awake", app->keep_awake(reason)}});
        } else {
            app->let_sleep();
            reply->resolve({{"awake", false}});
        }
    });
}

void notify_run_end(const Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app) {
    auto title = text_member(args, "title");
    auto body = text_member(args, "body");
    if (!title || !body) {
        reply->reject("notify needs a title and a body.");
        return;
    }
    if (app->is_active(std::string(config::MAIN_WINDOW_LABEL))) {
        reply->resolve({{"shown", false}});
        return;
    }
    auto sent = app->notify({*title, *body, "cleanup"});
    if (sent) reply->resolve({{"shown", true}});
    else reply->reject(sent.error());
}

}  // namespace veldane
