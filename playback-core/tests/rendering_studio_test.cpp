#include <gtest/gtest.h>

#include "transport_support.hpp"

namespace {

using namespace render_test;
using fx_core::studio::StripSettings;
using fx_core::studio::StudioBusSettings;

Rig studio_rig(std::vector<PlayerTrack> tracks, const MixState& first, std::uint64_t start = 0) {
  auto rig = make_rig(std::move(tracks), first, 48000, start);
  EXPECT_TRUE(rig.program.attach_studio_mixer(rig.handles).has_value());
  return rig;
}

StudioBusSettings plain_bus() {
  StudioBusSettings s;
  s.bus_enabled = false;  // a plain clamp: the strips alone shape the output
  return s;
}

TEST(StudioPath, TheFactoryAttachesAMixerOnlyWhenAsked) {
  RenderRequest r;
  r.mix = playing_state(2);
  r.tracks = {constant_source(48000, 100, 0.1F), constant_source(48000, 100, 0.1F)};
  RenderRequest plain = r;
  r.studio_mixer = true;
  auto built = build(std::move(r));
  ASSERT_FALSE(built.report.status.has_value());
  ASSERT_TRUE(built.renderer.program().studio().has_value());
  EXPECT_EQ(built.renderer.program().studio()->mixer.track_count(), 2U);
  EXPECT_EQ(built.report.handles.strip_settings.size(), 2U);
  EXPECT_TRUE(built.report.handles.bus_settings.has_value());
  auto engine = build(std::move(plain));
  EXPECT_FALSE(engine.renderer.program().studio().has_value());
  EXPECT_TRUE(engine.report.handles.strip_settings.empty());
}

TEST(StudioPath, StripsPanAndTheMasterGainIsAppliedOnce) {
  MixState s = playing_state(2);
  s.master_gain = 0.5F;
  auto rig = studio_rig({constant(48000, 0.25F), constant(48000, 0.25F)}, s);
  rig.handles.bus_settings->post(plain_bus());
  rig.handles.strip_settings[0].post({0.5F, 0.0F, 0.0F});
  rig.handles.strip_settings[1].post({-1.0F, 0.0F, 0.0F});  // hard left
  std::vector<float> l(64), r(64);
  rig.program.render(l, r);
  EXPECT_NEAR(rig.program.studio()->mixer.strip(0).gain_left(), 0.541F, 5e-4F);
  EXPECT_NEAR(l[10], (0.25F * 0.5412F + 0.25F * 1.18F) * 0.5F, 1e-4F);
  EXPECT_NEAR(r[10], 0.25F * 1.18F * 0.5F, 1e-4F);
}

TEST(StudioPath, TransportRulesHoldAndChunksJoinSeamlessly) {
  MixState s = playing_state(2);
  s.loop_frames = FrameRegion{100, 1700};
  s.ramp_seconds = 0.002F;
  s.speed = 0.75;
  std::vector<float> v(3000);
  for (std::size_t f = 0; f < v.size(); ++f) v[f] = static_cast<float>(f % 97) / 200.0F;
  const auto tracks = [&] { return std::vector{PlayerTrack::prepared({v, v}, {}), constant(3000, 0.1F)}; };
  const auto run = [&](std::size_t block) {
    auto rig = studio_rig(tracks(), s, 100);
    using namespace playback_core::buffer_player::silence_schedule::admission;
    EXPECT_TRUE(admit_silence_schedule(rig.program, {{{1, {{400, 600}}}}, 48000}).has_value());
    return rig.render(5000, block);
  };
  const auto whole = run(1300);  // chunks of 512, 512 and 276 in one call
  EXPECT_EQ(whole, run(64));
  // The loop's start is still faded from silence after the mix.
  EXPECT_EQ(whole[0], 0.0F);
  EXPECT_NE(whole[300], 0.0F);
  EXPECT_TRUE(std::all_of(whole.begin(), whole.end(), [](float x) { return x >= -1.0F && x <= 1.0F; }));
}

TEST(StudioPath, ASeekResetsTheMixer) {
  auto rig = studio_rig({constant(48000, 0.9F), constant(48000, 0.9F)}, playing_state(2));
  rig.render(2048);
  const auto& bus = rig.program.studio()->mixer.bus();
  EXPECT_LT(bus.limiter_gain(), 1.0);
  EXPECT_NE(bus.meters().peak_left, 0.0F);
  rig.seek(0);
  rig.render(0);
  EXPECT_EQ(bus.limiter_gain(), 1.0);
  EXPECT_EQ(bus.meters().peak_left, 0.0F);
}

}  // namespace
