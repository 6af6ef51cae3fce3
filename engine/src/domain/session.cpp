/*
 * Answers questions about a session, such as its title, the bar and beat at a time and the pieces
 * hit recently, and sets its mixer from presets. A preset has two halves, stem_mute_solo for the
 * stems and synth_flags for the synth. MixerPreset::apply writes both into the session and
 * is_active compares the session with the same two, so a change to either half reaches both. Each
 * of them first asks is_available.
 */
#include "engine/domain/session.hpp"

#include <algorithm>
#include <cmath>

#include "base_core/num.hpp"
#include "base_core/text.hpp"

namespace engine::domain {
namespace {

namespace num = base_core::num;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;

// Compared with the kind of a stem by exact text, including case.
constexpr std::string_view kDrums = "drums";
constexpr std::string_view kOther = "other";

bool has_stem_of_kind(const SessionState& session, std::string_view kind) {
  return std::any_of(session.mixerState.stems.begin(), session.mixerState.stems.end(),
                     [&](const MixerStemState& s) { return s.kind == kind; });
}

struct SynthFlags {
  bool muted;
  bool solo;
  AuditionMode audition;
};

SynthFlags synth_flags(MixerPreset::Kind kind) {
  switch (kind) {
    case MixerPreset::original:
    case MixerPreset::no_drums:
    case MixerPreset::drums: return {true, false, AuditionMode::audio};
    case MixerPreset::backing_synth: return {false, false, AuditionMode::blend};
    case MixerPreset::synth: return {false, true, AuditionMode::synth};
  }
  return {true, false, AuditionMode::audio};
}

}  // namespace

// A title of blanks counts as missing, but a title that is used comes back untrimmed.
std::string SessionState::display_title() const {
  if (score && !base_core::text::trim(score->title).empty()) return score->title;
  if (sourceName) return *sourceName;
  return "Untitled Groove";
}

BarBeat SessionState::bar_beat_at(std::uint64_t time_ms) const {
  if (!score) return BarBeat{};
  return bar_beat_of(*score, time_ms);
}

// Bars and beats count from 1 and the beat has a fraction: with bars of 2000 ms and beats of 500
// ms, 2750 is bar 2, beat 2.5. The beat is the denominator's note value, so in 6/8 it is an
// eighth.
BarBeat bar_beat_of(const drum_score::DrumScore& score, std::uint64_t time_ms) {
  const auto [numerator, bar_length] = drum_score::bar_duration(score);
  const double length = std::max(bar_length, 1.0);
  const auto t = static_cast<double>(time_ms);
  const auto bar_index = num::saturating_cast<std::uint64_t>(std::floor(t / length));
  const std::uint8_t denominator = score.timeSignature.denominator;
  const double d = denominator == 0 ? 1.0 : static_cast<double>(denominator);
  const double beat_length = (4.0 / d) * std::max(60000.0 / drum_score::timing_tempo(score.tempoBpm), 1.0);
  BarBeat out;
  out.bar = num::saturating_add(bar_index, 1);
  // The floor of 0 stops rounding from giving a beat below 1 at the start of a bar.
  out.beat = std::max((t - static_cast<double>(bar_index) * length) / beat_length, 0.0) + 1.0;
  out.beatsPerBar = numerator == 0 ? 1 : numerator;
  return out;
}

std::vector<DrumKitPiece> SessionState::recent_pieces(std::uint64_t time_ms, std::uint64_t window_ms) const {
  std::vector<DrumKitPiece> pieces;
  if (!score) return pieces;
  // Saturates at 0, so a window of 500 at time 300 begins at the start of the score and does not
  // wrap round.
  const std::uint64_t from = num::saturating_sub(time_ms, window_ms);
  std::array<bool, drum_score::kPieceCount> seen{};
  for (const DrumScoreEvent& e : score->events) {
    // Both ends of the window count. Skipping and not stopping means the events need not be
    // sorted; each piece is listed once, in the order of its first match.
    if (e.timestampMs < from || e.timestampMs > time_ms) continue;
    bool& was_seen = seen[static_cast<std::size_t>(e.piece)];
    if (was_seen) continue;
    was_seen = true;
    pieces.push_back(e.piece);
  }
  return pieces;
}

bool SessionState::has_drums_stem() const { return has_stem_of_kind(*this, kDrums); }

SessionState project_defaults::new_project() { return SessionState{}; }

DrumScore blank_score(std::string_view title, std::uint64_t bars, float tempo_bpm) {
  // A tempo that is not finite counts as 120, as in every timing rule.
  const float tempo = num::clamp_finite_or(tempo_bpm, 40.0F, 260.0F, 120.0F);
  DrumScore score;
  score.title = std::string(title);
  score.tempoBpm = tempo;
  score.timeSignature = {4, 4};
  // Four beats per bar: 2 bars at 120 last 2 * 4 * 500 = 4000 ms. Zero bars count as one.
  const double length =
      static_cast<double>(std::max<std::uint64_t>(bars, 1)) * 4.0 * (60000.0 / static_cast<double>(tempo));
  score.durationMs = num::round_to<std::uint64_t>(length);
  return score;
}

// A preset is offered only if there is something for it to play: backing_synth needs both an
// "other" stem and a score, while synth does without stems.
bool MixerPreset::is_available(const SessionState& session) const {
  switch (kind_) {
    case original: return !session.mixerState.stems.empty();
    case no_drums: return has_stem_of_kind(session, kOther);
    case backing_synth: return has_stem_of_kind(session, kOther) && session.score.has_value();
    case drums: return has_stem_of_kind(session, kDrums);
    case synth: return session.score.has_value();
  }
  return false;
}

// The drums preset solos the drum stem as well as muting the rest, while no_drums only mutes;
// is_active compares both flags, so this difference matters.
MixerPreset::StemFlags MixerPreset::stem_mute_solo(std::string_view stem_kind) const {
  constexpr StemFlags plays{false, false};
  constexpr StemFlags muted{true, false};
  constexpr StemFlags solo{false, true};
  const bool is_drums = stem_kind == kDrums;
  const bool is_other = stem_kind == kOther;
  switch (kind_) {
    case original: return plays;
    case no_drums:
    case backing_synth: return is_other ? plays : muted;
    case drums: return is_drums ? solo : muted;
    case synth: return muted;
  }
  return plays;
}

// Leaves the session untouched if the preset is not available. Volumes are not changed in either
// case.
void MixerPreset::apply(SessionState& session) const {
  if (!is_available(session)) return;
  for (MixerStemState& stem : session.mixerState.stems) {
    const StemFlags flags = stem_mute_solo(stem.kind);
    stem.muted = flags.muted;
    stem.solo = flags.solo;
  }
  const SynthFlags synth_state = synth_flags(kind_);
  session.synthMuted = synth_state.muted;
  session.synthSolo = synth_state.solo;
  session.auditionMode = synth_state.audition;
}

bool MixerPreset::is_active(const SessionState& session) const {
  if (!is_available(session)) return false;
  const SynthFlags want = synth_flags(kind_);
  // Without stems an unmuted synth is all there is to hear, soloed or not.
  const bool lone_synth = kind_ == synth && session.mixerState.stems.empty() && !session.synthMuted;
  if (!lone_synth && (session.synthMuted != want.muted || session.synthSolo != want.solo)) return false;
  // True for an empty list, so with no stems the synth flags alone decide. The audition mode is
  // not compared.
  return std::all_of(session.mixerState.stems.begin(), session.mixerState.stems.end(), [&](const MixerStemState& s) {
    return stem_mute_solo(s.kind) == StemFlags{s.muted, s.solo};
  });
}

}  // namespace engine::domain
