#pragma once
// A voice track for the tests: each voice adds its event's level plus a
// thousandth per frame into its voice (so the offset it plays shows), and
// records where it entered.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "playback_core/player_track/voices.hpp"

namespace voice_test {

using namespace playback_core::player_track::voices;

class RampVoices final : public VoiceSource {
 public:
  RampVoices(std::vector<VoiceEvent> events, std::uint64_t frames, std::uint32_t rate = 48000)
      : events_(std::move(events)), frames_(frames), rate_(rate) {
    for (const auto& e : events_) longest_ = std::max(longest_, e.length);
  }
  std::uint32_t sample_rate() const override { return rate_; }
  std::uint64_t frames() const override { return frames_; }
  std::span<const VoiceEvent> events() const override { return events_; }
  std::uint64_t longest() const override { return longest_; }
  void enter(Voice& voice) const override { voice.noise = static_cast<std::uint32_t>(voice.offset); }
  void play(Voice& voice, std::span<float> left, std::span<float> right) const override {
    for (std::size_t i = 0; i < left.size(); ++i) {
      const float v = level(voice.event, voice.offset + i);
      left[i] += v;
      right[i] += v;
    }
    voice.offset += left.size();
  }
  std::optional<double> scale() const override { return scale_; }
  std::expected<std::shared_ptr<const VoiceSource>, playback_core::PlaybackError> at_rate(std::uint32_t) const override {
    return std::make_shared<RampVoices>(*this);
  }

  // What voice `event` adds at its frame `offset`.
  static float level(std::size_t event, std::uint64_t offset) {
    return 0.1F * static_cast<float>(event + 1) + 0.001F * static_cast<float>(offset);
  }
  std::optional<double> scale_;

 private:
  std::vector<VoiceEvent> events_;
  std::uint64_t frames_;
  std::uint32_t rate_;
  std::uint64_t longest_ = 0;
};

inline std::shared_ptr<const VoiceSource> ramps(std::vector<VoiceEvent> events, std::uint64_t frames) {
  return std::make_shared<RampVoices>(std::move(events), frames);
}

}  // namespace voice_test
