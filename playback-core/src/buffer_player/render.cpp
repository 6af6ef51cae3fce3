/*
 * Renders blocks of audio on the callback thread. A call first takes whatever is waiting in the
 * mailboxes, then the seek request, and works through the block in chunks. For each chunk the
 * transport is stepped frame by frame into tables of positions, read positions, jump flags and
 * envelopes; voices and tracks are then rendered and mixed from those tables. Position, end flag
 * and the count of silent frames are published in the shared transport cell at the end of the
 * call.
 */
#include <algorithm>
#include <cmath>
#include <limits>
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
  // The control register belongs to the thread, so its old value is saved here and put back by the
  // destructor; otherwise the caller's own arithmetic would change. Without SSE the class is empty
  // and the guard has no effect.
  DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~DenormalGuard() { _mm_setcsr(saved_); }

 private:
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned saved_;
#endif
};

// Rises from 0 to 1 with no slope at either end: 0.25 gives 0.0625 * 2.5, about 0.156. Callers
// keep x within 0 to 1.
float smoothstep(double x) { return static_cast<float>(x * x * (3.0 - 2.0 * x)); }

// Marks a table entry in which the transport holds. NaN is unequal even to itself, so it has to be
// tested with std::isnan.
constexpr double kSilent = std::numeric_limits<double>::quiet_NaN();

// NaN and infinity mean normal speed rather than the nearest limit. The lower bound keeps the
// divisions by speed in the envelopes finite.
double held_speed(double speed) { return num::is_finite(speed) ? std::clamp(speed, 0.25, 2.0) : 1.0; }

}  // namespace

void RenderProgram::apply_mix_state(const MixState& state) {
  const double target = held_speed(state.speed);
  // Asked before anything changes: both the glide and the pause below depend on whether the old
  // state was being heard.
  const bool was_audible = audible();
  glide_frames_ = seconds_as_frames(state.glide_seconds, kMaxGlideSeconds, sample_rate_);
  speed_target_ = target;
  // Only what goes on being heard glides; anything else takes the speed at once.
  if (glide_frames_ >= 1.0 && was_audible && state.playing && target != speed_) {
    // Added once per heard frame by step_transport. From 1.0 to 0.5 over 4800 frames it is about
    // -0.0001. A state that arrives during a glide starts from the speed reached so far.
    speed_step_ = (target - speed_) / glide_frames_;
  } else {
    speed_ = target;
    speed_step_ = 0.0;
  }

  fade_length_ = seconds_as_frames(state.fade_seconds, kMaxFadeSeconds, sample_rate_);
  // Less than one frame means no fade: play and pause switch at once, and a fade under way is
  // dropped at full gain.
  if (fade_length_ < 1.0) {
    playing_ = state.playing;
    fade_gain_ = 1.0;
    fade_direction_ = 0;
    stop_after_fade_ = false;
  } else if (state.playing && !playing_) {
    playing_ = true;  // resumes from silence
    fade_gain_ = 0.0;
    fade_direction_ = 1;
  } else if (state.playing && stop_after_fade_) {
    stop_after_fade_ = false;  // a pause taken back while it fades
    // Rises from the gain it had reached, not from 0, so the level makes no step.
    fade_direction_ = 1;
  } else if (!state.playing && playing_) {
    if (was_audible) {
      stop_after_fade_ = true;  // plays on until faded out
      fade_direction_ = -1;
    } else {
      playing_ = false;
    }
  }

  const float m = state.master_gain;
  // Only the target is set; the mixing loop calls step() once per heard frame.
  master_.target = num::is_finite(m) ? std::clamp(m, 0.0F, 4.0F) : 1.0F;
  for (std::size_t k = 0; k < gains_.size(); ++k) {
    // A track missing from the state goes to gain 1; it does not keep its previous gain.
    const float g = k < state.track_gains.size() ? state.track_gains[k] : 1.0F;
    gains_[k].target = num::is_finite(g) ? std::clamp(g, 0.0F, 4.0F) : 1.0F;
    // The stretcher holds gains of its own, indexed by the same k, which have to follow.
    if (stretch_) stretch_->gains[k].target = gains_[k].target;
  }
  copy_regions(state);
  ramp_ = seconds_as_frames(state.ramp_seconds, kMaxRampSeconds, sample_rate_);
}

