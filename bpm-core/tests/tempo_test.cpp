#include "bpm_core/tempo.hpp"
#include "bpm_core/grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using bpm_core::BpmError;
using bpm_core::TempoEstimate;
using bpm_core::TempoParams;
using bpm_core::tempo::HistogramTempo;
using bpm_core::tempo::TempoDecision;
using drum_score::DrumKitPiece;
using drum_score::DrumScoreEvent;
using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;
namespace detect = bpm_core::detect;
namespace tempo = bpm_core::tempo;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Short decaying noise bursts every `period_ms`, mono.
AudioBuffer clicks(double seconds, double period_ms) {
  std::vector<float> s(static_cast<std::size_t>(seconds * kRate), 0.0F);
  std::uint32_t state = 12345;
  for (double ms = 100; ms < seconds * 1000 - 100; ms += period_ms) {
    const auto start = static_cast<std::size_t>(ms * kRate / 1000);
    for (std::size_t i = 0; i < 2000 && start + i < s.size(); ++i) {
      state = state * 1664525U + 1013904223U;
      const double noise = static_cast<double>(state >> 8) / (1 << 23) - 1.0;
      s[start + i] += static_cast<float>(0.8 * noise * std::exp(-static_cast<double>(i) / 300.0));
    }
  }
  return {ChannelLayout::mono(), std::move(s), kRate, false};
}

AudioBuffer silence(std::size_t samples, std::uint32_t rate = kRate) {
  return {ChannelLayout::mono(), std::vector<float>(samples, 0.0F), rate, false};
}

DrumScoreEvent hit(DrumKitPiece piece, std::uint64_t ms) {
  DrumScoreEvent e;
  e.id = "h" + std::to_string(ms);
  e.timestampMs = ms;
  e.piece = piece;
  return e;
}

// Kick and snare alternating on the quarter notes, closed hats on the eighths.
std::vector<DrumScoreEvent> eighth_groove(double bpm, int beats) {
  std::vector<DrumScoreEvent> hits;
  const double beat = 60000.0 / bpm;
  for (int i = 0; i < beats; ++i) {
    const auto ms = static_cast<std::uint64_t>(std::llround(200 + i * beat));
    hits.push_back(hit(i % 2 == 0 ? DrumKitPiece::kick : DrumKitPiece::snare, ms));
    hits.push_back(hit(DrumKitPiece::closed_hat, ms));
    hits.push_back(hit(DrumKitPiece::closed_hat, static_cast<std::uint64_t>(std::llround(200 + (i + 0.5) * beat))));
  }
  return hits;
}

TEST(BpmEstimate, RejectsBadInputInOrder) {
  const struct {
    AudioBuffer audio;
    TempoParams params;
    const char* text;
  } cases[] = {
      // The rate is checked before the range, the range before the frame sizes.
      {silence(20000, 0), {1024, 512, 0.0F, 0.0F}, "sample rate must be greater than zero"},
      {silence(20000), {0, 512, kNan, 200.0F}, "BPM range is invalid"},
      {silence(20000), {1024, 512, 200.0F, 60.0F}, "BPM range is invalid"},
      {silence(20000), {1024, 512, 60.0F, 60.0F}, "BPM range is invalid"},
      {silence(20000), {1024, 512, 0.0F, 200.0F}, "BPM range is invalid"},
      {silence(20000), {1024, 512, -5.0F, 200.0F}, "BPM range is invalid"},
      {silence(20000), {1024, 512, 60.0F, kInf}, "BPM range is invalid"},
      {silence(20000), {1024, 512, 60.0F, kNan}, "BPM range is invalid"},
      {silence(20000), {0, 512, 60.0F, 200.0F}, "frame_size and hop_size must be positive"},
      {silence(20000), {1024, 0, 60.0F, 200.0F}, "frame_size and hop_size must be positive"},
      {silence(1023), {1024, 512, 60.0F, 200.0F}, "audio is shorter than one analysis frame"},
      // 26 x 512 + 1024 samples give the 27 envelope frames that lag 26 needs.
      {silence(14335), {1024, 512, 60.0F, 200.0F}, "audio is too short for the requested BPM range"},
  };
  for (const auto& c : cases) {
    const auto r = detect::estimate_tempo(c.audio, c.params);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), BpmError::message(c.text));
    EXPECT_EQ(r.error().to_string(), c.text);
  }
}

