#pragma once
// Undo/redo history of the open score and the edits that the editing commands
// apply to the selected hits.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drum_score/quantize.hpp"
#include "drum_score/score.hpp"

namespace engine::domain::edit {

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
using drum_score::QuantizeGrid;

// Whole-score snapshots; undo oldest first, redo with the next one last.
struct EditHistory {
  std::vector<DrumScore> undo;
  std::vector<DrumScore> redo;
  bool operator==(const EditHistory&) const = default;
};

// Bounds the memory of the history: at most this many undo snapshots.
inline constexpr std::size_t kMaxUndo = 100;

// Pushes a snapshot (dropping the oldest at the bound) and empties redo.
void record(EditHistory& history, DrumScore snapshot);
// The snapshot to go back to, with `current` kept for redo; nothing (and
// `current` dropped) when there is nothing to undo.
std::optional<DrumScore> undo(EditHistory& history, DrumScore current);
// The mirror of `undo`.
std::optional<DrumScore> redo(EditHistory& history, DrumScore current);
void clear(EditHistory& history);

// Selections are hit ids; ids that name no hit are ignored.
using Selection = std::span<const std::string>;

// Removes the selected hits and normalises; returns how many went.
std::size_t delete_events(DrumScore& score, Selection ids);
// Removes the hits starting in bar `bar` (0 = first) and normalises.
std::size_t clear_bar(DrumScore& score, std::uint64_t bar);
// Appends copies of the selected hits `offset_ms` later with ids "prefix-i"
// (i = the copied hit's position); returns the new ids in score order.
std::vector<std::string> duplicate_events(DrumScore& score, Selection ids, std::uint64_t offset_ms,
                                          std::string_view prefix);
bool set_piece(DrumScore& score, Selection ids, DrumKitPiece piece);
// Moves the selected hits by `delta_ms`, saturating at 0 and the largest start.
bool shift_events(DrumScore& score, Selection ids, std::int64_t delta_ms);
// Moves the selected hits along the staff; positive steps go up towards crash.
bool step_piece(DrumScore& score, Selection ids, std::int32_t step);
// The piece `places` positions down the staff order crash, open hat, closed
// hat, ride, high tom, mid tom, snare, low tom, kick, pedal hat (negative:
// up), held at both ends.
DrumKitPiece along_staff(DrumKitPiece piece, std::int64_t places);
// The piece's place in that order, 0 for crash.
std::int64_t staff_place(DrumKitPiece piece);
// Velocity and articulation leave the hit order alone, so these take the hits only.
bool set_velocity(std::span<DrumScoreEvent> events, Selection ids, std::uint8_t velocity);
bool set_articulation(std::span<DrumScoreEvent> events, Selection ids, DrumArticulation articulation);
// Appends one hand-entered hit and normalises; returns its id.
std::string add_event(DrumScore& score, std::string id, std::uint64_t start_ms, DrumKitPiece piece,
                      DrumArticulation articulation, std::uint8_t velocity, std::uint64_t duration_ms);
// A quantised copy, or "invalid drum input: {}".
std::expected<DrumScore, std::string> quantize_score(const DrumScore& score, QuantizeGrid grid, float strength);

}  // namespace engine::domain::edit
