#pragma once
// The page draws its first frame before the service answers it. Which Reddit the service talks
// to is set by the environment it inherits from the shell (./dev run points it at the sample
// Reddit), so the page is told the same addresses at start and lays out the sample's notice
// from that first frame, instead of moving everything down once the service says so.

#include <cstdlib>
#include <functional>
#include <string_view>

#include "platform/app_shell.h"

namespace veldane {

// The member of the page's bridge that holds them: { "auth": ..., "api": ... }.
inline constexpr std::string_view REDDIT_ADDRESSES_VALUE = "redditAddresses";

using EnvironmentLookup = std::function<const char*(const char* name)>;

// The shell's hook before the main window opens: its page is told each address the environment
// sets, and nothing when it sets none (reddit.com's own).
void tell_reddit_addresses(platform::WindowSpec& spec, const EnvironmentLookup& lookup = std::getenv);

}  // namespace veldane
