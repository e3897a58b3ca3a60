#pragma once
// One running instance per user and application: the session bus's application uniqueness
// under the app id where a bus runs, and the instance lock everywhere. Where only the lock
// tells, a later run asks the running one to show itself through a socket beside the lock.

#include <functional>
#include <memory>
#include <string>

#include "../app_shell.h"
#include "instance_lock.h"

typedef struct _GApplication GApplication;
typedef struct _GSocketService GSocketService;
typedef struct _GSocketConnection GSocketConnection;
typedef struct _GObject GObject;
typedef struct _GSimpleAction GSimpleAction;
typedef struct _GVariant GVariant;

namespace veldane::platform::gtk {

class SingleInstance {
public:
    // A later run asks the running one, over the bus, to show itself. Call on the main
    // thread after the toolkit is initialised.
    SingleInstance(const std::string& app_id, const std::string& key);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Another process is the running instance; this one should end.
    bool runs_elsewhere() const { return elsewhere_; }
    // This run could not take the instance lock, so a cleanup command could run beside it.
    bool lock_unavailable() const { return lock_ && lock_->state() == InstanceLock::State::Unavailable; }
    // Called on the main thread when a later run asks this one to show itself.
    void on_activate(std::function<void()> activate);
    // Notifications go through the application on the bus; without a bus there are none.
    bool can_notify() const;
    // Main thread. Its default action calls back with the notification's view.
    void notify(const Notification& notification);
    void on_show_view(std::function<void(const std::string& view)> show_view);

private:
    void listen(const std::filesystem::path& socket);
    static void activated(GApplication*, void* data);
    static void view_asked(GSimpleAction*, GVariant* view, void* data);
    static int incoming(GSocketService*, GSocketConnection*, GObject*, void* data);

    GApplication* application_ = nullptr;
    GSocketService* service_ = nullptr;
    std::unique_ptr<InstanceLock> lock_;
    std::function<void(const std::string&)> show_view_;
    std::function<void()> activate_;
    bool elsewhere_ = false;
};

}  // namespace veldane::platform::gtk
