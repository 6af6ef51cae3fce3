/*
 * Follows what a caller hands over on its way into a program. Track inputs become player tracks
 * that are read in place, shared or resampled, depending on their kind and on whether their rate
 * matches the output. Effects settings are then installed by the factory or posted to mailboxes,
 * which the next render call empties. Preparation stops at its first failure and keeps the tracks
 * before it, whereas effects installation goes on past a rejected entry and reports only the first
 * failure.
 */
#include <gtest/gtest.h>

#include "transport_support.hpp"

namespace {

using namespace render_test;
using Kind = TrackInput::Kind;
using fx_core::strip::TrackEffectsSettings;

// Interleaved samples with a different value and sign per channel, so swapped or mixed channels
// show up. Being constant, they read the same at fractional positions.
pcm_core::AudioBuffer stereo_buffer(std::uint32_t rate, std::size_t frames) {
  std::vector<float> s(2 * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    s[2 * f] = 0.25F;
    s[2 * f + 1] = -0.5F;
  }
  return {pcm_core::ChannelLayout::stereo(), std::move(s), rate, false};
}

TEST(TrackInputKinds, EachKindPreparesItsTracks) {
  const auto named = [](const char* n, pcm_core::AudioBuffer b) { return TrackInput::OwnedBuffer{std::string(n), std::move(b)}; };
  {  // Buffers at the output rate are read in place; at another rate they are resampled
    std::vector<TrackInput::OwnedBuffer> items;
    items.push_back(named("a", stereo_buffer(44100, 4410)));
    items.push_back(named("b", stereo_buffer(48000, 4800)));
    // Taken before the move, since moving a vector keeps its storage. Finding the same address in
    // the track later proves that no sample was copied.
    const float* original = items[0].buffer.samples.data();
    auto [tracks, status] = prepare_tracks(TrackInput::of(Kind::Buffers, std::move(items)), 44100);
    ASSERT_FALSE(status.has_value());
    ASSERT_EQ(tracks.size(), 2U);
    EXPECT_EQ(tracks[0].kind(), PlayerTrack::Kind::Direct);
    EXPECT_EQ(tracks[0].owned_buffer().samples.data(), original);
    // A buffer read in place loses its name; the resampled ones below keep theirs.
    EXPECT_FALSE(tracks[0].name().has_value());
    EXPECT_EQ(tracks[0].frames(), 4410U);
    EXPECT_EQ(tracks[0].read(10.5), (std::pair{0.25F, -0.5F}));
    const PlayerTrack copy = tracks[0];  // a copy reads its own samples
    // Destroys the original track, so the read that follows fails if the copy still pointed into
    // it.
    tracks.clear();
    EXPECT_EQ(copy.read(3.0), (std::pair{0.25F, -0.5F}));
  }
  {
    std::vector<TrackInput::OwnedBuffer> items;
    items.push_back(named("b", stereo_buffer(48000, 4800)));
    auto [tracks, status] = prepare_tracks(TrackInput::of(Kind::Buffers, std::move(items)), 44100);
    EXPECT_EQ(tracks[0].kind(), PlayerTrack::Kind::Prepared);
    EXPECT_EQ(tracks[0].name(), "b");
  }
  {  // ResampleBuffers and ResampleSources copy even at the output rate and keep the name
    std::vector<TrackInput::OwnedBuffer> items;
    items.push_back(named("c", stereo_buffer(44100, 441)));
    auto [tracks, status] = prepare_tracks(TrackInput::of(Kind::ResampleBuffers, std::move(items)), 44100);
    EXPECT_EQ(tracks[0].kind(), PlayerTrack::Kind::Prepared);
    EXPECT_EQ(tracks[0].name(), "c");
    auto [sources, s2] = prepare_tracks(TrackInput::of(Kind::ResampleSources, {constant_source(44100, 441, 0.5F)}), 44100);
    EXPECT_EQ(sources[0].kind(), PlayerTrack::Kind::Prepared);
    EXPECT_EQ(sources[0].name(), "t");
    EXPECT_EQ(sources[0].frames(), 441U);
    // A plain source list, without ResampleSources, shares a source that is already at the output
    // rate.
    auto [shared, s3] = prepare_tracks({constant_source(44100, 441, 0.5F)}, 44100);
    EXPECT_EQ(shared[0].kind(), PlayerTrack::Kind::Shared);
  }
  {  // ready-made tracks count their left channel; the right reads silence past its end
    std::vector<TrackInput::ReadyTrack> ready;
    // The channels differ in length on purpose: frame 899 is the last with a right sample, and at
    // 950 only the left one still sounds.
    ready.push_back({std::vector<float>(1000, 0.5F), std::vector<float>(900, 0.25F), std::string("r")});
    auto [tracks, status] = prepare_tracks(TrackInput::of(std::move(ready)), 48000);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(tracks[0].frames(), 1000U);
    EXPECT_EQ(player_track::direct::track_frames_max(tracks), 1000U);
    EXPECT_EQ(tracks[0].read(899.0), (std::pair{0.5F, 0.25F}));
    EXPECT_EQ(tracks[0].read(950.0), (std::pair{0.5F, 0.0F}));
    EXPECT_EQ(tracks[0].name(), "r");
  }
}

// The tracks returned are those before the failure. The valid third buffer is never added, so the
// size is 1, not 2.
TEST(TrackInputKinds, TheFirstFailureStopsTheList) {
  for (Kind kind : {Kind::Buffers, Kind::ResampleBuffers}) {
    std::vector<TrackInput::OwnedBuffer> items;
    items.push_back({{}, stereo_buffer(48000, 480)});
    items.push_back({{}, stereo_buffer(0, 10)});
    items.push_back({{}, stereo_buffer(48000, 960)});
    auto [tracks, status] = prepare_tracks(TrackInput::of(kind, std::move(items)), 48000);
    EXPECT_EQ(tracks.size(), 1U);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->to_string(), "unsupported sample rate: 0");
  }
  auto [tracks, status] = prepare_tracks(
      TrackInput::of(Kind::ResampleSources, {constant_source(48000, 10, 0.1F), PlaybackTrack{}}), 48000);
  EXPECT_EQ(tracks.size(), 1U);
  EXPECT_EQ(status->to_string(), "invalid input: playback track has no source");
}

