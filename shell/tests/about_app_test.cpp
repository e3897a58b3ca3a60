/*
 * Runs the about_app and open_data_folder commands against a fake app handle and compares their
 * answers, error texts and opened links, with the data folder known, unknown and impossible to
 * open.
 */
#include <gtest/gtest.h>

#include "build_config.h"
#include "entry.h"
#include "test_support.h"

namespace veldane {
namespace {

using platform::Json;
using platform::fake::FakeAppHandle;
using platform::fake::FakeReply;

FakeReply::Answer invoke(const std::shared_ptr<FakeAppHandle>& app, const std::string& command) {
    return testing::dispatch_and_wait(command, Json::object(), app);
}

TEST(AboutApp, NamesTheVersionAndTheDataFolderAndOpensThatFolderOnly) {
    auto app = std::make_shared<FakeAppHandle>(platform::fake::Places{.app_data_dir = "/home/a b/.local/share/app.veldane.desktop"});
    EXPECT_EQ(invoke(app, "about_app").value,
              Json({{"version", build::VERSION}, {"dataDir", "/home/a b/.local/share/app.veldane.desktop"}}));
    EXPECT_EQ(invoke(app, "open_data_folder").value, Json(nullptr));
    // The link is a file URL, so the space in the folder's name must come out as %20; the exact
    // list also shows that about_app opened nothing.
    EXPECT_EQ(app->opened_links(), (std::vector<std::string>{"file:///home/a%20b/.local/share/app.veldane.desktop"}));
}

TEST(AboutApp, SaysWhenTheDataFolderIsUnknownOrCannotBeOpened) {
    // No places are given, so the data folder is unknown: about_app still answers, with an empty
    // dataDir, while open_data_folder fails.
    auto nowhere = std::make_shared<FakeAppHandle>();
    EXPECT_EQ(invoke(nowhere, "about_app").value, Json({{"version", build::VERSION}, {"dataDir", ""}}));
    EXPECT_EQ(invoke(nowhere, "open_data_folder").error, "Veldane cannot tell where its data folder is.");

    auto app = std::make_shared<FakeAppHandle>(platform::fake::Places{.app_data_dir = "/data"});
    app->fail_opening_links("No application is registered as handling this file");
    EXPECT_EQ(invoke(app, "open_data_folder").error,
              "Could not open the data folder: No application is registered as handling this file");
}

}  // namespace
}  // namespace veldane
