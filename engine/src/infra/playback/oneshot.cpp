/*
 * Mixes short audition sounds into an audio output. A sender boxes each buffer on the heap and
 * pushes the pointer into the incoming ring; render() pops it into a voice slot, adds it to the
 * output and, once it has ended or been displaced, hands the pointer back through the returned
 * ring. The sender deletes what comes back, so render() itself deletes nothing. A box has one
 * owner at a time: a ring, a voice slot or the parked list.
 */
#include "engine/infra/playback/oneshot.hpp"

#include <algorithm>
#include <exception>

namespace engine::infra::playback {

namespace {

void free_all(sync_core::channel::spsc::SpscRing<pcm_core::AudioBuffer>& ring) {
  while (pcm_core::AudioBuffer* box = ring.pop_one()) delete box;
}

}  // namespace

// Runs when the last of sender and mixer lets go of the shared rings, so one thread may drain both
// without a second reader on either.
OneShotRings::~OneShotRings() {
  free_all(incoming);
  free_all(returned);
}

OneShotMixer::~OneShotMixer() {
  // The stream has stopped: nothing renders any more, so freeing here is safe.
  for (auto& voice : voices_) delete voice.samples;
  for (std::size_t i = 0; i < parked_count_; ++i) delete parked_[i];
}

void OneShotMixer::retire(pcm_core::AudioBuffer* samples) noexcept {
  if (rings_->returned.push_one(samples)) return;
  // Room is kept by render(): it takes new one-shots only while it can park.
  parked_[parked_count_++] = samples;
}

void OneShotMixer::render(std::span<float> left, std::span<float> right) noexcept {
  std::size_t still_parked = 0;
  for (std::size_t i = 0; i < parked_count_; ++i) {
    // Boxes refused again slide to the front. With three parked and only the first accepted,
    // entries 1 and 2 move to 0 and 1 and the count becomes 2.
    if (!rings_->returned.push_one(parked_[i])) parked_[still_parked++] = parked_[i];
  }
  parked_count_ = still_parked;

  // Each new one-shot may retire one box, each voice one more.
  while (parked_count_ < parked_.size() - kVoices) {
    // One-shots not admitted in this call stay in the incoming ring for a later one.
    pcm_core::AudioBuffer* shot = rings_->incoming.pop_one();
    if (shot == nullptr) break;
    // A buffer that reports 0 channels is treated as mono, which also keeps the frame division
    // below from dividing by zero.
    const std::uint64_t channels = std::max<std::uint64_t>(shot->channels(), 1);
    if (shot->samples.size() < channels) {
      retire(shot);  // not one whole frame: never sounds
      continue;
    }
    std::size_t slot = kVoices;
    for (std::size_t i = 0; i < kVoices; ++i) {
      if (voices_[i].samples == nullptr) {
        slot = i;
        break;
      }
    }
    if (slot == kVoices) {
      // The mask picks slots in turn only if kVoices is a power of two: with 8 voices, counter 9
      // would give slot 1.
      slot = static_cast<std::size_t>(steal_counter_ & (kVoices - 1));
      steal_counter_ += 1;  // wraps: the order stays cyclic
      retire(voices_[slot].samples);
    }
    // The division drops an incomplete last frame: 7 samples in 2 channels give 3 frames.
    voices_[slot] = OneShotVoice{shot, channels, 0, shot->samples.size() / channels};
  }

  // Voices are added to the output, so it must start silent; frames past the shorter channel stay
  // at zero.
  std::fill(left.begin(), left.end(), 0.0F);
  std::fill(right.begin(), right.end(), 0.0F);
  const std::uint64_t n = std::min(left.size(), right.size());
  for (auto& voice : voices_) {
    if (voice.samples == nullptr) continue;
    const std::uint64_t remaining = voice.frames > voice.position ? voice.frames - voice.position : 0;
    // A 600-frame voice rendered in blocks of 256 adds 256, 256 and then 88 frames, and is retired
    // in the third call.
    const std::size_t k = static_cast<std::size_t>(std::min(n, remaining));
    const float* samples = voice.samples->samples.data();
    const std::size_t at = static_cast<std::size_t>(voice.position);
    if (voice.channels < 2) {
      for (std::size_t i = 0; i < k; ++i) {
        const float s = samples[at + i] * kVoiceGain;
        left[i] += s;
        right[i] += s;
      }
    } else {
      const std::size_t c = static_cast<std::size_t>(voice.channels);
      for (std::size_t i = 0; i < k; ++i) {
        // Samples are read as interleaved frames; channels after the second are not heard.
        left[i] += samples[(at + i) * c] * kVoiceGain;
        right[i] += samples[(at + i) * c + 1] * kVoiceGain;
      }
    }
    voice.position += k;
    if (voice.position >= voice.frames) {
      retire(voice.samples);
      voice = OneShotVoice{};
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Clamped once after all voices are summed, so overlapping voices cannot exceed the ceiling.
    left[i] = std::clamp(left[i], -kCeiling, kCeiling);
    right[i] = std::clamp(right[i], -kCeiling, kCeiling);
  }
}

void OneShotSender::reclaim() { free_all(rings_->returned); }

void OneShotSender::post(pcm_core::AudioBuffer one_shot) {
  // Finished boxes are freed on the sender's side, before another is allocated.
  reclaim();
  pcm_core::AudioBuffer* box = nullptr;
  try {
    box = new pcm_core::AudioBuffer(std::move(one_shot));
  } catch (const std::bad_alloc&) {
    return;  // an audition that cannot be held is not heard
  }
  if (!rings_->incoming.push_one(box)) delete box;  // 16 waiting: dropped here
}

std::pair<OneShotSender, std::unique_ptr<OneShotMixer>> one_shot_channel() {
  auto rings = std::make_shared<OneShotRings>();
  auto mixer = std::make_unique<OneShotMixer>(rings);
  // The mixer took its share of the rings above; the move here empties the local pointer, so the
  // order matters.
  return {OneShotSender(std::move(rings)), std::move(mixer)};
}

device_core::OutputConfig audition_output_config() { return {std::nullopt, std::nullopt, 512, true}; }

std::expected<std::pair<device_core::OutputHandle, device_core::OutputSpec>, device_core::OutputError>
start_audition_worker(const device_core::OutputEnvironment& environment, device_core::OutputConfig config,
                      std::unique_ptr<OneShotMixer> mixer) {
  using Result = std::expected<std::unique_ptr<device_core::device::callback::Renderer>, device_core::OutputError>;
  auto handle = device_core::start_output(
      environment, std::move(config),
      [mixer = std::move(mixer)](device_core::StartupSender& startup, const device_core::OutputSpec&) mutable -> Result {
        // The second notice is sent only if the first was accepted; a refusal of either drops the
        // mixer and ends startup with an error.
        if (!startup.announce(device_core::StartupNotice::preparing) ||
            !startup.announce(device_core::StartupNotice::prepared)) {
          mixer.reset();
          return std::unexpected(device_core::OutputError::stream("output startup is no longer being awaited"));
        }
        return std::move(mixer);
      });
  if (!handle) return std::unexpected(std::move(handle.error()));
  // Read before the handle is moved into the result.
  auto spec = handle->spec();
  return std::pair{std::move(*handle), std::move(spec)};
}

std::expected<AuditionOutput, std::string> open_audition_output(const device_core::OutputEnvironment& environment) {
  try {
    auto [sender, mixer] = one_shot_channel();
    auto started = start_audition_worker(environment, audition_output_config(), std::move(mixer));
    if (!started) return std::unexpected("Failed to open audition audio device: " + started.error().to_string());
    // A reported rate of 0 is stored as 1.
    const std::uint32_t rate = std::max<std::uint32_t>(started->second.sample_rate, 1);
    return AuditionOutput(std::move(started->first), std::move(sender), rate);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to open audition audio device: ") + e.what());
  }
}

}  // namespace engine::infra::playback
