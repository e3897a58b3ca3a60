#pragma once
// The application shell as the shell's own modules see it: windows with web views, the
// asset origin, the command bridge, application events, a thread-safe handle with a state
// registry and a path resolver. Implementations: GTK/WebKitGTK (gtk/) and a fake for tests.
// Nothing outside shell/platform/ includes toolkit headers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "../result.h"
#include "state_registry.h"

namespace veldane::platform {

using Json = nlohmann::json;

struct Asset {
    std::string content_type;
    std::string bytes;
};
// Answers a request path of the asset origin ("/index.html"); nothing for an unknown path.
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// How a window stood: its size when not maximised, and whether it was.
struct WindowState {
    Size size;
    bool maximized = false;
    bool operator==(const WindowState&) const = default;
};

struct WindowSpec {
    std::string label;
    std::string title;
    std::string url;  // absolute address; asset pages use the asset origin
    Size size;        // never opened larger than the screen's work area
    Size min_size;
    bool maximized = false;
    bool resizable = true;
    bool maximizable = true;
    bool centered = true;
    bool focused = true;
    bool zoom_shortcuts = false;
    // Only a window given the bridge may invoke shell commands, and only from trusted origins.
    bool command_bridge = false;
    // Members of the bridge's frozen window.__VELDANE__ beside invoke, there before the page's
    // own scripts run.
    Json bridge_values = Json::object();
    // Persistent web data (cookies, local storage); the platform default when empty.
    std::optional<std::filesystem::path> data_dir;
    // Asked before every navigation with the full new address; false refuses it.
    std::function<bool(const std::string& url)> allow_navigation;
    // The window's title once a page at this address is shown; the window's own title until then.
    std::function<std::string(const std::string& url)> title_for_page;
    // A page of the app's own shown instead of the engine's error page when a page cannot
    // load; empty keeps the engine's.
    std::string load_failed_page;
};

// WebProcessEnded: the window's page is gone with its web process, crashed or killed.
enum class WindowEventKind { CloseRequested, Destroyed, WebProcessEnded };

struct WindowEvent {
    std::string label;
    WindowEventKind kind;
    // CloseRequested: how the window stood when it was asked to close.
    std::optional<WindowState> state;
};

// A page's pending command call: answered once, from any thread.
class CommandReply {
public:
    virtual ~CommandReply() = default;
    virtual void resolve(const Json& value) = 0;
    virtual void reject(const std::string& message) = 0;
};
using CommandReplyPtr = std::shared_ptr<CommandReply>;

// The application event a notification's default action sends the main window's page, with
// { "view": ... }, once the window is in front.
inline constexpr std::string_view SHOW_VIEW_EVENT = "veldane://show-view";

struct Notification {
    std::string title;
    std::string body;
    std::string view;  // where its default action takes the main window
};

// Thread-safe handle to the running application; clone it by copying the shared_ptr.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    virtual StateRegistry& state() = 0;

    // Path resolver; a place that cannot be determined is nothing.
    virtual std::optional<std::filesystem::path> resource_dir() const = 0;
    virtual std::optional<std::filesystem::path> app_data_dir() const = 0;
    virtual std::optional<std::filesystem::path> executable_dir() const = 0;

    // Any thread.
    virtual void post_to_main(std::function<void()> task) = 0;
    virtual void spawn_task(std::function<void()> task) = 0;
    // Into the pages of the trusted origins only.
    virtual void emit(const std::string& event, const Json& payload) = 0;

    // Main thread only.
    virtual Result<void> create_window(const WindowSpec& spec) = 0;
    virtual bool has_window(const std::string& label) const = 0;
    // As if the user had closed it: the window-event handler sees CloseRequested first.
    virtual void request_close(const std::string& label) = 0;
    // Opens an outside address in the user's default browser; no window of the app moves.
    virtual Result<void> open_external(const std::string& url) = 0;
    // Downloads the address into a file the user chooses in a Save dialog over the main window,
    // the download's own file name offered. `done` runs on the main thread once: with the file
    // written, with nothing when the user chose none, or with the failure's sentence.
    virtual void save_download(const std::string& url, std::function<void(Result<std::optional<std::filesystem::path>>)> done) = 0;
    // Whether the desktop's keyboard input goes to this window.
    virtual bool is_active(const std::string& label) const = 0;

    // Any thread; may block for a few seconds. Asks the desktop not to suspend or go idle until
    // let go (a second hold keeps the first); false when nothing on the desktop answered.
    virtual bool keep_awake(const std::string& reason) = 0;
    virtual void let_sleep() = 0;
    // Any thread: a desktop notification; a failure when the desktop has no way to show one.
    virtual Result<void> notify(const Notification& notification) = 0;
    // Any thread; may block for a few seconds. Whether the desktop's keyring answers that it has
    // no default collection, so that a sign-in kept there would not outlive it.
    virtual bool keyring_lacks_default_collection() const = 0;
};
using AppHandlePtr = std::shared_ptr<AppHandle>;

// Answers the setup hook once, from any thread.
using SetupDone = std::function<void(Result<void>)>;
// Runs on the main thread with the main window open and its page loading; starts the app's
// own start-up and answers through done when it is over, so the window stays live meanwhile.
using SetupHook = std::function<void(const AppHandlePtr& app, SetupDone done)>;
using WindowEventHandler = std::function<void(const WindowEvent& event, const AppHandlePtr& app)>;
// Runs on the main thread just before the main window opens, and may change how it opens.
using MainWindowHook = std::function<void(const AppHandlePtr& app, WindowSpec& spec)>;
// Returns whether the command was handled; an unhandled one is rejected by the shell.
using CommandDispatcher =
    std::function<bool(const std::string& name, const Json& args, CommandReplyPtr reply, const AppHandlePtr& app)>;

// Set to true among the main window's bridge values when the instance lock could not be taken.
inline constexpr std::string_view LOCK_UNAVAILABLE_VALUE = "instanceLockUnavailable";

struct ShellDefinition {
    std::string app_id;
    std::string asset_scheme;  // the asset origin is <scheme>://localhost
    AssetLookup assets;
    WindowSpec main_window;
    std::optional<Icon> window_icon;
    // Origins whose pages may use the command bridge and receive application events.
    std::vector<std::string> trusted_origins;
    // Runs of one user with the same app id and instance key are one application: a later
    // run brings the first one's main window to the front and ends.
    std::string instance_key;
};

// Asked when the person closes a window (not when the app closes one): true keeps it open,
// and the app decides what follows.
using CloseHold = std::function<bool(const std::string& label, const AppHandlePtr& app)>;

struct ShellHooks {
    MainWindowHook prepare_main_window;
    SetupHook setup;
    WindowEventHandler on_window_event;
    CommandDispatcher dispatch;
    CloseHold hold_close;
};

class ApplicationShell {
public:
    virtual ~ApplicationShell() = default;
    // Creates the main window on its address, calls the setup hook before any other event,
    // then runs the event loop until the last window is gone. The page's commands are held
    // until setup answers with success, then dispatched in order; a failure closes every window
    // and ends the run with that error. When the application already runs, this run shows that
    // one's main window and ends with success, calling no hook.
    virtual Result<void> run(const ShellDefinition& definition, ShellHooks hooks) = 0;
};

}  // namespace veldane::platform
