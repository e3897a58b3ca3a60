/*
 * Runs a GTK main loop over a set of toplevel windows, each holding one WebKit view, and turns
 * their signals into calls on the shell's hooks. run starts setup, opens the main window and
 * enters the loop. Page messages pass the origin check in on_command and go to the dispatch hook,
 * waiting in held_commands_ until setup is over. A destroyed window reaches on_destroyed, which
 * drops its record and quits the loop after the last one. Window records belong to the main
 * thread, so emit posts its work there. A shared_ptr must own the object, since its callbacks use
 * shared_from_this.
 */
#include "gtk_app.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "asset_scheme.h"
#include "command_bridge.h"
#include "download_dialog.h"
#include "main_loop.h"
#include "secret_service.h"

namespace veldane::platform::gtk {

namespace fs = std::filesystem;

// One toplevel and its view. The signal handlers carry its address as their data, so it sits
// behind a unique_ptr in windows_ and has to outlive their connections.
struct GtkApp::Window {
    GtkApp* app;
    std::uint64_t id;
    std::string label;
    std::function<bool(const std::string&)> allow_navigation;
    std::function<std::string(const std::string&)> title_for_page;
    std::string load_failed_page;
    // Both belong to GTK: the toplevel contains the view, and destroying the toplevel takes the
    // view along.
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    WindowState state;
    // Asked to close; it no longer counts as open and navigates nowhere.
    bool closing = false;
};

// trusted_ and keeper_ read the member definition_, as the parameter has been moved from by then.
// This relies on definition_ being declared before them, because members are initialised in order
// of declaration.
GtkApp::GtkApp(ShellDefinition definition, ShellHooks hooks, std::optional<fs::path> resource_dir)
    : definition_(std::move(definition)),
      hooks_(std::move(hooks)),
      trusted_(definition_.trusted_origins),
      resource_dir_(std::move(resource_dir)),
      keeper_({}, definition_.app_id, definition_.main_window.title) {}

GtkApp::~GtkApp() = default;

Result<void> GtkApp::run() {
    // Setup (the sidecar's start) goes first, so that it runs while the window and its web
    // process start; the page's commands wait for it (on_command). Nothing is dispatched
    // before the loop runs, so it still comes before any window event or page command.
    if (hooks_.setup) {
        // on_setup_done comes through the loop even when the hook settles at once, so after a
        // failure gtk_main_quit has a running loop to end.
        hooks_.setup(shared_from_this(), [self = shared_from_this()](Result<void> done) {
            post_to_main_loop([self, done = std::move(done)] { self->on_setup_done(done); });
        });
    }
    // Changes made by the hook go into this copy; definition_ stays as given, and main_label keeps
    // answering from it.
    WindowSpec main_window = definition_.main_window;
    if (hooks_.prepare_main_window) hooks_.prepare_main_window(shared_from_this(), main_window);
    if (auto created = open_window(main_window, main_window.url); !created) {
        shut_down();
        return created;
    }
    if (!hooks_.setup) on_setup_done({});
    gtk_main();
    // After a failed setup this is the second shut_down. The windows, contexts and held commands
    // are gone by then, so it finds none to release.
    shut_down();
    if (setup_error_) return Failure{*setup_error_};
    return {};
}

// A failure is kept for run to return. shut_down makes on_destroyed return early, without its own
// gtk_main_quit, so the loop has to be ended here.
void GtkApp::on_setup_done(Result<void> done) {
    if (!done) {
        setup_error_ = done.error();
        shut_down();
        gtk_main_quit();
        return;
    }
    set_up_ = true;
    // The exchange empties the list before the first dispatch, so nothing a hook sets off can
    // change it while it is walked. With set_up_ already true, later commands go straight to
    // dispatch.
    for (auto& [call, reply] : std::exchange(held_commands_, {})) dispatch(call, reply);
}

void GtkApp::present(const std::string& label) {
    if (Window* window = find_open(label)) gtk_window_present(GTK_WINDOW(window->widget));
}

// shutting_down_ is set first so that on_destroyed calls no hook and leaves the loop alone.
// Destroying a widget leads through on_destroy to on_destroyed, which erases the window from
// windows_; that is what lets the while loop end.
void GtkApp::shut_down() {
    shutting_down_ = true;
    while (!windows_.empty()) gtk_widget_destroy(windows_.back()->widget);
    // Releases the references context_for stored, after the views made with these contexts have
    // been destroyed.
    for (auto& [dir, context] : contexts_) g_object_unref(context);
    contexts_.clear();
    // Held commands reject as they go.
    held_commands_.clear();
    state_.clear();
    keeper_.let_go();
}

std::optional<fs::path> GtkApp::app_data_dir() const {
    // $XDG_DATA_HOME, else ~/.local/share.
    return fs::path(g_get_user_data_dir()) / definition_.app_id;
}

std::optional<fs::path> executable_dir() {
    std::error_code error;
    // The kernel's link to the running binary, so the answer depends on neither the working
    // directory nor argv[0].
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return executable.parent_path();
}

// The gtk:: picks the free function; unqualified, the name would find this method and recurse
// without end.
std::optional<fs::path> GtkApp::executable_dir() const { return gtk::executable_dir(); }

void GtkApp::post_to_main(std::function<void()> task) { post_to_main_loop(std::move(task)); }

// The thread is detached, so nothing waits for the task when the process ends, and an exception
// leaving the task would terminate the process.
void GtkApp::spawn_task(std::function<void()> task) {
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error&) {
        // The task is dropped; a command reply it held rejects as it goes.
    }
}

