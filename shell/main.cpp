// The product: the GTK shell, the fixed configuration and the product's timings; or, given
// --cleanup, one cleanup without a window; or, given --schedule, --unschedule or --schedules,
// the timer that runs one.

#include <iostream>
#include <string>
#include <vector>

#include "cleanup_command.h"
#include "config.h"
#include "entry.h"
#include "platform/gtk/gtk_shell.h"

int main(int argc, char** argv) {
    if (argc > 1 && argv[1] == veldane::CLEANUP_OPTION) {
        return veldane::run_cleanup_command(std::vector<std::string>(argv + 2, argv + argc), {}, std::cerr);
    }
    if (argc > 1 && veldane::is_schedule_option(argv[1])) {
        return veldane::run_schedule_command(std::vector<std::string>(argv + 1, argv + argc), {}, std::cerr);
    }
    veldane::wait_for_cleanup_command(std::cerr);
    auto shell = veldane::platform::gtk::make_gtk_shell({veldane::config::resource_dir_from_executable()});
    return veldane::run_app(*shell, veldane::config::shell_definition(), {}, std::cerr);
}
