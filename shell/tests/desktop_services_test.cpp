// The desktop's interfaces as the shell asks them, against stand-ins on buses of the test's own:
// keeping the computer awake (the Inhibit portal, else logind, else GNOME's session manager), a
// notification where the app has no application of its own on the bus, and whether the keyring
// has a default collection.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop_stand_ins.h"
#include "platform/gtk/desktop_notifications.h"
#include "platform/gtk/keep_awake.h"
#include "platform/gtk/secret_service.h"

namespace veldane {
namespace {

using platform::gtk::AwakeVia;
using platform::gtk::DesktopBuses;
using platform::gtk::KeepAwake;
using testing::StandInDesktop;
using testing::StandInService;

constexpr const char* REASON = "Veldane is cleaning up your Reddit history";

// A service the case never added is a null pointer and counts as having heard nothing, so the
// tables can expect an empty list for it.
std::vector<std::string> calls_of(const std::unique_ptr<StandInService>& service) {
    return service ? service->calls() : std::vector<std::string>{};
}

// Each row puts some of the services on fresh buses and names the one that should end up holding.
// The order is portal, logind, GNOME, and a service that refuses is passed over like one that is
// absent.
TEST(KeepAwake, AsksTheFirstServiceThatAnswersAndLetsGoOfIt) {
    // The expected calls are compared as whole strings, so a change to any argument, its order or
    // its quoting fails the test.
    const std::string portal_ask = "Inhibit ('', 12, {'reason': <'" + std::string(REASON) + "'>})";
    const std::string logind_ask = "Inhibit ('sleep:idle', 'Veldane', '" + std::string(REASON) + "', 'block')";
    const std::string gnome_ask = "Inhibit ('app.veldane.desktop', 0, '" + std::string(REASON) + "', 12)";
    // Logind has no list of calls here because letting go of it is no call: its hold ends when the
    // descriptor is closed, which is checked apart.
    const struct {
        std::string name;
        bool portal, portal_refuses, logind, gnome;
        AwakeVia via;
        std::vector<std::string> portal_calls, gnome_calls;
    } cases[] = {
        {"all three", true, false, true, true, AwakeVia::Portal, {portal_ask, "Close ()"}, {}},
        {"a portal without the inhibit backend", true, true, true, true, AwakeVia::Logind, {portal_ask}, {}},
        {"logind and GNOME", false, false, true, true, AwakeVia::Logind, {}, {}},
        {"GNOME alone", false, false, false, true, AwakeVia::GnomeSession, {}, {gnome_ask, "Uninhibit (7,)"}},
        {"none of them", false, false, false, false, AwakeVia::Nobody, {}, {}},
    };
    // New buses for each row keep the recorded calls of one case out of the next.
    for (const auto& c : cases) {
        StandInDesktop desktop;
        if (c.portal) desktop.add_portal(c.portal_refuses);
        if (c.logind) desktop.add_logind();
        if (c.gnome) desktop.add_gnome();
        KeepAwake keeper(desktop.buses(), "app.veldane.desktop", "Veldane");
        EXPECT_EQ(keeper.hold(REASON), c.via) << c.name;
        EXPECT_EQ(keeper.hold(REASON), c.via) << c.name << ": a second hold keeps the first";
        // Checked before let_go, while the descriptor must still be open. The single entry also
        // shows that the second hold asked nothing new.
        if (c.via == AwakeVia::Logind) {
            EXPECT_EQ(calls_of(desktop.logind), std::vector<std::string>{logind_ask}) << c.name;
            EXPECT_FALSE(desktop.logind_hold_let_go()) << c.name << ": held";
        }
        // The second let_go has to do nothing: the lists below hold one "Close ()" or one
        // "Uninhibit (7,)", and a repeat would make them longer.
        keeper.let_go();
        keeper.let_go();
        EXPECT_EQ(calls_of(desktop.portal), c.portal_calls) << c.name;
        EXPECT_EQ(calls_of(desktop.gnome), c.gnome_calls) << c.name;
        if (c.via == AwakeVia::Logind) EXPECT_TRUE(desktop.logind_hold_let_go()) << c.name;
        // In the first row logind is on the bus but must have heard nothing, because the portal
        // had already answered.
        if (c.via != AwakeVia::Logind) EXPECT_EQ(calls_of(desktop.logind).size(), c.logind && c.via == AwakeVia::Nobody ? 1u : 0u) << c.name;
    }
}

// Neither address has a bus behind it, so hold has to report Nobody instead of failing, and let_go
// has to cope with having nothing to release.
TEST(KeepAwake, GoesOnWithoutAnyBus) {
    KeepAwake keeper({"unix:path=/nonexistent/session", "unix:path=/nonexistent/system"}, "app.veldane.desktop", "Veldane");
    EXPECT_EQ(keeper.hold(REASON), AwakeVia::Nobody);
    keeper.let_go();
}

// Destroying the keeper without let_go must release the hold as well.
TEST(KeepAwake, LetsGoWhenItGoes) {
    StandInDesktop desktop;
    desktop.add_gnome();
    {
        KeepAwake keeper(desktop.buses(), "app.veldane.desktop", "Veldane");
        // An ASSERT, because back() below needs at least one recorded call; going on after a
        // failed hold could read from an empty list.
        ASSERT_EQ(keeper.hold(REASON), AwakeVia::GnomeSession);
    }
    EXPECT_EQ(calls_of(desktop.gnome).back(), "Uninhibit (7,)");
}

// Only an alias that answers "/" counts as lacking. A refusal or an absent service leaves the
// question open, and the answer is then false.
TEST(SecretService, LacksADefaultCollectionOnlyWhenItsAliasLeadsNowhere) {
    const struct {
        std::string name;
        bool service;
        // With a service, no value makes it refuse the call; without a service the field is not
        // used.
        std::optional<std::string> default_collection;
        bool lacks;
    } cases[] = {
        {"no alias", true, "/", true},
        {"a login keyring", true, "/org/freedesktop/secrets/collection/login", false},
        {"a service that refuses", true, std::nullopt, false},
        {"no service", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        StandInDesktop desktop;
        if (c.service) desktop.add_secret_service(c.default_collection);
        EXPECT_EQ(platform::gtk::keyring_lacks_default_collection(desktop.buses()), c.lacks) << c.name;
        if (c.service) EXPECT_EQ(desktop.secrets->calls(), std::vector<std::string>{"ReadAlias ('default',)"}) << c.name;
    }
    EXPECT_FALSE(platform::gtk::keyring_lacks_default_collection({"unix:path=/nonexistent/session", ""})) << "no bus";
}

// The first half checks the exact call on a bus with the service, the second the error on a bus
// without it.
TEST(DesktopNotification, GoesToTheNotificationServiceNamingTheAppsDesktopEntry) {
    StandInDesktop desktop;
    desktop.add_notifications();
    auto sent = platform::gtk::send_desktop_notification(desktop.buses(), "app.veldane.desktop", "Veldane",
                                                         {"Cleanup finished", "12 deleted, 2 skipped.", "overview"});
    ASSERT_TRUE(sent) << sent.error();
    // The whole list is compared, so Notify has to be the only call made. The notification's third
    // field, "overview", appears nowhere in it.
    EXPECT_EQ(desktop.notifications->calls(),
              std::vector<std::string>{"Notify ('Veldane', 0, 'app.veldane.desktop', 'Cleanup finished', "
                                       "'12 deleted, 2 skipped.', [], {'desktop-entry': <'app.veldane.desktop'>}, -1)"});

    StandInDesktop without;
    auto refused = platform::gtk::send_desktop_notification(without.buses(), "app.veldane.desktop", "Veldane",
                                                            {"Cleanup finished", "1 deleted.", "overview"});
    ASSERT_FALSE(refused);
    // Only the opening words are fixed; whatever follows them is printed if the check fails, not
    // compared.
    EXPECT_TRUE(refused.error().starts_with("The desktop did not show the notification: ")) << refused.error();
}

}  // namespace
}  // namespace veldane
