/*
 * Keeps the computer from suspending or going idle by holding one inhibitor at a time and
 * releasing it on request. hold() tries the portal, then logind, then GNOME's session manager, and
 * stores the first success in held_. The Held object records which way succeeded and what is
 * needed to end it, so destroying it is the release, whether through let_go() or with the
 * KeepAwake itself. The mutex guards held_.
 */
#include "keep_awake.h"

#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <utility>

namespace veldane::platform::gtk {

namespace {

// Applies to each call separately, so a hold() that falls through all three ways can wait for
// several of these in a row.
constexpr int CALL_TIMEOUT_MS = 3000;
// Suspend and idle, in the portal's and GNOME's flags alike.
constexpr guint32 SUSPEND_AND_IDLE = 4 | 8;

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";

// Takes over the caller's reference; null is accepted, so a Held that never got a bus needs no
// check.
void close_bus(GDBusConnection* bus) {
    if (!bus) return;
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

// The reply, or nothing when the service is not there or refused.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* args, const char* reply_type) {
    // A null reply_type leaves the reply's type unchecked, as the release calls do. A non-null
    // result belongs to the caller, who must unref it.
    return g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                                       reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       CALL_TIMEOUT_MS, nullptr, nullptr);
}

}  // namespace

// What one way in holds, and lets go of as it goes.
struct KeepAwake::Held {
    // Set only once a way has succeeded. While it is Nobody, the destructor sends no release call
    // and just closes what is open.
    AwakeVia via = AwakeVia::Nobody;
    GDBusConnection* bus = nullptr;  // the portal's and GNOME's hold ends with it too
    std::string request;             // the portal's
    guint32 cookie = 0;              // GNOME's
    int fd = -1;                     // logind's

    // The release calls travel over bus, so it has to be closed last. A logind hold has no call to
    // make: closing the descriptor ends it.
    ~Held() {
        if (via == AwakeVia::Portal) {
            if (GVariant* closed = call(bus, PORTAL_NAME, request.c_str(), "org.freedesktop.portal.Request", "Close",
                                        nullptr, nullptr))
                g_variant_unref(closed);
        } else if (via == AwakeVia::GnomeSession) {
            if (GVariant* done = call(bus, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                                      "org.gnome.SessionManager", "Uninhibit", g_variant_new("(u)", cookie), nullptr))
                g_variant_unref(done);
        }
        if (fd >= 0) ::close(fd);
        close_bus(bus);
    }
};

// The return after the switch serves Nobody as well as a value outside the enum.
std::string_view awake_via_name(AwakeVia via) {
    switch (via) {
        case AwakeVia::Portal: return "the Inhibit portal";
        case AwakeVia::Logind: return "logind";
        case AwakeVia::GnomeSession: return "GNOME's session manager";
        case AwakeVia::Nobody: break;
    }
    return "nobody";
}

KeepAwake::KeepAwake(DesktopBuses buses, std::string app_id, std::string app_name)
    : buses_(std::move(buses)), app_id_(std::move(app_id)), app_name_(std::move(app_name)) {}

// Defaulted here, where Held is complete, because unique_ptr needs the full type to delete it. A
// hold still in place is released.
KeepAwake::~KeepAwake() = default;

// The mutex stays locked through the bus calls, so two threads cannot both take a hold; a second
// caller waits, then gets the first one's answer and its own reason is dropped.
AwakeVia KeepAwake::hold(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (held_) return held_->via;
    auto held = std::make_unique<Held>();

    held->bus = connect_bus(buses_, Bus::Session);
    if (held->bus) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
        if (GVariant* reply = call(held->bus, PORTAL_NAME, "/org/freedesktop/portal/desktop",
                                   "org.freedesktop.portal.Inhibit", "Inhibit",
                                   g_variant_new("(sua{sv})", "", SUSPEND_AND_IDLE, &options), "(o)")) {
            // "&o" borrows the path from reply, so it is copied into held->request before the
            // unref. The destructor later calls Close on that path.
            const gchar* request = nullptr;
            g_variant_get(reply, "(&o)", &request);
            held->request = request;
            held->via = AwakeVia::Portal;
            g_variant_unref(reply);
            held_ = std::move(held);
            return AwakeVia::Portal;
        }
    }

    // Reached when there is no session bus or the portal gave no reply. The session connection
    // stays open for the GNOME attempt below.
    if (GDBusConnection* system = connect_bus(buses_, Bus::System)) {
        GUnixFDList* fds = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            system, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
            g_variant_new("(ssss)", "sleep:idle", app_name_.c_str(), reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &fds, nullptr, nullptr);
        if (reply) {
            gint32 index = -1;
            g_variant_get(reply, "(h)", &index);
            // The reply carries an index into the descriptor list, not a descriptor: 0 means the
            // first entry. g_unix_fd_list_get returns a duplicate, so it outlives the list; -1
            // means none came and the next way is tried.
            held->fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
            g_variant_unref(reply);
        }
        if (fds) g_object_unref(fds);
        close_bus(system);
        if (held->fd >= 0) {
            held->via = AwakeVia::Logind;
            // The lock lives in the descriptor, so neither bus connection is needed any more. The
            // exchange leaves null behind, which keeps the destructor from closing the bus twice.
            close_bus(std::exchange(held->bus, nullptr));
            held_ = std::move(held);
            return AwakeVia::Logind;
        }
    }

    if (held->bus) {
        if (GVariant* reply = call(held->bus, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                                   "org.gnome.SessionManager", "Inhibit",
                                   g_variant_new("(susu)", app_id_.c_str(), 0u, reason.c_str(), SUSPEND_AND_IDLE), "(u)")) {
            // The cookie is what identifies this hold to Uninhibit when it is released.
            g_variant_get(reply, "(u)", &held->cookie);
            g_variant_unref(reply);
            held->via = AwakeVia::GnomeSession;
            held_ = std::move(held);
            return AwakeVia::GnomeSession;
        }
    }
    // held_ stays empty, so a later hold() starts again from the portal.
    return AwakeVia::Nobody;
}

// Only the move happens under the mutex. The outer variable dies after the inner scope has
// unlocked, so the release calls do not keep other threads waiting. With nothing held this does
// nothing.
void KeepAwake::let_go() {
    std::unique_ptr<Held> held;
    {
        std::lock_guard lock(mutex_);
        held = std::move(held_);
    }
}

}  // namespace veldane::platform::gtk