TEST(BpmEstimate, SilenceHasNoTempo) {
  const auto r = detect::estimate_tempo(silence(14336), TempoParams{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), BpmError::no_tempo());
  EXPECT_EQ(r.error().to_string(), "");
}

TEST(BpmEstimate, FindsTheClickPeriod) {
  // 600 ms is lag 51.7 envelope frames: the nearest lags give 101.3 and 99.4 BPM.
  const auto r = detect::estimate_tempo(clicks(12, 600), TempoParams{});
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(r->bpm, 100.0F, 1.0F);
  EXPECT_GT(r->confidence, 0.0F);
  EXPECT_LE(r->confidence, 1.0F);
}

TEST(BpmEstimate, MixesDownAndMatchesMono) {
  const AudioBuffer mono = clicks(6, 500);
  AudioBuffer stereo{ChannelLayout::stereo(), {}, kRate, false};
  for (const float x : mono.samples) stereo.samples.insert(stereo.samples.end(), {x, x});
  const auto a = detect::estimate_tempo(mono, TempoParams{});
  const auto b = detect::estimate_tempo(stereo, TempoParams{});
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*a, *b);
  // 500 ms is lag 43.07; lag 43 is 120.2 BPM.
  EXPECT_NEAR(a->bpm, 60.0F / (43.0F / (44100.0F / 512.0F)), 1e-3F);
}

TEST(BpmOnsetTimes, KickAndSnareFirstThinnedAndSorted) {
  using P = DrumKitPiece;
  const struct {
    const char* name;
    std::vector<DrumScoreEvent> hits;
    std::vector<std::uint64_t> times;
  } cases[] = {
      {"kick and snare only",
       {hit(P::closed_hat, 50), hit(P::snare, 900), hit(P::kick, 100), hit(P::kick, 500), hit(P::snare, 1300)},
       {100, 500, 900, 1300}},
      {"fewer than four kicks and snares: every hit",
       {hit(P::kick, 100), hit(P::closed_hat, 300), hit(P::snare, 500), hit(P::ride, 700)},
       {100, 300, 500, 700}},
      {"a flam counts once; 31 ms apart counts twice",
       {hit(P::kick, 100), hit(P::snare, 120), hit(P::kick, 500), hit(P::snare, 531), hit(P::kick, 900)},
       {100, 500, 531, 900}},
      {"equal starts", {hit(P::kick, 100), hit(P::snare, 100), hit(P::kick, 400), hit(P::snare, 400)}, {100, 400}},
  };
  for (const auto& c : cases) EXPECT_EQ(tempo::onset_times(c.hits), c.times) << c.name;
}

TEST(BpmHistogram, SteadyEighthGrooveAt100) {
  const auto times = tempo::onset_times(eighth_groove(100, 32));
  ASSERT_EQ(times.size(), 32U);
  const auto h = tempo::interval_histogram(times);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->bpm, 100.0F);
  EXPECT_GE(h->score, 2.2F);
}

TEST(BpmHistogram, NeedsFourTimes) {
  EXPECT_FALSE(tempo::interval_histogram(std::vector<std::uint64_t>{0, 600, 1200}).has_value());
  const auto h = tempo::interval_histogram(std::vector<std::uint64_t>{0, 600, 1200, 1800});
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->bpm, 100.0F);
  // Intervals outside 160..2600 ms score nothing: the best stays at 120 with 0.
  EXPECT_EQ(tempo::interval_histogram(std::vector<std::uint64_t>{0, 3000, 6000, 9000}), (HistogramTempo{120.0F, 0.0F}));
  EXPECT_EQ(tempo::interval_histogram(std::vector<std::uint64_t>{0, 50, 100, 150}), (HistogramTempo{120.0F, 0.0F}));
}

