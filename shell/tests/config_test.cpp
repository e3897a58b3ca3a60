#include <gtest/gtest.h>

#include "assets.h"
#include "config.h"

namespace veldane {
namespace {

TEST(Config, PlaceholderServes) { EXPECT_TRUE(find_asset("/index.html").has_value()); }

}  // namespace
}  // namespace veldane
