#pragma once
// The origin (scheme://host[:port]) of an address, for deciding which pages are trusted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldane::platform::gtk {

// Nothing for an address without a host (about:blank, data:, text that is no address).
std::optional<std::string> origin_of(std::string_view url);

class TrustedOrigins {
public:
    explicit TrustedOrigins(const std::vector<std::string>& origins);
    bool contains_page(std::string_view url) const;
    const std::vector<std::string>& origins() const { return origins_; }

private:
    std::vector<std::string> origins_;
};

}  // namespace veldane::platform::gtk
