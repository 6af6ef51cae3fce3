#include <algorithm>
#include <cmath>
#include <tuple>

#include "base_core/num.hpp"
#include "playback_core/buffer_player/program.hpp"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace playback_core::buffer_player {

namespace num = base_core::num;

namespace {

// Flush-to-zero and denormals-are-zero for the scope of one render call.
class DenormalGuard {
 public:
#if defined(__SSE__)
  DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~DenormalGuard() { _mm_setcsr(saved_); }

 private:
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned saved_;
#endif
};

float smoothstep(double x) { return static_cast<float>(x * x * (3.0 - 2.0 * x)); }

}  // namespace

void RenderProgram::apply_mix_state(const MixState& state) {
  playing_ = state.playing;
  speed_ = num::is_finite(state.speed) ? std::clamp(state.speed, 0.25, 2.0) : 1.0;
  const float m = state.master_gain;
  master_.target = num::is_finite(m) ? std::clamp(m, 0.0F, 4.0F) : 1.0F;
  for (std::size_t k = 0; k < gains_.size(); ++k) {
    const float g = k < state.track_gains.size() ? state.track_gains[k] : 1.0F;
    gains_[k].target = num::is_finite(g) ? std::clamp(g, 0.0F, 4.0F) : 1.0F;
  }
  copy_regions(state);
  const double ramp = state.ramp_seconds;
  ramp_ = num::is_finite(ramp) && ramp > 0.0 ? std::min(ramp, kMaxRampSeconds) * sample_rate_ : 0.0;
}

bool RenderProgram::loop_active() const { return loop_ && loop_->start < loop_->end && loop_->start < total_frames_; }

RenderProgram::Loop RenderProgram::loop_geometry() const {
  if (!loop_active()) return {};
  return {true, static_cast<double>(loop_->start), static_cast<double>(std::min(loop_->end, total_frames_))};
}

void RenderProgram::wrap_loop(const Loop& loop) {
  if (!loop.active || position_ < loop.end) return;
  double r = std::fmod(position_ - loop.end, loop.end - loop.start);
  if (r < 0.0) r += loop.end - loop.start;
  position_ = loop.start + r;
}

float RenderProgram::loop_envelope(const Loop& loop) const {
  if (!loop.active || !(ramp_ > 0.0)) return 1.0F;
  const double start = loop.start, e = loop.end;
  if (position_ < start || position_ >= e) return 1.0F;
  const double half = (e - start) / speed_ * 0.5;
  const double h = std::isnan(ramp_) ? half : std::min(ramp_, half);
  if (!(h > 0.0)) return 1.0F;
  const double x1 = std::clamp((position_ - start) / speed_ / h, 0.0, 1.0);
  const double x2 = std::clamp(std::max((e - position_) / speed_ - 1.0, 0.0) / h, 0.0, 1.0);
  const float s1 = smoothstep(x1), s2 = smoothstep(x2);
  return std::isnan(s1) ? s2 : std::min(s1, s2);
}

RenderProgram::Geometry RenderProgram::geometry() const {
  Geometry g;
  g.loop = loop_geometry();
  g.mode = end_mode();
  g.total = static_cast<double>(total_frames_);
  g.end = g.mode == EndMode::stop_at_frame ? static_cast<double>(std::min(end_mode_.frame, total_frames_)) : g.total;
  if (skip_) {
    const std::uint64_t stop = std::min(skip_->end, total_frames_);
    g.skip_active = skip_->start < stop;
    g.skip_start = static_cast<double>(skip_->start);
    g.skip_stop = static_cast<double>(stop);
    g.skip_to_loop = g.skip_active && g.loop.active && static_cast<double>(skip_->end) >= g.loop.end;
  }
  return g;
}

bool RenderProgram::skip(const Geometry& g) {
  if (!g.skip_active || position_ < g.skip_start || position_ >= g.skip_stop) return true;
  if (!g.skip_to_loop) {
    position_ = g.skip_stop;
    return true;
  }
  position_ = g.loop.start;
  // The loop start itself is skipped: nothing can play.
  return g.skip_start > g.loop.start;
}

