/*
 * Starts an audio output that plays a set of tracks, and controls it until it stops. The start
 * call builds the renderer inside the device's factory callback, then reads the report left in a
 * shared slot and returns a session only if that report is complete. Afterwards control runs one
 * way, through mailboxes: mix states and voice swaps are posted to the renderer. The last mix
 * state is remembered, because fading out needs a non-playing copy of it and its fade time.
 */
#include "playback_core/output_session.hpp"

#include <algorithm>
#include <exception>
#include <thread>

namespace playback_core {

namespace {

using device_core::device::callback::Renderer;

// The studio renderer as the device callback runs it, with the optional
// overlay added on scratch blocks sized before the stream exists.
class SessionRenderer final : public Renderer {
 public:
  // Without an overlay the scratch vectors stay empty and render never touches them.
  SessionRenderer(buffer_player::StudioRenderer studio, std::unique_ptr<Renderer> overlay, std::size_t block)
      : studio_(std::move(studio)), overlay_(std::move(overlay)) {
    if (overlay_) {
      left_.assign(block, 0.0F);
      right_.assign(block, 0.0F);
    }
  }

  void render(std::span<float> left, std::span<float> right) noexcept override {
    studio_.render(left, right);
    if (!overlay_) return;
    // The scratch length caps the overlay: with 512 scratch frames and a block of 600, frames 512
    // to 599 carry the studio signal alone.
    const std::size_t n = std::min({left.size(), right.size(), left_.size()});
    overlay_->render(std::span(left_).first(n), std::span(right_).first(n));
    for (std::size_t i = 0; i < n; ++i) {
      // Two signals within range can add up beyond it: 0.8 + 0.5 gives 1.3, which is held at 1.0.
      left[i] = std::clamp(left[i] + left_[i], -1.0F, 1.0F);
      right[i] = std::clamp(right[i] + right_[i], -1.0F, 1.0F);
    }
  }

 private:
  buffer_player::StudioRenderer studio_;
  std::unique_ptr<Renderer> overlay_;
  std::vector<float> left_;
  std::vector<float> right_;
};

// For failures found once the device has started: the output is stopped before the error goes back
// to the caller.
std::expected<OutputSession, PlaybackError> fail_after_stop(device_core::OutputHandle& output, PlaybackError error) {
  output.stop();
  return std::unexpected(std::move(error));
}

}  // namespace

// Takes over the tracks and the overlay. Failures come back as a PlaybackError, and standard
// exceptions thrown inside the try block become stream errors.
std::expected<OutputSession, PlaybackError> OutputSession::start(const device_core::OutputEnvironment& environment,
                                                                 device_core::OutputConfig config,
                                                                 std::vector<PlaybackTrack> tracks, MixState first,
                                                                 std::uint64_t start_frame,
                                                                 std::unique_ptr<Renderer> overlay) {
  if (tracks.empty()) return std::unexpected(PlaybackError::invalid_input("playback needs at least one track"));
  try {
    // The request moves into the factory below, so this second owner of the slot is what lets the
    // report be read afterwards.
    auto slot = std::make_shared<buffer_player::ReportSlot>();
    buffer_player::RenderRequest request{
        .mix = std::move(first), .tracks = std::move(tracks), .report = slot, .start_frame = start_frame,
        .silence = std::nullopt, .studio_mixer = false, .track_effects = {}};
    using Built = std::expected<std::unique_ptr<Renderer>, device_core::OutputError>;
    // The factory moves request and overlay out of its captures, hence mutable; it can build a
    // renderer from them just once.
    auto output = device_core::start_output(
        environment, std::move(config),
        [request = std::move(request), overlay = std::move(overlay)](
            device_core::StartupSender& startup, const device_core::OutputSpec& spec) mutable -> Built {
          auto studio = buffer_player::build_render_program(startup, std::move(request), spec);
          if (!studio) return std::unexpected(std::move(studio.error()));
          return std::make_unique<SessionRenderer>(std::move(*studio), std::move(overlay), spec.buffer_frames);
        });
    if (!output) return std::unexpected(PlaybackError::from(output.error()));

    std::optional<buffer_player::RendererReport> report;
    {
      // The lock covers only the move out of the slot and is released before any of the stops
      // below.
      const std::lock_guard lock(slot->mutex);
      report = std::move(slot->report);
      slot->report.reset();
    }
    // The order matters: the report must exist before it is read, and its own error is more exact
    // than the length and handle checks that follow.
    if (!report) return fail_after_stop(*output, PlaybackError::stream("playback renderer factory never reported back"));
    if (report->status) return fail_after_stop(*output, std::move(*report->status));
    if (report->length == 0) {
      return fail_after_stop(*output, PlaybackError::invalid_input("the playback tracks contained no playable samples"));
    }
    if (!report->pitch || !report->transport) {
      return fail_after_stop(*output, PlaybackError::stream("pitch-shift control never reported back"));
    }
    return OutputSession(std::move(*output), std::move(report->handles), std::move(report->transport),
                         std::move(report->pitch));
  } catch (const std::exception& e) {
    return std::unexpected(PlaybackError::stream(std::string("could not start the output session: ") + e.what()));
  }
}

// The copy is stored first, since the post may move the state away. It is stored even when there
// is no mailbox.
void OutputSession::send_mix_state(MixState state) {
  last_mix_ = state;
  if (handles_.mix_state) handles_.mix_state->post(std::move(state));
}

void OutputSession::swap_voices(buffer_player::VoiceSwap swap) {
  if (handles_.voice_swap) handles_.voice_swap->post(std::move(swap));
}

// At 48000 Hz with a 0.5 s fade and 512-frame buffers, 24000 + 4 × 512 = 26048 quiet frames are
// needed. A rate or buffer size of 0 counts as 1, and with no stored mix state the fade counts as
// 0.
bool OutputSession::only_silence_queued() const {
  // The transport's fade, then every buffer a device may hold ahead of what it plays.
  const double rate = std::max<std::uint32_t>(output_rate(), 1);
  const double fade = last_mix_ ? std::max(0.0, static_cast<double>(last_mix_->fade_seconds)) * rate : 0.0;
  const auto queued = static_cast<std::uint64_t>(fade) + 4ULL * std::max<std::uint32_t>(spec().buffer_frames, 1);
  return quiet_frames() >= queued;
}

// Blocks the calling thread until the queued sound is silent, the stream is no longer alive or
// patience runs out, and stops the output in each case.
void OutputSession::fade_out_and_stop(std::chrono::milliseconds patience) {
  if (last_mix_ && last_mix_->playing) {
    MixState quiet = *last_mix_;
    quiet.playing = false;
    send_mix_state(std::move(quiet));
  }
  // A steady clock keeps the deadline unaffected by changes to the system time.
  const auto until = std::chrono::steady_clock::now() + patience;
  const auto alive = [this] {
    const auto s = stream_state();
    return s == device_core::StreamStatus::running || s == device_core::StreamStatus::realtime_pending;
  };
  while (!only_silence_queued() && alive() &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop();
}

void OutputSession::stop() { output_.stop(); }

}  // namespace playback_core
