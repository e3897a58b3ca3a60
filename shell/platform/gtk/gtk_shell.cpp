#include "gtk_shell.h"

#include <gtk/gtk.h>

#include "color_scheme.h"
#include "gtk_app.h"
#include "single_instance.h"

namespace veldane::platform::gtk {
namespace {

void set_default_pixels(const Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
        return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
}

// The installed icon theme's, at every size it has; else the pixels built in.
void set_default_icon(const std::string& name, const std::optional<Icon>& pixels) {
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str())) {
        gtk_window_set_default_icon_name(name.c_str());
    } else if (pixels) {
        set_default_pixels(*pixels);
    }
}

class GtkShell final : public ApplicationShell {
public:
    explicit GtkShell(GtkShellOptions options) : options_(std::move(options)) {}

    Result<void> run(const ShellDefinition& definition, ShellHooks hooks) override {
        // WM_CLASS is the app id, as the desktop entry's StartupWMClass and icon name are, so
        // a task bar shows the windows under the entry's name and icon and groups them.
        g_set_prgname(definition.app_id.c_str());
        if (!gtk_init_check(nullptr, nullptr)) return Failure{"GTK could not open a display."};
        // Set after GDK's own start, which makes the class the capitalised program name.
        gdk_set_program_class(definition.app_id.c_str());
        SingleInstance instance(definition.app_id, definition.instance_key);
        if (instance.runs_elsewhere()) return {};
        set_default_icon(definition.app_id, definition.window_icon);
        // Before the first window, so that its page starts in the desktop's scheme.
        ColorSchemeFollower color_scheme;
        ShellDefinition started = definition;
        if (instance.lock_unavailable()) started.main_window.bridge_values[std::string(LOCK_UNAVAILABLE_VALUE)] = true;
        auto app = std::make_shared<GtkApp>(std::move(started), std::move(hooks), resource_dir());
        instance.on_activate([app] { app->present(app->main_label()); });
        if (instance.can_notify()) {
            app->set_notifier([&instance](const Notification& notification) { instance.notify(notification); });
            instance.on_show_view([app](const std::string& view) {
                app->present(app->main_label());
                app->emit(std::string(SHOW_VIEW_EVENT), {{"view", view}});
            });
        }
        return app->run();
    }

private:
    std::optional<std::filesystem::path> resource_dir() const {
        const auto relative = options_.resource_dir_from_executable;
        const auto exe_dir = executable_dir();
        if (!relative || !exe_dir) return std::nullopt;
        return (*exe_dir / *relative).lexically_normal();
    }

    GtkShellOptions options_;
};

}  // namespace

bool take_toolkit_options(int& argc, char**& argv, const std::string& app_id) {
    // Parsing would name the program after argv[0]; the window class is the app id.
    g_set_prgname(app_id.c_str());
    return gtk_parse_args(&argc, &argv);
}

std::unique_ptr<ApplicationShell> make_gtk_shell(GtkShellOptions options) {
    return std::make_unique<GtkShell>(std::move(options));
}

}  // namespace veldane::platform::gtk