bool RenderProgram::enter_frame(const Geometry& g) {
  if (ended_ || !playing_) return false;
  wrap_loop(g.loop);
  if (!skip(g)) return false;
  if (position_ < g.end) return true;
  if (g.mode == EndMode::wrap_at_end && g.total > 0.0) {
    double r = std::fmod(position_, g.total);
    if (r < 0.0) r += g.total;
    position_ = r;
    return skip(g) && position_ < g.total;
  }
  position_ = std::min(position_, g.end);
  ended_ = true;
  playing_ = false;
  return false;
}

double RenderProgram::read_position(const Geometry& g) const {
  // The read never crosses a point where the position will jump.
  double p = std::min(position_, std::max(g.end - 1.0, 0.0));
  if (g.loop.active) p = std::min(p, g.loop.end - 1.0);
  if (g.skip_active && position_ < g.skip_start) p = std::min(p, std::max(g.skip_start - 1.0, 0.0));
  return p;
}

float RenderProgram::envelope(const Geometry& g) const {
  if (g.loop.active) return loop_envelope(g.loop);
  if (g.mode != EndMode::stop_at_frame) return 1.0F;
  const double half = g.end / speed_ * 0.5;
  const double h = std::isnan(ramp_) ? half : std::min(ramp_, half);
  if (!(h > 0.0)) return 1.0F;
  const double x = std::min(1.0, std::max((g.end - position_) / speed_ - 1.0, 0.0) / h);
  return smoothstep(x);
}

void RenderProgram::take_settings() {
  if (master_settings_) {
    if (auto* settings = master_settings_->take()) {
      if (master_unit_) master_unit_->apply_settings(*settings);
      master_settings_->give_back(settings);
    }
  }
  const std::size_t units = std::min(effects_.size(), effects_settings_.size());
  for (std::size_t k = 0; k < units; ++k) {
    if (auto* settings = effects_settings_[k].take()) {
      // A rejected setting leaves the unit as it was.
      if (effects_[k]) (void)effects_[k]->apply_settings(*settings);
      effects_settings_[k].give_back(settings);
    }
  }
}

void RenderProgram::render(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  render_started_ = true;

  if (MixState* state = mix_state_.take()) {
    apply_mix_state(*state);
    mix_state_.give_back(state);
  }
  take_settings();

  if (studio_) {
    studio_->take_settings();
    studio_->take_processors();
    take_program_swap();
  }
  if (live_) update_live_track();

  const std::uint64_t seek = transport_->seek_request.exchange(TransportCell::kNoSeek, std::memory_order_acq_rel);
  if (seek != TransportCell::kNoSeek) {
    const std::uint64_t last = total_frames_ > 0 ? total_frames_ - 1 : 0;
    position_ = static_cast<double>(std::min(seek, last));
    if (end_mode() == EndMode::stop_at_end) ended_ = false;
    reset_effects();
  }

  if (ended_ && playing_ && end_mode() == EndMode::stop_at_end) {
    position_ = 0.0;
    ended_ = false;
  }
  const Geometry g = geometry();
  if (playing_ && !ended_) {
    wrap_loop(g.loop);
    if (g.skip_active && position_ >= g.skip_start && position_ < g.skip_stop)
      position_ = g.skip_to_loop ? g.loop.start : g.skip_stop;
  }

  if (auto* paged = paged_live()) paged->refresh(position_);

  if (studio_) render_studio(left.first(n), right.first(n), g);
  else render_frames(left.first(n), right.first(n), g);

  const std::uint64_t played = num::saturating_cast<std::uint64_t>(position_);
  transport_->position.store(std::min(total_frames_, played), std::memory_order_release);
  transport_->ended.store(ended_ ? 1 : 0, std::memory_order_release);
}

bool RenderProgram::install_live_track(mixing::live_track::LiveTrackSlot slot) {
  if (slot.track_index >= tracks_.size()) return false;
  if (slot.crossfade_length < 1) slot.crossfade_length = 1;
  const auto k = static_cast<std::size_t>(slot.track_index);
  slot.mode = tracks_[k].kind() == PlayerTrack::Kind::Paged ? slot.kPaged : slot.kReplacement;
  live_.emplace(std::move(slot));
  return true;
}

player_track::pages::PagedTrack* RenderProgram::paged_live() const {
  if (!live_ || live_->mode != live_->kPaged) return nullptr;
  return tracks_[static_cast<std::size_t>(live_->track_index)].paged_track();
}

