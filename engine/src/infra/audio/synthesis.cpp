/*
 * Synthesises drum scores, single audition hits and metronome clicks as stereo audio, either as
 * finished buffers or as voice sources that a player mixes live. A score is copied and normalised,
 * each hit is described as a HitVoice, and the tables those voices need are filled before anything
 * plays. play_voice then mixes a voice piece by piece, carrying its noise state and position from
 * one call to the next. Finished scores and auditions are scaled down if their peak is too high,
 * whereas a score's voice source reports the factor through scale().
 */
#include "engine/infra/audio/synthesis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"
#include "base_core/text.hpp"

// Every sample here must come out the same on every run and build: single
// precision in the order written, no contraction into fused multiply-adds
// (the file is compiled with -ffp-contract=off), phases never wrapped.
//
// A voice's oscillators and envelopes depend only on its piece, its
// articulation and the frame, so they are computed once per rate into
// tables, in the very operations the voice formulas name; a hit then only
// adds its own noise, gain, pan and fade. The tables give the same samples
// as computing each hit on its own, at a fraction of the cost.

namespace engine::infra::audio::synthesis {
namespace {

namespace num = base_core::num;
namespace voices = playback_core::player_track::voices;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;

// Stands in for a rate of 0, through effective_rate.
constexpr std::uint32_t kDefaultRate = 44100;
constexpr std::uint64_t kMinRenderMs = 250;
constexpr std::uint64_t kMaxRenderMs = 21'600'000;  // six hours
constexpr std::uint64_t kMaxVoiceMs = 2800;
// The longest a hit with the choke articulation may sound; an open hat cut off by a later hat
// follows kOpenHatChokeMs instead.
constexpr std::uint64_t kChokeMs = 130;
constexpr std::uint64_t kOpenHatChokeMs = 28;
constexpr std::uint64_t kAuditionMaxMs = 1200;
constexpr std::uint64_t kAuditionMinFrames = 256;
// Marks an open hat that nothing closes. Being the largest value, it cannot be mistaken for a real
// gap.
constexpr std::uint64_t kNoChoke = std::numeric_limits<std::uint64_t>::max();
constexpr float kPeakTarget = 0.94F;
constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;

// base_ms is the shortest time the piece rings unless choked, and pan runs from -1 for left to 1
// for right.
struct PieceVoice {
  std::uint64_t base_ms;
  float pan;
};

// Indexed by the numeric value of DrumKitPiece, so the rows must stay in the order of that enum.
constexpr std::array<PieceVoice, drum_score::kPieceCount> kPieces = {{
    {480, 0.0F},     // kick
    {340, 0.0F},     // snare
    {145, -0.32F},   // closed_hat
    {880, -0.32F},   // open_hat
    {90, 0.0F},      // pedal_hat
    {1450, 0.34F},   // ride
    {1900, -0.2F},   // crash
    {620, 0.28F},    // low_tom
    {620, 0.0F},     // mid_tom
    {620, -0.22F},   // high_tom
}};

// Indexed by the numeric value of DrumArticulation, so the order must follow that enum.
constexpr std::array<float, drum_score::kArticulationCount> kArticulationGain = {
    1.0F,   // normal
    0.44F,  // ghost
    1.16F,  // accent
    1.1F,   // rimshot
    1.0F,   // side_stick
    1.04F,  // bell
    1.0F,   // choke
};

// A value outside the table is treated as the first row, so the returned reference is valid for
// any input.
const PieceVoice& piece_voice(DrumKitPiece piece) {
  const auto at = static_cast<std::size_t>(piece);
  return kPieces[at < kPieces.size() ? at : 0];
}

float articulation_gain(DrumArticulation articulation) {
  const auto at = static_cast<std::size_t>(articulation);
  return at < kArticulationGain.size() ? kArticulationGain[at] : 1.0F;
}

// ceil(ms × rate / 1000) with the product saturating.
std::uint64_t frames_for_ms(std::uint64_t ms, std::uint32_t rate) {
  // At 44100 Hz, 28 ms is 1234.8 frames and gives 1235. Rounding up keeps a non-zero time from
  // becoming no frames at all.
  const std::uint64_t p = num::saturating_mul(ms, rate);
  return p / 1000 + (p % 1000 != 0 ? 1 : 0);
}

// 32-bit FNV-1a over the id and the little-endian start, mixed with the note.
std::uint32_t noise_seed(const DrumScoreEvent& hit) {
  // The seed depends on nothing but the hit itself, so a hit has the same noise in every render,
  // whatever other hits surround it.
  std::uint32_t h = 2166136261U;
  const auto step = [&h](std::uint8_t byte) {
    h ^= byte;
    h *= 16777619U;
  };
  for (const char c : hit.id) step(static_cast<std::uint8_t>(c));
  for (int b = 0; b < 8; ++b) step(static_cast<std::uint8_t>(hit.timestampMs >> (8 * b)));
  h ^= drum_score::gm_note(hit.piece, hit.articulation);
  // Zero is a state the xorshift cannot leave: the noise would be a constant -1, so another seed
  // is used.
  return h == 0 ? 0x9E3779B9U : h;
}

// Uses shifts and XORs alone, which makes it linear over the bits; the jump tables below rest on
// that. It is constexpr so that they can be built at compile time.
constexpr std::uint32_t xorshift(std::uint32_t s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Maps the 32-bit state onto -1..1: 0 gives -1 and 2^31 gives 0.
float noise_value(std::uint32_t s) { return static_cast<float>(s) * 0x1p-32F * 2.0F - 1.0F; }

struct Noise {
  std::uint32_t s;
  // Advances the xorshift and answers a value in -1..1.
  float next() {
    s = xorshift(s);
    return noise_value(s);
  }
};

// The xorshift is linear over the bits, so k steps at once are a product
// of 32 x 32 bit matrices; powers[p] holds the columns of the 2^p-th step.
struct NoiseJumps {
  std::array<std::array<std::uint32_t, 32>, 32> powers{};
};

// Multiplies a matrix by a vector of bits, where adding is XOR: v = 5 has bits 0 and 2 set and
// gives columns[0] ^ columns[2].
constexpr std::uint32_t multiply(const std::array<std::uint32_t, 32>& columns, std::uint32_t v) {
  std::uint32_t out = 0;
  for (int b = 0; b < 32; ++b)
    if (((v >> b) & 1U) != 0) out ^= columns[static_cast<std::size_t>(b)];
  return out;
}

constexpr NoiseJumps make_noise_jumps() {
  NoiseJumps j;
  // By linearity, a step is fully described by what it does to each single bit.
  for (std::size_t b = 0; b < 32; ++b) j.powers[0][b] = xorshift(1U << b);
  // Each matrix is the one before it applied twice, so powers[1] makes 2 steps, powers[2] makes 4,
  // and so on.
  for (std::size_t p = 1; p < 32; ++p)
    for (std::size_t b = 0; b < 32; ++b) j.powers[p][b] = multiply(j.powers[p - 1], multiply(j.powers[p - 1], 1U << b));
  return j;
}

constexpr NoiseJumps kNoiseJumps = make_noise_jumps();

// The generator's state after `steps` more steps; no allocation, so the
// audio thread may call it.
std::uint32_t noise_after(std::uint32_t s, std::uint64_t steps) {
  // Walks the binary digits of the step count: 5 steps use powers[0] and powers[2]. At most 32
  // products are needed, however far into a voice the player jumps.
  for (std::size_t p = 0; steps != 0 && p < 32; ++p, steps >>= 1)
    if ((steps & 1U) != 0) s = multiply(kNoiseJumps.powers[p], s);
  return s;
}

// A phase advanced before each use by 2π × f / R, the frequency clamped to
// 1..0.44 R (not a number counts as the upper bound).
struct Oscillator {
  // Starts at 0 and is advanced before it is returned, so the first value an oscillator yields is
  // already one step on.
  float phase = 0.0F;
  float rate;
  float top;
  explicit Oscillator(float r) : rate(r), top(0.44F * r) {}
  float advance(float f) {
    // min over max: at rates below 3 Hz the upper bound falls under 1.
    const float clamped = f != f ? top : std::min(std::max(f, 1.0F), top);
    phase += kTwoPi * clamped / rate;
    return phase;
  }
};

// The frame-only parts of the voice formulas, one table each.
enum Table : std::uint8_t {
  // From closed_envelope on, the order is part of the logic: fill_tables and describe find a
  // cymbal's tone right after its envelope, and the pairs must follow closed, open, pedal, ride,
  // crash.
  kick_body,    // 0.92 tanh(1.15 sin φ) e^-8.8t, f = 110 e^-32t + 46
  kick_noise,   // e^-95t
  side_tone,    // (0.78 sin φ + 0.22 sin(φ / 2)) e^-72t at 1850 Hz
  side_noise,   // e^-240t
  snare_tone,   // 0.38 sin φ e^-21t, f = (0.16 e^-42t + 1) 188
  snare_noise,  // e^-13.5t
  rim_tone,     // the same at 255 Hz
  rim_noise,    // e^-19t
  rim_ring,     // 0.24 sin(2.4 φ) e^-34t, φ of rim_tone
  low_tom_tone,  // 0.9 sin φ e^-7.2t, f = (0.36 e^-20t + 1) P
  mid_tom_tone,
  high_tom_tone,
  tom_noise,  // e^-72t
  // Per cymbal: e^-kt min(520 t, 1), and 0.55 sin φ1 + 0.45 sin φ2.
  closed_envelope,
  closed_tone,
  open_envelope,
  open_tone,
  pedal_envelope,
  pedal_tone,
  ride_envelope,
  ride_tone,
  crash_envelope,
  crash_tone,
  // Must stay last, since it sizes the table arrays and ends the loop in fill_needed.
  kTableCount,
};

// k is the decay rate per second, f1 and f2 are the two tone frequencies in Hz, and a is the
// weight of the noise. The tone table is the one after envelope.
struct CymbalParams {
  float k;
  float f1;
  float f2;
  float a;
  Table envelope;
};

CymbalParams cymbal_params(DrumKitPiece piece) {
  switch (piece) {
    case DrumKitPiece::open_hat: return {5.2F, 4800.0F, 7200.0F, 0.84F, open_envelope};
    case DrumKitPiece::pedal_hat: return {48.0F, 4900.0F, 7300.0F, 0.78F, pedal_envelope};
    case DrumKitPiece::ride: return {3.0F, 3680.0F, 6140.0F, 0.6F, ride_envelope};
    case DrumKitPiece::crash: return {2.1F, 3180.0F, 5740.0F, 0.78F, crash_envelope};
    default: return {34.0F, 5350.0F, 8100.0F, 0.82F, closed_envelope};  // closed_hat
  }
}

// Any table other than the low and mid tom tones gets the high tom's 174 Hz.
float tom_pitch(Table tone) { return tone == low_tom_tone ? 88.0F : tone == mid_tom_tone ? 126.0F : 174.0F; }

// Tables that share an oscillator are filled together.
void fill_tables(std::array<std::vector<float>, kTableCount>& tables, Table id, std::size_t n, float rate) {
  // Sizes a table to n; the caller then rewrites it from frame 0. It cannot just be extended,
  // because the oscillator's phase at a frame is the sum of all the steps before it.
  const auto at = [&](Table k) -> std::vector<float>& {
    tables[k].resize(n);
    return tables[k];
  };
  const auto each = [&](auto&& f) {
    // The time is derived from the frame index on each pass rather than summed, so rounding errors
    // do not build up.
    for (std::size_t i = 0; i < n; ++i) f(i, static_cast<float>(i) / rate);
  };
  switch (id) {
    case kick_body:
    case kick_noise: {
      auto& body = at(kick_body);
      auto& noise = at(kick_noise);
      Oscillator osc(rate);
      each([&](std::size_t i, float t) {
        // The pitch falls from 156 Hz at the start towards 46 Hz.
        const float f = 110.0F * std::exp(-32.0F * t) + 46.0F;
        const float phi = osc.advance(f);
        body[i] = 0.92F * (std::tanh(1.15F * std::sin(phi)) * std::exp(-8.8F * t));
        noise[i] = std::exp(-95.0F * t);
      });
      return;
    }
    case side_tone:
    case side_noise: {
      auto& tone = at(side_tone);
      auto& noise = at(side_noise);
      Oscillator osc(rate);
      each([&](std::size_t i, float t) {
        const float phi = osc.advance(1850.0F);
        tone[i] = (0.78F * std::sin(phi) + 0.22F * std::sin(phi / 2.0F)) * std::exp(-72.0F * t);
        noise[i] = std::exp(-240.0F * t);
      });
      return;
    }
    case snare_tone:
    case snare_noise:
    case rim_tone:
    case rim_noise:
    case rim_ring: {
      // Snare and rimshot share one formula with different pitch and noise decay; the ring table
      // belongs to the rimshot alone, so the pointer stays null for the snare.
      const bool rim = id == rim_tone || id == rim_noise || id == rim_ring;
      const float w = rim ? 255.0F : 188.0F;
      const float c = rim ? 19.0F : 13.5F;
      auto& tone = at(rim ? rim_tone : snare_tone);
      auto& noise = at(rim ? rim_noise : snare_noise);
      std::vector<float>* ring = rim ? &at(rim_ring) : nullptr;
      Oscillator osc(rate);
      each([&](std::size_t i, float t) {
        // The pitch starts 16 % high and settles: about 218 Hz down to 188 for the snare, about
        // 296 down to 255 for the rimshot.
        const float f = (0.16F * std::exp(-42.0F * t) + 1.0F) * w;
        const float phi = osc.advance(f);
        if (ring != nullptr) (*ring)[i] = 0.24F * std::sin(2.4F * phi) * std::exp(-34.0F * t);
        tone[i] = 0.38F * std::sin(phi) * std::exp(-21.0F * t);
        noise[i] = std::exp(-c * t);
      });
      return;
    }
    case low_tom_tone:
    case mid_tom_tone:
    case high_tom_tone: {
      auto& tone = at(id);
      const float pitch = tom_pitch(id);
      Oscillator osc(rate);
      each([&](std::size_t i, float t) {
        // Starts 36 % above the tom's own pitch, so the low tom glides from about 120 Hz to 88.
        const float f = (0.36F * std::exp(-20.0F * t) + 1.0F) * pitch;
        const float phi = osc.advance(f);
        tone[i] = 0.9F * std::sin(phi) * std::exp(-7.2F * t);
      });
      return;
    }
    // Needs no oscillator and serves the three toms alike.
    case tom_noise: {
      auto& noise = at(tom_noise);
      each([&](std::size_t i, float t) { noise[i] = std::exp(-72.0F * t); });
      return;
    }
    default: {  // a cymbal's pair
      // Steps back from a tone to its envelope. open_tone lies 3 after closed_envelope, so 1 is
      // taken off to reach open_envelope, and 2 / 2 = 1 then picks open_hat from the list below.
      const auto pair = static_cast<Table>(id - (id - closed_envelope) % 2);
      const DrumKitPiece pieces[] = {DrumKitPiece::closed_hat, DrumKitPiece::open_hat, DrumKitPiece::pedal_hat,
                                     DrumKitPiece::ride, DrumKitPiece::crash};
      const CymbalParams c = cymbal_params(pieces[(pair - closed_envelope) / 2]);
      auto& envelope = at(pair);
      auto& tone = at(static_cast<Table>(pair + 1));
      Oscillator osc1(rate), osc2(rate);
      each([&](std::size_t i, float t) {
        const float phi1 = osc1.advance(c.f1);
        const float phi2 = osc2.advance(c.f2);
        tone[i] = 0.55F * std::sin(phi1) + 0.45F * std::sin(phi2);
        // The attack rises in a straight line from 0 and reaches full level after 1/520 s, about
        // 1.9 ms; the decay runs from the first frame.
        envelope[i] = std::exp(-c.k * t) * std::min(520.0F * t, 1.0F);
      });
      return;
    }
  }
}

// The rate must be set before fill_needed runs, as the values are computed for it. An empty vector
// is a table that no voice has asked for.
struct VoiceTables {
  std::uint32_t rate = 0;
  std::array<std::vector<float>, kTableCount> values;
};

// Picks the formula in play_voice. side_stick and rimshot are articulations of the snare that
// sound different enough to have their own.
enum class Kind : std::uint8_t { kick, side_stick, snare, rimshot, cymbal, tom };

// One hit as a voice: what its formula needs beyond the tables.
struct HitVoice {
  Kind kind = Kind::kick;
  Table tone = kick_body;   // the table the formula starts from
  Table noise = kick_noise;  // the envelope of its noise (cymbals: unused)
  float d = 0.0F;  // kick: noise weight; cymbal: noise weight a
  float b = 0.0F;  // cymbal: tone weight
  float gain = 0.0F;
  float left = 0.0F;
  float right = 0.0F;
  std::uint32_t seed = 0;
  std::uint64_t voice_ms = 0;
  std::uint64_t choke_gap_ms = kNoChoke;  // open hat: to the next closing hat
  std::uint64_t room = 0;                 // frames to the end of the track
};

// Fills in whatever follows from the hit alone. The caller must still set room, since voice_frames
// cuts to it and the default 0 would leave no frames, and choke_gap_ms where a later hat closes
// this one.
HitVoice describe(const DrumScoreEvent& hit) {
  HitVoice h;
  const DrumArticulation art = hit.articulation;
  switch (hit.piece) {
    case DrumKitPiece::kick:
      // Assigning a braced list resets the fields it does not name, so gain, pan, seed and length
      // have to be set after the switch.
      h = {Kind::kick, kick_body, kick_noise, art == DrumArticulation::accent ? 0.28F : 0.19F};
      break;
    case DrumKitPiece::snare:
      if (art == DrumArticulation::side_stick) h = {Kind::side_stick, side_tone, side_noise};
      else if (art == DrumArticulation::rimshot) h = {Kind::rimshot, rim_tone, rim_noise};
      else h = {Kind::snare, snare_tone, snare_noise};
      break;
    case DrumKitPiece::low_tom: h = {Kind::tom, low_tom_tone, tom_noise}; break;
    case DrumKitPiece::mid_tom: h = {Kind::tom, mid_tom_tone, tom_noise}; break;
    case DrumKitPiece::high_tom: h = {Kind::tom, high_tom_tone, tom_noise}; break;
    case DrumKitPiece::closed_hat:
    case DrumKitPiece::open_hat:
    case DrumKitPiece::pedal_hat:
    case DrumKitPiece::ride:
    case DrumKitPiece::crash: {
      const CymbalParams c = cymbal_params(hit.piece);
      // Cymbals use the two table slots differently: tone holds the envelope and noise holds the
      // tone table. play_voice renames them accordingly.
      h = {Kind::cymbal, c.envelope, static_cast<Table>(c.envelope + 1), c.a,
           art == DrumArticulation::bell ? 0.75F : 0.2F};
      break;
    }
  }
  // A velocity of 0 is played as 1, so a listed hit is not silent.
  const std::uint8_t velocity = std::clamp<std::uint8_t>(hit.velocity, 1, 127);
  // At normal articulation, velocity 127 gives 0.74 and velocity 64 about 0.44, since the exponent
  // 0.75 lifts soft hits above a straight line.
  h.gain = std::pow(static_cast<float>(velocity) / 127.0F, 0.75F) * articulation_gain(art) * 0.74F;
  const float pan = piece_voice(hit.piece).pan;
  // The squares of the two gains add up to 1, so panning keeps the power level: the ride at 0.34
  // gets about 0.57 left and 0.82 right.
  h.left = std::sqrt((1.0F - pan) * 0.5F);
  h.right = std::sqrt((1.0F + pan) * 0.5F);
  h.seed = noise_seed(hit);
  h.voice_ms = voice_length_ms(hit);
  return h;
}

// Frames the voice lasts begun at `speed`: its length, or the choke 28 ms
// after the next closing hat as heard at that speed, within the track.
std::uint64_t voice_frames(const HitVoice& h, double speed, std::uint32_t rate) {
  std::uint64_t frames = 0;
  if (h.choke_gap_ms == kNoChoke) {
    frames = frames_for_ms(h.voice_ms, rate);
  } else if (speed == 1.0) {
    // Speed 1 stays in whole milliseconds: a gap of 100 ms ends the hat at 128 ms, which is 5645
    // frames at 44100 Hz.
    frames = frames_for_ms(std::min(h.voice_ms, num::saturating_add(h.choke_gap_ms, kOpenHatChokeMs)), rate);
  } else {
    // The gap shrinks or grows with the speed but the 28 ms tail does not: a gap of 100 ms at
    // speed 2 ends the hat at 50 + 28 = 78 ms.
    const double limit = static_cast<double>(h.choke_gap_ms) / speed + static_cast<double>(kOpenHatChokeMs);
    const double ms = std::min(static_cast<double>(h.voice_ms), limit);
    frames = num::saturating_cast<std::uint64_t>(std::ceil(ms * static_cast<double>(rate) / 1000.0));
  }
  // room is applied last and wins over the minimum of 1, so a voice cannot run past the end of the
  // track.
  return std::min(std::max<std::uint64_t>(frames, 1), h.room);
}

// Adds `count` frames of a sounding voice, `stride` floats apart, and
// advances it. The order of operations is the voice formulas' own.
void play_voice(const HitVoice& h, const VoiceTables& tables, voices::Voice& v, float* left, float* right,
                std::size_t stride, std::size_t count) {
  // The caller must keep offset + count within length: the tables are filled no further than the
  // voices need, and n - i below would wrap.
  const std::uint64_t n = v.length;
  // Fades over 18 ms, or a third of the voice if that is shorter: 794 frames at 44100 Hz, but 300
  // for a voice of 900 frames. The floor of 1 keeps the division by fade valid.
  const std::uint64_t fade_frames = std::max<std::uint64_t>(std::min(frames_for_ms(18, tables.rate), n / 3), 1);
  const float fade = static_cast<float>(fade_frames);
  const float* tone = tables.values[h.tone].data();
  const float* noise_envelope = tables.values[h.noise].data();
  Noise noise{v.noise};
  float previous = v.previous;
  // Locals, so that the writes to the output cannot make the loop read them again.
  const float gain = h.gain, to_left = h.left, to_right = h.right;
  const std::uint64_t offset = v.offset;
  const std::uint64_t fade_from = n > fade_frames ? n - fade_frames : 0;
  // Takes the formula as a parameter, so the kind is chosen once per call and not once per frame.
  const auto run = [&](auto sample) {
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint64_t i = offset + j;
      // Draws exactly one noise value a frame for every kind of voice. enter_voice relies on this
      // when it jumps the generator ahead by the offset.
      const float x = noise.next();
      const float s = sample(static_cast<std::size_t>(i), x);
      // Still 1 at the first fading frame and down to 1 / fade at the last one, so the voice ends
      // just above silence.
      const float e = i < fade_from ? 1.0F : static_cast<float>(n - i) / fade;
      const float value = s * gain * e;
      left[j * stride] += to_left * value;
      right[j * stride] += to_right * value;
    }
  };
  switch (h.kind) {
    case Kind::kick: {
      const float d = h.d;
      run([&](std::size_t i, float x) { return tone[i] + d * x * noise_envelope[i]; });
      break;
    }
    case Kind::side_stick:
      run([&](std::size_t i, float x) { return tone[i] + 0.09F * x * noise_envelope[i]; });
      break;
    case Kind::snare:
      run([&](std::size_t i, float x) {
        // Subtracting 0.74 of the previous noise value weakens the low frequencies. The closing
        // 0.0F stands where the rimshot adds its ring, and turns a negative zero into a positive
        // one.
        const float s = tone[i] + 0.7F * (x - 0.74F * previous) * noise_envelope[i] + 0.0F;
        previous = x;
        return s;
      });
      break;
    case Kind::rimshot: {
      // Filled because need asks for the ring table whenever the voice is a rimshot.
      const float* ring = tables.values[rim_ring].data();
      run([&](std::size_t i, float x) {
        const float s = tone[i] + 0.7F * (x - 0.74F * previous) * noise_envelope[i] + ring[i];
        previous = x;
        return s;
      });
      break;
    }
    case Kind::cymbal: {
      // For cymbals the slots hold the envelope and the tone table, as describe set them, so they
      // get fitting names here.
      const float* envelope = tone;
      const float* cymbal_tone = noise_envelope;
      const float a = h.d, b = h.b;
      run([&](std::size_t i, float x) {
        const float s = envelope[i] * ((x - 0.92F * previous) * a + cymbal_tone[i] * b);
        previous = x;
        return s;
      });
      break;
    }
    case Kind::tom:
      run([&](std::size_t i, float x) { return tone[i] + 0.14F * x * noise_envelope[i]; });
      break;
  }
  // The state goes back into the voice so that the next call continues where this one stopped,
  // whatever the chunk size.
  v.noise = noise.s;
  v.previous = previous;
  v.offset += count;
}

// The voice's noise and previous value `offset` frames in.
void enter_voice(const HitVoice& h, voices::Voice& v) {
  // After `offset` steps the state is the one that made the latest noise value, so that value is
  // also the previous one. At offset 0 nothing has been drawn and previous is 0, which matches a
  // voice played from its start.
  v.noise = noise_after(h.seed, v.offset);
  v.previous = v.offset > 0 ? noise_value(v.noise) : 0.0F;
}

// Tables of at least `lengths[k]` values for each table k that is asked for.
bool fill_needed(VoiceTables& tables, const std::array<std::uint64_t, kTableCount>& lengths) {
  return base_core::alloc::attempt([&] {
    for (std::size_t k = 0; k < kTableCount; ++k) {
      // Tables filled together are also asked for at equal lengths, so a partner filled on an
      // earlier pass is found long enough and is not computed again.
      if (lengths[k] > tables.values[k].size())
        fill_tables(tables.values, static_cast<Table>(k), static_cast<std::size_t>(lengths[k]),
                    static_cast<float>(tables.rate));
    }
  });
}

// Raises the lengths to cover one more voice. Voices that share a table, such as the three toms
// and their noise, end up with the longest need among them.
void need(std::array<std::uint64_t, kTableCount>& lengths, const HitVoice& h, std::uint64_t frames) {
  const auto grow = [&](Table t) { lengths[t] = std::max(lengths[t], frames); };
  grow(h.tone);
  grow(h.noise);
  if (h.kind == Kind::rimshot) grow(rim_ring);
}

std::uint32_t effective_rate(std::uint32_t rate) { return rate == 0 ? kDefaultRate : rate; }

// The open hat is left out: a second open hat does not cut off the first.
bool closes_hat(DrumKitPiece piece) { return piece == DrumKitPiece::closed_hat || piece == DrumKitPiece::pedal_hat; }

// The length a normalised score renders: its own, or the latest voice end.
std::uint64_t normalized_length_ms(const DrumScore& score) {
  // A crash at 900 ms rings for at least 1900 ms, so a score stated as 1000 ms renders at least
  // 2800.
  std::uint64_t length_ms = score.durationMs;
  for (const DrumScoreEvent& e : score.events)
    length_ms = std::max(length_ms, num::saturating_add(e.timestampMs, voice_length_ms(e)));
  return std::clamp(length_ms, kMinRenderMs, kMaxRenderMs);
}

// A normalised copy of the score; false when its hits cannot be copied.
bool normalized_copy(const DrumScore& score, DrumScore& copy) {
  // The three plain fields and the hits are what rendering uses; copying the hits is the step that
  // may run out of memory.
  copy.durationMs = score.durationMs;
  copy.tempoBpm = score.tempoBpm;
  copy.timeSignature = score.timeSignature;
  if (!base_core::alloc::attempt([&] { copy.events = drum_score::clone_events(score.events); })) return false;
  drum_score::normalize(copy);
  return true;
}

// A score as a set of voices for the player. events_ and hits_ run in parallel, and a voice's
// event number indexes both. build fills everything but the scale, which score_voices sets before
// it hands the object out as const.
class ScoreVoices final : public voices::VoiceSource {
 public:
  std::uint32_t sample_rate() const override { return tables_.rate; }
  std::uint64_t frames() const override { return frames_; }
  std::span<const voices::VoiceEvent> events() const override { return events_; }
  std::uint64_t longest() const override { return longest_; }
  std::uint64_t length_at(std::size_t event, double speed) const override {
    return voice_frames(hits_[event], speed, tables_.rate);
  }
  void enter(voices::Voice& voice) const override { enter_voice(hits_[voice.event], voice); }
  void play(voices::Voice& voice, std::span<float> left, std::span<float> right) const override {
    // The two sides are separate arrays here, hence a stride of 1; the shorter one sets the frame
    // count.
    play_voice(hits_[voice.event], tables_, voice, left.data(), right.data(), 1, std::min(left.size(), right.size()));
  }
  std::optional<double> scale() const override { return scale_; }
  // Rebuilds from the stored score, as the tables and frame positions hold for one rate only. It
  // goes through score_voices, so the peak is measured again too.
  std::expected<std::shared_ptr<const voices::VoiceSource>, playback_core::PlaybackError> at_rate(
      std::uint32_t rate) const override {
    auto built = score_voices(score_, rate);
    if (!built) return std::unexpected(playback_core::PlaybackError::allocation(built.error().what, built.error().bytes));
    return std::move(*built);
  }

