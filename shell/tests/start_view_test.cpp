// The view a command's notification leaves for the window's next start, and only that start.

#include <gtest/gtest.h>

#include "config.h"
#include "entry.h"
#include "start_view.h"
#include "test_support.h"

namespace veldane {
namespace {

using namespace veldane::testing;
using platform::Json;

TEST(StartView, IsTakenOnceAndOnlyWhenItNamesAView) {
    // The first line alone counts, with or without its line feed: "cleanup\nmore\n" gives
    // "cleanup". A capital, a path, a space or 40 letters make it no view name.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"overview\n", "overview"},
        {"overview", "overview"},
        {"cleanup\nmore\n", "cleanup"},
        {"", std::nullopt},
        {"Overview\n", std::nullopt},
        {"../settings\n", std::nullopt},
        {"over view\n", std::nullopt},
        {std::string(40, 'a'), std::nullopt},
    };
    TempDir temp;
    const fs::path dir = temp.path();
    for (const auto& [text, expected] : cases) {
        write_file(dir / START_VIEW_FILE, text);
        EXPECT_EQ(take_start_view(dir), expected) << text;
        // The file is gone even when its text was refused, so a bad one cannot linger.
        EXPECT_FALSE(fs::exists(dir / START_VIEW_FILE)) << text << ": a later start opens where it always does";
    }
    // A missing directory means no view, not an error.
    EXPECT_EQ(take_start_view(dir / "missing"), std::nullopt);
}

TEST(StartView, TheMainWindowsPageIsToldTheViewLeftForItsStart) {
    TempDir dir;
    auto app = std::make_shared<platform::fake::FakeAppHandle>(platform::fake::Places{.app_data_dir = dir / "data"});
    ASSERT_TRUE(leave_start_view(dir / "data", HOME_VIEW));
    const auto prepare = shell_hooks({}).prepare_main_window;
    // The view is left once but prepared for twice: the first round takes it, so the second, with
    // a fresh spec, gets an empty object.
    for (const Json& told : {Json({{"startView", "overview"}}), Json::object()}) {
        platform::WindowSpec spec = config::main_window_spec();
        prepare(app, spec);
        EXPECT_EQ(spec.bridge_values, told);
        EXPECT_EQ(spec.size, (platform::Size{1280, 860})) << "and it opens as it was last closed";
    }
}

}  // namespace
}  // namespace veldane
