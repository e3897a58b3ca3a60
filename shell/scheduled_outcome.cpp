/*
 * Turns the end of a scheduled cleanup into a sentence and keeps one as a JSON record.
 * unfinished_sentence() reads a raw wait status, and record_scheduled_outcome() replaces the
 * record file with a sentence and its UTC time. Neither calls the other; the caller joins them.
 */
#include "scheduled_outcome.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "atomic_file.h"
#include "cleanup_command.h"

namespace veldane {

namespace fs = std::filesystem;

namespace {

std::string utc_text(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // The text takes 20 characters, such as 1970-01-01T00:00:00Z for time zero, so it fits with
    // its terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

Result<void> record_scheduled_outcome(const fs::path& data_dir, ScheduledEnd end, const std::string& sentence,
                                      std::chrono::system_clock::time_point at) {
    // The kind of end is stored only as the name of the member that holds the sentence.
    const char* field = end == ScheduledEnd::DidNotRun ? "sentence" : "unfinished";
    // The service reads either the old record or this one, never half of one.
    return replace_file(data_dir / SCHEDULED_OUTCOME_FILE, nlohmann::json{{"at", utc_text(at)}, {field, sentence}}.dump() + '\n');
}

std::optional<std::string> unfinished_sentence(int raw_status, bool stop_asked) {
    if (WIFEXITED(raw_status)) {
        const int code = WEXITSTATUS(raw_status);
        if (code == 0 || code == 1 || code == CLEANUP_COULD_NOT_RUN || code == CLEANUP_STOPPED) return std::nullopt;
        return "Veldane's cleanup program ended unexpectedly with exit code " + std::to_string(code) + ".";
    }
    // From here on only death by a signal counts. A stop changes the wording of that case alone;
    // exit codes are judged the same with or without one.
    if (!WIFSIGNALED(raw_status)) return std::nullopt;
    if (stop_asked) return "It was stopped before it could record how far it got.";
    return "Veldane's cleanup program crashed (" + std::string(::strsignal(WTERMSIG(raw_status))) + ").";
}

}  // namespace veldane
