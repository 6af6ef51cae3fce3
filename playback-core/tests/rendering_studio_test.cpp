/*
 * Tests programs that mix through a studio mixer: tracks pass through one strip each, and their
 * sum passes through a bus. The mixer is attached before the first render, because attaching also
 * fills in the strip and bus handles that tests post to. Posted settings, program swaps and
 * processors are taken by the next render call, and what they replaced comes back through collect.
 * The tests therefore post, render and collect in that order on one thread.
 */
#include <gtest/gtest.h>

#include "transport_support.hpp"

namespace {

using namespace render_test;
using fx_core::studio::StripSettings;
using fx_core::studio::StudioBusSettings;

Rig studio_rig(std::vector<PlayerTrack> tracks, const MixState& first, std::uint64_t start = 0) {
  auto rig = make_rig(std::move(tracks), first, 48000, start);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions that
  // return void.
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
  // Copied before the mixer is requested, so the two builds differ in that one setting.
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
  // Track 0 adds 0.1353 and the hard-left track 0.295; times the master gain of 0.5 that is about
  // 0.215. A master gain applied twice would give half of it. The right side below hears track 0
  // alone.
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
    // 5000 output frames at speed 0.75 cover 3750 track frames, so the 1600-frame loop wraps twice
    // and the silent region is crossed on each pass.
    return rig.render(5000, block);
  };
  const auto whole = run(1300);  // chunks of 512, 512 and 276 in one call
  // The comparison is exact: smoothing, gates and loop position must carry over between chunks
  // without depending on where a call ends.
  EXPECT_EQ(whole, run(64));
  // The loop's start is still faded from silence after the mix.
  EXPECT_EQ(whole[0], 0.0F);
  EXPECT_NE(whole[300], 0.0F);
  EXPECT_TRUE(std::all_of(whole.begin(), whole.end(), [](float x) { return x >= -1.0F && x <= 1.0F; }));
}

TEST(StudioPath, ASeekResetsTheMixer) {
  auto rig = studio_rig({constant(48000, 0.9F), constant(48000, 0.9F)}, playing_state(2));
  // Two tracks at 0.9 add up to far more than full scale, which makes the limiter pull its gain
  // below 1.
  rig.render(2048);
  // A reference into the program, so the checks after the seek read the same bus again.
  const auto& bus = rig.program.studio()->mixer.bus();
  EXPECT_LT(bus.limiter_gain(), 1.0);
  EXPECT_NE(bus.meters().peak_left, 0.0F);
  rig.seek(0);
  rig.render(0);
  EXPECT_EQ(bus.limiter_gain(), 1.0);
  EXPECT_EQ(bus.meters().peak_left, 0.0F);
}

using playback_core::buffer_player::rendering::studio::ProcessorSwap;
using playback_core::buffer_player::rendering::studio::ProgramSwap;

TEST(StudioPath, AProgramSwapReplacesTracksRegionsAndPosition) {
  auto rig = studio_rig({constant(1000000, 0.25F), constant(1000000, 0.25F)}, playing_state(2));
  rig.handles.bus_settings->post(plain_bus());
  rig.render(64);
  auto& producer = *rig.handles.program_swap;

  auto wrong = std::make_unique<ProgramSwap>();
  // One track for a program of two. The swap is refused as a whole and playback runs on, from 64
  // to 128.
  wrong->tracks.push_back(constant(10, 0.5F));
  producer.post(std::move(wrong));
  rig.render(64);
  EXPECT_EQ(rig.program.tracks().size(), 2U);
  EXPECT_EQ(rig.program.position(), 128.0);
  std::size_t offered = 0;
  producer.collect([&](std::unique_ptr<ProgramSwap> back, std::uint64_t) { offered = back->tracks.size(); });
  EXPECT_EQ(offered, 1U);  // refused and handed back as it was

  auto swap = std::make_unique<ProgramSwap>();
  swap->has_position = true;
  swap->position = 1000;
  swap->tracks = {constant(2000000, 0.5F), constant(1000, 0.5F)};
  // Track 1 is silent over all its 1000 frames and playback starts at frame 1000, so the output
  // below is track 0 alone.
  swap->regions = {{}, {{0, 1000}}};
  swap->reset = true;
  producer.post(std::move(swap));
  const auto out = rig.render(600, 600);
  EXPECT_EQ(rig.program.total_frames(), 2000000U);
  EXPECT_EQ(rig.program.gates()[1].regions(), (std::vector<FrameRegion>{{0, 1000}}));
  // Fades in over 5 ms, 240 frames at 48 kHz.
  EXPECT_NEAR(out[0], 0.5F / 240.0F, 1e-6F);
  EXPECT_NEAR(out[119], 0.5F * 120.0F / 240.0F, 1e-6F);
  EXPECT_FLOAT_EQ(out[300], 0.5F);
  EXPECT_EQ(rig.program.position(), 1600.0);
  std::vector<std::size_t> frames;
  producer.collect([&](std::unique_ptr<ProgramSwap> back, std::uint64_t) {
    // The box that comes back now holds the replaced tracks, known by their length of 1000000
    // frames. The refused box was collected earlier, so just one arrives.
    frames.push_back(back->tracks[0].frames());
    EXPECT_TRUE(back->regions[1].empty());  // the old gate's regions came back
  });
  EXPECT_EQ(frames, (std::vector<std::size_t>{1000000}));

  // A position beyond the material lands on its last frame.
  auto far = std::make_unique<ProgramSwap>();
  far->has_position = true;
  far->position = 1000000000;
  far->tracks = {constant(1000000, 0.5F), constant(1000, 0.5F)};
  producer.post(std::move(far));
  rig.render(0);
  EXPECT_EQ(rig.program.position(), 999999.0);
}

// Silence makes the processor's place in the chain audible, and the counter shows how often the
// program resets it.
struct Silencer final : fx_core::studio::ExternalProcessor {
  int resets = 0;
  void process(std::span<float> left, std::span<float> right) override {
    std::fill(left.begin(), left.end(), 0.0F);
    std::fill(right.begin(), right.end(), 0.0F);
  }
  void reset() override { ++resets; }
};

TEST(StudioPath, ExternalProcessorsAreExchangedThroughLeases) {
  auto rig = studio_rig({constant(48000, 0.25F), constant(48000, 0.5F)}, playing_state(2));
  rig.handles.bus_settings->post(plain_bus());
  Silencer silencer;
  rig.handles.processors[1].post(std::make_unique<ProcessorSwap>(ProcessorSwap{&silencer}));
  // Only track 0's 0.25 is left of what would otherwise be 0.75.
  EXPECT_EQ(rig.render(64)[10], 0.25F);  // track 1 is silenced before its strip
  std::vector<fx_core::studio::ExternalProcessor*> back;
  rig.handles.processors[1].collect(
      [&](std::unique_ptr<ProcessorSwap> box, std::uint64_t) { back.push_back(box->processor); });
  EXPECT_EQ(back, (std::vector<fx_core::studio::ExternalProcessor*>{nullptr}));  // there was none before
  rig.seek(0);
  rig.render(0);
  // Taking the processor in did not reset it; the seek did, once.
  EXPECT_EQ(silencer.resets, 1);
  rig.handles.bus_processor->post(std::make_unique<ProcessorSwap>(ProcessorSwap{&silencer}));
  // Track 1 gets its sound back in the same call, so the zero below can only come from the
  // processor on the bus.
  rig.handles.processors[1].post(std::make_unique<ProcessorSwap>(ProcessorSwap{nullptr}));
  EXPECT_EQ(rig.render(64)[10], 0.0F);  // the bus is silenced after the strips
}

}  // namespace
