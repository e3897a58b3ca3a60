// The real GTK shell in real windows on the test's X display, with a stand-in service
// started as the sidecar (fixtures/page-api). Pages report what they saw to that service.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

#include "child_process.h"
#include "config.h"
#include "desktop_stand_ins.h"
#include "sidecar/health_probe.h"
#include "test_support.h"
#include "x11_windows.h"

namespace veldane {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using namespace veldane::testing;

// A project directory as the sidecar launch looks for it: the runtime under binaries/ and
// the stand-in service under resources/veldane-api.
fs::path make_project(const TempDir& root, bool with_runtime) {
    const fs::path project = root / "project";
    fs::create_directories(project / "resources");
    // Each project gets its own copy of the fixture, so runs in different temporary directories
    // share no service files.
    fs::copy(fs::path(VELDANE_TEST_FIXTURES) / "page-api", project / "resources" / "veldane-api",
             fs::copy_options::recursive);
    // Without the runtime the project is complete but for the one file the launch must find;
    // MissingRuntimeEndsTheProcessWithNoWindowAndNoListener relies on that.
    if (with_runtime) {
        // The exec makes node take the place of the script's sh under the same process id. Without
        // it a signal to the started process would end the sh and leave node running.
        write_script(project / "binaries" / config::runtime_name_with_triple(),
                     "exec '" + node_path().string() + "' \"$@\"");
    }
    return project;
}

// A page under the asset origin; report() sends what it saw to the stand-in service once the
// shell says the service is up, as the interface waits for it.
fs::path make_pages(const TempDir& root, const std::string& script) {
    const fs::path pages = root / "pages";
    // A failed api_health is swallowed in started, so reports are still sent when the command is
    // refused. settle turns either outcome into an object with ok or error, which lets a test
    // compare a rejection like any other value. The test's script is placed last, where report,
    // settle and started are already defined.
    write_file(pages / "index.html",
               "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
               "const started = window.__VELDANE__.invoke('api_health').catch(() => {});\n"
               "const report = (kind, value) => started.then(() => fetch('http://127.0.0.1:8787/report',"
               " { method: 'POST', body: JSON.stringify({ kind, value }) }));\n"
               "const settle = (promise) => promise.then((ok) => ({ ok }),"
               " (error) => ({ error: String((error && error.message) || error) }));\n" +
                   script + "\n</script></body></html>");
    return pages;
}

// One run of the application with its own data, cache and configuration places.
class App {
public:
    // The directory behind root must outlive the App, which keeps only its path. Two Apps on the
    // same root, one after the other, see the same data, which is how the restart tests work.
    App(const TempDir& root, const fs::path& project, const std::optional<fs::path>& pages = std::nullopt,
        std::vector<std::pair<std::string, std::string>> env = {})
        : root_(root.path()) {
        const fs::path errors = root_ / "stderr.log";
        // O_TRUNC gives a second run on the same root an empty log, so errors() speaks of the
        // latest run only. O_CLOEXEC keeps this descriptor itself from being inherited across an
        // exec.
        int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<std::string> args{project.string()};
        if (pages) args.push_back(pages->string());
        env.insert(env.begin(), {{"XDG_DATA_HOME", (root_ / "data").string()},
                                 {"XDG_CACHE_HOME", (root_ / "cache").string()},
                                 {"XDG_CONFIG_HOME", (root_ / "config").string()}});
        auto spawned =
            spawn({.program = VELDANE_WINDOW_HARNESS, .args = args, .env = env, .err = Stdio::file(fd)});
        ::close(fd);
        // The test's copy of the descriptor is already closed here, on success and failure alike.
        // Throwing from the constructor means the destructor does not run, so no half-started App
        // has to be ended.
        if (!spawned) throw std::runtime_error(spawned.error());
        child_.emplace(std::move(spawned).value());
    }

    // A test that leaves the app running ends it and its sidecar, which would otherwise
    // outlive the shell as a user's quit leaves it.
    ~App() {
        // The check of child_ comes first because ended() dereferences it. A run that has already
        // ended needs nothing more.
        if (!child_ || ended()) return;
        std::error_code missing;
        // sidecar() waits for the pid file and fails the test if it never comes, so it is asked
        // only when the file is there. The error_code overload keeps a failing lookup from
        // throwing out of the destructor.
        if (fs::exists(process_dir() / "service.pid", missing)) ::kill(sidecar(), SIGKILL);
        child_->kill_and_reap();
    }

    fs::path process_dir() const { return root_ / "data" / std::string(config::APP_IDENTIFIER); }
    std::optional<pid_t> child_pid() const { return child_ ? std::optional<pid_t>(child_->pid()) : std::nullopt; }
    std::string errors() const { return read_file(root_ / "stderr.log"); }

    // Does not block. The first exit status seen is kept in status_, so later calls answer from
    // there instead of polling a child that was already waited for. A failed poll reads as not
    // ended yet.
    std::optional<ExitStatus> ended() {
        if (!status_) {
            auto polled = child_->try_wait();
            if (polled && polled.value()) status_ = polled.value();
        }
        return status_;
    }

    // A run that never ends fails the test through the EXPECT and still yields a status, so the
    // caller's own checks go on instead of dereferencing an empty optional.
    ExitStatus wait_for_end() {
        EXPECT_TRUE(eventually([&] { return ended().has_value(); }));
        return ended().value_or(ExitStatus{-1});
    }

    // Reads the whole file anew on each call, in the order of its lines, so a polling loop sees
    // reports that came in since its last look.
    std::vector<json> reports() const {
        std::vector<json> found;
        for (const auto& line : read_lines(process_dir() / "reports.jsonl")) found.push_back(json::parse(line));
        return found;
    }

    // The value of the first report of this kind, waiting for it.
    json report(const std::string& kind) const {
        // Stays null if no such report comes in time. As the first match wins, a page that reports
        // one kind several times needs numbered kinds such as asked-1 and asked-2, or a test that
        // walks reports() itself.
        json value;
        EXPECT_TRUE(eventually([&] {
            // The assignment and the true are joined by a comma: the value is stored, then the
            // condition is met.
            for (const auto& report : reports())
                if (report["kind"] == kind) return value = report["value"], true;
            return false;
        })) << "no report " << kind;
        return value;
    }

    // The stand-in's process id, once it has written it.
    pid_t sidecar() const {
        std::string pid;
        // An empty text counts as not written yet, which covers both a file still to come and one
        // created but not filled.
        EXPECT_TRUE(eventually([&] { return !(pid = read_file(process_dir() / "service.pid")).empty(); }));
        return pid.empty() ? -1 : std::stoi(pid);
    }

    // As a crash or the end of the desktop session would end it.
    void kill_shell() {
        ::kill(child_->pid(), SIGKILL);
        // Reaps the killed child and records its status, so the destructor finds the run ended and
        // does not signal the sidecar, whose fate is what the test is watching.
        wait_for_end();
    }

private:
    fs::path root_;
    // Empty until the spawn has succeeded, as there is no child to hold before that.
    std::optional<ChildProcess> child_;
    std::optional<ExitStatus> status_;
};

// Gives each test a fresh root directory and the suite's shared display connection. The root is a
// member, so it is removed only after the test body's App objects are gone.
class WindowTest : public ::testing::Test {
protected:
    // One connection for the whole suite: Xvfb resets itself whenever its last client leaves.
    static void SetUpTestSuite() { display_ = new X11Display(); }
    static void TearDownTestSuite() { delete display_; }

