/*
 * Runs the whole drum analysis on rendered strokes, grooves and hand-made buffers, and checks the
 * hits, tempo, duration and errors that come out. Most tests go through one helper that expects
 * success; those about errors or non-finite samples call the analysis directly. Tables of cases
 * name the case in the failure message, and several tests compare complete results for equality,
 * so that a difference in any compared field shows.
 */
#include "onset_core/percussion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base_core/text.hpp"
#include "drum_render.hpp"

using drum_score::DrumEventSource;
using drum_score::DrumKitPiece;
using onset_core::DrumAnalysis;
using onset_core::OnsetError;
using onset_core::OnsetOptions;
using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;
using drum_render::Track;
namespace percussion = onset_core::percussion;

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// GoogleTest's ASSERT macros cannot be used in a function that returns a value, so a failure is
// recorded and an empty analysis returned for the caller to go on with. The error is read only
// when the expectation fails.
DrumAnalysis analyze(const AudioBuffer& audio, OnsetOptions options = {}) {
  auto r = percussion::analyze_drums(audio, options);
  EXPECT_TRUE(r.has_value()) << r.error().to_string();
  return r.value_or(DrumAnalysis{});
}

// Kick and snare on the quarter notes, closed hats on the eighths, the first
// beat at `start_ms`.
Track groove(double bpm, int beats, double start_ms = 200) {
  const double beat = 60000.0 / bpm;
  // One second is left after the last beat: 24 beats at 100 bpm from 200 ms make 15.6 s.
  Track t((start_ms + beats * beat + 1000) / 1000);
  for (int i = 0; i < beats; ++i) {
    const double ms = start_ms + i * beat;
    t.hit(i % 2 == 0 ? DrumKitPiece::kick : DrumKitPiece::snare, ms);
    t.hit(DrumKitPiece::closed_hat, ms, 0.6);
    // The off-beat hat, 300 ms after the beat at 100 bpm.
    t.hit(DrumKitPiece::closed_hat, ms + beat / 2, 0.6);
  }
  return t;
}

TEST(OnsetError, Texts) {
  EXPECT_EQ(OnsetError::invalid_input("audio is shorter than one drum analysis frame").to_string(),
            "invalid input: audio is shorter than one drum analysis frame");
  // The number is a size in bytes, which the text must carry.
  EXPECT_EQ(OnsetError::allocation_failed("mono mix-down", 42).to_string(),
            "audio allocation failed for mono mix-down (42 bytes requested)");
}

// The order of the checks matters too: the first case has no rate, no channels and no samples, and
// must be refused for its rate. The 2047 interleaved stereo samples would be enough for a frame if
// they were counted before the mix-down.
TEST(OnsetAnalysis, RejectsUnusableAudio) {
  const struct {
    const char* name;
    AudioBuffer audio;
    const char* text;
  } cases[] = {
      {"rate 0, before the mix-down", {ChannelLayout::multi(0), {}, 0, false}, "sample rate must be greater than zero"},
      {"rate 0 with enough samples", {ChannelLayout::mono(), std::vector<float>(4096), 0, false},
       "sample rate must be greater than zero"},
      {"1023 samples", {ChannelLayout::mono(), std::vector<float>(1023), 44100, false},
       "audio is shorter than one drum analysis frame"},
      {"1023 stereo frames", {ChannelLayout::stereo(), std::vector<float>(2047), 44100, false},
       "audio is shorter than one drum analysis frame"},
      {"no channels", {ChannelLayout::multi(0), std::vector<float>(4096), 44100, false},
       "audio is shorter than one drum analysis frame"},
  };
  for (const auto& c : cases) {
    const auto r = percussion::analyze_drums(c.audio, OnsetOptions{});
    // Ends the test on an unexpected success, since error() may only be read when there is no
    // value.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), OnsetError::invalid_input(c.text)) << c.name;
  }
  EXPECT_EQ(percussion::analyze_drums({ChannelLayout::mono(), std::vector<float>(1023), 44100, false}, {})
                .error()
                .to_string(),
            "invalid input: audio is shorter than one drum analysis frame");
}

