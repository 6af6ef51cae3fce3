#include "pages.hpp"

#include <array>

namespace arvel_gallery {

std::span<const Page> pages() {
  static constexpr std::array<Page, 2> kPages{{
      {"Foundations", nullptr},
      {"Layout", draw_layout},
  }};
  return kPages;
}

}  // namespace arvel_gallery