  // Everything but the scale, which needs the voices rendered once.
  static std::expected<std::shared_ptr<ScoreVoices>, AllocationError> build(const DrumScore& score, std::uint32_t rate);
  void set_scale(std::optional<double> scale) { scale_ = scale; }

 private:
  DrumScore score_;  // normalised
  VoiceTables tables_;
  std::vector<voices::VoiceEvent> events_;
  std::vector<HitVoice> hits_;
  std::uint64_t frames_ = 0;
  std::uint64_t longest_ = 0;
  std::optional<double> scale_;
};

// Copies and normalises the score, finds the closing hat for each hit, describes the voices that
// start within the track, and fills the tables last, when the longest need of each is known. A
// failed allocation returns an error saying what could not be had.
std::expected<std::shared_ptr<ScoreVoices>, AllocationError> ScoreVoices::build(const DrumScore& score,
                                                                                 std::uint32_t rate) {
  const std::uint32_t r = effective_rate(rate);
  auto v = std::make_shared<ScoreVoices>();
  const auto hits_error = [&](std::uint64_t count, std::uint64_t size) {
    return std::unexpected(AllocationError{"synthesized score hits", num::saturating_mul(count, size)});
  };
  DrumScore& copy = v->score_;
  if (!normalized_copy(score, copy)) return hits_error(score.events.size(), sizeof(DrumScoreEvent));
  const std::vector<DrumScoreEvent>& hits = copy.events;
  v->frames_ = std::max<std::uint64_t>(frames_for_ms(normalized_length_ms(copy), r), 1);
  v->tables_.rate = r;

  // For each hit, the start of the first closing hat that starts strictly
  // later; found walking back over groups of equal start.
  std::vector<std::uint64_t> next_close;
  if (!base_core::alloc::resize(next_close, hits.size(), kNoChoke) || !base_core::alloc::reserve(v->events_, hits.size()) ||
      !base_core::alloc::reserve(v->hits_, hits.size()))
    return hits_error(hits.size(), sizeof(HitVoice) + sizeof(voices::VoiceEvent) + sizeof(std::uint64_t));
  std::uint64_t earliest = kNoChoke;
  for (std::size_t end = hits.size(); end > 0;) {
    std::size_t begin = end - 1;
    while (begin > 0 && hits[begin - 1].timestampMs == hits[end - 1].timestampMs) --begin;
    // The whole group takes its value before any of its own hats is noted, so a hat closing at the
    // same instant does not choke. With a closed hat at 500 ms and an open and a closed one at
    // 300, both at 300 get 500, and earlier hits then get 300.
    for (std::size_t i = begin; i < end; ++i) next_close[i] = earliest;
    for (std::size_t i = begin; i < end; ++i)
      if (closes_hat(hits[i].piece)) earliest = hits[i].timestampMs;
    end = begin;
  }

  std::array<std::uint64_t, kTableCount> lengths{};
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const DrumScoreEvent& hit = hits[i];
    const std::uint64_t start = frames_for_ms(hit.timestampMs, r);
    // Can happen when the length was cut at six hours. Neither list gets an entry, so the two stay
    // in step.
    if (start >= v->frames_) continue;  // adds nothing
    HitVoice h = describe(hit);
    h.room = v->frames_ - start;
    // At its longest (a slow speed holds off an open hat's choke) it rings its own length.
    const std::uint64_t longest = voice_frames(h, 1.0, r);
    // next_close is strictly later than the hit, so the difference cannot wrap and is at least 1
    // ms.
    if (hit.piece == DrumKitPiece::open_hat && next_close[i] != kNoChoke) h.choke_gap_ms = next_close[i] - hit.timestampMs;
    v->events_.push_back({start, longest});
    v->hits_.push_back(h);
    v->longest_ = std::max(v->longest_, longest);
    // Uses the unchoked length, so the tables also suffice at speeds where the choke comes later.
    need(lengths, h, longest);
  }
  if (!fill_needed(v->tables_, lengths))
    return std::unexpected(AllocationError{"synthesized score voices", num::saturating_mul(v->longest_, sizeof(float))});
  return v;
}

// A metronome as voices: two ready waveforms, one for accented beats and one for the rest, and a
// list of starts. accented_ runs in parallel with events_ and picks the waveform.
class ClickVoices final : public voices::VoiceSource {
 public:
  std::uint32_t sample_rate() const override { return rate_; }
  std::uint64_t frames() const override { return frames_; }
  std::span<const voices::VoiceEvent> events() const override { return events_; }
  std::uint64_t longest() const override { return accent_.size(); }
  // A click has no noise or other running state; its offset alone says where to go on.
  void enter(voices::Voice&) const override {}
  void play(voices::Voice& voice, std::span<float> left, std::span<float> right) const override {
    const std::vector<float>& click = accented_[voice.event] != 0 ? accent_ : plain_;
    const std::size_t n = std::min(left.size(), right.size());
    const auto at = static_cast<std::size_t>(voice.offset);
    for (std::size_t i = 0; i < n; ++i) {
      left[i] += click[at + i];
      right[i] += click[at + i];
    }
    voice.offset += n;
  }
  std::expected<std::shared_ptr<const voices::VoiceSource>, playback_core::PlaybackError> at_rate(
      std::uint32_t rate) const override {
    auto built = click_voices(score_, length_ms_, rate);
    if (!built) return std::unexpected(playback_core::PlaybackError::allocation(built.error().what, built.error().bytes));
    return std::move(*built);
  }

