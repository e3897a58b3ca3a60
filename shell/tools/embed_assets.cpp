// Build step: turns a directory of interface files into the shell's asset table, a C++ source
// with one Brotli-compressed value per distinct content.
//   veldane_embed_assets <directory> <output.cpp>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "source_writer.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string path;
    std::size_t blob;
};

struct Blob {
    std::vector<std::uint8_t> compressed;
    std::size_t original_size;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
    return bytes.str();
}

std::vector<std::uint8_t> compress(const std::string& bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) size = bytes.size() + 1024;
    std::vector<std::uint8_t> out(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data())) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

// "/" + the path inside the directory, with forward slashes.
std::string request_path(const fs::path& root, const fs::path& file) {
    return "/" + fs::relative(file, root).generic_string();
}

void write_table(std::ostream& out, const fs::path& root, const std::vector<Entry>& entries,
                 const std::vector<Blob>& blobs) {
    out << "// Generated from " << root.generic_string() << " by veldane_embed_assets; do not edit.\n"
        << "#include \"asset_table.h\"\n\nnamespace veldane {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        write_byte_array(out, "const ", "blob_" + std::to_string(i), blobs[i].compressed);
    }
    if (!entries.empty()) {
        out << "const StoredAsset TABLE[] = {\n";
        for (const auto& entry : entries) {
            out << "    {" << string_literal(entry.path) << ", blob_" << entry.blob << ", "
                << blobs[entry.blob].original_size << "},\n";
        }
        out << "};\n";
    }
    out << "\n}  // namespace\n\nstd::span<const StoredAsset> stored_assets() { return "
        << (entries.empty() ? "{}" : "TABLE") << "; }\n\n}  // namespace veldane\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: veldane_embed_assets <directory> <output.cpp>\n";
        return 2;
    }
    const fs::path root = argv[1];
    try {
        std::vector<fs::path> files;
        for (const auto& item : fs::recursive_directory_iterator(root)) {
            if (item.is_regular_file()) files.push_back(item.path());
        }
        std::vector<Entry> entries;
        std::vector<Blob> blobs;
        std::map<std::string, std::size_t> blob_of_content;
        for (const auto& file : files) {
            std::string bytes = read_file(file);
            auto [it, is_new] = blob_of_content.try_emplace(bytes, blobs.size());
            if (is_new) blobs.push_back({compress(bytes), bytes.size()});
            entries.push_back({request_path(root, file), it->second});
        }
        // Lookup is a binary search by path.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
        write_generated_file(argv[2], [&](std::ostream& out) { write_table(out, root, entries, blobs); });
    } catch (const std::exception& error) {
        std::cerr << "veldane_embed_assets: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