    // A fatal failure in SetUp keeps googletest from running the test body, so no test starts an
    // app without a display to look at.
    void SetUp() override {
        ASSERT_TRUE(display.connected()) << "the window tests need an X display; ./dev test starts one";
    }

    // The one mapped window with this title, once it is there.
    X11Window window_titled(const std::string& title) {
        // Waits for exactly one match: no window and two windows with the title both keep it
        // polling. The result is a snapshot of that moment, so a test that waits for a new size
        // has to ask again. After a timeout it is the first match or an empty X11Window.
        std::vector<X11Window> found;
        EXPECT_TRUE(eventually([&] { return (found = display.windows_titled(title)).size() == 1; }))
            << found.size() << " windows titled " << title;
        return found.empty() ? X11Window{} : found.front();
    }

    void expect_centred(const X11Window& window, int width, int height) {
        // Half of what the window leaves free on each axis: on a 1920 x 1080 screen, 1280 x 860
        // must stand at 320, 110.
        const auto [screen_width, screen_height] = display.screen_size();
        EXPECT_EQ(window.width, width);
        EXPECT_EQ(window.height, height);
        EXPECT_EQ(window.x, (screen_width - width) / 2);
        EXPECT_EQ(window.y, (screen_height - height) / 2);
    }

    static inline X11Display* display_ = nullptr;
    // Bound when googletest constructs the fixture for a test, which is after SetUpTestSuite has
    // filled the pointer.
    X11Display& display = *display_;
    TempDir root;
};

TEST_F(WindowTest, StartsWithTheMainWindowAndStopsTheSidecarWhenItCloses) {
    App app(root, make_project(root, true));
    X11Window main = window_titled("Veldane");
    expect_centred(main, 1280, 860);
    EXPECT_EQ(main.min_size, (std::pair{960, 700}));
    EXPECT_EQ(main.max_size, std::nullopt);
    ASSERT_FALSE(main.icon_sizes.empty());
    EXPECT_EQ(main.icon_sizes.front(), (std::pair{32, 32}));
    // The desktop entry's StartupWMClass, so a task bar groups the windows under it.
    EXPECT_EQ(main.wm_class, (std::pair<std::string, std::string>{"app.veldane.desktop", "app.veldane.desktop"}));
    // The window may show while the setup hook still waits for the sidecar.
    EXPECT_TRUE(eventually([] { return api_health().ok(); }));
    // Read while the app runs, so that the very same process can be looked for after the close.
    const pid_t sidecar = app.sidecar();

    display.request_close(main.id);

    EXPECT_TRUE(app.wait_for_end().success());
    // Stricter than process_running: a sidecar that ended but was never reaped would still be
    // found here.
    EXPECT_FALSE(process_exists(sidecar));
    EXPECT_FALSE(api_health().ok());  // the port is free
    EXPECT_TRUE(display.windows_titled("Veldane").empty());
}

// Where the app keeps how the main window stood, in the data place App gives it.
fs::path window_state_file(const TempDir& root) {
    // Takes the root instead of an App, so a test can put a record in place before the first
    // start.
    return root / "data" / std::string(config::APP_IDENTIFIER) / "window-state.json";
}

// Parses without exceptions: an absent or broken record becomes a discarded value, which equals no
// expected record and so fails the comparison instead of throwing.
json kept_state(const TempDir& root) { return json::parse(read_file(window_state_file(root)), nullptr, false); }

TEST_F(WindowTest, TheMainWindowOpensAtTheSizeItHadWhenLastClosedWithinItsMinimumAndTheScreen) {
    // One project and one root serve all the starts here; only the record in the data directory
    // differs between them.
    const fs::path project = make_project(root, true);
    {
        App app(root, project);
        const X11Window main = window_titled("Veldane");
        display.resize(main.id, 1100, 760);
        // The resize request is carried out in its own time, so the window is looked up again
        // until it has the new width. A close sent earlier could record the old size.
        ASSERT_TRUE(eventually([&] { return window_titled("Veldane").width == 1100; }));
        display.request_close(main.id);
        EXPECT_TRUE(app.wait_for_end().success());
        EXPECT_EQ(kept_state(root), json({{"width", 1100}, {"height", 760}, {"maximized", false}}));
    }
    // The upper bound is whatever the test's display has, so the expected size of the oversized
    // case is taken from there.
    const auto [screen_width, screen_height] = display.screen_size();
    struct Start {
        const char* what;
        std::string kept;  // the file as a last close left it; empty: the one the run above left
        int width, height;
    };
    // The first case has to stay first: it reads the record left by the run above, while each
    // later one writes its own. In the third, 500 x 400 is raised on both sides to 960 x 700, and
    // its missing maximized key counts as false.
    const std::vector<Start> starts = {
        {"the size it had", "", 1100, 760},
        {"never larger than the screen", R"({"width": 4000, "height": 3000, "maximized": false})", screen_width,
         screen_height},
        {"never smaller than its minimum", R"({"width": 500, "height": 400})", 960, 700},
        {"a file without a size: the first start's", R"({"width": "wide", "height": 700})", 1280, 860},
        {"a file that is no record: the first start's", "{\"width\": 1100,", 1280, 860},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        // The close at the end of each round writes a record of its own, so a case that names a
        // text must replace the file before its start.
        if (!start.kept.empty()) write_file(window_state_file(root), start.kept);
        App app(root, project);
        const X11Window main = window_titled("Veldane");
        expect_centred(main, start.width, start.height);
        EXPECT_FALSE(main.maximized);
        // Closed and waited for inside the loop, so the next start cannot meet a shell that is
        // still running.
        display.request_close(main.id);
        EXPECT_TRUE(app.wait_for_end().success());
    }
}

TEST_F(WindowTest, AWindowClosedMaximisedOpensMaximisedAndKeepsItsOwnSize) {
    const fs::path project = make_project(root, true);
    // Written before any start, so the first run already opens from a kept record. Its 1200 x 800
    // is the size that has to survive both runs.
    write_file(window_state_file(root), R"({"width": 1200, "height": 800, "maximized": true})");
    {
        App app(root, project);
        const X11Window main = window_titled("Veldane");
        // Proves that the flag in the record reached the window; the rest of the block checks what
        // the close writes back.
        EXPECT_TRUE(main.maximized);
        // As a window manager fills the screen with a maximised window.
        const auto [screen_width, screen_height] = display.screen_size();
        display.resize(main.id, screen_width, screen_height);
        // Only once the window really fills the screen does the close test anything: the size at
        // hand is then the screen's, and the record must not take it over.
        ASSERT_TRUE(eventually([&] { return window_titled("Veldane").width == screen_width; }));
        display.request_close(main.id);
        EXPECT_TRUE(app.wait_for_end().success());
        // The screen's size is not kept. The record still has the 1200 x 800 the window had before
        // it was maximised.
        EXPECT_EQ(kept_state(root), json({{"width", 1200}, {"height", 800}, {"maximized", true}}));
    }
    {
        // Starts from the record the first run wrote, not from the one the test wrote.
        App app(root, project);
        const X11Window main = window_titled("Veldane");
        EXPECT_TRUE(main.maximized);
        // Un-maximising comes before the resize, so the new size is that of an ordinary window and
        // may be recorded as its own.
        display.unmaximize(main.id);
        display.resize(main.id, 1200, 800);
        ASSERT_TRUE(eventually([&] { return window_titled("Veldane").width == 1200; }));
        display.request_close(main.id);
        EXPECT_TRUE(app.wait_for_end().success());
        // Same size as before, now with maximized false: the flag follows the state at the last
        // close.
        EXPECT_EQ(kept_state(root), json({{"width", 1200}, {"height", 800}, {"maximized", false}}));
    }
}

// The built interface, served as the shell serves it, with a script that reports what the
// first Clean Up frame shows once its fonts are in, and again after each resize: whether the
// sample Reddit's notice is there and clear of the top bar's controls.
fs::path built_interface_with_report(const TempDir& root) {
    // The reporter goes into a copy under the test's root, so the built interface itself stays as
    // the build left it.
    const fs::path pages = root / "pages";
    fs::copy(VELDANE_INTERFACE_DIST, pages, fs::copy_options::recursive);
    std::string index = read_file(pages / "index.html");
    // check looks for the heading every 50 ms and gives up after 20 seconds, still reporting, so a
    // missing heading shows as shown: false and not as a missing report. The nested animation
    // frames let one frame be drawn before anything is measured. overlap compares strictly: boxes
    // that merely touch, one ending at 100 and the next starting at 100, are clear. A control that
    // cannot be found makes noticeClear false.
    const std::string reporter = R"JS(<script>
const started = performance.now();
const drawn = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const layout = (heading) => {
  const root = document.documentElement;
  const notice = document.querySelector('[role="status"][aria-label="Sample Reddit"]');
  const controls = [document.getElementById('account-switcher'),
    [...document.querySelectorAll('button')].find((button) => button.textContent === 'Start cleanup')];
  return { shown: !!heading, width: innerWidth, overflow: root.scrollWidth - root.clientWidth,
    scheme: matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light',
    notice: !!notice,
    noticeClear: !!notice && controls.every((control) => control && !overlap(notice.getBoundingClientRect(), control.getBoundingClientRect())) };
};
const report = (kind, value) => fetch('http://127.0.0.1:8787/report', { method: 'POST', body: JSON.stringify({ kind, value }) });
const check = async () => {
  const heading = [...document.querySelectorAll('h1, h2')].find((h) => h.textContent === 'Choose what to clean');
  if (!heading && performance.now() - started < 20000) return setTimeout(check, 50);
  await document.fonts.ready;
  await drawn();
  report('cleanup', layout(heading));
  addEventListener('resize', () => drawn().then(() => report('resized', layout(heading))));
};
check();
</script></body>)JS";
    // Puts the reporter in place of the first closing body tag. The reporter text ends with that
    // tag itself, so the page stays well formed.
    index.replace(index.find("</body>"), std::string("</body>").size(), reporter);
    write_file(pages / "index.html", index);
    return pages;
}

