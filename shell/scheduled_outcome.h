#pragma once
// A scheduled cleanup that did not run or did not finish, written where the local service reads
// it at the window's next start. The cleanup program writes the outcomes it reaches itself; this
// is for the runs the shell gave up on before starting it, and for a program that crashed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace veldane {

inline constexpr std::string_view SCHEDULED_OUTCOME_FILE = "scheduled-cleanup.json";

// Home says "did not run: {sentence}" of the one, "did not finish: {sentence}" of the other.
enum class ScheduledEnd { DidNotRun, DidNotFinish };

Result<void> record_scheduled_outcome(const std::filesystem::path& data_dir, ScheduledEnd end, const std::string& sentence,
                                      std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

// Why a program that ended with this wait status did not finish, or nothing when it ended in a
// way it records itself (done, failures, could not run, stopped). `stop_asked`: the command
// passed it a Ctrl-C or SIGTERM.
std::optional<std::string> unfinished_sentence(int raw_status, bool stop_asked);

}  // namespace veldane
