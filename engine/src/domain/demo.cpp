/*
 * Builds a demo session from code alone: an eight-bar groove is written hit by hit, and its
 * waveform is drawn from those hits instead of from audio. The session is assembled around the
 * finished score, which supplies the duration, the waveform and the loop length. Sound is made
 * separately from a score passed in, by rendering the drums and computing a bass line sample by
 * sample, and this is the part that reports failed allocations. Nothing is random, so the groove
 * and session come out the same on each call.
 */
#include "engine/domain/demo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"
#include "base_core/text.hpp"

namespace engine::domain::demo {
namespace {

namespace num = base_core::num;
using drum_score::DrumArticulation;
using drum_score::DrumEventSource;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;

constexpr float kTempoBpm = 106.0F;
constexpr double kBeatMs = 60000.0 / 106.0;
// 8 bars of 4 beats give 32 * 60000 / 106 = 18113.2, rounded down. It must be changed together
// with the tempo or the number of bars.
constexpr std::uint64_t kDurationMs = 18113;  // eight bars at 106 BPM
constexpr std::string_view kSourceFile = "Pocket_Study_Studio_Mix.wav";
constexpr std::size_t kWaveformPoints = 420;

// Appends hits at quarter-note positions, numbering their ids in call order.
class GrooveWriter {
 public:
  explicit GrooveWriter(DrumScore& score) : score_(score) {}

  // The position counts quarter notes from the start of the score, not of the bar: 2.5 becomes 2.5
  // * 566.04 = 1415 ms. Rounding each absolute position keeps errors from adding up over the bars.
  void hit(double position, DrumKitPiece piece, std::uint8_t velocity, float confidence,
           DrumArticulation articulation = DrumArticulation::normal, std::uint64_t length_ms = 95) {
    DrumScoreEvent e;
    // The counter is raised first, so ids start at hit-1. They are unique only while a single
    // writer fills the score.
    e.id = base_core::text::fill("hit-{}", ++counter_);
    e.timestampMs = num::round_to<std::uint64_t>(position * kBeatMs);
    e.durationMs = length_ms;
    e.piece = piece;
    e.articulation = articulation;
    e.velocity = velocity;
    e.confidence = confidence;
    e.source = DrumEventSource::audio;
    score_.events.push_back(std::move(e));
  }

