/*
 * Runs the runtime once with a one-line script and turns the outcome into success or a message for
 * the user. The exit status decides; the printed text is quoted on failure but not compared.
 */
#include "sidecar/runtime_self_test.h"

#include <string>

#include "child_process.h"
#include "utf8.h"

namespace veldane {

namespace {

std::string duration_text(std::chrono::milliseconds duration) {
    auto count = duration.count();
    // A part of a second keeps the whole value in milliseconds: 1500 gives "1500 milliseconds",
    // 1000 gives "1 second".
    if (count % 1000 != 0) return std::to_string(count) + " milliseconds";
    count /= 1000;
    return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

}  // namespace

Result<void> check_node_sidecar(const std::filesystem::path& runtime, const LaunchOptions& options,
                                const StopSignal& stop) {
    auto outcome = run_captured(runtime, {"-e", "console.log('node-ok')"}, options.self_test_timeout, &stop);
    if (outcome.stopped) return Failure{std::string(LAUNCH_STOPPED)};
    if (outcome.error) return Failure{"Failed to run bundled Veldane Node sidecar: " + *outcome.error};
    if (outcome.timed_out) {
        return Failure{"Bundled Veldane Node sidecar did not finish its self-test within " +
                       duration_text(options.self_test_timeout) + "."};
    }
    // Reached last on purpose: outcome.run is dereferenced without a test, so the stopped, error
    // and timed-out outcomes must have returned before.
    if (!outcome.run->status.success()) {
        return Failure{
            "Bundled Veldane Node sidecar cannot execute JavaScript. This usually means the signed sidecar is "
            "missing V8 hardened-runtime entitlements.\nstdout:\n" +
            utf8_lossy(outcome.run->out) + "\nstderr:\n" + utf8_lossy(outcome.run->err)};
    }
    return {};
}

}  // namespace veldane