  static std::expected<std::shared_ptr<ClickVoices>, AllocationError> build(const DrumScore& score,
                                                                            std::uint64_t length_ms, std::uint32_t rate);

 private:
  DrumScore score_;  // tempo, metre and length only
  std::uint64_t length_ms_ = 0;
  std::uint32_t rate_ = 0;
  std::uint64_t frames_ = 0;
  std::vector<float> accent_, plain_;
  std::vector<voices::VoiceEvent> events_;
  std::vector<std::uint8_t> accented_;
};

// Makes both waveforms once and then lists the beats up to the end of the track. Length, rate and
// metre are stored as well, so that at_rate can build the same track again.
std::expected<std::shared_ptr<ClickVoices>, AllocationError> ClickVoices::build(const DrumScore& score,
                                                                                std::uint64_t length_ms,
                                                                                std::uint32_t rate) {
  const std::uint32_t r = effective_rate(rate);
  auto v = std::make_shared<ClickVoices>();
  v->score_.durationMs = score.durationMs;
  v->score_.tempoBpm = score.tempoBpm;
  v->score_.timeSignature = score.timeSignature;
  v->length_ms_ = length_ms;
  v->rate_ = r;
  const std::uint64_t total_ms = click_length_ms(score, length_ms);
  v->frames_ = std::max<std::uint64_t>(frames_for_ms(total_ms, r), 1);

  const std::uint64_t beats_per_bar = std::max<std::uint8_t>(score.timeSignature.numerator, 1);
  const double tempo = drum_score::timing_tempo(score.tempoBpm);
  const double denominator = std::max<std::uint8_t>(score.timeSignature.denominator, 1);
  // A beat is one unit of the metre's denominator: at tempo 120 a quarter lasts 500 ms and an
  // eighth 250. The floor of 80 ms keeps beats further apart than the 48 ms a click lasts.
  const double beat_ms = std::max(4.0 / denominator * 60000.0 / tempo, 80.0);

  // Every click of a kind is the same waveform (phase and time from 0).
  const std::uint64_t click_frames = frames_for_ms(48, r);
  if (!base_core::alloc::resize(v->accent_, click_frames, 0.0F) || !base_core::alloc::resize(v->plain_, click_frames, 0.0F))
    return std::unexpected(AllocationError{"metronome click", num::saturating_mul(click_frames, 2 * sizeof(float))});
  const float rf = static_cast<float>(r);
  const auto make_click = [&](std::vector<float>& click, float gain, float frequency) {
    Oscillator osc(rf);
    for (std::uint64_t i = 0; i < click_frames; ++i) {
      const float phi = osc.advance(frequency);
      const float t = static_cast<float>(i) / rf;
      // The attack reaches full level after 1/900 s, about 1.1 ms. The sines add up to at most 1,
      // so gain is the highest level a click can have.
      click[i] = (0.78F * std::sin(phi) + 0.22F * std::sin(2.13F * phi)) * std::min(900.0F * t, 1.0F) *
                 std::exp(-78.0F * t) * gain;
    }
  };
  make_click(v->accent_, 0.44F, 1620.0F);
  make_click(v->plain_, 0.28F, 1080.0F);

  const bool listed = base_core::alloc::attempt([&] {
    for (std::uint64_t k = 0;; ++k) {
      // Computed from the beat number each time, so rounding to whole milliseconds does not add up
      // to a drift.
      const auto at_ms = num::round_to<std::uint64_t>(static_cast<double>(k) * beat_ms);
      if (at_ms >= total_ms) break;
      const std::uint64_t start = std::min(frames_for_ms(at_ms, r), v->frames_);
      // A click that begins close to the end is cut off there.
      const std::uint64_t n = std::min(v->frames_ - start, click_frames);
      // Rounding up can put a late beat on the very end: at 10 Hz a beat at 240 ms of a 250 ms
      // track starts at frame 3 of 3.
      if (n == 0) continue;
      v->events_.push_back({start, n});
      v->accented_.push_back(k % beats_per_bar == 0 ? 1 : 0);
    }
  });
  if (!listed)
    return std::unexpected(AllocationError{"metronome click", num::saturating_mul(v->events_.size(), sizeof(voices::VoiceEvent))});
  return v;
}

// A zeroed stereo buffer of `frames` frames, within `max_bytes`.
Rendered zeroed_stereo(std::uint64_t frames, std::uint32_t rate, std::string_view what, std::uint64_t max_bytes) {
  // The products saturate, so an absurd length becomes a huge byte count that is refused instead
  // of wrapping to a small one.
  const std::uint64_t count = num::saturating_mul(frames, 2);
  const std::uint64_t bytes = num::saturating_mul(count, sizeof(float));
  pcm_core::AudioBuffer buffer{pcm_core::ChannelLayout::stereo(), {}, rate, false};
  if (bytes > max_bytes || !base_core::alloc::resize(buffer.samples, count, 0.0F))
    return std::unexpected(AllocationError{what, bytes});
  return buffer;
}

// Plays a voice track at speed 1 from its start, a chunk at a time, handing
// each chunk (planar) to `take` with its first frame.
template <class Take>
bool play_through(const std::shared_ptr<const voices::VoiceSource>& source, Take take) {
  constexpr std::size_t kChunk = 8192;
  std::vector<double> positions;
  std::vector<std::uint8_t> jumps;
  std::vector<float> left, right;
  std::optional<voices::VoicePlayer> player;
  // The buffers and the player are made together before the first chunk, so a failure here is
  // reported before `take` has been called.
  if (!base_core::alloc::attempt([&] {
        positions.resize(kChunk);
        jumps.assign(kChunk, 0);
        left.resize(kChunk);
        right.resize(kChunk);
        player.emplace(voices::VoicePlayer::create(source, 1.0));
      }))
    return false;
  const std::uint64_t total = source->frames();
  for (std::uint64_t at = 0; at < total; at += kChunk) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total - at));
    // At speed 1 the source position of each output frame is simply its index; doubles hold these
    // exactly up to 2^53.
    for (std::size_t i = 0; i < n; ++i) positions[i] = static_cast<double>(at + i);
    player->render(std::span(positions).first(n), std::span(jumps).first(n), 1.0, left, right);
    take(at, std::span<const float>(left).first(n), std::span<const float>(right).first(n));
  }
  return true;
}

