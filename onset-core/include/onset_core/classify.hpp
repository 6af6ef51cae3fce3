#pragma once
// Naming the kit pieces of one onset frame, and the articulation and length
// of each hit that comes of it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "drum_score/score.hpp"
#include "onset_core/candidate.hpp"
#include "onset_core/features.hpp"

namespace onset_core {

// What the hit detector knows about a candidate frame beyond its features.
struct OnsetContext {
  float v_low = 0, v_mid = 0, v_high = 0;  // confidences of the matching peaks, 0 when none
  float hat_ref = 0;                       // high-band level at high peaks without a mid peak near
  float hat_top = 0.02F;                   // high percentile of e_pres + e_air at the high peaks
  bool has_low = false, has_mid = false, has_high = false;
  SongLevels levels;          // the song's references for the candidate measures
  bool isolated_stem = false; // the audio is a drum stem, not a mix
  std::optional<std::uint64_t> previous;  // the song's candidate frame before this one
  std::optional<std::uint64_t> next;      // and after it
};

struct PieceConfidence {
  drum_score::DrumKitPiece piece = drum_score::DrumKitPiece::kick;
  float confidence = 0;
  bool operator==(const PieceConfidence&) const = default;
};

// Up to four pieces: a kick, a snare or tom, a hi-hat or cymbal, and the hi-hat
// closed by the foot, in that order.
struct Classification {
  std::array<PieceConfidence, 4> items{};
  std::size_t count = 0;

  std::span<const PieceConfidence> pieces() const { return {items.data(), count}; }
  void push(drum_score::DrumKitPiece piece, float confidence) { items[count++] = {piece, confidence}; }
};

namespace classify {

// frames(t ms) at the analysis hop: nearest(r t / 1000 / 256).
std::uint64_t frames_for_ms(double ms, std::uint32_t sample_rate);

// A frame offset counted at 44.1 kHz (the rate the decisions were fitted at)
// as the offset that covers the same time at `sample_rate`; signed.
long frames_at_rate(long frames_at_44k, std::uint32_t sample_rate);

Classification classify_onset(std::span<const FrameFeatures> frames, std::size_t n, const OnsetContext& context,
                              std::uint32_t sample_rate, float sensitivity);

// The pieces the decisions' probabilities name, `tom` standing for a tom.
Classification name_pieces(const candidate::Probabilities& p, drum_score::DrumKitPiece tom);


// Pitch of the low end shortly after the attack (Hz): the B9 peak of the
// loudest low frame 38..95 ms after n.
float tail_pitch(std::span<const FrameFeatures> frames, std::size_t n, std::uint32_t sample_rate);

// Pitch of a drum's shell (Hz): the median B9 peak 12..35 ms after n, soon
// enough that the next stroke of a fast fill has not begun.
float tom_pitch(std::span<const FrameFeatures> frames, std::size_t n, std::uint32_t sample_rate);

// The tom for a pitch heard alone, without the song's other toms to compare.
drum_score::DrumKitPiece tom_for_pitch(float hz);

// Pitch of a drum stroke's low end (Hz, 0 when silent there): the lowest
// strong peak below 350 Hz of the stroke at sample `onset`, heard from 5 to
// 80 ms after it but not past sample `until` (the next stroke) unless that
// leaves less than 35 ms. Longer than one analysis frame, which cannot tell
// 80 Hz from 110 Hz.
float stroke_pitch(std::span<const float> mono, std::size_t onset, std::size_t until, std::uint32_t sample_rate);

// The low end of that stroke heard so: magnitudes at quarter-semitone steps
// from 35 Hz up to about 350 Hz; all 0 when the window is too short.
inline constexpr std::size_t kStrokeSteps = 160;
inline constexpr double kStrokeLowestHz = 35.0;
using StrokeSpectrum = std::array<float, kStrokeSteps>;
StrokeSpectrum stroke_spectrum(std::span<const float> mono, std::size_t onset, std::size_t until,
                               std::uint32_t sample_rate);
// The lowest peak of such a spectrum that reaches `share` of its strongest,
// in Hz (0 when silent); stroke_pitch's share is 0.6.
float spectrum_pitch(const StrokeSpectrum& level, float share);

// Mean high-band level start..end ms after n relative to the attack, 0..2.
float high_decay(std::span<const FrameFeatures> frames, std::size_t n, double start_ms, double end_ms,
                 std::uint32_t sample_rate);

drum_score::DrumArticulation articulation(drum_score::DrumKitPiece piece, std::uint8_t velocity,
                                          std::span<const FrameFeatures> frames, std::size_t n,
                                          std::uint32_t sample_rate);

// 28..2000 ms.
std::uint64_t hit_length_ms(drum_score::DrumKitPiece piece, std::span<const FrameFeatures> frames, std::size_t n,
                            std::uint32_t sample_rate);

}  // namespace classify
}  // namespace onset_core
