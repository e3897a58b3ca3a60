#pragma once
// Where the sidecar runs and writes: its process directory, the logs of its two output
// streams and the supervisor's own log.

#include <filesystem>
#include <string>
#include <string_view>

#include "child_process.h"
#include "platform/app_shell.h"

namespace veldane {

inline constexpr std::string_view STDOUT_LOG_NAME = "veldane-api.stdout.log";
inline constexpr std::string_view STDERR_LOG_NAME = "veldane-api.stderr.log";
inline constexpr std::string_view SUPERVISOR_LOG_NAME = "veldane-api.supervisor.log";

// The per-user application data directory, or <tmp>/veldane when it cannot be determined.
// Nothing is created.
std::filesystem::path api_process_dir(const platform::AppHandle& app);

// One "[<unix seconds>] <message>" line in the supervisor log; failures lose the line.
void append_supervisor_log(const platform::AppHandle& app, std::string_view message);

// A path as messages show it.
std::string display_path(const std::filesystem::path& path);

struct LogPaths {
    std::filesystem::path out, err, supervisor;

    explicit LogPaths(const std::filesystem::path& dir);
    // "<out>, <err>, <supervisor>", for failure messages.
    std::string listed() const;
};

// A stream log opened for appending. The child holds its own copies; the shell's are closed
// once it has them.
class LogFile {
public:
    explicit LogFile(const std::filesystem::path& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    // An unopenable log means the stream is discarded.
    Stdio as_stdio() const { return fd_ >= 0 ? Stdio::file(fd_) : Stdio::null(); }

private:
    int fd_;
};

}  // namespace veldane