TEST_F(WindowTest, TheBuiltInterfaceShowsCleanUpAndTheSampleNoticeWithinTheWindowInEitherScheme) {
    // The interface comes from a separate build step, so its absence skips the test instead of
    // failing it.
    if (!fs::exists(fs::path(VELDANE_INTERFACE_DIST) / "index.html"))
        GTEST_SKIP() << "the interface is not built; ./dev test builds it first";
    // In the desktop portal's colour-scheme setting 1 stands for dark and 2 for light.
    for (const auto& [scheme, portal_value] : {std::pair{"light", 2u}, std::pair{"dark", 1u}}) {
        SCOPED_TRACE(scheme);
        // A root for each scheme, so the second run finds neither the window size nor the reports
        // of the first.
        TempDir run_root;
        SettingsPortal portal;
        // Offered before the app starts, since the scheme is judged from the first frame.
        portal.offer(portal_value);
        // As ./dev run starts it for the sample Reddit; the stand-in service never says which
        // Reddit it talks to, so the page has only the shell's word.
        const std::string sample = "http://127.0.0.1:9";
        App app(run_root, make_project(run_root, true), built_interface_with_report(run_root),
                {{"DBUS_SESSION_BUS_ADDRESS", portal.bus_address()},
                 {"VELDANE_REDDIT_AUTH_BASE", sample},
                 {"VELDANE_REDDIT_API_BASE", sample}});
        X11Window main = window_titled("Veldane");

        // Comes only after the fonts have loaded and a frame was drawn, so the measurements and
        // the screenshot below show the finished layout.
        const json seen = app.report("cleanup");
        EXPECT_EQ(seen["shown"], true) << "no \"Choose what to clean\" heading";
        // In CSS pixels; equal to the window's configured width, so the page is not scaled.
        EXPECT_EQ(seen["width"], 1280);
        EXPECT_LE(seen["overflow"].get<int>(), 0) << "the page is wider than the window";
        EXPECT_EQ(seen["scheme"], scheme);
        EXPECT_EQ(seen["notice"], true) << "the sample Reddit's notice is missing from the first frame";
        EXPECT_EQ(seen["noticeClear"], true) << "the notice runs under the top bar at 1280 px";
        // The names tell scheme and size apart, as in webkit-cleanup-dark-1280x860.png, so the
        // four pictures of a full test do not overwrite each other.
        const auto shoot = [&](const std::string& size) {
            const fs::path screenshot =
                fs::path(VELDANE_SCREENSHOT_DIR) / ("webkit-cleanup-" + std::string(scheme) + "-" + size + ".png");
            EXPECT_TRUE(display.save_png(main.id, screenshot)) << screenshot;
        };
        shoot("1280x860");

        // The main window's minimum, where the top bar has the least room for the notice.
        display.resize(main.id, 960, 700);
        json resized;
        EXPECT_TRUE(eventually([&] {
            // The width is checked as well as the kind, because a resize event can report a width
            // on the way to the final one, and report() would settle for the first.
            for (const auto& report : app.reports())
                if (report["kind"] == "resized" && report["value"]["width"] == 960) return resized = report["value"], true;
            return false;
        })) << "the page never drew at 960 px";
        EXPECT_LE(resized["overflow"].get<int>(), 0) << "the page is wider than the window at 960 px";
        EXPECT_EQ(resized["noticeClear"], true) << "the notice runs under the top bar at 960 px";
        shoot("960x700");
        display.request_close(main.id);
        EXPECT_TRUE(app.wait_for_end().success());
    }
}

// The scheme the page saw when its script first ran, then each it was told of.
const std::string SCHEME_REPORTER = R"JS(
    const dark = matchMedia("(prefers-color-scheme: dark)");
    const scheme = () => (dark.matches ? "dark" : "light");
    const first = scheme();
    dark.addEventListener("change", () => report("scheme", scheme()));
    report("first-scheme", first);)JS";

// Goes through all reports in order, so the latest scheme wins whether it was the first seen or a
// change. Nothing before the page has reported any.
std::optional<std::string> last_scheme(const App& app) {
    std::optional<std::string> last;
    for (const auto& report : app.reports())
        if (report["kind"] == "first-scheme" || report["kind"] == "scheme") last = report["value"];
    return last;
}

