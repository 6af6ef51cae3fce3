/*
 * Checks how a session starts out, names itself, turns a time into bar and beat, lists recently
 * struck pieces and switches mixer presets. The tests build small sessions, mostly through
 * with_stems and score_at, and compare results with values worked out by hand. The preset tests
 * share one path: is_available says whether the session has what a preset needs, apply rewrites
 * the mute and solo flags and the audition mode, and is_active reads the flags back.
 */
#include "engine/domain/session.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace engine::domain;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;

// The tempo is stored as given, without the clamping that blank_score applies; the bar and beat
// test relies on that to pass in 1000 BPM.
DrumScore score_at(float tempo, std::uint8_t numerator = 4, std::uint8_t denominator = 4) {
  DrumScore s;
  s.tempoBpm = tempo;
  s.timeSignature = {numerator, denominator};
  return s;
}

MixerStemState stem(std::string kind) {
  MixerStemState s;
  // Copied before the move on the next line, which leaves kind unspecified.
  s.id = kind;
  s.kind = std::move(kind);
  s.volume = 0.7F;
  return s;
}

// The stems keep the order of kinds, which is why tests may address them by index.
SessionState with_stems(std::vector<std::string> kinds, bool with_score) {
  SessionState s = project_defaults::new_project();
  for (auto& k : kinds) s.mixerState.stems.push_back(stem(std::move(k)));
  if (with_score) s.score = score_at(120.0F);
  return s;
}

TEST(SessionDefaults, NewProjectHoldsTheDefaults) {
  const SessionState s = project_defaults::new_project();
  EXPECT_FALSE(s.audioMetadata);
  EXPECT_TRUE(s.waveform.empty());
  EXPECT_TRUE(s.waveformLevels.empty());
  EXPECT_EQ(s.modelStatus, AnalysisModelStatus::ready());
  EXPECT_TRUE(s.mixerState.stems.empty());
  EXPECT_EQ(s.mixerState.masterVolume, 1.0F);
  EXPECT_EQ(s.analysisOptions.quantization, "1/16");
  EXPECT_EQ(s.analysisOptions.sensitivity, 0.62F);
  EXPECT_EQ(s.analysisOptions.quantizeStrength, 0.85F);
  EXPECT_TRUE(s.analysisOptions.autoSeparate);
  EXPECT_FALSE(s.sourcePath);
  EXPECT_FALSE(s.sourceName);
  EXPECT_FALSE(s.score);
  EXPECT_EQ(s.playbackPositionMs, 0U);
  EXPECT_FALSE(s.playing);
  EXPECT_FALSE(s.loopRegion);
  EXPECT_EQ(s.revision, 1U);
  EXPECT_EQ(s.speed, 1.0);
  EXPECT_EQ(s.synthVolume, 0.92F);
  EXPECT_EQ(s.metronomeVolume, 0.65F);
  EXPECT_FALSE(s.synthMuted);
  EXPECT_FALSE(s.synthSolo);
  EXPECT_FALSE(s.metronomeEnabled);
  EXPECT_FALSE(s.demo);
  EXPECT_EQ(s.auditionMode, AuditionMode::blend);
  EXPECT_EQ(s.inputKind, InputKind::audio_mix);
}

TEST(SessionBlankScore, ClampsTempoAndCountsAtLeastOneBar) {
  struct Case {
    const char* title;
    std::uint64_t bars;
    float tempo;
    float stored_tempo;
    std::uint64_t duration;
  };
  // A bar is four beats of 60000 / tempo ms: 8 bars at 106 BPM are 32 * 60000 / 106 = 18113.2,
  // stored as 18113. The tempo is first held to 40..260, so 20 BPM gives 4 * 1500 = 6000, and NaN
  // becomes 120. Zero bars count as one, and a length too large for 64 bits stops at the maximum.
  const Case cases[] = {
      {"Groove", 8, 106.0F, 106.0F, 18113},
      {"New Groove", 4, 112.0F, 112.0F, 8571},
      {"zero bars", 0, 120.0F, 120.0F, 2000},
      {"slow", 1, 20.0F, 40.0F, 6000},
      {"fast", 1, 300.0F, 260.0F, 923},  // 923.08
      {"not a number", 1, std::nanf(""), 120.0F, 2000},
      {"many bars", std::numeric_limits<std::uint64_t>::max(), 40.0F, 40.0F,
       std::numeric_limits<std::uint64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const DrumScore s = blank_score(c.title, c.bars, c.tempo);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.tempoBpm, c.stored_tempo);
    EXPECT_EQ(s.durationMs, c.duration);
    EXPECT_TRUE(s.events.empty());
    EXPECT_EQ(s.timeSignature, (drum_score::TimeSignature{4, 4}));
  }
}

