/*
 * Builds the inputs for separation tests and captures the progress they report. stereo_input,
 * request_for and engine_context supply the audio, request and context of a run, and a Recorder
 * passed to engine_context collects its reports. Tests that need a real run can use the skip macro
 * first, since such a run depends on a runtime library and model files on disk.
 */
#pragma once
// Shared helpers of the demix_core tests: progress recording, test audio and
// requests over the generated models.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "demix_core/separation.hpp"
#include "onnx_core/identity.hpp"
#include "onnx_core/runtime.hpp"
#include "onnx_test_support.hpp"

namespace demix_test {

namespace fs = std::filesystem;
using demix_core::SeparationProgress;
using demix_core::SeparationStage;

// Records every report; optionally acts on it (e.g. cancels).
class Recorder {
 public:
  // Runs after the report is stored and outside the lock, so it can call reports() without
  // deadlock. Set it before the run starts, as it is read without the lock.
  std::function<void(const SeparationProgress&)> on_report;

  // The returned function holds a plain pointer to this Recorder, which must outlive every context
  // that uses the sink.
  std::shared_ptr<const demix_core::SeparationProgressFn> sink() {
    return std::make_shared<const demix_core::SeparationProgressFn>([this](const SeparationProgress& p) {
      {
        const std::lock_guard lock(mutex_);
        reports_.push_back(p);
      }
      if (on_report) on_report(p);
    });
  }
  std::vector<SeparationProgress> reports() const {
    const std::lock_guard lock(mutex_);
    return reports_;
  }
  std::vector<SeparationProgress> of_stage(SeparationStage stage) const {
    std::vector<SeparationProgress> out;
    for (const auto& p : reports()) {
      if (p.stage == stage) out.push_back(p);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SeparationProgress> reports_;
};

// Two different, bounded channels so a swap or an offset shows.
inline float left_at(std::uint64_t f) { return 0.5F * std::sin(0.01F * static_cast<float>(f)) + 0.25F; }
inline float right_at(std::uint64_t f) { return 0.3F * std::cos(0.013F * static_cast<float>(f)) - 0.125F; }

// With 3 frames, planar puts left at 0 to 2 and right at 3 to 5; interleaved puts left at 0, 2, 4
// and right at 1, 3, 5.
inline pcm_core::AudioBuffer stereo_input(std::uint64_t frames, bool planar = false, std::uint32_t rate = 44100) {
  pcm_core::AudioBuffer b{pcm_core::ChannelLayout::stereo(), std::vector<float>(2 * frames), rate, planar};
  for (std::uint64_t f = 0; f < frames; ++f) {
    if (planar) {
      b.samples[f] = left_at(f);
      b.samples[frames + f] = right_at(f);
    } else {
      b.samples[2 * f] = left_at(f);
      b.samples[2 * f + 1] = right_at(f);
    }
  }
  return b;
}

inline std::string digest_of(const fs::path& path) {
  auto d = onnx_core::identity::sha256_file(path);
  return d ? *d : std::string();
}

inline bool have_runtime_and_models() { return onnx_test::have_runtime() && onnx_test::have_models(); }

// Measured once on the first call and kept static, so request_for can store its address.
inline const onnx_core::RuntimeExpectation& runtime() {
  static const onnx_core::RuntimeExpectation e = [] {
    auto m = onnx_core::RuntimeExpectation::measure(onnx_test::runtime_library());
    return m ? *m : onnx_core::RuntimeExpectation{};
  }();
  return e;
}

// The drums request the engine makes, over one of the generated models.
inline demix_core::SeparationRequest request_for(const fs::path& model) {
  demix_core::SeparationRequest r;
  r.target_row = 0;
  r.model_id = "htdemucs-ft-drums";
  // Taken from the file itself, so the tests need no fixed digest for a generated model.
  r.expected_sha256 = digest_of(model);
  r.declared_stems = {"drums", "bass", "other", "vocals"};
  r.model_name = "htdemucs_ft_drums";
  r.model_path = model;
  r.runtime = &runtime();
  return r;
}

inline demix_core::SeparationContext engine_context(Recorder* recorder = nullptr,
                                                    std::optional<sync_core::CancellationToken> token = {}) {
  demix_core::SeparationContext c;
  if (recorder != nullptr) c.progress = recorder->sink();
  c.cancel = std::move(token);
  c.mode = demix_core::SeparationMode::FourStem;
  // HalfSegment derives the hop from the segment and leaves the request's hop_frames unused.
  c.hop_mode = demix_core::HopMode::HalfSegment;
  return c;
}

}  // namespace demix_test

// GTEST_SKIP returns from the enclosing function, so the macro has to stand in the test body
// itself, not in a helper that the test calls.
#define DEMIX_SKIP_WITHOUT_MODELS()                          \
  if (!demix_test::have_runtime_and_models())                \
  GTEST_SKIP() << "ONNX Runtime or the test models are missing"
