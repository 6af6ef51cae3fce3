#pragma once
// What the editing operations and the views that raise them share: the
// selection's forms and the length of one grid step.

#include <cstdint>
#include <span>

#include "app_state/command.hpp"
#include "app_state/ui_state.hpp"
#include "drum_score/score.hpp"
#include "engine/domain/session.hpp"

namespace app::state {

// Sorted, without repeats.
Selection selection_from_ids(std::span<const std::string> ids);
Selection selection_from_hits(std::span<const drum_score::DrumScoreEvent> hits);
void clear_selection(Selection& selection);
// In the selection's order, as the commands carry them.
HitIds selection_ids(const Selection& selection);

// round(60000 / bpm / subdivisions) ms, at least `at_least`: the tempo of the
// session's score (120 when not finite, else 20..320) and the subdivisions of
// its analysis grid. Without a score, `without_score`.
std::uint64_t grid_step_ms(const engine::domain::SessionState& session, std::uint64_t at_least,
                           std::uint64_t without_score);

}  // namespace app::state
