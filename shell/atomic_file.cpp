/*
 * Fills a sibling file and renames it over the target, removing the sibling again when the write
 * or the rename fails.
 */
#include "atomic_file.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

namespace veldane {

namespace fs = std::filesystem;

Result<void> replace_file(const fs::path& target, const std::string& text) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return Failure{"Could not create " + target.parent_path().string() + ": " + error.message()};
    // The process id keeps two processes apart: a.json written by process 4711 goes through
    // a.json.4711.tmp.
    const fs::path temporary = target.string() + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        // Flushing here shows a full disk before the rename; the stream's destructor would swallow
        // it.
        if (!out.flush()) {
            fs::remove(temporary, error);
            return Failure{"Could not write " + temporary.string()};
        }
    }
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Failure{"Could not write " + target.string() + ": " + error.message()};
    }
    return {};
}

}  // namespace veldane
