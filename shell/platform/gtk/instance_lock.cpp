#include "instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace veldane::platform::gtk {

namespace fs = std::filesystem;

namespace {

// $HOME as the user's own environment sets it (cron and systemd do), else the account's.
std::optional<fs::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return fs::path(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    if (!found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
    return fs::path(found->pw_dir);
}

// A folder only this user may write in: made with no rights for anyone else, and refused when
// it turns out to be a link, another account's, or writable by others.
bool is_private_dir(const fs::path& dir) {
    struct stat info {};
    return ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// One folder per account, wherever its runs start: the lock must not depend on what else
// the environment holds (cron sets no XDG_RUNTIME_DIR).
std::optional<fs::path> user_lock_dir() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "state" / ("veldane-" + std::to_string(::geteuid()));
}

bool make_private_dir(const fs::path& dir) {
    std::error_code error;
    fs::create_directories(dir.parent_path(), error);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return is_private_dir(dir);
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
    auto dir = user_lock_dir();
    if (!dir) return;
    path_ = *dir / (name + "-" + network_namespace() + ".lock");
    if (!make_private_dir(*dir)) return;
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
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
