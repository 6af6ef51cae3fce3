#pragma once

#include "engine/domain/layout.hpp"

namespace engine::domain::testing {

// A 1200-wide page: usable width 1120, four bars of 260 per system at zoom 1.
inline layout::LayoutConfig page() {
  layout::LayoutConfig c;
  c.width = 1200.0F;
  c.zoom = 1.0F;
  c.top = 20.0F;
  c.margin = 40.0F;
  c.staff_spacing = 10.0F;
  c.system_height = 120.0F;
  c.staff_offset = 30.0F;
  c.grid = 3;
  return c;
}

}  // namespace engine::domain::testing
