/*
 * Pins down the drum synthesizer: how long each voice sounds, where it lands in the buffer, how it
 * is cut or choked, and how the finished render is scaled. Scores are built with small helpers,
 * rendered to interleaved stereo, and compared with hashes, with hand-computed values or with a
 * voice drawn directly by render_hit. The same approach covers single audition hits, the metronome
 * click track and the demo stems. Many comparisons are exact to the bit, so a harmless-looking
 * change in float arithmetic can fail them.
 */
#include "engine/infra/audio/synthesis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/domain/demo.hpp"

namespace {

namespace synthesis = engine::infra::audio::synthesis;
namespace demo = engine::domain::demo;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
using pcm_core::AudioBuffer;

// The default written length of 95 ms is shorter than the base length of most pieces used here, so
// the base length normally decides. The id is more than a label: it seeds the voice's noise, so
// changing it changes samples.
DrumScoreEvent hit(std::string id, DrumKitPiece piece, std::uint64_t at_ms, std::uint8_t velocity = 100,
                   DrumArticulation articulation = DrumArticulation::normal, std::uint64_t length_ms = 95) {
  DrumScoreEvent e;
  e.id = std::move(id);
  e.piece = piece;
  e.timestampMs = at_ms;
  e.velocity = velocity;
  e.articulation = articulation;
  e.durationMs = length_ms;
  return e;
}

// With the default duration of 0 the render's length comes from the events, or from the 250 ms
// minimum when there are none.
DrumScore score_of(std::vector<DrumScoreEvent> events, std::uint64_t duration_ms = 0) {
  DrumScore s;
  s.durationMs = duration_ms;
  s.events = std::move(events);
  return s;
}

// A failed render is recorded and replaced by an empty buffer, so callers go on and may report
// further mismatches that follow from it.
AudioBuffer render(const DrumScore& score, std::uint32_t rate) {
  auto r = synthesis::render_score(score, rate);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : AudioBuffer{};
}

// FNV-1a 64 over the bit patterns of the samples.
std::uint64_t hash_of(const std::vector<float>& samples) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const float v : samples) {
    // Hashing bits is stricter than comparing floats: 0.0 and -0.0 are equal as floats but hash
    // differently.
    const auto bits = std::bit_cast<std::uint32_t>(v);
    // Bytes are taken from the lowest up by shifting, so the hash does not depend on the machine's
    // byte order.
    for (int b = 0; b < 4; ++b) {
      h ^= (bits >> (8 * b)) & 0xFFU;
      h *= 1099511628211ULL;
    }
  }
  return h;
}

