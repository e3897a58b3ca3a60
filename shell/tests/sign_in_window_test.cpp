/*
 * Tests the sign-in first as plain functions, with tables for the provider check, the outcome of
 * an address, the title and the reading of arguments, then as the open_embedded_authenticator
 * command on a fake shell. FakeRun runs that shell's main loop on a second thread. A test opens a
 * window with open_sign_in(), which waits for the reply, and on_main() carries navigations to the
 * loop. The results are read from the fake app handle: its windows, window events and emitted
 * events.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "config.h"
#include "entry.h"
#include "sign_in_window.h"
#include "test_support.h"

namespace veldane {
namespace {

using platform::Json;
using platform::WindowEventKind;
using namespace veldane::testing;

TEST(ValidateAuthProvider, AcceptsExactlyTheTwoServices) {
    for (const char* provider : {"reddit", "discord"}) EXPECT_TRUE(validate_auth_provider(provider).ok()) << provider;
    // Neither trimmed nor folded to lower case: a stray space, line feed or capital is enough for
    // a refusal.
    for (const char* provider : {"Reddit", "reddit ", " reddit", "", "DISCORD", "twitter", "reddit\n"}) {
        auto result = validate_auth_provider(provider);
        ASSERT_FALSE(result.ok()) << provider;
        EXPECT_EQ(result.error(), "Unsupported auth provider.");
    }
}

// No value means that the address completes nothing and the sign-in goes on. Once an address
// starts with one of the prefixes the outcome is settled: "connected" if it holds
// "result=connected", otherwise "error". So "complete?result=denied" gives "error", and so does
// "complete" with no result at all.
TEST(SignInOutcome, DecidesAtCompletionPrefixes) {
    const std::vector<std::string> done = {"http://127.0.0.1:8787/api/auth/reddit/complete",
                                           "https://example.com/finished"};
    struct Case {
        std::vector<std::string> prefixes;
        std::string url;
        std::optional<std::string> outcome;
    };
    // A prefix does not have to end at a path segment, which is why "/completed" matches too. An
    // address that carries the prefix only later, inside its next= parameter, does not match.
    const std::vector<Case> cases = {
        {done, "https://www.reddit.com/login", std::nullopt},
        {done, "http://127.0.0.1:8787/api/auth/reddit/complete?result=connected", "connected"},
        {done, "http://127.0.0.1:8787/api/auth/reddit/complete?result=denied", "error"},
        {done, "http://127.0.0.1:8787/api/auth/reddit/complete", "error"},
        {done, "https://example.com/finished#result=connected", "connected"},
        // Plain, case-sensitive comparison from the first character.
        {done, "HTTP://127.0.0.1:8787/api/auth/reddit/complete?result=connected", std::nullopt},
        {done, "http://127.0.0.1:8787/api/auth/reddit/Complete?result=connected", std::nullopt},
        {done, "https://evil.example/?next=http://127.0.0.1:8787/api/auth/reddit/complete", std::nullopt},
        {done, "http://127.0.0.1:8787/api/auth/reddit/completed?result=connected", "connected"},
        // "result=connected" counts anywhere in the address.
        {done, "http://127.0.0.1:8787/api/auth/reddit/complete?message=x&result=connected", "connected"},
        {done, "http://127.0.0.1:8787/api/auth/reddit/complete?result=Connected", "error"},
        // The empty prefix ends the sign-in at any address.
        {{""}, "https://www.reddit.com/login", "error"},
        {{""}, "", "error"},
        {{}, "http://127.0.0.1:8787/api/auth/reddit/complete?result=connected", std::nullopt},
    };
    for (const auto& [prefixes, url, outcome] : cases) EXPECT_EQ(sign_in_outcome(prefixes, url), outcome) << url;
}

TEST(SignInTitle, NamesTheHostOfTheShownPageAndAPageWithoutHttps) {
    struct Case {
        std::string provider;
        std::string url;
        std::string title;
    };
    // The title is the service's name, then the host with its port if the address gives one, then
    // a note when the scheme is not https. Addresses without a host, such as about:blank or an
    // empty one, leave just the first part.
    const std::vector<Case> cases = {
        {"reddit", "https://www.reddit.com/login/?dest=x", "Sign in to Reddit \u00b7 www.reddit.com"},
        {"reddit", "http://127.0.0.1:40123/api/v1/authorize?state=a", "Sign in to Reddit \u00b7 127.0.0.1:40123 \u00b7 not HTTPS"},
        // The user part of an address is no site: the host after it is.
        {"reddit", "https://www.reddit.com@evil.example/login", "Sign in to Reddit \u00b7 evil.example"},
        {"reddit", "https://sso.example#frag", "Sign in to Reddit \u00b7 sso.example"},
        {"discord", "https://discord.com/oauth2", "Sign in to Discord \u00b7 discord.com"},
        {"reddit", "about:blank", "Sign in to Reddit"},
        {"reddit", "", "Sign in to Reddit"},
    };
    for (const auto& [provider, url, title] : cases) EXPECT_EQ(sign_in_title(provider, url), title) << url;
}

TEST(ReadSignInRequest, RefusesMissingOrMistypedArguments) {
    // A complete request. The broken cases below change one argument of a copy of it, so the error
    // must name that argument.
    const Json valid = {{"provider", "reddit"},
                        {"url", "https://www.reddit.com/login"},
                        {"title", "Connect Reddit"},
                        {"completionPrefixes", {"http://127.0.0.1:8787/done"}}};
    auto request = read_sign_in_request(valid);
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request.value().provider, "reddit");
    EXPECT_EQ(request.value().url, "https://www.reddit.com/login");
    EXPECT_EQ(request.value().title, "Connect Reddit");
    EXPECT_EQ(request.value().completion_prefixes, std::vector<std::string>{"http://127.0.0.1:8787/done"});

    const std::vector<std::pair<Json, std::string>> broken = {
        {Json::object(), "provider"},
        {{{"provider", 1}}, "provider"},
        {{{"url", nullptr}}, "url"},
        {{{"title", Json::array()}}, "title"},
        {{{"completionPrefixes", "http://127.0.0.1:8787/done"}}, "completionPrefixes"},
        {{{"completionPrefixes", {"http://127.0.0.1:8787/done", 2}}}, "completionPrefixes"},
    };
    for (const auto& [change, argument] : broken) {
        Json args = valid;
        // update() can add or overwrite but not remove, so the empty change stands for a missing
        // provider and is handled by erasing the key.
        if (change.empty()) args.erase("provider");
        else args.update(change);
        auto result = read_sign_in_request(args);
        ASSERT_FALSE(result.ok()) << args.dump();
        // Checks the part that names the argument; the rest of the message, about the expected
        // type, is left open here.
        EXPECT_NE(result.error().find("Invalid argument " + argument + " for open_embedded_authenticator"),
                  std::string::npos)
            << result.error();
    }
}

// Runs work on the fake main thread and waits, as the window thread would run it.
template <class Work>
auto on_main(platform::AppHandle& app, Work work) {
    using Value = decltype(work());
    std::promise<Value> done;
    app.post_to_main([&] {
        // A promise<void> takes no value, so work without a result needs a branch of its own.
        if constexpr (std::is_void_v<Value>) {
            work();
            done.set_value();
        } else {
            done.set_value(work());
        }
    });
    return done.get_future().get();
}

// The fake shell's main loop on a thread of its own, with the product's hooks but no sidecar.
class FakeRun {
public:
    explicit FakeRun(std::shared_ptr<platform::fake::FakeAppHandle> app) : app_(std::move(app)), shell_(app_) {
        thread_ = std::thread([this] {
            // setup reports success at once, so the shell starts without waiting for a service.
            // Window events and commands go to the product's own handlers, which the command tests
            // rely on.
            platform::ShellHooks hooks{
                .setup = [](const platform::AppHandlePtr&, platform::SetupDone done) { done({}); },
                .on_window_event = handle_window_event,
                .dispatch = dispatch_command,
            };
            (void)shell_.run(config::shell_definition(), hooks);
        });
    }
    // The join waits until shell_.run() returns, so the windows a test may have left open are
    // first asked to close, on the main loop, with the main window last. A test may have opened
    // neither sign-in window, so the labels are tried regardless.
    ~FakeRun() {
        on_main(*app_, [this] {
            for (const char* label : {"veldane-auth-reddit", "veldane-auth-discord", "main"})
                app_->request_close(label);
        });
        thread_.join();
        // A finished command's task may still hold the handle; it must not be the last.
        app_->join_tasks();
    }

private:
    // Declared before shell_, which is built from it: the constructor moves its argument into
    // app_, so shell_ has to read the member.
    std::shared_ptr<platform::fake::FakeAppHandle> app_;
    platform::fake::FakeApplicationShell shell_;
    std::thread thread_;
};

// Sends a valid Reddit request, altered by changes, and blocks until the command has replied. It
// needs a running FakeRun for the same app.
platform::fake::FakeReply::Answer open_sign_in(platform::fake::FakeAppHandle& app, Json changes = Json::object()) {
    Json args = {{"provider", "reddit"},
                 {"url", "https://www.reddit.com/api/v1/authorize?state=abc"},
                 {"title", "Connect Reddit"},
                 {"completionPrefixes", {"http://127.0.0.1:8787/api/auth/reddit/complete"}}};
    // Replaces whole values by key: a completionPrefixes of [""] leaves nothing of the default
    // prefix.
    args.update(changes);
    return app.invoke("open_embedded_authenticator", args)->wait();
}

class SignInCommand : public ::testing::Test {
protected:
    platform::fake::FakeReply::Answer open(Json changes = Json::object()) { return open_sign_in(*app, changes); }

    // Asks the window, on the main loop, whether it may go to url, and returns its answer; false
    // means the page is not to be loaded. The window must be open, since the lookup is used
    // unchecked.
    bool navigate(const std::string& label, const std::string& url) {
        return on_main(*app, [&] { return app->window(label)->allow_navigation(url); });
    }

    // The order of these three matters: run is destroyed first, so the loop has ended before the
    // app handle and the bundle's directories go.
    Bundle bundle;
    std::shared_ptr<platform::fake::FakeAppHandle> app = bundle.app();
    FakeRun run{app};
};

TEST_F(SignInCommand, OpensTheSignInWindow) {
    auto answer = open();
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(answer.value, Json(nullptr));

    auto window = app->window("veldane-auth-reddit");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "Connect Reddit");
    // The window holds the requested title and, beside it, a function that makes a title from the
    // address of a page.
    ASSERT_TRUE(window->title_for_page);
    EXPECT_EQ(window->title_for_page("https://www.reddit.com/login"), "Sign in to Reddit \u00b7 www.reddit.com");
    EXPECT_NE(window->load_failed_page.find("Veldane could not reach Reddit. Check your connection, then close this "
                                            "window and try again."),
              std::string::npos);
    EXPECT_EQ(window->url, "https://www.reddit.com/api/v1/authorize?state=abc");
    EXPECT_EQ(window->size.width, 520);
    EXPECT_EQ(window->size.height, 740);
    EXPECT_EQ(window->min_size.width, 420);
    EXPECT_EQ(window->min_size.height, 560);
    EXPECT_TRUE(window->resizable && window->centered && window->focused);
    // The window shows another site's pages, so they get no bridge to the shell's commands.
    EXPECT_FALSE(window->command_bridge);
    EXPECT_EQ(window->data_dir, bundle.data_dir / "auth" / "reddit");
    // Bundle creates only the executable and resource directories, so this one comes from the
    // command.
    EXPECT_TRUE(fs::is_directory(bundle.data_dir / "auth" / "reddit"));
}

TEST_F(SignInCommand, FailsWithTheFirstFailingStep) {
    struct Case {
        Json changes;
        std::string error;
    };
    // Some cases are wrong in two ways, to fix the order of the checks. A bad provider is reported
    // before missing prefixes, and missing prefixes before a bad address: "nowhere" with an empty
    // list gives "Missing auth completion URL."
    const std::vector<Case> cases = {
        {{{"provider", "Reddit"}}, "Unsupported auth provider."},
        {{{"provider", "reddit "}, {"completionPrefixes", Json::array()}}, "Unsupported auth provider."},
        {{{"completionPrefixes", Json::array()}, {"url", "nowhere"}}, "Missing auth completion URL."},
        {{{"url", "/api/auth/reddit/start"}}, "Invalid auth URL: relative URL without a base"},
        {{{"url", "https://:443/"}}, "Invalid auth URL: empty host"},
        {{{"provider", 7}}, "Invalid argument provider for open_embedded_authenticator: expected a text."},
    };
    for (const auto& [changes, error] : cases) {
        auto answer = open(changes);
        ASSERT_TRUE(answer.error) << changes.dump();
        EXPECT_EQ(*answer.error, error);
        EXPECT_FALSE(app->has_window("veldane-auth-reddit")) << changes.dump();
    }
}

TEST(SignInDataDir, ReportsADirectoryThatCannotBeCreated) {
    Bundle bundle;
    // A plain file takes the place of the data directory, so auth/reddit cannot be created beneath
    // it. It has to be there before the command runs.
    write_file(bundle.data_dir, "a file where the directory belongs");
    auto app = bundle.app();
    FakeRun run(app);
    auto answer = open_sign_in(*app);
    ASSERT_TRUE(answer.error);
    EXPECT_TRUE(answer.error->starts_with("Could not create auth data directory: ")) << *answer.error;
    EXPECT_FALSE(app->has_window("veldane-auth-reddit"));
}

TEST_F(SignInCommand, ANewSignInReplacesTheOpenWindowOfItsProvider) {
    ASSERT_FALSE(open().error);
    ASSERT_FALSE(open({{"title", "Again"}}).error);

    // Read after the second sign-in has replied. The close request comes first, so the old window
    // was asked to close, not just dropped.
    const auto events = app->window_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].label, "veldane-auth-reddit");
    EXPECT_EQ(events[0].kind, WindowEventKind::CloseRequested);
    // Both windows have the same label; the title shows that this is the second one. It uses the
    // provider's data directory again.
    EXPECT_EQ(app->window("veldane-auth-reddit")->title, "Again");
    EXPECT_EQ(app->window("veldane-auth-reddit")->data_dir, bundle.data_dir / "auth" / "reddit");
}

// Shows that the old window is asked to close before the new address is parsed, so a request that
// then fails leaves no window of that provider.
TEST_F(SignInCommand, AFailureAfterTheCloseRequestStillClosesTheOldWindow) {
    ASSERT_FALSE(open().error);
    EXPECT_TRUE(open({{"url", "not an address"}}).error);
    // Posted work runs in order, so once this empty piece is done the close has been handled and
    // the check below cannot come too early.
    on_main(*app, [] {});  // the close request was posted before the failure
    EXPECT_FALSE(app->has_window("veldane-auth-reddit"));
}

TEST_F(SignInCommand, ACompletionAddressEndsTheSignIn) {
    struct Case {
        std::string url;
        std::string payload;
    };
    for (const auto& [url, payload] : std::vector<Case>{
             {"http://127.0.0.1:8787/api/auth/reddit/complete?result=connected", "reddit:connected"},
             {"http://127.0.0.1:8787/api/auth/reddit/complete?result=denied", "reddit:error"},
         }) {
        // Opened anew in each round, since the completion address closed the window of the round
        // before.
        ASSERT_FALSE(open().error);
        EXPECT_TRUE(navigate("veldane-auth-reddit", "https://www.reddit.com/login?dest=x"));
        EXPECT_TRUE(app->has_window("veldane-auth-reddit"));

        // The completion page itself is never shown: the window refuses the navigation, closes and
        // emits provider and outcome. For "result=denied" that is "reddit:error".
        EXPECT_FALSE(navigate("veldane-auth-reddit", url));
        EXPECT_FALSE(app->has_window("veldane-auth-reddit"));
        ASSERT_FALSE(app->emitted().empty());
        // back() picks the event of this round even if that of an earlier one is still listed.
        EXPECT_EQ(app->emitted().back().name, "veldane://auth-complete");
        EXPECT_EQ(app->emitted().back().payload, Json(payload));
    }
}

TEST_F(SignInCommand, AnEmptyPrefixClosesTheWindowAtItsFirstNavigation) {
    // Any address starts with the empty string, so even the sign-in page counts as a completion.
    // It holds no "result=connected", hence "discord:error".
    ASSERT_FALSE(open({{"provider", "discord"}, {"completionPrefixes", {""}}}).error);
    EXPECT_FALSE(navigate("veldane-auth-discord", "https://www.reddit.com/api/v1/authorize?state=abc"));
    EXPECT_FALSE(app->has_window("veldane-auth-discord"));
    EXPECT_EQ(app->emitted().back().payload, Json("discord:error"));
}

}  // namespace
}  // namespace veldane
