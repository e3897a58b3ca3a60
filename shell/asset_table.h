#pragma once
// The table the build generates from the interface's files: sorted by path; identical
// files share one compressed value.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace veldane {

struct StoredAsset {
    std::string_view path;
    std::span<const std::uint8_t> compressed;  // Brotli
    std::size_t original_size;
};

std::span<const StoredAsset> stored_assets();

}  // namespace veldane
