#pragma once
// The embedded sign-in window: a web view window on the service's sign-in page with its own
// browsing data, which closes itself once the sign-in reaches a completion address.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_shell.h"
#include "result.h"

namespace veldane {

inline constexpr std::string_view AUTH_COMPLETE_EVENT = "veldane://auth-complete";

// The command's arguments as the page sends them.
struct SignInRequest {
    std::string provider;
    std::string url;
    std::string title;
    std::vector<std::string> completion_prefixes;
};

// Fails, and the command does not run, when an argument is missing or of the wrong type.
Result<SignInRequest> read_sign_in_request(const platform::Json& args);

Result<void> validate_auth_provider(std::string_view provider);

// "veldane-auth-" + provider.
std::string sign_in_window_label(std::string_view provider);

// For an address the window is sent to: "connected" or "error" when it ends the sign-in,
// nothing when it loads normally. Prefixes compare as plain, case-sensitive text.
std::optional<std::string> sign_in_outcome(const std::vector<std::string>& completion_prefixes, std::string_view url);

// The window's title for the page it shows, so a person typing a password sees the site:
// "Sign in to Reddit · www.reddit.com", with " · not HTTPS" for a page that is not.
std::string sign_in_title(std::string_view provider, std::string_view url);

// Shown in the window instead of the engine's own error when the sign-in page cannot load.
extern const std::string_view SIGN_IN_UNREACHABLE_PAGE;

// <app data>/auth/<provider> (or <tmp>/veldane/auth/<provider>), created when missing.
Result<std::filesystem::path> sign_in_data_dir(const platform::AppHandle& app, std::string_view provider);

// Runs on a task thread: closes an older window of the provider, then opens the new one on
// the main thread and returns once it exists. It does not wait for the sign-in.
Result<void> open_embedded_authenticator(const platform::AppHandlePtr& app, const SignInRequest& request);

}  // namespace veldane
