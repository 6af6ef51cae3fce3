#pragma once
// The maker's web addresses, held in the program. These are the only
// addresses the interface ever asks the desktop to open.

#include <optional>
#include <string_view>

namespace desktop {

// The page of one of the maker's products on the maker's site; none for an id
// that is not one of the maker's products.
std::optional<std::string_view> product_page_url(std::string_view product_id);

// The maker's home page and privacy policy.
std::string_view home_page_url();
std::string_view privacy_policy_url();

// Whether an address is one of the above, compared byte for byte. A link that
// was handed some other address must not open it.
bool is_own_address(std::string_view url);

}  // namespace desktop
