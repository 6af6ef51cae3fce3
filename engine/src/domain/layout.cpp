/*
 * Places a drum score on the page as rows of measures. It works on a normalized copy, derives the
 * bar length and the number of bars and rows, and then fills the rows in a single pass. Two values
 * run through that pass: the right edge of one measure becomes the left edge of the next, and a
 * cursor into the sorted hits gives each measure its own slice. The position of a measure is
 * settled before its slice goes to rhythm::spell_measure.
 */
#include "engine/domain/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "base_core/num.hpp"
#include "drum_score/notation.hpp"
#include "drum_score/quantize.hpp"

namespace engine::domain::layout {
namespace {

namespace num = base_core::num;
using drum_score::DrumScoreEvent;

// As many bars as fit the window, up to the shared most; the PDF's fixed A4 width always takes the most.
std::uint64_t measures_per_system(float usable_width, float zoom) {
  // A zoom that is not a number passes the clamp and gives 0, hence one bar per row.
  const float measure_width = num::clamp_pass_nan(260.0F * zoom, 210.0F, 440.0F);
  // At zoom 1 a width of 1000 gives floor(1000 / 260) = 3 bars. At zoom 0.5 the bar width is held
  // at 210 and not 130, giving 4.
  const auto count = num::saturating_cast<std::uint64_t>(std::floor(usable_width / measure_width));
  return std::clamp<std::uint64_t>(count, 1, drum_score::notation::kMaxMeasuresPerSystem);
}

}  // namespace

ScoreLayout layout_score(const drum_score::DrumScore& source, const LayoutConfig& config) {
  drum_score::DrumScore score = source;
  drum_score::normalize(score);

  const std::uint8_t subdivisions = drum_score::QuantizeGrid::from_index(config.grid).subdivisions();
  const std::uint8_t numerator = score.timeSignature.numerator;
  const std::uint8_t denominator = score.timeSignature.denominator;
  const double beat_ms = 60000.0 / drum_score::timing_tempo(score.tempoBpm);
  // Counted in quarter notes, the unit of the tempo: 6/8 gives 6 * 4 / 8 = 3. A denominator of
  // zero is treated as 1.
  const double beats_per_bar =
      static_cast<double>(numerator) * 4.0 / static_cast<double>(std::max<std::uint8_t>(denominator, 1));
  // At least 1 ms even when the product is not a number, because the bar count and the bar of each
  // hit divide by it.
  const double bar_ms = num::max_ignore_nan(beat_ms * beats_per_bar, 1.0);
  const double grid_step_ms = num::max_ignore_nan(beat_ms / static_cast<double>(subdivisions), 1.0);

  // Bars cover the score, but never more than the first kMaxScoreMs: a longer
  // score would otherwise allocate without limit.
  const double duration = static_cast<double>(std::max<std::uint64_t>(score.durationMs, 1));
  // A bar begun counts as a whole one: with bars of 2264.15 ms, 18113 ms make 8 bars and 18114 ms
  // make 9.
  const auto raw_bars = num::saturating_cast<std::uint64_t>(std::ceil(duration / bar_ms));
  const auto bound_bars =
      num::saturating_cast<std::uint64_t>(std::ceil(static_cast<double>(drum_score::kMaxScoreMs) / bar_ms));
  const std::uint64_t bars = std::max<std::uint64_t>(std::min({raw_bars, bound_bars, drum_score::kMaxMeasures}), 1);

  const float usable = num::max_ignore_nan(config.width - 2.0F * config.margin, 320.0F);
  const std::uint64_t per_system = measures_per_system(usable, config.zoom);
  // Division rounded up: 10 bars at 4 per row need 13 / 4 = 3 rows.
  const std::uint64_t system_count = (bars + per_system - 1) / per_system;

  // Bar of a hit; hits past the end land in the last bar. The bar grows with
  // the start, so each bar's hits are one run of the sorted events.
  auto bar_of = [&](const DrumScoreEvent& hit) -> std::uint64_t {
    if (bars == 1) return 0;
    const auto index = num::saturating_cast<std::uint64_t>(std::floor(static_cast<double>(hit.timestampMs) / bar_ms));
    return std::min(bars - 1, index);
  };
  const std::span<const DrumScoreEvent> events(score.events);
  // The first hit not yet given to a measure. It only moves forward, so no hit is handed out
  // twice, and the last bar takes whatever remains.
  std::size_t next_hit = 0;

  ScoreLayout result;
  result.title = score.title;
  result.config = config;
  result.bar_ms = bar_ms;
  result.grid_step_ms = grid_step_ms;
  result.width = config.width;
  result.tempo_bpm = score.tempoBpm;
  result.numerator = numerator;
  result.denominator = denominator;
  result.subdivisions = subdivisions;
  result.systems.reserve(system_count);
  result.measures.reserve(bars);

  const float s = config.staff_spacing;
  for (std::uint64_t k = 0; k < system_count; ++k) {
    const std::uint64_t first = k * per_system;
    const std::uint64_t end = std::min(bars, first + per_system);
    const std::uint64_t in_row = end - first;

    float weight_sum = 0.0F;
    // Has to use the same weights as the measures below, or the row would not fill its width. Four
    // bars in the first row weigh 4.24, so a width of 848 splits into 248 and three times 200.
    for (std::uint64_t i = first; i < end; ++i) weight_sum += i == 0 ? 1.24F : (i == first ? 1.1F : 1.0F);
    weight_sum = std::max(weight_sum, 1.0F);

    float row_width = usable;
    // A last row with fewer bars is shortened in proportion but not below half the width: 3 of 4
    // bars take 0.75 and 1 of 4 takes 0.5. A score with a single row keeps the full width.
    if (system_count > 1 && in_row < per_system) {
      const float share = static_cast<float>(in_row) / static_cast<float>(per_system);
      row_width = std::min(usable * std::max(share, 0.5F), usable);
    }

    SystemLayout system;
    system.first_measure = first;
    system.end_measure = end;
    system.index = k;
    system.y_top = config.top + static_cast<float>(k) * config.system_height;
    system.y_bottom = system.y_top + config.system_height;
    system.staff_top = system.y_top + config.staff_offset;
    // Five staff lines enclose four spaces.
    system.staff_bottom = system.staff_top + 4.0F * s;
    system.x_left = config.margin;

    float x = config.margin;
    for (std::uint64_t i = first; i < end; ++i) {
      const bool first_in_score = i == 0;
      const bool first_in_system = i == first;
      const float weight = first_in_score ? 1.24F : (first_in_system ? 1.1F : 1.0F);
      const float indent = first_in_score ? 5.6F : (first_in_system ? 3.4F : 1.45F);

      MeasureLayout& m = result.measures.emplace_back();
      m.index = i;
      m.number = i + 1;
      m.system = k;
      m.start_ms = static_cast<double>(i) * bar_ms;
      m.end_ms = m.start_ms + bar_ms;
      m.y_top = system.y_top;
      m.y_bottom = system.y_bottom;
      m.staff_top = system.staff_top;
      m.staff_bottom = system.staff_bottom;
      m.x_left = x;
      m.x_right = x + weight / weight_sum * row_width;
      // The left edge is held 16 units short of the barline, and the right edge, which depends on
      // it, at least 8 units beyond it. Thus a narrow measure still has room for its notes.
      m.content_left = std::min(m.x_left + s * indent, m.x_right - 16.0F);
      m.content_right = std::max(m.x_right - 1.15F * s, m.content_left + 8.0F);
      m.first_in_system = first_in_system;
      m.first_in_score = first_in_score;
      std::size_t hits_end = next_hit;
      while (hits_end < events.size() && bar_of(events[hits_end]) == i) ++hits_end;
      // Receives m with its coordinates already filled in, and an empty slice for a bar without
      // hits.
      rhythm::spell_measure(m, events.subspan(next_hit, hits_end - next_hit), numerator, denominator, subdivisions,
                            grid_step_ms, s);
      next_hit = hits_end;
      x = m.x_right;
    }

    // Adding up float widths can carry x slightly past the margin, so the edge is capped there.
    system.x_right = std::min(config.width - config.margin, x);
    result.systems.push_back(system);
  }

  result.total_height = static_cast<float>(system_count) * config.system_height + config.top + 28.0F;
  return result;
}

}  // namespace engine::domain::layout
