/*
 * Plays an app shell in memory: a reply and an app handle, each guarded by its own mutex, are
 * shared by the thread in run() and other threads. Work for the main thread enters a queue through
 * post_to_main, and run() takes out one task at a time until the queue and the window map are both
 * empty. A page command goes from invoke through that queue to the held list or the dispatch hook,
 * and its reply wakes whoever waits. Hooks, tasks and callbacks run with the mutex released, since
 * they may call back into the handle and the mutex is not recursive.
 */
#include "fake_shell.h"

namespace veldane::platform::fake {

void FakeReply::resolve(const Json& value) {
    std::lock_guard lock(mutex_);
    // The first answer wins but each one is counted: resolve followed by reject keeps the value,
    // stores no error and leaves answer_count() at 2, so a double answer shows.
    if (answers_++ == 0) answer_.value = value;
    answered_.notify_all();
}

void FakeReply::reject(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (answers_++ == 0) answer_.error = message;
    answered_.notify_all();
}

FakeReply::Answer FakeReply::wait() {
    std::unique_lock lock(mutex_);
    // The predicate also covers an answer given before wait() was called. The thread that runs the
    // main tasks must not wait here for a command still in its queue, as it would block its own
    // dispatch.
    answered_.wait(lock, [this] { return answers_ > 0; });
    return answer_;
}

int FakeReply::answer_count() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

FakeAppHandle::FakeAppHandle(Places places) : places_(std::move(places)) {}

// A std::thread destroyed while still joinable ends the program, so the tasks are joined before
// the members go.
FakeAppHandle::~FakeAppHandle() { join_tasks(); }

void FakeAppHandle::post_to_main(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    main_tasks_.push_back(std::move(task));
    posted_.notify_all();
}

void FakeAppHandle::spawn_task(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    // The thread starts at once; it stays in tasks_ after its work ends, until join_tasks takes
    // it.
    tasks_.emplace_back(std::move(task));
}

void FakeAppHandle::emit(const std::string& event, const Json& payload) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({event, payload});
}

Result<void> FakeAppHandle::create_window(const WindowSpec& spec) {
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry untouched, so a duplicate label fails without changing
    // the first window's spec.
    if (!windows_.try_emplace(spec.label, spec).second) {
        return Failure{"a window labelled " + spec.label + " already exists"};
    }
    return {};
}

bool FakeAppHandle::has_window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

void FakeAppHandle::request_close(const std::string& label) {
    if (!has_window(label)) return;
    // Keeps the handle alive through both hook calls.
    auto self = shared_from_this();
    const std::optional<WindowSpec> spec = window(label);
    auto deliver = [&](WindowEventKind kind, std::optional<WindowState> state) {
        WindowEvent event{label, kind, state};
        {
            // Recorded before the hook is called, so a hook that reads window_events() finds its
            // own event there.
            std::lock_guard lock(mutex_);
            window_events_.push_back(event);
        }
        if (hooks_.on_window_event) hooks_.on_window_event(event, self);
    };
    deliver(WindowEventKind::CloseRequested, WindowState{spec->size, spec->maximized});
    {
        // The window goes between the two events: has_window() is still true during CloseRequested
        // and false during Destroyed. The notify wakes a loop waiting in next_main_task when the
        // close came from another thread.
        std::lock_guard lock(mutex_);
        windows_.erase(label);
        posted_.notify_all();
    }
    deliver(WindowEventKind::Destroyed, std::nullopt);
}

std::shared_ptr<FakeReply> FakeAppHandle::invoke(const std::string& name, const Json& args) {
    auto reply = std::make_shared<FakeReply>();
    std::function<void()> dispatch = [this, name, args, reply] {
        // Runs after invoke has returned, hence the copied name and arguments. An unset dispatch
        // hook counts as not handled, so the reply is rejected.
        bool handled = hooks_.dispatch && hooks_.dispatch(name, args, reply, shared_from_this());
        if (!handled) reply->reject("unknown command: " + name);
    };
    // Holding is decided when the task runs, not when the page asks. The release after setup is a
    // task in the same queue, so commands posted before it wait in the list and later ones go
    // straight to the hook, which keeps their order.
    post_to_main([this, dispatch] {
        if (!held(dispatch)) dispatch();
    });
    return reply;
}

