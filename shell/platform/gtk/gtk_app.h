#pragma once
// The running application on GTK: its windows and web views, the asset origin, the
// command bridge and the handle that the shell's own modules hold.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "../app_shell.h"
#include "command_bridge.h"
#include "keep_awake.h"
#include "web_origin.h"

namespace veldane::platform::gtk {

// The folder of this process's executable; nothing when it cannot be read.
std::optional<std::filesystem::path> executable_dir();

class GtkApp final : public AppHandle, public std::enable_shared_from_this<GtkApp> {
public:
    GtkApp(ShellDefinition definition, ShellHooks hooks, std::optional<std::filesystem::path> resource_dir);
    ~GtkApp() override;

    // Main window on its page, setup hook, then the event loop until the last window is gone
    // or setup fails.
    Result<void> run();
    // Brings an open window to the front (main thread).
    void present(const std::string& label);
    const std::string& main_label() const { return definition_.main_window.label; }
    // How notifications reach the desktop; without one, notify fails. Set before run().
    void set_notifier(std::function<void(const Notification&)> notifier) { notifier_ = std::move(notifier); }

    StateRegistry& state() override { return state_; }
    std::optional<std::filesystem::path> resource_dir() const override { return resource_dir_; }
    std::optional<std::filesystem::path> app_data_dir() const override;
    std::optional<std::filesystem::path> executable_dir() const override;

    void post_to_main(std::function<void()> task) override;
    void spawn_task(std::function<void()> task) override;
    void emit(const std::string& event, const Json& payload) override;

    Result<void> create_window(const WindowSpec& spec) override;
    bool has_window(const std::string& label) const override;
    void request_close(const std::string& label) override;
    Result<void> open_external(const std::string& url) override;
    void save_download(const std::string& url, std::function<void(Result<std::optional<std::filesystem::path>>)> done) override;
    bool is_active(const std::string& label) const override;
    bool keep_awake(const std::string& reason) override;
    void let_sleep() override;
    Result<void> notify(const Notification& notification) override;
    bool keyring_lacks_default_collection() const override;

private:
    struct Window;

    Window* find_open(const std::string& label) const;
    Window* find(std::uint64_t id) const;
    WebKitWebContext* context_for(const std::filesystem::path& data_dir);
    Result<void> open_window(const WindowSpec& spec, const std::string& url);
    WebKitWebView* new_web_view(const WindowSpec& spec, Window& window);
    GtkWidget* new_toplevel(const WindowSpec& spec, Window& window);

    void on_setup_done(Result<void> done);
    void on_close_requested(Window& window);
    void on_destroyed(Window& window);
    void on_command(Window& window, JSCValue* message, WebKitScriptMessageReply* reply);
    void dispatch(const CommandCall& call, const CommandReplyPtr& reply);
    bool on_navigation(Window& window, const std::string& url);
    void shut_down();

    static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer data);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri, GError* error,
                                   gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);

    ShellDefinition definition_;
    ShellHooks hooks_;
    TrustedOrigins trusted_;
    std::optional<std::filesystem::path> resource_dir_;
    StateRegistry state_;
    KeepAwake keeper_;
    std::function<void(const Notification&)> notifier_;
    // Main-thread state.
    std::map<std::filesystem::path, WebKitWebContext*> contexts_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::uint64_t next_window_id_ = 1;
    bool shutting_down_ = false;
    bool set_up_ = false;
    // Page commands that came before setup was over, answered once it is.
    std::vector<std::pair<CommandCall, CommandReplyPtr>> held_commands_;
    std::optional<std::string> setup_error_;
};

}  // namespace veldane::platform::gtk
