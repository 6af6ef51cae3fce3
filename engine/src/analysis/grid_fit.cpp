#include "engine/analysis/grid_fit.hpp"

#include <cmath>
#include <numbers>

#include "base_core/num.hpp"
#include "drum_score/quantize.hpp"

namespace engine::analysis {

std::expected<drum_score::DrumScore, std::string> fit_and_quantize(const drum_score::DrumScore& score,
                                                                   std::uint8_t subdivisions, float strength) {
  namespace num = base_core::num;
  using drum_score::DrumKitPiece;
  if (subdivisions < 1 || subdivisions > 16)
    return std::unexpected(std::string("quantization subdivisions must be between 1 and 16"));
  float s = num::is_finite(strength) ? std::max(strength, 0.0F) : 1.0F;
  if (s > 1.0F) s = 1.0F;
  if (s == 0.0F || score.events.empty()) return drum_score::quantize(score, subdivisions, s);

  const double grid = 60000.0 / drum_score::timing_tempo(score.tempoBpm) / static_cast<double>(subdivisions);
  constexpr double two_pi = 2.0 * std::numbers::pi;
  double x = 0.0;
  double y = 0.0;
  for (const auto& e : score.events) {
    const double a = std::fmod(static_cast<double>(e.timestampMs), grid) / grid * two_pi;
    const double w = (e.piece == DrumKitPiece::kick || e.piece == DrumKitPiece::snare) ? 2.0 : 1.0;
    x += w * std::cos(a);
    y += w * std::sin(a);
  }
  double offset = std::atan2(y, x) / two_pi * grid;
  if (offset < 0.0) offset += grid;
  if (offset < 6.0 || grid - offset < 6.0) offset = 0.0;

  drum_score::DrumScore out = score;
  const double sd = static_cast<double>(s);
  for (auto& e : out.events) {
    const double start = static_cast<double>(e.timestampMs);
    const double target = std::max(std::round((start - offset) / grid) * grid + offset, 0.0);
    e.timestampMs = num::saturating_cast<std::uint64_t>(std::max(std::round((target - start) * sd + start), 0.0));
    const double length = static_cast<double>(e.durationMs);
    const double target_length = std::max(std::round(length / grid), 1.0) * grid;
    e.durationMs =
        num::saturating_cast<std::uint64_t>(std::max(std::round((target_length - length) * sd + length), 1.0));
  }
  drum_score::normalize(out);
  return out;
}

}  // namespace engine::analysis
