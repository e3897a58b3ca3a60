#pragma once
// A scheduled cleanup that did not run, written where the local service reads it at the
// window's next start. The cleanup program writes the outcomes it reaches itself; this is for
// the runs the shell gave up on before starting it.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace veldane {

inline constexpr std::string_view SCHEDULED_OUTCOME_FILE = "scheduled-cleanup.json";

Result<void> record_scheduled_refusal(const std::filesystem::path& data_dir, const std::string& sentence,
                                      std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

}  // namespace veldane
