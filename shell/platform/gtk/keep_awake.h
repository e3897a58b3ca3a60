#pragma once
// Asks the desktop not to suspend or go idle, and lets go: the Inhibit portal when it answers,
// else logind on the system bus, else GNOME's session manager. Thread-safe; the calls block
// for at most a few seconds each. This header needs no toolkit headers.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "desktop_bus.h"

namespace veldane::platform::gtk {

enum class AwakeVia { Nobody, Portal, Logind, GnomeSession };

std::string_view awake_via_name(AwakeVia via);

class KeepAwake {
public:
    // Named to the desktop by the app id (GNOME) and the app's name (logind).
    KeepAwake(DesktopBuses buses, std::string app_id, std::string app_name);
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // Who holds the computer awake now; a hold while one is held keeps that one.
    AwakeVia hold(const std::string& reason);
    void let_go();

private:
    struct Held;
    DesktopBuses buses_;
    std::string app_id_;
    std::string app_name_;
    std::mutex mutex_;
    std::unique_ptr<Held> held_;
};

}  // namespace veldane::platform::gtk