float peak_of(const std::vector<float>& samples) {
  float peak = 0.0F;
  // A NaN sample is passed over, because std::max keeps its first argument when the comparison is
  // false. A peak of 0 therefore does not prove that the samples are finite.
  for (const float v : samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

void expect_stereo_interleaved(const AudioBuffer& b, std::uint32_t rate) {
  EXPECT_EQ(b.layout, pcm_core::ChannelLayout::stereo());
  EXPECT_FALSE(b.planar);
  EXPECT_EQ(b.sample_rate, rate);
  EXPECT_EQ(b.samples.size() % 2, 0U);
}

TEST(SynthesisVoice, LengthTable) {
  using enum DrumKitPiece;
  // The longer of base and written length counts, up to 2800 ms. Choke adds a ceiling of 130 ms
  // without lengthening anything: a pedal hat written as 5000 ms is cut to 130, one written as 50
  // ms keeps its base of 90.
  const struct {
    DrumKitPiece piece;
    std::uint64_t duration;
    DrumArticulation articulation;
    std::uint64_t expected;
  } cases[] = {
      {kick, 95, DrumArticulation::normal, 480},     // base length wins
      {snare, 500, DrumArticulation::normal, 500},   // the written length wins
      {crash, 9000, DrumArticulation::normal, 2800}, // at most 2800
      {ride, 0, DrumArticulation::bell, 1450},
      {crash, 9000, DrumArticulation::choke, 130},
      {open_hat, 95, DrumArticulation::choke, 130},
      {pedal_hat, 50, DrumArticulation::choke, 90},  // base length, under the choke
      {pedal_hat, 5000, DrumArticulation::choke, 130},
      {high_tom, 95, DrumArticulation::accent, 620},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(synthesis::voice_length_ms(hit("h", c.piece, 0, 100, c.articulation, c.duration)), c.expected)
        << drum_score::name_of(c.piece) << " " << c.duration;
  }
}

// Golden hashes pin every sample: a change in the order of float operations,
// the noise seed or the envelopes shows up here. The values were taken from
// this implementation once and are kept.
TEST(SynthesisDeterminism, GoldenHashes) {
  const DrumScore groove = demo::demo_groove();
  const AudioBuffer at44 = render(groove, 44100);
  const AudioBuffer at48 = render(groove, 48000);
  // A requested length of 0 leaves the score's own duration to decide, as the longer of the two is
  // used.
  auto click = synthesis::render_click_track(groove, 0, 48000);
  ASSERT_TRUE(click.has_value());
  auto audio = demo::demo_stems(groove);
  ASSERT_TRUE(audio.has_value());
  auto snare = synthesis::render_audition_hit(DrumKitPiece::snare, DrumArticulation::rimshot, 115, 48000);
  ASSERT_TRUE(snare.has_value());

  // 18714 ms at 44.1 frames per ms is 825,287.4 frames, rounded up; the factor 2 is for the
  // channels.
  EXPECT_EQ(at44.samples.size(), 2U * 825288U);  // 18714 ms: the last ride rings past durationMs
  EXPECT_EQ(hash_of(at44.samples), 3352032678987673982ULL);
  EXPECT_EQ(hash_of(at48.samples), 14760000816812163287ULL);
  EXPECT_EQ(hash_of(click->samples), 6232058333718258117ULL);
  EXPECT_EQ(hash_of(audio->mix->samples), 9362796018713999979ULL);
  EXPECT_EQ(hash_of(snare->samples), 9181520092857803861ULL);
}

TEST(SynthesisDeterminism, SameScoreSameSamplesWhateverTheInputOrder) {
  DrumScore groove = demo::demo_groove();
  const DrumScore kept = groove;
  const AudioBuffer first = render(groove, 44100);
  EXPECT_EQ(groove, kept);  // rendered from a copy
  std::reverse(groove.events.begin(), groove.events.end());
  // Float sums depend on the order of the additions, so exact equality needs the voices to be
  // added in an order that does not follow the input.
  EXPECT_EQ(render(groove, 44100).samples, first.samples);
}

TEST(SynthesisDeterminism, TheIdSeedsTheNoise) {
  // The two hits differ in nothing but the id, so a difference in the samples can only come from
  // the seed.
  const DrumScore a = score_of({hit("a", DrumKitPiece::snare, 0, 60)});
  const DrumScore b = score_of({hit("b", DrumKitPiece::snare, 0, 60)});
  const AudioBuffer ra = render(a, 48000);
  const AudioBuffer rb = render(b, 48000);
  ASSERT_EQ(ra.samples.size(), rb.samples.size());
  EXPECT_NE(ra.samples, rb.samples);
}

// First frame of a kick computed from the rules by hand: the seed is FNV-1a
// over the id bytes and the little-endian start, XOR the note.
TEST(SynthesisDeterminism, KickFirstFrameFollowsTheSeededNoise) {
  const DrumScoreEvent kick = hit("k1", DrumKitPiece::kick, 0, 127);
  std::uint32_t s = 2166136261U;
  for (const char c : std::string("k1")) s = (s ^ static_cast<std::uint8_t>(c)) * 16777619U;
  // The start time is 0, so its eight bytes are all zero: each XOR changes nothing, but the
  // multiplication still has to happen eight times.
  for (int b = 0; b < 8; ++b) s = (s ^ 0U) * 16777619U;
  s ^= 36U;
  // One xorshift step (13, 17, 5) turns the seed into the first noise value, so the seed itself is
  // never heard directly.
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  // Maps the 32-bit value to the range -1 to 1: 0 gives -1 and 2^31 gives 0.
  const float x = static_cast<float>(s) * 0x1p-32F * 2.0F - 1.0F;
  // The phase has already advanced by one frame at 156 Hz, about 0.0204 radians. Starting from
  // phase 0 would leave only the noise term.
  const float phi = 2.0F * 3.14159265358979F * 156.0F / 48000.0F;
  const float voice = 0.92F * std::tanh(1.15F * std::sin(phi)) + 0.19F * x;
  // The square root of 0.5 is the gain of each channel for a centred voice. Velocity 127 brings no
  // factor of its own, which keeps the formula short.
  const float expected = std::sqrt(0.5F) * (voice * 0.74F);

  std::vector<float> out(2 * 1000, 0.0F);
  synthesis::render_hit(kick, false, 0, 48000, 1000, out);
  // A tolerance is used here because the hand-written expression may round differently from the
  // synthesizer's.
  EXPECT_NEAR(out[0], expected, 1e-6F);
  EXPECT_EQ(out[0], out[1]);  // centred
}

TEST(SynthesisLength, TableOfScores) {
  // The length is the latest of the score's duration, the end of its last voice and 250 ms, with a
  // ceiling of six hours, and is then converted to frames rounding up. The kick at 1000 ms rings
  // for 480 ms, so 1480 * 48 = 71040 frames; 1001 ms at 44100 Hz is 44144.1, so 44145.
  const struct {
    const char* name;
    DrumScore score;
    std::uint32_t rate;
    std::uint64_t frames;
  } cases[] = {
      {"empty: 250 ms", score_of({}), 44100, 11025},
      {"empty, rate 0 means 44100", score_of({}), 0, 11025},
      {"empty but longer", score_of({}, 1000), 48000, 48000},
      {"a kick rings past the length", score_of({hit("k", DrumKitPiece::kick, 1000)}, 1200), 48000, 71040},
      {"ms to frames rounds up", score_of({}, 1001), 44100, 44145},
      {"six hours at most", score_of({hit("k", DrumKitPiece::kick, 30'000'000)}), 10, 216000},
      {"a rate of 1 Hz still renders", score_of({hit("k", DrumKitPiece::kick, 10)}, 2000), 1, 2},
  };
  for (const auto& c : cases) {
    const AudioBuffer b = render(c.score, c.rate);
    expect_stereo_interleaved(b, c.rate == 0 ? 44100 : c.rate);
    EXPECT_EQ(b.frames(), c.frames) << c.name;
  }
}

TEST(SynthesisLength, EmptyScoreIsSilence) {
  const AudioBuffer b = render(score_of({}, 400), 48000);
  EXPECT_EQ(b.frames(), 19200U);
  EXPECT_EQ(peak_of(b.samples), 0.0F);
}

// The frames where a voice sounds: the difference between a render with it
// and one without, all else equal (after a voice ends the sums are equal).
// Cymbals open with a zero sample (their attack ramp is 0 at t = 0).
std::pair<std::size_t, std::size_t> sounding_frames(const std::vector<float>& with, const std::vector<float>& without) {
  // If nothing differs the result is {with.size(), 0}, a first beyond the last, which cannot pass
  // for a real range.
  std::size_t first = with.size();
  std::size_t last = 0;
  // Both buffers are indexed by the length of the first, so the second must be at least as long;
  // callers give both renders the same duration.
  for (std::size_t i = 0; i < with.size(); ++i) {
    if (with[i] != without[i]) {
      first = std::min(first, i / 2);
      // The end is exclusive, one past the last frame in which either channel differs.
      last = std::max(last, i / 2 + 1);
    }
  }
  return {first, last};
}

TEST(SynthesisChoke, OpenHatLengths) {
  using enum DrumKitPiece;
  constexpr std::uint8_t v = 20;  // quiet enough that no render is normalised
  // An open hat ends 28 ms after the first closed or pedal hat that starts strictly later, unless
  // it would have ended sooner anyway. A closing hat at 100 ms gives 128; one at 2000 ms would
  // give 2028, so the voice's own 880 stands. With choke the ceiling of 130 ms is the earlier end.
  const struct {
    const char* name;
    DrumScoreEvent open;
    std::vector<DrumScoreEvent> others;
    std::uint64_t sounding_ms;
  } cases[] = {
      {"closed hat 100 ms later", hit("o", open_hat, 0, v), {hit("c", closed_hat, 100, v)}, 128},
      {"pedal hat 100 ms later", hit("o", open_hat, 0, v), {hit("p", pedal_hat, 100, v)}, 128},
      {"alone: full length", hit("o", open_hat, 0, v), {}, 880},
      {"closed hat at the same start", hit("o", open_hat, 0, v), {hit("c", closed_hat, 0, v)}, 880},
      {"the first later closing hat", hit("o", open_hat, 0, v),
       {hit("c", closed_hat, 0, v), hit("c2", closed_hat, 300, v), hit("p", pedal_hat, 500, v)}, 328},
      {"other pieces do not close it", hit("o", open_hat, 0, v),
       {hit("k", kick, 50, v), hit("r", ride, 60, v), hit("o2", open_hat, 70, v), hit("c", closed_hat, 200, v)}, 228},
      {"a late closing hat leaves the full voice", hit("o", open_hat, 0, v), {hit("c", closed_hat, 2000, v)}, 880},
      {"written length, closed later", hit("o", open_hat, 0, v, DrumArticulation::normal, 1500),
       {hit("c", closed_hat, 1200, v)}, 1228},
      {"choke articulation", hit("o", open_hat, 0, v, DrumArticulation::choke), {}, 130},
      {"choke wins over a later closing hat", hit("o", open_hat, 0, v, DrumArticulation::choke),
       {hit("c", closed_hat, 400, v)}, 130},
      {"starting later", hit("o", open_hat, 1000, v), {hit("c", closed_hat, 1050, v)}, 78},
  };
  for (const auto& c : cases) {
    std::vector<DrumScoreEvent> all = c.others;
    all.push_back(c.open);
    const AudioBuffer with = render(score_of(all, 3000), 48000);
    // The same score without the open hat. Its fixed 3000 ms keeps both buffers equally long, so
    // they can be compared sample by sample.
    const AudioBuffer without = render(score_of(c.others, 3000), 48000);
    // A render that reaches 0.94 could be rescaled as a whole. Every sounding sample would then
    // differ from the other render, and the difference would no longer outline one voice.
    ASSERT_LT(peak_of(with.samples), 0.94F) << c.name;
    const auto [first, last] = sounding_frames(with.samples, without.samples);
    const std::size_t start = c.open.timestampMs * 48;
    // The hat's first sample is zero, so the difference shows one frame after the true start. The
    // end is still counted from the start itself.
    EXPECT_EQ(first, start + 1) << c.name;
    EXPECT_EQ(last - start, c.sounding_ms * 48) << c.name;
  }
}

TEST(SynthesisChoke, AnyChokedVoiceLasts130Ms) {
  for (const DrumKitPiece piece : drum_score::kAllPieces) {
    // The written 5000 ms matters for the pedal hat, whose base of 90 ms would otherwise end
    // before the choke does. With a single voice, silence serves as the render without it.
    const AudioBuffer b = render(score_of({hit("x", piece, 0, 30, DrumArticulation::choke, 5000)}, 3000), 48000);
    const auto [first, last] = sounding_frames(b.samples, std::vector<float>(b.samples.size(), 0.0F));
    // Pieces whose attack ramp starts at zero are first heard at frame 1, the others at frame 0.
    EXPECT_LE(first, 1U) << drum_score::name_of(piece);
    EXPECT_EQ(last, 130U * 48) << drum_score::name_of(piece);
  }
}

TEST(SynthesisPlacement, StartFrameRoundsUp) {
  // 1 ms at 44100 Hz is 44.1 frames: the voice starts at frame 45.
  std::vector<float> out(2 * 4000, 0.0F);
  synthesis::render_hit(hit("t", DrumKitPiece::mid_tom, 1), false, 0, 44100, 4000, out);
  // The search returns a sample index, two per frame, so frame 45 is index 90. This needs a piece
  // whose first sample is not zero; a cymbal would be found one frame late.
  EXPECT_EQ(std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0F; }) - out.begin(), 2 * 45);
}

