#include "window_memory.h"

#include <algorithm>
#include <fstream>

#include "atomic_file.h"

namespace veldane {

namespace fs = std::filesystem;
using platform::WindowState;

std::optional<WindowState> read_window_state(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    const auto json = platform::Json::parse(in, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto width = json.find("width");
    const auto height = json.find("height");
    if (width == json.end() || height == json.end() || !width->is_number_integer() || !height->is_number_integer())
        return std::nullopt;
    const auto maximized = json.find("maximized");
    return WindowState{{width->get<int>(), height->get<int>()},
                       maximized != json.end() && maximized->is_boolean() && maximized->get<bool>()};
}

Result<void> write_window_state(const fs::path& file, const WindowState& state) {
    const platform::Json json = {
        {"width", state.size.width}, {"height", state.size.height}, {"maximized", state.maximized}};
    return replace_file(file, json.dump() + '\n');
}

platform::WindowSpec opened_as_last_closed(platform::WindowSpec spec, const std::optional<WindowState>& last) {
    if (!last) return spec;
    spec.size = {std::max(last->size.width, spec.min_size.width), std::max(last->size.height, spec.min_size.height)};
    spec.maximized = last->maximized;
    return spec;
}

namespace {

std::optional<fs::path> state_file(const platform::AppHandle& app) {
    const auto dir = app.app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / WINDOW_STATE_FILE;
}

}  // namespace

void restore_main_window(const platform::AppHandlePtr& app, platform::WindowSpec& spec) {
    if (const auto file = state_file(*app)) spec = opened_as_last_closed(std::move(spec), read_window_state(*file));
}

void remember_main_window(const platform::AppHandlePtr& app, const platform::WindowEvent& event) {
    const auto file = state_file(*app);
    if (!file || !event.state) return;
    // A size that cannot be kept costs the next start only its size.
    (void)write_window_state(*file, *event.state);
}

}  // namespace veldane
