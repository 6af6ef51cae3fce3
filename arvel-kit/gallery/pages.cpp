/*
 * Hands out the gallery's fixed page table; its static storage keeps the returned span valid.
 */
#include "pages.hpp"

#include <array>

namespace arvel_gallery {

std::span<const Page> pages() {
  static constexpr std::array<Page, 3> kPages{{
      {"Foundations", nullptr},
      {"Buttons", draw_buttons},
      {"Studio", draw_studio},
  }};
  return kPages;
}

}  // namespace arvel_gallery