 private:
  DrumScore& score_;
  std::uint64_t counter_ = 0;
};

// Bars count from 1, so bar 3 starts at position 8. Hits are added instrument by instrument and
// not in time order, which is why the groove is normalized after the last bar.
void write_bar(GrooveWriter& w, int bar) {
  using enum DrumKitPiece;
  constexpr auto accent = DrumArticulation::accent;
  constexpr auto ghost = DrumArticulation::ghost;
  const double p = 4.0 * (bar - 1);
  const bool fill_bar = bar == 4 || bar == 8;

  if (bar == 1 || bar == 5) w.hit(p, crash, 120, 0.96F, accent, 420);

  // Six eighths end at beat offset 2.5. Offset 3.0 is then left to the snare and 3.25 to 3.75 to
  // the toms.
  const int eighths = fill_bar ? 6 : 8;  // the fill takes the last beat
  for (int i = 0; i < eighths; ++i) {
    const double at = p + i / 2.0;
    const bool odd = i % 2 == 1;
    if (bar <= 4) {
      if (bar == 2 && i == 7) {
        w.hit(at, open_hat, 96, 0.93F, DrumArticulation::normal, 260);
      } else {
        w.hit(at, closed_hat, odd ? 88 : 78, 0.93F);
      }
    } else {
      const auto articulation = (i == 0 || i == 4) ? DrumArticulation::bell : DrumArticulation::normal;
      w.hit(at, ride, odd ? 94 : 84, 0.91F, articulation, 260);
      // Falls on the second and fourth beats. In bar 8 the loop stops at i = 5, so the second of
      // the two is left out.
      if (i == 2 || i == 6) w.hit(at, pedal_hat, 72, 0.87F);
    }
  }

  w.hit(p, kick, 114, 0.97F, (bar == 1 || bar == 5) ? accent : DrumArticulation::normal);
  if (bar % 2 == 0) w.hit(p + 0.75, kick, 92, 0.88F);
  w.hit(p + 2.5, kick, 102, 0.94F);

  w.hit(p + 1.0, snare, 112, 0.96F, accent);
  // The ghost notes carry a confidence near one half, while the other hits have at least 0.86, so
  // the demo also holds uncertain hits.
  if (bar % 2 == 1) w.hit(p + 1.75, snare, 42, 0.48F, ghost);
  w.hit(p + 3.0, snare, 115, 0.95F, DrumArticulation::rimshot);
  if (bar == 2 || bar == 6) w.hit(p + 2.75, snare, 44, 0.51F, ghost);

  if (fill_bar) {
    w.hit(p + 3.25, high_tom, 102, 0.86F);
    w.hit(p + 3.5, mid_tom, 106, 0.89F);
    w.hit(p + 3.75, low_tom, 114, 0.92F, accent);
  }
}

float waveform_weight(DrumKitPiece piece) {
  switch (piece) {
    case DrumKitPiece::kick:
    case DrumKitPiece::snare:
    case DrumKitPiece::crash: return 0.92F;
    case DrumKitPiece::closed_hat:
    case DrumKitPiece::open_hat:
    case DrumKitPiece::pedal_hat:
    case DrumKitPiece::ride: return 0.48F;
    case DrumKitPiece::low_tom:
    case DrumKitPiece::mid_tom:
    case DrumKitPiece::high_tom: return 0.78F;
  }
  // Reached only by a value outside the cases above, which then weighs as much as a cymbal other
  // than the crash.
  return 0.48F;
}

// An overview that looks like drums: each hit a short decaying spike.
std::vector<WaveformPoint> waveform_from_hits(const DrumScore& score) {
  std::array<float, kWaveformPoints> level;
  level.fill(0.1F);
  // At least 1, because a score of zero length would otherwise divide by zero.
  const double span_ms = static_cast<double>(std::max<std::uint64_t>(score.durationMs, 1));
  constexpr auto last = static_cast<double>(kWaveformPoints - 1);
  for (const DrumScoreEvent& e : score.events) {
    // Maps time to a point from 0 to 419: a hit at 2264 ms of 18113 lands on 52.
    const auto k = num::round_to<std::int64_t>(static_cast<double>(e.timestampMs) / span_ms * last);
    const float amplitude = static_cast<float>(e.velocity) / 127.0F * waveform_weight(e.piece);
    // The spike starts at the hit and runs over five points, shrinking to about 0.56 of its height
    // at each. A kick of velocity 114 starts at 114 / 127 * 0.92 = 0.83 and falls to 0.46 at the
    // next point.
    for (std::int64_t m = 0; m < 5; ++m) {
      const std::int64_t at = k + m;
      if (at < 0 || at >= static_cast<std::int64_t>(kWaveformPoints)) continue;
      const float v = std::clamp(std::exp(-0.58F * static_cast<float>(m)) * amplitude, 0.08F, 0.96F);
      float& slot = level[static_cast<std::size_t>(at)];
      // Overlapping spikes take the higher value and are not summed, so no point exceeds 0.96. The
      // lower clamp of 0.08 lies under the 0.1 background, so a faint tail changes nothing.
      slot = std::max(slot, v);
    }
  }
  std::vector<WaveformPoint> points;
  waveform_points(std::vector<float>(level.begin(), level.end()), kWaveformPoints, span_ms, points);
  return points;
}

// The id also serves as the kind. The ids and labels passed for the session match those of the
// stems made by demo_stems.
MixerStemState demo_stem(std::string_view id, std::string_view label, float volume, std::uint64_t duration_ms) {
  MixerStemState stem;
  stem.id = std::string(id);
  stem.kind = std::string(id);
  stem.label = std::string(label);
  stem.volume = volume;
  stem.durationMs = duration_ms;
  return stem;
}

}  // namespace

DrumScore demo_groove() {
  DrumScore score;
  score.title = "Vurivo Zadov";
  score.tempoBpm = kTempoBpm;
  score.timeSignature = {4, 4};
  score.durationMs = kDurationMs;
  // Exactly the number of hits that the eight bars produce, so the vector does not grow while they
  // are written.
  score.events.reserve(117);
  GrooveWriter writer(score);
  for (int bar = 1; bar <= 8; ++bar) write_bar(writer, bar);
  drum_score::normalize(score);
  return score;
}

// Appends to the output and keeps what it holds. The divisor is n - 1, so of 420 points the first
// sits at 0 and the last at the full duration; n has to be at least 2 for the offsets to have a
// meaning.
void waveform_points(std::vector<float> amplitudes, std::uint64_t n, double duration_ms,
                     std::vector<WaveformPoint>& out) {
  const double last = static_cast<double>(n) - 1.0;
  out.reserve(out.size() + amplitudes.size());
  for (std::size_t i = 0; i < amplitudes.size(); ++i) {
    const float a = amplitudes[i];
    WaveformPoint point;
    point.offsetMs = num::round_to<std::uint64_t>(static_cast<double>(i) / last * duration_ms);
    point.min = -a;
    point.max = a;
    point.rms = 0.56F * a;
    out.push_back(point);
  }
}

SessionState demo_session() {
  SessionState session;
  DrumScore score = demo_groove();
  const std::uint64_t duration = score.durationMs;

  AudioMetadata metadata;
  metadata.path = std::string(kSourceFile);
  metadata.durationMs = duration;
  metadata.sampleRate = 48000;
  metadata.channels = 2;
  metadata.format = "wav";
  metadata.fileSize = 3477696;
  session.audioMetadata = std::move(metadata);
  session.sourceName = std::string(kSourceFile);
  session.waveform = waveform_from_hits(score);

  session.modelStatus = AnalysisModelStatus{"htdemucs-ort+onset", "HTDemucs FT Drums", true,
                                            "HTDemucs drum separation ready \u00b7 100% local offline processing."};
  session.mixerState.masterVolume = 1.0F;
  session.mixerState.stems = {demo_stem("drums", "Drums", 1.0F, duration),
                              demo_stem("other", "Accompaniment", 0.85F, duration)};

  // The first half of the score, 0 to 9056 ms here, and never shorter than 1 ms.
  session.loopRegion = LoopRegion{0, std::max<std::uint64_t>(duration / 2, 1), false};
  session.synthVolume = 0.95F;
  session.demo = true;
  session.auditionMode = AuditionMode::synth;
  // Moved last, since the waveform above still reads it.
  session.score = std::move(score);
  return session;
}

std::expected<DemoAudio, infra::audio::synthesis::AllocationError> demo_stems(const DrumScore& score) {
  namespace synthesis = infra::audio::synthesis;
  using infra::playback::PlaybackStem;
  auto rendered = synthesis::render_score(score, 44100);
  if (!rendered) return std::unexpected(rendered.error());
  pcm_core::AudioBuffer drums = std::move(*rendered);

  // The accompaniment and the mix copy the format of the rendered drums and get the same number of
  // samples, so one index serves all three buffers.
  pcm_core::AudioBuffer other{drums.layout, {}, drums.sample_rate, drums.planar};
  pcm_core::AudioBuffer mix{drums.layout, {}, drums.sample_rate, drums.planar};
  const std::size_t count = drums.samples.size();
  const auto bytes = num::saturating_mul(count, sizeof(float));
  // The resize is checked so that running out of memory is returned as an error naming the buffer
  // and its size in bytes.
  if (!base_core::alloc::resize(other.samples, count, 0.0F))
    return std::unexpected(synthesis::AllocationError{"demo accompaniment", bytes});
  if (!base_core::alloc::resize(mix.samples, count, 0.0F))
    return std::unexpected(synthesis::AllocationError{"demo mix", bytes});

  constexpr std::array<float, 4> kBassHz = {82.4069F, 65.4064F, 55.0F, 73.4162F};
  constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;
  const float h = 60.0F / score.tempoBpm;  // seconds per beat
  // A tempo of zero or not a number has no beat to place the bass on; it stays silent.
  const bool has_beat = num::is_finite(h) && h > 0.0F;
  // The filter state has to outlive each frame; resetting it inside the loop would reduce the
  // filter to a plain gain.
  float y_left = 0.0F;
  float y_right = 0.0F;
  const std::size_t frames = count / 2;
  for (std::size_t j = 0; j < frames; ++j) {
    float bass = 0.0F;
    if (has_beat) {
      // The divisor must equal the rate given to render_score, or the bass drifts against the
      // drums.
      const float x = static_cast<float>(j) / 44100.0F;
      // Index of the current beat. At 106 BPM a beat lasts 0.566 s, so x = 2.5 s gives m = 4, the
      // first beat of the second bar, with the second note.
      const auto m = num::saturating_cast<std::uint64_t>(std::floor(x / h));
      const float note = kBassHz[(m / 4) % 4];
      // The last beat of each bar sounds a fifth higher.
      const float frequency = m % 4 == 3 ? note * 1.5F : note;
      const float tau = x - static_cast<float>(m) * h;
      const float phase = frequency * kTwoPi * tau;
      // Rises from zero within 1/150 s, decays, and fades out over the last 10 ms of the beat. The
      // phase restarts at each beat, so without the two ramps the jump would click.
      const float envelope =
          std::min(tau * 150.0F, 1.0F) * std::exp(-5.0F * tau) * std::clamp((h - tau) * 100.0F, 0.0F, 1.0F);
      bass = (std::sin(phase) + 0.22F * std::sin(2.0F * phase)) * envelope * 0.19F;
    }
    float& left = drums.samples[2 * j];
    float& right = drums.samples[2 * j + 1];
    // A one-pole low-pass that moves half way to the input on each frame and softens the rendered
    // drums.
    y_left += (left - y_left) * 0.5F;
    y_right += (right - y_right) * 0.5F;
    left = y_left * 0.72F;
    right = y_right * 0.72F;
    other.samples[2 * j] = bass;
    other.samples[2 * j + 1] = bass;
    // left and right refer to the drum samples already filtered and scaled above, so the mix is
    // the exact sum of the two stems.
    mix.samples[2 * j] = left + bass;
    mix.samples[2 * j + 1] = right + bass;
  }

  DemoAudio audio;
  audio.mix = pcm_core::share(std::move(mix));
  if (!base_core::alloc::reserve(audio.stems, 2))
    return std::unexpected(synthesis::AllocationError{"demo stems", 2 * sizeof(PlaybackStem)});
  audio.stems.push_back(PlaybackStem::create("drums", "drums", "Drums", std::nullopt, std::move(drums)));
  audio.stems.push_back(PlaybackStem::create("other", "other", "Accompaniment", std::nullopt, std::move(other)));
  return audio;
}

}  // namespace engine::domain::demo
