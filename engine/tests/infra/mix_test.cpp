/*
 * Checks the rules that turn a session into what the renderer plays: length, start position, track
 * gains, loop frames, speed and pitch, and the set of tracks a Play is made of. The mix rules are
 * tested by filling a SessionState, passing it to one function and comparing the result with a
 * table or a NaN check. The track tests work on a PlayCommand instead, looking at the tracks built
 * from it, the key that identifies the set, and the cached synth and click tracks that are
 * appended to it. Everything is called directly on the test's own thread, without an output
 * device.
 */
#include "engine/infra/playback/mix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace engine::infra::playback;
using engine::domain::AudioMetadata;
using engine::domain::LoopRegion;
using engine::domain::MixerStemState;
using engine::domain::SessionState;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An absent argument leaves the whole metadata or score unset, which is not the same input as a
// length of 0; the PlayLength table uses both.
SessionState with_lengths(std::optional<std::uint64_t> audio_ms, std::optional<std::uint64_t> score_ms) {
  SessionState s;
  if (audio_ms) {
    s.audioMetadata = AudioMetadata{};
    s.audioMetadata->durationMs = *audio_ms;
  }
  if (score_ms) {
    s.score = drum_score::DrumScore{};
    s.score->durationMs = *score_ms;
  }
  return s;
}

// The longer of audio and score wins, with a floor of 250 ms: 10000 and 12000 give 12000, while
// 100 and 40 give 250. A missing length and a length of 0 end at the same floor.
TEST(PlaybackMixRules, PlayLength) {
  const struct {
    std::optional<std::uint64_t> audio, score;
    std::uint64_t length;
  } cases[] = {
      {{}, {}, 250},           {10000, {}, 10000}, {{}, 8000, 8000}, {10000, 12000, 12000},
      {12000, 10000, 12000},   {100, 40, 250},     {0, {}, 250},
  };
  for (const auto& c : cases) EXPECT_EQ(play_length_ms(with_lengths(c.audio, c.score)), c.length);
}

// A playhead that can be played from is kept; otherwise play starts at 0, or at the loop start if
// a loop applies. With a length of 10000, 9979 is kept but 9985 goes to 0. The loop end is
// exclusive, so a playhead of 5000 in 2000 to 5000 goes back to 2000. Swapped ends are put in
// order first, and a loop wholly past the length has no effect.
TEST(PlaybackMixRules, StartPosition) {
  const struct {
    const char* what;
    std::uint64_t playhead;
    std::optional<LoopRegion> loop;
    std::uint64_t length, start;
  } cases[] = {
      {"playhead", 4000, {}, 10000, 4000},
      {"past the end", 20000, {}, 10000, 0},
      {"last 20 ms", 9985, {}, 10000, 0},
      {"just before the last 20 ms", 9979, {}, 10000, 9979},
      {"inside the loop", 3000, LoopRegion{2000, 5000, true}, 10000, 3000},
      {"before the loop", 1000, LoopRegion{2000, 5000, true}, 10000, 2000},
      {"at the loop end", 5000, LoopRegion{2000, 5000, true}, 10000, 2000},
      {"after the loop", 7000, LoopRegion{2000, 5000, true}, 10000, 2000},
      {"loop disabled", 7000, LoopRegion{2000, 5000, false}, 10000, 7000},
      {"loop of 50 ms is ignored", 7000, LoopRegion{2000, 2050, true}, 10000, 7000},
      {"loop of 51 ms counts", 7000, LoopRegion{2000, 2051, true}, 10000, 2000},
      {"swapped ends", 7000, LoopRegion{5000, 2000, true}, 10000, 2000},
      {"end clamped to the length", 9000, LoopRegion{8000, 50000, true}, 10000, 9000},
      {"loop beyond the length", 1000, LoopRegion{20000, 30000, true}, 10000, 1000},
  };
  for (const auto& c : cases) {
    SessionState s;
    s.playbackPositionMs = c.playhead;
    s.loopRegion = c.loop;
    EXPECT_EQ(playback_start_position(s, c.length), c.start) << c.what;
  }
}

