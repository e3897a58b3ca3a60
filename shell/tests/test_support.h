#pragma once
// What the shell's tests share: temporary places, scripts, files and patient waiting.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_shell.h"

namespace veldane::testing {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

void write_file(const fs::path& path, const std::string& text);
std::string read_file(const fs::path& path);
// An executable /bin/sh script with this body.
void write_script(const fs::path& path, const std::string& body);
std::vector<std::string> read_lines(const fs::path& path);

// Lines of the supervisor log without their "[seconds] " stamps.
std::vector<std::string> supervisor_messages(const fs::path& process_dir);

// Polls until the condition holds; false if it never did within the limit (generous: the
// limit only stops a broken test from hanging).
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

bool process_exists(pid_t pid);
// Whether anything accepts connections on this loopback port.
bool port_listens(std::uint16_t port);
// Exists and has not ended: a process that ended but was not yet reaped is a zombie, not running.
bool process_running(pid_t pid);

// The machine's JavaScript runtime and the stand-in service.
fs::path node_path();
fs::path fake_service_dir();

// A bundle laid out in a temporary directory: exe/ with the runtime, resources/ with the
// service, data/ as the application data directory.
struct Bundle {
    TempDir root;
    fs::path exe_dir = root / "exe";
    fs::path resource_dir = root / "resources";
    fs::path data_dir = root / "data";

    Bundle();
    // A runtime that is the machine's node under the bundle's name.
    void add_runtime(const fs::path& path) const;
    // The stand-in service at resource_dir/resources/veldane-api.
    void add_service() const;
    std::shared_ptr<platform::fake::FakeAppHandle> app() const;
};

// Plays one of the page's bridge calls and waits for its answer; the test's thread is the main thread.
platform::fake::FakeReply::Answer dispatch_and_wait(const std::string& name, const platform::Json& args,
                                                    const std::shared_ptr<platform::fake::FakeAppHandle>& app);

}  // namespace veldane::testing
