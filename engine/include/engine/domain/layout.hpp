#pragma once
// Score layout: bars cut from the score, grouped into systems of up to four
// measures, placed on the page and spelled.

#include <cstdint>
#include <string>
#include <vector>

#include "drum_score/score.hpp"
#include "engine/domain/rhythm.hpp"

namespace engine::domain::layout {

struct LayoutConfig {
  float width = 0.0F;
  float zoom = 1.0F;
  float top = 0.0F;
  float margin = 0.0F;
  float staff_spacing = 10.0F;
  float system_height = 0.0F;
  float staff_offset = 0.0F;
  std::uint8_t grid = 3;  // QuantizeGrid index
  bool operator==(const LayoutConfig&) const = default;
};

struct SystemLayout {
  std::uint64_t first_measure = 0;
  std::uint64_t end_measure = 0;  // one past the last
  std::uint64_t index = 0;
  float y_top = 0.0F;
  float y_bottom = 0.0F;
  float staff_top = 0.0F;
  float staff_bottom = 0.0F;
  float x_left = 0.0F;
  float x_right = 0.0F;
  bool operator==(const SystemLayout&) const = default;
};

struct MeasureLayout {
  std::vector<rhythm::SpelledNote> notes;
  std::vector<rhythm::SpelledStem> stems;
  std::vector<rhythm::SpelledBeam> beams;
  std::vector<rhythm::SpelledFlag> flags;
  std::vector<rhythm::SpelledRest> rests;
  std::uint64_t index = 0;
  std::uint64_t number = 1;
  std::uint64_t system = 0;
  double start_ms = 0.0;
  double end_ms = 0.0;
  float y_top = 0.0F;
  float y_bottom = 0.0F;
  float staff_top = 0.0F;
  float staff_bottom = 0.0F;
  float x_left = 0.0F;
  float x_right = 0.0F;
  float content_left = 0.0F;
  float content_right = 0.0F;
  bool first_in_system = false;
  bool first_in_score = false;
  bool operator==(const MeasureLayout&) const = default;
};

struct ScoreLayout {
  std::string title;
  std::vector<SystemLayout> systems;
  std::vector<MeasureLayout> measures;
  LayoutConfig config;
  double bar_ms = 1.0;
  double grid_step_ms = 1.0;
  float width = 0.0F;
  float total_height = 0.0F;
  float tempo_bpm = 120.0F;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  std::uint8_t subdivisions = 4;
  bool operator==(const ScoreLayout&) const = default;
};

// Lays out a normalised copy of the score; at most the bars covering the
// first drum_score::kMaxScoreMs (and drum_score::kMaxMeasures) are laid out, later hits fall into the last bar.
ScoreLayout layout_score(const drum_score::DrumScore& score, const LayoutConfig& config);

}  // namespace engine::domain::layout
