#pragma once
// The secret that lets the local API service tell the app's own page from any other caller:
// made once per run, handed to the sidecar and to the main window's page, never written down.

#include <string>

#include "result.h"

namespace veldane {

// 32 random bytes from the system's generator, as 64 lowercase hex digits.
Result<std::string> new_api_token();

}  // namespace veldane
