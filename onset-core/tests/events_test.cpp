/*
 * Checks the stages that turn onset curves and per-frame features into timed drum hits, with
 * hand-made input for each stage so that a failure points to one of them. Peak picking runs on
 * short curves, timing on raw samples, emission on classifications made up in the test, and the
 * renaming of toms and cymbals on small songs laid out as table rows. The renaming calls change
 * the classified list in place and read a second list beside it, so a test fills both in the same
 * order. Pieces keep the order they were pushed in, and the assertions look them up by index.
 */
#include "onset_core/events.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <vector>

#include "frames.hpp"

using drum_score::DrumEventSource;
using drum_score::DrumKitPiece;
using drum_score::DrumScoreEvent;
using onset_core::FrameFeatures;
using onset_core::OnsetOptions;
using onset_core::OnsetPeak;
namespace events = onset_core::events;
using frames::fill;

namespace onset_core {
// GoogleTest finds this printer through the namespace of its argument, so it has to live in
// onset_core beside OnsetPeak; moved into the anonymous namespace below it would not be picked up.
void PrintTo(const OnsetPeak& p, std::ostream* os) {
  *os << "frame " << p.frame << " value " << p.value << " confidence " << p.confidence;
}
}  // namespace onset_core

namespace {

// Frames start 256 samples apart, about 5.8 ms at this rate. The expected milliseconds follow from
// that: frame 20 starts at sample 5120, which is 116.1 ms and rounds to 116.
constexpr std::uint32_t kRate = 44100;

// Names a single pitch without regard to other strokes. The tom table uses it for the name a
// stroke starts with, before the grouping may change it.
DrumKitPiece classify_tom(float hz) { return onset_core::classify::tom_for_pitch(hz); }

// Drops value and confidence so that a table row can state its expectation as bare frame numbers.
// The order of the peaks is kept and therefore compared too.
std::vector<std::uint64_t> peak_frames(const std::vector<OnsetPeak>& peaks) {
  std::vector<std::uint64_t> out;
  for (const OnsetPeak& p : peaks) out.push_back(p.frame);
  return out;
}

// Builds a curve that sits at base except at the listed frames. Positions are not checked, so they
// must be below length; one listed twice keeps its later value.
std::vector<float> spikes(std::size_t length, std::initializer_list<std::pair<std::size_t, float>> at,
                          float base = 0.0F) {
  std::vector<float> c(length, base);
  for (const auto& [i, v] : at) c[i] = v;
  return c;
}

// The low curve's parameters for the mix: 64 ms spacing (11 frames), 1.05, 0.14.
std::vector<OnsetPeak> low_peaks(const std::vector<float>& c, float factor = 1.05F) {
  // The fourth argument is the sensitivity and the fifth scales the threshold. 64 ms is 2822
  // samples, or 11.02 steps of 256, hence the 11 frames.
  return events::pick_peaks(c, kRate, 64, 0.62F, factor, 0.14F);
}

// Two rules meet in these rows. A peak must hold its own against the two frames on either side,
// and peaks closer than 11 frames compete, where the later one wins only if it is strictly
// stronger.
TEST(OnsetPeaks, LocalMaximaAndSpacing) {
  const struct {
    const char* name;
    std::vector<float> curve;
    // In the row with spikes at 10, 15 and 24, frame 15 first replaces 10. Frame 24 is then
    // measured from 15, only 9 frames back, and being stronger replaces it in turn, so one peak is
    // left. Measured from frame 10 it would be 14 frames away, and both 15 and 24 would stay.
    std::vector<std::uint64_t> frames;
  } cases[] = {
      {"too quiet", spikes(60, {{30, 0.0149F}}), {}},
      {"too short", {0.0F, 1.0F}, {}},
      {"one spike", spikes(60, {{30, 1.0F}}), {30}},
      {"11 frames apart: both", spikes(60, {{10, 1.0F}, {21, 1.0F}}), {10, 21}},
      {"closer: the weaker later one is dropped", spikes(60, {{10, 1.0F}, {15, 0.5F}}), {10}},
      {"closer: an equal later one is dropped", spikes(60, {{10, 1.0F}, {15, 1.0F}}), {10}},
      {"closer: a stronger later one replaces", spikes(60, {{10, 1.0F}, {15, 2.0F}}), {15}},
      {"the distance runs from the replacing peak", spikes(60, {{10, 1.0F}, {15, 2.0F}, {24, 3.0F}}), {24}},
      {"a plateau peaks on its first frame", spikes(60, {{2, 0.5F}, {3, 1.0F}, {4, 1.0F}}), {3}},
      {"a higher value two frames before hides a peak", spikes(60, {{1, 2.0F}, {2, 0.1F}, {3, 1.0F}}), {1}},
      {"the first frame peaks out of the silence before it", spikes(60, {{0, 1.0F}}), {0}},
      {"a first-frame plateau peaks on the first frame", spikes(60, {{0, 1.0F}, {1, 1.0F}}), {0}},
      {"a first frame below the next is no peak", spikes(60, {{0, 0.5F}, {1, 1.0F}}), {1}},
      {"a first frame below the one two after is no peak", spikes(60, {{0, 1.0F}, {2, 2.0F}}), {2}},
      {"a first frame far above the rest leaves their floor", spikes(60, {{0, 1.0F}, {30, 0.1F}}), {0, 30}},
      {"the last frame is never a peak", spikes(60, {{59, 1.0F}}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(peak_frames(low_peaks(c.curve)), c.frames) << c.name;
}

TEST(OnsetPeaks, ConfidenceAndThreshold) {
  // A lone spike over silence gets 0.98, the same value to which emit_hits lowers larger
  // confidences.
  const auto strong = low_peaks(spikes(60, {{30, 1.0F}}));
  ASSERT_EQ(strong.size(), 1U);
  EXPECT_EQ(strong[0], (OnsetPeak{30, 1.0F, 0.98F}));
  // On a floor of 0.1, a rise to 0.2 needs the isolated stem's lower factor.
  const std::vector<float> bump = spikes(60, {{30, 0.2F}}, 0.1F);
  EXPECT_TRUE(low_peaks(bump).empty());
  // The factor comes to 0.903, which brings the threshold under the bump's 0.2 where 1.05 kept it
  // out of reach.
  const auto isolated = low_peaks(bump, 1.05F * 0.86F);
  ASSERT_EQ(isolated.size(), 1U);
  EXPECT_EQ(isolated[0].frame, 30U);
  // A bump of twice its floor counts as a weaker find than a spike out of silence, so its
  // confidence is held between bounds below 0.98.
  EXPECT_GE(isolated[0].confidence, 0.28F);
  EXPECT_LT(isolated[0].confidence, 0.98F);
  // A higher sensitivity lowers the threshold.
  EXPECT_TRUE(events::pick_peaks(bump, kRate, 64, 0.0F, 0.86F, 0.14F).empty());
  // Sensitivity outweighs the factor here: at 0.0 the bump fails even with 0.86, lower than the
  // 0.903 that let it through above, and at 1.0 it passes even with 1.05.
  EXPECT_EQ(events::pick_peaks(bump, kRate, 64, 1.0F, 1.05F, 0.14F).size(), 1U);
}

// The onset is the first sample in the frame's window of 1024 whose magnitude reaches 18 % of the
// window's peak, turned into rounded milliseconds. Frame 2 covers samples 512 to 1535. A silent
// window has no peak to measure against and falls back to its start, 11.6 ms.
TEST(OnsetTime, FirstSampleAtEighteenPercent) {
  std::vector<float> mono(5000, 0.0F);
  EXPECT_EQ(events::onset_time_ms(mono, 2, kRate), 12U);  // silent: the frame start, 512 samples
  // Against the peak of 1.0 at sample 1500 the level to reach is 0.18. The 0.17 falls just short,
  // while the negative sample counts because magnitudes are compared. 1100 / 44.1 gives 24.9 ms,
  // rounded to 25.
  mono[1000] = 0.17F;
  mono[1100] = -0.18F;
  mono[1500] = 1.0F;
  EXPECT_EQ(events::onset_time_ms(mono, 2, kRate), 25U);  // sample 1100, exactly 18 %
  // Frame 5 starts after samples 1000 and 1100, so only the peak itself is left to find, at 34.0
  // ms.
  EXPECT_EQ(events::onset_time_ms(mono, 5, kRate), 34U);  // sample 1500 of 1280..2303
  // The window is cut at the end of the samples.
  EXPECT_EQ(events::onset_time_ms(mono, 19, kRate), 110U);
  // Frame 19 starts at sample 4864 and would run to 5887, but only 136 samples are there. While
  // they are silent the answer is the frame start, 110.3 ms. A value in the very last one moves it
  // to 113.4 ms, so the cut window has to include that sample.
  mono[4999] = 0.5F;
  EXPECT_EQ(events::onset_time_ms(mono, 19, kRate), 113U);
}

// The part of an event that the emission tests compare as a list. Velocity, confidence, source and
// duration are left out and checked on single events instead.
struct Hit {
  std::string id;
  DrumKitPiece piece;
  std::uint64_t start;
};

// Keeps the order of the hits, so comparing two summaries also checks how they were sorted.
std::vector<Hit> summary(const std::vector<DrumScoreEvent>& hits) {
  std::vector<Hit> out;
  for (const auto& h : hits) out.push_back({h.id, h.piece, h.timestampMs});
  return out;
}

// Comparing vectors of Hit finds this operator through the element type, so it must stay in the
// same namespace as Hit.
bool operator==(const Hit& a, const Hit& b) { return a.id == b.id && a.piece == b.piece && a.start == b.start; }
[[maybe_unused]] void PrintTo(const Hit& h, std::ostream* os) { *os << h.id; }

// Classified candidates at frames 20 and 27 (40 ms apart), each naming one piece.
std::vector<std::pair<std::uint64_t, onset_core::Classification>> two_of(DrumKitPiece piece, float confidence) {
  // Both frames share one classification, so the two candidates are equally confident and only the
  // spacing rule can tell them apart.
  onset_core::Classification c;
  c.push(piece, confidence);
  return {{20, c}, {27, c}};
}

// The same pair of frames gives one kick but two closed hats: a kick needs more than this gap of
// about 41 ms before it may sound again, a closed hat does not. Where one is dropped, the earlier
// stays. An id joins the start in milliseconds and a number for the piece, as in 116 and 36 for
// the kick.
TEST(OnsetDetect, RetriggerSpacingPerPiece) {
  // Sixty windows of 1024 samples, 256 apart, need 59 * 256 + 1024 samples, which is the same as
  // 60 * 256 + 768. Being silent, they put each hit at its frame start, 116 and 157 ms.
  const std::vector<float> mono(60 * 256 + 768, 0.0F);
  const std::vector<FrameFeatures> f = frames::blank(60);
  const auto kicks = events::emit_hits(mono, f, kRate, two_of(DrumKitPiece::kick, 0.1F), OnsetOptions{});
  EXPECT_EQ(summary(kicks), (std::vector<Hit>{{"detected-116-36", DrumKitPiece::kick, 116}}));
  const auto hats = events::emit_hits(mono, f, kRate, two_of(DrumKitPiece::closed_hat, 0.99F), OnsetOptions{});
  EXPECT_EQ(summary(hats), (std::vector<Hit>{{"detected-116-42", DrumKitPiece::closed_hat, 116},
                                             {"detected-157-42", DrumKitPiece::closed_hat, 157}}));
  // A longer minimum spacing applies to every piece.
  const auto spaced =
      events::emit_hits(mono, f, kRate, two_of(DrumKitPiece::closed_hat, 0.9F), OnsetOptions{50, 0.62F, false});
  // The 50 ms asked for exceeds the gap that two closed hats passed above under the default
  // options.
  EXPECT_EQ(spaced.size(), 1U);

  // Stops the test here if the list is empty, since the next lines read its first element.
  ASSERT_EQ(kicks.size(), 1U);
  const DrumScoreEvent& k = kicks[0];
  EXPECT_EQ(k.velocity, 30);       // silent frame
  EXPECT_EQ(k.confidence, 0.22F);  // raised to the floor
  EXPECT_EQ(k.source, DrumEventSource::audio);
  EXPECT_EQ(k.durationMs, 28U);
  EXPECT_EQ(hats[0].confidence, 0.98F);  // lowered to the ceiling
  // The third option marks the input as an isolated stem, and that shows in the source of the
  // event.
  const auto stem = events::emit_hits(mono, f, kRate, two_of(DrumKitPiece::snare, 0.5F), OnsetOptions{34, 0.62F, true});
  ASSERT_FALSE(stem.empty());
  EXPECT_EQ(stem[0].source, DrumEventSource::drum_stem);
}

TEST(OnsetDetect, EqualStartsSortByPiece) {
  // A hi-hat candidate at frame 20 and a kick candidate at frame 24 whose
  // first loud samples (6143 and 6144) both round to 139 ms.
  std::vector<float> mono(60 * 256 + 768, 0.0F);
  // Frame 20 covers samples 5120 to 6143, so this is its last sample and its only loud one. Frame
  // 24 begins at 6144 and finds its onset at once.
  mono[6143] = 1.0F;
  mono[6144] = 1.0F;
  onset_core::Classification hat, kick;
  hat.push(DrumKitPiece::closed_hat, 0.9F);
  kick.push(DrumKitPiece::kick, 0.9F);
  // The hat comes first here because its frame is earlier. The kick can lead the result only if
  // hits with equal starts are ordered by piece.
  const std::vector<std::pair<std::uint64_t, onset_core::Classification>> classified = {{20, hat}, {24, kick}};
  const auto hits = events::emit_hits(mono, frames::blank(60), kRate, classified, OnsetOptions{});
  EXPECT_EQ(summary(hits), (std::vector<Hit>{{"detected-139-36", DrumKitPiece::kick, 139},
                                             {"detected-139-42", DrumKitPiece::closed_hat, 139}}));
}

TEST(OnsetDetect, IsolatedStemLowersThresholds) {
  // Repeats the bump of the ConfidenceAndThreshold test as a feature track: a floor of 0.1 with
  // 0.2 at frame 30, too low for a mix and high enough for a stem.
  std::vector<FrameFeatures> f = frames::blank(60);
  fill(f, &FrameFeatures::flux_kick, 0, 59, 0.1F);
  f[30].flux_kick = 0.2F;
  EXPECT_TRUE(events::find_candidates(f, kRate, 0.62F, OnsetOptions{34, 0.62F, false}).empty());
  const auto stem = events::find_candidates(f, kRate, 0.62F, OnsetOptions{34, 0.62F, true});
  ASSERT_EQ(stem.size(), 1U);
  EXPECT_EQ(stem[0].frame, 30U);
  // The context tells which curve the candidate peaked in. Only flux_kick moves in these frames,
  // so the low flag is set and the mid flag is not.
  EXPECT_TRUE(stem[0].context.has_low);
  EXPECT_FALSE(stem[0].context.has_mid);
  EXPECT_TRUE(stem[0].context.isolated_stem);
}

// The low spectrum of a stroke of decaying partials (Hz, level) heard alone.
onset_core::classify::StrokeSpectrum stroke_of(const std::vector<std::pair<double, double>>& partials) {
  // A quarter of a second, 11025 samples. With a time constant of 0.15 s a partial has fallen to
  // about 19 % of its level by the end. An empty list of partials leaves the buffer silent, which
  // the last tom row relies on.
  std::vector<float> x(kRate / 4, 0.0F);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (const auto& [hz, level] : partials)
      x[i] += static_cast<float>(level * std::exp(-static_cast<double>(i) / kRate / 0.15) *
                                 std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
  return onset_core::classify::stroke_spectrum(x, 0, x.size(), kRate);
}

TEST(OnsetDetect, TomsAreNamedByHowTheirStrokesGroup) {
  // Each row: the partials of every tom stroke of a song, and the names they
  // get; a stroke heard alone keeps the name of its own pitch.
  using P = DrumKitPiece;
  // Owned, not an initializer list: the rows outlive the braces that wrote them.
  using Partials = std::vector<std::pair<double, double>>;
  // Names come from how the strokes of a song compare, not from fixed pitch limits. A whole tone
  // is a ratio of about 1.122: 100 and 108 Hz, at 1.08, merge into one drum, while 110, 123.5 and
  // 138.6 Hz stay three. The stray 155 Hz is 1.55 times 100 but only 1.10 below 170, so it joins
  // the high drum.
  const struct {
    const char* name;
    // The pitch ratio does not settle every row. 98 and 106 Hz are also about 1.08 apart, yet they
    // are named as two drums; there the second partials, 213 and 170 Hz, differ as well.
    std::vector<Partials> strokes;
    // One name per stroke, in playing order. Two drums use low and high only; with three or more,
    // the lowest is low, the highest high and whatever lies between is mid.
    std::vector<DrumKitPiece> named;
    // With drums alone a quieter low partial can be the drum's own pitch, as with 98 Hz under 213
    // Hz. In a mix, the 65 Hz shared by strokes at 130 and 165 Hz belongs to the accompaniment and
    // must not name them.
    bool mix = false;  // under accompaniment, not drums alone
  } rows[] = {
      {"one drum keeps the name of its pitch", {{{100, 1}}, {{102, 1}}, {{98, 1}}}, {P::low_tom, P::low_tom, P::low_tom}},
      {"two drums: low and high",
       {{{180, 1}}, {{95, 1}}, {{182, 1}}, {{96, 1}}, {{181, 1}}, {{97, 1}}},
       {P::high_tom, P::low_tom, P::high_tom, P::low_tom, P::high_tom, P::low_tom}},
      {"three drums, all above 152 Hz",
       {{{250, 1}}, {{160, 1}}, {{200, 1}}, {{161, 1}}, {{251, 1}}, {{201, 1}}, {{162, 1}}, {{252, 1}}, {{199, 1}}},
       {P::high_tom, P::low_tom, P::mid_tom, P::low_tom, P::high_tom, P::mid_tom, P::low_tom, P::high_tom,
        P::mid_tom}},
      {"a stray stroke joins its nearer drum",
       {{{100, 1}}, {{101, 1}}, {{99, 1}}, {{170, 1}}, {{171, 1}}, {{169, 1}}, {{155, 1}}},
       {P::low_tom, P::low_tom, P::low_tom, P::high_tom, P::high_tom, P::high_tom, P::high_tom}},
      {"four drums: the lowest low, the highest high, the two between mid",
       {{{70, 1}}, {{100, 1}}, {{150, 1}}, {{220, 1}}, {{71, 1}}, {{101, 1}}, {{151, 1}}, {{221, 1}}, {{69, 1}},
        {{99, 1}}, {{149, 1}}, {{219, 1}}},
       {P::low_tom, P::mid_tom, P::mid_tom, P::high_tom, P::low_tom, P::mid_tom, P::mid_tom, P::high_tom,
        P::low_tom, P::mid_tom, P::mid_tom, P::high_tom}},
      {"drums less than a whole tone apart are one",
       {{{100, 1}}, {{108, 1}}, {{101, 1}}, {{107, 1}}, {{99, 1}}, {{109, 1}}},
       {P::low_tom, P::low_tom, P::low_tom, P::low_tom, P::low_tom, P::low_tom}},
      {"three drums a whole tone apart",
       {{{110, 1}}, {{123.5, 1}}, {{138.6, 1}}, {{110.5, 1}}, {{123, 1}}, {{139, 1}}, {{109.5, 1}}, {{124, 1}},
        {{138, 1}}},
       {P::low_tom, P::mid_tom, P::high_tom, P::low_tom, P::mid_tom, P::high_tom, P::low_tom, P::mid_tom,
        P::high_tom}},
      {"strokes of three drums scatter about their pitches",
       {{{80, 1}}, {{84, 1}}, {{78, 1}}, {{120, 1}}, {{122, 1}}, {{118, 1}}, {{160, 1}}, {{158, 1}}, {{162, 1}},
        {{86, 1}}, {{121, 1}}},
       {P::low_tom, P::low_tom, P::low_tom, P::mid_tom, P::mid_tom, P::mid_tom, P::high_tom, P::high_tom,
        P::high_tom, P::low_tom, P::mid_tom}},
      {"a floor tom whose second partial is sometimes the louder is still the lowest",
       {{{80, 1}, {176, 0.6}}, {{80, 0.4}, {176, 1}}, {{150, 1}}, {{80, 1}, {176, 0.5}}, {{80, 0.35}, {176, 1}},
        {{151, 1}}, {{80, 0.45}, {176, 1}}, {{149, 1}}},
       {P::low_tom, P::low_tom, P::high_tom, P::low_tom, P::low_tom, P::high_tom, P::low_tom, P::high_tom}},
      {"a bass note under every stroke is no drum's pitch",
       {{{65, 0.8}, {130, 1}}, {{65, 0.8}, {165, 1}}, {{65, 0.8}, {131, 1}}, {{65, 0.8}, {166, 1}},
        {{65, 0.8}, {129, 1}}, {{65, 0.8}, {164, 1}}},
       {P::low_tom, P::high_tom, P::low_tom, P::high_tom, P::low_tom, P::high_tom},
       true},
      {"drums alone: a low drum a tone under the next, its second partial the louder, is still the lowest",
       {{{98, 0.6}, {213, 1}}, {{106, 1}, {170, 0.5}}, {{121, 1}, {190, 0.5}}, {{98, 0.6}, {213, 1}},
        {{106, 1}, {170, 0.5}}, {{121, 1}, {190, 0.5}}, {{98, 0.6}, {213, 1}}, {{106, 1}, {170, 0.5}},
        {{121, 1}, {190, 0.5}}},
       {P::low_tom, P::mid_tom, P::high_tom, P::low_tom, P::mid_tom, P::high_tom, P::low_tom, P::mid_tom,
        P::high_tom}},
      {"a stroke without a sound there counts as the lowest",
       {{{100, 1}}, {{101, 1}}, {{99, 1}}, {{180, 1}}, {{181, 1}}, {{179, 1}}, {}},
       {P::low_tom, P::low_tom, P::low_tom, P::high_tom, P::high_tom, P::high_tom, P::low_tom}},
  };
  for (const auto& row : rows) {
    std::vector<std::pair<std::uint64_t, onset_core::Classification>> classified;
    std::vector<onset_core::classify::StrokeSpectrum> spectra;
    for (std::size_t i = 0; i < row.strokes.size(); ++i) {
      spectra.push_back(stroke_of(row.strokes[i]));
      const float hz = onset_core::classify::spectrum_pitch(spectra.back(), 0.6F);
      onset_core::Classification c;
      c.push(DrumKitPiece::kick, 0.9F);  // other groups are left alone
      // Where no pitch above zero is found, 100 Hz stands in, so the stroke still starts with a
      // tom that the grouping can rename.
      c.push(classify_tom(hz > 0.0F ? hz : 100.0F), 0.8F);
      classified.emplace_back(10 * i, c);
    }
    // Needs the whole song at once, since a stroke's name depends on the others. The last argument
    // is true for drums alone, the opposite of mix.
    events::name_toms_by_sound(classified, spectra, !row.mix);
    std::vector<DrumKitPiece> named;
    for (const auto& [n, c] : classified) {
      EXPECT_EQ(c.items[0].piece, DrumKitPiece::kick) << row.name;
      named.push_back(c.items[1].piece);
    }
    EXPECT_EQ(named, row.named) << row.name;
  }
}

TEST(OnsetDetect, TomsOfASongWithVeryManyStrokes) {
  // More strokes than are grouped one by one: the others join their drums.
  std::vector<std::pair<std::uint64_t, onset_core::Classification>> classified;
  std::vector<onset_core::classify::StrokeSpectrum> spectra;
  const auto low = stroke_of({{95, 1}}), high = stroke_of({{181, 1}});
  // Every third stroke is high, 334 of the 1001, and the rest are low.
  for (std::size_t i = 0; i < 1001; ++i) {
    spectra.push_back(i % 3 == 0 ? high : low);
    onset_core::Classification c;
    // Starts from a name that neither drum should end with, so a stroke passed over by the
    // grouping would show.
    c.push(DrumKitPiece::mid_tom, 0.8F);
    classified.emplace_back(10 * i, c);
  }
  events::name_toms_by_sound(classified, spectra, true);
  for (std::size_t i = 0; i < classified.size(); ++i)
    ASSERT_EQ(classified[i].second.items[0].piece, i % 3 == 0 ? DrumKitPiece::high_tom : DrumKitPiece::low_tom) << i;
}

TEST(OnsetDetect, MetalIsNamedByWhatTheStrokesAroundItArePlayedOn) {
  // Each row: the strokes of a song (ms, piece, decisions), and the piece the
  // middle one ends up with. 250 ms apart unless a row says otherwise.
  using P = DrumKitPiece;
  using Probabilities = onset_core::candidate::Probabilities;
  // What counts in these sets is how the values compare. Ride and closed hat are close here, 0.4
  // to 0.5, so the neighbours can tip the choice.
  const Probabilities hat_like{.hit = 1, .closed_hat = 0.5F, .open_hat = 0.1F, .ride = 0.4F};
  // Open hat leads closed hat by 0.4 to 0.2, so a ride that its neighbours turn into a hat becomes
  // an open one.
  const Probabilities open_like{.hit = 1, .closed_hat = 0.2F, .open_hat = 0.4F, .ride = 0.35F};
  // The open hat's 0.1 is a seventh of the ride's 0.7 and leaves the ride alone. The row with 0.2
  // is past a quarter, which is 0.175, and is renamed.
  const Probabilities ride_like{.hit = 1, .closed_hat = 0.2F, .open_hat = 0.1F, .ride = 0.7F};
  const Probabilities plain{.hit = 1, .closed_hat = 0.9F};
  // Ride is more than half of closed hat, which names the ride, and the pedal's 0.3 adds the
  // foot's hat to it. In chick the ride is only a quarter of closed hat, so the foot's hat stands
  // alone.
  const Probabilities chick_under_ride{.hit = 1, .closed_hat = 0.5F, .pedal_hat = 0.3F, .ride = 0.4F};
  const Probabilities chick{.hit = 1, .closed_hat = 0.4F, .pedal_hat = 0.3F, .ride = 0.1F};
  // With 0.05 for both hats the sound hardly hints at one, so the pedal hat expected in the bare
  // row comes from the open hats on either side.
  const Probabilities kick_alone{.hit = 1, .kick = 0.9F, .closed_hat = 0.05F, .pedal_hat = 0.05F};
  const struct {
    const char* name;
    P before, middle, after;
    Probabilities decisions;
    P named;
    // Applies on both sides of the middle stroke. At 720 ms the neighbours are too far away to
    // count, at 20 ms too near.
    double gap_ms = 250;
    // Gives the middle stroke a pedal hat beforehand; the ride above it must then keep its name in
    // spite of closed hats around it.
    bool foot = false;
    std::optional<P> added = std::nullopt;  // a piece named after it
    bool bare = false;                      // the middle stroke is the kick alone
  } rows[] = {
      {"a ride among closed hats is a closed hat", P::closed_hat, P::ride, P::closed_hat, hat_like, P::closed_hat},
      {"or the open hat it sounds more like", P::pedal_hat, P::ride, P::closed_hat, open_like, P::open_hat},
      {"a stroke that sounds like a ride stays one", P::closed_hat, P::ride, P::closed_hat, ride_like, P::ride},
      {"unless it also sounds a quarter as much like an open hat", P::closed_hat, P::ride, P::closed_hat,
       {.hit = 1, .closed_hat = 0.05F, .open_hat = 0.2F, .ride = 0.7F}, P::open_hat},
      {"an open hat between rides is the ride", P::ride, P::open_hat, P::ride, open_like, P::ride},
      {"a closed hat between rides stays", P::ride, P::closed_hat, P::ride, plain, P::closed_hat},
      {"unless it sounds half as much like the ride", P::ride, P::closed_hat, P::ride,
       {.hit = 1, .closed_hat = 0.6F, .ride = 0.3F}, P::ride},
      {"unless it sounds enough like the foot: then the ride over the foot's hat", P::ride, P::closed_hat, P::ride,
       chick_under_ride, P::ride, 250, false, P::pedal_hat},
      {"or the foot's hat alone", P::ride, P::closed_hat, P::ride, chick, P::pedal_hat},
      {"neighbours on different cymbals tell nothing", P::closed_hat, P::ride, P::ride, hat_like, P::ride},
      {"nor a crash", P::crash, P::ride, P::crash, hat_like, P::ride},
      {"nor neighbours more than 700 ms away", P::closed_hat, P::ride, P::closed_hat, hat_like, P::ride, 720},
      {"nor a flam's other stroke", P::closed_hat, P::ride, P::closed_hat, hat_like, P::ride, 20},
      {"the ride over the foot's hat stays", P::closed_hat, P::ride, P::closed_hat, hat_like, P::ride, 250, true},
      {"a ride between rides that sounds half like a closed hat is over the foot's", P::ride, P::ride, P::ride,
       hat_like, P::ride, 250, false, P::pedal_hat},
      {"one that sounds like a ride is the ride alone", P::ride, P::ride, P::ride, ride_like, P::ride},
      {"a closed hat between open ones is the foot closing it", P::open_hat, P::closed_hat, P::open_hat, chick,
       P::pedal_hat},
      {"even where it sounds like the stick's: a kit's foot is seldom known", P::open_hat, P::closed_hat, P::open_hat,
       plain, P::pedal_hat},
      {"between an open and a closed one it stays", P::open_hat, P::closed_hat, P::closed_hat, chick, P::closed_hat},
      {"a kick alone between open hats has the foot closing the hat", P::open_hat, P::kick, P::open_hat, kick_alone,
       P::pedal_hat, 250, false, std::nullopt, true},
      {"but not between an open and a closed one", P::open_hat, P::kick, P::closed_hat, kick_alone, P::kick, 250,
       false, std::nullopt, true},
  };
  for (const auto& row : rows) {
    const auto frame = [](double ms) { return onset_core::classify::frames_for_ms(ms, kRate); };
    const auto stroke = [](P metal) {
      onset_core::Classification c;
      c.push(P::kick, 0.9F);  // other groups are left alone
      c.push(metal, 0.8F);
      return c;
    };
    std::vector<std::pair<std::uint64_t, onset_core::Classification>> classified = {
        {frame(1000), stroke(row.before)},
        {frame(1000 + row.gap_ms), row.bare ? onset_core::Classification{} : stroke(row.middle)},
        {frame(1000 + 2 * row.gap_ms), stroke(row.after)}};
    // The bare stroke started out empty, so the kick becomes its only piece and there is no metal
    // to rename.
    if (row.bare) classified[1].second.push(P::kick, 0.9F);
    if (row.foot) classified[1].second.push(P::pedal_hat, 0.7F);
    // One entry per stroke, in the order of classified. The neighbours have the same plain sound
    // in each row, so only their pieces and the middle stroke's sound matter.
    const std::vector<Probabilities> decisions = {plain, row.decisions, plain};
    events::name_metal_by_neighbours(classified, decisions, kRate);
    const auto& middle = classified[1].second;
    // A bare kick left alone is its one piece.
    const std::size_t named_at = row.bare && row.named == P::kick ? 0 : 1;
    // Catches pieces added or lost: kick and one metal make 2, a pedal hat added or already there
    // makes 3, a kick left bare makes 1. The test stops on a mismatch because the items are read
    // by index next.
    ASSERT_EQ(middle.count, named_at + (row.added || row.foot ? 2U : 1U)) << row.name;
    EXPECT_EQ(middle.items[0].piece, P::kick) << row.name;
    EXPECT_EQ(middle.items[named_at].piece, row.named) << row.name;
    if (row.added) {
      EXPECT_EQ(middle.items[2].piece, *row.added) << row.name;
    }
    EXPECT_EQ(classified[0].second.items[1].piece, row.before) << row.name;
    EXPECT_EQ(classified[2].second.items[1].piece, row.after) << row.name;
  }
}

TEST(OnsetDetect, TheFootKeepsTimeWhereTheHandsPlayDrumsBetweenSparseHats) {
  // A bar of closed hats on eighths with the kick, then hat strokes on the
  // quarters with a kick or snare under each; what the hands play between
  // them decides whether the foot plays those, however they sound.
  using P = DrumKitPiece;
  using Probabilities = onset_core::candidate::Probabilities;
  const Probabilities plain{.hit = 1, .kick = 0.9F, .closed_hat = 0.9F};
  // The sound differs from plain but does not decide the outcome: snares between the quarters give
  // either one to the foot, and without them even this one stays with the stick.
  const Probabilities chick{.hit = 1, .kick = 0.9F, .closed_hat = 0.6F, .pedal_hat = 0.2F};
  const Probabilities ghost{.hit = 1, .snare = 0.9F};
  const struct {
    const char* name;
    Probabilities quarters;
    std::optional<P> between;  // struck on each "and" of the quarters
    P named;
  } rows[] = {
      {"ghost snares between chicks: the foot", chick, P::snare, P::pedal_hat},
      {"nothing between: the stick", chick, std::nullopt, P::closed_hat},
      {"a stick's sound: the foot still", plain, P::snare, P::pedal_hat},
      {"a hat between: the stick", chick, P::closed_hat, P::closed_hat},
  };
  const auto frame = [](double ms) { return onset_core::classify::frames_for_ms(ms, kRate); };
  for (const auto& row : rows) {
    std::vector<std::pair<std::uint64_t, onset_core::Classification>> classified;
    std::vector<Probabilities> decisions;
    // Adds to both lists in one step, which keeps decisions[k] the sound of classified[k].
    const auto add = [&](double ms, std::initializer_list<P> pieces, const Probabilities& p) {
      onset_core::Classification c;
      for (const P piece : pieces) c.push(piece, 0.8F);
      classified.emplace_back(frame(ms), c);
      decisions.push_back(p);
    };
    // These eight strokes run from 0 to 1750 ms and take indices 0 to 7, so the first quarter is
    // at index 8.
    for (int i = 0; i < 8; ++i) add(250.0 * i, {P::kick, P::closed_hat}, plain);
    for (int i = 0; i < 4; ++i) {
      add(2000.0 + 500.0 * i, {P::kick, P::closed_hat}, row.quarters);
      if (row.between) add(2250.0 + 500.0 * i, {*row.between}, *row.between == P::snare ? ghost : plain);
    }
    events::name_metal_by_neighbours(classified, decisions, kRate);
    // The distance in the list from one quarter to the next. With strokes between, the quarters
    // sit at 8, 10, 12 and 14, and 10 and 12 are checked; without, they sit at 8 to 11, and 9 and
    // 10 are checked.
    const std::size_t step = row.between ? 2 : 1;
    // The second and third quarters: the first follows the eighths, the last has no hat after it.
    for (std::size_t k = 8 + step; k <= 8 + 2 * step; k += step) {
      ASSERT_EQ(classified[k].second.count, 2U) << row.name;
      EXPECT_EQ(classified[k].second.items[0].piece, P::kick) << row.name;
      EXPECT_EQ(classified[k].second.items[1].piece, row.named) << row.name << ", stroke " << k;
    }
    // The opening eighths must keep their closed hats, so the foot rule may not reach back into
    // the steady passage.
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(classified[k].second.items[1].piece, P::closed_hat) << row.name;
  }
}

TEST(OnsetDetect, TooFewFramesOrNoPeaks) {
  // The samples are loud on purpose: without a peak in the feature curves they must not produce a
  // hit.
  const std::vector<float> mono(4096, 0.5F);
  std::vector<FrameFeatures> two = frames::blank(2);
  // The rise is on the second of only two frames, too few for a peak. The ten blank frames below
  // are enough, but nothing rises in them.
  two[1].flux_hat = 1.0F;
  EXPECT_TRUE(events::detect_hits(mono, two, kRate, 0.62F, OnsetOptions{}).empty());
  EXPECT_TRUE(events::detect_hits(mono, frames::blank(10), kRate, 0.62F, OnsetOptions{}).empty());
}

}  // namespace