TrackEffectsSettings active_settings(float low_db) {
  TrackEffectsSettings s;
  // Bypass is switched off explicitly, so the settings differ from the default ones that a
  // rejected entry leaves behind.
  s.bypass = false;
  s.low_shelf_gain_db = low_db;
  return s;
}

// A rejected entry does not stop the others. With the wrong schema, track 0 gets a unit that keeps
// default settings while track 1 still gets its own. An unsupported rate leaves no unit at all.
// Slots end at 64 even with 70 tracks, so of the 66 entries number 64 is the first to fail and the
// one reported.
TEST(TrackEffectsInstall, EntriesInstallAndTheFirstFailureIsTheStatus) {
  TrackEffectsSettings wrong_schema = active_settings(3.0F);
  wrong_schema.schema_version = 2;
  const struct {
    const char* name;
    std::size_t tracks;
    std::uint32_t rate;
    std::vector<TrackEffectsSettings> entries;
    const char* status;
  } cases[] = {
      {"one too many", 2, 48000, {active_settings(2), active_settings(4), active_settings(6)},
       "invalid input: track effects index 2 is outside the 2 prepared slots"},
      {"schema", 2, 48000, {wrong_schema, active_settings(4)}, "invalid input: invalid track effects setting: schema version"},
      {"rate", 2, 4000, {active_settings(2)},
       "invalid input: track effects require a sample rate in 8000..=384000 Hz, received 4000"},
      {"70 tracks", 70, 48000, std::vector<TrackEffectsSettings>(66, active_settings(1)),
       "invalid input: track effects index 64 is outside the 64 prepared slots"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderRequest r;
    r.mix = playing_state(c.tracks);
    for (std::size_t k = 0; k < c.tracks; ++k) r.tracks.sources.push_back(constant_source(c.rate, 100, 0.1F));
    r.track_effects = c.entries;
    // Sources and output share the case's rate, so at 4000 Hz the tracks themselves prepare
    // without error and the status comes from the effects.
    auto built = build(std::move(r), c.rate);
    ASSERT_TRUE(built.report.status.has_value());
    EXPECT_EQ(built.report.status->to_string(), c.status);
    const RenderProgram& p = built.renderer.program();
    // Entries past the last unit have no slot to look at; they show only in the status.
    for (std::size_t i = 0; i < c.entries.size() && i < p.effects_units(); ++i) {
      if (!p.has_effects(i)) continue;
      const bool rejected = c.entries[i].schema_version != 1;
      EXPECT_EQ(p.effects(i)->applied(), rejected ? TrackEffectsSettings{} : c.entries[i]) << i;
    }
    if (c.rate == 4000) {
      EXPECT_FALSE(p.has_effects(0));
    }
  }
  auto rig = make_rig({constant(10, 0.1F)}, playing_state(), 48000);
  // With one track the only slot is 0, so index 1 is already out of range.
  EXPECT_EQ(install_track_effects(rig.program, 1, {}).error(),
            (TrackEffectsInstallError{TrackEffectsInstallError::Kind::SlotOutOfRange, 1, 1, 0, {}}));
}

// Posting changes nothing by itself; the render call picks settings up. Settings with an unknown
// schema version are dropped there, and the unit keeps what it had, here the defaults.
TEST(SettingsMailboxes, TheRenderCallAppliesPostedSettings) {
  auto rig = make_rig({constant(48000, 0.8F), constant(48000, 0.8F)}, playing_state(2), 48000);
  rig.handles.effects_settings[1].post(active_settings(5.0F));
  TrackEffectsSettings rejected = active_settings(2.0F);
  rejected.schema_version = 7;
  rig.handles.effects_settings[0].post(rejected);
  rig.handles.master_settings->post({});  // no master unit: handed back unused
  const auto unlimited = rig.render(64);
  EXPECT_EQ(rig.program.effects(1)->applied(), active_settings(5.0F));
  EXPECT_EQ(rig.program.effects(0)->applied(), TrackEffectsSettings{});
  // Two tracks at 0.8 add up to 1.6, which is cut to 1.0.
  EXPECT_EQ(unlimited[10], 1.0F);  // the hard limit

  // A master unit takes the place of the limit; a seek resets its limiter.
  auto limited = make_rig({constant(48000, 0.8F), constant(48000, 0.8F)}, playing_state(2), 48000);
  // The unit is installed before the first render, so the posted ceiling has a limiter to act on.
  limited.program.install_master_dynamics(fx_core::strip::MasterDynamics::create(48000.0F));
  fx_core::strip::MasterDynamicsSettings master;
  master.limiter_ceiling = 0.5F;
  limited.handles.master_settings->post(master);
  const auto out = limited.render(256);
  // Frame 200 is checked rather than the first, giving the limiter time to settle. The lower bound
  // makes sure the signal is held near the ceiling and not simply muted.
  EXPECT_LE(out[200], 0.5F + 1e-6F);
  EXPECT_GT(out[200], 0.4F);
  EXPECT_LT(limited.program.master_dynamics()->limiter().gain, 1.0);
  limited.seek(0);
  // Zero frames bring no loud audio that could pull the gain down again before it is read.
  limited.render(0);
  EXPECT_EQ(limited.program.master_dynamics()->limiter().gain, 1.0);
}

}  // namespace