// Interleaves a voice track played at speed 1 into `out`.
bool render_into(const std::shared_ptr<const voices::VoiceSource>& source, std::vector<float>& out) {
  // The caller must have sized `out` to twice the source's frames, as nothing here checks or grows
  // it.
  return play_through(source, [&](std::uint64_t at, std::span<const float> l, std::span<const float> r) {
    for (std::size_t i = 0; i < l.size(); ++i) {
      out[2 * (at + i)] = l[i];
      out[2 * (at + i) + 1] = r[i];
    }
  });
}

// The factor that brings a peak above 0.94 down to 0.94 exactly (taken in
// double precision), or none for quieter renders.
std::optional<double> peak_scale(float peak) {
  // Written as a negated comparison so that a NaN peak also gives no factor. A peak of 1.88 gives
  // about 0.5.
  if (!(peak > kPeakTarget)) return std::nullopt;
  return static_cast<double>(kPeakTarget) / static_cast<double>(peak);
}

void scale_samples(std::vector<float>& samples, double factor) {
  // Multiplies in double precision and rounds to float once, in line with the factor itself.
  for (float& v : samples) v = static_cast<float>(static_cast<double>(v) * factor);
}

// Continues from the peak passed in, so it can be chained over both sides and over successive
// chunks.
float peak_of(std::span<const float> samples, float peak) {
  for (const float v : samples) peak = num::max_ignore_nan(peak, std::fabs(v));
  return peak;
}

}  // namespace

