#include "desktop_services/product_pages.hpp"

#include <array>
#include <utility>

namespace desktop {
namespace {

// The site lies under the reserved ".invalid" domain until the maker's real
// address is settled, like the update service's default.
constexpr std::string_view kHome = "https://www.kestrune.invalid/";
constexpr std::string_view kPrivacy = "https://www.kestrune.invalid/privacy";

constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kProducts = {{
    {"tamborix", "https://www.kestrune.invalid/tamborix"},
}};

}  // namespace

std::optional<std::string_view> product_page_url(std::string_view product_id) {
  for (const auto& [id, url] : kProducts)
    if (id == product_id) return url;
  return std::nullopt;
}

std::string_view home_page_url() { return kHome; }
std::string_view privacy_policy_url() { return kPrivacy; }

bool is_own_address(std::string_view url) {
  if (url == kHome || url == kPrivacy) return true;
  for (const auto& entry : kProducts)
    if (entry.second == url) return true;
  return false;
}

}  // namespace desktop