TEST(BpmDecide, Table) {
  using E = std::optional<TempoEstimate>;
  using H = std::optional<HistogramTempo>;
  const struct {
    const char* name;
    E estimate;
    H histogram;
    TempoDecision expected;
  } cases[] = {
      {"nothing", std::nullopt, std::nullopt, {false, 0.0F}},
      {"histogram alone, strong", std::nullopt, HistogramTempo{104.5F, 2.2F}, {true, 104.5F}},
      {"histogram alone, weak", std::nullopt, HistogramTempo{104.5F, 2.19F}, {false, 0.0F}},
      {"estimate alone", TempoEstimate{131.0F, 0.1F}, std::nullopt, {true, 131.0F}},
      {"estimate over a weak histogram", TempoEstimate{131.0F, 0.1F}, HistogramTempo{90.0F, 2.0F}, {true, 131.0F}},
      {"double of the histogram", TempoEstimate{200.0F, 0.9F}, HistogramTempo{100.0F, 3.0F}, {true, 100.0F}},
      {"half of the histogram", TempoEstimate{60.0F, 0.9F}, HistogramTempo{122.0F, 3.0F}, {true, 122.0F}},
      {"double within 4", TempoEstimate{98.0F, 0.9F}, HistogramTempo{192.0F, 3.0F}, {true, 192.0F}},
      {"close estimates average", TempoEstimate{101.0F, 0.9F}, HistogramTempo{99.0F, 3.0F}, {true, 100.0F}},
      {"4 apart still average", TempoEstimate{104.0F, 0.1F}, HistogramTempo{100.0F, 3.0F}, {true, 102.0F}},
      {"unsure estimate yields", TempoEstimate{140.0F, 0.3F}, HistogramTempo{100.0F, 3.0F}, {true, 100.0F}},
      {"sure estimate wins", TempoEstimate{140.0F, 0.5F}, HistogramTempo{100.0F, 3.0F}, {true, 140.0F}},
      {"confidence 0.45 is sure", TempoEstimate{140.0F, 0.45F}, HistogramTempo{100.0F, 3.0F}, {true, 140.0F}},
  };
  for (const auto& c : cases) EXPECT_EQ(tempo::decide(c.estimate, c.histogram), c.expected) << c.name;
}

TEST(BpmTempoForHits, GrooveAndSilence) {
  // Too short for the envelope estimate: the histogram of the hits decides.
  const TempoDecision groove = tempo::tempo_for_hits(silence(2048), eighth_groove(100, 16));
  EXPECT_EQ(groove, (TempoDecision{true, 100.0F}));
  EXPECT_EQ(tempo::tempo_for_hits(silence(44100), {}), (TempoDecision{false, 0.0F}));
  // Three thinned times: no histogram, and silence gives no estimate.
  const std::vector<DrumScoreEvent> few = {hit(DrumKitPiece::kick, 0), hit(DrumKitPiece::kick, 600),
                                           hit(DrumKitPiece::kick, 1200)};
  EXPECT_FALSE(tempo::tempo_for_hits(silence(44100), few).found);
}

TEST(BpmTempoForHits, EnvelopeDecidesWithoutHistogram) {
  const AudioBuffer audio = clicks(12, 600);
  const auto estimate = detect::estimate_tempo(audio, TempoParams{});
  ASSERT_TRUE(estimate.has_value());
  EXPECT_EQ(tempo::tempo_for_hits(audio, {}), (TempoDecision{true, estimate->bpm}));
}

}  // namespace

namespace {

// A sixteenth-note funk groove: hats on every sixteenth, kicks on 1, the "a"
// of 1 and the "and" of 3, snares on 2 and 4; starts jittered by up to
// ±`jitter_ms` with a fixed sequence.
std::vector<DrumScoreEvent> sixteenth_groove(double bpm, int bars, double jitter_ms) {
  std::vector<DrumScoreEvent> hits;
  const double sixteenth = 60000.0 / bpm / 4.0;
  std::uint32_t state = 7;
  const auto at = [&](int step) {
    state = state * 1664525U + 1013904223U;
    const double jitter = (static_cast<double>(state >> 8) / (1 << 23) - 1.0) * jitter_ms;
    return static_cast<std::uint64_t>(std::llround(500.0 + step * sixteenth + jitter));
  };
  for (int b = 0; b < bars; ++b) {
    for (int i = 0; i < 16; ++i) {
      const int step = 16 * b + i;
      if (i == 0 || i == 3 || i == 10) hits.push_back(hit(DrumKitPiece::kick, at(step)));
      if (i == 4 || i == 12) hits.push_back(hit(DrumKitPiece::snare, at(step)));
      hits.push_back(hit(DrumKitPiece::closed_hat, at(step)));
    }
  }
  return hits;
}

// How far a sixteenth grid at `found` runs from one at `truth` over `span_ms`.
double drift_ms(double found, double truth, double span_ms) { return std::fabs(found - truth) / truth * span_ms; }

}  // namespace

