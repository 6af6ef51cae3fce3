#pragma once
// Quantisation grids and pulling hits towards them.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "drum_score/score.hpp"

namespace drum_score {

// One of six note-value grids; stored in files by its label.
class QuantizeGrid {
 public:
  enum Index : std::uint8_t { quarter, eighth, eighth_triplet, sixteenth, sixteenth_triplet, thirty_second };
  static constexpr std::size_t kCount = 6;

  constexpr QuantizeGrid() = default;
  constexpr QuantizeGrid(Index index) : index_(index) {}

  // Trimmed label, byte for byte; anything unknown is "1/16".
  static QuantizeGrid from_label(std::string_view text);
  // Index 0..5; anything else is "1/16".
  static constexpr QuantizeGrid from_index(std::uint8_t index) {
    return index < kCount ? QuantizeGrid(static_cast<Index>(index)) : QuantizeGrid();
  }

  constexpr Index index() const { return index_; }
  std::string_view label() const;
  void label(std::string& out) const { out.assign(label()); }
  constexpr std::uint8_t subdivisions() const { return kSubdivisions[index_]; }

  static constexpr std::array<std::uint8_t, kCount> kSubdivisions = {1, 2, 3, 4, 6, 8};

  constexpr bool operator==(const QuantizeGrid&) const = default;

 private:
  Index index_ = sixteenth;
};

// A quantised and normalised copy of the score, or
// "quantization subdivisions must be between 1 and 16".
std::expected<DrumScore, std::string> quantize(const DrumScore& score, std::uint8_t subdivisions, float strength);

}  // namespace drum_score
