/*
 * Checks lookups and the own-address test against each other: addresses handed out must be https
 * and recognised as own, while near misses are refused.
 */
#include "desktop_services/product_pages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

TEST(ProductPages, LooksUpOnlyTheMakersProducts) {
  struct Case {
    std::string_view id;
    bool known;
  };
  // Ids match exactly, so a capital, a trailing space or a dropped last letter finds nothing.
  for (const Case& c : {Case{"tamborix", true}, Case{"", false}, Case{"Tamborix", false}, Case{"tamborix ", false},
                        Case{"tambori", false}, Case{"unknown-product", false}}) {
    const std::optional<std::string_view> url = desktop::product_page_url(c.id);
    EXPECT_EQ(url.has_value(), c.known) << c.id;
    // A failed EXPECT_EQ does not end the test, so the optional is checked before it is read.
    if (url) {
      EXPECT_TRUE(url->starts_with("https://")) << *url;
      EXPECT_TRUE(desktop::is_own_address(*url)) << *url;
    }
  }
}

TEST(ProductPages, OwnAddressesAreHttpsAndNothingElseIsOwn) {
  for (std::string_view url : {desktop::home_page_url(), desktop::privacy_policy_url()}) {
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_TRUE(desktop::is_own_address(url)) << url;
  }
  EXPECT_NE(desktop::home_page_url(), desktop::privacy_policy_url());
  // The http entry differs from the home page only in scheme; "privacy?x" would pass a mere prefix
  // comparison.
  for (std::string_view url : {"", "http://www.kestrune.invalid/", "file:///etc/passwd", "/usr/bin/xterm",
                               "https://www.kestrune.invalid/privacy?x", "https://example.com/"})
    EXPECT_FALSE(desktop::is_own_address(url)) << url;
}

}  // namespace
