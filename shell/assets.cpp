/*
 * Serves the interface's files from the table built into the program. A lookup finds the entry by
 * exact path, unpacks it into a fresh buffer and labels it by its extension; a missing entry and
 * one that does not unpack both give nothing.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "asset_table.h"

namespace veldane {

namespace {

std::optional<std::string> decompress(const StoredAsset& stored) {
    std::string bytes(stored.original_size, '\0');
    // The decoder reads size as the room available and overwrites it with the bytes written, so
    // the test below also catches data shorter than the table states.
    std::size_t size = bytes.size();
    auto result = BrotliDecoderDecompress(stored.compressed.size(), stored.compressed.data(), &size,
                                          reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != stored.original_size) return std::nullopt;
    return bytes;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> TYPES{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // Only the last path segment is searched, so a dot in a directory name is not taken for an
    // extension. "/fonts/a.b.woff2" gives ".woff2". The comparison is case-sensitive: ".PNG" is
    // unknown.
    std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view extension = name.substr(dot);
        for (const auto& [known, type] : TYPES) {
            if (extension == known) return type;
        }
    }
    return "application/octet-stream";
}

std::optional<platform::Asset> find_asset(std::string_view path) {
    auto table = stored_assets();
    // The binary search depends on the table being sorted by the same byte order that string_view
    // compares with. It stops at the first path not less than the wanted one, hence the equality
    // test afterwards.
    auto found = std::lower_bound(table.begin(), table.end(), path,
                                  [](const StoredAsset& entry, std::string_view wanted) { return entry.path < wanted; });
    if (found == table.end() || found->path != path) return std::nullopt;
    auto bytes = decompress(*found);
    if (!bytes) return std::nullopt;
    return platform::Asset{std::string(content_type_for(path)), std::move(*bytes)};
}

// The views refer to the table's own texts; only the vector is new.
std::vector<std::string_view> asset_paths() {
    std::vector<std::string_view> paths;
    for (const auto& entry : stored_assets()) paths.push_back(entry.path);
    return paths;
}

}  // namespace veldane
