#pragma once
// Whether a text is an absolute web address, with the fault named the way URL parsers
// name it ("relative URL without a base", "empty host", "invalid port number").

#include <string_view>

#include "result.h"

namespace veldane {

Result<void> check_absolute_url(std::string_view url);

}  // namespace veldane
