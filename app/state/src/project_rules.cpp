/*
 * Holds the rules that turn stems into mixer strips, set the listening defaults once a score
 * exists, decide whether a save is still current and repair repeated hit ids. The functions keep
 * no state of their own and work on what the caller passes in. Order matters for two of them:
 * apply_stem_defaults changes the stems, and strips_for then copies their flags into the mixer.
 */
#include "project_rules.hpp"

#include <algorithm>
#include <set>

#include "base_core/paths.hpp"
#include "base_core/text.hpp"

namespace app::state {

using engine::domain::SessionState;
using engine::infra::playback::PlaybackStem;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The plain range test does not depend on the locale, and the bytes of multibyte UTF-8
  // characters lie outside A to Z.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string> text_file_name(std::string_view path) {
  const auto name = base_core::paths::file_name(path);
  if (!name || !base_core::text::is_valid_utf8(*name)) return std::nullopt;
  return std::string(*name);
}

std::vector<engine::domain::MixerStemState> strips_for(const std::vector<PlaybackStem>& stems) {
  std::vector<engine::domain::MixerStemState> strips;
  strips.reserve(stems.size());
  for (const PlaybackStem& stem : stems) {
    engine::domain::MixerStemState& strip = strips.emplace_back();
    strip.id = stem.id;
    strip.kind = stem.kind;
    strip.label = stem.label;
    strip.volume = stem.volume;
    strip.muted = stem.muted;
    strip.solo = stem.solo;
    strip.durationMs = stem.duration_ms;
    strip.confidence = stem.confidence;
  }
  return strips;
}

void apply_stem_defaults(std::vector<PlaybackStem>& stems, SessionState& session) {
  if (!session.score || stems.empty()) return;
  const auto has = [&](std::string_view id) {
    return std::any_of(stems.begin(), stems.end(), [&](const PlaybackStem& s) { return s.id == id; });
  };
  // A project with just a "full_mix" stem stops here with its mixer and audition mode unchanged.
  if (!has("drums")) return;
  const bool has_other = has("other");
  for (PlaybackStem& stem : stems) {
    if (stem.id == "drums") {
      stem.muted = true;
      stem.solo = false;
    } else if (stem.id == "other") {
      stem.muted = false;
      stem.solo = false;
    }
  }
  session.synthMuted = false;
  // Stems "drums" and "other" give a blend of synth and accompaniment; "drums" alone gives a
  // soloed synth.
  session.synthSolo = !has_other;
  session.auditionMode = has_other ? engine::domain::AuditionMode::blend : engine::domain::AuditionMode::synth;
}

bool unchanged_since_save(const engine::domain::TamborixProjectDocument& given, const SessionState& session) {
  const auto& saved = given.project.session;
  const auto& practice = given.project.workspace.practice;
  // Filled by position, so the order must follow the declaration of PracticeSettings.
  const engine::domain::PracticeSettings now{session.synthVolume,      session.synthMuted,      session.synthSolo,
                                             session.metronomeEnabled, session.metronomeVolume, session.auditionMode,
                                             session.speed,            session.loopRegion};
  // Defaulted comparisons compare floats by value, so a NaN differs from itself.
  return saved.score == session.score && saved.mixerState == session.mixerState && practice && *practice == now;
}

void make_hit_ids_unique(drum_score::DrumScore& score, const std::function<std::string()>& fresh_id) {
  std::set<std::string> taken;
  for (const auto& e : score.events) taken.insert(e.id);
  // Equal sizes mean no id repeats, and the score is left exactly as it was.
  if (taken.size() == score.events.size()) return;
  std::set<std::string> seen;
  for (auto& e : score.events) {
    // The first holder keeps its id: of "a", "b", "a" only the third changes. Fresh ids are
    // checked against taken, which also holds the ids of later hits, so none of those is claimed
    // early.
    if (seen.insert(e.id).second) continue;
    std::string id = fresh_id();
    while (taken.contains(id)) id = fresh_id();
    taken.insert(id);
    seen.insert(id);
    e.id = std::move(id);
  }
  drum_score::normalize(score);
}

}  // namespace app::state
