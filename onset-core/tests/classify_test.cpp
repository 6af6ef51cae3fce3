#include "onset_core/classify.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <limits>
#include <vector>

#include "frames.hpp"

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using onset_core::FrameFeatures;
using onset_core::OnsetContext;
using onset_core::PieceConfidence;
using onset_core::WindowAggregate;
namespace classify = onset_core::classify;
using frames::fill;

namespace onset_core {
void PrintTo(const PieceConfidence& p, std::ostream* os) { *os << drum_score::name_of(p.piece) << " " << p.confidence; }
}  // namespace onset_core

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kOnset = 10;  // aggregate window 9..13, tail window 17..26 at 44.1 kHz
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

using Frames = std::vector<FrameFeatures>;
using P = DrumKitPiece;

// A low end that rings on at 60 Hz after the onset, and a sub attack.
void kick_body(Frames& f) {
  f[kOnset].d_sub = 0.1F;
  f[kOnset].e_sub = 0.05F;
  fill(f, &FrameFeatures::e_sub, 17, 26, 0.05F);
  fill(f, &FrameFeatures::e_low, 17, 26, 0.02F);
  fill(f, &FrameFeatures::e_lowmid, 17, 26, 0.01F);
  fill(f, &FrameFeatures::peak_hz, 17, 26, 60.0F);
}

// A pitched body after the onset, without the kick's sub.
void tom_body(Frames& f, float tail_hz) {
  f[kOnset].d_low = 0.02F;
  f[kOnset].d_lowmid = 0.02F;
  f[kOnset].peak_ratio = 3.0F;
  fill(f, &FrameFeatures::e_low, 17, 26, 0.05F);
  fill(f, &FrameFeatures::peak_hz, 17, 26, tail_hz);
}

OnsetContext context(float v_low, float v_mid, float v_high) {
  OnsetContext c;
  c.v_low = v_low;
  c.v_mid = v_mid;
  c.v_high = v_high;
  c.has_low = v_low != 0.0F;
  c.has_mid = v_mid != 0.0F;
  c.has_high = v_high != 0.0F;
  return c;
}

struct Case {
  const char* name;
  std::function<void(Frames&)> build;
  OnsetContext context;
  std::vector<PieceConfidence> expected;
  float sensitivity = 0.62F;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Frames f = frames::blank(40);
    c.build(f);
    const auto got = classify::classify_onset(f, kOnset, c.context, kRate, c.sensitivity);
    EXPECT_EQ(std::vector<PieceConfidence>(got.pieces().begin(), got.pieces().end()), c.expected) << c.name;
  }
}

TEST(OnsetClassify, KickRules) {
  run({
      {"a ringing low end with a low peak is one kick", kick_body, context(0.5F, 0, 0), {{P::kick, 0.62F}}},
      {"a strong low peak keeps its confidence", kick_body, context(0.9F, 0, 0), {{P::kick, 0.9F}}},
      {"kick and snare from one onset",
       [](Frames& f) {
         kick_body(f);
         f[kOnset].d_himid = 0.2F;
         f[kOnset].d_lowmid = 0.05F;
       },
       context(0.5F, 0.7F, 0),
       {{P::kick, 0.62F}, {P::snare, 0.7F}}},
      {"a snare after a kick needs a mid peak",
       [](Frames& f) {
         kick_body(f);
         f[kOnset].d_himid = 0.2F;
         f[kOnset].d_lowmid = 0.05F;
       },
       context(0.5F, 0, 0),
       {{P::kick, 0.62F}}},
      {"the kick's own click is no snare",
       [](Frames& f) {
         kick_body(f);
         f[kOnset].d_himid = 0.04F;  // below 0.45 x low
         f[kOnset].d_lowmid = 0.05F;
       },
       context(0.5F, 0.7F, 0),
       {{P::kick, 0.62F}}},
      {"kick and hi-hat",
       [](Frames& f) {
         kick_body(f);
         f[kOnset].d_pres = 0.01F;
         f[kOnset].d_air = 0.01F;
       },
       context(0.5F, 0, 0.8F),
       {{P::kick, 0.62F}, {P::closed_hat, 0.8F}}},
      {"a faint hi-hat under a kick is dropped",
       [](Frames& f) {
         kick_body(f);
         f[kOnset].d_pres = 0.005F;
         f[kOnset].d_air = 0.005F;  // high 0.01 < 0.12 x low
       },
       context(0.5F, 0, 0.8F),
       {{P::kick, 0.62F}}},
      {"without a low peak the ringing low end is a fallback kick", kick_body, context(0, 0.3F, 0),
       {{P::kick, 0.3F}}},
  });
}

