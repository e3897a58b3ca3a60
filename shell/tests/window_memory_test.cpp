/*
 * Checks both halves of the main window's memory: reading a kept record from JSON text, and the
 * round trip in which a close is remembered and the next start's window spec is restored from it.
 * Records reach the reader through a real file in a temporary directory. The round trip goes
 * through the fake app handle's data directory, so each restore in the loop reads what the close
 * just before it left.
 */
#include <gtest/gtest.h>

#include "config.h"
#include "test_support.h"
#include "window_memory.h"

namespace veldane {
namespace {

using platform::WindowState;
using namespace veldane::testing;

TEST(WindowMemory, ReadsASizeAndTheMaximisedStateOrNothing) {
    // A record counts only with both sizes as whole numbers: 1100.5 or a quoted 1100 gives
    // nothing, while a missing or non-boolean maximized just reads as false.
    const std::vector<std::pair<std::string, std::optional<WindowState>>> cases = {
        {R"({"width": 1100, "height": 760, "maximized": false})", WindowState{{1100, 760}, false}},
        {R"({"width": 1100, "height": 760, "maximized": true})", WindowState{{1100, 760}, true}},
        {R"({"width": 1100, "height": 760})", WindowState{{1100, 760}, false}},
        {R"({"width": 1100, "height": 760, "maximized": "yes"})", WindowState{{1100, 760}, false}},
        {R"({"width": 1100})", std::nullopt},
        {R"({"width": 1100.5, "height": 760})", std::nullopt},
        {R"({"width": "1100", "height": 760})", std::nullopt},
        {R"([1100, 760])", std::nullopt},
        {R"({"width": 1100, "height":)", std::nullopt},
        {"", std::nullopt},
    };
    TempDir dir;
    for (const auto& [text, expected] : cases) {
        write_file(dir / "window-state.json", text);
        EXPECT_EQ(read_window_state(dir / "window-state.json"), expected) << text;
    }
    EXPECT_EQ(read_window_state(dir / "missing.json"), std::nullopt);
}

TEST(WindowMemory, TheMainWindowOpensAsItWasClosedAndNeverBelowItsMinimum) {
    TempDir dir;
    auto app = std::make_shared<platform::fake::FakeAppHandle>(platform::fake::Places{.app_data_dir = dir / "data"});
    const platform::WindowSpec first = config::main_window_spec();
    struct Case {
        WindowState closed;
        platform::Size opened;
    };
    // Each side is raised to the minimum on its own: 500 x 800 opens as 960 x 800, and 1200 x 0 as
    // 1200 x 700.
    const std::vector<Case> cases = {
        {{{1100, 760}, false}, {1100, 760}},
        {{{1500, 900}, true}, {1500, 900}},
        {{{500, 800}, false}, {960, 800}},
        {{{1200, 0}, true}, {1200, 700}},
    };
    for (const auto& [closed, opened] : cases) {
        remember_main_window(app, {first.label, platform::WindowEventKind::CloseRequested, closed});
        platform::WindowSpec spec = first;
        restore_main_window(app, spec);
        EXPECT_EQ(spec.size, opened) << closed.size.width << " x " << closed.size.height;
        EXPECT_EQ(spec.maximized, closed.maximized);
        EXPECT_TRUE(spec.centered);
    }
    // The first start, before any close: the configuration's size.
    platform::WindowSpec spec = first;
    // The loop's last close left a record, which has to go before the configuration's size can
    // show.
    fs::remove(dir / "data" / WINDOW_STATE_FILE);
    restore_main_window(app, spec);
    EXPECT_EQ(spec.size, (platform::Size{1280, 860}));
    EXPECT_FALSE(spec.maximized);
}

}  // namespace
}  // namespace veldane
