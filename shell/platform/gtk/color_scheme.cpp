/*
 * Combines the portal's color-scheme value with the GTK look found at the start into light or
 * dark, and writes the result to GTK's default settings. The follower saves that look, applies a
 * first choice without the portal, then reaches the session bus asynchronously; on_bus subscribes
 * to changes and asks for the present value, and a successful answer or matching signal ends in
 * follow(). Each choice starts from the saved look, because the settings by then hold the
 * follower's own writes. The callbacks carry a plain pointer to the follower, so its destructor
 * must cancel and unsubscribe.
 */
#include "color_scheme.h"

#include <gtk/gtk.h>

#include <cctype>

namespace veldane::platform::gtk {

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";

constexpr std::uint32_t PREFERS_DARK = 1;
constexpr std::uint32_t PREFERS_LIGHT = 2;

// "-dark" or ":dark", any case: the endings GTK themes give their dark variants.
bool has_dark_ending(const std::string& theme) {
    constexpr std::string_view ending = "dark";
    // The name must be longer than the ending, because the character before it is read below;
    // "dark" alone does not match. For "Foo-Dark", at is 4 and theme[3] is the hyphen.
    if (theme.size() <= ending.size()) return false;
    const std::size_t at = theme.size() - ending.size();
    // The cast matters for theme names with non-ASCII bytes, as std::tolower is undefined for
    // negative values other than EOF.
    for (std::size_t i = 0; i < ending.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(theme[at + i])) != ending[i]) return false;
    return theme[at - 1] == '-' || theme[at - 1] == ':';
}

// A portal's answer is the value inside one variant, or two for the older Read.
std::optional<std::uint32_t> scheme_value(GVariant* value) {
    // Takes a reference of its own, so each layer can be released in the loop while the caller
    // keeps value.
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    std::optional<std::uint32_t> found;
    // A value of another type yields nothing, which counts as no preference.
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) found = g_variant_get_uint32(inner);
    g_variant_unref(inner);
    return found;
}

void set_look(const GtkLook& look) {
    GtkSettings* settings = gtk_settings_get_default();
    // Without default settings there is nothing to write to, and an equal look needs no update.
    if (!settings || ColorSchemeFollower::applied() == look) return;
    g_object_set(settings, "gtk-application-prefer-dark-theme", look.prefers_dark, "gtk-theme-name",
                 look.theme_name.c_str(), nullptr);
}

// The look the person chose. GTK_THEME ("Name" or "Name:dark") outranks GTK's settings, and
// WebKitGTK reads it too: moved into the settings, a light preference can win over it.
GtkLook chosen_look() {
    GtkLook look = ColorSchemeFollower::applied();
    const char* forced = g_getenv("GTK_THEME");
    if (!forced || !*forced) return look;
    std::string name = forced;
    if (const auto colon = name.find(':'); colon != std::string::npos) {
        // "Name:dark" turns the preference on and leaves "Name" as the theme. Another suffix is
        // cut off too but does not turn off a dark preference already in the settings.
        look.prefers_dark = look.prefers_dark || g_ascii_strcasecmp(name.c_str() + colon + 1, "dark") == 0;
        name.resize(colon);
    }
    look.theme_name = name;
    // Removed for the rest of the process; the destructor brings the look back through the
    // settings, not through this variable.
    g_unsetenv("GTK_THEME");
    return look;
}