// "other" starts at 3.0 so that the upper limit shows even in the plain case, where it comes out
// as 2.0; the other volumes lie within the limit and pass unchanged.
SessionState mixer_session() {
  SessionState s;
  s.mixerState.stems = {
      MixerStemState{"drums", "drums", "Drums", 0.8F, false, false, 0, {}},
      MixerStemState{"other", "other", "Accompaniment", 3.0F, false, false, 0, {}},
  };
  s.synthVolume = 0.9F;
  s.metronomeEnabled = true;
  s.metronomeVolume = 0.5F;
  return s;
}

// Soloing a stem or the synth silences the tracks that are not soloed, except the click, which
// follows only the metronome settings. Mute wins over solo: drums with both set give 0, yet their
// solo still silences the others. A name without a stem, or no name, has gain 1 and is silenced by
// a solo elsewhere.
TEST(PlaybackMixRules, SoloAndMuteGains) {
  struct Case {
    const char* what;
    void (*change)(SessionState&);
    // drums, other, synth, click, unknown stem, unnamed
    std::array<float, 6> gains;
  };
  const Case cases[] = {
      {"plain", [](SessionState&) {}, {0.8F, 2.0F, 0.9F, 0.5F, 1.0F, 1.0F}},
      {"solo drums", [](SessionState& s) { s.mixerState.stems[0].solo = true; }, {0.8F, 0, 0, 0.5F, 0, 0}},
      {"solo synth", [](SessionState& s) { s.synthSolo = true; }, {0, 0, 0.9F, 0.5F, 0, 0}},
      {"mute drums", [](SessionState& s) { s.mixerState.stems[0].muted = true; }, {0, 2.0F, 0.9F, 0.5F, 1, 1}},
      {"muted and soloed", [](SessionState& s) { s.mixerState.stems[0].muted = s.mixerState.stems[0].solo = true; },
       {0, 0, 0, 0.5F, 0, 0}},
      {"synth muted", [](SessionState& s) { s.synthMuted = true; }, {0.8F, 2.0F, 0, 0.5F, 1, 1}},
      {"metronome off", [](SessionState& s) { s.metronomeEnabled = false; }, {0.8F, 2.0F, 0.9F, 0, 1, 1}},
      {"negative and large", [](SessionState& s) {
         // Gains are held to the range 0 to 2, so -1.0 becomes 0 while 9.0 and 2.5 both become
         // 2.0.
         s.mixerState.stems[0].volume = -1.0F;
         s.metronomeVolume = 9.0F;
         s.synthVolume = 2.5F;
       }, {0, 2.0F, 2.0F, 2.0F, 1, 1}},
  };
  // The order here fixes the order of track_gains, and so must match the columns of Case::gains.
  const TrackName names[] = {"drums", "other", "synth", "click", "extra", std::nullopt};
  for (const auto& c : cases) {
    // Each case changes a fresh session, so a solo or mute set by one cannot reach the next.
    SessionState s = mixer_session();
    c.change(s);
    const auto state = mix::build_mix_state(s, names, 48000, true);
    // This has to stop the test on failure, because the loop below indexes six gains and would
    // read past a shorter vector.
    ASSERT_EQ(state.track_gains.size(), 6U);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(state.track_gains[k], c.gains[k]) << c.what << " track " << k;
  }
}

// Holding a gain to 0 to 2 does not turn NaN into a number, so whoever consumes the mix state has
// to cope with it. The checks use isnan because NaN compares unequal even to itself.
TEST(PlaybackMixRules, ANaNVolumePassesForTheRendererToReplace) {
  SessionState s = mixer_session();
  s.mixerState.stems[0].volume = std::numeric_limits<float>::quiet_NaN();
  s.mixerState.masterVolume = std::numeric_limits<float>::quiet_NaN();
  const TrackName names[] = {"drums"};
  const auto state = mix::build_mix_state(s, names, 48000, false);
  EXPECT_TRUE(std::isnan(state.track_gains[0]));
  EXPECT_TRUE(std::isnan(state.master_gain));
}