TEST(SynthesisPlacement, HitsAtOrPastTheEndAddNothing) {
  // 1000 ms is frame 48000, exactly the end. The largest timestamp guards the conversion to
  // frames: multiplied by the rate it does not fit in 64 bits, and a wrapped result could land
  // inside the buffer.
  for (const std::uint64_t at_ms : {1000ULL, 1001ULL, 5000ULL, ~0ULL}) {
    std::vector<float> out(2 * 48000, 0.0F);
    synthesis::render_hit(hit("k", DrumKitPiece::kick, at_ms), false, 0, 48000, 48000, out);
    EXPECT_EQ(peak_of(out), 0.0F) << at_ms;
  }
}

TEST(SynthesisPlacement, NeverWritesPastTheOutput) {
  // total_frames larger than the span: the span bounds the voice.
  std::vector<float> out(2 * 100, 0.0F);
  synthesis::render_hit(hit("k", DrumKitPiece::kick, 0), false, 0, 48000, 48000, std::span<float>(out).first(2 * 50));
  // The last frame of the span is written, so the voice fills all the room it has; the next check
  // shows that the 50 frames after it stay untouched.
  EXPECT_NE(out[2 * 49], 0.0F);
  EXPECT_EQ(peak_of(std::vector<float>(out.begin() + 2 * 50, out.end())), 0.0F);
}

