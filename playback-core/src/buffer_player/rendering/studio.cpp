/*
 * Runs the render program through a studio mixer and lets the holder of the handles change it
 * while it plays. Attaching builds the mixer and a set of mailbox pairs: the producer ends go into
 * the caller's handles, the consumer ends stay in the path kept in studio_. The take functions
 * move what has arrived into the mixer and the program. Mixing then turns one chunk into output,
 * reading chunk positions, envelopes and voice buffers that must be filled beforehand.
 */
#include "playback_core/buffer_player/rendering/studio.hpp"

#include <algorithm>
#include <cmath>

#include "base_core/num.hpp"
#include "playback_core/buffer_player/program.hpp"

namespace playback_core::buffer_player {

namespace num = base_core::num;
using sync_core::channel::owned::mailbox::ReturnMailbox;
namespace mailbox = sync_core::channel::owned::mailbox;

namespace rendering::studio {

void StudioPath::take_settings() {
  const std::size_t strips = std::min(strip_settings.size(), mixer.track_count());
  for (std::size_t k = 0; k < strips; ++k) {
    // Settings are borrowed: they are applied first and given back last, since the producer may
    // reuse them after that.
    if (auto* s = strip_settings[k].take()) {
      mixer.apply_strip_settings(k, *s);
      strip_settings[k].give_back(s);
    }
  }
  if (auto* s = bus_settings.take()) {
    mixer.apply_bus_settings(*s);
    bus_settings.give_back(s);
  }
}

void StudioPath::take_processors() {
  const std::size_t n = std::min(processors.size(), mixer.track_count());
  for (std::size_t k = 0; k < n; ++k) {
    if (auto lease = processors[k].take()) {
      auto& box = lease->value();
      // The processor that the exchange returns goes into the box, so it leaves with the lease
      // instead of being destroyed here.
      box.processor = mixer.exchange_track_processor(k, box.processor);
    }
  }
  if (auto lease = bus_processor.take()) {
    auto& box = lease->value();
    box.processor = mixer.exchange_bus_processor(box.processor);
  }
}

}  // namespace rendering::studio

// Contents are swapped, not assigned, so the old tracks and regions end up in the lease and their
// memory is not freed here.
void RenderProgram::take_program_swap() {
  auto lease = studio_->program.take();
  if (!lease) return;  // dropping the lease below hands the previous program back
  auto& swap = lease->value();
  // Gains, players and gates are indexed by the same track number, so a program with another track
  // count is ignored whole, its position and reset included.
  if (swap.tracks.size() != tracks_.size()) return;
  tracks_.swap(swap.tracks);
  // Must follow the track swap and precede the clamping below, which needs the new length.
  total_frames_ = player_track::direct::track_frames_max(tracks_);
  const std::size_t gates = std::min(gates_.size(), swap.regions.size());
  for (std::size_t k = 0; k < gates; ++k) gates_[k].exchange_regions(swap.regions[k]);
  const double total = static_cast<double>(total_frames_);
  if (swap.has_position) {
    // A requested position is held to the last frame: with 48000 frames, 60000 becomes 47999. An
    // empty program gives 0.
    const std::uint64_t last = total_frames_ > 0 ? total_frames_ - 1 : 0;
    position_ = static_cast<double>(std::min(swap.position, last));
    ended_ = false;
  } else if (total_frames_ > 0 && position_ >= total) {
    // Without a requested position, playback stays where it was unless the new program is too
    // short for it.
    position_ = total - 1.0;
  }
  if (swap.reset) {
    studio_->mixer.reset();
    for (auto& unit : effects_)
      if (unit) unit->reset();
  }
  // Tested after ended_ may have been cleared above, so a swap that restarts an ended program also
  // fades in.
  if (playing_ && !ended_) studio_->fade_remaining = studio_->fade_length;
}

std::expected<void, PlaybackError> RenderProgram::attach_studio_mixer(ProgramHandles& handles) {
  auto mixer = fx_core::studio::StudioMixer::create(tracks_.size(), static_cast<float>(output_rate_));
  // Failing here leaves the handles and studio_ untouched.
  if (!mixer) return std::unexpected(PlaybackError::allocation(mixer.error().what, mixer.error().bytes));
  auto [bus_producer, bus_consumer] = ReturnMailbox<fx_core::studio::StudioBusSettings>::create();
  rendering::studio::StudioPath path{std::move(*mixer), {}, std::move(bus_consumer), {}, {}, {}, 1, 0};
  path.strip_settings.reserve(tracks_.size());
  handles.strip_settings.clear();
  handles.strip_settings.reserve(tracks_.size());
  for (std::size_t k = 0; k < tracks_.size(); ++k) {
    auto [p, c] = ReturnMailbox<fx_core::studio::StripSettings>::create();
    handles.strip_settings.push_back(std::move(p));
    path.strip_settings.push_back(std::move(c));
  }
  handles.bus_settings.emplace(std::move(bus_producer));
  auto [swap_producer, swap_consumer] = mailbox::LeaseTable<rendering::studio::ProgramSwap>::create(2);
  path.program = std::move(swap_consumer);
  handles.program_swap.emplace(std::move(swap_producer));
  handles.processors.clear();
  handles.processors.reserve(tracks_.size());
  path.processors.reserve(tracks_.size());
  for (std::size_t k = 0; k < tracks_.size(); ++k) {
    auto [p, c] = mailbox::LeaseTable<rendering::studio::ProcessorSwap>::create(2);
    handles.processors.push_back(std::move(p));
    path.processors.push_back(std::move(c));
  }
  auto [bus_p, bus_c] = mailbox::LeaseTable<rendering::studio::ProcessorSwap>::create(2);
  path.bus_processor = std::move(bus_c);
  handles.bus_processor.emplace(std::move(bus_p));
  // A swapped-in program fades in over 5 ms.
  path.fade_length = std::max<std::uint64_t>(1, output_rate_ / 200);
  studio_.emplace(std::move(path));
  return {};
}

// The same transport, gates, reads and effects as the plain path; the strips
// and the bus then mix the chunk, and the envelope, the swap fade-in and the
// limit follow. The master gain is applied inside the mix.
void RenderProgram::mix_studio(std::span<float> left, std::span<float> right) {
  // A chunk is written into the mixer's blocks in one piece, so it must fit in one.
  static_assert(kChunkFrames <= fx_core::studio::StudioMixer::kBlockFrames);
  auto& path = *studio_;
  auto& mixer = path.mixer;
  const std::size_t tracks = std::min(tracks_.size(), mixer.track_count());
  const std::size_t n = left.size();
  const std::span<float> master = mixer.master_block();
  for (std::size_t i = 0; i < n; ++i) {
    const double position = chunk_position_[i];
    if (std::isnan(position)) {
      for (std::size_t k = 0; k < tracks; ++k) {
        const auto block = mixer.track_block(k);
        block.left[i] = block.right[i] = 0.0F;
        // A NaN position means there is nothing to read for this frame. The gains are held, not
        // stepped, so a ramp resumes where it stopped, and the zero envelope mutes whatever the
        // mixer still puts out.
        block.gain[i] = gains_[k].current;
      }
      master[i] = master_.current;
      chunk_envelope_[i] = 0.0F;
      continue;
    }
    const double p = chunk_read_[i];
    for (std::size_t k = 0; k < tracks; ++k) {
      const auto block = mixer.track_block(k);
      // Stepped before the source is chosen, so the ramp advances even while the track yields no
      // audio.
      block.gain[i] = gains_[k].step();
      float l, r;
      if (players_[k]) {
        l = voice_left_[k][i];
        r = voice_right_[k][i];
      } else if (!track_frame(k, position, p, l, r)) {
        // The block is overwritten in place, so a track without a frame needs explicit zeros or l
        // and r would be unset.
        l = r = 0.0F;
      }
      block.left[i] = l;
      block.right[i] = r;
    }
    master[i] = master_.step();
  }
  mixer.mix(n, left, right);
  for (std::size_t i = 0; i < n; ++i) {
    float fade = 1.0F;
    if (path.fade_remaining > 0) {
      // With a fade_length of 240 the factor runs from 1/240 to 240/240, reaching full level
      // without a jump. The countdown carries over from one chunk to the next.
      fade = static_cast<float>(path.fade_length - path.fade_remaining + 1) / static_cast<float>(path.fade_length);
      --path.fade_remaining;
    }
    float r = 0.0F;
    const float l = finish(left[i], right[i], r);
    left[i] = l * chunk_envelope_[i] * fade;
    right[i] = r * chunk_envelope_[i] * fade;
  }
}

}  // namespace playback_core::buffer_player
