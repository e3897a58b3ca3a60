/*
 * Chooses the process directory, names the log files in it and opens them for appending. The
 * supervisor log is opened and closed for each line, while a LogFile keeps its descriptor until it
 * is destroyed. Logging never blocks a launch by failing: an unopened stream log becomes a null
 * stream, and an unopened supervisor log drops the line.
 */
#include "sidecar/api_logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "utf8.h"

namespace veldane {

namespace fs = std::filesystem;

namespace {

// O_APPEND puts each write at the current end even with several writers, and O_CLOEXEC keeps the
// descriptor from leaking into programs started meanwhile.
int open_log(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666); }

}  // namespace

std::string display_path(const fs::path& path) { return utf8_lossy(path.native()); }

LogPaths::LogPaths(const fs::path& dir)
    : out(dir / STDOUT_LOG_NAME), err(dir / STDERR_LOG_NAME), supervisor(dir / SUPERVISOR_LOG_NAME) {}

std::string LogPaths::listed() const {
    return display_path(out) + ", " + display_path(err) + ", " + display_path(supervisor);
}

LogFile::LogFile(const fs::path& path) : fd_(open_log(path)) {}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

fs::path api_process_dir(const platform::AppHandle& app) {
    if (auto dir = app.app_data_dir()) return *dir;
    std::error_code error;
    fs::path tmp = fs::temp_directory_path(error);
    if (error) tmp = "/tmp";
    return tmp / "veldane";
}

void append_supervisor_log(const platform::AppHandle& app, std::string_view message) {
    const fs::path dir = api_process_dir(app);
    std::error_code ignored;
    // A failure here needs no handling of its own, because the open below then fails and the line
    // is dropped.
    fs::create_directories(dir, ignored);
    int fd = open_log(dir / SUPERVISOR_LOG_NAME);
    if (fd < 0) return;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // One write per line keeps concurrent appenders from interleaving within a line.
    std::string line = std::to_string(std::max<long long>(seconds, 0));
    // For time 5 and message "up", the text grows from "5" to "[5" and then to "[5] up" with a
    // line feed.
    line.insert(0, 1, '[').append("] ").append(message).append(1, '\n');
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace veldane