// The script is built on the calling thread, but the windows are read once the task runs on the
// loop. The page's address is checked at that moment, and the script checks the origin again
// inside the page, which may have navigated in between.
void GtkApp::emit(const std::string& event, const Json& payload) {
    std::string script = event_script(trusted_, event, payload);
    post_to_main_loop([self = shared_from_this(), script = std::move(script)] {
        for (const auto& window : self->windows_) {
            const char* page = webkit_web_view_get_uri(window->view);
            if (!page || !self->trusted_.contains_page(page)) continue;
            webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
        }
    });
}

// Skips closing windows: during a delayed close two entries in windows_ may carry the same label,
// and the new one is found.
GtkApp::Window* GtkApp::find_open(const std::string& label) const {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const auto& window) { return window->label == label && !window->closing; });
    return it == windows_.end() ? nullptr : it->get();
}

// Finds closing windows too. Ids count up from 1 and are not reused, so a delayed task cannot hit
// a later window that took over the label.
GtkApp::Window* GtkApp::find(std::uint64_t id) const {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& window) { return window->id == id; });
    return it == windows_.end() ? nullptr : it->get();
}

bool GtkApp::has_window(const std::string& label) const { return find_open(label) != nullptr; }

void GtkApp::request_close(const std::string& label) {
    Window* window = find_open(label);
    if (!window) return;
    // Closing later, from the loop, keeps a navigation hook or a signal handler of this
    // window from destroying the web view under its own feet. A new window may take the
    // label at once.
    window->closing = true;
    // The task carries the id, not the pointer, because the window may be gone before it runs;
    // find then gives null. gtk_widget_destroy raises no delete-event, so hold_close is not asked
    // here and CloseRequested has to be sent explicitly.
    post_to_main_loop([self = shared_from_this(), id = window->id] {
        Window* closing = self->find(id);
        if (!closing) return;
        self->on_close_requested(*closing);
        gtk_widget_destroy(closing->widget);
    });
}

Result<void> GtkApp::open_external(const std::string& url) {
    // Not gtk_show_uri_on_window: given a window it launches later and only logs a failure, so a
    // folder or link that nothing can open was answered as opened.
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(context), &error);
    g_object_unref(context);
    if (opened) return {};
    std::string reason = error ? error->message : "the system gave no reason";
    g_clear_error(&error);
    return Failure{reason};
}

