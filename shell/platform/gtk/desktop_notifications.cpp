/*
 * Shows one notification by opening a session bus connection from connect_bus, calling Notify on
 * it and closing it again, blocking the calling thread until the server answers or the timeout
 * passes.
 */
#include "desktop_notifications.h"

#include <gio/gio.h>

namespace veldane::platform::gtk {

namespace {

constexpr int CALL_TIMEOUT_MS = 3000;

}  // namespace

Result<void> send_desktop_notification(const DesktopBuses& buses, const std::string& app_id, const std::string& app_name,
                                       const Notification& notification) {
    GDBusConnection* bus = connect_bus(buses, Bus::Session);
    if (!bus) return Failure{"No session bus answers, so no notification can be shown."};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
    GError* error = nullptr;
    // 0 replaces no earlier notification, the null stands for an empty action list, and -1 leaves
    // the expiry to the server. The call consumes the parameters, and hints with them.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, app_id.c_str(), notification.title.c_str(),
                      notification.body.c_str(), nullptr, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    // Reply and error are held on their own, so both outcomes share this close.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) {
        std::string message = error ? error->message : "no answer";
        g_clear_error(&error);
        return Failure{"The desktop did not show the notification: " + message};
    }
    g_variant_unref(reply);
    return {};
}

}  // namespace veldane::platform::gtk
