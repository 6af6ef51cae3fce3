/*
 * Pins down the built-in demo, an eight-bar groove at 106 BPM and the session that wraps it. The
 * groove tests check one generated score from several sides: totals, ids, sort order and the place
 * of hits within bars, which bar_of works out from their rounded starts. The session tests then
 * require that same groove as the score and compare the metadata, mixer, loop and waveform with
 * its length and hits. Many expected numbers follow from the tempo, so changing it or a hit in the
 * demo moves several of them together.
 */
#include "engine/domain/demo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace engine::domain;
using drum_score::DrumArticulation;
using drum_score::DrumEventSource;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;

// One quarter note, about 566.04 ms; a 4/4 bar is then about 2264.15 ms.
constexpr double kBeatMs = 60000.0 / 106.0;

// GoogleTest builds a new fixture for each test, so every test generates the groove again and none
// depends on another.
class DemoGroove : public ::testing::Test {
 protected:
  // Hits sit on sixteenths; a downbeat may be rounded just below its bar line.
  static std::size_t bar_of(const DrumScoreEvent& e) {
    // Rounding to sixteenths comes before the division into bars. The second bar line, at 2264.15
    // ms, is stored as 2264, which is 15.999 sixteenths; it rounds to 16 and gives bar 1, where
    // dividing directly would give bar 0. Bars count from zero.
    const double sixteenths = std::round(static_cast<double>(e.timestampMs) / kBeatMs * 4.0);
    return static_cast<std::size_t>(sixteenths / 16.0);
  }
  static bool is_cymbal_eighth(DrumKitPiece p) {
    return p == DrumKitPiece::closed_hat || p == DrumKitPiece::open_hat || p == DrumKitPiece::ride;
  }
  const DrumScore groove = demo::demo_groove();
};

TEST_F(DemoGroove, HeaderAndLength) {
  EXPECT_EQ(groove.title, "Vurivo Zadov");
  EXPECT_EQ(groove.tempoBpm, 106.0F);
  EXPECT_EQ(groove.timeSignature, (drum_score::TimeSignature{4, 4}));
  // 32 beats of 566.04 ms make 18113.2 ms: the length is that of eight full bars, not the end of
  // the last sounding hit, which comes 46 ms earlier.
  EXPECT_EQ(groove.durationMs, 18113U);
  ASSERT_EQ(groove.events.size(), 117U);
  std::uint64_t latest_end = 0;
  for (const auto& e : groove.events) latest_end = std::max(latest_end, drum_score::event_end(e));
  EXPECT_EQ(latest_end, 18067U);
  EXPECT_TRUE(std::all_of(groove.events.begin(), groove.events.end(),
                          [](const auto& e) { return e.source == DrumEventSource::audio; }));
  DrumScore again = groove;
  // Normalising again must change nothing: the hits are already in order, and the length stays
  // although it reaches past the last hit.
  drum_score::normalize(again);
  EXPECT_EQ(again, groove);  // already normalised
}

TEST_F(DemoGroove, IdsRunFromOneTo117EachOnce) {
  std::set<std::string> ids;
  for (const auto& e : groove.events) ids.insert(e.id);
  std::set<std::string> expected;
  for (int i = 1; i <= 117; ++i) expected.insert("hit-" + std::to_string(i));
  // A set hides duplicates. It is the count of 117 hits in HeaderAndLength that turns this
  // equality into "each once".
  EXPECT_EQ(ids, expected);
}

TEST_F(DemoGroove, PieceAndArticulationCounts) {
  std::array<int, drum_score::kPieceCount> pieces{};
  std::array<int, drum_score::kArticulationCount> articulations{};
  for (const auto& e : groove.events) {
    // The enum value is the index, so the expected arrays below follow the order of the enums.
    // Both add up to 117.
    ++pieces[static_cast<std::size_t>(e.piece)];
    ++articulations[static_cast<std::size_t>(e.articulation)];
  }
  // kick, snare, closed_hat, open_hat, pedal_hat, ride, crash, low, mid, high tom
  EXPECT_EQ(pieces, (std::array<int, 10>{20, 22, 29, 1, 7, 30, 2, 2, 2, 2}));
  // normal, ghost, accent, rimshot, side_stick, bell, choke
  EXPECT_EQ(articulations, (std::array<int, 7>{81, 6, 14, 8, 0, 8, 0}));
}