TEST(OnsetClassify, TomsFollowTheTailPitch) {
  const struct {
    float hz;
    DrumKitPiece piece;
  } rows[] = {{79.9F, P::snare},   {80.0F, P::low_tom},   {109.9F, P::low_tom}, {110.0F, P::mid_tom},
              {151.9F, P::mid_tom}, {152.0F, P::high_tom}, {290.0F, P::high_tom}, {290.1F, P::snare}};
  for (const auto& row : rows) {
    Frames f = frames::blank(40);
    tom_body(f, row.hz);
    const auto got = classify::classify_onset(f, kOnset, context(0.4F, 0.75F, 0), kRate, 0.62F);
    ASSERT_EQ(got.count, 1U) << row.hz;
    EXPECT_EQ(got.items[0], (PieceConfidence{row.piece, 0.75F})) << row.hz;
  }
  run({
      {"a tom needs a peaky low spectrum",
       [](Frames& f) {
         tom_body(f, 100.0F);
         f[kOnset].peak_ratio = 2.19F;
       },
       context(0.4F, 0.75F, 0),
       {{P::snare, 0.75F}}},
      {"a hi-hat quieter than the tom body is dropped",
       [](Frames& f) {
         tom_body(f, 100.0F);
         f[kOnset].d_pres = 0.01F;  // below 0.32 x body
       },
       context(0.4F, 0.75F, 0.6F),
       {{P::low_tom, 0.75F}}},
      {"tom and hi-hat",
       [](Frames& f) {
         tom_body(f, 100.0F);
         f[kOnset].d_pres = 0.02F;
       },
       context(0.4F, 0.75F, 0.6F),
       {{P::low_tom, 0.75F}, {P::closed_hat, 0.6F}}},
      {"a low peak without a kick opens the snare stage",
       [](Frames& f) { f[kOnset].d_lowmid = 0.05F; },
       context(0.3F, 0, 0),
       {{P::snare, 0.55F}}},
  });
}

// Snare with hi-hat band attacks; the RMS rise of the low mids keeps the
// hi-hat from masking it.
void snare_with_air(Frames& f, float air_ratio) {
  f[kOnset].d_lowmid = 0.05F;
  f[kOnset].d_himid = 0.02F;
  f[kOnset].d_pres = 0.01F;
  f[kOnset].d_air = 0.01F;
  f[kOnset].dr_lowmid = 0.1F;
  f[kOnset].dr_himid = 0.01F;
  f[kOnset].dr_air = 0.01F * air_ratio;
}

