#pragma once
// window.__VELDANE__.invoke(command, args) -> Promise, carried by a script message
// handler with reply, and the application events dispatched into the same pages.

#include <string>

#include <webkit2/webkit2.h>

#include "../app_shell.h"
#include "web_origin.h"

namespace veldane::platform::gtk {

inline constexpr const char* kBridgeHandler = "veldane";

// Defines the bridge, with the given values beside invoke, in top-level pages of the trusted
// origins. The caller connects "script-message-with-reply-received::veldane" and still checks
// the sender's origin.
void install_command_bridge(WebKitUserContentManager* manager, const TrustedOrigins& origins, const Json& values);

// JSON text for a page; invalid UTF-8 in texts is replaced rather than refused.
std::string page_json(const Json& value);

// Dispatches the event as a DOM CustomEvent, only where the page is of a trusted origin.
std::string event_script(const TrustedOrigins& origins, const std::string& event, const Json& payload);

struct CommandCall {
    std::string name;
    Json args;
};
Result<CommandCall> read_command_call(JSCValue* message);

// Answers the page on the main thread, whichever thread settles it; a reply dropped
// unanswered rejects, so no page promise waits forever.
CommandReplyPtr make_script_reply(WebKitScriptMessageReply* reply);

}  // namespace veldane::platform::gtk