// An empty or reversed loop, or one that starts beyond the content, counts as none. A loop that
// merely ends beyond it stays active and is cut to the length by loop_geometry.
bool RenderProgram::loop_active() const { return loop_ && loop_->start < loop_->end && loop_->start < total_frames_; }

RenderProgram::Loop RenderProgram::loop_geometry() const {
  if (!loop_active()) return {};
  return {true, static_cast<double>(loop_->start), static_cast<double>(std::min(loop_->end, total_frames_))};
}

void RenderProgram::wrap_loop(const Loop& loop, double& position) {
  if (!loop.active || position < loop.end) return;
  double r = std::fmod(position - loop.end, loop.end - loop.start);
  if (r < 0.0) r += loop.end - loop.start;
  position = loop.start + r;
}

// Fades in after the loop start and out before its end. Distances are divided by the speed, so a
// ramp lasts equally long at any speed, and a ramp is at most half the loop, so the two do not
// overlap. Loop 0 to 1000, speed 2, ramp 400: half the loop is 250 output frames, so the ramp is
// cut to 250; position 100 is 50 frames in, x1 is 0.2 and the gain about 0.104.
float RenderProgram::loop_envelope(const Loop& loop, double position) const {
  if (!loop.active || !(ramp_ > 0.0)) return 1.0F;
  const double start = loop.start, e = loop.end;
  if (position < start || position >= e) return 1.0F;
  const double half = (e - start) / speed_ * 0.5;
  const double h = std::isnan(ramp_) ? half : std::min(ramp_, half);
  if (!(h > 0.0)) return 1.0F;
  const double x1 = std::clamp((position - start) / speed_ / h, 0.0, 1.0);
  // One frame is taken off so that at speed 1 the frame at e - 1 gives 0: the last frame before
  // the jump is as silent as the first one after it.
  const double x2 = std::clamp(std::max((e - position) / speed_ - 1.0, 0.0) / h, 0.0, 1.0);
  const float s1 = smoothstep(x1), s2 = smoothstep(x2);
  return std::isnan(s1) ? s2 : std::min(s1, s2);
}

// Taken once per render call, after swaps may have changed the length, and then used for all
// chunks of that call.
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
    // A skip that reaches the loop end has to lead back to the loop start, since its own end lies
    // outside the loop: with a loop from 100 to 200, a skip from 150 to 250 jumps to 100.
    g.skip_to_loop = g.skip_active && g.loop.active && static_cast<double>(skip_->end) >= g.loop.end;
  }
  return g;
}

// The result tells whether the position can be played, not whether it was moved: outside the
// skipped range it is true and the position stays.
bool RenderProgram::skip(const Geometry& g, double& position) {
  if (!g.skip_active || position < g.skip_start || position >= g.skip_stop) return true;
  if (!g.skip_to_loop) {
    position = g.skip_stop;
    return true;
  }
  position = g.loop.start;
  // The loop start itself is skipped: nothing can play.
  return g.skip_start > g.loop.start;
}

// Brings the position to a playable frame, or returns false for a silent one. The loop and the
// skip come before the test for the end, because either can move the position across it.
bool RenderProgram::enter_frame(const Geometry& g) {
  if (ended_ || !playing_) return false;
  wrap_loop(g.loop, position_);
  if (!skip(g, position_)) return false;
  if (position_ < g.end) return true;
  if (g.mode == EndMode::wrap_at_end && g.total > 0.0) {
    // The fraction survives the wrap: at a length of 1000, position 1000.5 becomes 0.5.
    double r = std::fmod(position_, g.total);
    if (r < 0.0) r += g.total;
    position_ = r;
    // The beginning may be skipped as well, so the skip is applied again; if that leads to the
    // very end, the frame is silent.
    return skip(g, position_) && position_ < g.total;
  }
  position_ = std::min(position_, g.end);
  ended_ = true;
  // Cleared along with the end, so that render can tell a later request to play from the playing
  // that ended here.
  playing_ = false;
  return false;
}

