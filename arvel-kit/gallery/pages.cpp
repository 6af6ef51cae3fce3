#include "pages.hpp"

#include <array>

namespace arvel_gallery {

std::span<const Page> pages() {
  static constexpr std::array<Page, 2> kPages{{
      {"Foundations", nullptr},
      {"Studio", draw_studio},
  }};
  return kPages;
}

}  // namespace arvel_gallery
