#pragma once
// A stand-in of the desktop portal on a private session bus of its own, answered from a thread
// of its own so that a test may block meanwhile: of the Settings portal only the appearance
// color-scheme, and the FileChooser's Save dialog, which the person answers as the test chose.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

    // What a Save dialog was asked with.
    struct SaveAsked {
        std::string title;
        std::string current_name;
    };
    // Each later Save dialog is answered with the offered name in this folder, or cancelled when none.
    void answer_saves_in(std::optional<std::filesystem::path> folder);
    std::vector<SaveAsked> saves_asked() const;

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
    mutable std::mutex saves_mutex_;
    std::optional<std::filesystem::path> save_folder_;
    std::vector<SaveAsked> saves_;
};

}  // namespace veldane::testing