// A loop frame is milliseconds times rate over 1000: 1000 to 2000 ms at 44100 gives 44100 to
// 88200, also when the ends are swapped. In the last case both 1 ms and 60 ms come to less than
// one frame at rate 1, so the end is raised to keep the region from being empty.
TEST(PlaybackMixRules, MixStateLoopAndFixedFields) {
  const struct {
    std::optional<LoopRegion> loop;
    std::uint32_t rate;
    std::optional<playback_core::FrameRegion> frames;
  } cases[] = {
      {{}, 48000, {}},
      {LoopRegion{1000, 2000, true}, 48000, playback_core::FrameRegion{48000, 96000}},
      {LoopRegion{2000, 1000, true}, 44100, playback_core::FrameRegion{44100, 88200}},
      {LoopRegion{1000, 1050, true}, 48000, {}},
      {LoopRegion{1000, 2000, false}, 48000, {}},
      {LoopRegion{9000, 99000, true}, 1000, playback_core::FrameRegion{9000, 10000}},  // clamped to the play length
      {LoopRegion{1, 60, true}, 0, playback_core::FrameRegion{0, 1}},                  // rate 0 counts as 1; end > start
  };
  for (const auto& c : cases) {
    SessionState s = with_lengths(10000, {});
    s.loopRegion = c.loop;
    s.mixerState.masterVolume = 2.5F;
    const auto state = mix::build_mix_state(s, {}, c.rate, true);
    // The message tests the optional first, since the first case has no loop to dereference.
    EXPECT_EQ(state.loop_frames, c.frames) << (c.loop ? c.loop->startMs : 0);
    EXPECT_FALSE(state.skip_frames.has_value());
    EXPECT_EQ(state.end_mode.mode, playback_core::EndMode::stop_at_end);
    EXPECT_FLOAT_EQ(state.ramp_seconds, 0.004F);
    // The master volume of 2.5 meets the same upper limit of 2 as the track gains.
    EXPECT_FLOAT_EQ(state.master_gain, 2.0F);
    EXPECT_TRUE(state.playing);
  }
}

// The pitch is computed from the speed that plays, so the two never disagree.
TEST(PlaybackMixRules, SpeedAndPitchUseOneClamp) {
  // Speed is held to 0.5 to 1.5 and the pitch is -12 times log2 of the result. A session speed of
  // 0.25 therefore plays at 0.5 and gives 12 semitones; taken from the raw speed it would be 24.
  const struct {
    double session_speed, plays;
    float semitones;
  } cases[] = {
      {1.0, 1.0, 0.0F}, {0.5, 0.5, 12.0F}, {0.25, 0.5, 12.0F}, {2.0, 1.5, -7.0195503F}, {1.5, 1.5, -7.0195503F},
  };
  for (const auto& c : cases) {
    SessionState s;
    s.speed = c.session_speed;
    EXPECT_DOUBLE_EQ(mix::build_mix_state(s, {}, 48000, true).speed, c.plays) << c.session_speed;
    EXPECT_NEAR(mix::pitch_semitones(c.session_speed), c.semitones, 1e-5) << c.session_speed;
  }
  EXPECT_TRUE(std::isnan(mix::practice_speed(kNaN)));
  // NaN survives the speed clamp, but the pitch falls back to 0 rather than passing it on.
  EXPECT_EQ(mix::pitch_semitones(kNaN), 0.0F);
}

// At 48 kHz a millisecond is 48 frames of two samples, so 10 ms is 960 samples, all zero.
pcm_core::AudioBuffer stereo_ms(std::uint64_t ms) {
  return {pcm_core::ChannelLayout::stereo(), std::vector<float>(ms * 48 * 2), 48000, false};
}

