#pragma once
// The desktop's services as tests need them: a message bus of the test's own, and stand-ins of
// the services on it that answer as told and record every call.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
typedef struct _GError GError;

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
    // A portal interface's version property; none when 0.
    std::uint32_t version = 0;
};

// A call as the stand-in heard it.
struct StandInCall {
    std::string method;
    GVariant* args = nullptr;
    std::string sender;  // the caller's unique name
};

// A method's answer: its reply (else the error) and the descriptors it carries.
struct StandInAnswer {
    GVariant* reply = nullptr;
    GUnixFDList* fds = nullptr;
    std::string error = "org.freedesktop.DBus.Error.AccessDenied";
    // Runs once the reply is sent, as a portal's Response follows the handle of its request.
    std::function<void()> then;
};
using StandInReplier = std::function<StandInAnswer(const StandInCall& call)>;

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
    // A signal of one of its objects to `destination`, or to every listener; `args` is taken.
    void emit(const std::string& path, const std::string& interface, const std::string& name, GVariant* args,
              const std::string& destination = "");

private:
    static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* args,
                        GDBusMethodInvocation* invocation, void* data);
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char* interface, const char*,
                                     GError**, void* data);

    StandInReplier replier_;
    std::map<std::string, std::uint32_t> versions_;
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
    std::unique_ptr<StandInService> secrets;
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
    // A Secret Service whose ReadAlias("default") answers this object path, or refuses when none.
    void add_secret_service(std::optional<std::string> default_collection);
    // As the notification server says the user clicked a notification it showed.
    void click_notification();
    // The hold is let go at once, so a short wait tells.
    bool logind_hold_let_go() const;
};

// The desktop portal as a window meets it, on a session bus of its own: of the Settings portal
// only the appearance color-scheme, the FileChooser's Save dialog, which the person answers as
// the test chose, and the proxy resolver GLib asks once portals are in use.
class SettingsPortal {
public:
    // The bus alone: until offer() no portal answers on it.
    SettingsPortal() = default;
    SettingsPortal(const SettingsPortal&) = delete;
    SettingsPortal& operator=(const SettingsPortal&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& bus_address() const { return bus_.address(); }
    // The portal takes its name; color-scheme reads as this value, or is not found when none.
    void offer(std::optional<std::uint32_t> color_scheme);
    // The value changes, and the portal says so (SettingChanged).
    void change(std::uint32_t color_scheme);

    // What a Save dialog was asked with.
    struct SaveAsked {
        std::string title;
        std::string current_name;
    };
    // Each later Save dialog is answered with the offered name in this folder, or cancelled when none.
    void answer_saves_in(std::optional<std::filesystem::path> folder);
    std::vector<SaveAsked> saves_asked() const;

private:
    StandInAnswer answer(const StandInCall& call);
    StandInAnswer save(const StandInCall& call);

    mutable std::mutex mutex_;
    std::optional<std::uint32_t> color_scheme_;
    std::optional<std::filesystem::path> save_folder_;
    std::vector<SaveAsked> saves_;
    PrivateBus bus_;
    // Last, so that it stops answering before what it answers from goes.
    std::unique_ptr<StandInService> service_;
};

// The object path of the portal's answer to Inhibit.
inline constexpr const char* PORTAL_REQUEST_PATH = "/org/freedesktop/portal/desktop/request/1_1/veldane";

}  // namespace veldane::testing