double RenderProgram::read_position(const Geometry& g, double position) {
  // The read never crosses a point where the position will jump.
  double p = std::min(position, std::max(g.end - 1.0, 0.0));
  if (g.loop.active) p = std::min(p, g.loop.end - 1.0);
  if (g.skip_active && position < g.skip_start) p = std::min(p, std::max(g.skip_start - 1.0, 0.0));
  return p;
}

// An active loop has its own ramps and takes precedence. Otherwise only stop_at_frame is shaped,
// and only towards its end: with end 1000, speed 1 and ramp 100, position 949 gives x = 0.5 and a
// gain of 0.5.
float RenderProgram::envelope(const Geometry& g) const {
  if (g.loop.active) return loop_envelope(g.loop, position_);
  if (g.mode != EndMode::stop_at_frame) return 1.0F;
  const double half = g.end / speed_ * 0.5;
  const double h = std::isnan(ramp_) ? half : std::min(ramp_, half);
  if (!(h > 0.0)) return 1.0F;
  const double x = std::min(1.0, std::max((g.end - position_) / speed_ - 1.0, 0.0) / h);
  return smoothstep(x);
}

// What is taken is given back even when there is no unit to apply it to, so its storage returns to
// the sender instead of being freed on the audio thread.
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

void RenderProgram::take_voice_swap() {
  if (!voice_swap_) return;
  VoiceSwap* swap = voice_swap_->take();
  if (swap == nullptr) return;
  bool changed = false;
  for (auto& entry : swap->entries) {
    // An entry for an unknown track or one without a voice player is passed over; its reader stays
    // in the swap and returns with it.
    if (entry.track >= tracks_.size() || !players_[entry.track]) continue;
    std::swap(tracks_[entry.track], entry.reader);
    std::swap(*players_[entry.track], entry.player);
    // The new player has no place on the timeline yet, so it looks up the voices that ring at the
    // next frame.
    players_[entry.track]->lose_place();
    changed = true;
  }
  voice_swap_->give_back(swap);  // the replaced readers and players go back to be freed
  // The new readers may be longer or shorter; geometry() runs later in the same call and sees the
  // new length.
  if (changed) total_frames_ = player_track::direct::track_frames_max(tracks_);
}

void RenderProgram::seek_now(std::uint64_t frame) {
  const std::uint64_t last = total_frames_ > 0 ? total_frames_ - 1 : 0;
  position_ = static_cast<double>(std::min(frame, last));
  // Only in this mode does a seek lift the ended state; in the others the flag stays as it is.
  if (end_mode() == EndMode::stop_at_end) ended_ = false;
  reset_effects();
  // Marks the next frame as a jump, which makes the voice players find their voices again.
  relocate_ = true;
  if (stretch_) stretch_->prime = true;
}

// While sound is heard, the target waits until render_chunk finds the fade-out finished, and a
// further seek merely replaces it. Otherwise the jump happens at once and a waiting target is
// dropped.
void RenderProgram::request_seek(std::uint64_t frame) {
  if (fade_length_ >= 1.0 && audible()) {
    // Heard: fade out where it is, jump, fade in.
    deferred_seek_ = frame;
    fade_direction_ = -1;
    return;
  }
  deferred_seek_.reset();
  seek_now(frame);
}

