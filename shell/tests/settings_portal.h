#pragma once
// A stand-in of the desktop's Settings portal (org.freedesktop.portal.Settings) on a private
// session bus of its own, answered from a thread of its own so that a test may block meanwhile.
// Only the appearance color-scheme is there.

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

typedef struct _GTestDBus GTestDBus;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;

namespace veldane::testing {

class SettingsPortal {
public:
    // The bus alone: until offer() no portal answers on it.
    SettingsPortal();
    ~SettingsPortal();
    SettingsPortal(const SettingsPortal&) = delete;
    SettingsPortal& operator=(const SettingsPortal&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& bus_address() const { return address_; }
    // The portal takes its name; color-scheme reads as this value, or is not found when none.
    void offer(std::optional<std::uint32_t> color_scheme);
    // The value changes, and the portal says so (SettingChanged).
    void change(std::uint32_t color_scheme);

private:
    template <class Task>
    void on_portal_thread(Task task);

    GTestDBus* bus_ = nullptr;
    std::string address_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    // Read and written on the portal's thread only.
    std::optional<std::uint32_t> color_scheme_;
};

}  // namespace veldane::testing
