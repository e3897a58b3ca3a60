/*
 * Takes an flock on a per-user file and keeps the descriptor open for the object's life. The
 * constructor tries without blocking and records the outcome; wait then blocks, but only from
 * HeldElsewhere. The kernel drops the lock when the holder ends, so a crashed run blocks nobody.
 */
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace veldane::platform::gtk {

namespace fs = std::filesystem;

namespace {

fs::path lock_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime && runtime[0] == '/' && fs::is_directory(runtime, error)) return runtime;
    fs::path tmp = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : tmp;
}

// "4026531840" from "net:[4026531840]"; empty where the system does not say.
std::string network_namespace() {
    std::error_code error;
    std::string link = fs::read_symlink("/proc/self/ns/net", error).string();
    auto open = link.find('[');
    auto close = link.find(']');
    if (error || open == std::string::npos || close == std::string::npos || close < open) return "";
    return link.substr(open + 1, close - open - 1);
}

}  // namespace

InstanceLock::InstanceLock(const std::string& name) {
    // With name "app-main", user 1000 and namespace 4026531840 the file is
    // "app-main-1000-4026531840.lock".
    path_ = lock_dir() / (name + "-" + std::to_string(::geteuid()) + "-" + network_namespace() + ".lock");
    // O_CLOEXEC matters because an flock belongs to the open file: a started program that
    // inherited it would keep the lock after this process ended.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    // In a shared temporary directory another account could hold a file of this name.
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_uid != ::geteuid()) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) state_ = State::Held;
    else if (errno == EWOULDBLOCK) state_ = State::HeldElsewhere;
}

void InstanceLock::wait() {
    if (state_ != State::HeldElsewhere) return;
    int locked;
    do locked = ::flock(fd_, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    state_ = locked == 0 ? State::Held : State::Unavailable;
}

InstanceLock::~InstanceLock() {
    // Closing releases the lock. The file stays, as a waiter may already have it open.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace veldane::platform::gtk
