// The app as its package installs it, started from a root the package was unpacked into, as
// the desktop entry starts it: on the test's X display, with a home and data of its own and
// the unpacked root's share/ among the system's data folders. packaging/test.sh runs it inside
// tools/isolated.
//   installed_app_test <unpacked root>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "child_process.h"
#include "config.h"
#include "sidecar/health_probe.h"
#include "test_support.h"
#include "x11_windows.h"

namespace veldane {
namespace {

using nlohmann::json;
using namespace veldane::testing;

fs::path unpacked_root;

// The processes whose environment holds this entry: the shell, its web processes and the
// sidecar all inherit it.
std::vector<pid_t> processes_with_env(const std::string& entry) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& item : fs::directory_iterator("/proc", error)) {
        const std::string name = item.path().filename();
        if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const pid_t pid = std::stoi(name);
        if (pid == ::getpid() || !process_running(pid)) continue;
        std::string env = read_file(item.path() / "environ");
        std::replace(env.begin(), env.end(), '\0', '\n');
        if (("\n" + env).find("\n" + entry + "\n") != std::string::npos) found.push_back(pid);
    }
    return found;
}

fs::path executable_of(pid_t pid) {
    std::error_code error;
    return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error);
}

// The runtime records each request the service receives: what the test sees of the page's
// traffic without changing a file of the package.
constexpr const char* REQUEST_RECORDER = R"JS(
const channel = require('node:diagnostics_channel');
const { appendFileSync } = require('node:fs');
channel.subscribe('http.server.request.start', ({ request }) => {
  const seen = { method: request.method, url: request.url, origin: request.headers.origin ?? null };
  appendFileSync(process.env.VELDANE_TEST_REQUEST_LOG, JSON.stringify(seen) + '\n');
});
)JS";

class InstalledAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(unpacked_root.empty()) << "usage: installed_app_test <unpacked root>";
        ASSERT_TRUE(display.connected()) << "the test needs an X display; packaging/test.sh starts one";
        write_file(recorder, REQUEST_RECORDER);
    }

    void TearDown() override {
        // A failed test still leaves nothing running.
        for (pid_t pid : processes_with_env(home_entry())) ::kill(pid, SIGKILL);
        if (app && !ended) app->kill_and_reap();
    }

    std::string home_entry() const { return "HOME=" + (root / "home").string(); }

    void start() {
        const fs::path errors = root / "stderr.log";
        int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string system_data = (unpacked_root / "usr" / "share").string() + ":/usr/local/share:/usr/share";
        auto spawned = spawn({.program = unpacked_root / "usr" / "bin" / "veldane-desktop",
                              .env = {{"HOME", (root / "home").string()},
                                      {"XDG_DATA_HOME", (root / "home" / ".local" / "share").string()},
                                      {"XDG_CACHE_HOME", (root / "home" / ".cache").string()},
                                      {"XDG_CONFIG_HOME", (root / "home" / ".config").string()},
                                      {"XDG_DATA_DIRS", system_data},
                                      {"VELDANE_TOKEN_STORE", "memory"},
                                      {"NODE_OPTIONS", "--require " + recorder.string()},
                                      {"VELDANE_TEST_REQUEST_LOG", requests.string()}},
                              .err = Stdio::file(fd)});
        ::close(fd);
        ASSERT_TRUE(spawned) << spawned.error();
        app.emplace(std::move(spawned).value());
    }

    std::vector<json> seen_requests() const {
        std::vector<json> seen;
        for (const auto& line : read_lines(requests)) seen.push_back(json::parse(line));
        return seen;
    }

    X11Display display;
    TempDir root;
    fs::path recorder = root / "record-requests.cjs";
    fs::path requests = root / "requests.jsonl";
    std::optional<ChildProcess> app;
    bool ended = false;
};

TEST_F(InstalledAppTest, StartsFromTheUnpackedRootShowsTheInterfaceAndLeavesNothingWhenClosed) {
    start();
    std::vector<X11Window> windows;
    ASSERT_TRUE(eventually([&] { return (windows = display.windows_titled("Veldane")).size() == 1; }))
        << read_file(root / "stderr.log");
    const X11Window main = windows.front();
    // What the desktop entry's StartupWMClass and Icon name, from the package's icon theme.
    EXPECT_EQ(main.wm_class, (std::pair<std::string, std::string>{"app.veldane.desktop", "app.veldane.desktop"}));
    EXPECT_TRUE(std::ranges::find(main.icon_sizes, std::pair{128, 128}) != main.icon_sizes.end())
        << "no 128 x 128 icon from the package's hicolor folder";

    // The sidecar is the package's runtime running the package's service, in the data directory.
    ASSERT_TRUE(eventually([] { return api_health().ok(); })) << read_file(root / "stderr.log");
    const fs::path runtime =
        unpacked_root / "usr" / "lib" / "veldane" / "binaries" / config::runtime_name_with_triple();
    std::vector<pid_t> sidecars;
    for (pid_t pid : processes_with_env(home_entry()))
        if (executable_of(pid) == runtime) sidecars.push_back(pid);
    ASSERT_EQ(sidecars.size(), 1u);
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(sidecars.front()) / "cwd", error),
              root / "home" / ".local" / "share" / std::string(config::APP_IDENTIFIER));

    // The embedded interface runs in the window and talks to the service from its own origin.
    EXPECT_TRUE(eventually([&] {
        const auto seen = seen_requests();
        return std::ranges::any_of(seen, [](const json& request) { return request["origin"] == "veldane://localhost"; });
    })) << "no request from the page; the service saw: " << json(seen_requests()).dump();
    if (const char* shots = std::getenv("VELDANE_SCREENSHOT_DIR"))
        display.save_png(main.id, fs::path(shots) / "installed-app-1280x860.png");

    display.request_close(main.id);
    std::optional<ExitStatus> status;
    EXPECT_TRUE(eventually([&] {
        if (auto polled = app->try_wait(); polled && polled.value()) status = polled.value();
        return status.has_value();
    }));
    ended = status.has_value();
    EXPECT_TRUE(status && status->success()) << read_file(root / "stderr.log");
    EXPECT_TRUE(eventually([&] { return processes_with_env(home_entry()).empty(); }))
        << processes_with_env(home_entry()).size() << " processes of the app are left";
    EXPECT_FALSE(port_listens(API_PORT));
    EXPECT_TRUE(display.windows_titled("Veldane").empty());
}

}  // namespace
}  // namespace veldane

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc == 2) veldane::unpacked_root = std::filesystem::absolute(argv[1]);
    return RUN_ALL_TESTS();
}
