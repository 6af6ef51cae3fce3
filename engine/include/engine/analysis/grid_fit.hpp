#pragma once
// Quantisation of transcribed hits onto a grid shifted to where the hits
// actually fall, so a recording that sits a little behind the click keeps
// its pocket instead of being dragged to multiples of the grid from time 0;
// the grid follows the hits of the few seconds around each hit, so a song
// played without a click keeps its hits on their own lines as its tempo
// wanders from the score's.

#include <cstdint>
#include <expected>
#include <string>

#include "drum_score/score.hpp"

namespace engine::analysis {

std::expected<drum_score::DrumScore, std::string> fit_and_quantize(const drum_score::DrumScore& score,
                                                                   std::uint8_t subdivisions, float strength);

}  // namespace engine::analysis