TEST(BpmFitToHits, RelatedTempoThatLeavesTheHitsOffItsGridGivesWay) {
  const struct {
    const char* name;
    double truth;
    float decided;
    float expected;
  } cases[] = {
      {"4:3 of the truth", 96.0, 128.0F, 96.0F},
      {"2:3 of the truth", 96.0, 64.0F, 96.0F},
      {"3:4 of the truth", 137.0, 102.75F, 137.0F},
      {"the truth, imprecise: refined and whole", 100.0, 99.69F, 100.0F},
      {"already right", 137.0, 137.0F, 137.0F},
  };
  for (const auto& c : cases) {
    const auto hits = sixteenth_groove(c.truth, 16, 4.0);
    EXPECT_EQ(tempo::fit_to_hits(hits, {true, c.decided}), (TempoDecision{true, c.expected})) << c.name;
  }
}

TEST(BpmFitToHits, KeepsTheDecisionWithoutEnoughToFit) {
  const auto few = sixteenth_groove(96.0, 16, 0.0);
  const std::vector<DrumScoreEvent> seven(few.begin(), few.begin() + 7);
  EXPECT_EQ(tempo::fit_to_hits(seven, {true, 128.0F}), (TempoDecision{true, 128.0F}));
  EXPECT_EQ(tempo::fit_to_hits(few, {false, 0.0F}), (TempoDecision{false, 0.0F}));
}

TEST(BpmRefineOnGrid, GridStaysOnTheHitsOverTheSong) {
  // Tempos that are no whole number of envelope lags, nor whole BPM.
  for (const double truth : {96.0, 100.0, 137.0, 137.3, 71.55}) {
    SCOPED_TRACE(truth);
    const auto hits = sixteenth_groove(truth, 24, 3.0);
    const double span = static_cast<double>(hits.back().timestampMs - hits.front().timestampMs);
    for (const double seed : {truth * 0.985, truth, truth * 1.012}) {
      const auto fit = tempo::refine_on_grid(hits, seed);
      EXPECT_LE(drift_ms(fit.bpm, truth, span), 20.0) << "seed " << seed << " gave " << fit.bpm;
      EXPECT_GT(fit.coherence, 0.9);
    }
  }
  // 137.3 is not taken for 137: that grid would drift 87 ms over the song.
  EXPECT_NE(tempo::refine_on_grid(sixteenth_groove(137.3, 24, 3.0), 137.0).bpm, 137.0);
}

TEST(BpmGridCoherence, HitsOnTheGridAndOffIt) {
  const auto hits = sixteenth_groove(96.0, 8, 0.0);
  EXPECT_GT(tempo::grid_coherence(hits, 96.0), 0.99);
  EXPECT_LT(tempo::grid_coherence(hits, 128.0), 0.5);
  EXPECT_EQ(tempo::grid_coherence({}, 96.0), 0.0);
}

namespace {

// Eighth hats, kick on 1 and 3, snare on 2 and 4 (velocity 110) with ghost
// snares: one (velocity 40) on the last sixteenth of every bar, or, funk-like,
// four a bar (velocity 70, as loud as ghosts are often detected).
std::vector<DrumScoreEvent> backbeat_groove(double bpm, int bars, bool funk = false) {
  std::vector<DrumScoreEvent> hits;
  const double beat = 60000.0 / bpm;
  const auto at = [&](double beats) { return static_cast<std::uint64_t>(std::llround(400.0 + beats * beat)); };
  for (int b = 0; b < bars; ++b) {
    const double p = 4.0 * b;
    for (int i = 0; i < 8; ++i) hits.push_back(hit(DrumKitPiece::closed_hat, at(p + 0.5 * i)));
    hits.push_back(hit(DrumKitPiece::kick, at(p)));
    hits.push_back(hit(DrumKitPiece::kick, at(p + 2.0)));
    for (const double s : {1.0, 3.0}) {
      hits.push_back(hit(DrumKitPiece::snare, at(p + s)));
      hits.back().velocity = 110;
    }
    if (!funk) {
      hits.push_back(hit(DrumKitPiece::snare, at(p + 3.75)));
      hits.back().velocity = 40;
      continue;
    }
    for (const double g : {0.75, 1.75, 2.25, 3.25}) {
      hits.push_back(hit(DrumKitPiece::snare, at(p + g)));
      hits.back().velocity = 70;
    }
  }
  std::ranges::stable_sort(hits, {}, &DrumScoreEvent::timestampMs);
  return hits;
}

}  // namespace

