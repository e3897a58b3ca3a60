/*
 * Helpers for the shell's tests: temporary directories and files, probes for processes and ports,
 * and a fake installation. A Bundle lays out the directories, add_runtime() and add_service() fill
 * them, and app() makes a fake app handle that points to them. The probes tell only about the
 * moment they are called; eventually() repeats such a check until it holds or time runs out.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "entry.h"

namespace veldane::testing {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "veldane-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern must be writable and afterwards holds the real
    // path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken rights away from the directory, and removal would then fail. Errors
    // are ignored because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_file(const fs::path& path) {
    // A file that cannot be opened reads as empty text, which process_running() relies on.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream text(read_file(path));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> supervisor_messages(const fs::path& process_dir) {
    std::vector<std::string> messages;
    for (const auto& line : read_lines(process_dir / "veldane-api.supervisor.log")) {
        auto end_of_stamp = line.find("] ");
        // "[stamp] started" becomes "started"; a line without "] " is kept whole.
        messages.push_back(end_of_stamp == std::string::npos ? line : line.substr(end_of_stamp + 2));
    }
    return messages;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition comes before the clock, so it is tried at least once, even with a limit of
    // zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Signal 0 only checks the target. A refusal for lack of rights still proves that the process
// exists, and so does a zombie, unlike in process_running().
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool port_listens(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool process_running(pid_t pid) {
    // "<pid> (<name>) <state> ...": the name may hold anything but ends at the last ")".
    const std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    const auto end_of_name = stat.rfind(") ");
    // In "12 (a) b) Z 1" the last ") " stands before Z, the state of a zombie, so the answer is
    // false. A process that is gone gives empty text and also false.
    return end_of_name != std::string::npos && end_of_name + 2 < stat.size() && stat[end_of_name + 2] != 'Z';
}

fs::path node_path() { return VELDANE_TEST_NODE; }

fs::path fake_service_dir() { return fs::path(VELDANE_TEST_FIXTURES) / "veldane-api"; }

Bundle::Bundle() {
    // data_dir is not created here, so a test can see whether the product does it.
    fs::create_directories(exe_dir);
    fs::create_directories(resource_dir);
}

void Bundle::add_runtime(const fs::path& path) const {
    // exec puts Node in the shell's place, so it keeps the process id and receives the signals
    // sent to it.
    write_script(path, "exec '" + node_path().string() + "' \"$@\"");
}

void Bundle::add_service() const {
    fs::create_directories(resource_dir / "resources");
    // A copy, so a test can change the service without touching the fixture.
    fs::copy(fake_service_dir(), resource_dir / "resources" / "veldane-api", fs::copy_options::recursive);
}

std::shared_ptr<platform::fake::FakeAppHandle> Bundle::app() const {
    return std::make_shared<platform::fake::FakeAppHandle>(
        platform::fake::Places{.resource_dir = resource_dir, .app_data_dir = data_dir, .executable_dir = exe_dir});
}

platform::fake::FakeReply::Answer dispatch_and_wait(const std::string& name, const platform::Json& args,
                                                    const std::shared_ptr<platform::fake::FakeAppHandle>& app) {
    auto reply = std::make_shared<platform::fake::FakeReply>();
    // Dispatches on the caller's own thread, so no FakeRun is needed; wait() then covers a reply
    // that comes later.
    EXPECT_TRUE(dispatch_command(name, args, reply, app)) << name;
    return reply->wait();
}

}  // namespace veldane::testing