std::string AllocationError::to_string() const {
  return base_core::text::fill("audio allocation failed for {} ({} bytes requested)", what, bytes);
}

std::uint64_t score_length_ms(const DrumScore& score) {
  DrumScore copy;
  // If the hits cannot be copied, the score's stated duration is the answer, without the ringing
  // of late hits.
  if (!normalized_copy(score, copy)) return std::clamp(score.durationMs, kMinRenderMs, kMaxRenderMs);
  return normalized_length_ms(copy);
}

std::uint64_t click_length_ms(const DrumScore& score, std::uint64_t length_ms) {
  return std::clamp(std::max(length_ms, score.durationMs), kMinRenderMs, kMaxRenderMs);
}

std::uint64_t voice_length_ms(const DrumScoreEvent& hit) {
  // The hit's duration is capped at 2800 ms but raised to the piece's own ring: a crash of 120 ms
  // lasts 1900, a kick of 3000 lasts 2800. A choke then caps the result at 130 ms.
  const std::uint64_t length = std::max(std::min(hit.durationMs, kMaxVoiceMs), piece_voice(hit.piece).base_ms);
  return hit.articulation == DrumArticulation::choke ? std::min(length, kChokeMs) : length;
}

// Mixes one hit into an interleaved stereo buffer, adding to what is there. It knows no other
// hits, so an open hat is not cut off by a later one. A rate of 0 or a start beyond the end leaves
// the buffer untouched.
void render_hit(const DrumScoreEvent& hit, bool limit, std::uint64_t limit_ms, std::uint32_t rate,
                std::uint64_t total_frames, std::span<float> out) {
  if (rate == 0) return;
  // The buffer's real size wins over the stated length, so the writes stay inside it.
  total_frames = std::min<std::uint64_t>(total_frames, out.size() / 2);
  const std::uint64_t start = frames_for_ms(hit.timestampMs, rate);
  if (start >= total_frames) return;
  HitVoice h = describe(hit);
  h.room = total_frames - start;
  if (limit) h.voice_ms = std::min(limit_ms, h.voice_ms);
  // A voice at offset 0 with its seed as noise state, just as enter_voice would set it up.
  voices::Voice v{0, 0, voice_frames(h, 1.0, rate), h.seed, 0.0F};
  VoiceTables tables;
  tables.rate = rate;
  std::array<std::uint64_t, kTableCount> lengths{};
  need(lengths, h, v.length);
  if (!fill_needed(tables, lengths)) return;  // a voice that cannot be had is not heard
  // Left and right start one float apart and advance by 2, which writes interleaved frames
  // directly.
  play_voice(h, tables, v, out.data() + 2 * start, out.data() + 2 * start + 1, 2, static_cast<std::size_t>(v.length));
}

