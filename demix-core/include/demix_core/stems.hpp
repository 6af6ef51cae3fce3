#pragma once
// Separated stems as the separation engine returns them.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pcm_core/audio_buffer.hpp"

namespace demix_core {

struct StemKind {
  enum class Known : unsigned char { Vocals, Drums, Bass, Other, Guitar, Keys };
  // A known kind, or a custom name kept with its case.
  std::variant<Known, std::string> value = Known::Other;

  static StemKind from_name(std::string_view name);
  bool is(Known k) const { return std::holds_alternative<Known>(value) && std::get<Known>(value) == k; }
  bool operator==(const StemKind&) const = default;
};

struct SeparatedStem {
  pcm_core::AudioBuffer audio;  // stereo, interleaved, 44100 Hz
  StemKind kind;
  std::optional<float> confidence;
  bool operator==(const SeparatedStem&) const = default;
};

}  // namespace demix_core
