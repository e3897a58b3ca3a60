#pragma once
// What the desktop's Secret Service (org.freedesktop.secrets) says of where a new secret would
// go. This header needs no toolkit headers.

#include "desktop_bus.h"

namespace veldane::platform::gtk {

// True only when a Secret Service answers that it has no default collection: it then refuses
// new secrets, or keeps them in a session collection that ends with it. No session bus, no
// service, a slow one or any other answer is false. Blocks for at most a few seconds.
bool keyring_lacks_default_collection(const DesktopBuses& buses);

}  // namespace veldane::platform::gtk
