#pragma once
// The desktop's light or dark preference, followed while the app runs. The Settings portal's
// appearance color-scheme decides when it has a preference; else GTK's settings as the person
// left them. The outcome goes into GTK's settings, where WebKitGTK reads the pages'
// prefers-color-scheme: gtk-application-prefer-dark-theme for dark, and for light a theme name
// without its dark ending, since WebKitGTK takes such a name for dark. This header needs no
// toolkit headers.

#include <cstdint>
#include <optional>
#include <string>

typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _GVariant GVariant;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

namespace veldane::platform::gtk {

enum class ColorScheme { Light, Dark };

// What GTK's settings say of the look.
struct GtkLook {
    bool prefers_dark = false;
    std::string theme_name;
    bool operator==(const GtkLook&) const = default;
};

// The portal's color-scheme: 1 prefers dark, 2 prefers light; 0, any other value or no portal
// leave it to GTK, where the dark preference or a theme name ending in -dark (any case) is dark.
ColorScheme decide_color_scheme(std::optional<std::uint32_t> portal, const GtkLook& gtk);

// The look handed to GTK's settings for a scheme, from the look the person chose.
GtkLook look_for(ColorScheme scheme, const GtkLook& chosen);

// Reads the portal on the session bus and keeps GTK's default settings in step with it until
// destroyed, when the person's own look comes back. Main thread, after GTK has started; where
// no session bus or no portal answers, GTK's own look decides.
class ColorSchemeFollower {
public:
    ColorSchemeFollower();
    ~ColorSchemeFollower();
    ColorSchemeFollower(const ColorSchemeFollower&) = delete;
    ColorSchemeFollower& operator=(const ColorSchemeFollower&) = delete;

    ColorScheme current() const { return decide_color_scheme(portal_, chosen_); }
    // What GTK's settings now say, as WebKitGTK reads them.
    static GtkLook applied();

private:
    void follow(std::optional<std::uint32_t> portal);
    void ask_portal(bool read_one);

    static void on_bus(GObject*, GAsyncResult* result, void* data);
    static void on_answer(GObject* bus, GAsyncResult* result, void* data);
    static void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, void* data);

    GtkLook chosen_;
    std::optional<std::uint32_t> portal_;
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    unsigned subscription_ = 0;
};

}  // namespace veldane::platform::gtk
