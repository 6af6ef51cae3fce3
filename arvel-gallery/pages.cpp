/*
 * Supplies the gallery's page table, held in static storage so the returned span stays valid; the
 * first entry's draw function is null.
 */
#include "pages.hpp"

namespace arvel_gallery {

std::span<const Page> pages() {
  static constexpr Page kPages[] = {
      {"Foundations", nullptr},
      {"Buttons", draw_buttons},
      {"Inputs", draw_inputs},
      {"Layout", draw_layout},
      {"Studio", draw_studio},
      {"Menus", draw_menus},
      {"Popups", draw_popups},
      {"Toasts", draw_toasts},
      {"Status", draw_status},
  };
  return kPages;
}

}  // namespace arvel_gallery