void FakeAppHandle::hold_commands() {
    std::lock_guard lock(mutex_);
    // An empty list means holding, no list means dispatching. A second call would drop the
    // commands already waiting.
    held_commands_.emplace();
}

bool FakeAppHandle::held(const std::function<void()>& dispatch) {
    std::lock_guard lock(mutex_);
    if (!held_commands_) return false;
    held_commands_->push_back(dispatch);
    return true;
}

void FakeAppHandle::release_commands() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(mutex_);
        // The list is taken and holding ends under one lock; the commands then run unlocked, as
        // held() and most handle methods need the mutex.
        if (held_commands_) waiting.swap(*held_commands_);
        held_commands_.reset();
    }
    for (auto& dispatch : waiting) dispatch();
}

Result<void> FakeAppHandle::open_external(const std::string& url) {
    std::lock_guard lock(mutex_);
    if (open_failure_) return Failure{*open_failure_};
    opened_links_.push_back(url);
    return {};
}

void FakeAppHandle::save_download(const std::string& url,
                                  std::function<void(Result<std::optional<std::filesystem::path>>)> done) {
    Result<std::optional<std::filesystem::path>> outcome = std::optional<std::filesystem::path>{};
    {
        std::lock_guard lock(mutex_);
        downloads_.push_back(url);
        // Copied under the lock so that done can run without it; done is called on this thread
        // before save_download returns.
        outcome = download_outcome_;
    }
    done(std::move(outcome));
}

std::vector<std::string> FakeAppHandle::downloads() const {
    std::lock_guard lock(mutex_);
    return downloads_;
}

void FakeAppHandle::answer_downloads(Result<std::optional<std::filesystem::path>> outcome) {
    std::lock_guard lock(mutex_);
    download_outcome_ = std::move(outcome);
}

bool FakeAppHandle::is_active(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return active_windows_.contains(label);
}

void FakeAppHandle::set_active(const std::string& label, bool active) {
    std::lock_guard lock(mutex_);
    if (active) active_windows_.insert(label);
    else active_windows_.erase(label);
}

bool FakeAppHandle::keep_awake(const std::string& reason) {
    std::lock_guard lock(mutex_);
    // A refused hold is recorded too, so awake_calls() shows the attempt whatever the answer.
    awake_calls_.push_back(reason);
    return keeps_awake_;
}

void FakeAppHandle::let_sleep() {
    std::lock_guard lock(mutex_);
    awake_calls_.emplace_back("let go");
}

void FakeAppHandle::set_desktop_keeps_awake(bool answers) {
    std::lock_guard lock(mutex_);
    keeps_awake_ = answers;
}

bool FakeAppHandle::keyring_lacks_default_collection() const {
    std::lock_guard lock(mutex_);
    return keyring_lacks_default_;
}

void FakeAppHandle::set_keyring_lacks_default_collection(bool lacks) {
    std::lock_guard lock(mutex_);
    keyring_lacks_default_ = lacks;
}

std::vector<std::string> FakeAppHandle::awake_calls() const {
    std::lock_guard lock(mutex_);
    return awake_calls_;
}

Result<void> FakeAppHandle::notify(const Notification& notification) {
    std::lock_guard lock(mutex_);
    // A failed notification is not added to notifications().
    if (notify_failure_) return Failure{*notify_failure_};
    notifications_.push_back(notification);
    return {};
}

std::vector<Notification> FakeAppHandle::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

void FakeAppHandle::fail_notifications(std::string reason) {
    std::lock_guard lock(mutex_);
    notify_failure_ = std::move(reason);
}