// Whichever window asked, the download runs through the main window's view, and so with that
// view's web context and cookies. If the main window is closing, done is called before this
// returns.
void GtkApp::save_download(const std::string& url, std::function<void(Result<std::optional<fs::path>>)> done) {
    Window* main = find_open(main_label());
    if (!main) {
        done(Failure{"Veldane's window is closing, so the file was not saved."});
        return;
    }
    download_to_chosen_file(main->view, GTK_WINDOW(main->widget), url, std::move(done));
}

bool GtkApp::is_active(const std::string& label) const {
    Window* window = find_open(label);
    return window && gtk_window_is_active(GTK_WINDOW(window->widget));
}

bool GtkApp::keep_awake(const std::string& reason) { return keeper_.hold(reason) != AwakeVia::Nobody; }

void GtkApp::let_sleep() { keeper_.let_go(); }

bool GtkApp::keyring_lacks_default_collection() const { return gtk::keyring_lacks_default_collection({}); }

// Success means the notification was handed to the loop; what the notifier makes of it later is
// not reported back.
Result<void> GtkApp::notify(const Notification& notification) {
    if (!notifier_) return Failure{"No session bus answers, so no notification can be shown."};
    post_to_main_loop([self = shared_from_this(), notification] { self->notifier_(notification); });
    return {};
}

Result<void> GtkApp::create_window(const WindowSpec& spec) { return open_window(spec, spec.url); }

// Fails only when an open window holds the label; a closing one has already given it up.
Result<void> GtkApp::open_window(const WindowSpec& spec, const std::string& url) {
    if (find_open(spec.label)) return Failure{"A window labelled " + spec.label + " is already open."};
    auto window = std::make_unique<Window>(
        Window{this, next_window_id_++, spec.label, spec.allow_navigation, spec.title_for_page, spec.load_failed_page});
    // Seeded from the spec because on_configure skips maximised windows: one that opens maximised
    // still has a normal size to report.
    window->state = {spec.size, spec.maximized};
    window->view = new_web_view(spec, *window);
    window->widget = new_toplevel(spec, *window);
    // The container takes over the new view's floating reference, so nothing here has to release
    // it.
    gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));
    webkit_web_view_load_uri(window->view, url.c_str());
    gtk_widget_show_all(window->widget);
    if (spec.focused) {
        gtk_window_present(GTK_WINDOW(window->widget));
        gtk_widget_grab_focus(GTK_WIDGET(window->view));
    }
    // The signal handlers already hold the Window's address, which stays the same when the
    // unique_ptr moves. Until this line find and find_open do not know the window.
    windows_.push_back(std::move(window));
    return {};
}

// Keeps one context per data folder, so windows naming the same folder share cookies and cache.
// Paths are compared as written. The returned pointer is borrowed: contexts_ holds the reference
// until shut_down.
WebKitWebContext* GtkApp::context_for(const fs::path& data_dir) {
    if (auto it = contexts_.find(data_dir); it != contexts_.end()) return it->second;
    const std::string data = data_dir.string();
    const std::string cache = (data_dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    // The windows show single pages, never browse back and forth: no page cache, small caches.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Cookies live in memory unless given a file.
    const std::string cookies = (data_dir / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // The context keeps its own reference to the manager.
    g_object_unref(manager);
    // WebKit registers URI schemes per context, so each new one needs this before a page loads
    // from it.
    register_asset_scheme(context, definition_.asset_scheme, definition_.assets);
    contexts_.emplace(data_dir, context);
    return context;
}

WebKitWebView* GtkApp::new_web_view(const WindowSpec& spec, Window& window) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (spec.command_bridge) {
        install_command_bridge(content, trusted_, spec.bridge_values);
        // The part after :: limits the handler to messages posted under kBridgeHandler. A window
        // without the bridge gets neither the script nor this handler.
        g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                         G_CALLBACK(on_script_message), &window);
    }
    // value_or evaluates its argument even when the spec names a folder, so the * relies on
    // app_data_dir returning a value, as it does above.
    const fs::path data_dir = spec.data_dir.value_or(*app_data_dir() / "webview");
    // The pages are plain documents: drawing them without GL compositing keeps the web
    // process about 80 MB smaller, most of all where GL is software (llvmpipe).
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The context and the content manager can be set only at construction, hence g_object_new with
    // properties. The view takes its own references, so the local ones are dropped right after.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_for(data_dir),
                                              "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    // on_load_changed calls title_for_page without a check, and calling an empty std::function
    // throws, so it is connected only when there is one.
    if (spec.title_for_page) g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
    if (!spec.load_failed_page.empty()) g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &window);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
    return view;
}