// Renders the whole score through the same voices a live player uses, then brings the samples
// themselves down to the peak target if they exceed it.
Rendered render_score(const DrumScore& score, std::uint32_t rate, std::uint64_t max_bytes) {
  auto built = ScoreVoices::build(score, rate);
  if (!built) return std::unexpected(built.error());
  const std::shared_ptr<const voices::VoiceSource> voices = *built;
  auto buffer = zeroed_stereo(voices->frames(), voices->sample_rate(), "synthesized score", max_bytes);
  if (!buffer) return buffer;
  if (!render_into(voices, buffer->samples))
    return std::unexpected(AllocationError{"synthesized score voices", 0});
  if (const auto factor = peak_scale(peak_of(buffer->samples, 0.0F))) scale_samples(buffer->samples, *factor);
  return buffer;
}

// Plays the full track once just to measure its peak, keeping a single chunk in memory at a time.
// The cost grows with the length of the score, and at_rate pays it again.
VoicesBuilt score_voices(const DrumScore& score, std::uint32_t rate) {
  auto built = ScoreVoices::build(score, rate);
  if (!built) return std::unexpected(built.error());
  float peak = 0.0F;
  const std::shared_ptr<const voices::VoiceSource> unscaled = *built;
  if (!play_through(unscaled, [&](std::uint64_t, std::span<const float> l, std::span<const float> r) {
        peak = peak_of(r, peak_of(l, peak));
      }))
    return std::unexpected(AllocationError{"synthesized score voices", 0});
  (*built)->set_scale(peak_scale(peak));
  return Voices(std::move(*built));
}

