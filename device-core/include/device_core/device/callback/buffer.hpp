#pragma once
// Fills one device buffer from a renderer of planar stereo float audio,
// block by block, converting into the device's sample format in place.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "device_core/backend.hpp"
#include "device_core/pace_monitor.hpp"
#include "device_core/sample_format.hpp"

namespace device_core::device::callback {

// Runs on the audio thread: must not block or allocate. n never exceeds the
// block size the callback buffer was built with.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void render(std::span<float> left, std::span<float> right) noexcept = 0;
};

class CallbackBuffer {
 public:
  // The scratch blocks are allocated here, once, at the requested buffer size.
  CallbackBuffer(std::unique_ptr<Renderer> renderer, std::uint64_t block_frames, std::uint64_t channels,
                 std::optional<PaceMonitor> pace_monitor = std::nullopt);

  template <OutputSampleFormat F>
  void fill(std::span<sample_t<F>> out, std::uint32_t sample_rate) noexcept;

  bool has_pace_monitor() const noexcept { return pace_monitor_.has_value(); }
  Renderer& renderer() noexcept { return *renderer_; }

 private:
  std::unique_ptr<Renderer> renderer_;
  std::vector<float> left_;
  std::vector<float> right_;
  std::uint64_t channels_;
  std::uint64_t block_frames_;
  std::optional<PaceMonitor> pace_monitor_;
};

template <OutputSampleFormat F>
void write_silence(std::span<sample_t<F>> out) noexcept {
  std::fill(out.begin(), out.end(), silence_sample<F>());
}

template <OutputSampleFormat F>
void CallbackBuffer::fill(std::span<sample_t<F>> out, std::uint32_t sample_rate) noexcept {
  const std::uint64_t channels = std::max<std::uint64_t>(channels_, 1);
  if (pace_monitor_) {
    const std::uint64_t frames = std::max<std::uint64_t>(out.size() / channels, 1);
    if (pace_monitor_->observe(frames, sample_rate) == PaceAction::retire) pace_monitor_.reset();
  }
  const std::uint64_t block = std::min<std::uint64_t>({block_frames_, left_.size(), right_.size()});
  if (block == 0) {
    write_silence<F>(out);
    return;
  }
  // Bounded by the scratch blocks, so the product fits.
  const std::size_t chunk_samples = static_cast<std::size_t>(block * channels);
  for (std::size_t at = 0; at < out.size(); at += chunk_samples) {
    const auto chunk = out.subspan(at, std::min(chunk_samples, out.size() - at));
    const std::size_t n = chunk.size() / channels;
    if (n >= 1) renderer_->render(std::span(left_).first(n), std::span(right_).first(n));
    std::size_t s = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const float l = left_[i];
      const float r = right_[i];
      if (channels < 2) {
        chunk[s++] = to_device_sample<F>(sanitize_sample((l + r) * 0.5F));
        continue;
      }
      chunk[s++] = to_device_sample<F>(sanitize_sample(l));
      chunk[s++] = to_device_sample<F>(sanitize_sample(r));
      for (std::uint64_t c = 2; c < channels; ++c) chunk[s++] = silence_sample<F>();
    }
    std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(s), chunk.end(), silence_sample<F>());
  }
}

// The callback state waits here until the first data callback of whichever
// stream is finally built claims it.
class PendingCallback {
 public:
  explicit PendingCallback(CallbackBuffer state) : state_(std::move(state)) {}

  // One claim wins; every later one gets nothing.
  std::optional<CallbackBuffer> claim() noexcept;

 private:
  std::atomic<std::uint8_t> taken_{0};
  std::optional<CallbackBuffer> state_;
};

// The data path of one stream for one format.
template <OutputSampleFormat F>
class DataCallback {
 public:
  DataCallback(std::shared_ptr<PendingCallback> pending, std::uint32_t sample_rate)
      : pending_(std::move(pending)), sample_rate_(sample_rate) {}

  void operator()(std::span<sample_t<F>> out) noexcept {
    if (!state_) {
      state_ = pending_->claim();
      if (!state_) {
        write_silence<F>(out);
        return;
      }
    }
    state_->template fill<F>(out, sample_rate_);
  }

  bool has_state() const noexcept { return state_.has_value(); }

 private:
  std::optional<CallbackBuffer> state_;
  std::shared_ptr<PendingCallback> pending_;
  std::uint32_t sample_rate_;
};

}  // namespace device_core::device::callback
