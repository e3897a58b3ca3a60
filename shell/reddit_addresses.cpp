#include "reddit_addresses.h"

#include <utility>

namespace veldane {

namespace {

// The service's own names; an empty one leaves reddit.com's address, as the service reads it.
constexpr std::pair<const char*, const char*> ADDRESSES[] = {
    {"auth", "VELDANE_REDDIT_AUTH_BASE"},
    {"api", "VELDANE_REDDIT_API_BASE"},
};

}  // namespace

void tell_reddit_addresses(platform::WindowSpec& spec, const EnvironmentLookup& lookup) {
    platform::Json addresses = platform::Json::object();
    for (const auto& [member, variable] : ADDRESSES) {
        const char* value = lookup(variable);
        if (value && *value) addresses[member] = value;
    }
    if (!addresses.empty()) spec.bridge_values[std::string(REDDIT_ADDRESSES_VALUE)] = std::move(addresses);
}

}  // namespace veldane