TEST(OnsetClassify, SnareAndHiHat) {
  OnsetContext with_ref = context(0, 0.6F, 0.7F);
  with_ref.hat_ref = 0.01F;
  OnsetContext high_ref = with_ref;
  high_ref.hat_ref = 0.02F;
  run({
      {"air ratio 2.7 passes at sensitivity 1", [](Frames& f) { snare_with_air(f, 2.7F); }, context(0, 0.6F, 0.7F),
       {{P::snare, 0.6F}, {P::closed_hat, 0.7F}}, 1.0F},
      {"air ratio 2.7 fails at sensitivity 0", [](Frames& f) { snare_with_air(f, 2.7F); }, context(0, 0.6F, 0.7F),
       {{P::snare, 0.6F}}, 0.0F},
      {"air at the hi-hat reference level", [](Frames& f) { snare_with_air(f, 1.0F); }, with_ref,
       {{P::snare, 0.6F}, {P::closed_hat, 0.7F}}},
      {"air below the hi-hat reference level", [](Frames& f) { snare_with_air(f, 1.0F); }, high_ref,
       {{P::snare, 0.6F}}},
      {"a weak mid peak still gives the snare 0.55", [](Frames& f) { snare_with_air(f, 1.0F); }, context(0, 0.3F, 0),
       {{P::snare, 0.55F}}},
      {"a tonal upper-mid attack is a snare",
       [](Frames& f) {
         f[kOnset].d_himid = 0.02F;
         f[kOnset].flat_himid = 0.24F;
       },
       context(0, 0.6F, 0),
       {{P::snare, 0.6F}}},
      {"a hi-hat masks the snare",
       [](Frames& f) {
         snare_with_air(f, 1.0F);
         f[kOnset].dr_lowmid = 0.01F;
         f[kOnset].r_himid = 0.01F;
         f[kOnset].r_lowmid = 0.01F;
         f[kOnset].r_air = 0.02F;
       },
       context(0, 0.6F, 0.7F),
       {{P::closed_hat, 0.7F}}},
      {"louder low mids unmask it",
       [](Frames& f) {
         snare_with_air(f, 1.0F);
         f[kOnset].dr_lowmid = 0.01F;
         f[kOnset].r_himid = 0.01F;
         f[kOnset].r_lowmid = 0.02F;
       },
       context(0, 0.6F, 0.7F),
       {{P::snare, 0.6F}}},
  });
}

TEST(OnsetClassify, FallbackAlwaysNamesOnePiece) {
  run({
      {"weak mids: snare",
       [](Frames& f) {
         f[kOnset].d_lowmid = 0.001F;
         f[kOnset].d_himid = 0.001F;
       },
       context(0, 0.4F, 0),
       {{P::snare, 0.4F}}},
      {"weak sub below 84 Hz: kick",
       [](Frames& f) {
         f[kOnset].d_sub = 0.002F;
         f[kOnset].peak_hz = 50.0F;
       },
       context(0, 0.4F, 0),
       {{P::kick, 0.4F}}},
      {"NaN confidence gives way to the other",
       [](Frames& f) {
         f[kOnset].d_sub = 0.002F;
         f[kOnset].peak_hz = 50.0F;
       },
       [] {
         OnsetContext c = context(0, 0.4F, 0);
         c.v_low = kNan;
         return c;
       }(),
       {{P::kick, 0.4F}}},
      {"weak highs: hi-hat", [](Frames& f) { f[kOnset].d_pres = 0.001F; }, context(0, 0, 0.5F),
       {{P::closed_hat, 0.5F}}},
      {"nothing at all", [](Frames&) {}, OnsetContext{}, {{P::kick, 0.0F}}},
  });
}

TEST(OnsetClassify, CymbalClass) {
  const struct {
    const char* name;
    float level;  // e_pres after the attack, relative to 1.0 at the onset
    WindowAggregate a;
    bool kick;
    float hat_top;
    DrumKitPiece expected;
  } rows[] = {
      {"loud, long and bright in the upper mids", 0.5F, {.r_pres = 1, .r_air = 1, .d_pres = 0.02F, .dr_himid = 0.5F, .dr_air = 1},
       false, 0.02F, P::crash},
      {"not as loud as the loudest hats", 0.5F, {.r_pres = 1, .r_air = 1, .d_pres = 0.02F, .dr_himid = 0.5F, .dr_air = 1},
       false, 0.03F, P::ride},
      {"upper mids too weak for a crash", 0.5F, {.r_pres = 1, .r_air = 1, .d_pres = 0.02F, .dr_himid = 0.4F, .dr_air = 1},
       false, 0.02F, P::ride},
      {"long with a kick", 0.45F, {.r_pres = 0.65F, .r_air = 1, .flat_pres = 0.7F}, true, 0.02F, P::crash},
      {"long without a kick", 0.45F, {.r_pres = 0.65F, .r_air = 1, .flat_pres = 0.7F}, false, 0.02F, P::open_hat},
      {"tonal presence band", 0.3F, {.r_pres = 0.1F, .r_air = 1, .flat_pres = 0.6F}, false, 0.02F, P::ride},
      {"noisy presence band", 0.3F, {.r_pres = 0.1F, .r_air = 1, .flat_pres = 0.62F}, false, 0.02F, P::open_hat},
      {"short open", 0.21F, {.r_pres = 0.1F, .r_air = 1, .flat_pres = 1}, false, 0.02F, P::open_hat},
      {"between open and pedal", 0.15F, {.r_pres = 0.1F, .r_air = 1, .flat_pres = 1}, false, 0.02F, P::closed_hat},
      {"dull and short", 0.05F, {.r_himid = 0.2F, .r_air = 0.1F, .centroid_hz = 5000}, false, 0.02F, P::pedal_hat},
      {"short but bright", 0.05F, {.r_himid = 0.2F, .r_air = 0.1F, .centroid_hz = 5800}, false, 0.02F, P::closed_hat},
      {"silent", 0.0F, {}, false, 0.02F, P::closed_hat},
  };
  for (const auto& row : rows) {
    Frames f = frames::blank(60);
    f[5].e_pres = 1.0F;
    fill(f, &FrameFeatures::e_pres, 6, 59, row.level);
    EXPECT_EQ(classify::cymbal_class(f, 5, row.a, row.kick, row.hat_top, kRate), row.expected) << row.name;
  }
}

