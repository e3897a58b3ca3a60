// Build step: decodes the window icon (a 32 x 32 PNG) into RGBA pixels held in a C++ header.
//   veldane_embed_icon <icon.png> <output.h>

#include <png.h>

#include <iostream>
#include <vector>

#include "source_writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: veldane_embed_icon <icon.png> <output.h>\n";
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::cerr << "veldane_embed_icon: " << argv[1] << ": " << image.message << "\n";
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::cerr << "veldane_embed_icon: " << argv[1] << ": " << image.message << "\n";
        return 1;
    }
    if (image.width != 32 || image.height != 32) {
        std::cerr << "veldane_embed_icon: the window icon must be 32 x 32 pixels\n";
        return 1;
    }
    try {
        write_generated_file(argv[2], [&](std::ostream& out) {
            out << "#pragma once\n// Generated from " << argv[1] << " by veldane_embed_icon; do not edit.\n"
                << "#include <cstdint>\n#include <span>\n\nnamespace veldane::config {\n\n"
                << "inline constexpr int WINDOW_ICON_SIZE = 32;\n";
            write_byte_array(out, "inline constexpr ", "WINDOW_ICON_PIXELS", pixels);
            out << "inline constexpr std::span<const std::uint8_t> WINDOW_ICON_RGBA = WINDOW_ICON_PIXELS;\n\n"
                << "}  // namespace veldane::config\n";
        });
    } catch (const std::exception& error) {
        std::cerr << "veldane_embed_icon: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
