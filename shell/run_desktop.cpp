#include "run_desktop.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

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

// The run's latest ask, noted in the order the asks came (the main thread's) and applied one at a
// time: whichever task applies last applies the latest ask, however the tasks were scheduled.
struct AwakeWish {
    std::mutex mutex;
    bool active = false;
    std::string reason;
    std::mutex applying;
};

std::shared_ptr<AwakeWish> wish_of(platform::AppHandle& app) {
    (void)app.state().manage(std::make_unique<AwakeWish>());
    return app.state().find<AwakeWish>();
}

// Answers whether the computer is kept awake once the latest ask is applied.
void ask_awake(const platform::AppHandlePtr& app, bool active, std::string reason, std::function<void(bool)> answer) {
    auto wish = wish_of(*app);
    {
        std::lock_guard lock(wish->mutex);
        wish->active = active;
        wish->reason = std::move(reason);
    }
    // The desktop may take a few seconds to answer.
    app->spawn_task([app, wish, answer = std::move(answer)] {
        std::lock_guard applying(wish->applying);
        bool keep;
        std::string why;
        {
            std::lock_guard lock(wish->mutex);
            keep = wish->active;
            why = wish->reason;
        }
        if (keep) {
            answer(app->keep_awake(why));
        } else {
            app->let_sleep();
            answer(false);
        }
    });
}

}  // namespace

void let_run_sleep(const platform::AppHandlePtr& app) {
    ask_awake(app, false, "", [](bool) {});
}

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
    ask_awake(app, active->get<bool>(), reason.value_or(""), [reply](bool awake) { reply->resolve({{"awake", awake}}); });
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
