#pragma once
// Smoothing, hover emphasis and the entrance of dialog sheets.

#include <cstdint>

#include "gui_core/context.hpp"

namespace arvel_kit {

struct SmoothState {
  double last = 0.0;
  float value = 0.0f;
};

struct EntranceClock {
  double start = 0.0;
  std::uint64_t pass = 0;
};

struct DialogEntrance {
  float elapsed = 0.0f;
  float scrim = 0.0f;
  float surface = 0.0f;
  float spring = 0.0f;
  float offset = 12.0f;
  bool skipped = false;
};

namespace timeline {
inline constexpr std::string_view kSmoothSalt = "dk-smooth";
inline constexpr std::string_view kHoverSalt = "dk-hover";
inline constexpr std::string_view kEntranceSalt = "dk-entrance";
float smooth(gui_core::Context& ctx, gui_core::Id id, float target, float rate);
float hover(gui_core::Context& ctx, gui_core::Id id, bool hovered);
DialogEntrance entrance(gui_core::Context& ctx, gui_core::Id id, bool instant);
double entrance_start(gui_core::Context& ctx, gui_core::Id key, std::uint64_t pass, double now);
}  // namespace timeline

namespace motion {
float smooth_toward(gui_core::Context& ctx, gui_core::Id key, float target, double now, float rate);
float hover_toward(gui_core::Context& ctx, gui_core::Id key, float target, double now, bool hovered);
// Clock value cleaned for the timelines: non-finite or negative becomes 0.
double clean_time(double t);
}  // namespace motion

}  // namespace arvel_kit
