#pragma once
// Stands in for the generated icon header when the build finds no icons/32x32.png.
#include <cstdint>
#include <span>

namespace veldane::config {

inline constexpr int WINDOW_ICON_SIZE = 32;
inline constexpr std::span<const std::uint8_t> WINDOW_ICON_RGBA{};

}  // namespace veldane::config
