/*
 * Tables of cases pin down two functions that have to agree. One decides dark or light from the
 * portal's value and GTK's look, the other turns a decided scheme into the look GTK is handed. The
 * second test feeds that look back into the first function, so a change to how either treats theme
 * endings shows up here.
 */
#include <gtest/gtest.h>

#include "platform/gtk/color_scheme.h"

namespace veldane::platform::gtk {
namespace {

// A portal value of 1 or 2 wins over GTK; with none, 0 or 3, GTK's preference or a dark ending of
// the theme name is enough for Dark. So 2 with "Pop-DARK" is Light, but 0 with "Pop-DARK" is Dark.
TEST(ColorScheme, ThePortalDecidesWhenItPrefersAndGtkOtherwise) {
    constexpr auto Dark = ColorScheme::Dark;
    constexpr auto Light = ColorScheme::Light;
    struct Case {
        std::optional<std::uint32_t> portal;
        GtkLook gtk;
        ColorScheme expected;
    };
    const std::vector<Case> cases = {
        {1, {false, "Adwaita"}, Dark},
        {2, {true, "Adwaita-dark"}, Light},
        {2, {false, "Pop-DARK"}, Light},
        {std::nullopt, {false, "Adwaita"}, Light},
        {std::nullopt, {true, "Adwaita"}, Dark},
        {std::nullopt, {false, "Adwaita-dark"}, Dark},
        {std::nullopt, {false, "Yaru-Dark"}, Dark},
        {std::nullopt, {false, "Adwaita:dark"}, Dark},
        {0, {false, "Pop-DARK"}, Dark},
        {0, {false, "Adwaita"}, Light},
        // Only an ending says dark, and only the values 1 and 2 are preferences.
        {std::nullopt, {false, "Darkness"}, Light},
        {std::nullopt, {false, "Adwaitadark"}, Light},
        {std::nullopt, {false, "dark"}, Light},
        {std::nullopt, {false, ""}, Light},
        {3, {true, "Adwaita"}, Dark},
        {3, {false, "Adwaita"}, Light},
    };
    for (const auto& [portal, gtk, expected] : cases)
        EXPECT_EQ(decide_color_scheme(portal, gtk), expected)
            << (portal ? std::to_string(*portal) : "no portal") << " " << gtk.prefers_dark << " " << gtk.theme_name;
}

// For Light both signs of dark have to go: {true, "Pop-DARK"} becomes {false, "Pop"}, since either
// one left behind would decide Dark again. For Dark the preference alone is enough, so the name
// stays as chosen.
TEST(ColorScheme, GtkIsToldDarkByItsPreferenceAndLightByATheNameWithoutItsDarkEnding) {
    struct Case {
        ColorScheme scheme;
        GtkLook chosen;
        GtkLook handed;
    };
    const std::vector<Case> cases = {
        {ColorScheme::Dark, {false, "Adwaita"}, {true, "Adwaita"}},
        {ColorScheme::Dark, {false, "Adwaita-dark"}, {true, "Adwaita-dark"}},
        {ColorScheme::Light, {true, "Adwaita"}, {false, "Adwaita"}},
        {ColorScheme::Light, {false, "Adwaita-dark"}, {false, "Adwaita"}},
        {ColorScheme::Light, {true, "Pop-DARK"}, {false, "Pop"}},
        {ColorScheme::Light, {false, "Adwaita:dark"}, {false, "Adwaita"}},
        {ColorScheme::Light, {false, "Darkness"}, {false, "Darkness"}},
    };
    for (const auto& [scheme, chosen, handed] : cases) {
        const GtkLook look = look_for(scheme, chosen);
        EXPECT_EQ(look, handed) << chosen.theme_name << " gave " << look.prefers_dark << " " << look.theme_name;
        // What WebKitGTK then reads from GTK decides the same scheme.
        EXPECT_EQ(decide_color_scheme(std::nullopt, look), scheme) << chosen.theme_name;
    }
}

}  // namespace
}  // namespace veldane::platform::gtk
