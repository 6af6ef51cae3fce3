/*
 * Cuts the input into fixed-size windows and blends the model's overlapping outputs back into
 * full-length stems. fill_window copies one window into reusable planes, accumulate adds the
 * matching output multiplied by a trapezoid and records the same weights per frame, and finish
 * divides the sums by those weights. The accumulator is the shared state: create it first, and
 * call finish once after the last accumulate, since finish empties it. The long loops run in
 * blocks of kPollFrames so that a cancel is noticed partway.
 */
#include "demix_core/normalization.hpp"

#include <algorithm>

#include "base_core/alloc.hpp"
#include "base_core/text.hpp"
#include "support.hpp"

namespace demix_core {

namespace {

using detail::kPollFrames;

SeparationError cancelled() { return SeparationError::cancelled(); }

}  // namespace

namespace tensor {

// Both planes get the same length, which fill_window takes as the window size. If the second
// allocation fails, the first plane is freed on return.
std::expected<WindowPlanes, SeparationError> WindowPlanes::create(std::uint64_t segment) {
  auto left = detail::alloc_vector<float>("separation window", segment, 0.0F);
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = detail::alloc_vector<float>("separation window", segment, 0.0F);
  if (!right) return std::unexpected(std::move(right.error()));
  return WindowPlanes{std::move(*left), std::move(*right)};
}

std::expected<void, SeparationError> fill_window(WindowPlanes& planes, const pcm_core::AudioBuffer& input,
                                                 std::uint64_t frames, std::uint64_t start,
                                                 const SeparationContext& context) {
  // Taking the shorter plane keeps the writes below within both.
  const std::uint64_t segment = std::min<std::uint64_t>(planes.left.size(), planes.right.size());
  // Only whole two-channel frames are read, whatever the caller claims.
  frames = std::min<std::uint64_t>(frames, input.samples.size() / 2);
  // In planar input the right channel is read from offset `frames`, so that count must be the true
  // plane length, not just a part of it.
  const float* s = input.samples.data();
  for (std::uint64_t block = 0; block < segment; block += kPollFrames) {
    if (context.cancelled()) return std::unexpected(cancelled());
    const std::uint64_t end = std::min(segment, block + kPollFrames);
    // Frames of this block that exist in the input.
    const std::uint64_t have =
        start >= frames ? block : std::clamp<std::uint64_t>(frames - start, block, end);
    // With 10 input frames, start 8 and a segment of 4 in one block, `have` is 2: frames 8 and 9
    // are copied and positions 2 and 3 become zero. Testing start against frames first keeps the
    // unsigned subtraction from wrapping.
    if (input.planar) {
      for (std::uint64_t j = block; j < have; ++j) {
        planes.left[j] = s[start + j];
        planes.right[j] = s[frames + start + j];
      }
    } else {
      for (std::uint64_t j = block; j < have; ++j) {
        planes.left[j] = s[2 * (start + j)];
        planes.right[j] = s[2 * (start + j) + 1];
      }
    }
    // The planes are reused, so without this the tail of a short window would still hold samples
    // of the previous one.
    std::fill(planes.left.begin() + static_cast<std::ptrdiff_t>(have),
              planes.left.begin() + static_cast<std::ptrdiff_t>(end), 0.0F);
    std::fill(planes.right.begin() + static_cast<std::ptrdiff_t>(have),
              planes.right.begin() + static_cast<std::ptrdiff_t>(end), 0.0F);
  }
  return {};
}

}  // namespace tensor

namespace normalization {

std::expected<Accumulator, SeparationError> Accumulator::create(std::size_t stem_count, std::uint64_t frames,
                                                                std::uint64_t segment) {
  Accumulator acc;
  std::uint64_t pair_values = 0;
  // The doubled count would not fit in 64 bits, so the failure is reported with the largest value
  // instead of a wrapped, small one.
  if (__builtin_mul_overflow(frames, std::uint64_t{2}, &pair_values)) {
    return std::unexpected(SeparationError::allocation_failed("separation stem", UINT64_MAX));
  }
  // Reserving here keeps push_back below from reallocating the outer list.
  if (!base_core::alloc::reserve(acc.stems, stem_count)) {
    return std::unexpected(SeparationError::allocation_failed("separation stems", stem_count));
  }
  for (std::size_t i = 0; i < stem_count; ++i) {
    auto list = detail::alloc_vector<float>("separation stem", pair_values, 0.0F);
    if (!list) return std::unexpected(std::move(list.error()));
    acc.stems.push_back(std::move(*list));
  }
  auto weights = detail::alloc_vector<float>("separation weights", frames, 0.0F);
  if (!weights) return std::unexpected(std::move(weights.error()));
  acc.weights = std::move(*weights);
  auto window = detail::alloc_vector<float>("separation window", segment, 1.0F);
  if (!window) return std::unexpected(std::move(window.error()));
  acc.window = std::move(*window);
  // Below 8 the window stays flat. For 4 to 7 the quarter would be 1 and the denominator 0; from 8
  // on the denominator is at least 1.
  if (segment >= 8) {
    const std::uint64_t q = segment / 4;
    const auto denominator = static_cast<float>(q - 1);
    // A segment of 16 has a quarter of 4, so both ends ramp through 0, 1/3, 2/3 and 1, mirrored.
    // The outermost weights are exactly 0.
    for (std::uint64_t k = 0; k < q; ++k) {
      const float w = static_cast<float>(k) / denominator;
      acc.window[k] = w;
      acc.window[segment - 1 - k] = w;
    }
  }
  return acc;
}

std::expected<void, SeparationError> accumulate(Accumulator& acc, const output::Stems& out,
                                                std::span<const SelectedStem> selection, std::uint64_t start,
                                                std::uint64_t count, const SeparationContext& context) {
  // Rows are checked before any sum changes, and even when count is 0, so a missing row leaves the
  // accumulator as it was.
  for (const SelectedStem& s : selection) {
    if (s.row >= out.stems) {
      return std::unexpected(SeparationError::inference_failed(base_core::text::fill(
          "HTDemucs output has {} stems, but the selected specialist row is missing", out.stems)));
    }
  }
  if (count == 0) return {};
  const std::uint64_t frames = acc.weights.size();
  if (start >= frames) return {};
  // With 1000 frames in total, start 950 and count 100, at most 50 frames are added. The early
  // return above guarantees that frames - start does not wrap.
  count = std::min({count, frames - start, static_cast<std::uint64_t>(acc.window.size()), out.frames});
  const float* w = acc.window.data();

  float* weights = acc.weights.data() + start;
  // Weights are added once per call, not once per stem, because all stems share them. A cancel
  // from here on leaves weights and samples out of step, so the accumulator must not be finished
  // after an error.
  for (std::uint64_t block = 0; block < count; block += kPollFrames) {
    if (context.cancelled()) return std::unexpected(cancelled());
    const std::uint64_t end = std::min(count, block + kPollFrames);
    for (std::uint64_t k = block; k < end; ++k) weights[k] += w[k];
  }
  const std::size_t lists = std::min(selection.size(), acc.stems.size());
  for (std::size_t i = 0; i < lists; ++i) {
    const std::uint64_t row = selection[i].row;
    // The output holds each row as a left plane followed by a right plane, so row 1 starts at 2 *
    // out.frames and its right channel at 3 * out.frames. The data must really hold stems * 2 *
    // frames values; nothing here checks it.
    const float* left = out.data.data() + (row * 2) * out.frames;
    const float* right = out.data.data() + (row * 2 + 1) * out.frames;
    float* pairs = acc.stems[i].data() + 2 * start;
    for (std::uint64_t block = 0; block < count; block += kPollFrames) {
      if (context.cancelled()) return std::unexpected(cancelled());
      const std::uint64_t end = std::min(count, block + kPollFrames);
      for (std::uint64_t k = block; k < end; ++k) {
        pairs[2 * k] += left[k] * w[k];
        pairs[2 * k + 1] += right[k] * w[k];
      }
    }
  }
  return {};
}

// Takes over the accumulator's contents, so it is used up even when a cancel makes this return an
// error.
std::expected<std::vector<std::vector<float>>, SeparationError> finish(Accumulator&& acc,
                                                                       const SeparationContext& context) {
  std::vector<std::vector<float>> stems = std::move(acc.stems);
  std::vector<float> weights = std::move(acc.weights);
  // Swapping with an empty vector frees the memory at once, where clear() would keep the capacity.
  std::vector<float>().swap(acc.window);
  const std::uint64_t frames = weights.size();
  for (std::vector<float>& list : stems) {
    const std::uint64_t n = std::min<std::uint64_t>(frames, list.size() / 2);
    for (std::uint64_t block = 0; block < n; block += kPollFrames) {
      if (context.cancelled()) return std::unexpected(cancelled());
      const std::uint64_t end = std::min(n, block + kPollFrames);
      for (std::uint64_t k = block; k < end; ++k) {
        // A NaN weight fails the comparison and divides by the floor too.
        const float d = weights[k] >= 1e-8F ? weights[k] : 1e-8F;
        // Where two windows both give 0.5 with weights 0.25 and 0.75, the sum is 0.5 and the
        // weight 1, so the result is 0.5. A frame met only by a zero weight has a sum of 0 for
        // finite samples, and the floor makes it 0 instead of 0 / 0.
        list[2 * k] /= d;
        list[2 * k + 1] /= d;
      }
    }
  }
  return stems;
}

}  // namespace normalization
}  // namespace demix_core
