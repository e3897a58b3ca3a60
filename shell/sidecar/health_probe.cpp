/*
 * Makes one HTTP request to the API's health path over a plain loopback socket and judges the
 * reply by its text. A probe connects, sets time limits, sends the request, reads until the peer
 * closes and then looks for the signs of health. Each stage returns its own error, to which
 * read_api_health_response adds the address and the stage. Every probe uses a fresh socket, which
 * is closed on each way out.
 */
#include "sidecar/health_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "utf8.h"

namespace veldane {

namespace {

// Owns one descriptor. Copying is disabled because two owners would close the same number twice,
// and the second close could hit an unrelated file.
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string errno_text() { return std::strerror(errno); }

// Asking the server to close the connection is what lets read_to_end take the end of the stream as
// the end of the response.
std::string health_request() {
    return "GET " + std::string(API_HEALTH_PATH) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(API_PORT) +
           "\r\nConnection: close\r\n\r\n";
}

Result<void> connect_loopback(const Socket& socket) {
    // The constructor cannot return an error, so a failed socket call shows up here, while errno
    // still holds its reason.
    if (socket.fd() < 0) return Failure{errno_text()};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(API_PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int result;
    do {
        result = ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return Failure{errno_text()};
    return {};
}

// The limits apply to each send or receive call, not to the exchange as a whole, so a peer that
// keeps sending small pieces can take longer. A call that runs out of time fails and ends the
// probe with an error.
void set_io_limits(const Socket& socket) {
    timeval limit{};
    // Splits milliseconds into seconds and microseconds: 1500 would become 1 and 500000.
    limit.tv_sec = HEALTH_IO_LIMIT.count() / 1000;
    limit.tv_usec = (HEALTH_IO_LIMIT.count() % 1000) * 1000;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Result<void> write_all(const Socket& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error; otherwise
        // SIGPIPE would by default end the whole shell.
        ssize_t written = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return Failure{errno_text()};
        // A send may accept just part of the data, so the view shrinks by that amount and the loop
        // sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<std::string> read_to_end(const Socket& socket) {
    std::string bytes;
    std::array<char, 4096> buffer;
    while (true) {
        ssize_t count = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return Failure{errno_text()};
        if (count == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(count));
    }
    // Checked on the complete text, because a multi-byte character may be split between two
    // receives and look invalid in either piece.
    if (!is_valid_utf8(bytes)) return Failure{"stream did not contain valid UTF-8"};
    return bytes;
}

// A text search, not a parser: both fragments must occur somewhere in the response, and a body
// written with a space, as in "ok": true, does not match.
bool is_healthy(std::string_view response) {
    return response.find("200 OK") != std::string_view::npos &&
           response.find("\"ok\":true") != std::string_view::npos;
}

// Up to the first line feed, without it and without one carriage return before it.
std::string first_line(std::string_view response) {
    if (response.empty()) return "<empty>";
    std::string_view line = response.substr(0, response.find('\n'));
    // A line shorter than the response means a line feed was found, so "HTTP/1.1 503 X\r\n" loses
    // its carriage return, while a trailing one with no line feed after it stays.
    if (line.size() < response.size() && line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

std::string api_health_url() {
    return "http://127.0.0.1:" + std::to_string(API_PORT) + std::string(API_HEALTH_PATH);
}

Result<std::string> read_api_health_response() {
    const std::string url = api_health_url();
    Socket socket;
    if (auto connected = connect_loopback(socket); !connected) {
        return Failure{"Could not connect to " + url + ": " + connected.error()};
    }
    set_io_limits(socket);
    if (auto written = write_all(socket, health_request()); !written) {
        return Failure{"Could not request " + url + ": " + written.error()};
    }
    auto response = read_to_end(socket);
    if (!response) return Failure{"Could not read " + url + " response: " + response.error()};
    if (!is_healthy(response.value())) {
        // Only the first line is quoted, normally the HTTP status line, which keeps the error to
        // one sentence without the headers and body.
        return Failure{"Unexpected " + url + " response: " + first_line(response.value())};
    }
    return std::move(response).value();
}

// Runs the same probe for callers that need just the verdict: the response text is dropped and a
// fixed word stands for success.
Result<std::string> api_health() {
    auto response = read_api_health_response();
    if (!response) return Failure{response.error()};
    return std::string("ready");
}

}  // namespace veldane
