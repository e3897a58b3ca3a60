/*
 * Checks the files built into the program and the settings the shell starts with. The asset tests
 * compare the table behind find_asset with the files in VELDANE_EMBEDDED_DIR. The config tests
 * call config's functions and look at the values they return, so no window is opened and no
 * process is started. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "asset_table.h"
#include "assets.h"
#include "config.h"
#include "test_support.h"

namespace veldane {
namespace {

namespace fs = std::filesystem;

TEST(Assets, EveryEmbeddedFileIsServedByteForByteAtItsPath) {
    const fs::path dir = VELDANE_EMBEDDED_DIR;
    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
        if (!item.is_regular_file()) continue;
        ++files;
        // Asset paths start with a slash and use forward slashes, so assets/a.js in the folder is
        // looked up as /assets/a.js.
        std::string path = "/" + fs::relative(item.path(), dir).generic_string();
        auto asset = find_asset(path);
        ASSERT_TRUE(asset) << path;
        EXPECT_EQ(asset->bytes, testing::read_file(item.path())) << path;
        EXPECT_EQ(asset->content_type, content_type_for(path)) << path;
    }
    // The loop shows that no file is missing from the table; equal counts show that the table
    // holds nothing beyond the folder.
    EXPECT_EQ(asset_paths().size(), files);
}

TEST(Assets, LookupIsByExactPath) {
    for (std::string_view path : {"index.html", "/index.html/", "/INDEX.HTML", "/", "", "/missing.js", "/./index.html"}) {
        EXPECT_FALSE(find_asset(path)) << path;
    }
}

TEST(Assets, BothIconPathsShareOneStoredValue) {
    std::vector<const StoredAsset*> icons;
    for (const auto& entry : stored_assets()) {
        // The name is what follows the last slash. Without a slash, npos + 1 wraps to 0 and the
        // whole path is the name.
        auto name = entry.path.substr(entry.path.rfind('/') + 1);
        if (name.starts_with("app-icon") && name.ends_with(".png")) icons.push_back(&entry);
    }
    ASSERT_EQ(icons.size(), 2u);
    // Equal pointers show that both entries refer to the same compressed bytes, which equal
    // contents alone would not.
    EXPECT_EQ(icons[0]->compressed.data(), icons[1]->compressed.data());
    EXPECT_EQ(find_asset(icons[0]->path)->bytes, find_asset(icons[1]->path)->bytes);
}

TEST(Assets, ContentTypeFollowsTheExtension) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-BHtHmPWc.js", "text/javascript; charset=utf-8"},
        {"/assets/index-BxdZ8uhp.css", "text/css; charset=utf-8"},
        {"/app-icon.png", "image/png"},
        {"/assets/inter-latin-400-normal.woff2", "font/woff2"},
        {"/assets/icon.svg", "image/svg+xml"},
        {"/assets.d/README", "application/octet-stream"},
        {"/archive.tar.gz", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Config, MainWindowOpensTheInterfaceAtItsFixedSize) {
    auto spec = config::main_window_spec();
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.title, "Veldane");
    EXPECT_EQ(spec.size.width, 1280);
    EXPECT_EQ(spec.size.height, 860);
    EXPECT_EQ(spec.min_size.width, 960);
    EXPECT_EQ(spec.min_size.height, 700);
    EXPECT_TRUE(spec.resizable && spec.maximizable && spec.centered && spec.focused);
    EXPECT_FALSE(spec.zoom_shortcuts);
    EXPECT_TRUE(spec.command_bridge);
    EXPECT_EQ(spec.url, config::dev_build() ? "http://127.0.0.1:5173/" : "veldane://localhost/index.html");
}

TEST(Config, ShellDefinitionServesTheEmbeddedInterface) {
    auto definition = config::shell_definition();
    EXPECT_EQ(definition.app_id, "app.veldane.desktop");
    EXPECT_EQ(definition.asset_scheme, "veldane");
    auto index = definition.assets("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->bytes, find_asset("/index.html")->bytes);
    EXPECT_TRUE(std::ranges::find(definition.trusted_origins, std::string(config::cors_origin())) !=
                definition.trusted_origins.end());
    ASSERT_TRUE(definition.window_icon);
    EXPECT_EQ(definition.window_icon->width, 32);
    EXPECT_EQ(definition.window_icon->height, 32);
    // 32 x 32 pixels of 4 bytes each make 4096.
    ASSERT_EQ(definition.window_icon->rgba.size(), 4096u);
    // Decoded pixels, not the PNG file: the centre of the icon is opaque.
    const auto& rgba = definition.window_icon->rgba;
    // Row 16, column 16 is pixel 16 * 32 + 16 = 528. Its four bytes start at 2112, and alpha is
    // the last of them, at 2115.
    EXPECT_EQ(rgba[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
}  // namespace veldane
