#include "sign_in_window.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <system_error>

namespace veldane {

namespace fs = std::filesystem;
using platform::Json;

namespace {

constexpr std::string_view kCommand = "open_embedded_authenticator";

Failure argument_error(std::string_view name, std::string_view expected) {
    return Failure{"Invalid argument " + std::string(name) + " for " + std::string(kCommand) + ": expected " +
                   std::string(expected) + "."};
}

bool is_list_of_texts(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_string(); });
}

bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Schemes whose addresses must name a host.
bool needs_host(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

Result<void> check_port(std::string_view port) {
    if (port.empty()) return {};
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        std::stoi(std::string(port)) > 65535)
        return Failure{"invalid port number"};
    return {};
}

Result<void> check_authority(std::string_view authority) {
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos ||
            host.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return Failure{"invalid IPv6 address"};
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!port.empty() && !port.starts_with(':')) return Failure{"invalid port number"};
        if (!port.empty()) port.remove_prefix(1);
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty()) return Failure{"empty host"};
    if (!host.starts_with('[') && host.find_first_of(" <>^|\\%\"`{}\t\r\n") != std::string_view::npos)
        return Failure{"invalid domain character"};
    return check_port(port);
}

// Runs work on the main thread and waits for its result.
template <class Work>
auto on_main_thread(platform::AppHandle& app, Work work) {
    using Value = decltype(work());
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
    return url.find("result=connected") != std::string_view::npos ? "connected" : "error";
}

Result<void> check_absolute_url(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])) ||
        !std::all_of(url.begin(), url.begin() + colon, is_scheme_char))
        return Failure{"relative URL without a base"};
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!needs_host(scheme)) return {};
    std::string_view rest = url.substr(colon + 1);
    while (rest.starts_with('/') || rest.starts_with('\\')) rest.remove_prefix(1);
    return check_authority(rest.substr(0, rest.find_first_of("/?#\\")));
}

Result<fs::path> sign_in_data_dir(const platform::AppHandle& app, std::string_view provider) {
    const fs::path base = app.app_data_dir().value_or(fs::temp_directory_path() / "veldane");
    const fs::path dir = base / "auth" / std::string(provider);
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return Failure{"Could not create auth data directory: " + error.message()};
    return dir;
}

Result<void> open_embedded_authenticator(const platform::AppHandlePtr& app, const SignInRequest& request) {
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
    auto created = on_main_thread(*app, [app, spec = sign_in_window_spec(app, request, data_dir.value())] {
        return app->create_window(spec);
    });
    if (!created) return Failure{"Failed to open auth window: " + created.error()};
    return {};
}

}  // namespace veldane