void RenderProgram::render(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  render_started_ = true;
  // A stall lasts until the end of one call; the next call tries the page again.
  stalled_ = false;

  // The mix state is taken before the voice swap: a start posted after new
  // voices then always finds them here too, never a call before them.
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
  take_voice_swap();

  // Reading and clearing in one step means that a request is carried out once and that one posted
  // meanwhile is not lost. Of several posted between two calls, the last one counts.
  const std::uint64_t seek = transport_->seek_request.exchange(TransportCell::kNoSeek, std::memory_order_acq_rel);
  if (seek != TransportCell::kNoSeek) request_seek(seek);

  // Play after the end starts from the beginning. A seek carried out just above has cleared
  // ended_, so its position is kept.
  if (ended_ && playing_ && end_mode() == EndMode::stop_at_end) {
    position_ = 0.0;
    ended_ = false;
    relocate_ = true;
    if (stretch_) stretch_->prime = true;
  }
  const Geometry g = geometry();
  if (playing_ && !ended_) {
    // The loop and the skip are settled here already, so that the page requested below is the one
    // where playback really goes on.
    const double before = position_;
    wrap_loop(g.loop, position_);
    if (g.skip_active && position_ >= g.skip_start && position_ < g.skip_stop)
      position_ = g.skip_to_loop ? g.loop.start : g.skip_stop;
    // transport_chunk compares positions only around its own enter_frame call and would not notice
    // this move.
    if (position_ != before) relocate_ = true;
  }

  if (auto* paged = paged_live()) paged->refresh(position_);

  // Carries on from the previous call, so the count covers silence across blocks; one sample other
  // than 0 on either side sets it back to 0.
  std::uint64_t quiet = transport_->quiet.load(std::memory_order_relaxed);
  // A chunk may be shorter than asked, and even empty when the page is missing at its first frame.
  // stalled_ is set in that case, so the next pass fills the rest with silence and the loop ends.
  for (std::size_t at = 0; at < n;) {
    std::size_t done = n - at;
    if (stalled_) {
      std::fill(left.begin() + static_cast<std::ptrdiff_t>(at), left.begin() + static_cast<std::ptrdiff_t>(n), 0.0F);
      std::fill(right.begin() + static_cast<std::ptrdiff_t>(at), right.begin() + static_cast<std::ptrdiff_t>(n), 0.0F);
    } else {
      done = render_chunk(left.subspan(at, n - at), right.subspan(at, n - at), g);
    }
    for (std::size_t i = at; i < at + done; ++i)
      quiet = left[i] == 0.0F && right[i] == 0.0F ? num::saturating_add(quiet, std::uint64_t{1}) : 0;
    at += done;
  }

  // Until a deferred seek is done, the target is where the transport stands.
  const double shown = deferred_seek_ ? static_cast<double>(*deferred_seek_) : position_;
  const std::uint64_t played = num::saturating_cast<std::uint64_t>(shown);
  transport_->position.store(std::min(total_frames_, played), std::memory_order_release);
  transport_->ended.store(ended_ ? 1 : 0, std::memory_order_release);
  transport_->quiet.store(quiet, std::memory_order_release);
}

std::size_t RenderProgram::render_chunk(std::span<float> left, std::span<float> right, const Geometry& g) {
  // transport_chunk ends a chunk where the fade-out reaches 0, so the jump falls between two
  // chunks and never inside one.
  if (deferred_seek_ && !audible()) {
    const std::uint64_t target = *deferred_seek_;
    deferred_seek_.reset();
    seek_now(target);
    if (stop_after_fade_) {
      playing_ = false;  // a pause came too: it stays faded out
      stop_after_fade_ = false;
    } else {
      fade_direction_ = 1;
    }
  }
  choose_path();
  // Saved before the transport moves, because a glide changes speed_ within the chunk; the voices
  // get the speed at its start.
  const double speed = speed_;
  const std::size_t frames = transport_chunk(std::min(left.size(), kChunkFrames), g);
  const auto positions = std::span<const double>(chunk_position_).first(frames);
  const auto jumps = std::span<const std::uint8_t>(chunk_jump_).first(frames);
  for (std::size_t k = 0; k < players_.size(); ++k)
    if (players_[k]) players_[k]->render(positions, jumps, speed, voice_left_[k], voice_right_[k]);
  if (stretching()) {
    // The stretcher is asked for heard frames alone: a chunk of 512 with 12 held ones needs 500.
    // mix_frames counts them with an index of its own.
    std::size_t played = 0;
    double first = kSilent;  // where the chunk's first heard frame stands
    for (std::size_t i = 0; i < frames; ++i) {
      if (std::isnan(chunk_position_[i])) continue;
      if (played++ == 0) first = chunk_position_[i];
    }
    if (played > 0) pull_stretched(played, first, g);
  }
  if (studio_) mix_studio(left.first(frames), right.first(frames));
  else mix_frames(left.first(frames), right.first(frames));
  return frames;
}

