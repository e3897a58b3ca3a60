/*
 * Tests the health probe against a small TCP server that gives one prepared answer. For each case
 * a OneAnswerServer takes the API port, the probe connects to it, and the test compares both the
 * request received and the verdict on the answer. The server works on its own thread because the
 * probe blocks the test thread. Its destructor frees the port for the next case, and
 * NothingListening relies on the port being free.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <thread>

#include "sidecar/health_probe.h"

namespace veldane {
namespace {

const std::string URL = "http://127.0.0.1:8787/api/health";

// Listens on the API port, takes one connection, records the request, sends the answer and
// then closes the connection, or holds it open until the server is destroyed.
class OneAnswerServer {
public:
    // Binding and listening happen before the constructor returns, so a probe made right
    // afterwards is queued by the kernel even if the thread has not reached accept yet.
    OneAnswerServer(std::string answer, bool close_after_answer) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(API_PORT);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0) {
            throw std::runtime_error("cannot listen on the API port");
        }
        // A shared future can be copied into the thread's lambda, which std::function-like storage
        // is not needed for; the thread waits on it when the connection is to stay open.
        auto released = release_.get_future().share();
        thread_ = std::thread([this, answer = std::move(answer), close_after_answer, released] {
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            // The request is read to its end before the answer goes out. Closing a socket with
            // unread input can reset the connection, and the probe could then lose the answer.
            request_.set_value(read_request(connection));
            // An empty answer sends nothing, so the probe sees only the close. MSG_NOSIGNAL turns
            // a write to a closed connection into an error instead of a signal that would end the
            // test program.
            if (!answer.empty()) ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            if (!close_after_answer) released.wait();
            ::close(connection);
        });
    }
    ~OneAnswerServer() {
        // The order matters: the release frees a thread holding its connection open, the shutdown
        // wakes one still waiting in accept, and only after the join can the listener be closed
        // without the thread using it.
        release_.set_value();
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    // Waits until the thread has read a request, so call it only after a probe has connected. It
    // works once per server, because a promise gives out its future a single time.
    std::string request() { return request_.get_future().get(); }

private:
    static std::string read_request(int connection) {
        std::string request;
        char buffer[1024];
        // Reads up to the blank line that ends the headers. One recv may bring only a part, so the
        // search covers all the text so far.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) break;
            request.append(buffer, static_cast<std::size_t>(count));
        }
        return request;
    }

    int listener_ = -1;
    std::thread thread_;
    std::promise<std::string> request_;
    std::promise<void> release_;
};

struct ProbeCase {
    std::string name;
    std::string answer;
    bool closes = true;
    std::optional<std::string> error;  // nothing: healthy
};

TEST(HealthProbe, JudgesTheAnswer) {
    const std::string ok_headers = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
    // A healthy answer needs both the text 200 OK and "ok":true without a space. Errors quote the
    // first line up to the line feed, less one carriage return: "Oops\r\r\n" keeps one, and
    // "garbage\r" without a line feed keeps its own. With the connection kept open, even a good
    // body fails, because the probe reads until the end and its read times out.
    const std::vector<ProbeCase> cases = {
        {"healthy", ok_headers + R"({"ok":true,"service":"veldane-api"})"},
        {"space before true", ok_headers + R"({"ok": true})", true, "Unexpected " + URL + " response: HTTP/1.1 200 OK"},
        {"503 with ok true", "HTTP/1.1 503 Service Unavailable\r\n\r\n{\"ok\":true}", true,
         "Unexpected " + URL + " response: HTTP/1.1 503 Service Unavailable"},
        {"200 OK only in a header", "HTTP/1.1 299 Fine\r\nX-Note: 200 OK\r\n\r\n{\"ok\":true}"},
        {"empty answer", "", true, "Unexpected " + URL + " response: <empty>"},
        {"connection kept open", ok_headers + R"({"ok":true})", false,
         "Could not read " + URL + " response: Resource temporarily unavailable"},
        {"first line ends in LF", "HTTP/1.1 500 Oops\n\n{}", true, "Unexpected " + URL + " response: HTTP/1.1 500 Oops"},
        {"CR only before the LF is dropped", "HTTP/1.1 500 Oops\r\r\n\r\n{}", true,
         "Unexpected " + URL + " response: HTTP/1.1 500 Oops\r"},
        {"no line feed at all", "garbage\r", true, "Unexpected " + URL + " response: garbage\r"},
        {"begins with a line feed", "\nHTTP/1.1 200 OK", true, "Unexpected " + URL + " response: "},
        {"invalid UTF-8", ok_headers + "{\"ok\":true,\"name\":\"\xFF\"}", true,
         "Could not read " + URL + " response: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        OneAnswerServer server(c.answer, c.closes);
        auto response = read_api_health_response();
        EXPECT_EQ(server.request(), "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:8787\r\nConnection: close\r\n\r\n")
            << c.name;
        if (c.error) {
            EXPECT_FALSE(response) << c.name;
            if (!response) EXPECT_EQ(response.error(), *c.error) << c.name;
        } else {
            EXPECT_TRUE(response) << c.name << ": " << (response ? "" : response.error());
            // The value is the whole answer, status line and headers included, not just the body.
            if (response) EXPECT_EQ(response.value(), c.answer) << c.name;
        }
    }
}

TEST(HealthProbe, NothingListening) {
    auto response = read_api_health_response();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "Could not connect to " + URL + ": Connection refused");
    auto command = api_health();
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error(), response.error());
}

TEST(HealthProbe, CommandAnswersReadyWhenHealthy) {
    OneAnswerServer server("HTTP/1.1 200 OK\r\n\r\n{\"ok\":true}", true);
    auto command = api_health();
    ASSERT_TRUE(command);
    EXPECT_EQ(command.value(), "ready");
}

}  // namespace
}  // namespace veldane
