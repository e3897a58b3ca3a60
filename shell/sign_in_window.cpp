/*
 * Opens a provider's sign-in page in its own window and turns the address that ends the sign-in
 * into an event. read_sign_in_request checks the page's JSON; open_embedded_authenticator then
 * validates the request, asks an older window of the provider to close, and creates the new one on
 * the main thread. After that the spec's hooks do the work: the title follows the page's host, and
 * the navigation hook compares addresses with the completion prefixes, emits the event and asks
 * for the close.
 */
#include "sign_in_window.h"

#include <algorithm>
#include <future>
#include <system_error>

#include "absolute_url.h"
#include "sidecar/api_logs.h"

namespace veldane {

namespace fs = std::filesystem;
using platform::Json;

namespace {

constexpr std::string_view kCommand = "open_embedded_authenticator";

std::string provider_name(std::string_view provider) { return provider == "discord" ? "Discord" : "Reddit"; }

// The host and port an address names, without the user part; empty when it names none.
std::string_view authority_of(std::string_view url) {
    const auto start = url.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view authority = url.substr(start + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority;
}

Failure argument_error(std::string_view name, std::string_view expected) {
    return Failure{"Invalid argument " + std::string(name) + " for " + std::string(kCommand) + ": expected " +
                   std::string(expected) + "."};
}

// An empty list passes here; open_embedded_authenticator refuses it with its own message.
bool is_list_of_texts(const Json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_string(); });
}

// Runs work on the main thread and waits for its result.
template <class Work>
auto on_main_thread(platform::AppHandle& app, Work work) {
    using Value = decltype(work());
    // A promise cannot be copied, so the posted closure and this call share one by pointer. The
    // work must return a value for set_value, and the caller must not be on the main thread: get()
    // blocks until that thread has run the work.
    auto done = std::make_shared<std::promise<Value>>();
    auto result = done->get_future();
    app.post_to_main([done, work = std::move(work)]() mutable { done->set_value(work()); });
    return result.get();
}

platform::WindowSpec sign_in_window_spec(const platform::AppHandlePtr& app, const SignInRequest& request,
                                         const fs::path& data_dir) {
    platform::WindowSpec spec;
    spec.label = sign_in_window_label(request.provider);
    spec.title = request.title;
    spec.title_for_page = [provider = request.provider](const std::string& url) { return sign_in_title(provider, url); };
    spec.load_failed_page = std::string(SIGN_IN_UNREACHABLE_PAGE);
    spec.url = request.url;
    spec.size = {520, 740};
    spec.min_size = {420, 560};
    spec.resizable = true;
    spec.centered = true;
    spec.focused = true;
    spec.command_bridge = false;  // it shows outside pages
    spec.data_dir = data_dir;
    // The window holds its hook; a weak handle keeps the two from owning each other.
    spec.allow_navigation = [weak_app = std::weak_ptr<platform::AppHandle>(app), provider = request.provider,
                             prefixes = request.completion_prefixes, label = spec.label](const std::string& url) {
        // An address that does not complete the sign-in loads as usual. One that does is reported
        // as, for example, "reddit:connected"; when the app is already gone it is still refused,
        // but no event goes out.
        const auto outcome = sign_in_outcome(prefixes, url);
        if (!outcome) return true;
        if (auto app = weak_app.lock()) {
            app->emit(std::string(AUTH_COMPLETE_EVENT), provider + ":" + *outcome);
            app->request_close(label);
        }
        return false;  // the completion address never loads
    };
    return spec;
}

}  // namespace

Result<SignInRequest> read_sign_in_request(const Json& args) {
    SignInRequest request;
    // Read in this order, and the first missing or mistyped one ends the reading: a numeric url
    // gives "Invalid argument url for open_embedded_authenticator: expected a text." An empty text
    // passes.
    for (auto [name, field] : {std::pair{"provider", &request.provider}, std::pair{"url", &request.url},
                               std::pair{"title", &request.title}}) {
        if (!args.contains(name) || !args[name].is_string()) return argument_error(name, "a text");
        *field = args[name].get<std::string>();
    }
    if (!args.contains("completionPrefixes") || !is_list_of_texts(args["completionPrefixes"]))
        return argument_error("completionPrefixes", "a list of texts");
    request.completion_prefixes = args["completionPrefixes"].get<std::vector<std::string>>();
    return request;
}

Result<void> validate_auth_provider(std::string_view provider) {
    if (provider == "reddit" || provider == "discord") return {};
    return Failure{"Unsupported auth provider."};
}

std::string sign_in_window_label(std::string_view provider) { return "veldane-auth-" + std::string(provider); }

std::optional<std::string> sign_in_outcome(const std::vector<std::string>& completion_prefixes, std::string_view url) {
    const bool complete = std::any_of(completion_prefixes.begin(), completion_prefixes.end(),
                                      [&](const std::string& prefix) { return url.starts_with(prefix); });
    if (!complete) return std::nullopt;
    // The text may stand anywhere in the completion address; a completion without it counts as an
    // error.
    return url.find("result=connected") != std::string_view::npos ? "connected" : "error";
}

std::string sign_in_title(std::string_view provider, std::string_view url) {
    std::string title = "Sign in to " + provider_name(provider);
    // Empty for an address without "://", such as about:blank, which leaves the plain title with
    // no host and no HTTPS note.
    const std::string_view host = authority_of(url);
    if (host.empty()) return title;
    title += " \u00b7 " + std::string(host);
    if (!url.starts_with("https://")) title += " \u00b7 not HTTPS";
    return title;
}

const std::string_view SIGN_IN_UNREACHABLE_PAGE =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Veldane</title></head>"
    "<body style=\"font-family:sans-serif;max-width:28em;margin:4em auto;line-height:1.5\">"
    "<p>Veldane could not reach Reddit. Check your connection, then close this window and try again.</p>"
    "</body></html>";

Result<fs::path> sign_in_data_dir(const platform::AppHandle& app, std::string_view provider) {
    // The same per-user place as the sidecar's, with the same fallback.
    const fs::path dir = api_process_dir(app) / "auth" / std::string(provider);
    std::error_code error;
    // A folder that already exists is no error here, so a later sign-in gets the same browsing
    // data folder.
    fs::create_directories(dir, error);
    if (error) return Failure{"Could not create auth data directory: " + error.message()};
    return dir;
}

Result<void> open_embedded_authenticator(const platform::AppHandlePtr& app, const SignInRequest& request) {
    // Both checks come before the older window is touched, so an unknown provider or an empty
    // prefix list leaves it open. Without prefixes sign_in_outcome could never report an end.
    if (auto valid = validate_auth_provider(request.provider); !valid) return valid;
    if (request.completion_prefixes.empty()) return Failure{"Missing auth completion URL."};
    const std::string label = sign_in_window_label(request.provider);
    // Not waited for: the old window may still be closing when the new one comes up.
    app->post_to_main([app, label] {
        if (app->has_window(label)) app->request_close(label);
    });
    if (auto url = check_absolute_url(request.url); !url) return Failure{"Invalid auth URL: " + url.error()};
    auto data_dir = sign_in_data_dir(*app, request.provider);
    if (!data_dir) return Failure{data_dir.error()};
    // The spec is built on this thread, before the post; only create_window runs on the main
    // thread.
    auto created = on_main_thread(*app, [app, spec = sign_in_window_spec(app, request, data_dir.value())] {
        return app->create_window(spec);
    });
    if (!created) return Failure{"Failed to open auth window: " + created.error()};
    return {};
}

}  // namespace veldane
