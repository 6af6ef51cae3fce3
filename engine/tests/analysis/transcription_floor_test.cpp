// Quality floor of the whole transcription: grooves played on sampled kits
// (alone and under a bass and chords) and on the synthetic voices, at tempos
// that are no whole number of analysis steps, and played without a click. A
// regression in onset detection, classification, tempo or quantisation that
// costs a few hits fails here. The floors sit a few points below what
// transcription_eval measures for exactly these songs; raise them when the
// analysis improves.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <string>

#include "../support/kit_render.hpp"
#include "../support/onset_match.hpp"
#include "drum_render.hpp"
#include "engine/analysis/pipeline.hpp"
#include "onset_core/percussion.hpp"

namespace {

using engine::domain::InputKind;

struct Floor {
  double onset_f, piece_f;  // raw analysis and quantised score alike
  double false_share = 0.05;  // mixes: of the kicks and snares found, at most this many not in the drums
};

void expect_floor(const std::vector<drum_score::DrumScoreEvent>& truth, const pcm_core::AudioBuffer& audio, bool mix,
                  double true_bpm, Floor floor, bool drifts = false) {
  engine::domain::AnalysisOptions options;
  options.autoSeparate = false;
  const auto outcome = engine::analysis::transcribe_drums(audio, mix ? InputKind::audio_mix : InputKind::drum_stem,
                                                          "Floor", options, std::nullopt, std::nullopt, {}, {});
  ASSERT_TRUE(outcome.ready()) << (outcome.failure() ? *outcome.failure() : "cancelled");
  const auto raw = onset_core::percussion::analyze_drums(audio, {34, options.sensitivity, !mix});
  ASSERT_TRUE(raw.has_value());
  const auto& score = outcome.result()->score;
  for (const auto* hits : {&raw->hits, &score.events}) {
    SCOPED_TRACE(hits == &raw->hits ? "raw hits" : "quantised score");
    const auto onset = drum_render::count_onsets(truth, *hits, 50, false);
    const auto piece = drum_render::count_onsets(truth, *hits, 50, true);
    EXPECT_GE(onset.f(), floor.onset_f) << onset.matched << " of " << onset.truth << " true, " << onset.detected
                                        << " found";
    EXPECT_GE(piece.f(), floor.piece_f) << piece.matched << " of " << piece.truth << " true, " << piece.detected
                                        << " found";
  }
  if (mix) {
    // The bass and chords' notes are no kicks or snares: few of those found
    // are not in the drums.
    std::uint64_t found = 0, real = 0;
    std::vector<drum_score::DrumScoreEvent> kicks_snares;
    for (const auto& h : score.events)
      if (h.piece == drum_score::DrumKitPiece::kick || h.piece == drum_score::DrumKitPiece::snare)
        kicks_snares.push_back(h);
    found = kicks_snares.size();
    real = drum_render::match_onsets(truth, kicks_snares, 50, true).size();
    EXPECT_LE(static_cast<double>(found - real), floor.false_share * static_cast<double>(found)) << found - real << " of " << found << " kicks and snares are not in the drums";
  }
  // The sixteenth grid of the found tempo stays within 20 ms of the true one
  // over the whole song; where the tempo drifts, no grid does, and the tempo
  // is the mean one to within 1 % (the grid fit follows the drift).
  const double span = static_cast<double>(truth.back().timestampMs - truth.front().timestampMs);
  if (drifts)
    EXPECT_NEAR(score.tempoBpm, true_bpm, 0.01 * true_bpm);
  else
    EXPECT_LE(std::fabs(score.tempoBpm - true_bpm) / true_bpm * span, 20.0) << "tempo " << score.tempoBpm;
}

struct SongFloor {
  const char* kit;
  const char* groove;
  bool mix;
  double bpm;
  Floor floor;
};

// Each song rendered on its kit (its tempo drifting by `drift`) against its floor.
void expect_song_floors(std::span<const SongFloor> cases, double drift = 0.0) {
  for (const auto& c : cases) {
    const auto song = kit_render::render_song(c.kit, c.groove, c.mix, TEST_KIT_CACHE, c.bpm, drift);
    ASSERT_TRUE(song.has_value()) << song.error();
    SCOPED_TRACE(song->name);
    expect_floor(song->truth, song->audio, c.mix, song->tempo_bpm, c.floor, drift > 0.0);
  }
}

TEST(TranscriptionFloor, SampledKits) {
  const SongFloor cases[] = {
      // Measured onset F and piece F, for the raw hits and the quantised score
      // alike: 0.964 0.932, 0.996 0.996, 0.954 0.954, 0.990 0.990, 0.987 0.981;
      // mixes 0.889 0.831, 0.979 0.971.
      {"bja", "funk", false, 96, {0.95, 0.92}},
      {"bja", "rock", false, 137, {0.98, 0.98}},
      {"colombo", "funk", false, 100, {0.94, 0.94}},
      {"colombo", "rock", false, 96, {0.97, 0.97}},
      {"bja", "six8", false, 100, {0.97, 0.97}},
      {"bja", "funk", true, 100, {0.87, 0.82}},
      {"colombo", "rock", true, 137, {0.96, 0.95}},
      // Slow songs, whose tempo once came out doubled: measured 0.971 0.947,
      // 0.987 0.987; mix 0.990 0.933.
      {"colombo", "funk", false, 72, {0.95, 0.93}},
      {"bja", "six8", false, 72, {0.96, 0.96}},
      {"colombo", "rock", true, 60, {0.96, 0.90}},
      // Doubled too while ghost notes measured as loud as some accents
      // (0.972 0.967, 0.963 0.963) or while a grid that leaves hits between
      // its steps set the timing noise the true one had to meet (mix 0.881
      // 0.881); halved when the envelope locked onto three beats (mix 0.893
      // 0.893).
      {"synthetic", "funk", false, 66, {0.95, 0.95}},
      {"freepats", "funk", false, 78, {0.94, 0.94}},
      {"colombo", "ride", true, 78, {0.87, 0.87}},
      {"colombo", "ride", true, 196, {0.87, 0.87}},
      // A stroke every two beats, the accompaniment alone between (0.838
      // 0.730): bass notes there were taken for toms, the tempo for 150; with
      // no hat stroke near, some rides are heard as open hats. Of its eleven
      // kicks and snares found, five are chords' onsets still.
      {"colombo", "solo", true, 100, {0.80, 0.69, 0.5}},
  };
  expect_song_floors(cases);
}

TEST(TranscriptionFloor, SongsPlayedWithoutAClick) {
  // The tempo follows one sine period over the song, 3 % up and down: one
  // grid for the whole song lies up to a whole step off the hits in places.
  // Measured onset F and piece F, raw and quantised alike: 0.959 0.931,
  // 0.990 0.987, 0.978 0.978; mixes 0.983 0.964, 0.975 0.975.
  const SongFloor cases[] = {
      {"bja", "funk", false, 100, {0.93, 0.89}},     {"colombo", "rock", false, 120, {0.97, 0.97}},
      {"freepats", "six8", false, 96, {0.96, 0.95}}, {"colombo", "rock", true, 120, {0.96, 0.94}},
      {"bja", "fills", true, 137, {0.95, 0.95}},
  };
  expect_song_floors(cases, 0.03);
}

// A mix's accompaniment alone, its drums taken out: whatever is found there
// is a hit on the bass's and the chords' notes. Where the drums rest a bass
// note rang like a tom: 135, 99, 138 and 124 toms a minute in these, 67, 0,
// 40 and 0 once toms with no other piece near them are dropped.
TEST(TranscriptionFloor, TheAccompanimentAloneIsHeardAsFewToms) {
  const struct {
    const char* kit;
    const char* groove;
    double bpm;
    double toms_per_minute;
  } cases[] = {
      {"colombo", "rock", 120, 70},
      {"bja", "funk", 100, 10},
      {"freepats", "fills", 112, 70},
      {"synthetic", "toms", 150, 10},
  };
  for (const auto& c : cases) {
    const auto mix = kit_render::render_song(c.kit, c.groove, true, TEST_KIT_CACHE, c.bpm);
    const auto stem = kit_render::render_song(c.kit, c.groove, false, TEST_KIT_CACHE, c.bpm);
    ASSERT_TRUE(mix.has_value() && stem.has_value()) << c.kit << "/" << c.groove;
    const pcm_core::AudioBuffer alone = kit_render::accompaniment(*mix, *stem);
    const auto found = onset_core::percussion::analyze_drums(alone, {34, 0.62F, false});
    ASSERT_TRUE(found.has_value());
    const auto toms = std::ranges::count_if(found->hits, [](const drum_score::DrumScoreEvent& e) {
      return e.piece == drum_score::DrumKitPiece::low_tom || e.piece == drum_score::DrumKitPiece::mid_tom ||
             e.piece == drum_score::DrumKitPiece::high_tom;
    });
    const double minutes = static_cast<double>(alone.duration_ms()) / 60000.0;
    EXPECT_LE(static_cast<double>(toms) / minutes, c.toms_per_minute) << c.kit << "/" << c.groove << ": " << toms << " toms";
  }
}

// Every piece's F pooled over songs that play it often: fills over three and
// four toms, ride patterns with the bell and the foot's hat under them, hats
// that open and close. The kit's own tempos are moved, so these are not the
// songs the decisions were fitted on. `stem` and `mix` are the floors of the
// quantised score's pieces on the drum stems and under the accompaniment.
struct PieceFloor {
  drum_score::DrumKitPiece piece;
  double stem, mix;
};

void expect_piece_floors(std::span<const PieceFloor> floors) {
  struct Played {
    const char* kit;
    const char* groove;
    double bpm;
  };
  static constexpr Played kSongs[] = {
      {"bja", "toms", 118},     {"colombo", "toms", 110},  {"freepats", "toms", 98},  {"bja", "fills", 160},
      {"bja", "bell", 94},      {"colombo", "bell", 134},  {"freepats", "bell", 122}, {"bja", "ride", 90},
      {"colombo", "ride", 106}, {"bja", "hats", 112},      {"colombo", "hats", 110},  {"freepats", "hats", 122},
  };
  for (const bool mix : {false, true}) {
    SCOPED_TRACE(mix ? "mixes" : "drum stems");
    std::array<drum_render::OnsetCounts, drum_score::kPieceCount> counts{};
    for (const auto& s : kSongs) {
      const auto song = kit_render::render_song(s.kit, s.groove, mix, TEST_KIT_CACHE, s.bpm);
      ASSERT_TRUE(song.has_value()) << song.error();
      engine::domain::AnalysisOptions options;
      options.autoSeparate = false;
      const auto outcome = engine::analysis::transcribe_drums(
          song->audio, mix ? InputKind::audio_mix : InputKind::drum_stem, "Floor", options, std::nullopt, std::nullopt,
          {}, {});
      ASSERT_TRUE(outcome.ready()) << song->name;
      const auto& found = outcome.result()->score.events;
      for (std::size_t k = 0; k < drum_score::kPieceCount; ++k) {
        const auto of_piece = [k](const std::vector<drum_score::DrumScoreEvent>& events) {
          std::vector<drum_score::DrumScoreEvent> out;
          for (const auto& e : events)
            if (static_cast<std::size_t>(e.piece) == k) out.push_back(e);
          return out;
        };
        counts[k] += drum_render::count_onsets(of_piece(song->truth), of_piece(found), 50, true);
      }
    }
    for (const PieceFloor& f : floors) {
      const auto& c = counts[static_cast<std::size_t>(f.piece)];
      EXPECT_GE(c.f(), mix ? f.mix : f.stem) << drum_score::name_of(f.piece) << ": " << c.matched << " of "
                                             << c.truth << " true, " << c.detected << " found";
    }
  }
}

TEST(TranscriptionFloor, EveryPiece) {
  // Measured on the stems: kick 0.997, snare 0.969, closed hat 0.777, open hat
  // 0.952, pedal hat 0.635, ride 0.980, crash 0.937, toms 0.969 0.964 1.000;
  // mixes 0.960, 0.930, 0.791, 0.914, 0.669, 0.968, 0.983, 0.932 0.886 0.959.
  // Colombo's and BJA's foot is their closed hat at half gain, scored as a
  // closed hat; its place in the groove names it the foot.
  using P = drum_score::DrumKitPiece;
  const PieceFloor floors[] = {
      {P::kick, 0.95, 0.92},     {P::snare, 0.94, 0.90}, {P::closed_hat, 0.74, 0.77}, {P::open_hat, 0.92, 0.87},
      {P::pedal_hat, 0.60, 0.63}, {P::ride, 0.95, 0.94}, {P::crash, 0.90, 0.95},      {P::low_tom, 0.93, 0.89},
      {P::mid_tom, 0.93, 0.84},  {P::high_tom, 0.96, 0.93},
  };
  expect_piece_floors(floors);
}

TEST(TranscriptionFloor, SyntheticVoices) {
  for (const bool mix : {false, true}) {
    SCOPED_TRACE(mix ? "mix with bass and keys" : "drum stem");
    const drum_render::Render render = drum_render::floor_test_render(mix);
    // Measured 0.949 0.854 and 0.904 0.840. The synthetic chords' pure
    // partials are harder than instruments: some kicks and snares are theirs.
    expect_floor(render.truth, render.audio, mix, 160.0, mix ? Floor{0.85, 0.81, 0.2} : Floor{0.91, 0.79});
  }
}

}  // namespace