void RenderProgram::update_live_track() {
  auto& slot = *live_;
  const bool active = playing_ && !ended_;
  if (slot.held) {
    if (active) return;  // a crossfade runs
    slot.held.reset();   // stopped: it ends at once and the previous reader goes back
  }
  auto lease = slot.consumer.take();
  if (!lease) return;
  PlayerTrack& in_place = tracks_[static_cast<std::size_t>(slot.track_index)];
  std::swap(in_place, lease->value());  // the lease now carries the previous reader
  const bool paged = in_place.kind() == PlayerTrack::Kind::Paged;
  slot.mode = paged ? slot.kPaged : slot.kReplacement;
  slot.crossfade_counter = 0;
  if (paged || !active) lease.reset();
  else slot.held = std::move(lease);
  total_frames_ = player_track::direct::track_frames_max(tracks_);
}

void RenderProgram::reset_effects() {
  if (master_unit_) master_unit_->clear_envelopes();
  for (auto& unit : effects_)
    if (unit) unit->reset();
  if (studio_) studio_->mixer.reset();
}

bool RenderProgram::track_frame(std::size_t k, double p, float& left, float& right) {
  // Gates see the play position, not the clamped read position.
  const auto gate = gates_[k].check(position_);
  float l = 0.0F, r = 0.0F;
  if (!gate.silent) std::tie(l, r) = tracks_[k].read(p);
  if (live_ && live_->held && k == live_->track_index) {
    auto& slot = *live_;
    float old_l = 0.0F, old_r = 0.0F;
    if (!gate.silent) std::tie(old_l, old_r) = slot.held->value().read(p);
    ++slot.crossfade_counter;
    const float t = static_cast<float>(slot.crossfade_counter) / static_cast<float>(slot.crossfade_length);
    if (slot.crossfade_counter >= slot.crossfade_length) slot.held.reset();
    l = l * t + old_l * (1.0F - t);
    r = r * t + old_r * (1.0F - t);
  }
  if (k < effects_.size() && effects_[k]) {
    auto& unit = *effects_[k];
    if (gate.reset) unit.reset();
    // An idle unit returns its input; skip the call.
    if (unit.state() == fx_core::strip::EffectsState::active) {
      const auto out = unit.process(l, r);
      l = out.left;
      r = out.right;
    }
  }
  left = l;
  right = r;
  return !gate.silent;
}

// The mixed frame (at the master gain) through the master unit or the hard limit.
float RenderProgram::finish(float left, float right, float& out_right) {
  if (!num::is_finite(left)) left = 0.0F;
  if (!num::is_finite(right)) right = 0.0F;
  if (master_unit_) {
    const auto out = master_unit_->process(left, right);
    out_right = out.right;
    return out.left;
  }
  out_right = std::clamp(right, -1.0F, 1.0F);
  return std::clamp(left, -1.0F, 1.0F);
}

void RenderProgram::render_frames(std::span<float> left, std::span<float> right, const Geometry& g) {
  const std::size_t tracks = tracks_.size();
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!enter_frame(g)) {
      left[i] = right[i] = 0.0F;
      continue;
    }
    if (const auto* paged = paged_live(); paged && !paged->is_ready(position_)) {
      // The page is not resident: silence until the next call, position kept.
      std::fill(left.begin() + static_cast<std::ptrdiff_t>(i), left.end(), 0.0F);
      std::fill(right.begin() + static_cast<std::ptrdiff_t>(i), right.end(), 0.0F);
      return;
    }
    const double p = read_position(g);
    float sum_l = 0.0F, sum_r = 0.0F;
    for (std::size_t k = 0; k < tracks; ++k) {
      const float gain = gains_[k].step();
      float l, r;
      if (!track_frame(k, p, l, r)) continue;
      sum_l += l * gain;
      sum_r += r * gain;
    }
    const float m = master_.step();
    const float v = envelope(g);
    float out_r = 0.0F;
    const float out_l = finish(sum_l * m, sum_r * m, out_r);
    left[i] = out_l * v;
    right[i] = out_r * v;
    position_ += speed_;
  }
}

void StudioRenderer::render(std::span<float> left, std::span<float> right) {
  const DenormalGuard guard;
  const float semitones = pitch_->load();
  left_.set_semitones(semitones);
  right_.set_semitones(semitones);
  program_.render(left, right);
  for (float& s : left) s = left_.process(s);
  for (float& s : right) s = right_.process(s);
}

}  // namespace playback_core::buffer_player
