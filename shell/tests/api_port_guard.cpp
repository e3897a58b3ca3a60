// Linked into every test program that binds the sidecar's port or looks for leftover sidecars
// on it: such a program never starts while anything listens there, as it could stop a
// running Veldane's sidecar. tools/isolated gives it a network of its own.

#include <gtest/gtest.h>

#include "sidecar/health_probe.h"
#include "test_support.h"

namespace veldane::testing {
namespace {

class ApiPortGuard : public ::testing::Environment {
public:
    void SetUp() override {
        if (!port_listens(API_PORT)) return;
        GTEST_FAIL() << "Something already listens on port " << API_PORT
                     << " (a running Veldane?). These tests start sidecars on that port and stop leftover ones, "
                        "so they refuse to run beside it: run them through tools/isolated, which gives them a "
                        "network of their own, or close what listens there.";
    }
};

[[maybe_unused]] ::testing::Environment* const guard = ::testing::AddGlobalTestEnvironment(new ApiPortGuard);

}  // namespace
}  // namespace veldane::testing
