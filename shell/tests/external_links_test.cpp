/*
 * Checks which addresses the open_external_link command hands to the browser, using a fake app
 * that records them. Each call goes through the same dispatch as the page's commands. An accepted
 * address lands in opened_links() and is answered with JSON null, while a refused one gives an
 * error and opens nothing. The two archive forms must match exactly, whereas Reddit items are
 * accepted by the shape of their address.
 */
#include <gtest/gtest.h>

#include "config.h"
#include "entry.h"
#include "external_links.h"
#include "test_support.h"

namespace veldane {
namespace {

using platform::Json;
using platform::fake::FakeAppHandle;
using platform::fake::FakeReply;

const std::string ARCTIC_SHIFT =
    "https://docs.google.com/forms/d/e/1FAIpQLSfzkmE8Bg6K_xii7aRm66ljzvo2tR59lTsdJ99acW4WX786Vw/viewform";
const std::string PULLPUSH = "https://removals.pullpush.io";
// The refusal for a string that is not on the list; an argument that is no string gets a different
// message.
const std::string NOT_ONE_OF_THEM = "Veldane opens only its links to the archives' removal requests and to items on Reddit.";
const std::string PERMALINK = "https://www.reddit.com/r/linux/comments/abc123/my_first_post/def456/";

class OpenExternalLink : public ::testing::Test {
protected:
    // No run_app creates the window here, and the tests later compare its address to show that the
    // page was not navigated away.
    void SetUp() override { ASSERT_TRUE(app->create_window(config::main_window_spec())); }

    // Plays the page's bridge call; the test's thread is the main thread.
    FakeReply::Answer open(const Json& args) { return testing::dispatch_and_wait("open_external_link", args, app); }

    std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
};

TEST_F(OpenExternalLink, OpensTheRemovalFormsInTheBrowserWhileTheWindowStaysOnTheApp) {
    const std::string profile_post = "https://www.reddit.com/user/sample_user/comments/abc/a-b_c/";
    for (const auto& url : {ARCTIC_SHIFT, PULLPUSH, PERMALINK, profile_post}) {
        auto answer = open({{"url", url}});
        // Success is a present value holding JSON null, which differs from the empty optional of a
        // refusal.
        EXPECT_EQ(answer.value, Json(nullptr)) << url;
        EXPECT_FALSE(answer.error) << url;
    }
    // Comparing the whole list also shows that each link was opened once and in order.
    EXPECT_EQ(app->opened_links(), (std::vector<std::string>{ARCTIC_SHIFT, PULLPUSH, PERMALINK, profile_post}));
    EXPECT_EQ(app->window("main")->url, config::main_window_url());
}

TEST_F(OpenExternalLink, RefusesEveryOtherAddressAndOpensNothing) {
    const std::vector<std::string> near_misses = {
        PULLPUSH + "/",
        PULLPUSH + "/remove",
        PULLPUSH + "?id=t1_abc",
        PULLPUSH + "#form",
        "http://removals.pullpush.io",
        "HTTPS://removals.pullpush.io",
        "https://REMOVALS.pullpush.io",
        "https://removals.pullpush.io.example.com",
        "https://removals.pullpush.io:443",
        "https://user@removals.pullpush.io",
        " " + PULLPUSH,
        PULLPUSH + "\n",
        ARCTIC_SHIFT + "?usp=sf_link",
        ARCTIC_SHIFT + "/",
        "https://docs.google.com/forms/d/e/1FAIpQLSfzkmE8Bg6K_xii7aRm66ljzvo2tR59lTsdJ99acW4WX786Vw/edit",
        "https://DOCS.GOOGLE.COM/forms/d/e/1FAIpQLSfzkmE8Bg6K_xii7aRm66ljzvo2tR59lTsdJ99acW4WX786Vw/viewform",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "veldane://localhost/index.html",
        "",
        PERMALINK + "?utm=1",
        PERMALINK + "#x",
        PERMALINK + " ",
        "http://www.reddit.com/r/linux/comments/abc123/",
        "https://reddit.com/r/linux/comments/abc123/",
        "https://www.reddit.com.example.com/r/linux/",
        "https://www.reddit.com@example.com/r/linux/",
        "https://www.reddit.com/",
        "https://www.reddit.com/r/",
        "https://www.reddit.com/prefs/apps",
        "https://www.reddit.com/r/../../etc",
        "https://www.reddit.com/r/linux%2F..",
    };
    for (const auto& url : near_misses) {
        auto answer = open({{"url", url}});
        EXPECT_EQ(answer.error, NOT_ONE_OF_THEM) << url;
        EXPECT_FALSE(answer.value) << url;
    }
    // Covers a missing url, a number, a null, and arguments that are no object at all, even when
    // they contain an accepted address.
    const std::string bad_argument = "Invalid argument url for open_external_link: expected a string.";
    for (const Json& args : {Json::object(), Json({{"url", 5}}), Json({{"url", nullptr}}), Json({{"href", PULLPUSH}}),
                             Json::array({PULLPUSH}), Json(PULLPUSH)})
        EXPECT_EQ(open(args).error, bad_argument) << args;
    // One app serves both loops, so a single link opened by any case above would show here.
    EXPECT_TRUE(app->opened_links().empty());
    EXPECT_EQ(app->window("main")->url, config::main_window_url());
}

TEST_F(OpenExternalLink, SaysWhyWhenTheBrowserCannotBeOpened) {
    // The address is an accepted one, so the error can only come from the opening itself. The
    // message names the address and ends with the desktop's reason.
    app->fail_opening_links("No application is registered as handling this file");
    auto answer = open({{"url", PULLPUSH}});
    EXPECT_EQ(answer.error, "Could not open " + PULLPUSH +
                                " in your browser: No application is registered as handling this file");
}

}  // namespace
}  // namespace veldane
