/*
 * Writes a small JSON record about a scheduled run that never started or broke off, and turns a
 * process wait status into the sentence for such a record. The record is built in a temporary file
 * and then renamed over the previous one. The two functions do not call each other: a caller
 * passes the sentence on itself, and an empty result means there is nothing to report.
 */
#include "scheduled_outcome.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "cleanup_command.h"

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

Result<void> record_scheduled_outcome(const fs::path& data_dir, ScheduledEnd end, const std::string& sentence,
                                      std::chrono::system_clock::time_point at) {
    std::error_code error;
    fs::create_directories(data_dir, error);
    if (error) return Failure{"Could not create " + data_dir.string() + ": " + error.message()};
    const fs::path target = data_dir / SCHEDULED_OUTCOME_FILE;
    // The temporary sits beside the target because a rename replaces a file atomically only within
    // one filesystem. The process id keeps two processes from writing to the same temporary.
    const fs::path temporary = target.string() + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        // The key tells the reader which ending it was, since the record has no separate field for
        // it.
        const char* field = end == ScheduledEnd::DidNotRun ? "sentence" : "unfinished";
        out << nlohmann::json{{"at", utc_text(at)}, {field, sentence}}.dump() << '\n';
        // Flushing here brings out errors that buffering would hide, such as a full disk, before
        // the old record is replaced.
        if (!out.flush()) {
            fs::remove(temporary, error);
            return Failure{"Could not write " + temporary.string()};
        }
    }
    // The service reads either the old record or this one, never half of one.
    fs::rename(temporary, target, error);
    if (error) {
        // A separate code, because removing the temporary would overwrite the rename's error
        // before the message below uses it.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Failure{"Could not write " + target.string() + ": " + error.message()};
    }
    return {};
}

std::optional<std::string> unfinished_sentence(int raw_status, bool stop_asked) {
    if (WIFEXITED(raw_status)) {
        const int code = WEXITSTATUS(raw_status);
        // These codes are endings the program records itself, so a second record would replace its
        // own. Any other code, such as 127, becomes a sentence.
        if (code == 0 || code == 1 || code == CLEANUP_COULD_NOT_RUN || code == CLEANUP_STOPPED) return std::nullopt;
        return "Veldane's cleanup program ended unexpectedly with exit code " + std::to_string(code) + ".";
    }
    if (!WIFSIGNALED(raw_status)) return std::nullopt;
    // With a stop asked for, death by a signal is the expected result and is not called a crash.
    if (stop_asked) return "It was stopped before it could record how far it got.";
    return "Veldane's cleanup program crashed (" + std::string(::strsignal(WTERMSIG(raw_status))) + ").";
}

}  // namespace veldane