// Each case sets a portal answer against GTK's own settings. The portal's preference wins where it
// has one; without one, or without a portal, GTK's theme or dark preference decides.
TEST_F(WindowTest, ThePageFollowsTheDesktopsColourScheme) {
    struct Start {
        const char* what;
        bool portal;                                // whether a portal answers at all
        std::optional<std::uint32_t> color_scheme;  // its value; nothing: it has no such setting
        std::string gtk_settings;                   // a line of GTK's settings.ini
        std::string gtk_theme;                      // GTK_THEME
        const char* scheme;                         // at start; the opposite after a change, GTK's after 0
        const char* gtk_scheme;
    };
    const std::vector<Start> starts = {
        {"the portal prefers dark over GTK's light", true, 1, "", "", "dark", "light"},
        {"the portal prefers light over a dark GTK theme", true, 2, "gtk-theme-name=Adwaita-dark", "", "light", "dark"},
        {"the portal prefers light over GTK_THEME", true, 2, "", "Adwaita:dark", "light", "dark"},
        {"no preference: GTK's dark preference", true, 0, "gtk-application-prefer-dark-theme=1", "", "dark", "dark"},
        {"no such setting: GTK's light", true, std::nullopt, "", "", "light", "light"},
        {"no portal: a theme name ending in -DARK", false, std::nullopt, "gtk-theme-name=Adwaita-DARK", "", "dark",
         "dark"},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        TempDir run_root;
        SettingsPortal portal;
        // With no portal offered the app is still given this bus, so it finds none there instead
        // of reaching the real desktop's.
        if (start.portal) portal.offer(start.color_scheme);
        // The path follows XDG_CONFIG_HOME as App sets it, and the file has to exist before the
        // app starts for GTK to read it.
        if (!start.gtk_settings.empty())
            write_file(run_root / "config" / "gtk-3.0" / "settings.ini", "[Settings]\n" + start.gtk_settings + "\n");
        std::vector<std::pair<std::string, std::string>> env{{"DBUS_SESSION_BUS_ADDRESS", portal.bus_address()}};
        // Left out altogether when the case has none, since an empty GTK_THEME would still be a
        // variable that is set.
        if (!start.gtk_theme.empty()) env.emplace_back("GTK_THEME", start.gtk_theme);
        App app(run_root, make_project(run_root, true), make_pages(run_root, SCHEME_REPORTER), env);

        // The page's first script already ran in the desktop's scheme.
        EXPECT_EQ(app.report("first-scheme"), start.scheme);
        // Changes are played only where the portal had a value at the start. The other cases end
        // with the scheme seen first.
        if (start.portal && start.color_scheme) {
            // In the case of GTK's dark preference the page starts dark with value 0, change(2)
            // turns it light, and change(0) leaves the choice to GTK again, which brings it back
            // to dark.
            const bool dark = std::string(start.scheme) == "dark";
            portal.change(dark ? 2 : 1);
            EXPECT_TRUE(eventually([&] { return last_scheme(app) == (dark ? "light" : "dark"); }));
            portal.change(0);
            EXPECT_TRUE(eventually([&] { return last_scheme(app) == start.gtk_scheme; }));
        }
        display.request_close(window_titled("Veldane").id);
        EXPECT_TRUE(app.wait_for_end().success());
    }
}

TEST_F(WindowTest, AnExportIsSavedWhereTheSaveDialogChoseAndThePageIsToldWhere) {
    SettingsPortal portal;
    // The portal is there for its save dialog; it has no colour scheme to offer.
    portal.offer(std::nullopt);
    const fs::path chosen = root / "chosen";
    fs::create_directories(chosen);
    const std::string address = "http://127.0.0.1:8787/api/archive/exports/" + std::string(43, 'A');
    // The page saves once and reports, then asks may-complete every 50 ms until the answer is 200,
    // and saves again. The pause lets the test check the first export and change the dialog's
    // answer before the second is asked for.
    const fs::path pages = make_pages(root,
        "const save = () => settle(window.__VELDANE__.invoke('save_download', { url: '" + address + "' }));\n"
        "const mayGoOn = async () => { while ((await fetch('http://127.0.0.1:8787/may-complete')).status !== 200)"
        " await new Promise((wait) => setTimeout(wait, 50)); };\n"
        "started.then(save).then((saved) => report('saved', saved)).then(mayGoOn).then(save)"
        ".then((again) => report('cancelled', again));");
    // Set before the app starts, because the page asks for the first save as soon as the service
    // is up.
    portal.answer_saves_in(chosen);
    App app(root, make_project(root, true), pages,
            {{"DBUS_SESSION_BUS_ADDRESS", portal.bus_address()}, {"GTK_USE_PORTAL", "1"}});

    const fs::path written = chosen / "veldane-saved-copies-2026-03-01.csv";
    // The page is told the full path, made of the chosen folder and the suggested file name.
    EXPECT_EQ(app.report("saved"), json({{"ok", {{"path", written.string()}}}}));
    // The whole content is compared, line ending included, so a changed or cut download would
    // show.
    EXPECT_EQ(read_file(written), "saved_at,service,type,subreddit,title,text,permalink,action,item_id\r\n");
    const auto asked = portal.saves_asked();
    // Must be fatal: front() on an empty list is undefined.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().title, "Export saved copies");
    EXPECT_EQ(asked.front().current_name, "veldane-saved-copies-2026-03-01.csv");

    // The person closes the next dialog without choosing: nothing is written.
    portal.answer_saves_in(std::nullopt);
    // The first export has to go, or the folder could not be found empty at the end.
    fs::remove(written);
    // Lets the page out of its waiting loop, so it comes last: by now the dialog's answer is
    // switched and the folder is empty.
    write_file(app.process_dir() / "complete.flag", "");
    EXPECT_EQ(app.report("cancelled"), json({{"ok", {{"cancelled", true}}}}));
    // The second save did open a dialog; it was not refused before the person was asked.
    EXPECT_EQ(portal.saves_asked().size(), 2u);
    EXPECT_TRUE(fs::is_empty(chosen));
    display.request_close(window_titled("Veldane").id);
    EXPECT_TRUE(app.wait_for_end().success());
}

// The export reader's worker script, as the build named it under /assets/.
std::optional<std::string> export_worker_path() {
    // The build puts a part of its own between exportWorker- and .js, so the name is searched for:
    // exportWorker-abc.js would give /assets/exportWorker-abc.js. A missing directory throws,
    // which is why the caller checks for the built interface first.
    for (const auto& item : fs::directory_iterator(fs::path(VELDANE_INTERFACE_DIST) / "assets")) {
        const std::string name = item.path().filename().string();
        if (name.starts_with("exportWorker-") && name.ends_with(".js")) return "/assets/" + name;
    }
    return std::nullopt;
}

