#pragma once
// A file lock that makes one process the running instance where no session bus can tell, and
// keeps the window and the cleanup command apart: one per user, name and network namespace
// (the namespace decides which port a sidecar meets).

#include <filesystem>
#include <string>

namespace veldane::platform::gtk {

class InstanceLock {
public:
    enum class State { Held, HeldElsewhere, Unavailable };

    // In ~/.local/state/veldane-{uid}, a folder only this user can write. A lock that cannot be
    // taken for any reason but another instance holding it is Unavailable.
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    // Blocks until the instance that holds the lock lets it go; then this one holds it.
    void wait();
    // Empty when the user has no home folder.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    State state_ = State::Unavailable;
};

}  // namespace veldane::platform::gtk