TEST(SynthesisPlacement, AVoiceCutByTheEndStillFadesOut) {
  constexpr std::uint64_t kFrames = 48000;
  const DrumScoreEvent crash = hit("c", DrumKitPiece::crash, 900);  // 1900 ms voice, 100 ms left
  std::vector<float> cut(2 * kFrames, 0.0F);
  // Four seconds hold the entire voice, which ends at 2800 ms. Its own closing fade is thus far
  // from the 100 ms compared here.
  std::vector<float> whole(2 * 4 * kFrames, 0.0F);
  synthesis::render_hit(crash, false, 0, 48000, kFrames, cut);
  synthesis::render_hit(crash, false, 0, 48000, 4 * kFrames, whole);
  const std::size_t start = 900 * 48;
  const std::size_t n = kFrames - start;  // 4800 frames, fade 864
  const std::size_t fade = 864;
  // Up to the fade the samples must be identical to the bit: shortening a voice may not alter its
  // noise or its envelope.
  for (std::size_t i = 0; i < n - fade; ++i) ASSERT_EQ(cut[2 * (start + i)], whole[2 * (start + i)]) << i;
  // Within the fade each frame is the uncut sample scaled by (n - i) / fade.
  for (std::size_t i = n - fade; i < n; ++i) {
    // The factor runs from 1 at the first frame of the fade to 1/864 at the last. It does not
    // reach 0, so a voice still sounds in its final frame, which the tests that measure lengths
    // rely on.
    const float e = static_cast<float>(n - i) / static_cast<float>(fade);
    ASSERT_NEAR(cut[2 * (start + i)], whole[2 * (start + i)] * e, 1e-6F) << i;
  }
}

