#pragma once
// What the cleanup program asks of the shell, as the window's page asks it over its bridge:
// through a socket the program gets as its fd 3, one JSON object a line each way,
// {"id", "command", "args"} in and {"id", "value"} or {"id", "error"} back. Only a run's asks
// of the desktop are taken (run_activity, notify).

#include <memory>
#include <optional>
#include <thread>

#include "platform/app_shell.h"
#include "result.h"

namespace veldane {

inline constexpr std::string_view CHANNEL_VARIABLE = "VELDANE_SHELL_CHANNEL";

class ProgramChannel {
public:
    static Result<std::unique_ptr<ProgramChannel>> open(platform::AppHandlePtr app);
    // Stops listening once the program is gone.
    ~ProgramChannel();
    ProgramChannel(const ProgramChannel&) = delete;
    ProgramChannel& operator=(const ProgramChannel&) = delete;

    // The end to hand the program; once it runs, listen().
    int program_end() const { return program_end_; }
    void listen();

    struct Writer;

private:
    ProgramChannel(platform::AppHandlePtr app, int shell_end, int program_end);
    void serve();

    platform::AppHandlePtr app_;
    std::shared_ptr<Writer> writer_;
    int program_end_;
    std::thread reader_;
};

}  // namespace veldane