// Runs once per heard frame, so glides and fades stand still while the transport holds. The
// position moves at the old speed first, and the speed changes afterwards.
void RenderProgram::step_transport() {
  position_ += speed_;
  if (speed_step_ != 0.0) {
    speed_ += speed_step_;
    // Rounding can carry the sum past the target, so the speed is set to it exactly and the glide
    // ends.
    if ((speed_step_ > 0.0 && speed_ >= speed_target_) || (speed_step_ < 0.0 && speed_ <= speed_target_)) {
      speed_ = speed_target_;
      speed_step_ = 0.0;
    }
  }
  if (fade_direction_ > 0) {
    // The gain itself moves in a straight line, over 480 frames for a length of 480;
    // transport_chunk bends it with smoothstep.
    fade_gain_ = std::min(1.0, fade_gain_ + 1.0 / fade_length_);
    if (fade_gain_ >= 1.0) fade_direction_ = 0;
  } else if (fade_direction_ < 0) {
    fade_gain_ = std::max(0.0, fade_gain_ - 1.0 / fade_length_);
    if (fade_gain_ <= 0.0) {
      fade_direction_ = 0;
      // With a seek waiting, the pause is left to render_chunk, which needs the flag to know that
      // playback stays silent after the jump.
      if (stop_after_fade_ && !deferred_seek_) {
        playing_ = false;
        stop_after_fade_ = false;
      }
    }
  }
}

// Fills the tables and returns how many entries are valid: fewer than asked when a page is missing
// or a seek is due.
std::size_t RenderProgram::transport_chunk(std::size_t frames, const Geometry& g) {
  for (std::size_t i = 0; i < frames; ++i) {
    const double before = position_;
    if (!enter_frame(g)) {
      chunk_position_[i] = kSilent;
      chunk_jump_[i] = 0;
      continue;
    }
    if (const auto* paged = paged_live(); paged && !paged->is_ready(position_)) {
      // The page is not resident: silence until the next call, position kept.
      stalled_ = true;
      return i;
    }
    // Set when something outside this loop moved the position, or when enter_frame wrapped or
    // skipped just now. It is worked out before step_transport, whose normal advance is no jump.
    chunk_jump_[i] = relocate_ || position_ != before ? 1 : 0;
    relocate_ = false;
    chunk_position_[i] = position_;
    chunk_read_[i] = read_position(g, position_);
    const float fade = fade_gain_ >= 1.0 ? 1.0F : smoothstep(fade_gain_);
    chunk_envelope_[i] = envelope(g) * fade;
    step_transport();
    // A deferred seek waits for the fade-out: the chunk ends there.
    if (deferred_seek_ && fade_gain_ <= 0.0) return i + 1;
  }
  return frames;
}

void RenderProgram::reset_effects() {
  if (master_unit_) master_unit_->clear_envelopes();
  for (auto& unit : effects_)
    if (unit) unit->reset();
  if (studio_) studio_->mixer.reset();
}

// The index is checked here and used without a check by paged_live and update_live_track, so it
// must stay valid while the slot is installed. False leaves the program as it was.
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

// Takes at most one new reader per call, and none while a crossfade runs during playback; the next
// one waits in the mailbox until then.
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
  // There is no crossfade onto a paged reader or while stopped, so the previous reader goes back
  // at once. Otherwise the held lease keeps it readable for track_frame.
  if (paged || !active) lease.reset();
  else slot.held = std::move(lease);
  total_frames_ = player_track::direct::track_frames_max(tracks_);
}

