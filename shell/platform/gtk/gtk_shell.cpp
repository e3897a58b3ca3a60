#include "gtk_shell.h"

#include <gtk/gtk.h>

#include "gtk_app.h"
#include "single_instance.h"

namespace veldane::platform::gtk {
namespace {

void set_default_icon(const Icon& icon) {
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

class GtkShell final : public ApplicationShell {
public:
    explicit GtkShell(GtkShellOptions options) : options_(std::move(options)) {}

    Result<void> run(const ShellDefinition& definition, ShellHooks hooks) override {
        if (!gtk_init_check(nullptr, nullptr)) return Failure{"GTK could not open a display."};
        SingleInstance instance(definition.app_id, definition.instance_key);
        if (instance.runs_elsewhere()) return {};
        if (definition.window_icon) set_default_icon(*definition.window_icon);
        auto app = std::make_shared<GtkApp>(definition, std::move(hooks), options_.resource_dir);
        instance.on_activate([app] { app->present(app->main_label()); });
        return app->run();
    }

private:
    GtkShellOptions options_;
};

}  // namespace

std::unique_ptr<ApplicationShell> make_gtk_shell(GtkShellOptions options) {
    return std::make_unique<GtkShell>(std::move(options));
}

}  // namespace veldane::platform::gtk
