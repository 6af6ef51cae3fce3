/*
 * Splits a mix into a drum stem and the remaining material, and turns such stems into playback
 * stems. Both public entry points share one path: check the digest, bind the runtime, convert to
 * 44.1 kHz stereo, run the model and add an accompaniment if the model gave only drums. Failures
 * and cancellation travel as error text. The cancellation token is polled between the steps,
 * inside the subtraction loop and by way of the context given to the model.
 */
#include "engine/separation/stage.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include "base_core/alloc.hpp"
#include "base_core/text.hpp"
#include "demix_core/separation.hpp"
#include "onnx_core/identity.hpp"
#include "resample_core/convert.hpp"

namespace engine::separation {

namespace {

using demix_core::SeparatedStem;
using Known = demix_core::StemKind::Known;
using base_core::text::fill;

// Samples handled between two cancellation checks; in interleaved stereo this is 8192 frames.
constexpr std::size_t kPollSamples = 16384;
constexpr std::string_view kNoDigest =
    "this build has no HTDemucs FT Drums model digest, so no model can be verified";

std::expected<std::vector<SeparatedStem>, std::string> separate(
    const pcm_core::AudioBuffer& audio, const std::filesystem::path& model_path,
    const std::optional<onnx_core::RuntimeExpectation>& runtime, const sync_core::CancellationToken& token,
    std::shared_ptr<const demix_core::SeparationProgressFn> progress) {
  if (auto c = check_cancelled(token); !c) return std::unexpected(std::move(c.error()));
  // Refused before any conversion or model work is spent.
  if (demix_core::specialist::is_placeholder_digest(
          demix_core::specialist::expected_sha256(demix_core::SpecialistKind::FtDrums))) {
    return std::unexpected(std::string(kNoDigest));
  }
  // Without an expectation nothing is bound here, and the model below is given no runtime either.
  if (runtime) {
    if (auto bound = onnx_core::identity::bind_exact_runtime(*runtime); !bound) {
      return std::unexpected(fill("ONNX Runtime init failed: {}", bound.error().fmt()));
    }
  }
  // Audio that already is stereo at 44.1 kHz is read in place, not copied.
  std::optional<pcm_core::AudioBuffer> converted;
  // Points at the caller's audio or at converted, which is declared outside the branch so that the
  // pointer stays valid to the end.
  const pcm_core::AudioBuffer* prepared = &audio;
  // Either difference is enough: mono at 44.1 kHz and stereo at 48 kHz are both converted.
  if (audio.layout != pcm_core::ChannelLayout::stereo() || audio.sample_rate != 44100) {
    auto done = resample_core::convert::prepare_audio(audio, {pcm_core::ChannelLayout::stereo(), 44100, false});
    if (!done) return std::unexpected(fill("Separation preprocess failed: {}", done.error().to_string()));
    converted = std::move(*done);
    prepared = &*converted;
  }
  if (auto c = check_cancelled(token); !c) return std::unexpected(std::move(c.error()));

  demix_core::SpecialistModel model;
  model.kind = demix_core::SpecialistKind::FtDrums;
  model = model.with_model_path(model_path);
  if (runtime) model = model.with_runtime(*runtime);
  demix_core::SeparationContext context;
  context.progress = std::move(progress);
  context.cancel = token;
  context.mode = demix_core::SeparationMode::FourStem;
  context.hop_mode = demix_core::HopMode::HalfSegment;
  auto result = demix_core::specialist::separate(model, *prepared, context);
  if (!result) return std::unexpected(result.error().fmt());
  if (auto c = check_cancelled(token); !c) return std::unexpected(std::move(c.error()));

  std::vector<SeparatedStem> stems = std::move(result->stems);
  // The subtraction uses the same prepared audio the model received, not the caller's original.
  if (auto added = add_accompaniment(*prepared, stems, token); !added) return std::unexpected(std::move(added.error()));
  if (auto c = check_cancelled(token); !c) return std::unexpected(std::move(c.error()));
  return stems;
}

}  // namespace

std::expected<void, std::string> check_cancelled(const sync_core::CancellationToken& token) {
  if (token.is_cancelled()) return std::unexpected(std::string("operation cancelled"));
  return {};
}

std::expected<std::vector<SeparatedStem>, std::string> separate_drums(
    const pcm_core::AudioBuffer& audio, const std::filesystem::path& model_path,
    const std::optional<onnx_core::RuntimeExpectation>& runtime, const sync_core::CancellationToken& token,
    const analysis::ProgressSink& progress) {
  // Separation fills 0.10 .. 0.54 of the transcription's progress.
  auto adapter = std::make_shared<const demix_core::SeparationProgressFn>(
      [progress](const demix_core::SeparationProgress& p) {
        // The clamp keeps a fraction outside 0 to 1 within this stage's share; a fraction of 0.5
        // reports 0.32. The sink is captured by copy, so the callback does not depend on the
        // caller's reference.
        analysis::report(progress, p.stage_text(), 0.10F + 0.44F * std::clamp(p.fraction, 0.0F, 1.0F));
      });
  return separate(audio, model_path, runtime, token, std::move(adapter));
}

std::expected<std::vector<SeparatedStem>, std::string> separate_for_restore(
    const pcm_core::AudioBuffer& audio, const std::filesystem::path& model_path,
    const std::optional<onnx_core::RuntimeExpectation>& runtime, const sync_core::CancellationToken& token) {
  // An empty callback rather than a null pointer, since separate() passes it on without a test.
  auto silent = std::make_shared<const demix_core::SeparationProgressFn>([](const demix_core::SeparationProgress&) {});
  return separate(audio, model_path, runtime, token, std::move(silent));
}

// Appends mix minus drums as the other stem. The list must contain a drum stem; if it also holds
// any other stem, it is left as it is, including the drum confidence.
std::expected<void, std::string> add_accompaniment(const pcm_core::AudioBuffer& prepared_mix,
                                                   std::vector<SeparatedStem>& stems,
                                                   const sync_core::CancellationToken& token) {
  if (auto c = check_cancelled(token); !c) return c;
  const auto drums = std::find_if(stems.begin(), stems.end(), [](const SeparatedStem& s) { return s.kind.is(Known::Drums); });
  if (drums == stems.end()) return std::unexpected(std::string("drum stem missing from separation result"));
  if (std::any_of(stems.begin(), stems.end(), [](const SeparatedStem& s) { return !s.kind.is(Known::Drums); })) {
    return {};  // the list already holds the other material
  }
  const pcm_core::AudioBuffer& drum_audio = drums->audio;
  // Brought to the drum stem's layout and rate, so that one index means the same channel and
  // moment in both buffers.
  auto converted =
      resample_core::convert::prepare_audio(prepared_mix, {drum_audio.layout, drum_audio.sample_rate, false});
  if (!converted) return std::unexpected(fill("Accompaniment preprocess failed: {}", converted.error().to_string()));

  std::vector<float> accompaniment;
  std::vector<float> drum_copy;
  // Taken before the samples are moved out, as the size would no longer tell the amount
  // afterwards. 1000 samples give 4000 bytes.
  const auto requested = static_cast<std::uint64_t>(converted->samples.size() * sizeof(float));
  const auto refused = [](std::string_view what, std::uint64_t bytes) {
    return std::unexpected(fill("audio allocation failed for {} ({} bytes requested)", what, bytes));
  };
  // The converted mix is ours: interleaved, it becomes the accompaniment in place.
  if (!base_core::alloc::attempt([&] {
        accompaniment = converted->planar ? pcm_core::conversion::to_interleaved(*converted).samples
                                          : std::move(converted->samples);
      }))
    return refused("accompaniment", requested);
  if (auto c = check_cancelled(token); !c) return c;
  if (drum_audio.planar &&
      !base_core::alloc::attempt([&] { drum_copy = pcm_core::conversion::to_interleaved(drum_audio).samples; }))
    return refused("accompaniment", requested);
  // The subtraction runs over interleaved samples; a drum stem that already is interleaved is read
  // in place.
  const std::vector<float>& drum = drum_audio.planar ? drum_copy : drum_audio.samples;
  if (auto c = check_cancelled(token); !c) return c;

  for (std::size_t block = 0; block < accompaniment.size(); block += kPollSamples) {
    if (auto c = check_cancelled(token); !c) return c;
    const std::size_t end = std::min(accompaniment.size(), block + kPollSamples);
    for (std::size_t i = block; i < end; ++i) {
      // Where the drum stem is shorter, the rest of the mix passes through unchanged.
      const float d = i < drum.size() ? drum[i] : 0.0F;
      // A difference can leave the range although both inputs are within it: 0.9 minus -0.4 is 1.3
      // and becomes 1.0.
      accompaniment[i] = std::clamp(accompaniment[i] - d, -1.0F, 1.0F);
    }
  }
  if (auto c = check_cancelled(token); !c) return c;

  // Must come before the push_back below, which may move the list's storage and invalidate this
  // iterator and drum_audio.
  drums->confidence = std::nullopt;
  const pcm_core::ChannelLayout layout = converted->layout;
  const std::uint32_t rate = converted->sample_rate;
  if (!base_core::alloc::attempt([&] {
        stems.push_back(SeparatedStem{pcm_core::AudioBuffer{layout, std::move(accompaniment), rate, false},
                                      demix_core::StemKind{Known::Other}, std::nullopt});
      }))
    return refused("separated stems", static_cast<std::uint64_t>((stems.size() + 1) * sizeof(SeparatedStem)));
  return {};
}

}  // namespace engine::separation