TEST(SynthesisPlacement, VelocityIsClampedTo1Through127) {
  const auto voice = [](std::uint8_t velocity) {
    std::vector<float> out(2 * 24000, 0.0F);
    // Id and start are the same for each call, so the noise is too, and any difference comes from
    // velocity alone.
    synthesis::render_hit(hit("s", DrumKitPiece::snare, 0, velocity), false, 0, 48000, 24000, out);
    return out;
  };
  EXPECT_EQ(voice(0), voice(1));
  EXPECT_EQ(voice(200), voice(127));
  // Neighbouring values inside the range must still differ; otherwise a clamp that is too narrow
  // would go unnoticed.
  EXPECT_NE(voice(1), voice(2));
  EXPECT_LT(peak_of(voice(42)), peak_of(voice(112)));
}

// Among the articulations that share the snare's voice (rimshot and side
// stick have their own formulas), the accent's gain of 1.16 is the largest.
TEST(SynthesisPlacement, AccentedFullVelocitySnareIsTheLoudestSnare) {
  const auto snare_peak = [](std::uint8_t velocity, DrumArticulation articulation) {
    std::vector<float> out(2 * 24000, 0.0F);
    synthesis::render_hit(hit("s", DrumKitPiece::snare, 0, velocity, articulation), false, 0, 48000, 24000, out);
    return peak_of(out);
  };
  const float loudest = snare_peak(127, DrumArticulation::accent);
  for (const DrumArticulation articulation :
       {DrumArticulation::normal, DrumArticulation::ghost, DrumArticulation::bell, DrumArticulation::choke}) {
    EXPECT_LT(snare_peak(127, articulation), loudest) << drum_score::name_of(articulation);
  }
  // One velocity step below the maximum is already quieter, so the loudness does not level off
  // before 127.
  EXPECT_LT(snare_peak(126, DrumArticulation::accent), loudest);
}

TEST(SynthesisPeak, LoudRendersAreScaledToExactly094) {
  std::vector<DrumScoreEvent> stack;
  // Six accented kicks at the same moment add up far beyond 0.94. Their ids differ, so each one
  // has its own noise.
  for (int i = 0; i < 6; ++i) stack.push_back(hit("k" + std::to_string(i), DrumKitPiece::kick, 0, 127, DrumArticulation::accent));
  stack.push_back(hit("c", DrumKitPiece::crash, 0, 127, DrumArticulation::accent));
  for (const std::uint32_t rate : {44100U, 48000U}) {
    const AudioBuffer b = render(score_of(stack, 1000), rate);
    // The comparison is exact: a scaling that leaves the peak even one rounding step away from
    // 0.94F fails.
    EXPECT_EQ(peak_of(b.samples), 0.94F) << rate;
  }
}

TEST(SynthesisPeak, QuietRendersAreLeftAsTheyAre) {
  const DrumScoreEvent quiet = hit("h", DrumKitPiece::closed_hat, 10, 30, DrumArticulation::ghost);
  const AudioBuffer b = render(score_of({quiet}, 500), 48000);
  std::vector<float> direct(2 * 24000, 0.0F);
  synthesis::render_hit(quiet, false, 0, 48000, 24000, direct);
  // With one voice and no scaling, a rendered score is exactly what render_hit adds to a silent
  // buffer. The two checks below confirm that the hit is audible and stays under the level where
  // scaling begins.
  EXPECT_EQ(b.samples, direct);
  EXPECT_GT(peak_of(b.samples), 0.0F);
  EXPECT_LT(peak_of(b.samples), 0.94F);
}

