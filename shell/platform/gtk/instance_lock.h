#pragma once
// A file lock that makes one process the running instance where no session bus can tell: one
// per user, name and network namespace (the namespace decides which port a sidecar meets).

#include <filesystem>
#include <string>

namespace veldane::platform::gtk {

class InstanceLock {
public:
    enum class State { Held, HeldElsewhere, Unavailable };

    // In $XDG_RUNTIME_DIR, else the temporary directory. A lock that cannot be taken for any
    // reason but another instance holding it is Unavailable: the app starts without it.
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    // Blocks until the instance that holds the lock lets it go; then this one holds it.
    void wait();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    State state_ = State::Unavailable;
};

}  // namespace veldane::platform::gtk
