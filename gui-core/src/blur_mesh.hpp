#pragma once
// The mesh of a soft shadow: the rectangle's fill fading out over its blur
// width, half inside and half outside its edge.

#include "gui_core/painter.hpp"

namespace gui_core {

MeshShape blur_mesh(const RectShape& s);

}  // namespace gui_core