TEST(SynthesisAudition, OneHitBuffer) {
  using enum DrumKitPiece;
  // The buffer holds the voice up to 1200 ms, and at least 256 frames. The ride's bell would last
  // 1450 ms, so it is cut to 1200, which is 52920 frames at the default rate.
  const struct {
    DrumKitPiece piece;
    DrumArticulation articulation;
    std::uint32_t rate;
    std::uint64_t frames;
  } cases[] = {
      {kick, DrumArticulation::normal, 48000, 23040},     // 480 ms
      {crash, DrumArticulation::accent, 48000, 57600},    // 1900 ms voice, 1200 ms heard
      {ride, DrumArticulation::bell, 0, 52920},           // 1200 ms at 44100
      {pedal_hat, DrumArticulation::normal, 1000, 256},   // 90 frames, raised to 256
      {snare, DrumArticulation::choke, 48000, 6240},      // 130 ms
  };
  for (const auto& c : cases) {
    auto b = synthesis::render_audition_hit(c.piece, c.articulation, 100, c.rate);
    ASSERT_TRUE(b.has_value());
    expect_stereo_interleaved(*b, c.rate == 0 ? 44100 : c.rate);
    EXPECT_EQ(b->frames(), c.frames) << drum_score::name_of(c.piece);
    EXPECT_GT(peak_of(b->samples), 0.0F);
    EXPECT_LE(peak_of(b->samples), 0.94F);
  }
}

TEST(SynthesisAudition, IsTheHitAsTheScoreWouldPlayIt) {
  // A quiet hit is not normalised: the buffer is the voice of a hit with id
  // "audition" at 0 ms; velocity 0 plays as 1.
  auto b = synthesis::render_audition_hit(DrumKitPiece::low_tom, DrumArticulation::ghost, 0, 48000);
  ASSERT_TRUE(b.has_value());
  std::vector<float> direct(b->samples.size(), 0.0F);
  synthesis::render_hit(hit("audition", DrumKitPiece::low_tom, 0, 1, DrumArticulation::ghost, 120), true, 1200, 48000,
                        b->frames(), direct);
  // Equality covers the noise too, so the id, the start and the velocity raised to 1 all have to
  // match what the audition uses.
  EXPECT_EQ(b->samples, direct);

  // A hit loud enough to pass 0.94 is scaled down to it, by the same rule as a full score.
  auto loud = synthesis::render_audition_hit(DrumKitPiece::crash, DrumArticulation::accent, 127, 48000);
  ASSERT_TRUE(loud.has_value());
  EXPECT_EQ(peak_of(loud->samples), 0.94F);
}

// The frame is where a click begins, counting its silent first sample; the accent is judged from
// the click's peak.
struct Click {
  std::size_t frame;
  bool accent;
};

// Clicks start with a zero sample (the attack ramp is 0 at t = 0); an accent
// is louder than 0.33, a plain click quieter.
std::vector<Click> clicks_in(const AudioBuffer& b) {
  std::vector<Click> found;
  const std::size_t frames = b.frames();
  std::size_t i = 0;
  while (i < frames) {
    if (b.samples[2 * i] == 0.0F) {
      ++i;
      continue;
    }
    // The first non-zero sample lies one frame after the click's start. This relies on the opening
    // zero: a click that sounded at frame 0 would have no frame before it.
    const std::size_t start = i - 1;
    float peak = 0.0F;
    // A click lasts until the next sample that is exactly zero, so a zero inside a click would
    // split it in two. Clicks never run together, because they last 48 ms and start at least 80 ms
    // apart.
    while (i < frames && b.samples[2 * i] != 0.0F) {
      // Measuring the left channel is enough because the right one must equal it.
      EXPECT_EQ(b.samples[2 * i], b.samples[2 * i + 1]);
      peak = std::max(peak, std::fabs(b.samples[2 * i]));
      ++i;
    }
    found.push_back({start, peak > 0.33F});
  }
  return found;
}