TEST_F(DemoGroove, FirstHitsSortByStartThenPiece) {
  struct Expected {
    const char* id;
    DrumKitPiece piece;
    std::uint64_t at;
  };
  // The three hits at 0 ms come in the order of the piece enum, whatever their ids: hit-10 is
  // first because it is a kick. The closed hats advance by half beats, 283.02 and 566.04 ms,
  // rounded to whole milliseconds.
  const Expected first[] = {
      {"hit-10", DrumKitPiece::kick, 0},       {"hit-2", DrumKitPiece::closed_hat, 0},
      {"hit-1", DrumKitPiece::crash, 0},       {"hit-3", DrumKitPiece::closed_hat, 283},
      {"hit-12", DrumKitPiece::snare, 566},    {"hit-4", DrumKitPiece::closed_hat, 566},
  };
  for (std::size_t i = 0; i < std::size(first); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(groove.events[i].id, first[i].id);
    EXPECT_EQ(groove.events[i].piece, first[i].piece);
    EXPECT_EQ(groove.events[i].timestampMs, first[i].at);
  }
}

TEST_F(DemoGroove, OnlyOpenHatAndTheFill) {
  std::vector<const DrumScoreEvent*> open;
  for (const auto& e : groove.events)
    if (e.piece == DrumKitPiece::open_hat) open.push_back(&e);
  ASSERT_EQ(open.size(), 1U);
  // 7.5 beats are 4245.28 ms. That is sixteenth 30, which bar_of places in bar 1 counting from
  // zero.
  EXPECT_EQ(open[0]->timestampMs, 4245U);  // bar 2, position 7.5
  EXPECT_EQ(bar_of(*open[0]), 1U);
  EXPECT_EQ(open[0]->durationMs, 260U);
  EXPECT_EQ(open[0]->velocity, 96);

  const DrumScoreEvent& last = groove.events.back();
  EXPECT_EQ(last.piece, DrumKitPiece::low_tom);
  // 31.75 beats are 17971.7 ms, so starts are rounded to the nearest millisecond and not cut off.
  EXPECT_EQ(last.timestampMs, 17972U);  // position 31.75
  EXPECT_EQ(last.articulation, DrumArticulation::accent);
  EXPECT_EQ(last.velocity, 114);
}

TEST_F(DemoGroove, BarsFourAndEightHaveSixCymbalEighthsAndTheFill) {
  std::array<int, 8> cymbals{};
  std::array<int, 8> toms{};
  for (const auto& e : groove.events) {
    const std::size_t bar = bar_of(e);
    // Stops the test before a stray bar number could index past the two arrays.
    ASSERT_LT(bar, 8U);
    if (is_cymbal_eighth(e.piece)) ++cymbals[bar];
    if (e.piece == DrumKitPiece::low_tom || e.piece == DrumKitPiece::mid_tom || e.piece == DrumKitPiece::high_tom) {
      ++toms[bar];
      // The fill takes the last beat.
      EXPECT_GE(static_cast<double>(e.timestampMs), (4.0 * static_cast<double>(bar) + 3.0) * kBeatMs - 0.5);
    }
  }
  // The sum of 60 equals all closed hats, open hats and rides in the groove, 29 + 1 + 30.
  EXPECT_EQ(cymbals, (std::array<int, 8>{8, 8, 8, 6, 8, 8, 8, 6}));
  EXPECT_EQ(toms, (std::array<int, 8>{0, 0, 0, 3, 0, 0, 0, 3}));
}

TEST_F(DemoGroove, EveryPedalHatSharesItsStartWithARide) {
  int pedal_hats = 0;
  for (const auto& e : groove.events) {
    if (e.piece != DrumKitPiece::pedal_hat) continue;
    ++pedal_hats;
    EXPECT_GE(bar_of(e), 4U) << e.id;
    EXPECT_TRUE(std::any_of(groove.events.begin(), groove.events.end(), [&](const auto& other) {
      // Comparing whole milliseconds is exact enough, since two hits at the same position are
      // rounded alike.
      return other.piece == DrumKitPiece::ride && other.timestampMs == e.timestampMs;
    })) << e.id;
  }
  // Without this count the loop would also pass on a groove that has no pedal hats.
  EXPECT_EQ(pedal_hats, 7);
}

// ---- session ----

class DemoSession : public ::testing::Test {
 protected:
  const SessionState session = demo::demo_session();
};

