#pragma once
// The open project in memory, the defaults of a new project, and the small
// queries and mixer presets that several views share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drum_score/score.hpp"
#include "engine/domain/project.hpp"

namespace engine::domain {

// Musical position of a time.
struct BarBeat {
  std::uint64_t bar = 1;     // from 1
  double beat = 1.0;         // from 1.0, with the fraction of the beat
  std::uint8_t beatsPerBar = 4;
  bool operator==(const BarBeat&) const = default;
};

// The musical position of a time in a score.
BarBeat bar_beat_of(const drum_score::DrumScore& score, std::uint64_t time_ms);

// A default-constructed session is a new, empty project.
struct SessionState {
  std::optional<AudioMetadata> audioMetadata;
  std::vector<WaveformPoint> waveform;
  std::vector<WaveformLevel> waveformLevels;
  AnalysisModelStatus modelStatus = AnalysisModelStatus::ready();
  MixerState mixerState;
  AnalysisOptions analysisOptions;
  std::optional<std::string> sourcePath;
  std::optional<std::string> sourceName;
  std::optional<drum_score::DrumScore> score;
  std::uint64_t playbackPositionMs = 0;
  bool playing = false;
  std::optional<LoopRegion> loopRegion;
  // Travels with the score to the playback thread; never 0.
  std::uint64_t revision = 1;
  double speed = 1.0;
  float synthVolume = 0.92F;
  float metronomeVolume = 0.65F;
  bool synthMuted = false;
  bool synthSolo = false;
  bool metronomeEnabled = false;
  // The built-in demo, whose audio exists only in memory.
  bool demo = false;
  AuditionMode auditionMode = AuditionMode::blend;
  InputKind inputKind = InputKind::audio_mix;

  // Score title unless blank, else the source name, else "Untitled Groove".
  std::string display_title() const;
  BarBeat bar_beat_at(std::uint64_t time_ms) const;
  // Pieces of the hits started within `window_ms` up to `time_ms`, each once,
  // in the order of their first such hit.
  std::vector<drum_score::DrumKitPiece> recent_pieces(std::uint64_t time_ms, std::uint64_t window_ms) const;
  bool has_drums_stem() const;

  bool operator==(const SessionState&) const = default;
};

namespace project_defaults {
SessionState new_project();
}  // namespace project_defaults

// An empty 4/4 score of `bars` bars (at least one) at `tempo_bpm` clamped to 40..260.
drum_score::DrumScore blank_score(std::string_view title, std::uint64_t bars, float tempo_bpm);

// One-click listening presets of the mixer, a small value like QuantizeGrid:
//   MixerPreset p = MixerPreset::drums; if (p.is_available(s)) p.apply(s);
class MixerPreset {
 public:
  enum Kind : std::uint8_t { original, no_drums, backing_synth, drums, synth };
  static constexpr std::size_t kCount = 5;
  static constexpr std::array<Kind, kCount> kAll = {original, no_drums, backing_synth, drums, synth};

  struct StemFlags {
    bool muted = false;
    bool solo = false;
    bool operator==(const StemFlags&) const = default;
  };

  constexpr MixerPreset(Kind kind) : kind_(kind) {}
  constexpr Kind kind() const { return kind_; }

  bool is_available(const SessionState& session) const;
  // (muted, solo) that the preset gives a stem of this kind.
  StemFlags stem_mute_solo(std::string_view stem_kind) const;
  // Sets stem and synth flags and the audition mode; nothing when unavailable.
  void apply(SessionState& session) const;
  // Whether the flags are those that `apply` would set; the audition mode is not compared.
  bool is_active(const SessionState& session) const;

  constexpr bool operator==(const MixerPreset&) const = default;

 private:
  Kind kind_;
};

}  // namespace engine::domain
