/*
 * Pulls hit starts and lengths towards an evenly spaced grid, and turns grid labels into grid
 * values and back. Quantising edits a copy of the score, computing in fractional milliseconds and
 * rounding to whole ones as each hit is stored. The step comes from the clamped timing tempo, so
 * it is finite and above zero.
 */
#include "drum_score/quantize.hpp"

#include <algorithm>
#include <cmath>

#include "base_core/num.hpp"
#include "base_core/text.hpp"

namespace drum_score {

namespace num = base_core::num;
namespace text = base_core::text;

namespace {
constexpr std::array<std::string_view, QuantizeGrid::kCount> kLabels = {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
}

QuantizeGrid QuantizeGrid::from_label(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t == "1/4") return quarter;
  if (t == "1/8") return eighth;
  if (t == "1/8T" || t == "1/8t") return eighth_triplet;
  if (t == "1/16T" || t == "1/16t") return sixteenth_triplet;
  if (t == "1/32") return thirty_second;
  return sixteenth;
}

std::string_view QuantizeGrid::label() const { return kLabels[index_]; }

std::expected<DrumScore, std::string> quantize(const DrumScore& score, std::uint8_t subdivisions, float strength) {
  if (subdivisions < 1 || subdivisions > 16)
    return std::unexpected(std::string("quantization subdivisions must be between 1 and 16"));
  const double s = num::is_finite(strength) ? static_cast<double>(std::clamp(strength, 0.0F, 1.0F)) : 1.0;
  const double tempo = timing_tempo(score.tempoBpm);
  DrumScore out = score;
  const double grid = 60000.0 / tempo / static_cast<double>(subdivisions);
  for (DrumScoreEvent& e : out.events) {
    const double t = static_cast<double>(e.timestampMs);
    // At 120 BPM with 4 subdivisions the step is 125 ms: a start of 130 has the target 125, and
    // strength 0.5 gives 127.5, stored as 128.
    const double start_target = std::round(t / grid) * grid;
    const double start = std::max(std::round((start_target - t) * s + t), 0.0);
    const double d = static_cast<double>(e.durationMs);
    // At least one step, so a short hit is not pulled to length zero.
    const double length_target = std::max(std::round(d / grid), 1.0) * grid;
    const double length = std::max(std::round((length_target - d) * s + d), 1.0);
    e.timestampMs = num::saturating_cast<std::uint64_t>(start);
    e.durationMs = num::saturating_cast<std::uint64_t>(length);
  }
  // Pulled hits can change order or meet on one start, so sorting must follow the loop.
  normalize(out);
  return out;
}

}  // namespace drum_score
