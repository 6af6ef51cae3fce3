/*
 * Converts between points on a laid-out score and musical values. A point is resolved in steps:
 * measure_at finds the measure under it, then piece_at_y reads the height as a drum piece and
 * time_at_x reads the horizontal position as a time. position_for_time goes the other way, from a
 * time to a measure and an x. Measures are handed out as pointers into the layout's own vector, so
 * they hold only while that vector is unchanged.
 */
#include "engine/domain/notation.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base_core/num.hpp"
#include "engine/domain/rhythm.hpp"

namespace engine::domain::notation {
namespace {

namespace num = base_core::num;
using drum_score::DrumKitPiece;

// Search order of the nearest piece; toms from high to low.
constexpr std::array<DrumKitPiece, drum_score::kPieceCount> kSearchOrder = {
    DrumKitPiece::kick, DrumKitPiece::snare, DrumKitPiece::closed_hat, DrumKitPiece::open_hat, DrumKitPiece::pedal_hat,
    DrumKitPiece::ride, DrumKitPiece::crash, DrumKitPiece::high_tom,   DrumKitPiece::mid_tom,  DrumKitPiece::low_tom};

double position_of(DrumKitPiece piece) { return static_cast<double>(rhythm::staff_step(piece)); }

}  // namespace

// The top edge belongs to a measure and the bottom edge does not, so stacked rows never both
// match. Both side edges count, and on a shared bar line the earlier measure wins.
const MeasureLayout* measure_at(const ScoreLayout& layout, float x, float y) {
  for (const MeasureLayout& m : layout.measures) {
    if (m.y_top <= y && y < m.y_bottom && m.x_left <= x && x <= m.x_right) return &m;
  }
  return nullptr;
}

DrumKitPiece piece_at_y(const MeasureLayout& measure, std::optional<DrumKitPiece> suggested, float y,
                        float staff_spacing) {
  const float half_space = num::max_ignore_nan(staff_spacing * 0.5F, 1.0F);
  // Screen y grows downward, so p counts staff steps up from the bottom line: with a spacing of
  // 10, a point 15 above it gives 15 / 5 = 3.
  const double p = static_cast<double>((measure.staff_bottom - y) / half_space);
  if (std::isnan(p)) return DrumKitPiece::snare;
  // The suggested piece holds to 0.72 of a step, past the halfway point to its neighbour, so small
  // movements do not flip the choice.
  if (suggested && std::abs(position_of(*suggested) - p) <= 0.72) return *suggested;

  DrumKitPiece best = kSearchOrder.front();
  double best_distance = std::abs(position_of(best) - p);
  for (DrumKitPiece piece : kSearchOrder) {
    // An open hat shares the closed hat's line; it is only found when asked for.
    if (piece == DrumKitPiece::open_hat && suggested != DrumKitPiece::open_hat) continue;
    const double distance = std::abs(position_of(piece) - p);
    // Strictly less, so on a tie the piece that comes first in kSearchOrder stays.
    if (distance < best_distance) {
      best = piece;
      best_distance = distance;
    }
  }
  return best;
}

std::uint64_t snap_to_grid(double time_ms, double step_ms, double start_ms, double end_ms) {
  const double upper = num::max_ignore_nan(start_ms, end_ms - 1.0);
  const double step = num::max_ignore_nan(step_ms, 1.0);
  // With a start of 1000 and a step of 125, a time of 1190 gives 1.52, rounds to 2 and snaps to
  // 1250.
  const double n = num::round_half_away((time_ms - start_ms) / step);
  double v = start_ms + n * step;
  // A time that is not a number snaps to the bar start.
  v = std::isnan(v) ? start_ms : std::clamp(v, start_ms, upper);
  return num::round_to<std::uint64_t>(v);
}

std::uint64_t time_at_x(const ScoreLayout& layout, const MeasureLayout& measure, bool snap, float x) {
  const float span = num::max_ignore_nan(measure.content_right - measure.content_left, 1.0F);
  float fraction = (x - measure.content_left) / span;
  // Stopping short of 1 keeps the right edge in this bar, yet in a 2000 ms bar it still gives
  // 1999.8, which rounds to 2000; the limits below catch that.
  fraction = std::isnan(fraction) ? 0.0F : std::clamp(fraction, 0.0F, 0.9999F);
  const double time = static_cast<double>(fraction) * layout.bar_ms + measure.start_ms;
  if (snap) return snap_to_grid(time, layout.grid_step_ms, measure.start_ms, measure.end_ms);

  // Rounding can reach the next bar's start; keep the time inside this bar.
  std::uint64_t ms = num::round_to<std::uint64_t>(time);
  // First and last whole milliseconds inside the bar: 1333.3 to 2666.7 gives 1334 and 2666.
  const std::uint64_t lo = num::saturating_cast<std::uint64_t>(std::ceil(measure.start_ms));
  const std::uint64_t hi = num::saturating_sub(num::saturating_cast<std::uint64_t>(std::ceil(measure.end_ms)), 1);
  ms = std::min(ms, hi);
  // A bar that contains no whole millisecond has lo above hi; then only the upper limit applies.
  if (lo <= hi) ms = std::max(ms, lo);
  return ms;
}

std::optional<std::pair<const MeasureLayout*, float>> position_for_time(const ScoreLayout& layout, double time_ms) {
  if (layout.measures.empty()) return std::nullopt;
  const double bar_ms = num::max_ignore_nan(layout.bar_ms, 1.0);
  const double t = num::max_ignore_nan(time_ms, 0.0);
  std::size_t index = 0;
  if (layout.measures.size() > 1) {
    // Relies on bars of equal length counted from time 0: with 2000 ms bars, 5000 falls in index
    // 2. Later times stay in the last measure, where the cap on into stops x at the right edge.
    const auto bar = num::saturating_cast<std::uint64_t>(std::floor(t / bar_ms));
    index = static_cast<std::size_t>(std::min<std::uint64_t>(layout.measures.size() - 1, bar));
  }
  const MeasureLayout& m = layout.measures[index];
  const double into = std::min(bar_ms, num::max_ignore_nan(t - m.start_ms, 0.0));
  const double ratio = into / bar_ms;
  const float x = m.content_left + (m.content_right - m.content_left) * static_cast<float>(ratio);
  return std::pair{&m, x};
}

}  // namespace engine::domain::notation