namespace {

// The work area of the monitor a new window opens on: the primary one, else the first.
std::optional<GdkRectangle> work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return area;
}

// Each side is capped on its own: 1400x900 on a work area of 1366x728 becomes 1366x728, while
// 1000x900 becomes 1000x728. Without a monitor the size stays as asked.
Size within_work_area(Size size) {
    if (const auto area = work_area()) {
        size.width = std::min(size.width, area->width);
        size.height = std::min(size.height, area->height);
    }
    return size;
}

}  // namespace

GtkWidget* GtkApp::new_toplevel(const WindowSpec& spec, Window& window) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* toplevel = GTK_WINDOW(widget);
    gtk_window_set_title(toplevel, spec.title.c_str());
    const Size size = within_work_area(spec.size);
    gtk_window_set_default_size(toplevel, size.width, size.height);
    if (spec.maximized) gtk_window_maximize(toplevel);
    // GDK_HINT_MIN_SIZE makes GTK read just the two minimum fields; the rest stay zero and unused.
    GdkGeometry geometry{};
    geometry.min_width = spec.min_size.width;
    geometry.min_height = spec.min_size.height;
    gtk_window_set_geometry_hints(toplevel, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(toplevel, spec.resizable);
    if (spec.centered) gtk_window_set_position(toplevel, GTK_WIN_POS_CENTER);
    gtk_window_set_focus_on_map(toplevel, spec.focused);
    // WebKitGTK binds no page zoom to keys or the wheel, so zoom_shortcuts needs nothing here.
    if (!spec.maximizable) {
        // The GdkWindow exists only from realize on. With GDK_FUNC_ALL set, the other bits name
        // what to take away, so this mask means everything but maximise.
        g_signal_connect(widget, "realize", G_CALLBACK(+[](GtkWidget* realized, gpointer) {
                             gdk_window_set_functions(gtk_widget_get_window(realized),
                                                      GdkWMFunction(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
                         }),
                         nullptr);
    }
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), &window);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), &window);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), &window);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &window);
    return widget;
}

// Sent while the Window still exists, so the hook can read its last size and maximised state; the
// later Destroyed event carries the label alone.
void GtkApp::on_close_requested(Window& window) {
    if (hooks_.on_window_event)
        hooks_.on_window_event({window.label, WindowEventKind::CloseRequested, window.state}, shared_from_this());
}

// Runs inside the widget's destroy signal, before the container lets go of its child, so the view
// can still be reached. Its handlers and the content manager's are disconnected because they point
// at the Window about to be freed.
void GtkApp::on_destroyed(Window& window) {
    g_signal_handlers_disconnect_by_data(window.view, &window);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window.view), &window);
    // Copied because the erase below frees window, which must not be touched after it.
    const std::string label = window.label;
    std::erase_if(windows_, [&](const auto& held) { return held.get() == &window; });
    if (shutting_down_) return;
    if (hooks_.on_window_event) hooks_.on_window_event({label, WindowEventKind::Destroyed}, shared_from_this());
    // Checked after the hook, so a hook that opens another window on Destroyed keeps the
    // application running.
    if (windows_.empty()) gtk_main_quit();
}

