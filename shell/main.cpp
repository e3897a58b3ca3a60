// The product: the GTK shell, the fixed configuration and the product's timings.

#include <iostream>

#include "config.h"
#include "entry.h"
#include "platform/gtk/gtk_shell.h"

int main() {
    auto shell = veldane::platform::gtk::make_gtk_shell({veldane::config::resource_dir_from_executable()});
    return veldane::run_app(*shell, veldane::config::shell_definition(), {}, std::cerr);
}
