/*
 * Checks silence from region lists to rendered samples. Regions are first rescaled from the
 * schedule's rate to the output rate, then built into a sorted, merged gate per track, which
 * render consults by frame position. The early tests drive conversion and gate directly; the later
 * ones go through admission into a program and through the factory, where a failure ends up in the
 * report's status. Admission has to come before the first render call, and a failed one leaves the
 * program's first gate empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "transport_support.hpp"

namespace {

using namespace render_test;
using namespace playback_core::buffer_player::silence::gates;
using namespace playback_core::buffer_player::silence_schedule::admission;

// Conversion rewrites the list in place and rounds start and end separately. With 2 -> 1, frames 1
// and 3 become 0.5 and 1.5, hence 1 and 2. With 48000 -> 8000, frames 1 and 2 both round to 0; the
// empty region still counts as success here and is left for the gate build to reject.
TEST(SilenceRegionConversion, RoundsToTheNearestOutputFrame) {
  const struct {
    std::uint32_t source, output;
    FrameRegion in, want;
  } cases[] = {
      {48000, 44100, {48000, 96000}, {44100, 88200}},
      {2, 1, {1, 3}, {1, 2}},  // halves round up
      {48000, 8000, {1, 2}, {0, 0}},
      {44100, 44100, {7, 9}, {7, 9}},
  };
  for (const auto& c : cases) {
    std::vector<FrameRegion> regions{c.in};
    ASSERT_TRUE(convert_silence_regions(regions, c.source, c.output).has_value());
    EXPECT_EQ(regions[0], c.want) << c.source << " -> " << c.output;
  }
  // Doubling the largest 64-bit frame number can't be represented, so the call fails instead of
  // wrapping round.
  std::vector<FrameRegion> huge{{0, ~std::uint64_t{0}}};
  EXPECT_EQ(convert_silence_regions(huge, 1, 2).error(), SilenceError::conversion_overflow());
}

// Regions are half-open, so touching ones merge as overlapping ones do, and an end equal to the
// track length is allowed while 1001 of 1000 is not. An error carries the region's index in the
// caller's order: {0, 0} is reported as 1 although sorting would put it first.
TEST(SilenceGateBuild, ChecksSortsAndMerges) {
  auto merged = [](std::vector<FrameRegion> in) { return SilenceGate::build(std::move(in), 1000)->regions(); };
  EXPECT_EQ(merged({{0, 100}, {100, 200}}), (std::vector<FrameRegion>{{0, 200}}));
  EXPECT_EQ(merged({{0, 100}, {50, 80}}), (std::vector<FrameRegion>{{0, 100}}));
  EXPECT_EQ(merged({{600, 700}, {300, 400}, {0, 10}}), (std::vector<FrameRegion>{{0, 10}, {300, 400}, {600, 700}}));
  EXPECT_EQ(SilenceGate::build({{10, 20}, {0, 0}}, 1000).error(), SilenceError::invalid_region(1, 0, 0, 1000));
  EXPECT_EQ(SilenceGate::build({{900, 1001}}, 1000).error(), SilenceError::invalid_region(0, 900, 1001, 1000));
  // The limit counts regions as given: these copies would merge into a single one, yet they are
  // refused.
  EXPECT_EQ(SilenceGate::build(std::vector<FrameRegion>(kMaxRegions + 1, FrameRegion{0, 1}), 10).error(),
            SilenceError::too_many_regions(65537, 65536));
}

// Each check returns silent and reset, and depends on the position checked before it. Going back
// from 200 to 120 enters the region again and so resets again, while 150 after 100 stays inside
// and does not. A NaN position is neither silent nor an entry, so the 150 that follows it still
// resets.
TEST(SilenceGateCheck, SilentInsideResetWhenARegionBegins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<double> positions;
    std::vector<GateCheck> want;
  } cases[] = {
      {{50, 100, 150, 200, 120}, {{false, false}, {true, true}, {true, false}, {false, false}, {true, true}}},
      {{50, 250}, {{false, false}, {false, true}}},  // passed over between two checks
      {{150, 160}, {{true, true}, {true, false}}},   // the first check inside a region resets
      {{nan, 150}, {{false, false}, {true, true}}},
  };
  for (const auto& c : cases) {
    auto gate = *SilenceGate::build({{100, 200}}, 1000);
    for (std::size_t i = 0; i < c.positions.size(); ++i)
      EXPECT_EQ(gate.check(c.positions[i]), c.want[i]) << "check " << i << " at " << c.positions[i];
  }
  // Many regions: the binary search lands on the right one.
  std::vector<FrameRegion> many;
  // Region k covers 10k up to but not including 10k + 5, so the position modulo 10 tells whether
  // it is silent.
  for (std::uint64_t k = 0; k < 1000; ++k) many.push_back({k * 10, k * 10 + 5});
  auto gate = *SilenceGate::build(many, 10000);
  for (double x : {0.0, 4.9, 5.0, 9.99, 5550.0, 5555.0, 9994.0, 9996.0})
    EXPECT_EQ(gate.check(x).silent, std::fmod(x, 10.0) < 5.0) << x;
  // The last check, 9996, lies past the final region 9990..9995, so the index equals the number of
  // regions.
  EXPECT_EQ(gate.last_index(), 1000U);

  // Without regions a check records nothing: the cursor stays invalid and the last position stays
  // 0 even after checking 10.
  SilenceGate empty;
  EXPECT_EQ(empty.check(10.0), GateCheck{});
  EXPECT_FALSE(empty.cursor_valid());
  EXPECT_EQ(empty.last_position(), 0.0);
}

std::vector<PlayerTrack> two_tracks() { return {constant(10000, 0.25F), constant(20000, 0.5F)}; }

TEST(SilenceScheduleAdmission, ErrorsInTheirFixedOrder) {
  const auto admit = [](SilenceSchedule s, bool rendered = false) {
    auto rig = make_rig(two_tracks(), playing_state(2), 48000);
    // Even a call for zero frames counts as having begun rendering.
    if (rendered) rig.render(0);
    auto result = admit_silence_schedule(rig.program, std::move(s));
    EXPECT_TRUE(rig.program.gates()[0].regions().empty());  // nothing installed on failure
    return result.has_value() ? std::optional<SilenceError>{} : std::optional{result.error()};
  };
  const TrackSilence ok{1, {{0, 10}}};
  // This track alone is exactly at the limit; the one region of `ok` brings the sum over all
  // tracks to 65537.
  const TrackSilence too_many{0, std::vector<FrameRegion>(kMaxRegions, FrameRegion{0, 1})};
  EXPECT_EQ(admit({{ok}, 48000}, true), SilenceError::already_rendering());
  EXPECT_EQ(admit({{too_many, ok}, 0}), SilenceError::non_positive_rates(0, 48000));
  EXPECT_EQ(admit({{too_many, ok}, 48000}), SilenceError::too_many_regions(65537, 65536));
  // Three entries can't fit two tracks, so the entry count is refused, naming index 2, before the
  // repeated track is noticed.
  EXPECT_EQ(admit({{ok, ok, ok}, 48000}), SilenceError::track_out_of_range(2, 2));
  EXPECT_EQ(admit({{{5, {{0, 10}}}}, 48000}), SilenceError::track_out_of_range(5, 2));
  EXPECT_EQ(admit({{ok, ok}, 48000}), SilenceError::duplicate_track(1));
  // A duplicate is found before its index is compared with the track count.
  EXPECT_EQ(admit({{{7, {{0, 1}}}, {7, {{0, 1}}}}, 48000}), SilenceError::track_out_of_range(7, 2));
  EXPECT_EQ(admit({{{0, {{0, 1}}}, {1, {{0, 1}}}, {0, {{0, 1}}}}, 48000}), SilenceError::track_out_of_range(2, 2));
  // At half the rate, 1 and 2 become 0.5 and 1, both rounding to 1. Regions are validated after
  // conversion, so the error shows the converted, now empty region.
  EXPECT_EQ(admit({{{0, {{1, 2}}}}, 96000}), SilenceError::invalid_region(0, 1, 1, 10000));
  EXPECT_EQ(admit({{{0, {{0, 1}}}, {1, {{0, ~std::uint64_t{0}}}}}, 24000}), SilenceError::conversion_overflow());
  EXPECT_EQ(admit({{ok, {0, {{0, 10001}}}}, 48000}), SilenceError::invalid_region(0, 0, 10001, 10000));

  auto rig = make_rig({constant(100000, 0.25F), constant(100000, 0.5F)}, playing_state(2), 44100);
  ASSERT_TRUE(admit_silence_schedule(rig.program, {{{1, {{48000, 96000}}}}, 48000}).has_value());
  EXPECT_TRUE(rig.program.gates()[0].regions().empty());
  EXPECT_EQ(rig.program.gates()[1].regions(), (std::vector<FrameRegion>{{44100, 88200}}));
}

TEST(SilenceScheduleAdmission, TheFactoryReportsAFailureUnlessAnEarlierOneExists) {
  const auto request = [](std::vector<PlaybackTrack> tracks) {
    RenderRequest r;
    // The mix is sized before the tracks are moved out, as the size would be lost afterwards.
    r.mix = playing_state(tracks.size());
    r.tracks = std::move(tracks);
    r.silence = SilenceSchedule{{{0, {{0, 10}}}, {0, {{20, 30}}}}, 48000};
    return r;
  };
  auto failed = build(request({constant_source(48000, 100, 0.5F), constant_source(48000, 100, 0.5F)}));
  ASSERT_TRUE(failed.report.status.has_value());
  EXPECT_EQ(failed.report.status->to_string(), "invalid input: track silence schedule repeats track 0");
  // The zero sample rate fails while tracks are prepared; the repeated track in the schedule does
  // not replace that status.
  auto earlier = build(request({constant_source(48000, 100, 0.5F), constant_source(0, 100, 0.5F)}));
  EXPECT_EQ(earlier.report.status->to_string(), "unsupported sample rate: 0");
}

TEST(SilenceScheduleRender, AGatedTrackAddsNothingInsideItsRegions) {
  RenderRequest r;
  r.mix = playing_state(2);
  r.tracks = {constant_source(48000, 400, 0.25F), constant_source(48000, 400, 0.5F)};
  r.silence = SilenceSchedule{{{1, {{100, 200}, {300, 320}}}}, 48000};
  auto built = build(std::move(r));
  ASSERT_FALSE(built.report.status.has_value());
  EXPECT_FALSE(built.renderer.program().render_started());
  // Blocks of 48 put the edges inside blocks: 100 falls in 96..144, and 300 and 320 both in
  // 288..336. Gating must therefore work per frame, not per block.
  const auto out = built.render(400, 48);
  for (std::size_t f = 0; f < 400; ++f) {
    const bool gated = (f >= 100 && f < 200) || (f >= 300 && f < 320);
    EXPECT_FLOAT_EQ(out[f], gated ? 0.25F : 0.75F) << f;
  }
  // Once rendering began, no schedule is admitted.
  EXPECT_EQ(admit_silence_schedule(built.renderer.program(), {{}, 48000}).error(), SilenceError::already_rendering());
}

}  // namespace