// The raw reply is wrapped before anything else, so each early return can reject through it. The
// origin is judged by the address the view has now, before the message is read; a view without an
// address is refused.
void GtkApp::on_command(Window& window, JSCValue* message, WebKitScriptMessageReply* raw_reply) {
    CommandReplyPtr reply = make_script_reply(raw_reply);
    const char* page = webkit_web_view_get_uri(window.view);
    if (!page || !trusted_.contains_page(page)) {
        reply->reject("This page may not use Veldane commands.");
        return;
    }
    auto call = read_command_call(message);
    if (!call) {
        reply->reject(call.error());
        return;
    }
    // Until setup is over the sidecar may not answer yet: the page hears once it does.
    if (!set_up_) held_commands_.emplace_back(std::move(call).value(), std::move(reply));
    else dispatch(call.value(), reply);
}

// The hook returns false for a name it does not know. Once it returns true the reply is its own to
// settle, possibly later.
void GtkApp::dispatch(const CommandCall& call, const CommandReplyPtr& reply) {
    if (!hooks_.dispatch || !hooks_.dispatch(call.name, call.args, reply, shared_from_this()))
        reply->reject("Unknown command: " + call.name);
}

// A closing window refuses all navigation; otherwise a window without a filter may go anywhere.
bool GtkApp::on_navigation(Window& window, const std::string& url) {
    if (window.closing) return false;
    return !window.allow_navigation || window.allow_navigation(url);
}

// The size to come back to is the one it had before it was maximised.
gboolean GtkApp::on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    if (!window.state.maximized)
        gtk_window_get_size(GTK_WINDOW(widget), &window.state.size.width, &window.state.size.height);
    return FALSE;
}

gboolean GtkApp::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<Window*>(data)->state.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    return FALSE;
}

// The path for a close by the user or the window manager, and the one place that asks hold_close.
// closing is set before the hook runs, so the hook may already open a new window under this label.
// After FALSE, GTK destroys the widget and on_destroy follows.
gboolean GtkApp::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    const auto& hold = window.app->hooks_.hold_close;
    if (hold && hold(window.label, window.app->shared_from_this())) return TRUE;  // it stays open
    window.closing = true;
    window.app->on_close_requested(window);
    return FALSE;  // the close proceeds
}

// The window stays open with its record; what to do about the ended process is left to the hook.
void GtkApp::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    if (window.app->hooks_.on_window_event)
        window.app->hooks_.on_window_event({window.label, WindowEventKind::WebProcessEnded}, window.app->shared_from_this());
}

void GtkApp::on_destroy(GtkWidget*, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    window.app->on_destroyed(window);
}

gboolean GtkApp::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer data) {
    auto& window = *static_cast<Window*>(data);
    window.app->on_command(window, message, reply);
    return TRUE;  // answered, now or later
}

// FALSE leaves the decision to WebKit's default handling. TRUE, after the ignore, stops that
// handling from letting a refused address through.
gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto& window = *static_cast<Window*>(data);
    // The cast holds because of the type check above: response decisions are of another class.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (window.app->on_navigation(window, url ? url : "")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void GtkApp::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // From the commit on the view's address is that of the new page, with redirects behind it;
    // earlier it may still change.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto& window = *static_cast<Window*>(data);
    const char* url = webkit_web_view_get_uri(view);
    gtk_window_set_title(GTK_WINDOW(window.widget), window.title_for_page(url ? url : "").c_str());
}

gboolean GtkApp::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                gpointer data) {
    // A load the window stopped itself (a refused navigation, a new one) is no failure to show.
    const bool stopped = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                         error->domain == WEBKIT_POLICY_ERROR;
    if (stopped) return FALSE;
    auto& window = *static_cast<Window*>(data);
    // Passing failing_uri keeps it as the view's address, so on_load_changed asks for a title for
    // the address that failed. TRUE keeps WebKit from showing its own error page.
    webkit_web_view_load_alternate_html(view, window.load_failed_page.c_str(), failing_uri, nullptr);
    return TRUE;
}

}  // namespace veldane::platform::gtk