void FakeAppHandle::end_web_process(const std::string& label) {
    // Unlike request_close, this neither checks the label nor removes the window.
    WindowEvent event{label, WindowEventKind::WebProcessEnded};
    {
        std::lock_guard lock(mutex_);
        window_events_.push_back(event);
    }
    if (hooks_.on_window_event) hooks_.on_window_event(event, shared_from_this());
}

std::vector<std::string> FakeAppHandle::opened_links() const {
    std::lock_guard lock(mutex_);
    return opened_links_;
}

void FakeAppHandle::fail_opening_links(std::string reason) {
    std::lock_guard lock(mutex_);
    open_failure_ = std::move(reason);
}

std::vector<EmittedEvent> FakeAppHandle::emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
}

std::optional<WindowSpec> FakeAppHandle::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    return found->second;
}

std::vector<WindowEvent> FakeAppHandle::window_events() const {
    std::lock_guard lock(mutex_);
    return window_events_;
}

void FakeAppHandle::run_pending() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        // Takes the whole queue at once, so tasks posted meanwhile wait for the next call: with
        // two queued, the first of which posts a third, two run and one stays.
        tasks.swap(main_tasks_);
    }
    for (auto& task : tasks) task();
}

void FakeAppHandle::join_tasks() {
    // A task being joined may spawn another, so this repeats until a pass finds none. Joining
    // happens unlocked because tasks may need the mutex; a spawned task must not call this, as it
    // would join itself.
    while (true) {
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex_);
            running.swap(tasks_);
        }
        if (running.empty()) return;
        for (auto& thread : running) thread.join();
    }
}

// hooks_ is read and written without the mutex, so attach has to come before anything that may use
// the hooks.
void FakeAppHandle::attach(ShellHooks hooks) { hooks_ = std::move(hooks); }

void FakeAppHandle::close_all_windows() {
    std::lock_guard lock(mutex_);
    windows_.clear();
    posted_.notify_all();
}

std::optional<std::function<void()>> FakeAppHandle::next_main_task() {
    std::unique_lock lock(mutex_);
    // Queued tasks outlive the last window: with no window and two tasks left, two calls return
    // them and the third returns nothing.
    posted_.wait(lock, [this] { return !main_tasks_.empty() || windows_.empty(); });
    if (main_tasks_.empty()) return std::nullopt;
    auto task = std::move(main_tasks_.front());
    main_tasks_.pop_front();
    return task;
}

Result<void> FakeApplicationShell::run(const ShellDefinition& definition, ShellHooks hooks) {
    definition_ = definition;
    app_->attach(std::move(hooks));
    app_->hold_commands();
    // A copy, so that the hook's changes reach the created window but not the stored definition.
    WindowSpec main_window = definition.main_window;
    if (app_->hooks_.prepare_main_window) app_->hooks_.prepare_main_window(app_, main_window);
    if (auto created = app_->create_window(main_window); !created) return created;
    // Written and read on the calling thread only.
    std::optional<std::string> setup_error;
    // Only posts, so setup may report from another thread while the outcome is still handled in
    // the loop below. The posted task refers to a local of run() and must run before run()
    // returns.
    auto done = [app = app_, &setup_error](Result<void> ready) {
        app->post_to_main([app, &setup_error, ready] {
            if (ready) {
                app->release_commands();
                return;
            }
            setup_error = ready.error();
            // With no window left the loop ends once the queue is drained. Commands still held
            // stay undispatched.
            app->close_all_windows();
        });
    };
    if (app_->hooks_.setup) app_->hooks_.setup(app_, done);
    else done({});
    while (auto task = app_->next_main_task()) (*task)();
    // Cleared after the loop, so the main tasks it ran could still use the state; spawned tasks
    // are not joined first.
    app_->state().clear();
    if (setup_error) return Failure{*setup_error};
    return {};
}

}  // namespace veldane::platform::fake