TEST(BpmFitToHits, BackbeatChoosesBetweenATempoAndItsDouble) {
  const struct {
    double truth;
    float decided;
  } cases[] = {{70.0, 140.0F}, {70.0, 70.0F}, {180.0, 90.0F}, {180.0, 180.0F}, {120.0, 60.0F}};
  for (const auto& c : cases) {
    const auto hits = backbeat_groove(c.truth, 16);
    EXPECT_EQ(tempo::fit_to_hits(hits, {true, c.decided}), (TempoDecision{true, static_cast<float>(c.truth)}))
        << c.truth << " decided as " << c.decided;
  }
  // Ghosts that outnumber the accents: the loud snares still name the beat.
  EXPECT_EQ(tempo::fit_to_hits(backbeat_groove(72.0, 16, true), {true, 144.0F}), (TempoDecision{true, 72.0F}));
  // Two beats apart at the true tempo; the ghost notes do not count.
  for (const bool funk : {false, true}) {
    EXPECT_GT(tempo::backbeat_share(backbeat_groove(70.0, 8, funk), 70.0), 0.9) << funk;
    EXPECT_LT(tempo::backbeat_share(backbeat_groove(70.0, 8, funk), 140.0), 0.1) << funk;
  }
  EXPECT_EQ(tempo::backbeat_share({}, 70.0), 0.0);
}

TEST(BpmFitToHits, BackbeatNeedsNoLineBetweenAccentsAndGhosts) {
  // As the detector measures a funk groove: accents 80..99, ghost notes
  // 54..88 (louder where a kick or hat sounds with them), so no loudness
  // threshold parts them.
  auto hits = backbeat_groove(66.0, 16, true);
  int i = 0;
  for (auto& h : hits)
    if (h.piece == DrumKitPiece::snare) {
      ++i;
      h.velocity = static_cast<std::uint8_t>(h.velocity == 110 ? 80 + (7 * i) % 20 : 54 + (13 * i) % 35);
    }
  EXPECT_GT(tempo::backbeat_share(hits, 66.0), 0.5);
  EXPECT_LT(tempo::backbeat_share(hits, 132.0), 0.2);
  EXPECT_LT(tempo::backbeat_share(hits, 33.0), 0.5);
  EXPECT_EQ(tempo::fit_to_hits(hits, {true, 132.0F}), (TempoDecision{true, 66.0F}));
}

TEST(BpmFitToHits, AnEstimateLockedOntoThreeBeatsReachesTheBeat) {
  // The envelope's period may be a dotted half: a third of the tempo.
  for (const double truth : {180.0, 196.0}) {
    const auto hits = backbeat_groove(truth, 16);
    EXPECT_EQ(tempo::fit_to_hits(hits, {true, static_cast<float>(truth / 3.0)}),
              (TempoDecision{true, static_cast<float>(truth)}))
        << truth;
  }
}

TEST(BpmLocalCoherence, AWanderingTempoStillFitsWindowByWindow) {
  // Eighths at 120 BPM ± 3 %, one slow swing over 40 s, kicks on the beats.
  std::vector<DrumScoreEvent> hits;
  double ms = 0.0;
  for (int i = 0; ms < 40000.0; ++i) {
    hits.push_back(hit(i % 2 == 0 ? DrumKitPiece::kick : DrumKitPiece::closed_hat, static_cast<std::uint64_t>(ms)));
    const double bpm = 120.0 * (1.0 + 0.03 * std::sin(2.0 * 3.14159265358979 * ms / 40000.0));
    ms += 60000.0 / bpm / 2.0;
  }
  // Over the whole song no grid fits; window by window the true one does.
  EXPECT_LT(tempo::grid_coherence(hits, 120.0), 0.3);
  EXPECT_GT(tempo::local_coherence(hits, 120.0), 0.6);
  // The grid of half the tempo sees more timing noise (a higher coherence
  // on a grid twice as coarse), so the true tempo is kept.
  EXPECT_EQ(tempo::fit_to_hits(hits, {true, 120.0F}).bpm, 120.0F);
  EXPECT_NEAR(tempo::fit_to_hits(hits, {true, 60.0F}).bpm, 120.0F, 1.0F);
  EXPECT_EQ(tempo::local_coherence({}, 120.0), 0.0);
}

