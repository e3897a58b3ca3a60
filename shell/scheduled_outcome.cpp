#include "scheduled_outcome.h"

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace veldane {

namespace fs = std::filesystem;

namespace {

std::string utc_text(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

Result<void> record_scheduled_refusal(const fs::path& data_dir, const std::string& sentence,
                                      std::chrono::system_clock::time_point at) {
    std::error_code error;
    fs::create_directories(data_dir, error);
    if (error) return Failure{"Could not create " + data_dir.string() + ": " + error.message()};
    const fs::path target = data_dir / SCHEDULED_OUTCOME_FILE;
    const fs::path temporary = target.string() + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << nlohmann::json{{"at", utc_text(at)}, {"sentence", sentence}}.dump() << '\n';
        if (!out.flush()) {
            fs::remove(temporary, error);
            return Failure{"Could not write " + temporary.string()};
        }
    }
    // The service reads either the old record or this one, never half of one.
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Failure{"Could not write " + target.string() + ": " + error.message()};
    }
    return {};
}

}  // namespace veldane
