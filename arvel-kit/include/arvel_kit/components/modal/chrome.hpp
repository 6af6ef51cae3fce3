/*
 * Declares a modal's entrance as plain values returned per call for a context and id.
 */
#pragma once
// The generic modal's entrance motion.

#include <cstdint>

#include "gui_core/context.hpp"

namespace arvel_kit {

// Default-made, it has all three amounts at 0 and the offset at its full 12.
struct ModalEnterMotion {
  float scrim = 0.0f;
  float content = 0.0f;
  float progress = 0.0f;
  float offset = 12.0f;
};

namespace modal {
inline constexpr std::string_view kEnterSalt = "arvel-modal-enter";
ModalEnterMotion enter_motion(gui_core::Context& ctx, gui_core::Id id, bool instant);
double enter_time(gui_core::Context& ctx, gui_core::Id key, std::uint64_t pass, double now);
}  // namespace modal

}  // namespace arvel_kit