TEST(BpmRefineOnGrid, ALongSongIsRefinedOnItsFirstTenMinutes) {
  // 40 minutes of sixteenths at 137.3 BPM: the result is as precise as the
  // first ten minutes make it.
  const auto hits = sixteenth_groove(137.3, 1373, 3.0);
  const auto fit = tempo::refine_on_grid(hits, 137.0);
  EXPECT_LE(drift_ms(fit.bpm, 137.3, 600000.0), 20.0) << fit.bpm;
  EXPECT_GT(fit.coherence, 0.9);
}

TEST(BpmRefineOnGrid, SeedStandsWhereTheHitsSayTooLittle) {
  // A decided tempo 2.5 % off still reaches the true one.
  EXPECT_NEAR(tempo::fit_to_hits(sixteenth_groove(123.0, 16, 4.0), {true, 120.0F}).bpm, 123.0F, 0.02F);
  std::vector<DrumScoreEvent> same;
  for (int i = 0; i < 9; ++i) same.push_back(hit(DrumKitPiece::kick, 1000));
  EXPECT_EQ(tempo::refine_on_grid(same, 120.0).bpm, 120.0);
  // One stroke, then the groove after ten minutes: nothing to refine on.
  std::vector<DrumScoreEvent> late = {hit(DrumKitPiece::snare, 0)};
  for (auto h : sixteenth_groove(120.0, 16, 0.0)) {
    h.timestampMs += 700000;
    late.push_back(h);
  }
  EXPECT_EQ(tempo::refine_on_grid(late, 120.0).bpm, 120.0);
}

namespace {

// Slow grooves as the detector reports them: ghost snares nearly as loud as
// the accents, and in 4/4 a false hit off every grid each bar. `kind` 0: funk in
// sixteenths (snares on 2 and 4, ghosts between), 1: rock in eighths (kick on
// 1, 3 and the "and" of 3, snares on 2 and 4), 2: 6/8 in eighths (kick on 1,
// snare on 4, the bar three quarters long). `ghost`: the ghost snares' velocity.
std::vector<DrumScoreEvent> slow_groove(double bpm, int bars, int kind, std::uint8_t ghost = 85) {
  std::vector<DrumScoreEvent> hits;
  const double beat = 60000.0 / bpm;
  std::uint32_t state = 11;
  const auto at = [&](double beats) {
    state = state * 1664525U + 1013904223U;
    const double jitter = (static_cast<double>(state >> 8) / (1 << 23) - 1.0) * 4.0;
    return static_cast<std::uint64_t>(std::llround(300.0 + beats * beat + jitter));
  };
  const auto add = [&](DrumKitPiece piece, double beats, std::uint8_t velocity) {
    hits.push_back(hit(piece, at(beats)));
    hits.back().velocity = velocity;
  };
  const double bar = kind == 2 ? 3.0 : 4.0;
  for (int b = 0; b < bars; ++b) {
    const double p = bar * b;
    const double step = kind == 0 ? 0.25 : 0.5;
    for (double s = 0.0; s < bar; s += step) add(DrumKitPiece::closed_hat, p + s, 80);
    if (kind == 2) {
      add(DrumKitPiece::kick, p, 110);
      add(DrumKitPiece::kick, p + (b % 2 ? 2.5 : 1.0), 90);
      add(DrumKitPiece::snare, p + 1.5, 110);
    } else {
      for (const double k : kind == 0 ? std::vector{0.0, 0.75, 2.0, 2.5} : std::vector{0.0, 2.0, 2.5})
        add(DrumKitPiece::kick, p + k, 100);
      for (const double s : {1.0, 3.0}) add(DrumKitPiece::snare, p + s, 112);
      if (kind == 0)
        for (const double g : {0.75, 1.75, 2.25, 3.25}) add(DrumKitPiece::snare, p + g, ghost);
    }
    // A false hit between the steps of every grid in question.
    if (kind != 2) add(DrumKitPiece::closed_hat, p + 1.0 + 0.37 * step, 60);
  }
  std::ranges::stable_sort(hits, {}, &DrumScoreEvent::timestampMs);
  return hits;
}

}  // namespace