// False means a gate silences the frame and the mixer leaves it out. The crossfade counter and an
// active effects unit still advance, fed with silence, so they keep time with the transport.
bool RenderProgram::track_frame(std::size_t k, double position, double p, float& left, float& right) {
  // Gates see the play position, not the clamped read position.
  const auto gate = gates_[k].check(position);
  float l = 0.0F, r = 0.0F;
  if (!gate.silent) std::tie(l, r) = tracks_[k].read(p);
  if (live_ && live_->held && k == live_->track_index) {
    auto& slot = *live_;
    float old_l = 0.0F, old_r = 0.0F;
    if (!gate.silent) std::tie(old_l, old_r) = slot.held->value().read(p);
    ++slot.crossfade_counter;
    // The counter is raised first, so a length of 4 gives the weights 0.25, 0.5, 0.75 and 1; the
    // last frame is wholly the new reader.
    const float t = static_cast<float>(slot.crossfade_counter) / static_cast<float>(slot.crossfade_length);
    // Both old samples have been read by now, so the lease can go back before they are mixed.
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
  // Replaced before the master unit sees them, so that a NaN cannot enter its envelopes;
  // std::clamp would let one through too.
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

void RenderProgram::mix_frames(std::span<float> left, std::span<float> right) {
  const std::size_t tracks = tracks_.size();
  using Mode = StretchPath::Mode;
  std::size_t stretched = 0;  // frames of the stretched chunk used
  for (std::size_t i = 0; i < left.size(); ++i) {
    const double position = chunk_position_[i];
    if (std::isnan(position)) {
      // A held frame steps no gain and uses up no stretched frame, which matches how render_chunk
      // counted them.
      left[i] = right[i] = 0.0F;
      continue;
    }
    // Looked up for each frame, because a crossfade can end in the middle of a chunk.
    const Mode mode = stretch_ ? stretch_->mode : Mode::off;
    const double p = chunk_read_[i];
    float sum_l = 0.0F, sum_r = 0.0F;
    if (mode == Mode::off) {
      for (std::size_t k = 0; k < tracks; ++k) {
        // Stepped before the track can be left out, so the gain of a gated track still moves
        // towards its target.
        const float gain = gains_[k].step();
        float l, r;
        if (players_[k]) {
          l = voice_left_[k][i];
          r = voice_right_[k][i];
        } else if (!track_frame(k, position, p, l, r)) {
          continue;
        }
        sum_l += l * gain;
        sum_r += r * gain;
      }
    } else {
      // The voices, the audio tracks read at the speed while a crossfade
      // needs them, and the stretched audio tracks.
      auto& s = *stretch_;
      const float x = std::min(1.0F, static_cast<float>(s.crossfade) / static_cast<float>(s.crossfade_length));
      // Share of the stretched signal: 25 frames into a fade-in of 100 it is 0.25, and the tracks
      // read directly make up the other 0.75.
      const float to_stretch = mode == Mode::on ? 1.0F : mode == Mode::fading_in ? x : 1.0F - x;
      float read_l = 0.0F, read_r = 0.0F;
      for (std::size_t k = 0; k < tracks; ++k) {
        const float gain = gains_[k].step();
        float l, r;
        if (players_[k]) {
          sum_l += voice_left_[k][i] * gain;
          sum_r += voice_right_[k][i] * gain;
        } else if (to_stretch < 1.0F && track_frame(k, position, p, l, r)) {
          read_l += l * gain;
          read_r += r * gain;
        }
      }
      // Voices are already in the sum and take no part in the crossfade. No track gain is applied
      // to the stretched signal here, since the stretcher has its own gains.
      sum_l += s.left[stretched] * to_stretch + read_l * (1.0F - to_stretch);
      sum_r += s.right[stretched] * to_stretch + read_r * (1.0F - to_stretch);
      ++stretched;
      if (mode != Mode::on && ++s.crossfade >= s.crossfade_length) {
        s.mode = mode == Mode::fading_in ? Mode::on : Mode::off;
        s.crossfade = 0;
      }
    }
    const float m = master_.step();
    float out_r = 0.0F;
    const float out_l = finish(sum_l * m, sum_r * m, out_r);
    // Applied after the master unit, so loop ramps and play fades do not alter the level it reacts
    // to.
    left[i] = out_l * chunk_envelope_[i];
    right[i] = out_r * chunk_envelope_[i];
  }
}

// The pitch is loaded once, ahead of the program, so one value holds for the whole block; a
// magnitude below 0.001 counts as no shift.
void StudioRenderer::render(std::span<float> left, std::span<float> right) {
  const DenormalGuard guard;
  program_.keep_pitch(std::fabs(pitch_->load()) >= 0.001F);
  program_.render(left, right);
}

}  // namespace playback_core::buffer_player