// Renders one hit as a score would sound it, with a fixed id and start, so that repeated auditions
// of a piece and articulation have the same noise.
Rendered render_audition_hit(DrumKitPiece piece, DrumArticulation articulation, std::uint8_t velocity,
                             std::uint32_t rate, std::uint64_t max_bytes) {
  const std::uint32_t r = effective_rate(rate);
  DrumScoreEvent hit;
  hit.id = "audition";
  hit.timestampMs = 0;
  hit.durationMs = 120;
  hit.piece = piece;
  hit.articulation = articulation;
  hit.velocity = std::clamp<std::uint8_t>(velocity, 1, 127);
  hit.confidence = 1.0F;
  hit.source = drum_score::DrumEventSource::manual;

  // The hit's 120 ms are raised to the piece's own ring, and the ride and crash are then cut to
  // 1200 ms.
  const std::uint64_t length_ms = std::min(voice_length_ms(hit), kAuditionMaxMs);
  const std::uint64_t total_frames = std::max(frames_for_ms(length_ms, r), kAuditionMinFrames);
  auto buffer = zeroed_stereo(total_frames, r, "audition hit", max_bytes);
  if (!buffer) return buffer;
  // Passing the limit shortens the voice itself, so its fade ends at the cut and the sound does
  // not stop abruptly.
  render_hit(hit, true, length_ms, r, total_frames, buffer->samples);
  if (const auto factor = peak_scale(peak_of(buffer->samples, 0.0F))) scale_samples(buffer->samples, *factor);
  return buffer;
}

