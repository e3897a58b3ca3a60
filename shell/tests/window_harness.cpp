// The product's run on the GTK shell, with two places changed for the window tests: the
// project directory the sidecar is found in, and (optionally) a directory whose files are
// served under the asset origin before those of the embedded interface.
//   veldane_window_harness <project dir> [<pages dir>]

#include <fstream>
#include <iostream>
#include <iterator>

#include "assets.h"
#include "config.h"
#include "entry.h"
#include "platform/gtk/gtk_shell.h"

namespace {

namespace fs = std::filesystem;

std::string content_type(const fs::path& file) {
    const auto extension = file.extension();
    if (extension == ".html") return "text/html";
    if (extension == ".js") return "text/javascript";
    if (extension == ".css") return "text/css";
    if (extension == ".png") return "image/png";
    if (extension == ".svg") return "image/svg+xml";
    if (extension == ".woff2") return "font/woff2";
    return "application/octet-stream";
}

veldane::platform::AssetLookup directory_assets(fs::path root) {
    return [root = std::move(root)](std::string_view path) -> std::optional<veldane::platform::Asset> {
        const fs::path file = root / fs::path(path).relative_path();
        std::ifstream in(file, std::ios::binary);
        if (!in) return veldane::find_asset(path);
        return veldane::platform::Asset{content_type(file), {std::istreambuf_iterator<char>(in), {}}};
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: veldane_window_harness <project dir> [<pages dir>]\n";
        return 2;
    }
    veldane::SupervisionOptions options;
    options.launch.dev_project_dir = fs::path(argv[1]);
    auto definition = veldane::config::shell_definition();
    if (argc == 3) definition.assets = directory_assets(argv[2]);
    auto shell = veldane::platform::gtk::make_gtk_shell();
    return veldane::run_app(*shell, definition, options, std::cerr);
}
