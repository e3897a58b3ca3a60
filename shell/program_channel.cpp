/*
 * Takes commands from a program the shell starts and answers them over a Unix stream socket pair,
 * one JSON object a line. open() makes the pair, the caller hands program_end() to the program,
 * and listen() starts a thread that cuts the incoming bytes into lines and dispatches each call.
 * Each reply object shares the writer, so an answer may still be sent after the channel itself is
 * destroyed.
 */
#include "program_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "entry.h"

namespace veldane {

using platform::Json;

namespace {

const std::set<std::string, std::less<>> PROGRAM_COMMANDS{"run_activity", "notify"};

}  // namespace

// The shell's end, shared by the replies, which may come from other threads after the reader
// is gone; closed once the last of them is done.
struct ProgramChannel::Writer {
    int fd;
    std::mutex mutex;

    explicit Writer(int fd) : fd(fd) {}
    ~Writer() { ::close(fd); }

    // The lock is held for the whole line, since a long one may take several sends and another
    // thread's reply must not land in its middle.
    void send(const Json& message) {
        const std::string line = message.dump() + "\n";
        std::lock_guard lock(mutex);
        std::size_t sent = 0;
        while (sent < line.size()) {
            // MSG_NOSIGNAL makes a closed far end an error here; without it SIGPIPE could end the
            // shell.
            ssize_t count = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return;  // the program is gone; nobody waits for the answer
            sent += static_cast<std::size_t>(count);
        }
    }
};

namespace {

class ChannelReply final : public platform::CommandReply {
public:
    ChannelReply(std::shared_ptr<ProgramChannel::Writer> writer, Json id) : writer_(std::move(writer)), id_(std::move(id)) {}
    void resolve(const Json& value) override { writer_->send({{"id", id_}, {"value", value}}); }
    void reject(const std::string& message) override { writer_->send({{"id", id_}, {"error", message}}); }

private:
    std::shared_ptr<ProgramChannel::Writer> writer_;
    Json id_;
};

}  // namespace

Result<std::unique_ptr<ProgramChannel>> ProgramChannel::open(platform::AppHandlePtr app) {
    int ends[2];
    // Close-on-exec applies to both ends, so the program needs a copy of its end without that
    // flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return Failure{std::string("Could not open the cleanup program's channel: ") + std::strerror(errno)};
    return std::unique_ptr<ProgramChannel>(new ProgramChannel(std::move(app), ends[0], ends[1]));
}

ProgramChannel::ProgramChannel(platform::AppHandlePtr app, int shell_end, int program_end)
    : app_(std::move(app)), writer_(std::make_shared<Writer>(shell_end)), program_end_(program_end) {}

// Only reading is shut down, so replies held elsewhere can go on sending. The join comes before
// the members go, because serve() uses them.
ProgramChannel::~ProgramChannel() {
    if (program_end_ >= 0) ::close(program_end_);
    // Wakes the reader, whatever the program left behind holding its end.
    ::shutdown(writer_->fd, SHUT_RD);
    if (reader_.joinable()) reader_.join();
}

// Call once the program holds its copy: while the shell keeps this end open, the reader sees no
// end of file when the program exits.
void ProgramChannel::listen() {
    ::close(program_end_);
    program_end_ = -1;
    reader_ = std::thread([this] { serve(); });
}

void ProgramChannel::serve() {
    std::string pending;
    std::array<char, 4096> buffer;
    while (true) {
        ssize_t count = ::recv(writer_->fd, buffer.data(), buffer.size(), 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        pending.append(buffer.data(), static_cast<std::size_t>(count));
        // One read may hold half a line or several; whatever follows the last newline stays in
        // pending for the next read.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            // With exceptions off, bad JSON gives a discarded value, which is no object and is
            // skipped below. Without an id there is nothing to address an answer to.
            const Json call = Json::parse(pending.substr(0, end), nullptr, false);
            pending.erase(0, end + 1);
            if (!call.is_object() || !call.contains("id") || !call.value("command", Json()).is_string()) continue;
            auto reply = std::make_shared<ChannelReply>(writer_, call["id"]);
            const std::string command = call["command"];
            // The set is checked first, so a name outside it never reaches dispatch_command.
            if (!PROGRAM_COMMANDS.contains(command) ||
                !dispatch_command(command, call.value("args", Json::object()), reply, app_))
                reply->reject("Unknown command: " + command);
        }
    }
}

}  // namespace veldane