TEST(SynthesisClick, PositionsAndAccents) {
  // A beat lasts 60000 / tempo * 4 / denominator ms, with the tempo held to 320 and the beat to at
  // least 80 ms: 6/8 at 120 gives 250. Each position is rounded from its exact multiple, so errors
  // do not add up: at 90 BPM the second beat is at 1333, not twice 667. A click that would fall
  // exactly on the end is left out, and the first beat of each bar is accented.
  const struct {
    const char* name;
    std::uint8_t numerator;
    std::uint8_t denominator;
    float tempo;
    std::uint64_t length_ms;
    std::vector<std::uint64_t> at_ms;
    std::vector<std::size_t> accents;  // indices of accented clicks
  } cases[] = {
      {"4/4 at 120", 4, 4, 120.0F, 3000, {0, 500, 1000, 1500, 2000, 2500}, {0, 4}},
      {"6/8 at 120", 6, 8, 120.0F, 3000, {0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500, 2750}, {0, 6}},
      {"3/4 at 90", 3, 4, 90.0F, 2700, {0, 667, 1333, 2000, 2667}, {0, 3}},
      {"1000 BPM is 320", 4, 4, 1000.0F, 800, {0, 188, 375, 563, 750}, {0, 4}},
      {"no tempo is 120", 4, 4, std::nanf(""), 1000, {0, 500}, {0}},
      {"4/16 at 320: never under 80 ms", 4, 16, 320.0F, 400, {0, 80, 160, 240, 320}, {0, 4}},
      {"numerator 0 accents every beat", 0, 4, 120.0F, 1000, {0, 500}, {0, 1}},
      {"short: 250 ms at least", 4, 4, 60.0F, 0, {0}, {0}},
  };
  for (const auto& c : cases) {
    DrumScore score;
    score.tempoBpm = c.tempo;
    score.timeSignature = {c.numerator, c.denominator};
    // Set to 0 so that the requested length decides, as the longer of the two wins.
    score.durationMs = 0;
    auto b = synthesis::render_click_track(score, c.length_ms, 48000);
    ASSERT_TRUE(b.has_value()) << c.name;
    expect_stereo_interleaved(*b, 48000);
    EXPECT_EQ(b->frames(), std::max<std::uint64_t>(c.length_ms, 250) * 48) << c.name;
    const std::vector<Click> found = clicks_in(*b);
    ASSERT_EQ(found.size(), c.at_ms.size()) << c.name;
    for (std::size_t k = 0; k < found.size(); ++k) {
      // Positions are rounded to whole milliseconds before they become frames: 667 ms is frame
      // 32016, where the exact 666.67 ms would be frame 32000.
      EXPECT_EQ(found[k].frame, c.at_ms[k] * 48) << c.name << " click " << k;
      const bool accent = std::find(c.accents.begin(), c.accents.end(), k) != c.accents.end();
      EXPECT_EQ(found[k].accent, accent) << c.name << " click " << k;
    }
  }
}

TEST(SynthesisClick, LengthIsTheLongerOfScoreAndRequestAndTheLastClickIsCut) {
  DrumScore score;
  score.tempoBpm = 120.0F;
  score.durationMs = 1010;
  // The requested 600 ms is shorter than the score's 1010 and has no effect; at 120 BPM that
  // leaves room for clicks at 0, 500 and 1000 ms.
  auto b = synthesis::render_click_track(score, 600, 48000);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->frames(), 1010U * 48);
  const std::vector<Click> found = clicks_in(*b);
  ASSERT_EQ(found.size(), 3U);
  EXPECT_EQ(found[2].frame, 1000U * 48);
  EXPECT_NE(b->samples.back(), 0.0F);  // 10 ms of a 48 ms click, cut by the end
}