TEST(OnsetAnalysis, SilenceHasNoHits) {
  const DrumAnalysis one_frame = analyze({ChannelLayout::mono(), std::vector<float>(1024), 44100, false});
  EXPECT_TRUE(one_frame.hits.empty());
  EXPECT_FALSE(one_frame.tempo_found);
  EXPECT_EQ(one_frame.duration_ms, 23U);
  const DrumAnalysis two_seconds = analyze(Track(2.0).stereo());
  // Comparing everything at once also requires a tempo of 0 when none was found.
  EXPECT_EQ(two_seconds, (DrumAnalysis{{}, false, 0.0F, 2000}));
}

// One stroke on a drum stem is one onset, named after its voice. The
// synthetic ride and crash are simpler than any real cymbal; they are only
// held to being named a hi-hat or cymbal.
TEST(OnsetAnalysis, SingleVoices) {
  const struct {
    DrumKitPiece voice;
    DrumKitPiece piece;
    bool any_metal;
  } cases[] = {
      {DrumKitPiece::kick, DrumKitPiece::kick, false},         {DrumKitPiece::snare, DrumKitPiece::snare, false},
      {DrumKitPiece::closed_hat, DrumKitPiece::closed_hat, false}, {DrumKitPiece::open_hat, DrumKitPiece::open_hat, false},
      {DrumKitPiece::ride, DrumKitPiece::ride, true},          {DrumKitPiece::crash, DrumKitPiece::crash, true},
      {DrumKitPiece::low_tom, DrumKitPiece::low_tom, false},   {DrumKitPiece::mid_tom, DrumKitPiece::mid_tom, false},
      {DrumKitPiece::high_tom, DrumKitPiece::high_tom, false},
  };
  const auto is_metal = [](DrumKitPiece p) {
    return p == DrumKitPiece::closed_hat || p == DrumKitPiece::open_hat || p == DrumKitPiece::pedal_hat ||
           p == DrumKitPiece::ride || p == DrumKitPiece::crash;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(drum_score::name_of(c.piece));
    const DrumAnalysis a = analyze(Track(2.0).hit(c.voice, 500).mono(), OnsetOptions{34, 0.62F, true});
    ASSERT_FALSE(a.hits.empty());
    std::set<std::uint64_t> starts;
    // Counts the hits with an accepted name. Together with starts it allows a hit of another piece
    // at the same time, but neither a second onset nor a second accepted hit.
    int named = 0;
    for (const auto& h : a.hits) {
      starts.insert(h.timestampMs);
      named += c.any_metal ? is_metal(h.piece) : h.piece == c.piece;
      // An id joins the time and the note number: a kick at 500 ms is detected-500-36.
      EXPECT_EQ(h.id, base_core::text::fill("detected-{}-{}", h.timestampMs,
                                            unsigned{drum_score::gm_note(h.piece, drum_score::DrumArticulation::normal)}));
      EXPECT_EQ(h.source, DrumEventSource::drum_stem);
    }
    EXPECT_EQ(named, 1);
    ASSERT_EQ(starts.size(), 1U);
    EXPECT_NEAR(static_cast<double>(*starts.begin()), 500.0, 10.0);
    EXPECT_EQ(a.duration_ms, 2000U);
  }
}

TEST(OnsetAnalysis, IsolatedStemHitsComeFromTheStem) {
  const AudioBuffer kick = Track(2.0).hit(DrumKitPiece::kick, 750).mono();
  const DrumAnalysis stem = analyze(kick, OnsetOptions{34, 0.62F, true});
  // Stricter than the test above: no second piece may be reported beside the kick.
  ASSERT_EQ(stem.hits.size(), 1U);
  EXPECT_EQ(stem.hits[0].piece, DrumKitPiece::kick);
  EXPECT_EQ(stem.hits[0].source, DrumEventSource::drum_stem);
  // The note 36 is written out here, so a change in the note mapping shows up too.
  EXPECT_EQ(stem.hits[0].id, "detected-" + std::to_string(stem.hits[0].timestampMs) + "-36");
}

