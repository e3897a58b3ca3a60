#include "secret_service.h"

#include <gio/gio.h>

namespace veldane::platform::gtk {

namespace {

// Long enough for the bus to start the service on demand.
constexpr int CALL_TIMEOUT_MS = 3000;

}  // namespace

bool keyring_lacks_default_collection(const DesktopBuses& buses) {
    GDBusConnection* bus = connect_bus(buses, Bus::Session);
    if (!bus) return false;
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
        g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!answer) return false;
    const char* collection = nullptr;
    g_variant_get(answer, "(&o)", &collection);
    // The Secret Service's way of saying no such alias.
    const bool none = g_strcmp0(collection, "/") == 0;
    g_variant_unref(answer);
    return none;
}

}  // namespace veldane::platform::gtk
