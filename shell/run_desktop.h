#pragma once
// What a run asks of the desktop, from the window's page or the cleanup program: to keep the
// computer awake while it works, and to say that it ended when nobody is looking.

#include "platform/app_shell.h"

namespace veldane {

// The run_activity command ({"active": bool, "reason": "..."}): held while active, let go
// otherwise. Answers {"awake": bool}: whether the desktop keeps the computer awake now.
void run_activity(const platform::Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app);

// A run whose page is gone works no more.
void let_run_sleep(const platform::AppHandlePtr& app);

// The notify command ({"title": "...", "body": "..."}), main thread: a desktop notification
// whose default action brings the main window to the front on Clean Up, sent only while that
// window is not the active one. Answers {"shown": bool}.
void notify_run_end(const platform::Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app);

}  // namespace veldane