TEST(OnsetAnalysis, GrooveAt100Bpm) {
  const DrumAnalysis a = analyze(groove(100, 24).mono());
  ASSERT_TRUE(a.tempo_found);
  // Narrow enough that half or double the tempo, 50 or 200, fails.
  EXPECT_NEAR(a.tempo_bpm, 100.0F, 1.0F);

  std::set<std::string> ids;
  for (std::size_t i = 0; i < a.hits.size(); ++i) {
    const auto& h = a.hits[i];
    // insert reports false for an id already seen, so every id must be unique.
    EXPECT_TRUE(ids.insert(h.id).second) << h.id;
    EXPECT_GE(h.velocity, 30);
    EXPECT_LE(h.velocity, 126);
    EXPECT_GE(h.confidence, 0.22F);
    EXPECT_LE(h.confidence, 0.98F);
    EXPECT_GE(h.durationMs, 28U);
    EXPECT_LE(h.durationMs, 2000U);
    if (i > 0) {
      const auto& p = a.hits[i - 1];
      // Hits are sorted by time, then by piece. The strict comparison also rules out the same
      // piece twice at one time.
      EXPECT_TRUE(p.timestampMs < h.timestampMs || (p.timestampMs == h.timestampMs && p.piece < h.piece)) << h.id;
    }
  }
  // Every played kick is found at its start.
  for (int beat = 0; beat < 24; beat += 2) {
    // Beats last 600 ms at 100 bpm and the even ones are kicks, so they fall at 200, 1400 and so
    // on up to 13400 ms.
    const double ms = 200 + beat * 600.0;
    EXPECT_TRUE(std::any_of(a.hits.begin(), a.hits.end(), [&](const auto& h) {
      return h.piece == DrumKitPiece::kick && std::abs(static_cast<double>(h.timestampMs) - ms) <= 10.0;
    })) << ms;
  }
}

// A song cut into mid-note: from the first sample on a bass note, alone or
// under a chord, held or fading with the time constant `fade_s`.
Track cut_into_notes(Track t, bool chord, double fade_s = 0) {
  // The track was passed by value, so the notes are added to a copy and the caller's track stays
  // as it was.
  std::vector<float>& s = t.samples();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double seconds = static_cast<double>(i) / 44100.0;
    const double x = 2.0 * std::numbers::pi * seconds;
    // With x as 2 pi t, the factor is the frequency in hertz. The phase of 0.7 does not start the
    // bass at a zero crossing: without the chord, the first sample jumps straight to about 0.28.
    double v = 1.5 * std::cos(55.0 * x + 0.7);
    if (chord) {
      // Partials at 440, 550 and 660 Hz, each with its own starting phase.
      for (const double r : {4.0, 5.0, 6.0}) v += 0.5 * std::cos(110.0 * r * x + r);
    } else {
      v += 0.75 * std::cos(110.0 * x) + 0.36 * std::cos(165.0 * x);
    }
    // A fade of 0.3 s leaves 37 % of the level after 0.3 s; 0 means held.
    const double level = fade_s > 0 ? std::exp(-seconds / fade_s) : 1.0;
    // The partials add up to at most 3 with the chord, so the notes contribute no more than 0.375
    // to a sample.
    s[i] += static_cast<float>(0.5 * level * v / 4.0);
  }
  return t;
}

