#pragma once
// The desktop's services as tests need them: a message bus of the test's own, and stand-ins of
// the services on it that answer as told and record every call.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>


#include "child_process.h"
#include "platform/gtk/desktop_bus.h"
#include "test_support.h"

typedef struct _GVariant GVariant;
typedef struct _GUnixFDList GUnixFDList;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace veldane::testing {

// A dbus-daemon that starts no services of its own.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    std::optional<ChildProcess> daemon_;
    std::string address_;
};

struct StandInObject {
    std::string path;
    std::string interface_xml;  // one <interface> element
};

// A method's answer: its reply (nothing for an error) and the descriptors it carries.
struct StandInAnswer {
    GVariant* reply = nullptr;
    GUnixFDList* fds = nullptr;
};
using StandInReplier = std::function<StandInAnswer(const std::string& method, GVariant* args)>;

// Owns `name` on the bus with the objects given, on a thread of its own.
class StandInService {
public:
    StandInService(const std::string& address, const std::string& name, std::vector<StandInObject> objects,
                   StandInReplier replier);
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    // "Method (args)" for each call so far, args as GLib prints them.
    std::vector<std::string> calls() const;
    // A signal of one of its objects to every listener; `args` is taken.
    void emit(const std::string& path, const std::string& interface, const std::string& name, GVariant* args);

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* args,
                        GDBusMethodInvocation* invocation, void* data);

    StandInReplier replier_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    GDBusConnection* bus_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// A session and a system bus with whichever of the desktop's services a test puts on them.
struct StandInDesktop {
    PrivateBus session;
    PrivateBus system;
    std::unique_ptr<StandInService> portal;
    std::unique_ptr<StandInService> logind;
    std::unique_ptr<StandInService> gnome;
    std::unique_ptr<StandInService> notifications;
    // The stand-in's end of the descriptor logind hands out: it hangs up once the hold is let go.
    int logind_end = -1;

    StandInDesktop() = default;
    ~StandInDesktop();
    StandInDesktop(const StandInDesktop&) = delete;
    StandInDesktop& operator=(const StandInDesktop&) = delete;

    platform::gtk::DesktopBuses buses() const { return {session.address(), system.address()}; }

    // A portal without an inhibit backend refuses the call.
    void add_portal(bool refuses);
    void add_logind();
    void add_gnome();
    void add_notifications();
    // As the notification server says the user clicked a notification it showed.
    void click_notification();
    // The hold is let go at once, so a short wait tells.
    bool logind_hold_let_go() const;
};

// The object path of the portal's answer to Inhibit.
inline constexpr const char* PORTAL_REQUEST_PATH = "/org/freedesktop/portal/desktop/request/1_1/veldane";

}  // namespace veldane::testing