TEST_F(WindowTest, TheExportReaderRunsInItsWorkerUnderTheAssetOrigin) {
    if (!fs::exists(fs::path(VELDANE_INTERFACE_DIST) / "index.html"))
        GTEST_SKIP() << "the interface is not built; ./dev test builds it first";
    const auto worker = export_worker_path();
    // Fatal because the page's text below dereferences the path.
    ASSERT_TRUE(worker) << "no exportWorker-*.js in the built interface";
    // Only the page is the test's: the worker script comes from the shell's embedded table.
    const fs::path pages = root / "pages";
    // The worker is given 30000 rows with ids c0 to c29999, each with a comma inside a quoted
    // body, so a reader that split on every comma would misread them. Progress percents are
    // gathered in seen and sent along with the result; a worker that fails to load or throws is
    // reported as an error under the same kind.
    write_file(pages / "index.html",
               "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
               "const report = (kind, value) => fetch('http://127.0.0.1:8787/report',"
               " { method: 'POST', body: JSON.stringify({ kind, value }) });\n"
               "const csv = 'id,permalink,link,parent,body\\n' + Array.from({ length: 30000 }, (_, i) =>"
               " `c${i},p,l,t3_x,\"some, text\"`).join('\\n');\n"
               "const worker = new Worker('" + *worker + "', { type: 'module' });\n"
               "const seen = [];\n"
               "worker.onerror = (event) => report('reader', { error: event.message || 'error' });\n"
               "worker.onmessage = ({ data }) => {\n"
               "  if (data.progress) return seen.push(data.progress.percent);\n"
               "  const { ok, comments, fullnames } = data.reading;\n"
               "  report('reader', { origin: location.origin, ok, comments, last: fullnames[fullnames.length - 1], percents: seen });\n"
               "};\n"
               "worker.postMessage({ files: [new File([csv], 'comments.csv')] });\n"
               "</script></body></html>");
    App app(root, make_project(root, true), pages);

    const json seen = app.report("reader");
    // Shows that the page, and with it the worker's module script, ran under the shell's own
    // origin.
    EXPECT_EQ(seen["origin"], "veldane://localhost") << seen.dump();
    EXPECT_EQ(seen["ok"], true) << seen.dump();
    EXPECT_EQ(seen["comments"], 30000);
    // The last row's id, c29999, with t1_ put before it: the file was read to its end and in
    // order.
    EXPECT_EQ(seen["last"], "t1_c29999");
    EXPECT_EQ(seen["percents"].front(), 0);
    // Together with the 0 in front this shows progress from start to finish, whatever steps lie
    // between.
    EXPECT_EQ(seen["percents"].back(), 100);
}

// A run's asks of the desktop from a page, against stand-ins on the app's own session bus.
constexpr const char* RUN_DESKTOP_PAGE = R"(
const bridge = window.__VELDANE__;
const ended = { title: 'Cleanup finished', body: '3 deleted.' };
window.addEventListener('veldane://show-view', (event) => report('show-view', event.detail));
settle(bridge.invoke('run_activity', { active: true, reason: 'Veldane is cleaning up your Reddit history' }))
  .then((answer) => report('awake', answer));
const inFront = () => {
  if (!document.hasFocus()) return setTimeout(inFront, 20);
  window.addEventListener('blur', () => settle(bridge.invoke('notify', ended)).then((answer) => report('notify-behind', answer)));
  settle(bridge.invoke('notify', ended)).then((answer) => report('notify-in-front', answer));
};
inFront();
)";