// A file cut at its downbeat holds the stroke from its very first sample: it
// is heard as rising out of silence, and found once. Held or fading notes the
// file is cut into rise as sharply but are no stroke, in a mix or a stem.
TEST(OnsetAnalysis, StrokeAtTheFirstSample) {
  const struct {
    const char* name;
    Track track;
    std::optional<DrumKitPiece> piece;  // none: no hit at all near the start
    double ms;
  } cases[] = {
      {"a kick at 0:00", Track(2.0).hit(DrumKitPiece::kick, 0), DrumKitPiece::kick, 0},
      {"a hi-hat at 0:00", Track(2.0).hit(DrumKitPiece::closed_hat, 0), DrumKitPiece::closed_hat, 0},
      {"a groove from 0:00", groove(100, 8, 0), DrumKitPiece::kick, 0},
      {"a kick after silence", Track(2.0).hit(DrumKitPiece::kick, 500), DrumKitPiece::kick, 500},
      {"a held bass from 0:00", cut_into_notes(Track(2.0), false), std::nullopt, 0},
      {"a held chord from 0:00", cut_into_notes(Track(2.0), true), std::nullopt, 0},
      {"a bass fading from 0:00", cut_into_notes(Track(2.0), false, 0.6), std::nullopt, 0},
      {"a chord fading fast from 0:00", cut_into_notes(Track(2.0), true, 0.3), std::nullopt, 0},
      {"a chord fading from 0:00", cut_into_notes(Track(2.0), true, 1.2), std::nullopt, 0},
      {"a kick cut in with a held chord", cut_into_notes(Track(2.0).hit(DrumKitPiece::kick, 0, 0.5), true),
       DrumKitPiece::kick, 0},
      {"a kick cut in with a fading chord", cut_into_notes(Track(2.0).hit(DrumKitPiece::kick, 0, 0.5), true, 1.2),
       DrumKitPiece::kick, 0},
  };
  for (const auto& c : cases) {
    // The option for a drum stem must not change what is expected at the start.
    for (const bool stem : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (stem ? ", a stem" : ", a mix"));
      const DrumAnalysis a = analyze(c.track.mono(), OnsetOptions{34, 0.62F, stem});
      // The unsigned time is converted before subtracting, as a hit earlier than c.ms would
      // otherwise wrap around to a huge number.
      const auto near = [&](const auto& h) { return std::abs(static_cast<double>(h.timestampMs) - c.ms) <= 40.0; };
      if (!c.piece) {
        // Only the first 40 ms must stay free of hits; later ones are not looked at.
        EXPECT_EQ(std::ranges::count_if(a.hits, near), 0);
        continue;
      }
      // Exactly one hit of the expected piece. Other pieces may sound with it, as the hi-hat does
      // in the groove.
      EXPECT_EQ(std::ranges::count_if(a.hits, [&](const auto& h) { return near(h) && h.piece == *c.piece; }), 1);
      ASSERT_FALSE(a.hits.empty());
      // The hits are in order of time, so the first one shows whether the start was found late.
      EXPECT_LE(a.hits.front().timestampMs, static_cast<std::uint64_t>(c.ms) + 10U);
    }
  }
}

TEST(OnsetAnalysis, SensitivityIsRepaired) {
  const struct {
    float given;
    float repaired;
  } cases[] = {{kNan, 0.62F}, {kInf, 0.62F}, {-kInf, 0.62F}, {1.7F, 1.0F}, {-0.5F, 0.0F}, {0.3F, 0.3F}};
  for (const auto& c : cases) EXPECT_EQ(percussion::repair_sensitivity(c.given), c.repaired) << c.given;

  const AudioBuffer audio = groove(100, 8).mono();
  // Checks that the analysis really uses the repaired value: a NaN must give the same result as
  // 0.62, and 1.7 the same as 1.0.
  EXPECT_EQ(analyze(audio, {34, kNan, false}), analyze(audio, {34, 0.62F, false}));
  EXPECT_EQ(analyze(audio, {34, 1.7F, false}), analyze(audio, {34, 1.0F, false}));
}

TEST(OnsetAnalysis, Deterministic) {
  Track t = groove(120, 8);
  // The tom and the open hat each fall 50 ms after a stroke of the groove, and the crash lands on
  // its first kick, so close and simultaneous strokes are covered too.
  t.hit(DrumKitPiece::crash, 200).hit(DrumKitPiece::mid_tom, 3000).hit(DrumKitPiece::open_hat, 2250);
  const AudioBuffer mono = t.mono();
  const DrumAnalysis first = analyze(mono);
  // Two empty results would be equal as well and prove nothing.
  ASSERT_FALSE(first.hits.empty());
  EXPECT_EQ(analyze(mono), first);
  // Identical channels mix down to the same samples.
  EXPECT_EQ(analyze(t.stereo()), first);
}

TEST(OnsetAnalysis, NonFiniteSamplesDoNotFail) {
  Track t = groove(120, 4);
  // At 44.1 kHz these 100 samples start at about 453.5 ms, just after the off-beat hat at 450 ms.
  for (std::size_t i = 20000; i < 20100; ++i) t.samples()[i] = i % 2 == 0 ? kNan : kInf;
  const auto first = percussion::analyze_drums(t.mono(), OnsetOptions{});
  ASSERT_TRUE(first.has_value());
  const auto again = percussion::analyze_drums(t.mono(), OnsetOptions{});
  ASSERT_TRUE(again.has_value());
  // NaN never equals itself, so a NaN in a compared field would fail here as well.
  EXPECT_EQ(*first, *again);
  // The bad stretch lasts about 2 ms and must not cost all the strokes around it.
  EXPECT_FALSE(first->hits.empty());
}

}  // namespace
