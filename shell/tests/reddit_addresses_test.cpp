// The Reddit the service is started for, told to the main window's page before it draws.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "config.h"
#include "entry.h"
#include "reddit_addresses.h"
#include "test_support.h"

namespace veldane {
namespace {

using namespace veldane::testing;
using platform::Json;

TEST(RedditAddresses, ThePageIsToldEachAddressTheEnvironmentSets) {
    const std::string sample = "http://127.0.0.1:41234";
    // An address that is not set is left out rather than sent empty: with only the API base set,
    // the page gets just the "api" key. Two empty strings count as unset, so redditAddresses is
    // missing altogether.
    const std::vector<std::pair<std::map<std::string, std::string>, Json>> cases = {
        {{}, Json::object()},
        {{{"VELDANE_REDDIT_AUTH_BASE", sample}, {"VELDANE_REDDIT_API_BASE", sample}},
         Json({{"redditAddresses", {{"auth", sample}, {"api", sample}}}})},
        {{{"VELDANE_REDDIT_API_BASE", sample}}, Json({{"redditAddresses", {{"api", sample}}}})},
        {{{"VELDANE_REDDIT_AUTH_BASE", ""}, {"VELDANE_REDDIT_API_BASE", ""}}, Json::object()},
    };
    for (const auto& [environment, told] : cases) {
        platform::WindowSpec spec;
        // The lookup is passed in, so these cases leave the process environment alone. Like
        // getenv, it returns null for an unknown name.
        tell_reddit_addresses(spec, [&environment](const char* name) -> const char* {
            auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(spec.bridge_values, told) << told;
    }
}

TEST(RedditAddresses, TheMainWindowsPageIsToldThemBeforeItOpens) {
    TempDir dir;
    auto app = std::make_shared<platform::fake::FakeAppHandle>(platform::fake::Places{.app_data_dir = dir / "data"});
    ::setenv("VELDANE_REDDIT_AUTH_BASE", "http://127.0.0.1:41234", 1);
    platform::WindowSpec spec = config::main_window_spec();
    // The variable is set only around this call, so tests that run later in the process do not see
    // it. With just the auth base set, "api" must be absent.
    shell_hooks({}).prepare_main_window(app, spec);
    ::unsetenv("VELDANE_REDDIT_AUTH_BASE");
    EXPECT_EQ(spec.bridge_values, Json({{"redditAddresses", {{"auth", "http://127.0.0.1:41234"}}}}));
}

}  // namespace
}  // namespace veldane
