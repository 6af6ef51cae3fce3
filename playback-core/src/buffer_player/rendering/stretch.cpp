// The audio tracks at the practice tempo with their pitch kept: a cursor of
// their own feeds the content at its own pace, through the same loop, skip
// and end rules as the heard position, into the stretcher; the heard
// position drives the voices, the envelopes and what is published.

#include <algorithm>
#include <cmath>

#include "playback_core/buffer_player/program.hpp"

namespace playback_core::buffer_player {

std::expected<void, PlaybackError> RenderProgram::attach_stretcher() {
  auto stretcher = fx_core::stretch::TempoStretcher::create(output_rate_, kChunkFrames);
  if (!stretcher) return std::unexpected(PlaybackError::allocation("the practice-speed stretcher", 0));
  StretchPath path{std::move(*stretcher)};
  path.crossfade_length = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(kPathCrossfadeSeconds * static_cast<double>(std::max<std::uint32_t>(output_rate_, 1))));
  path.gains = gains_;
  path.interleaved.assign(2 * kChunkFrames, 0.0F);
  path.left.assign(kChunkFrames, 0.0F);
  path.right.assign(kChunkFrames, 0.0F);
  stretch_.emplace(std::move(path));
  return {};
}

void RenderProgram::choose_path() {
  if (!stretch_) return;
  auto& s = *stretch_;
  using Mode = StretchPath::Mode;
  // The studio mixer reads its tracks itself, and voices need no stretching.
  const bool possible = !studio_ && has_audio_tracks_;
  const bool on = s.mode == Mode::on || s.mode == Mode::fading_in;
  // Having kept the pitch it keeps it until the speed is back at 1, however
  // the pitch control and the speed arrive.
  const bool want = possible && (keep_pitch_ || (s.mode != Mode::off && (speed_ != 1.0 || speed_target_ != 1.0)));
  // From silence (a start, a resume) it changes at once.
  const bool heard = audible();
  if (want && !on) {
    s.prime = true;
    s.mode = heard ? Mode::fading_in : Mode::on;
    s.crossfade = 0;
  } else if (!want && on) {
    s.mode = heard ? Mode::fading_out : Mode::off;
    s.crossfade = 0;
  }
}

void RenderProgram::feed_frame(const Geometry& g, float& left, float& right) {
  auto& s = *stretch_;
  left = right = 0.0F;
  if (s.feed_ended) return;
  double& p = s.feed;
  wrap_loop(g.loop, p);
  if (!skip(g, p)) return;
  if (p >= g.end) {
    if (g.mode == EndMode::wrap_at_end && g.total > 0.0) {
      p = std::fmod(p, g.total);
      if (!skip(g, p)) return;
    } else {
      s.feed_ended = true;  // silence from here on
      return;
    }
  }
  const double at = read_position(g, p);
  float sum_l = 0.0F, sum_r = 0.0F;
  for (std::size_t k = 0; k < tracks_.size(); ++k) {
    const float gain = s.gains[k].step();
    if (players_[k]) continue;
    float l, r;
    if (!track_frame(k, p, at, l, r)) continue;
    sum_l += l * gain;
    sum_r += r * gain;
  }
  // The loop edges fade in the content itself, so the stretcher never
  // splices across the jump unfaded.
  const float v = g.loop.active ? loop_envelope(g.loop, p) : 1.0F;
  left = sum_l * v;
  right = sum_r * v;
  p += 1.0;
}

void RenderProgram::pull_stretched(std::size_t count, double first, const Geometry& g) {
  auto& s = *stretch_;
  auto& stretcher = s.stretcher;
  if (s.prime) {
    stretcher.clear();
    stretcher.set_tempo(speed_);
    // The stretcher's output sits `lead` frames off the content it was fed
    // from: start feeding there, so what is heard is the heard position.
    s.feed = first - fx_core::stretch::TempoStretcher::lead_frames(speed_, output_rate_);
    s.feed_ended = false;
    for (std::size_t k = 0; k < gains_.size(); ++k) s.gains[k].current = gains_[k].current;
    s.prime = false;
  } else {
    stretcher.set_tempo(speed_);
  }
  while (stretcher.ready() < count) {
    for (std::size_t f = 0; f < kChunkFrames; ++f) feed_frame(g, s.interleaved[2 * f], s.interleaved[2 * f + 1]);
    stretcher.put(s.interleaved);
  }
  const std::size_t got = stretcher.take(std::span(s.left).first(count), std::span(s.right).first(count));
  std::fill(s.left.begin() + static_cast<std::ptrdiff_t>(got), s.left.end(), 0.0F);
  std::fill(s.right.begin() + static_cast<std::ptrdiff_t>(got), s.right.end(), 0.0F);
}

}  // namespace playback_core::buffer_player
