#pragma once
// Drum recordings with exact ground truth for the transcription evaluation:
// grooves played on the sampled Hydrogen kits that Debian ships, on the
// freepats General MIDI set through timidity, and on drum_render's synthetic
// voices; each as an isolated stem and mixed with a bass and chords that
// timidity plays. The truth is where each hit's sample starts.
//
// Held out from tuning: the Millo and Black Pearl kits and the drifting-tempo
// groove.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drum_score/score.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace kit_render {

enum class Part : std::uint8_t { dev, held_out, all };

struct Song {
  std::string name;  // kit/groove/tempo/stem|mix, e.g. "colombo/funk/137/mix"
  std::string kit;
  std::string groove;
  double tempo_bpm = 0;  // true tempo in quarter notes; the mean where it drifts
  drum_score::TimeSignature meter;
  std::uint64_t duration_ms = 0;  // end of the last bar
  bool is_mix = false;
  bool held_out = false;
  unsigned variant = 0;  // the SetOptions::variant it was rendered with
  pcm_core::AudioBuffer audio;                    // 44.1 kHz stereo interleaved
  std::vector<drum_score::DrumScoreEvent> truth;  // sorted by start, then piece
};

struct SetOptions {
  Part part = Part::all;
  std::filesystem::path cache_dir;  // timidity renders, keyed by their MIDI bytes
  std::string filter;               // keeps the songs whose name contains it
  double tempo_bpm = 0;             // every song at this tempo; 0: each kit's own for the groove
  // 0: the set as it is. Above 0, for fitting only: every song again at a
  // tempo, seed, tone, balance of pieces (and on the sampled kits, tuning of
  // each drum) drawn from the variant number, so that decisions fitted on a
  // few kits meet more of what other kits sound like.
  unsigned variant = 0;
  // Above 0: every groove's tempo wanders by this fraction, as the drift
  // groove's does (one sine period over the song; the same songs otherwise).
  double drift = 0;
  unsigned jobs = 0;  // timidity renders at once; 0: one per core
};

// What the sampled kits' instruments fail of being what the truth scores
// them as: a second stroke inside a sample, or a hi-hat or cymbal without
// cymbal content; empty when every sample is sound.
std::expected<std::vector<std::string>, std::string> sample_faults();

// Kit and groove names in set order.
std::span<const std::string_view> kits();
std::span<const std::string_view> grooves();

std::expected<std::vector<Song>, std::string> render_set(const SetOptions& options);

// One song; a tempo of 0 is the kit's own tempo for the groove; `drift` as
// SetOptions::drift.
std::expected<Song, std::string> render_song(std::string_view kit, std::string_view groove, bool mix,
                                             const std::filesystem::path& cache_dir, double tempo_bpm = 0,
                                             double drift = 0);

// A mix's accompaniment alone: the mix less its drum stem, scaled by the
// stem's least-squares weight in the mix.
pcm_core::AudioBuffer accompaniment(const Song& mix, const Song& stem);

// The delay from a note's time to where timidity's audio starts, measured
// once on a single click and added to the truth times of its drum renders.
std::expected<double, std::string> timidity_offset_ms(const std::filesystem::path& cache_dir);

}  // namespace kit_render