TEST(SynthesisAllocation, RefusedBuffersAreErrors) {
  // Six hours at 48 kHz stereo: 8,294,400,000 bytes for one buffer.
  const DrumScore six_hours = score_of({}, 21'600'000);
  constexpr std::uint64_t kGiB = 1ULL << 30;
  // The last argument of each call is a limit in bytes. The size requested is frames * 2 channels
  // * 4 bytes: the kick audition has 23040 frames, so 184320 bytes, and the groove 825288 frames,
  // so 6602304. Each message names the buffer that was refused.
  const struct {
    const char* name;
    synthesis::Rendered result;
    const char* text;
  } cases[] = {
      {"score", synthesis::render_score(six_hours, 48000, kGiB),
       "audio allocation failed for synthesized score (8294400000 bytes requested)"},
      {"click", synthesis::render_click_track(six_hours, 0, 48000, kGiB),
       "audio allocation failed for metronome click (8294400000 bytes requested)"},
      {"audition", synthesis::render_audition_hit(DrumKitPiece::kick, DrumArticulation::normal, 100, 48000, 1000),
       "audio allocation failed for audition hit (184320 bytes requested)"},
      {"demo groove, small limit", synthesis::render_score(demo::demo_groove(), 44100, 1'000'000),
       "audio allocation failed for synthesized score (6602304 bytes requested)"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_EQ(c.result.error().to_string(), c.text) << c.name;
  }
  // At the limit exactly the buffer is granted.
  EXPECT_TRUE(synthesis::render_score(score_of({}), 48000, 12000 * 8).has_value());
  // An empty score is 250 ms, 12000 frames of 8 bytes; a limit one byte short of that is already a
  // refusal.
  EXPECT_FALSE(synthesis::render_score(score_of({}), 48000, 12000 * 8 - 1).has_value());
}

TEST(SynthesisDemoStems, MixIsDrumsPlusBass) {
  const DrumScore groove = demo::demo_groove();
  auto audio = demo::demo_stems(groove);
  ASSERT_TRUE(audio.has_value());
  // Serves only as a reference for the length: mix and stems must all be as long as the rendered
  // groove, including the ring of its last hit.
  const AudioBuffer drums_synth = render(groove, 44100);
  ASSERT_EQ(audio->stems.size(), 2U);
  const auto& drums = audio->stems[0];
  const auto& other = audio->stems[1];
  EXPECT_EQ(drums.id, "drums");
  EXPECT_EQ(drums.kind, "drums");
  EXPECT_EQ(drums.label, "Drums");
  EXPECT_EQ(other.id, "other");
  EXPECT_EQ(other.kind, "other");
  EXPECT_EQ(other.label, "Accompaniment");
  EXPECT_FALSE(drums.confidence.has_value());
  EXPECT_FALSE(other.confidence.has_value());
  for (const AudioBuffer* b : std::array<const AudioBuffer*, 3>{audio->mix.get(), drums.audio.get(), other.audio.get()}) {
    expect_stereo_interleaved(*b, 44100);
    EXPECT_EQ(b->frames(), drums_synth.frames());
  }
  EXPECT_EQ(drums.duration_ms, 18714U);
  // The sum is compared exactly, so a gain applied to the mix alone, or a sum formed in another
  // precision, would fail here.
  for (std::size_t i = 0; i < audio->mix->samples.size(); ++i)
    ASSERT_EQ(audio->mix->samples[i], drums.audio->samples[i] + other.audio->samples[i]) << i;
  for (std::size_t i = 0; i < other.audio->samples.size(); i += 2)
    ASSERT_EQ(other.audio->samples[i], other.audio->samples[i + 1]);
}

// Zero crossings of sin p + 0.22 sin 2p fall only on multiples of π, so the
// crossings within one beat give its frequency.
double bass_frequency(const std::vector<float>& stereo, double from_s, double to_s) {
  // Twenty frames are skipped at each end of the beat, which keeps rounding of the beat's edges
  // from letting a neighbouring note into the measurement.
  const auto first = static_cast<std::size_t>(from_s * 44100.0) + 20;
  const auto last = static_cast<std::size_t>(to_s * 44100.0) - 20;
  std::vector<double> crossings;
  for (std::size_t j = first; j + 1 < last; ++j) {
    const float a = stereo[2 * j];
    const float b = stereo[2 * (j + 1)];
    // A straight line between the two samples places the crossing within the frame: a = -1 and b =
    // 3 give -1 / -4 = 0.25 of a frame after j. Whole frames alone would make the frequency
    // coarser.
    if ((a < 0.0F) != (b < 0.0F)) crossings.push_back(static_cast<double>(j) + a / (a - b));
  }
  // A single crossing gives no period, and silence has none at all, so both count as 0 Hz.
  if (crossings.size() < 2) return 0.0;
  // A period has two crossings, so n of them span (n - 1) / 2 periods: 11 crossings over 0.1 s are
  // 5 periods, or 50 Hz.
  return static_cast<double>(crossings.size() - 1) / 2.0 / ((crossings.back() - crossings.front()) / 44100.0);
}

TEST(SynthesisDemoStems, BassNoteChangesEveryBar) {
  auto audio = demo::demo_stems(demo::demo_groove());
  ASSERT_TRUE(audio.has_value());
  const std::vector<float>& bass = audio->stems[1].audio->samples;
  // Seconds per beat at 106 BPM. It has to match the demo groove's tempo, or the windows below
  // would drift across the notes.
  const double h = 60.0 / 106.0;
  // Four beats make a bar and the root changes with each bar, starting over at beat 16 after four
  // bars. Beats 3 and 15 check that a bar's last beat is a fifth higher, 1.5 times the root.
  const struct {
    std::size_t beat;
    double hz;
  } cases[] = {
      {0, 82.4069}, {1, 82.4069}, {3, 82.4069 * 1.5}, {4, 65.4064}, {8, 55.0},
      {12, 73.4162}, {15, 73.4162 * 1.5}, {16, 82.4069}, {20, 65.4064},
  };
  for (const auto& c : cases) {
    const double at = static_cast<double>(c.beat) * h;
    // The closest two roots are about 8 Hz apart, so a tolerance of 0.3 Hz cannot confuse them.
    EXPECT_NEAR(bass_frequency(bass, at, at + h), c.hz, 0.3) << "beat " << c.beat;
  }
}

TEST(SynthesisDemoStems, ATempoWithoutBeatsLeavesTheBassSilent) {
  // None of these tempos yields a usable beat length: zero would divide by zero, a negative one
  // would run backwards, and NaN fails every comparison.
  for (const float tempo : {0.0F, -10.0F, std::nanf("")}) {
    DrumScore score = demo::demo_groove();
    score.tempoBpm = tempo;
    auto audio = demo::demo_stems(score);
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(peak_of(audio->stems[1].audio->samples), 0.0F) << tempo;
    // The peak check above would pass over a NaN in the bass. The mix is the sum of both stems, so
    // such a value would surface here.
    for (const float v : audio->mix->samples) ASSERT_TRUE(std::isfinite(v)) << tempo;
  }
}

}  // namespace
