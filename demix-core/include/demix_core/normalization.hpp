#pragma once
// Window planes fed to the model and the weighted overlap-add of its output.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "demix_core/error.hpp"
#include "demix_core/separation.hpp"
#include "demix_core/session.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace demix_core {

namespace tensor {

// Left and right planes of one window, reused for every window.
struct WindowPlanes {
  std::vector<float> left;
  std::vector<float> right;

  static std::expected<WindowPlanes, SeparationError> create(std::uint64_t segment);
};

// Copies frames start .. start + segment - 1 of a two-channel input (planar
// or interleaved) into the planes, zeros past the input's end.
std::expected<void, SeparationError> fill_window(WindowPlanes& planes, const pcm_core::AudioBuffer& input,
                                                 std::uint64_t frames, std::uint64_t start,
                                                 const SeparationContext& context);

}  // namespace tensor

namespace normalization {

struct Accumulator {
  std::vector<std::vector<float>> stems;  // per selected stem: frames (left, right) pairs
  std::vector<float> weights;             // per frame: sum of the window weights
  std::vector<float> window;              // the trapezoid, segment values

  // All sums 0; the window ramps over its first and last quarter (segments
  // of at least 8 frames), 1 elsewhere.
  static std::expected<Accumulator, SeparationError> create(std::size_t stem_count, std::uint64_t frames,
                                                            std::uint64_t segment);
};

// Adds count frames of one output, weighted, at start. Counts reaching past
// the input, the window or the output are cut to what exists.
std::expected<void, SeparationError> accumulate(Accumulator& acc, const output::Stems& out,
                                                std::span<const SelectedStem> selection, std::uint64_t start,
                                                std::uint64_t count, const SeparationContext& context);

// Divides every frame by its weight (at least 1e-8) and hands back the stem
// lists; the weights and the window are released.
std::expected<std::vector<std::vector<float>>, SeparationError> finish(Accumulator&& acc,
                                                                       const SeparationContext& context);

}  // namespace normalization

namespace splitter {

// The model's part of one window: runs the [1, 2, segment] planar window and
// hands its output to the step with the frames to use, as session::run_window does.
using WindowRun = std::function<std::expected<void, SeparationError>(
    std::span<float> planar, std::uint64_t valid, const session::AccumulateStep& accumulate)>;

// A separation once the model is open: every window of a stereo input through
// `run`, one window every `hop` frames (at least 1) with progress after each,
// then the overlap-add finished and the selected stems built.
std::expected<std::vector<SeparatedStem>, SeparationError> separate_windows(const pcm_core::AudioBuffer& input,
                                                                            std::uint64_t segment, std::uint64_t hop,
                                                                            std::span<const SelectedStem> selection,
                                                                            const SeparationContext& context,
                                                                            const WindowRun& run);

}  // namespace splitter
}  // namespace demix_core