TEST_F(DemoSession, LooksLikeATranscribedStudioMix) {
  ASSERT_TRUE(session.score);
  // Comparing with a freshly built groove also requires that the demo comes out the same each
  // time.
  EXPECT_EQ(*session.score, demo::demo_groove());
  ASSERT_TRUE(session.audioMetadata);
  const AudioMetadata& m = *session.audioMetadata;
  EXPECT_EQ(m.path, "Pocket_Study_Studio_Mix.wav");
  EXPECT_EQ(m.format, "wav");
  EXPECT_EQ(m.durationMs, 18113U);
  EXPECT_EQ(m.sampleRate, 48000U);
  EXPECT_EQ(m.channels, 2U);
  // The size agrees with the other fields: 18113 ms of 48 frames each, at 4 bytes per stereo
  // frame, make 3477696 bytes.
  EXPECT_EQ(m.fileSize, 3477696U);
  EXPECT_FALSE(m.sourceModifiedUnixMs);
  EXPECT_EQ(session.sourceName, "Pocket_Study_Studio_Mix.wav");
  EXPECT_FALSE(session.sourcePath);
  EXPECT_TRUE(session.waveformLevels.empty());
  EXPECT_EQ(session.modelStatus,
            (AnalysisModelStatus{"htdemucs-ort+onset", "HTDemucs FT Drums", true,
                                 "HTDemucs drum separation ready \u00b7 100% local offline processing."}));
  EXPECT_EQ(session.analysisOptions, AnalysisOptions{});
  EXPECT_EQ(session.display_title(), "Vurivo Zadov");
}

TEST_F(DemoSession, MixerAndPractice) {
  EXPECT_EQ(session.mixerState.masterVolume, 1.0F);
  ASSERT_EQ(session.mixerState.stems.size(), 2U);
  const MixerStemState& drums = session.mixerState.stems[0];
  const MixerStemState& other = session.mixerState.stems[1];
  EXPECT_EQ(drums, (MixerStemState{"drums", "drums", "Drums", 1.0F, false, false, 18113, std::nullopt}));
  EXPECT_EQ(other, (MixerStemState{"other", "other", "Accompaniment", 0.85F, false, false, 18113, std::nullopt}));

  // 9056 is half of 18113 in whole milliseconds: the loop covers the first four bars but starts
  // out disabled.
  EXPECT_EQ(session.loopRegion, (LoopRegion{0, 9056, false}));
  EXPECT_EQ(session.playbackPositionMs, 0U);
  EXPECT_FALSE(session.playing);
  EXPECT_EQ(session.revision, 1U);
  EXPECT_EQ(session.speed, 1.0);
  EXPECT_EQ(session.synthVolume, 0.95F);
  EXPECT_EQ(session.metronomeVolume, 0.65F);
  EXPECT_FALSE(session.synthMuted);
  EXPECT_FALSE(session.synthSolo);
  EXPECT_FALSE(session.metronomeEnabled);
  EXPECT_TRUE(session.demo);
  EXPECT_EQ(session.auditionMode, AuditionMode::synth);
  EXPECT_EQ(session.inputKind, InputKind::audio_mix);
}

TEST_F(DemoSession, WaveformIsDrawnFromTheHits) {
  const auto& w = session.waveform;
  // 420 points leave 419 gaps, so the first point falls on 0 and the last exactly on the end.
  ASSERT_EQ(w.size(), 420U);
  EXPECT_EQ(w.front().offsetMs, 0U);
  EXPECT_EQ(w.back().offsetMs, 18113U);
  EXPECT_EQ(w[1].offsetMs, 43U);  // 18113 / 419 = 43.2
  float lowest = 1.0F;
  float highest = 0.0F;
  for (std::size_t i = 0; i < w.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      EXPECT_GT(w[i].offsetMs, w[i - 1].offsetMs);
    }
    EXPECT_EQ(w[i].min, -w[i].max);
    EXPECT_FLOAT_EQ(w[i].rms, w[i].max * 0.56F);
    lowest = std::min(lowest, w[i].max);
    highest = std::max(highest, w[i].max);
  }
  EXPECT_FLOAT_EQ(lowest, 0.1F);  // the quiet floor shows between hits
  EXPECT_LE(highest, 0.96F);
  // At 0 ms the crash (120 of 127, weight 0.92) is the loudest hit; it decays
  // over the following points.
  const float crash = 120.0F / 127.0F * 0.92F;
  // A kick and a closed hat also start at 0 ms. The level is that of the crash alone, about 0.869,
  // so simultaneous hits are not added up.
  EXPECT_FLOAT_EQ(w[0].max, crash);
  // One point later the crash has fallen by exp(-0.58), about 0.56, to 0.487, still well above the
  // floor of 0.1.
  EXPECT_FLOAT_EQ(w[1].max, std::exp(-0.58F) * crash);
}

}  // namespace
