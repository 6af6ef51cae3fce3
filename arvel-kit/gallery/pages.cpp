#include "pages.hpp"

#include <array>

namespace arvel_gallery {

std::span<const Page> pages() {
  static constexpr std::array<Page, 1> kPages{{
      {"Foundations", nullptr},
  }};
  return kPages;
}

}  // namespace arvel_gallery
