/*
 * Opens a private D-Bus connection by settling on an address, the given one or else the
 * environment's, and connecting to it directly instead of taking GLib's shared connection.
 */
#include "desktop_bus.h"

#include <gio/gio.h>

namespace veldane::platform::gtk {

GDBusConnection* connect_bus(const DesktopBuses& buses, Bus bus) {
    const std::string& given = bus == Bus::Session ? buses.session : buses.system;
    gchar* address = given.empty()
                         ? g_dbus_address_get_for_bus_sync(bus == Bus::Session ? G_BUS_TYPE_SESSION : G_BUS_TYPE_SYSTEM,
                                                           nullptr, nullptr)
                         : g_strdup(given.c_str());
    if (!address) return nullptr;
    // A message bus expects a client to authenticate and then say Hello for its unique name; these
    // two flags have GDBus do both.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

}  // namespace veldane::platform::gtk
