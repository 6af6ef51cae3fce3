#pragma once
// A running render program on its own output worker, and the cells through
// which the playback thread steers it: live mix, seek, pitch, position, end.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "device_core/output.hpp"
#include "device_core/output_worker.hpp"
#include "playback_core/buffer_player/program.hpp"
#include "playback_core/error.hpp"
#include "playback_core/mix_state.hpp"
#include "playback_core/track.hpp"

namespace playback_core {

class OutputSession {
 public:
  // `overlay` is added after the program, for one-shots that must share the
  // device when it can be opened only once; the sum is held to ±1.
  static std::expected<OutputSession, PlaybackError> start(
      const device_core::OutputEnvironment& environment, device_core::OutputConfig config,
      std::vector<PlaybackTrack> tracks, MixState first, std::uint64_t start_frame,
      std::unique_ptr<device_core::device::callback::Renderer> overlay = nullptr);

  OutputSession(OutputSession&&) noexcept = default;
  OutputSession& operator=(OutputSession&&) noexcept = default;
  ~OutputSession() { stop(); }

  // Nothing is freed on the audio thread: returned boxes are freed here.
  // The state sent last is remembered.
  void send_mix_state(MixState state);
  const std::optional<MixState>& last_mix_state() const { return last_mix_; }
  // New voice tracks in place of running ones; what they replace comes back
  // and is freed here at the next swap or at the stop.
  void swap_voices(buffer_player::VoiceSwap swap);
  // A target of 2^64 - 1 is stored as 2^64 - 2, never read as "no request".
  void seek(std::uint64_t frame) { transport_->request_seek(frame); }
  void set_pitch(float semitones) { pitch_->store(semitones); }

  std::uint64_t position() const { return transport_->played(); }
  bool ended() const { return transport_->has_ended(); }
  // Silent frames rendered in a row; once they fill the device's buffers
  // the stream can close without cutting anything heard.
  std::uint64_t quiet_frames() const { return transport_->quiet_frames(); }
  bool only_silence_queued() const;
  std::uint32_t output_rate() const { return output_.spec().sample_rate; }
  const device_core::OutputSpec& spec() const { return output_.spec(); }
  const std::shared_ptr<buffer_player::TransportCell>& transport() const { return transport_; }
  const std::shared_ptr<buffer_player::PitchControl>& pitch() const { return pitch_; }
  // What the stream recorded after the start: loss, failure, or a device
  // that was not clocked in real time and ended the worker.
  device_core::StreamStatus::State stream_state() const { return output_.status()->state(); }

  // Stops and joins the worker; harmless twice.
  void stop();
  // Fades a playing transport out first and stops once the device holds
  // nothing but silence, or after `patience` (a stalled device).
  void fade_out_and_stop(std::chrono::milliseconds patience);

 private:
  OutputSession(device_core::OutputHandle output, buffer_player::ProgramHandles handles,
                std::shared_ptr<buffer_player::TransportCell> transport,
                std::shared_ptr<buffer_player::PitchControl> pitch)
      : output_(std::move(output)),
        handles_(std::move(handles)),
        transport_(std::move(transport)),
        pitch_(std::move(pitch)) {}

  device_core::OutputHandle output_;
  buffer_player::ProgramHandles handles_;
  std::shared_ptr<buffer_player::TransportCell> transport_;
  std::shared_ptr<buffer_player::PitchControl> pitch_;
  std::optional<MixState> last_mix_;
};

}  // namespace playback_core
