#include "main_loop.h"

#include <glib.h>

namespace veldane::platform::gtk {

void post_to_main_loop(std::function<void()> task) {
    // Idle sources of one priority run first-in first-out; default priority keeps them
    // ahead of redraws so replies and window requests are not starved.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace veldane::platform::gtk
