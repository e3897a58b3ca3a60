// Linked into every test program that binds the sidecar's port or looks for leftover sidecars
// on it: such a program never starts while anything listens there, as it could stop a
// running Veldane's sidecar. tools/isolated gives it a network of its own.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "health_probe.h"

namespace veldane::testing {
namespace {

bool something_listens(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class ApiPortGuard : public ::testing::Environment {
public:
    void SetUp() override {
        if (!something_listens(API_PORT)) return;
        GTEST_FAIL() << "Something already listens on port " << API_PORT
                     << " (a running Veldane?). These tests start sidecars on that port and stop leftover ones, "
                        "so they refuse to run beside it: run them through tools/isolated, which gives them a "
                        "network of their own, or close what listens there.";
    }
};

[[maybe_unused]] ::testing::Environment* const guard = ::testing::AddGlobalTestEnvironment(new ApiPortGuard);

}  // namespace
}  // namespace veldane::testing
