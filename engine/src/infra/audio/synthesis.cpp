#include "engine/infra/audio/synthesis.hpp"

#include "base_core/num.hpp"
#include "base_core/text.hpp"

namespace engine::infra::audio::synthesis {

std::string AllocationError::to_string() const {
  return base_core::text::fill("audio allocation failed for {} ({} bytes requested)", what, bytes);
}

std::uint64_t voice_length_ms(const drum_score::DrumScoreEvent&) { return 0; }

void render_hit(const drum_score::DrumScoreEvent&, bool, std::uint64_t, std::uint32_t, std::uint64_t,
                std::span<float>) {}

Rendered render_score(const drum_score::DrumScore&, std::uint32_t rate, std::uint64_t) {
  return pcm_core::AudioBuffer{pcm_core::ChannelLayout::stereo(), {}, rate == 0 ? 44100U : rate, false};
}

Rendered render_audition_hit(drum_score::DrumKitPiece, drum_score::DrumArticulation, std::uint8_t,
                             std::uint32_t rate, std::uint64_t) {
  return pcm_core::AudioBuffer{pcm_core::ChannelLayout::stereo(), {}, rate == 0 ? 44100U : rate, false};
}

Rendered render_click_track(const drum_score::DrumScore&, std::uint64_t, std::uint32_t rate, std::uint64_t) {
  return pcm_core::AudioBuffer{pcm_core::ChannelLayout::stereo(), {}, rate == 0 ? 44100U : rate, false};
}

}  // namespace engine::infra::audio::synthesis