// Stems are preferred, then the full mix, then no track at all. One command is altered and rebuilt
// step by step, so each step starts from what the previous one left in it.
TEST(PlaybackTracks, StemsOrFullMixOrNothing) {
  PlayCommand play;
  play.generation = 7;
  play.session = std::make_unique<SessionState>();
  play.session->revision = 3;
  // The test keeps its own share, so the buffer's address can still be compared after the build
  // has emptied play.full_mix.
  const pcm_core::SharedAudio full_mix = pcm_core::share(stereo_ms(10));
  play.full_mix = full_mix;
  play.stems.push_back(PlaybackStem::create("drums", "drums", "Drums", {}, stereo_ms(20)));
  play.stems.push_back(PlaybackStem::create("other", "other", "Accompaniment", {}, stereo_ms(30)));
  PlayTracks t = build_play_tracks(play);
  EXPECT_EQ(t.key, (TrackSetKey{{"drums", "other"}, 7, 3, false}));
  ASSERT_EQ(t.tracks.size(), 2U);
  EXPECT_EQ(t.tracks[1].name, "other");
  // The tracks play the stems' own samples: a Play copies no audio.
  EXPECT_EQ(&t.tracks[0].source->buffer(), play.stems[0].audio.get());
  EXPECT_EQ(&t.tracks[1].source->buffer(), play.stems[1].audio.get());
  EXPECT_EQ(mix::longest_track_ms(t.tracks, 0), 30U);
  // The second argument is a lower bound: tracks of 20 and 30 ms give 30 with a bound of 0, but
  // 250 with a bound of 250.
  EXPECT_EQ(mix::longest_track_ms(t.tracks, 250), 250U);

  play.stems.clear();
  t = build_play_tracks(play);
  EXPECT_EQ(t.key.names, std::vector<std::string>{"full_mix"});
  ASSERT_EQ(t.tracks.size(), 1U);
  EXPECT_EQ(&t.tracks[0].source->buffer(), full_mix.get());
  EXPECT_FALSE(play.full_mix);  // the track took the command's share

  play.session->score = drum_score::DrumScore{};
  t = build_play_tracks(play);
  EXPECT_TRUE(t.tracks.empty());
  // With only a score the track list is empty, but the key still records the generation, the
  // revision and that a score exists. The synth and click tracks are added separately by
  // append_score_tracks.
  EXPECT_EQ(t.key, (TrackSetKey{{}, 7, 3, true}));

  // A stem made without audio plays as silence of no length rather than reading through nothing.
  play.stems.push_back(PlaybackStem::create("drums", "drums", "Drums", {}, pcm_core::SharedAudio{}));
  t = build_play_tracks(play);
  ASSERT_EQ(t.tracks.size(), 1U);
  EXPECT_TRUE(t.tracks[0].source->buffer().samples.empty());
  EXPECT_EQ(mix::longest_track_ms(t.tracks, 0), 0U);
}

TEST(PlaybackTracks, KeyDecidesReuse) {
  const TrackSetKey base{{"drums", "other"}, 1, 2, true};
  EXPECT_EQ(base, base);
  // Works on a copy of base, so that each comparison below differs from it in exactly one respect.
  auto changed = [&](auto f) {
    TrackSetKey k = base;
    f(k);
    return k;
  };
  EXPECT_NE(base, changed([](TrackSetKey& k) { k.generation = 2; }));
  EXPECT_NE(base, changed([](TrackSetKey& k) { k.score_revision = 3; }));
  EXPECT_NE(base, changed([](TrackSetKey& k) { k.has_score = false; }));
  EXPECT_NE(base, changed([](TrackSetKey& k) { k.names.pop_back(); }));
  EXPECT_NE(base, changed([](TrackSetKey& k) { k.names[1] = "bass"; }));
}

TEST(PlaybackTracks, ScoreTracksAreRenderedOncePerGenerationRevisionAndRate) {
  ScoreTrackCache cache;
  drum_score::DrumScore score;
  score.durationMs = 1000;
  ASSERT_TRUE(playback_thread::ensure_score_tracks(cache, 1, 1, score, 1000, 48000).has_value());
  ASSERT_TRUE(cache.synth && cache.click);
  const auto synth = cache.synth;
  ASSERT_TRUE(playback_thread::ensure_score_tracks(cache, 1, 1, score, 5000, 48000).has_value());
  EXPECT_EQ(cache.synth, synth);  // the length is not part of the key
  // Each step changes one part of the key left by the step before: generation 1 to 2, then
  // revision 1 to 2, then rate 48000 to 44100. The order matters because the cache carries over,
  // and each step must yield a new synth track.
  for (auto [gen, rev, rate] : {std::tuple{2ULL, 1ULL, 48000U}, {2ULL, 2ULL, 48000U}, {2ULL, 2ULL, 44100U}}) {
    const auto before = cache.synth;
    ASSERT_TRUE(playback_thread::ensure_score_tracks(cache, gen, rev, score, 1000, rate).has_value());
    EXPECT_NE(cache.synth, before);
  }
  PlayTracks play;
  playback_thread::append_score_tracks(play, cache);
  ASSERT_EQ(play.tracks.size(), 2U);
  EXPECT_EQ(play.tracks[0].name, "synth");
  EXPECT_EQ(play.tracks[1].name, "click");
}

}  // namespace