TEST(OnsetClassify, HighDecay) {
  Frames f = frames::blank(60);
  f[5].e_pres = 1.0F;
  fill(f, &FrameFeatures::e_air, 6, 59, 0.5F);
  // 60..145 ms after frame 5 are frames 15..30.
  EXPECT_FLOAT_EQ(classify::high_decay(f, 5, 60, 145, kRate), 0.5F);
  // A new attack ends the walk before it.
  fill(f, &FrameFeatures::e_air, 21, 59, 1.0F);
  EXPECT_FLOAT_EQ(classify::high_decay(f, 5, 60, 145, kRate), 0.5F);
  // Louder tails are held at twice the attack.
  Frames loud = frames::blank(60);
  fill(loud, &FrameFeatures::e_pres, 5, 7, 1.0F);
  fill(loud, &FrameFeatures::e_pres, 8, 59, 3.0F);
  EXPECT_EQ(classify::high_decay(loud, 5, 60, 145, kRate), 2.0F);
  // Too close to the end for a window, and silence.
  EXPECT_EQ(classify::high_decay(f, 50, 60, 145, kRate), 0.0F);
  EXPECT_EQ(classify::high_decay(frames::blank(60), 5, 60, 145, kRate), 0.0F);
}

TEST(OnsetClassify, Articulation) {
  const struct {
    DrumKitPiece piece;
    std::uint8_t velocity;
    float flat_pres;  // of the onset frame
    float level;      // high band after the attack
    DrumArticulation expected;
  } rows[] = {
      {P::ride, 100, 0.41F, 0.0F, DrumArticulation::bell},
      {P::ride, 120, 0.41F, 0.5F, DrumArticulation::bell},
      {P::ride, 100, 0.42F, 0.0F, DrumArticulation::normal},
      {P::ride, 120, 0.42F, 0.0F, DrumArticulation::accent},
      {P::ride, 100, 0.41F, 0.6F, DrumArticulation::normal},
      {P::crash, 100, 0.1F, 0.0F, DrumArticulation::normal},
      {P::snare, 48, 1.0F, 0.0F, DrumArticulation::ghost},
      {P::snare, 49, 1.0F, 0.0F, DrumArticulation::normal},
      {P::snare, 112, 1.0F, 0.0F, DrumArticulation::accent},
      {P::kick, 30, 1.0F, 0.0F, DrumArticulation::normal},
      {P::closed_hat, 111, 1.0F, 0.0F, DrumArticulation::normal},
      {P::closed_hat, 112, 1.0F, 0.0F, DrumArticulation::accent},
      {P::high_tom, 126, 1.0F, 0.0F, DrumArticulation::accent},
  };
  for (const auto& row : rows) {
    Frames f = frames::blank(60);
    f[5].e_air = 1.0F;
    fill(f, &FrameFeatures::e_air, 6, 59, row.level);
    f[5].flat_pres = row.flat_pres;
    f[6].flat_pres = 0.1F;  // only the onset frame's own flatness counts
    EXPECT_EQ(classify::articulation(row.piece, row.velocity, f, 5, kRate), row.expected)
        << drum_score::name_of(row.piece) << " " << int{row.velocity};
  }
}

