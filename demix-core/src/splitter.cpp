/*
 * Runs a whole separation: it cuts stereo audio into windows, sends each through the model and
 * joins the results into stems. run_request sets the order, verifying the model file if asked,
 * binding a runtime and opening the session before separate_windows starts. For each window,
 * separate_windows fills the planes and calls the WindowRun callback, whose accumulate step adds
 * the output to one shared accumulator that is finished after the loop. build_stems then turns the
 * finished lists into audio with a confidence. Cancellation is checked between stages and inside
 * the loops over audio.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "base_core/alloc.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "demix_core/normalization.hpp"
#include "demix_core/separation.hpp"
#include "demix_core/session.hpp"
#include "demix_core/verification.hpp"
#include "onnx_core/identity.hpp"
#include "support.hpp"

namespace demix_core::splitter {

namespace {

using detail::kPollFrames;

// The result lies between 1 and the segment length (or 1 for an empty segment), so windows advance
// and leave no gap between them. With a segment of 1000, HalfSegment gives 500 and the default
// case 250; a RequestHop of 1500 is cut to 1000.
std::uint64_t hop_for(const SeparationRequest& request, HopMode mode) {
  const std::uint64_t segment = request.segment_frames;
  std::uint64_t hop = 0;
  switch (mode) {
    case HopMode::RequestHop:
      hop = request.hop_frames;
      break;
    case HopMode::HalfSegment:
      hop = segment / 2;
      break;
    default:
      hop = segment / 4;
      break;
  }
  if (hop == 0) hop = 1;
  return std::min(hop, std::max<std::uint64_t>(segment, 1));
}

std::uint64_t frame_count(const pcm_core::AudioBuffer& input) {
  const std::uint64_t channels = input.channels();
  return channels == 0 ? 0 : input.samples.size() / channels;
}

// Maps finished windows onto the range from 0.40 to 0.86, between the loading report of 0.38 and
// the finalizing one of 0.90. Window 1 of 4 gives 0.40 + 0.46 / 4 = 0.515. A zero n yields a
// non-finite value and so 0.
float window_fraction(std::uint64_t i, std::uint64_t n) {
  const float f = 0.40F + 0.46F * static_cast<float>(i) / static_cast<float>(n);
  if (!std::isfinite(f)) return 0.0F;
  return std::min(f, 1.0F);
}

// The windows read two channels per frame; anything else would read past the samples.
std::expected<void, SeparationError> check_stereo(const pcm_core::AudioBuffer& input) {
  if (input.channels() != 2) {
    return std::unexpected(SeparationError::unsupported_channel_layout("HTDemucs requires stereo input"));
  }
  return {};
}

}  // namespace

std::expected<void, SeparationError> bind_runtime_near_model(const std::filesystem::path& model_path) {
  onnx_core::RuntimeSearch search;
  // Walks from the model's own folder up through its ancestors, so the candidate folders are added
  // nearest first. The walk ends when parent() returns nothing.
  for (auto folder = base_core::paths::parent(model_path); folder; folder = base_core::paths::parent(*folder)) {
    for (const char* sub : {"Frameworks", "models/onnxruntime", "onnxruntime"}) {
      search = onnx_core::RuntimeSearch::with_folder(std::move(search), *folder / sub);
    }
  }
  auto bound = onnx_core::RuntimeSearch::bind(search);
  if (!bound) return std::unexpected(SeparationError::inference_failed(bound.error().fmt()));
  return {};
}

// Pairs lists[i] with selection[i] and ignores extra entries on either side. rms and stems grow
// together, so index i means the same stem in both.
std::expected<std::vector<SeparatedStem>, SeparationError> build_stems(std::vector<std::vector<float>> lists,
                                                                       std::span<const SelectedStem> selection,
                                                                       std::uint64_t frames,
                                                                       const SeparationContext& context) {
  const std::size_t pairs = std::min(lists.size(), selection.size());
  std::vector<SeparatedStem> stems;
  std::vector<float> rms;
  if (!base_core::alloc::reserve(stems, pairs) || !base_core::alloc::reserve(rms, pairs)) {
    return std::unexpected(SeparationError::allocation_failed("separated stems", pairs));
  }
  for (std::size_t i = 0; i < pairs; ++i) {
    // The list already holds (left, right) pairs in frame order, so it
    // becomes the interleaved audio without a copy.
    std::vector<float> samples = std::move(lists[i]);
    const std::uint64_t n = std::min<std::uint64_t>(frames, samples.size() / 2);
    // Cuts off anything past the last full pair or the input length. 2 * n is at most the current
    // size, so this does not allocate.
    samples.resize(2 * n);
    double sum = 0.0;
    for (std::uint64_t block = 0; block < n; block += kPollFrames) {
      if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
      const std::uint64_t end = std::min(n, block + kPollFrames);
      for (std::uint64_t k = block; k < end; ++k) {
        const double l = samples[2 * k];
        const double r = samples[2 * k + 1];
        sum += l * l + r * r;
      }
    }
    // Divides by the full input length, not n, so frames missing from a short list count as
    // silence. With frames = 4 and two frames of (1, 1), sum is 4 and the level is sqrt(4 / 4) =
    // 1.
    rms.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(std::max<std::uint64_t>(frames, 1)))));
    stems.push_back(SeparatedStem{
        pcm_core::AudioBuffer{pcm_core::ChannelLayout::stereo(), std::move(samples), kModelSampleRate, false},
        StemKind::from_name(selection[i].name), std::nullopt});
  }
  float loudest = 0.0F;
  for (const float r : rms) {
    if (r > loudest) loudest = r;  // NaN never compares greater
  }
  for (std::size_t i = 0; i < stems.size(); ++i) {
    // Confidence is the level relative to the loudest stem: levels 0.2 and 0.4 give 0.5 and 1.0.
    // If no level is above zero, the result is 0 instead of a division by zero.
    stems[i].confidence = loudest > 0.0F ? std::clamp(rms[i] / loudest, 0.0F, 1.0F) : 0.0F;
  }
  return stems;
}

std::expected<std::vector<SeparatedStem>, SeparationError> separate_windows(const pcm_core::AudioBuffer& input,
                                                                            std::uint64_t segment, std::uint64_t hop,
                                                                            std::span<const SelectedStem> selection,
                                                                            const SeparationContext& context,
                                                                            const WindowRun& run) {
  if (auto stereo = check_stereo(input); !stereo) return std::unexpected(std::move(stereo.error()));
  // A zero hop would divide by zero below and keep start from moving.
  hop = std::max<std::uint64_t>(hop, 1);
  const std::uint64_t frames = frame_count(input);
  auto acc = normalization::Accumulator::create(selection.size(), frames, segment);
  if (!acc) return std::unexpected(std::move(acc.error()));
  auto planes = tensor::WindowPlanes::create(segment);
  if (!planes) return std::unexpected(std::move(planes.error()));
  // The model's input, left plane then right plane. The tensor only borrows
  // it for one run, so one array serves every window: a fresh one per run
  // leaves the allocator holding freed windows and raises the peak.
  auto planar = detail::alloc_vector<float>("separation window", 2 * segment, 0.0F);
  if (!planar) return std::unexpected(std::move(planar.error()));

  // Rounds frames / hop up, to match the number of loop passes. For 10 frames and hop 4 it gives
  // 3, with starts 0, 4 and 8. The minimum of 1 covers empty input, which skips the loop.
  const std::uint64_t windows = std::max<std::uint64_t>(frames / hop + (frames % hop != 0 ? 1 : 0), 1);
  std::uint64_t i = 1;
  for (std::uint64_t start = 0; start < frames; start += hop, ++i) {
    if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
    if (auto filled = tensor::fill_window(*planes, input, frames, start, context); !filled) {
      return std::unexpected(std::move(filled.error()));
    }
    // Near the end a window runs past the input: start 8 of 10 frames with segment 8 leaves 2
    // valid frames.
    const std::uint64_t valid = std::min(frames - start, segment);
    std::copy(planes->left.begin(), planes->left.end(), planar->begin());
    std::copy(planes->right.begin(), planes->right.end(), planar->begin() + static_cast<std::ptrdiff_t>(segment));
    const session::AccumulateStep step = [&](const output::Stems& out, std::uint64_t count) {
      return normalization::accumulate(*acc, out, selection, start, count, context);
    };
    if (auto ran = run(*planar, valid, step); !ran) return std::unexpected(std::move(ran.error()));
    context.report({i, windows, window_fraction(i, windows), SeparationStage::Separating});
    if (frames - start <= hop) break;  // the next start would pass the end (or wrap)
  }

  context.report({std::nullopt, std::nullopt, 0.90F, SeparationStage::Finalizing});
  auto lists = normalization::finish(std::move(*acc), context);
  if (!lists) return std::unexpected(std::move(lists.error()));
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
  return build_stems(std::move(*lists), selection, frames, context);
}

std::expected<SeparationResult, SeparationError> run_request(const SeparationRequest& request,
                                                             const pcm_core::AudioBuffer& input,
                                                             const SeparationContext& context) {
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
  if (auto stereo = check_stereo(input); !stereo) return std::unexpected(std::move(stereo.error()));
  // Verification comes before the runtime and the session, so a file with the wrong digest is not
  // loaded.
  if (request.verify) {
    if (auto verified = verification::verify_model(request.model_path, request.expected_sha256, context);
        !verified) {
      return std::unexpected(std::move(verified.error()));
    }
  }
  if (request.runtime != nullptr) {
    if (auto bound = onnx_core::identity::bind_exact_runtime(*request.runtime); !bound) {
      return std::unexpected(SeparationError::inference_failed(bound.error().fmt()));
    }
  } else if (auto bound = bind_runtime_near_model(request.model_path); !bound) {
    return std::unexpected(std::move(bound.error()));
  }

  const std::uint64_t segment = request.segment_frames;
  const std::uint64_t hop = hop_for(request, context.hop_mode);
  if (request.target_row >= request.declared_stems.size()) {
    return std::unexpected(SeparationError::inference_failed(
        base_core::text::fill("HTDemucs specialist target row {} is outside {} declared stems",
                              request.target_row, request.declared_stems.size())));
  }
  // With target_row 1 and the stems drums, bass, other, vocals, this selects bass from output row
  // 1. The range check above must come first, as the index is not checked here.
  const std::vector<SelectedStem> selection = {
      {request.declared_stems[static_cast<std::size_t>(request.target_row)], request.target_row}};

  context.report({std::nullopt, std::nullopt, 0.30F, SeparationStage::LoadingModel});
  auto opened = session::open_model(request.model_path, context);
  if (!opened) return std::unexpected(std::move(opened.error()));
  session::SplitterSession& splitter = *opened;
  context.report({std::nullopt, std::nullopt, 0.38F, SeparationStage::LoadingModel});
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());

  // Timing starts after loading, so elapsed_ms covers the windows and the stem building alone.
  const auto started = std::chrono::steady_clock::now();
  const WindowRun run = [&](std::span<float> planar, std::uint64_t valid, const session::AccumulateStep& step) {
    return session::run_window(splitter, planar, segment, valid, context, step);
  };
  auto stems = separate_windows(input, segment, hop, selection, context, run);
  if (!stems) return std::unexpected(std::move(stems.error()));

  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto sub_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  SeparationResult result;
  result.stems = std::move(*stems);
  result.backend = std::string(kBackend);
  result.model_name = request.model_name;
  result.model_id = request.model_id;
  result.model_sha256 = request.expected_sha256;
  // Whole seconds and the rest are converted apart: 2.3456789 s gives 2 * 1000 + 345 = 2345, with
  // the fraction of a millisecond dropped.
  result.elapsed_ms = static_cast<std::uint64_t>(seconds.count()) * 1000 + static_cast<std::uint64_t>(sub_ns.count()) / 1000000;
  result.input_sample_rate = input.sample_rate;
  result.model_sample_rate = kModelSampleRate;
  context.report({std::nullopt, std::nullopt, 1.0F, SeparationStage::Finished});
  return result;
}

}  // namespace demix_core::splitter
