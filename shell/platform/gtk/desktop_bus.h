#pragma once
// Private connections to the user's session bus and the system bus, for the desktop's own
// interfaces. This header needs no toolkit headers.

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace veldane::platform::gtk {

// Where the two buses are; empty for the one the environment names.
struct DesktopBuses {
    std::string session;
    std::string system;
};

enum class Bus { Session, System };

// A connection of its own, so closing it ends what it held and nobody else's; nothing when the
// bus does not answer. Never ends the process when the bus goes away.
GDBusConnection* connect_bus(const DesktopBuses& buses, Bus bus);

}  // namespace veldane::platform::gtk
