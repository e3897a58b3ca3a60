#pragma once
// What the page's About view shows of the installed app: its version and its data folder,
// which it can open in the file manager.

#include "platform/app_shell.h"

namespace veldane {

// The about_app command: {"version": "0.1.0", "dataDir": "/home/…/app.veldane.desktop"}.
void about_app(const platform::Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app);

// The open_data_folder command: the data folder in the desktop's file manager.
void open_data_folder(const platform::Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app);

}  // namespace veldane
