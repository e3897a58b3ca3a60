#pragma once
// Files the page saves (the saved copies' exports): downloaded by the shell from the local
// service into the file the user picks in a Save dialog. The page never writes files itself.

#include "platform/app_shell.h"

namespace veldane {

// Main thread. The save_download command ({"url": "..."}): downloads one of the local
// service's one-time export addresses where the user chooses. Answers {"path": "..."} once the
// file is written, {"cancelled": true} when the user chose no file, or the failure's sentence.
// Any other address is refused and nothing is downloaded.
void save_download(const platform::Json& args, const platform::CommandReplyPtr& reply, const platform::AppHandlePtr& app);

}  // namespace veldane