// The web process's id, as the one child of the shell that runs WebKit's web process.
std::optional<pid_t> web_process_of(pid_t shell) {
    // Walks the numbered entries of /proc, one for each process; names with anything but digits in
    // them are not processes.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(entry.path() / "stat");
        // The name stands in brackets and may itself hold spaces or brackets, so the fields are
        // counted from the last closing bracket.
        const auto end_of_name = stat.rfind(") ");
        // The kernel keeps 15 characters of a process name, so WebKitWebProcess appears without
        // its last letter. A process that ended before its stat was read has no closing bracket to
        // find and is passed over too.
        if (end_of_name == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
        // Skips the bracket and the space. From 812 (WebKitWebProces) S 790 the stream gives the
        // state S and the parent 790.
        std::istringstream rest(stat.substr(end_of_name + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        // Other WebKit applications may be running on the machine; only the shell's own child is
        // wanted.
        if (parent == shell) return std::stoi(name);
    }
    return std::nullopt;
}

TEST_F(WindowTest, ARunsAsksReachTheDesktopAndANotificationsClickShowsItsView) {
    StandInDesktop desktop;
    desktop.add_gnome();
    desktop.add_notifications();
    // Both the session and the system bus are replaced, so nothing the app asks for reaches the
    // machine's real desktop.
    App app(root, make_project(root, true), make_pages(root, RUN_DESKTOP_PAGE),
            {{"DBUS_SESSION_BUS_ADDRESS", desktop.session.address()}, {"DBUS_SYSTEM_BUS_ADDRESS", desktop.system.address()}});
    const X11Window main = window_titled("Veldane");

    EXPECT_EQ(app.report("awake"), (json{{"ok", {{"awake", true}}}}));
    // Compares the whole list, so a second or differently worded request would fail as well.
    EXPECT_EQ(desktop.gnome->calls(),
              std::vector<std::string>{"Inhibit ('app.veldane.desktop', 0, 'Veldane is cleaning up your Reddit history', 12)"});
    // Nobody needs word of a run they are looking at.
    EXPECT_EQ(app.report("notify-in-front"), (json{{"ok", {{"shown", false}}}}));
    // Takes the focus from the window. The page's blur listener then sends the same notification
    // again, this time with nobody looking.
    display.focus_nothing();
    EXPECT_EQ(app.report("notify-behind"), (json{{"ok", {{"shown", true}}}}));
    std::vector<std::string> notified;
    // The notification service may be asked other things too, so only calls that begin with Notify
    // are gathered.
    EXPECT_TRUE(eventually([&] {
        for (const auto& call : desktop.notifications->calls())
            if (call.starts_with("Notify")) notified.push_back(call);
        return !notified.empty();
    }));
    // Fatal, as the next check reads the first element.
    ASSERT_FALSE(notified.empty());
    EXPECT_NE(notified[0].find("'Cleanup finished', '3 deleted.'"), std::string::npos) << notified[0];

    // The click has two effects to check: the page hears which view to show, and the window gets
    // back the focus taken from it above.
    desktop.click_notification();
    EXPECT_EQ(app.report("show-view"), (json{{"view", "cleanup"}}));
    EXPECT_TRUE(eventually([&] { return display.has_focus(main.id); })) << "the window came to the front";

    // A page whose web process is gone runs nothing: the computer may sleep again.
    const auto web_process = app.child_pid() ? web_process_of(*app.child_pid()) : std::nullopt;
    // Stops here if the process was not found, since the pid is dereferenced for the signal.
    ASSERT_TRUE(web_process);
    ::kill(*web_process, SIGKILL);
    // The Inhibit from the start plus one more call. The page cannot have asked for it, as its
    // process is dead, so the shell itself let go.
    EXPECT_TRUE(eventually([&] { return desktop.gnome->calls().size() == 2; }));
    EXPECT_EQ(desktop.gnome->calls().back(), "Uninhibit (7,)");
}

TEST_F(WindowTest, AWindowWithoutItsLockStartsAndTellsItsPage) {
    // The second round is the counterpart: with the folder free to be made, the page must be told
    // false, so the flag really follows the lock.
    for (bool spoiled : {true, false}) {
        TempDir run_root;
        const fs::path home = run_root / "home";
        fs::create_directories(home / ".local" / "state");
        // A file where the lock's folder belongs.
        if (spoiled) write_file(home / ".local" / "state" / ("veldane-" + std::to_string(::geteuid())), "");
        // HOME is the prepared directory, so the lock is looked for there and the real home is
        // left alone.
        App app(run_root, make_project(run_root, true),
                make_pages(run_root, "report('lock', window.__VELDANE__.instanceLockUnavailable === true);"),
                {{"HOME", home.string()}});
        // The page's script still runs with the lock spoiled, and the close below must succeed
        // too: the missing lock is told, not fatal.
        EXPECT_EQ(app.report("lock"), spoiled) << "spoiled: " << spoiled;
        display.request_close(window_titled("Veldane").id);
        EXPECT_TRUE(app.wait_for_end().success());
    }
}

TEST_F(WindowTest, MissingRuntimeEndsTheProcessWithNoWindowAndNoListener) {
    // The project has the service but no runtime, so the failure comes from the launch during
    // setup.
    App app(root, make_project(root, false));
    const ExitStatus status = app.wait_for_end();
    EXPECT_FALSE(status.success());
    // Read after the process has ended, so the log is complete. The newline in the text shows that
    // the message ends there.
    EXPECT_NE(app.errors().find("Failed to setup app: Could not find bundled Veldane Node sidecar.\n"),
              std::string::npos)
        << app.errors();
    // Nothing can appear any more once the process has ended, so a single look is enough here and
    // for the port.
    EXPECT_TRUE(display.windows_titled("Veldane").empty());
    EXPECT_FALSE(api_health().ok());
}

TEST_F(WindowTest, WithoutADisplayTheShellCannotRun) {
    // Both display variables are emptied for the app alone; the test keeps its own connection and
    // can run the next tests.
    App app(root, make_project(root, true), std::nullopt, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_FALSE(app.wait_for_end().success());
    EXPECT_NE(app.errors().find("failed to run Veldane desktop shell: "), std::string::npos) << app.errors();
    // The display is needed before the sidecar: the failure must come early enough that no service
    // was ever started.
    EXPECT_FALSE(fs::exists(app.process_dir() / "service.pid"));  // no sidecar was started
}

TEST_F(WindowTest, PageCommandsAnswerOnlyTrustedPages) {
    // Each step is awaited, so the reports come in this order and the page leaves only when the
    // last is through. The unknown command has a form a page might try in order to reach the
    // window directly, and the bad one lacks its url.
    App app(root, make_project(root, true), make_pages(root, R"JS(
        (async () => {
          const bridge = window.__VELDANE__;
          await report("bridge", { token: bridge.apiToken, frozen: Object.isFrozen(bridge) });
          await report("health", await settle(window.__VELDANE__.invoke("api_health")));
          await report("unknown", await settle(window.__VELDANE__.invoke("plugin:window|set_size", { width: 10 })));
          const badArgs = window.__VELDANE__.invoke("open_embedded_authenticator", { provider: "reddit" });
          await report("bad-args", await settle(badArgs));
          // Leaving the page cancels reports still on their way, hence the awaits.
          location.href = "http://127.0.0.1:8787/outside";
        })();)JS"));

    // The run's secret, the same the sidecar was given, is there before the page's scripts.
    const json bridge = app.report("bridge");
    // value() gives an empty text if the token is missing, so that fails the match instead of
    // throwing. 64 hexadecimal digits stand for 32 bytes.
    EXPECT_TRUE(std::regex_match(bridge.value("token", ""), std::regex("[0-9a-f]{64}"))) << bridge;
    // Also fails on a bridge the page's scripts could alter, as frozen must be true.
    EXPECT_EQ(bridge, json({{"token", read_file(app.process_dir() / "api-token.txt")}, {"frozen", true}}));
    EXPECT_EQ(app.report("health"), json({{"ok", "ready"}}));
    EXPECT_EQ(app.report("unknown"), json({{"error", "Unknown command: plugin:window|set_size"}}));
    EXPECT_EQ(app.report("bad-args"),
              json({{"error", "Invalid argument url for open_embedded_authenticator: expected a text."}}));
    // Reported by the page the script moved to, in the same window: the bridge object is not there
    // outside the app's own pages.
    EXPECT_EQ(app.report("outside-bridge"), json("undefined"));
    // A message sent without the bridge object is refused too, so hiding the object is not the
    // only barrier.
    EXPECT_EQ(app.report("outside-message"), json({{"error", "This page may not use Veldane commands."}}));
    // The call with missing arguments was turned down before a sign-in window was opened.
    EXPECT_TRUE(display.windows_titled("Connect Reddit").empty());
}

TEST_F(WindowTest, TheSignInWindowClosesItselfAtTheCompletionAddress) {
    // The second signIn starts as soon as the first is answered. The titles differ, so the test
    // can tell the two windows apart until the page's address takes their place.
    App app(root, make_project(root, true), make_pages(root, R"JS(
        window.addEventListener("veldane://auth-complete", (event) => report("auth-complete", event.detail));
        const signIn = (title) => settle(window.__VELDANE__.invoke("open_embedded_authenticator", {
          provider: "reddit",
          url: "http://127.0.0.1:8787/signin",
          title,
          completionPrefixes: ["http://127.0.0.1:8787/api/auth/reddit/complete"],
        }));
        (async () => {
          report("first", await signIn("Connect Reddit"));
          // A second sign-in replaces the first window, which is still closing.
          report("second", await signIn("Connect Reddit again"));
        })();)JS"));

    // Answered once the window is asked for, not once the sign-in is done: completion comes later
    // as the event.
    EXPECT_EQ(app.report("first"), json({{"ok", nullptr}}));
    EXPECT_EQ(app.report("second"), json({{"ok", nullptr}}));
    // Once its page shows, the window is titled with where the page is, and that it is not HTTPS.
    const std::string shown = "Sign in to Reddit \u00b7 127.0.0.1:8787 \u00b7 not HTTPS";
    const X11Window sign_in = window_titled(shown);
    // The first window is closed and the second has changed its title, so neither of the given
    // titles may remain.
    EXPECT_TRUE(eventually([&] {
        return display.windows_titled("Connect Reddit").empty() && display.windows_titled("Connect Reddit again").empty();
    }));
    expect_centred(sign_in, 520, 740);
    EXPECT_EQ(sign_in.min_size, (std::pair{420, 560}));
    EXPECT_TRUE(eventually([&] { return display.has_focus(sign_in.id); }));
    // The sign-in keeps its browsing data in a directory of its own for each provider.
    EXPECT_TRUE(fs::is_directory(app.process_dir() / "auth" / "reddit"));

    // Waits until the outside page has its own listener in place. Without this, the later check
    // that it heard no event would prove nothing.
    EXPECT_EQ(app.report("signin-listening"), json(true));
    // The sign-in page now moves on to the completion address, which begins with the prefix the
    // page gave.
    write_file(app.process_dir() / "complete.flag", "");
    // The event carries the provider and the outcome as one text.
    EXPECT_EQ(app.report("auth-complete"), json("reddit:connected"));
    EXPECT_TRUE(eventually([&] { return display.windows_titled(shown).empty(); }));
    // The event went to the app's own page only, not to the outside page of the sign-in window.
    for (const auto& report : app.reports()) EXPECT_NE(report["kind"], "signin-event") << report;
    const std::string requests = read_file(app.process_dir() / "requests.log");
    // The service never saw the completion address: the shell recognised it and closed the window
    // before the page could be loaded.
    EXPECT_EQ(requests.find("/api/auth/reddit/complete"), std::string::npos) << requests;
    // Only the main window's close stops the sidecar.
    EXPECT_EQ(display.windows_titled("Veldane").size(), 1u);
    // The service still answers with the sign-in window gone, so that close was not taken for the
    // app's own.
    EXPECT_TRUE(api_health().ok());
}

TEST_F(WindowTest, ClosingWhileThePageHoldsTheCloseAsksThePageWhichClosesTheWindowItself) {
    // The listener is in place before the hold is asked for, so no close request can fall between
    // them. It leaves the first request unanswered and closes the window itself on the second.
    App app(root, make_project(root, true), make_pages(root, R"JS(
        let asked = 0;
        window.addEventListener("veldane://close-requested", async () => {
          asked += 1;
          // Reported before the window goes, which cancels a report still on its way.
          await report("asked-" + asked, true);
          // The first time the person keeps the run going; the second, it pauses and closes.
          if (asked === 2) window.__VELDANE__.invoke("close_window", {});
        });
        (async () => {
          report("refused", await settle(window.__VELDANE__.invoke("hold_close", { held: "yes" })));
          report("held", await settle(window.__VELDANE__.invoke("hold_close", { held: true })));
        })();)JS"));
    // A held that is not a boolean is refused and not read as true, although yes would count as
    // true in JavaScript.
    EXPECT_EQ(app.report("refused"), json({{"error", "hold_close needs held: true or false."}}));
    // The close is tried only after the hold is confirmed; before that it would simply end the
    // app.
    EXPECT_EQ(app.report("held"), json({{"ok", nullptr}}));
    const X11Window main = window_titled("Veldane");
    const pid_t sidecar = app.sidecar();

    display.request_close(main.id);
    EXPECT_EQ(app.report("asked-1"), json(true));
    // Held: the window and the service are still there for the run to pause against.
    EXPECT_EQ(display.windows_titled("Veldane").size(), 1u);
    // Not closing must also mean not stopping the sidecar, which the page still needs while it is
    // open.
    EXPECT_TRUE(api_health().ok());

    // The hold was not used up by the first request: the page is asked again.
    display.request_close(main.id);
    EXPECT_EQ(app.report("asked-2"), json(true));
    // The page's close_window goes through despite the hold and ends the app as an ordinary close
    // does, sidecar included.
    EXPECT_TRUE(app.wait_for_end().success());
    EXPECT_FALSE(process_exists(sidecar));
    EXPECT_TRUE(display.windows_titled("Veldane").empty());
}

TEST_F(WindowTest, ZoomShortcutsLeaveThePageAlone) {
    // innerWidth is in CSS pixels and so gives a zoom away: at 125 percent the same 1280 pixel
    // window would report 1024.
    App app(root, make_project(root, true), make_pages(root, R"JS(
        addEventListener("keydown", (event) => report("key", event.key + " " + innerWidth));
        report("ready", innerWidth);)JS"));
    EXPECT_EQ(app.report("ready"), json(1280));
    const X11Window main = window_titled("Veldane");
    // The middle of the window, where a click surely lands on the page and gives it the keyboard.
    const std::string centre_x = std::to_string(main.x + main.width / 2);
    const std::string centre_y = std::to_string(main.y + main.height / 2);
    // The plain letter a comes last on purpose: its report marks the end of the typing.
    auto typed = run_captured("/usr/bin/xdotool", {"mousemove", centre_x, centre_y, "click", "1", "key", "ctrl+plus",
                                                   "ctrl+equal", "ctrl+minus", "ctrl+0", "a"});
    // A tool that could not be run and one that ran and failed are told apart in the message.
    ASSERT_TRUE(typed.run && typed.run->status.success()) << (typed.error ? *typed.error : typed.run->err);

    // Every key reached the page, and the page kept its width in CSS pixels.
    EXPECT_EQ(app.report("key").get<std::string>().substr(0, 7), "Control");
    // Once the last key is in, the loop below can judge the whole list.
    EXPECT_TRUE(eventually([&] {
        const auto reports = app.reports();
        return !reports.empty() && reports.back()["value"] == "a 1280";
    }));
    for (const auto& report : app.reports())
        if (report["kind"] == "key") EXPECT_TRUE(report["value"].get<std::string>().ends_with(" 1280")) << report;
}

// Through the desktop's own handler for folders, found as GIO finds it; with none, the page
// hears why instead of a success.
TEST_F(WindowTest, OpenFolderIsAnsweredOnlyOnceTheDesktopHasOpenedIt) {
    // The second round differs only in that no handler is registered, so its error must come from
    // that.
    for (const bool handled : {true, false}) {
        SCOPED_TRACE(handled ? "a folder handler" : "no folder handler");
        TempDir run_root;
        const fs::path opened = run_root / "opened.txt";
        if (handled) {
            // Stands for a file manager: it writes down the argument it was given, which is how
            // the test learns what was opened.
            const fs::path opener = run_root / "opener.sh";
            write_file(opener, "#!/bin/sh\necho \"$1\" > " + opened.string() + "\n");
            // The desktop entry's Exec starts the file directly, so it needs the right to be
            // executed.
            fs::permissions(opener, fs::perms::owner_all);
            // App sets XDG_DATA_HOME to data and XDG_CONFIG_HOME to config, so GIO finds this
            // entry and the default set below in the user's own places.
            write_file(run_root / "data" / "applications" / "folders.desktop",
                       "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + opener.string() +
                           " %u\nMimeType=inode/directory;\n");
            write_file(run_root / "config" / "mimeapps.list", "[Default Applications]\ninode/directory=folders.desktop\n");
        }
        // XDG_DATA_DIRS names a directory that does not exist, so a folder handler installed on
        // the machine cannot answer in either round.
        App app(run_root, make_project(run_root, true), make_pages(run_root, R"JS(
            settle(window.__VELDANE__.invoke("open_data_folder")).then((answer) => report("opened", answer));)JS"),
                // No handler of the system's, but its settings schemas, which GTK cannot start without.
                {{"XDG_DATA_DIRS", (run_root / "no-system-data").string()},
                 {"GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas"}});

        const json answer = app.report("opened");
        if (handled) {
            EXPECT_EQ(answer, json({{"ok", nullptr}}));
            std::string seen;
            // The handler is a process of its own and may write its file after the page has been
            // answered, so the file is waited for.
            EXPECT_TRUE(eventually([&] { return !(seen = read_file(opened)).empty(); }));
            // Searched for and not compared, since %u can hand the folder over as a file address
            // with the path inside it.
            EXPECT_NE(seen.find(app.process_dir().string()), std::string::npos) << seen;
        } else {
            // Only the beginning is fixed; the reason after it comes from the desktop's libraries.
            EXPECT_TRUE(answer.is_object() && answer.value("error", "").starts_with("Could not open the data folder: ")) << answer;
        }
    }
}

TEST_F(WindowTest, LocalStorageSurvivesARestart) {
    // Both runs share root, and with it the data and cache places in which the web view keeps its
    // storage.
    const fs::path project = make_project(root, true);
    const fs::path pages = make_pages(root, R"JS(
        report("stored", localStorage.getItem("veldane.test"));
        localStorage.setItem("veldane.test", "kept");
        report("saved", true);)JS");
    std::vector<json> seen;
    // The page reads the item before it sets it, so the first run must see nothing and the second
    // what the first left.
    for (int run = 0; run < 2; ++run) {
        App app(root, project, pages);
        seen.push_back(app.report("stored"));
        // The close may come only after the item was set, or the first run could end with nothing
        // to keep.
        app.report("saved");
        display.request_close(window_titled("Veldane").id);
        EXPECT_TRUE(app.wait_for_end().success());
        // Otherwise the second run's report() would find the first run's line and return its null
        // again.
        fs::remove(app.process_dir() / "reports.jsonl");
    }
    // A null alone would also come from storage that never worked; the kept in second place is the
    // proof.
    EXPECT_EQ(seen, (std::vector<json>{nullptr, "kept"}));
}

TEST_F(WindowTest, ASecondStartShowsTheFirstAndTouchesNothing) {
    // With the private session bus the tests run on, and with no bus at all.
    for (bool with_bus : {true, false}) {
        SCOPED_TRACE(with_bus ? "with a session bus" : "without a session bus");
        std::vector<std::pair<std::string, std::string>> env;
        // No socket exists at this path, so every attempt to reach a session bus fails and the
        // second start has to find the first in some other way.
        if (!with_bus) env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string());
        // Each with its own data: they share the port, not the data.
        TempDir first_root;
        TempDir second_root;
        App first(first_root, make_project(first_root, true), std::nullopt, env);
        const X11Window main = window_titled("Veldane");
        // The first must be fully up, service included, before the second starts, as the test is
        // about a running app and not about two launches at once.
        ASSERT_TRUE(eventually([] { return api_health().ok(); }));
        const pid_t sidecar = first.sidecar();
        // The window may have the focus from its start. It is taken away and checked, so that
        // having it later can only be the second start's doing.
        display.focus_nothing();
        ASSERT_FALSE(display.has_focus(main.id));

        App second(second_root, make_project(second_root, true), std::nullopt, env);
        // Being the second is no error: it ends by itself with status 0 and, as checked below,
        // without a word on stderr.
        EXPECT_EQ(second.wait_for_end().to_string(), "exit status: 0");
        EXPECT_TRUE(eventually([&] { return display.has_focus(main.id); }));  // the first came to the front
        EXPECT_EQ(second.errors(), "");
        // The separate data roots make this check possible: anything the second had written would
        // be in its own directory.
        EXPECT_FALSE(fs::exists(second.process_dir()));  // no sidecar, no logs
        EXPECT_TRUE(process_running(sidecar));
        // The pid file still names the same process, so the service was not restarted in between.
        EXPECT_EQ(first.sidecar(), sidecar);
        EXPECT_EQ(display.windows_titled("Veldane").size(), 1u);
        EXPECT_TRUE(api_health().ok());

        // The first still closes in the ordinary way after having been called to the front.
        display.request_close(main.id);
        EXPECT_TRUE(first.wait_for_end().success());
    }
}

TEST_F(WindowTest, AKilledShellTakesItsSidecarAlong) {
    // The stand-in's own watch for its shell is off: only the shell's tie may end it.
    App app(root, make_project(root, true), std::nullopt, {{"VELDANE_TEST_OUTLIVE_SHELL", "1"}});
    window_titled("Veldane");
    ASSERT_TRUE(eventually([] { return api_health().ok(); }));
    const pid_t sidecar = app.sidecar();

    app.kill_shell();
    // One second instead of the usual limit, so a sidecar that ends much later for some other
    // reason does not pass. process_running is the right question here: with its parent killed,
    // the ended sidecar may stay a zombie until another process reaps it.
    EXPECT_TRUE(eventually([&] { return !process_running(sidecar) && !api_health().ok(); }, 1s));
}

TEST_F(WindowTest, TheWindowAnswersWhileASlowSidecarStartsAndThePageWaitsForIt) {
    // The page runs during the launch; its first command is answered once the sidecar is healthy.
    App app(root, make_project(root, true), make_pages(root, R"JS(
          const ranAt = Date.now();
          settle(window.__VELDANE__.invoke("api_health")).then((health) => report("first-script", { ranAt, health }));
        )JS"),
            {{"VELDANE_TEST_LISTEN_AFTER_MS", "3000"}});
    const X11Window main = window_titled("Veldane");
    // The precondition of the test: the window is there while the service does not listen yet. If
    // the launch were already over, the rest would prove nothing.
    ASSERT_FALSE(api_health().ok());
    // A window whose main loop was blocked by the launch could not answer the ping within the two
    // seconds.
    EXPECT_TRUE(display.answers_ping(main.id, 2s));
    // Asked again after the ping, so the answer is known to have come during the launch.
    EXPECT_FALSE(api_health().ok()) << "the launch was over before the window was asked";

    const json first = app.report("first-script");
    // The command was sent before the service listened and is answered with ready, not with an
    // error: it was held back until the launch was done.
    EXPECT_EQ(first["health"], json({{"ok", "ready"}}));
    const std::string listening_since = read_file(app.process_dir() / "listening-since.txt");
    ASSERT_FALSE(listening_since.empty());
    // Both are times in milliseconds. With the delay of 3000, a script that ran at 1000 and a
    // service listening from 4000 would pass; a page held back until then would not.
    EXPECT_LT(first["ranAt"].get<long long>(), std::stoll(listening_since)) << "the page waited for the sidecar";
    // The shell's health probe succeeded before the page asked anything of the service.
    const auto requests = read_lines(app.process_dir() / "requests.log");
    ASSERT_FALSE(requests.empty());
    // The log is in order of arrival, so the first line shows who asked first.
    EXPECT_EQ(requests.front(), "GET /api/health");
}

TEST_F(WindowTest, ClosingTheWindowDuringASlowLaunchLeavesNoChild) {
    App app(root, make_project(root, true), std::nullopt, {{"VELDANE_TEST_LISTEN_AFTER_MS", "3000"}});
    const X11Window main = window_titled("Veldane");
    const pid_t sidecar = app.sidecar();

    // Sent while the launch is still waiting for the service, so the close has to break off that
    // wait.
    display.request_close(main.id);
    EXPECT_EQ(app.wait_for_end().to_string(), "exit status: 0");
    // Breaking off the launch is not a failed setup and must not be reported as one.
    EXPECT_EQ(app.errors(), "");
    EXPECT_FALSE(process_exists(sidecar));  // killed and reaped by the shell
    // The close came within the delay: had the launch run to its end, the health probe would be in
    // this log.
    EXPECT_FALSE(fs::exists(app.process_dir() / "requests.log"));  // it never answered
    EXPECT_TRUE(display.windows_titled("Veldane").empty());
}

}  // namespace
}  // namespace veldane
