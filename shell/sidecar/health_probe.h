#pragma once
// The local API service's health probe: one plain HTTP/1.1 exchange over a fresh connection.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace veldane {

inline constexpr std::uint16_t API_PORT = 8787;
inline constexpr std::string_view API_HEALTH_PATH = "/api/health";
inline constexpr std::chrono::milliseconds HEALTH_IO_LIMIT{900};

// "http://127.0.0.1:8787/api/health", for messages.
std::string api_health_url();

// The whole response text when it is a healthy answer, else an error sentence.
Result<std::string> read_api_health_response();

// "ready" when healthy, else the probe's error unchanged.
Result<std::string> api_health();

}  // namespace veldane