bool cancelled(GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

ColorScheme decide_color_scheme(std::optional<std::uint32_t> portal, const GtkLook& gtk) {
    // An empty optional equals neither constant, so a missing answer falls through to GTK's look
    // just as 0 does.
    if (portal == PREFERS_DARK) return ColorScheme::Dark;
    if (portal == PREFERS_LIGHT) return ColorScheme::Light;
    return gtk.prefers_dark || has_dark_ending(gtk.theme_name) ? ColorScheme::Dark : ColorScheme::Light;
}

GtkLook look_for(ColorScheme scheme, const GtkLook& chosen) {
    if (scheme == ColorScheme::Dark) return {true, chosen.theme_name};
    std::string theme = chosen.theme_name;
    // Both endings are five characters long, so one length serves for "-dark" and ":dark":
    // "Foo-dark" becomes "Foo". Other names stay as they are.
    if (has_dark_ending(theme)) theme.resize(theme.size() - std::string_view("-dark").size());
    return {false, theme};
}

GtkLook ColorSchemeFollower::applied() {
    GtkLook look;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return look;
    // GTK writes a gboolean, which is an int, so a bool member cannot be passed directly. The
    // theme string is a copy that has to be freed.
    gboolean prefers_dark = FALSE;
    char* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &theme, nullptr);
    look.prefers_dark = prefers_dark;
    look.theme_name = theme ? theme : "";
    g_free(theme);
    return look;
}

// The look must be read before the first follow(), which may overwrite it in the settings.
ColorSchemeFollower::ColorSchemeFollower() : chosen_(chosen_look()), cancellable_(g_cancellable_new()) {
    // Gives pages a scheme before the bus answers: a chosen "Foo-dark" without the dark preference
    // already counts as dark.
    follow(std::nullopt);
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, on_bus, this);
}

ColorSchemeFollower::~ColorSchemeFollower() {
    // Calls still pending end with an error, on which on_bus and on_answer leave the follower
    // untouched.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    // The bus may not have arrived yet; the subscription exists only together with it.
    if (bus_) {
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
    set_look(chosen_);
}

void ColorSchemeFollower::follow(std::optional<std::uint32_t> portal) {
    // Stored first, since current() reads it. A return to 0 brings back whatever the chosen look
    // decides.
    portal_ = portal;
    set_look(look_for(current(), chosen_));
}

void ColorSchemeFollower::ask_portal(bool read_one) {
    // ReadOne answers the value in one variant; portals before version 2 have only Read.
    g_dbus_connection_call(bus_, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, read_one ? "ReadOne" : "Read",
                           g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_answer, this);
}

void ColorSchemeFollower::on_bus(GObject*, GAsyncResult* result, void* data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        // Without a session bus GTK's own look stays; once cancelled, the follower is gone.
        g_error_free(error);
        return;
    }
    auto& self = *static_cast<ColorSchemeFollower*>(data);
    // The finish call hands over a reference, which the destructor releases.
    self.bus_ = bus;
    // Subscribed before asking, so a change made while the question is under way is not missed.
    self.subscription_ = g_dbus_connection_signal_subscribe(bus, PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged",
                                                            PORTAL_PATH, APPEARANCE, G_DBUS_SIGNAL_FLAGS_NONE,
                                                            on_setting_changed, &self, nullptr);
    self.ask_portal(true);
}

void ColorSchemeFollower::on_answer(GObject* bus, GAsyncResult* result, void* data) {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!answer) {
        // Both checks need the error before it is freed, and data may be used only if the call was
        // not cancelled.
        const bool gone = cancelled(error);
        const bool old_portal = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
        g_error_free(error);
        // No portal, or one without the setting: GTK's own look stays.
        if (!gone && old_portal) static_cast<ColorSchemeFollower*>(data)->ask_portal(false);
        return;
    }
    GVariant* value = g_variant_get_child_value(answer, 0);
    static_cast<ColorSchemeFollower*>(data)->follow(scheme_value(value));
    g_variant_unref(value);
    g_variant_unref(answer);
}

void ColorSchemeFollower::on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                             GVariant* parameters, void* data) {
    const char* space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // The two strings are borrowed from parameters and must not be freed; the value is a new
    // reference, released below even when the key is another one.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    // The subscription filters on the namespace alone, so changes to its other keys arrive here as
    // well.
    if (g_strcmp0(space, APPEARANCE) == 0 && g_strcmp0(key, COLOR_SCHEME) == 0)
        static_cast<ColorSchemeFollower*>(data)->follow(scheme_value(value));
    g_variant_unref(value);
}

}  // namespace veldane::platform::gtk