TEST(BpmFitToHits, SlowGrooveKeepsItsBeatAgainstItsDouble) {
  const struct {
    const char* name;
    int kind;
    double truth;
    float decided;
    std::uint8_t ghost = 85;
  } cases[] = {
      {"funk at 72, decided as its double", 0, 72.0, 144.0F},
      {"funk at 72, ghosts nearly as loud as the backbeat", 0, 72.0, 144.0F, 104},
      {"funk at 72, decided right", 0, 72.0, 72.0F},
      {"rock at 60, decided as its double", 1, 60.0, 120.0F},
      {"rock at 60, decided right", 1, 60.0, 60.0F},
      {"6/8 at 72, decided as its double", 2, 72.0, 144.0F},
      {"6/8 at 84, decided right", 2, 84.0, 84.0F},
      // Fast ones stay fast.
      {"funk at 137", 0, 137.0, 137.0F},
      {"rock at 170, decided as its half", 1, 170.0, 85.0F},
  };
  for (const auto& c : cases) {
    const auto hits = slow_groove(c.truth, 16, c.kind, c.ghost);
    const auto fit = tempo::fit_to_hits(hits, {true, c.decided});
    EXPECT_TRUE(fit.found) << c.name;
    EXPECT_NEAR(fit.bpm, c.truth, 0.01 * c.truth) << c.name;
  }
}

TEST(BpmFitToHits, SnaresNameTheirPeriod) {
  // Backbeats recur every two beats at the true tempo, not at its double
  // (four of its beats) or half; the bar of 6/8 every three quarters.
  const auto funk = slow_groove(72.0, 16, 0);
  EXPECT_GT(tempo::snare_recurrence(funk, 72.0, 2.0), 0.25);
  EXPECT_LT(tempo::snare_recurrence(funk, 144.0, 2.0), 0.25);
  EXPECT_LT(tempo::snare_recurrence(funk, 36.0, 2.0), 0.25);
  const auto six_eight = slow_groove(72.0, 16, 2);
  EXPECT_GT(tempo::snare_recurrence(six_eight, 72.0, 3.0), 0.5);
  EXPECT_LT(tempo::snare_recurrence(six_eight, 144.0, 2.0), 0.25);
  EXPECT_LT(tempo::snare_recurrence(six_eight, 144.0, 3.0), 0.25);
  EXPECT_EQ(tempo::snare_recurrence({}, 72.0, 2.0), 0.0);
  // The median distance from the grid: alike for a tempo and its double,
  // whatever share of hits lies off both.
  EXPECT_NEAR(tempo::timing_noise(funk, 72.0), tempo::timing_noise(funk, 144.0), 1.0);
  EXPECT_GT(tempo::timing_noise(funk, 96.0), 3.0 * tempo::timing_noise(funk, 72.0));
  EXPECT_EQ(tempo::timing_noise({}, 72.0), 0.0);
}

TEST(BpmFitToHits, HistogramSeedsWhereTheDecidedTempoFitsNoGrid) {
  // An envelope locked onto five sixteenths of a 170 BPM funk groove: 68 BPM
  // and its relatives leave the hits off their grids.
  const auto hits = sixteenth_groove(170.0, 24, 3.0);
  const HistogramTempo strong{170.5F, 100.0F}, weak{170.5F, 1.0F};
  const struct {
    const char* name;
    std::optional<HistogramTempo> histogram;
    float expected;
  } cases[] = {
      {"a strong histogram seeds the fit", strong, 170.0F},
      {"a weak one does not", weak, 68.0F},
      {"nor does none", std::nullopt, 68.0F},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tempo::fit_to_hits(hits, {true, 68.0F}, c.histogram), (TempoDecision{true, c.expected})) << c.name;
  // A decided tempo whose family fits keeps it.
  EXPECT_EQ(tempo::fit_to_hits(hits, {true, 170.0F}, HistogramTempo{113.5F, 100.0F}), (TempoDecision{true, 170.0F}));
  EXPECT_EQ(tempo::fit_to_hits(hits, {true, 68.0F}), (TempoDecision{true, 68.0F}));
}

