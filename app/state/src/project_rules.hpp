#pragma once
// Rules the job paths and the result handlers share.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drum_score/score.hpp"
#include "engine/domain/project.hpp"
#include "engine/domain/session.hpp"
#include "engine/infra/playback/stem.hpp"

namespace app::state {

// ASCII letters lower-cased, every other byte kept.
std::string ascii_lower(std::string_view text);

// The file name of a path when it is valid text.
std::optional<std::string> text_file_name(std::string_view path);

// One mixer strip per stem, with the stem's controls.
std::vector<engine::domain::MixerStemState> strips_for(const std::vector<engine::infra::playback::PlaybackStem>& stems);

// With a score and a "drums" stem: the drums are muted for the synthesised
// score, the accompaniment plays, and the synth is soloed when there is none.
void apply_stem_defaults(std::vector<engine::infra::playback::PlaybackStem>& stems,
                         engine::domain::SessionState& session);

// Whether the session still holds what the save was given: score, mixer and
// practice settings. A NaN never compares equal.
bool unchanged_since_save(const engine::domain::TamborixProjectDocument& given,
                          const engine::domain::SessionState& session);

// Gives every hit that repeats an earlier hit's id a fresh one from
// `fresh_id`, then restores the score's order.
void make_hit_ids_unique(drum_score::DrumScore& score, const std::function<std::string()>& fresh_id);

}  // namespace app::state
