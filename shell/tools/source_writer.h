#pragma once
// Helpers of the build steps that write C++ sources.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>

// A C++ string literal for any bytes.
inline std::string string_literal(const std::string& text) {
    std::string literal = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            literal += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            literal += escaped;
        }
    }
    return literal + "\"";
}

// `specifiers` go before the element type: "const ", "inline constexpr ".
inline void write_byte_array(std::ostream& out, const std::string& specifiers, const std::string& name,
                             std::span<const std::uint8_t> bytes) {
    out << specifiers << "std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(bytes[i]) << ",";
    }
    out << "\n};\n";
}

// Writes next to the target and renames, so an interrupted build leaves no half file.
inline void write_generated_file(const std::filesystem::path& target, const std::function<void(std::ostream&)>& body) {
    std::filesystem::path partial = target;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        body(out);
        if (!out) throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, target);
}
