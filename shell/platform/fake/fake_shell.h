#pragma once
// An application shell without a toolkit, for tests: places are given, windows are records,
// the main thread is whichever thread calls run(), events are recorded, and a test plays the
// page (invoke) and the user (request_close through post_to_main).

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../app_shell.h"

namespace veldane::platform::fake {

struct Places {
    std::optional<std::filesystem::path> resource_dir;
    std::optional<std::filesystem::path> app_data_dir;
    std::optional<std::filesystem::path> executable_dir;
};

struct EmittedEvent {
    std::string name;
    Json payload;
};

// A command answer as the page would receive it.
class FakeReply : public CommandReply {
public:
    void resolve(const Json& value) override;
    void reject(const std::string& message) override;

    // Blocks until answered. Exactly one of the two is set.
    struct Answer {
        std::optional<Json> value;
        std::optional<std::string> error;
    };
    Answer wait();
    int answer_count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    Answer answer_;
    int answers_ = 0;
};

class FakeAppHandle : public AppHandle, public std::enable_shared_from_this<FakeAppHandle> {
public:
    explicit FakeAppHandle(Places places = {});
    ~FakeAppHandle() override;  // joins spawned tasks

    StateRegistry& state() override { return state_; }
    std::optional<std::filesystem::path> resource_dir() const override { return places_.resource_dir; }
    std::optional<std::filesystem::path> app_data_dir() const override { return places_.app_data_dir; }
    std::optional<std::filesystem::path> executable_dir() const override { return places_.executable_dir; }

    void post_to_main(std::function<void()> task) override;
    void spawn_task(std::function<void()> task) override;
    void emit(const std::string& event, const Json& payload) override;

    Result<void> create_window(const WindowSpec& spec) override;
    bool has_window(const std::string& label) const override;
    void request_close(const std::string& label) override;
    // Records the address instead of opening a browser.
    Result<void> open_external(const std::string& url) override;
    // Records the address and answers at once with what the test chose (no file by default).
    void save_download(const std::string& url, std::function<void(Result<std::optional<std::filesystem::path>>)> done) override;
    std::vector<std::string> downloads() const;
    void answer_downloads(Result<std::optional<std::filesystem::path>> outcome);
    bool is_active(const std::string& label) const override;
    bool keep_awake(const std::string& reason) override;
    void let_sleep() override;
    Result<void> notify(const Notification& notification) override;
    bool keyring_lacks_default_collection() const override;

    // Whether a window is active, as a test sets it; none is until then.
    void set_active(const std::string& label, bool active);
    // Whether a hold finds something on the desktop that answers; true until set.
    void set_desktop_keeps_awake(bool answers);
    // Whether the desktop's keyring has no default collection; it has one until set.
    void set_keyring_lacks_default_collection(bool lacks);
    // The reason of each hold and "let go" for each let-go, in order.
    std::vector<std::string> awake_calls() const;
    std::vector<Notification> notifications() const;
    // Every later notification fails with this reason, as on a desktop without notifications.
    void fail_notifications(std::string reason);
    // As if the window's web process had been killed: the window-event handler hears it.
    void end_web_process(const std::string& label);

    // Plays the page: posts the command to the main thread, where it waits while the shell's
    // setup runs; unknown commands are rejected.
    std::shared_ptr<FakeReply> invoke(const std::string& name, const Json& args);

    std::vector<EmittedEvent> emitted() const;
    std::optional<WindowSpec> window(const std::string& label) const;
    std::vector<WindowEvent> window_events() const;
    // What open_external was given, in order, while it succeeded.
    std::vector<std::string> opened_links() const;
    // Every later open_external fails with this reason, as on a machine without a browser.
    void fail_opening_links(std::string reason);
    // Runs the main-thread tasks posted so far (for tests that drive the handle without run()).
    void run_pending();
    void join_tasks();

private:
    friend class FakeApplicationShell;
    void attach(ShellHooks hooks);
    // From here until release_commands, commands wait instead of being dispatched.
    void hold_commands();
    // Dispatches the waiting commands in order (main thread).
    void release_commands();
    // Whether the command went to wait (main thread).
    bool held(const std::function<void()>& dispatch);
    // As the GTK shell does when setup fails: every window goes, without window events.
    void close_all_windows();
    // Waits for the next posted task; nothing once no window is left and the queue is empty.
    std::optional<std::function<void()>> next_main_task();

    Places places_;
    StateRegistry state_;
    ShellHooks hooks_;

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> main_tasks_;
    std::map<std::string, WindowSpec> windows_;
    std::vector<WindowEvent> window_events_;
    std::vector<EmittedEvent> emitted_;
    std::vector<std::string> opened_links_;
    std::vector<std::string> downloads_;
    Result<std::optional<std::filesystem::path>> download_outcome_ = std::optional<std::filesystem::path>{};
    std::optional<std::string> open_failure_;
    std::set<std::string> active_windows_;
    bool keeps_awake_ = true;
    bool keyring_lacks_default_ = false;
    std::vector<std::string> awake_calls_;
    std::vector<Notification> notifications_;
    std::optional<std::string> notify_failure_;
    std::vector<std::thread> tasks_;
    std::optional<std::vector<std::function<void()>>> held_commands_;
};

class FakeApplicationShell : public ApplicationShell {
public:
    explicit FakeApplicationShell(std::shared_ptr<FakeAppHandle> app) : app_(std::move(app)) {}

    // Creates the main window on its url, as the main-window hook leaves it, runs the setup hook (page commands wait until it
    // succeeds), then runs posted tasks on the calling thread until no window is left; then, as
    // the GTK shell does, it clears the state registry.
    Result<void> run(const ShellDefinition& definition, ShellHooks hooks) override;

    const std::optional<ShellDefinition>& definition() const { return definition_; }

private:
    std::shared_ptr<FakeAppHandle> app_;
    std::optional<ShellDefinition> definition_;
};

}  // namespace veldane::platform::fake
