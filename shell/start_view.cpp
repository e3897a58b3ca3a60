/*
 * Hands a view's name from one process to a later start through a small file, which is read and
 * removed before the window opens.
 */
#include "start_view.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "atomic_file.h"

namespace veldane {

namespace fs = std::filesystem;

namespace {

// A view's name, as the page knows them; anything else is not one.
bool is_view_name(const std::string& text) {
    // One to 32 lower-case ASCII letters, so "overview" passes and "Overview" or an empty line
    // does not.
    return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

Result<void> leave_start_view(const fs::path& data_dir, std::string_view view) {
    return replace_file(data_dir / START_VIEW_FILE, std::string(view) + '\n');
}

std::optional<std::string> take_start_view(const fs::path& data_dir) {
    const fs::path file = data_dir / START_VIEW_FILE;
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string view;
    std::getline(in, view);
    in.close();
    std::error_code ignored;
    // Removed before the name is checked, so a file that names no view does not stay behind
    // either.
    fs::remove(file, ignored);
    if (!is_view_name(view)) return std::nullopt;
    return view;
}

void open_on_start_view(const platform::AppHandlePtr& app, platform::WindowSpec& spec) {
    const auto dir = app->app_data_dir();
    if (!dir) return;
    if (auto view = take_start_view(*dir)) spec.bridge_values[std::string(START_VIEW_VALUE)] = *view;
}

}  // namespace veldane