// No peak scaling is needed: clicks do not overlap, and the louder one stays within 0.44, well
// under the target of 0.94.
Rendered render_click_track(const DrumScore& score, std::uint64_t length_ms, std::uint32_t rate,
                            std::uint64_t max_bytes) {
  const std::uint32_t r = effective_rate(rate);
  // Must be computed just as ClickVoices::build computes its frames, because render_into writes
  // that many into this buffer.
  const std::uint64_t total_frames = std::max<std::uint64_t>(frames_for_ms(click_length_ms(score, length_ms), r), 1);
  auto buffer = zeroed_stereo(total_frames, r, "metronome click", max_bytes);
  if (!buffer) return buffer;
  auto built = ClickVoices::build(score, length_ms, r);
  if (!built) return std::unexpected(built.error());
  if (!render_into(*built, buffer->samples)) return std::unexpected(AllocationError{"metronome click", 0});
  return buffer;
}

// The same clicks as render_click_track, but left as voices for the player to mix.
VoicesBuilt click_voices(const DrumScore& score, std::uint64_t length_ms, std::uint32_t rate) {
  auto built = ClickVoices::build(score, length_ms, rate);
  if (!built) return std::unexpected(built.error());
  return Voices(std::move(*built));
}

}  // namespace engine::infra::audio::synthesis
