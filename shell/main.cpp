// The product: the GTK shell, the fixed configuration and the product's timings; or, given
// --cleanup, one cleanup without a window; or, given --schedule, --unschedule or --schedules,
// the timer that runs one; or, given --export-copies, the saved copies in a file; or its
// version or help. None but the window needs a display.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "build_config.h"
#include "cleanup_command.h"
#include "config.h"
#include "entry.h"
#include "platform/gtk/gtk_shell.h"

namespace {

bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// `--help`, or a cleanup given --help among its options.
bool asks_for_help(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    if (args[0] == veldane::CLEANUP_OPTION) return std::any_of(args.begin() + 1, args.end(), is_help);
    return is_help(args[0]);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
        std::cout << "veldane-desktop " << veldane::build::VERSION << std::endl;
        return 0;
    }
    if (asks_for_help(args)) return veldane::run_help_command({}, std::cerr);
    if (!args.empty() && args[0] == veldane::CLEANUP_OPTION) {
        return veldane::run_cleanup_command(std::vector<std::string>(args.begin() + 1, args.end()), {}, std::cerr);
    }
    if (!args.empty() && veldane::is_schedule_option(args[0])) return veldane::run_schedule_command(args, {}, std::cerr);
    if (!args.empty() && args[0] == veldane::EXPORT_COPIES_OPTION) return veldane::run_export_command(args, {}, std::cerr);

    auto definition = veldane::config::shell_definition();
    if (!veldane::platform::gtk::take_toolkit_options(argc, argv, definition.app_id) || argc > 1) {
        std::cerr << (argc > 1 ? "Unknown option " + std::string(argv[1]) + "." : "GTK could not read its options.")
                  << " Run veldane-desktop --help for the options." << std::endl;
        return veldane::CLEANUP_COULD_NOT_RUN;
    }
    veldane::wait_for_cleanup_command(std::cerr);
    auto shell = veldane::platform::gtk::make_gtk_shell({veldane::config::resource_dir_from_executable()});
    return veldane::run_app(*shell, definition, {}, std::cerr);
}