TEST(OnsetClassify, HitLength) {
  const auto steady = [](std::size_t count) {
    Frames f = frames::blank(count);
    for (FrameFeatures& x : f) x.e_sub = x.e_low = x.e_lowmid = x.e_himid = x.e_pres = x.e_air = 1.0F;
    return f;
  };
  const struct {
    const char* name;
    DrumKitPiece piece;
    Frames frames;
    std::size_t n;
    std::uint32_t rate;
    std::uint64_t ms;
  } rows[] = {
      {"kick rings its whole 36 frames", P::kick, steady(200), 10, kRate, 203},
      {"low tom like the kick", P::low_tom, steady(200), 10, kRate, 203},
      {"mid tom", P::mid_tom, steady(200), 10, kRate, 203},
      {"snare", P::snare, steady(200), 10, kRate, 104},
      {"closed hat", P::closed_hat, steady(200), 10, kRate, 104},
      {"pedal hat", P::pedal_hat, steady(200), 10, kRate, 104},
      {"open hat", P::open_hat, steady(200), 10, kRate, 337},
      {"ride", P::ride, steady(200), 10, kRate, 644},
      {"crash", P::crash, steady(200), 10, kRate, 644},
      {"cut by the end of the audio", P::kick, steady(31), 10, kRate, 116},
      {"last frame", P::ride, steady(31), 30, kRate, 28},
      {"at most 2000 ms", P::crash, steady(10), 0, 100, 2000},
  };
  for (const auto& row : rows)
    EXPECT_EQ(classify::hit_length_ms(row.piece, row.frames, row.n, row.rate), row.ms) << row.name;

  // The measure falls below 0.16 of the onset's three frames on: 17 ms, held at 28.
  Frames f = steady(200);
  fill(f, &FrameFeatures::e_sub, 13, 199, 0.1F);
  fill(f, &FrameFeatures::e_low, 13, 199, 0.059F);
  EXPECT_EQ(classify::hit_length_ms(P::kick, f, 10, kRate), 28U);
  // Exactly 0.16 of it is not below: the walk goes on to frame 19 (9 x 5.8 ms).
  fill(f, &FrameFeatures::e_low, 13, 18, 0.22F);
  fill(f, &FrameFeatures::e_sub, 13, 18, 0.1F);
  fill(f, &FrameFeatures::e_low, 19, 199, 0.0F);
  EXPECT_EQ(classify::hit_length_ms(P::kick, f, 10, kRate), 52U);
}

TEST(OnsetClassify, WindowAggregate) {
  Frames f = frames::blank(6);
  for (std::size_t k = 0; k < f.size(); ++k) {
    f[k].d_low = 0.1F * static_cast<float>(k);
    f[k].r_air = static_cast<float>(10 - k);
    f[k].centroid_hz = 1000.0F * static_cast<float>(k);
  }
  f[2].time_rms = 0.5F;
  f[4].time_rms = 0.5F;
  f[3].flat_pres = 0.4F;
  f[4].flat_pres = 0.3F;
  f[5].flat_pres = 0.1F;  // outside the window of frame 1

  const WindowAggregate at1 = classify::window_aggregate(f, 1);  // frames 0..4
  EXPECT_FLOAT_EQ(at1.d_low, 0.0F + 0.1F + 0.2F + 0.3F + 0.4F);
  EXPECT_EQ(at1.r_air, 10.0F);
  EXPECT_EQ(at1.centroid_hz, 2000.0F);  // the earliest of the loudest
  EXPECT_EQ(at1.flat_pres, 0.3F);

  const WindowAggregate at4 = classify::window_aggregate(f, 4);  // frames 3..5
  EXPECT_EQ(at4.centroid_hz, 4000.0F);                           // the onset frame wins a tie
  EXPECT_EQ(at4.flat_pres, 0.1F);
  EXPECT_EQ(at4.r_air, 7.0F);

  EXPECT_EQ(classify::window_aggregate(frames::blank(3), 0).flat_pres, 1.0F);
}

}  // namespace