TEST(SessionDisplayTitle, FallsBackFromBlankTitleToSourceNameToDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> title;
    std::optional<std::string> source;
    std::string expected;
  };
  // Blank covers Unicode spaces too: U+00A0 beside a space and a tab still falls through to the
  // source name. A title with visible text comes back untouched, outer spaces included.
  const Case cases[] = {
      {"blank title", " \t\u00a0", "song.wav", "song.wav"},
      {"blanks kept", "  Funk  ", "song.wav", "  Funk  "},
      {"no score", std::nullopt, "song.wav", "song.wav"},
      {"nothing", std::nullopt, std::nullopt, "Untitled Groove"},
      {"blank title, no source", "   ", std::nullopt, "Untitled Groove"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionState s;
    if (c.title) {
      s.score.emplace();
      s.score->title = *c.title;
    }
    s.sourceName = c.source;
    EXPECT_EQ(s.display_title(), c.expected);
  }
}

TEST(SessionBarBeat, PositionsInBarsAndBeats) {
  struct Case {
    const char* name;
    std::optional<DrumScore> score;
    std::uint64_t t;
    BarBeat expected;
  };
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // At 120 BPM in 4/4 a beat lasts 500 ms, so 4750 ms is 9.5 beats: two full bars, then 1.5 beats
  // into bar 3, given as beat 2.5 because both counts start at 1. In 6/8 the beat is an eighth of
  // 250 ms and the bar 1500 ms. At 320 BPM a bar is 750 ms, so 3375 ms is 4.5 bars, giving bar 5,
  // beat 3.
  const Case cases[] = {
      {"no score", std::nullopt, 4750, {1, 1.0, 4}},
      {"start", score_at(120.0F), 0, {1, 1.0, 4}},
      {"4/4", score_at(120.0F), 4750, {3, 2.5, 4}},
      {"6/8 bar start", score_at(120.0F, 6, 8), 1500, {2, 1.0, 6}},
      {"6/8 second beat", score_at(120.0F, 6, 8), 1750, {2, 2.0, 6}},
      {"unclamped tempo", score_at(1000.0F), 3375, {5, 3.0, 4}},  // timed at 320 BPM
      // A zero numerator gives one-ms bars; the last bar must not wrap to 0.
      {"zero numerator", score_at(120.0F, 0, 4), kMax, {kMax, 1.0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionState s;
    s.score = c.score;
    const BarBeat got = s.bar_beat_at(c.t);
    EXPECT_EQ(got.bar, c.expected.bar);
    EXPECT_DOUBLE_EQ(got.beat, c.expected.beat);
    EXPECT_EQ(got.beatsPerBar, c.expected.beatsPerBar);
    // The score alone gives the same position.
    if (c.score) {
      EXPECT_EQ(bar_beat_of(*c.score, c.t), got);
    }
  }
}

TEST(SessionRecentPieces, PiecesStartedWithinTheWindowOnceEach) {
  SessionState s;
  EXPECT_TRUE(s.recent_pieces(1000, 120).empty());

  DrumScore score;
  auto add = [&](std::uint64_t at, DrumKitPiece piece) {
    DrumScoreEvent e;
    e.timestampMs = at;
    e.piece = piece;
    score.events.push_back(e);
  };
  // The times straddle the edges: at 1000 with a 120 ms window the lower bound is 880, so the
  // crash at 879 is out, the snare at 880 is in, and the ride at 1001 has not started yet.
  add(879, DrumKitPiece::crash);
  add(880, DrumKitPiece::snare);
  add(950, DrumKitPiece::kick);
  add(990, DrumKitPiece::snare);
  add(1001, DrumKitPiece::ride);
  s.score = score;
  // The snare starts at 880 and again at 990 but is listed once, at the place of its first hit,
  // ahead of the kick at 950.
  EXPECT_EQ(s.recent_pieces(1000, 120), (std::vector<DrumKitPiece>{DrumKitPiece::snare, DrumKitPiece::kick}));
  // A window reaching before the start takes everything from 0.
  EXPECT_EQ(s.recent_pieces(880, 5000), (std::vector<DrumKitPiece>{DrumKitPiece::crash, DrumKitPiece::snare}));
}

TEST(SessionStems, HasDrumsStemMatchesTheExactKind) {
  EXPECT_FALSE(with_stems({}, false).has_drums_stem());
  EXPECT_FALSE(with_stems({"other", "Drums", "drums "}, false).has_drums_stem());
  EXPECT_TRUE(with_stems({"other", "drums"}, false).has_drums_stem());
}

// ---- mixer presets ----

TEST(SessionMixerPreset, StemFlagsByKind) {
  using F = MixerPreset::StemFlags;
  // The first flag is mute, the second solo.
  constexpr F plays{false, false};
  constexpr F muted{true, false};
  constexpr F solo{false, true};
  struct Case {
    MixerPreset::Kind preset;
    F drums, other, full_mix;
  };
  // Only original lets full_mix play; the other four presets mute it, and they treat an unknown
  // kind the same way.
  const Case cases[] = {
      {MixerPreset::original, plays, plays, plays},  {MixerPreset::no_drums, muted, plays, muted},
      {MixerPreset::backing_synth, muted, plays, muted}, {MixerPreset::drums, solo, muted, muted},
      {MixerPreset::synth, muted, muted, muted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.preset));
    const MixerPreset p = c.preset;
    EXPECT_EQ(p.stem_mute_solo("drums"), c.drums);
    EXPECT_EQ(p.stem_mute_solo("other"), c.other);
    EXPECT_EQ(p.stem_mute_solo("full_mix"), c.full_mix);
    EXPECT_EQ(p.stem_mute_solo("Other"), c.full_mix);  // kinds match exactly
  }
}

TEST(SessionMixerPreset, FullSessionOffersAllAndDrumsSolosTheDrumStem) {
  SessionState s = with_stems({"drums", "other"}, true);
  for (MixerPreset p : MixerPreset::kAll) EXPECT_TRUE(p.is_available(s)) << int{p.kind()};

  // Starts from a mode other than audio, so the check below proves that apply sets it.
  s.auditionMode = AuditionMode::synth;
  MixerPreset(MixerPreset::drums).apply(s);
  EXPECT_FALSE(s.mixerState.stems[0].muted);
  EXPECT_TRUE(s.mixerState.stems[0].solo);
  EXPECT_TRUE(s.mixerState.stems[1].muted);
  EXPECT_FALSE(s.mixerState.stems[1].solo);
  EXPECT_TRUE(s.synthMuted);
  EXPECT_FALSE(s.synthSolo);
  EXPECT_EQ(s.auditionMode, AuditionMode::audio);
  EXPECT_EQ(s.mixerState.stems[0].volume, 0.7F);
  EXPECT_TRUE(MixerPreset(MixerPreset::drums).is_active(s));
  EXPECT_FALSE(MixerPreset(MixerPreset::original).is_active(s));
}

TEST(SessionMixerPreset, EachPresetIsActiveAfterItIsAppliedWhateverTheAuditionMode) {
  for (MixerPreset p : MixerPreset::kAll) {
    SCOPED_TRACE(int{p.kind()});
    SessionState s = with_stems({"drums", "other", "full_mix"}, true);
    // Both values differ from the defaults, so a preset that reset them would be caught.
    s.synthVolume = 0.3F;
    s.metronomeEnabled = true;
    p.apply(s);
    EXPECT_TRUE(p.is_active(s));
    EXPECT_EQ(s.synthVolume, 0.3F);
    EXPECT_TRUE(s.metronomeEnabled);
    // is_active does not depend on the audition mode, so changing it afterwards must not switch
    // the preset off.
    s.auditionMode = AuditionMode::blend;
    EXPECT_TRUE(p.is_active(s));
    // One stem flag off and the preset is no longer active.
    s.mixerState.stems[2].solo = !s.mixerState.stems[2].solo;
    EXPECT_FALSE(p.is_active(s));
  }
}

TEST(SessionMixerPreset, OnlyADrumsStemAndNoScore) {
  const SessionState before = with_stems({"drums"}, false);
  const auto available = [&](MixerPreset::Kind k) { return MixerPreset(k).is_available(before); };
  EXPECT_TRUE(available(MixerPreset::original));
  EXPECT_TRUE(available(MixerPreset::drums));
  for (auto k : {MixerPreset::no_drums, MixerPreset::backing_synth, MixerPreset::synth}) {
    SCOPED_TRACE(int{k});
    EXPECT_FALSE(available(k));
    SessionState s = before;
    MixerPreset(k).apply(s);
    // The whole session is compared, which proves that applying an unavailable preset changes
    // nothing.
    EXPECT_EQ(s, before);
    EXPECT_FALSE(MixerPreset(k).is_active(s));
  }
}

TEST(SessionMixerPreset, WithoutStemsAnUnmutedSynthIsActiveForSynth) {
  SessionState s = with_stems({}, true);
  const MixerPreset synth = MixerPreset::synth;
  EXPECT_TRUE(synth.is_available(s));
  EXPECT_FALSE(MixerPreset(MixerPreset::original).is_available(s));
  // With no stems to silence, the synth need not be soloed; being unmuted is enough.
  s.synthMuted = false;
  s.synthSolo = false;
  EXPECT_TRUE(synth.is_active(s));
  // Solo does not make up for mute: with both flags set the preset is not active.
  s.synthMuted = true;
  s.synthSolo = true;
  EXPECT_FALSE(synth.is_active(s));
  // With a stem the synth must be soloed.
  s = with_stems({"other"}, true);
  // After apply the preset would count as active; taking away solo alone must end that.
  MixerPreset(MixerPreset::synth).apply(s);
  s.synthSolo = false;
  EXPECT_FALSE(synth.is_active(s));
}

}  // namespace
