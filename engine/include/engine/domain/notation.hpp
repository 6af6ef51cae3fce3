#pragma once
// Mappings between page positions and musical positions, for hit tests,
// dragging and the playhead.

#include <cstdint>
#include <optional>
#include <utility>

#include "drum_score/score.hpp"
#include "engine/domain/layout.hpp"

namespace engine::domain::notation {

using layout::MeasureLayout;
using layout::ScoreLayout;

// The bar under the point, or null. A shared barline belongs to the left bar.
const MeasureLayout* measure_at(const ScoreLayout& layout, float x, float y);

// The piece whose staff position is at height y; a suggested piece close
// enough wins.
drum_score::DrumKitPiece piece_at_y(const MeasureLayout& measure, std::optional<drum_score::DrumKitPiece> suggested,
                                    float y, float staff_spacing);

// The grid point nearest the time, kept inside [start_ms, end_ms - 1].
std::uint64_t snap_to_grid(double time_ms, double step_ms, double start_ms, double end_ms);

// The time at x inside the measure, snapped to the grid when asked; never the
// next bar's start.
std::uint64_t time_at_x(const ScoreLayout& layout, const MeasureLayout& measure, bool snap, float x);

// The bar holding the time and the x of the time in it; none without bars.
std::optional<std::pair<const MeasureLayout*, float>> position_for_time(const ScoreLayout& layout, double time_ms);

}  // namespace engine::domain::notation