namespace engine::stems {

// Gives at most two stems, drums first and then the sum of all others; an empty list gives an
// empty result.
std::vector<infra::playback::PlaybackStem> playback_stems(std::vector<demix_core::SeparatedStem> stems) {
  using infra::playback::PlaybackStem;
  using Known = demix_core::StemKind::Known;
  std::vector<PlaybackStem> out;
  auto drums = std::find_if(stems.begin(), stems.end(), [](const auto& s) { return s.kind.is(Known::Drums); });
  std::optional<demix_core::SeparatedStem> drum_stem;
  if (drums != stems.end()) {
    // Moved out before the erase, which destroys the element. Only the first drum stem is taken;
    // whatever remains goes into the sum.
    drum_stem = std::move(*drums);
    stems.erase(drums);
  }
  if (drum_stem) {
    const auto confidence = drum_stem->confidence;
    out.push_back(PlaybackStem::create("drums", "drums", "Drums", confidence, std::move(drum_stem->audio)));
  }
  if (!stems.empty()) {
    std::size_t longest = 0;
    // The sum is as long as the longest stem. With lengths 4 and 6 it has 6 samples, the last two
    // from the second stem alone.
    for (const auto& s : stems) longest = std::max(longest, s.audio.samples.size());
    const pcm_core::AudioBuffer& first = stems.front().audio;  // its layout, rate and arrangement
    pcm_core::AudioBuffer sum{first.layout, std::vector<float>(longest, 0.0F), first.sample_rate, first.planar};
    for (const auto& s : stems) {
      // Samples are added by index, so the stems must share layout, rate and arrangement. The sum
      // is not clamped.
      for (std::size_t i = 0; i < s.audio.samples.size(); ++i) sum.samples[i] += s.audio.samples[i];
    }
    out.push_back(PlaybackStem::create("other", "other", "Accompaniment", std::nullopt, std::move(sum)));
  }
  return out;
}

}  // namespace engine::stems
