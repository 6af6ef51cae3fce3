#pragma once
// Single hits played at once: the one-shot mixer that a device callback runs,
// the channel that carries one-shots to it, and the audition output, a
// stream of its own on the default device that plays nothing else.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "device_core/output.hpp"
#include "device_core/output_worker.hpp"
#include "pcm_core/audio_buffer.hpp"
#include "sync_core/channel/spsc/ring.hpp"

namespace engine::infra::playback {

// The one-shots on their way to the callback and the voices on their way
// back, so that the callback never frees a buffer.
class OneShotRings {
 public:
  static constexpr std::uint64_t kCapacity = 16;
  // Every box alive is queued (16), playing (8) or returned; returns are
  // reclaimed before each post, so twice the rest always fits.
  static constexpr std::uint64_t kReturnCapacity = 64;

  OneShotRings() = default;
  OneShotRings(const OneShotRings&) = delete;
  OneShotRings& operator=(const OneShotRings&) = delete;
  ~OneShotRings();  // frees what is still queued either way

  sync_core::channel::spsc::SpscRing<pcm_core::AudioBuffer> incoming{kCapacity};
  sync_core::channel::spsc::SpscRing<pcm_core::AudioBuffer> returned{kReturnCapacity};
};

struct OneShotVoice {
  pcm_core::AudioBuffer* samples = nullptr;  // owned; none when free
  std::uint64_t channels = 0;
  std::uint64_t position = 0;
  std::uint64_t frames = 0;
};

class OneShotMixer final : public device_core::device::callback::Renderer {
 public:
  static constexpr std::size_t kVoices = 8;
  static constexpr float kVoiceGain = 0.9F;
  static constexpr float kCeiling = 0.98F;

  explicit OneShotMixer(std::shared_ptr<OneShotRings> rings) : rings_(std::move(rings)) {}
  OneShotMixer(const OneShotMixer&) = delete;
  OneShotMixer& operator=(const OneShotMixer&) = delete;
  ~OneShotMixer() override;

  // Audio thread: takes what waits, overwrites both slices with the voices' sum.
  void render(std::span<float> left, std::span<float> right) noexcept override;

  std::uint64_t steal_counter() const { return steal_counter_; }
  const std::array<OneShotVoice, kVoices>& voices() const { return voices_; }

 private:
  void retire(pcm_core::AudioBuffer* samples) noexcept;

  std::shared_ptr<OneShotRings> rings_;
  std::array<OneShotVoice, kVoices> voices_{};
  std::uint64_t steal_counter_ = 0;
  // Returns the ring could not take; handed back at the next render.
  std::array<pcm_core::AudioBuffer*, kVoices + OneShotRings::kCapacity> parked_{};
  std::size_t parked_count_ = 0;
};

// The producer's end, on the playback thread.
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<OneShotRings> rings) : rings_(std::move(rings)) {}

  // Never blocks: with 16 one-shots waiting the new one is dropped here.
  void post(pcm_core::AudioBuffer one_shot);
  // Frees the voices the callback has finished with.
  void reclaim();

 private:
  std::shared_ptr<OneShotRings> rings_;
};

std::pair<OneShotSender, std::unique_ptr<OneShotMixer>> one_shot_channel();

class AuditionOutput {
 public:
  AuditionOutput(device_core::OutputHandle output, OneShotSender sender, std::uint32_t sample_rate)
      : output_(std::move(output)), sender_(std::move(sender)), sample_rate_(sample_rate) {}

  void post(pcm_core::AudioBuffer one_shot) { sender_.post(std::move(one_shot)); }
  void reclaim() { sender_.reclaim(); }
  std::uint32_t sample_rate() const { return sample_rate_; }
  const device_core::OutputHandle& output() const { return output_; }

 private:
  device_core::OutputHandle output_;
  OneShotSender sender_;
  std::uint32_t sample_rate_;
};

// The default device, 512 frames, real-time scheduling asked for.
device_core::OutputConfig audition_output_config();

std::expected<std::pair<device_core::OutputHandle, device_core::OutputSpec>, device_core::OutputError>
start_audition_worker(const device_core::OutputEnvironment& environment, device_core::OutputConfig config,
                      std::unique_ptr<OneShotMixer> mixer);

// "Failed to open audition audio device: {}" on any failure.
std::expected<AuditionOutput, std::string> open_audition_output(const device_core::OutputEnvironment& environment);

}  // namespace engine::infra::playback
