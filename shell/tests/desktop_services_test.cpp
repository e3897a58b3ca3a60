// The desktop's interfaces as the shell asks them, against stand-ins on buses of the test's own:
// keeping the computer awake (the Inhibit portal, else logind, else GNOME's session manager).

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop_stand_ins.h"
#include "platform/gtk/keep_awake.h"

namespace veldane {
namespace {

using platform::gtk::AwakeVia;
using platform::gtk::DesktopBuses;
using platform::gtk::KeepAwake;
using testing::PrivateBus;
using testing::StandInAnswer;
using testing::StandInService;

constexpr const char* REASON = "Veldane is cleaning up your Reddit history";
constexpr const char* REQUEST = "/org/freedesktop/portal/desktop/request/1_1/veldane";

constexpr const char* PORTAL_INHIBIT = R"(<interface name="org.freedesktop.portal.Inhibit">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method></interface>)";
constexpr const char* PORTAL_REQUEST = R"(<interface name="org.freedesktop.portal.Request"><method name="Close"/></interface>)";
constexpr const char* LOGIND = R"(<interface name="org.freedesktop.login1.Manager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="h" direction="out"/></method></interface>)";
constexpr const char* GNOME = R"(<interface name="org.gnome.SessionManager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="in"/><arg type="u" direction="out"/></method>
  <method name="Uninhibit"><arg type="u" direction="in"/></method></interface>)";

// The session and system buses with whichever stand-ins a case has.
struct Desktop {
    PrivateBus session;
    PrivateBus system;
    std::unique_ptr<StandInService> portal;
    std::unique_ptr<StandInService> logind;
    std::unique_ptr<StandInService> gnome;
    // The stand-in's end of the descriptor logind hands out: it hangs up once the hold is let go.
    int logind_end = -1;

    ~Desktop() {
        if (logind_end >= 0) ::close(logind_end);
    }

    DesktopBuses buses() const { return {session.address(), system.address()}; }

    // A portal without an inhibit backend refuses the call.
    void add_portal(bool refuses) {
        portal = std::make_unique<StandInService>(
            session.address(), "org.freedesktop.portal.Desktop",
            std::vector<testing::StandInObject>{{"/org/freedesktop/portal/desktop", PORTAL_INHIBIT}, {REQUEST, PORTAL_REQUEST}},
            [refuses](const std::string& method, GVariant*) {
                if (method == "Close") return StandInAnswer{g_variant_new("()")};
                return refuses ? StandInAnswer{} : StandInAnswer{g_variant_new("(o)", REQUEST)};
            });
    }

    void add_logind() {
        logind = std::make_unique<StandInService>(
            system.address(), "org.freedesktop.login1",
            std::vector<testing::StandInObject>{{"/org/freedesktop/login1", LOGIND}}, [this](const std::string&, GVariant*) {
                int ends[2];
                if (::pipe(ends) != 0) return StandInAnswer{};
                logind_end = ends[0];
                GUnixFDList* fds = g_unix_fd_list_new();
                g_unix_fd_list_append(fds, ends[1], nullptr);
                ::close(ends[1]);
                return StandInAnswer{g_variant_new("(h)", 0), fds};
            });
    }

    void add_gnome() {
        gnome = std::make_unique<StandInService>(
            session.address(), "org.gnome.SessionManager",
            std::vector<testing::StandInObject>{{"/org/gnome/SessionManager", GNOME}}, [](const std::string& method, GVariant*) {
                return StandInAnswer{method == "Inhibit" ? g_variant_new("(u)", 7u) : g_variant_new("()")};
            });
    }

    // The hold is let go at once, so a short wait tells.
    bool logind_hold_let_go() const {
        pollfd end{logind_end, POLLIN, 0};
        return logind_end >= 0 && ::poll(&end, 1, 200) == 1 && (end.revents & (POLLHUP | POLLIN)) != 0;
    }
};

std::vector<std::string> calls_of(const std::unique_ptr<StandInService>& service) {
    return service ? service->calls() : std::vector<std::string>{};
}

TEST(KeepAwake, AsksTheFirstServiceThatAnswersAndLetsGoOfIt) {
    const std::string portal_ask = "Inhibit ('', 12, {'reason': <'" + std::string(REASON) + "'>})";
    const std::string logind_ask = "Inhibit ('sleep:idle', 'Veldane', '" + std::string(REASON) + "', 'block')";
    const std::string gnome_ask = "Inhibit ('app.veldane.desktop', 0, '" + std::string(REASON) + "', 12)";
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
    for (const auto& c : cases) {
        Desktop desktop;
        if (c.portal) desktop.add_portal(c.portal_refuses);
        if (c.logind) desktop.add_logind();
        if (c.gnome) desktop.add_gnome();
        KeepAwake keeper(desktop.buses(), "app.veldane.desktop", "Veldane");
        EXPECT_EQ(keeper.hold(REASON), c.via) << c.name;
        EXPECT_EQ(keeper.hold(REASON), c.via) << c.name << ": a second hold keeps the first";
        if (c.via == AwakeVia::Logind) {
            EXPECT_EQ(calls_of(desktop.logind), std::vector<std::string>{logind_ask}) << c.name;
            EXPECT_FALSE(desktop.logind_hold_let_go()) << c.name << ": held";
        }
        keeper.let_go();
        keeper.let_go();
        EXPECT_EQ(calls_of(desktop.portal), c.portal_calls) << c.name;
        EXPECT_EQ(calls_of(desktop.gnome), c.gnome_calls) << c.name;
        if (c.via == AwakeVia::Logind) EXPECT_TRUE(desktop.logind_hold_let_go()) << c.name;
        if (c.via != AwakeVia::Logind) EXPECT_EQ(calls_of(desktop.logind).size(), c.logind && c.via == AwakeVia::Nobody ? 1u : 0u) << c.name;
    }
}

TEST(KeepAwake, GoesOnWithoutAnyBus) {
    KeepAwake keeper({"unix:path=/nonexistent/session", "unix:path=/nonexistent/system"}, "app.veldane.desktop", "Veldane");
    EXPECT_EQ(keeper.hold(REASON), AwakeVia::Nobody);
    keeper.let_go();
}

TEST(KeepAwake, LetsGoWhenItGoes) {
    Desktop desktop;
    desktop.add_gnome();
    {
        KeepAwake keeper(desktop.buses(), "app.veldane.desktop", "Veldane");
        ASSERT_EQ(keeper.hold(REASON), AwakeVia::GnomeSession);
    }
    EXPECT_EQ(calls_of(desktop.gnome).back(), "Uninhibit (7,)");
}

}  // namespace
}  // namespace veldane