namespace {

// The backbeat groove (eighth hats, kicks on 1 and 3, snares on 2 and 4)
// played without a click: the tempo follows one sine period over the song,
// `drift` up and down, and each hit is up to 4 ms early or late.
std::vector<DrumScoreEvent> drifting_backbeat(double bpm, double seconds, double drift) {
  std::vector<DrumScoreEvent> hits;
  std::uint32_t state = 5;
  double ms = 400.0;
  for (int eighth = 0; ms < seconds * 1000.0; ++eighth) {
    state = state * 1664525U + 1013904223U;
    const auto t = static_cast<std::uint64_t>(std::llround(ms + (static_cast<double>(state >> 8) / (1 << 23) - 1.0) * 4.0));
    hits.push_back(hit(DrumKitPiece::closed_hat, t));
    if (eighth % 8 == 0 || eighth % 8 == 4) hits.push_back(hit(DrumKitPiece::kick, t));
    if (eighth % 8 == 2 || eighth % 8 == 6) {
      hits.push_back(hit(DrumKitPiece::snare, t));
      hits.back().velocity = 110;
    }
    ms += 60000.0 / (bpm * (1.0 + drift * std::sin(2.0 * std::numbers::pi * ms / (seconds * 1000.0)))) / 2.0;
  }
  std::ranges::stable_sort(hits, {}, &DrumScoreEvent::timestampMs);
  return hits;
}

}  // namespace

TEST(BpmGrid, ALocalGridFollowsATempoThatDriftsAndFewHitsGetLittleFreedom) {
  // Sixteen hits 3 % faster than the grid asked for: the local grid runs at
  // their rate; on the steady grid their phases fan out.
  std::vector<double> times, weights(16, 1.0);
  for (int i = 0; i < 16; ++i) times.push_back(i * 125.0 / 1.03);
  const auto p = bpm_core::grid::best_phasor(times, weights, times[8], 1.0 / 125.0, bpm_core::grid::kDrift);
  EXPECT_NEAR(p.deviation, 0.03, 0.003);
  EXPECT_GT(p.coherence, 0.99);
  EXPECT_LT(bpm_core::grid::best_phasor(times, weights, times[8], 1.0 / 125.0, 0.0).coherence, 0.8);
  // Three hits at random places find no grid by searching: their range of
  // deviations is a share of the whole.
  const std::vector<double> few = {0.0, 1311.0, 2467.0}, ones = {1.0, 1.0, 1.0};
  EXPECT_LT(bpm_core::grid::best_phasor(few, ones, 1311.0, 1.0 / 125.0, bpm_core::grid::kDrift).coherence, 0.8);
  EXPECT_EQ(bpm_core::grid::best_phasor({}, {}, 0.0, 1.0 / 125.0, bpm_core::grid::kDrift).coherence, 0.0);
}

TEST(BpmFitToHits, ADriftingBackbeatKeepsItsTempo) {
  // ±3 % over 40 s: the decided tempo, its double or half reach the true one;
  // none of them turns into 3:2 of it.
  for (const double truth : {84.0, 120.0, 160.0})
    for (const double ratio : {1.0, 2.0, 0.5}) {
      const auto hits = drifting_backbeat(truth, 40.0, 0.03);
      const auto fit = tempo::fit_to_hits(hits, {true, static_cast<float>(truth * ratio)});
      EXPECT_NEAR(fit.bpm, truth, 0.04 * truth) << truth << " decided as " << truth * ratio;
    }
}

TEST(BpmLocalFit, ATempoAFewPerCentOffShowsItsDeviation) {
  // Local grids of a steady groove played 2 % faster than asked run 2 %
  // faster on the whole; a drift around the true tempo averages out.
  const auto steady = drifting_backbeat(120.0, 40.0, 0.0);
  EXPECT_NEAR(tempo::local_fit(steady, 120.0 / 1.02).deviation, 0.02, 0.004);
  EXPECT_NEAR(tempo::local_fit(drifting_backbeat(120.0, 40.0, 0.03), 120.0).deviation, 0.0, 0.005);
  EXPECT_EQ(tempo::local_fit({}, 120.0), tempo::LocalFit{});
}
