#include "command_bridge.h"

#include <atomic>

#include "main_loop.h"

namespace veldane::platform::gtk {
namespace {

// Defines the bridge in pages of the trusted origins only (user script match patterns
// cannot name a port). An async function turns a message that cannot be posted (a function
// among the arguments, say) into a rejected promise instead of an exception.
std::string bridge_script(const TrustedOrigins& origins, const Json& values) {
    return "(() => {\n"
           "  if (!" + page_json(origins.origins()) + ".includes(window.location.origin)) return;\n"
           "  const handler = window.webkit.messageHandlers.veldane;\n"
           "  const invoke = async (command, args = {}) => handler.postMessage({ command, args });\n"
           "  Object.defineProperty(window, \"__VELDANE__\", { value: Object.freeze({ ..." + page_json(values) +
           ", invoke }) });\n"
           "})();";
}

class ScriptReply final : public CommandReply {
public:
    explicit ScriptReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}

    ~ScriptReply() override {
        if (!answered_.exchange(true)) settle(reply_, Failure{"The command ended without an answer."});
    }

    void resolve(const Json& value) override {
        if (!answered_.exchange(true)) settle(reply_, page_json(value));
    }

    void reject(const std::string& message) override {
        if (!answered_.exchange(true)) settle(reply_, Failure{message});
    }

private:
    // The reply object is WebKit's and is touched only on the main thread.
    static void settle(WebKitScriptMessageReply* reply, Result<std::string> answer) {
        post_to_main_loop([reply, answer = std::move(answer)] {
            if (answer) {
                static JSCContext* const context = jsc_context_new();
                JSCValue* value = jsc_value_new_from_json(context, answer.value().c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
            }
            webkit_script_message_reply_unref(reply);
        });
    }

    WebKitScriptMessageReply* reply_;
    std::atomic<bool> answered_{false};
};

}  // namespace

void install_command_bridge(WebKitUserContentManager* manager, const TrustedOrigins& origins, const Json& values) {
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script(origins, values).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler, nullptr);
}

std::string page_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string event_script(const TrustedOrigins& origins, const std::string& event, const Json& payload) {
    // Checked in the page itself as well: a window whose address is already a trusted one may
    // still show the outside page it is leaving. Plain comparisons, as that page may have
    // replaced any method it could reach.
    std::string trusted = "false";
    for (const auto& origin : origins.origins()) trusted += " || window.location.origin === " + page_json(origin);
    return "if (" + trusted + ") window.dispatchEvent(new CustomEvent(" + page_json(event) +
           ", { detail: " + page_json(payload) + " }));";
}

Result<CommandCall> read_command_call(JSCValue* message) {
    char* text = jsc_value_to_json(message, 0);
    Json call = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!call.is_object() || !call.contains("command") || !call["command"].is_string())
        return Failure{"A command name must be a text."};
    Json args = call.value("args", Json::object());
    if (!args.is_object()) return Failure{"Command arguments must be an object."};
    return CommandCall{call["command"].get<std::string>(), std::move(args)};
}

CommandReplyPtr make_script_reply(WebKitScriptMessageReply* reply) { return std::make_shared<ScriptReply>(reply); }

}  // namespace veldane::platform::gtk
