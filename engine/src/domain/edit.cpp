/*
 * Edits a drum score in place and keeps undo and redo stacks of whole-score snapshots. Edits that
 * take a selection look its ids up in a hash set while walking the hits once. Those that can
 * change the time, piece or number of hits normalize the score afterwards, while velocity and
 * articulation edits work on a bare span and leave the order alone. No edit records history
 * itself: the caller has to record a snapshot of the score as it was before the change.
 */
#include "engine/domain/edit.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "base_core/num.hpp"
#include "base_core/text.hpp"

namespace engine::domain::edit {
namespace {

namespace num = base_core::num;
using drum_score::DrumEventSource;

// Hash set over the caller's strings, so each edit stays linear in the hits.
class SelectedIds {
 public:
  // The set holds views and not copies, so the ids passed in have to stay alive and unchanged as
  // long as it is used.
  explicit SelectedIds(Selection ids) : ids_(ids.begin(), ids.end()) {}
  bool empty() const { return ids_.empty(); }
  bool contains(const DrumScoreEvent& e) const { return ids_.contains(e.id); }

 private:
  std::unordered_set<std::string_view> ids_;
};

// Staff order from the top line down.
constexpr std::array<DrumKitPiece, drum_score::kPieceCount> kStaffOrder = {
    DrumKitPiece::crash,   DrumKitPiece::open_hat, DrumKitPiece::closed_hat, DrumKitPiece::ride,
    DrumKitPiece::high_tom, DrumKitPiece::mid_tom, DrumKitPiece::snare,      DrumKitPiece::low_tom,
    DrumKitPiece::kick,    DrumKitPiece::pedal_hat};

// Counts from 0 at the top: crash is 0, snare 6 and pedal_hat 9. A piece missing from the table
// would give 10, one past the end.
std::int64_t staff_position(DrumKitPiece piece) {
  const auto it = std::find(kStaffOrder.begin(), kStaffOrder.end(), piece);
  return it - kStaffOrder.begin();
}

std::uint8_t clamp_velocity(std::uint8_t v) { return std::clamp<std::uint8_t>(v, 1, 127); }

}  // namespace

// At the limit the oldest snapshot makes room for the new one. The redo stack is dropped because
// its scores follow from a state that this edit leaves behind.
void record(EditHistory& history, DrumScore snapshot) {
  if (history.undo.size() >= kMaxUndo) history.undo.erase(history.undo.begin());
  history.undo.push_back(std::move(snapshot));
  history.redo.clear();
}

// Swaps the current score for the latest snapshot. With nothing to undo the history stays as it
// is, but the score passed in is gone, so a caller must not move its only copy here.
std::optional<DrumScore> undo(EditHistory& history, DrumScore current) {
  if (history.undo.empty()) return std::nullopt;
  DrumScore previous = std::move(history.undo.back());
  history.undo.pop_back();
  history.redo.push_back(std::move(current));
  return previous;
}

std::optional<DrumScore> redo(EditHistory& history, DrumScore current) {
  if (history.redo.empty()) return std::nullopt;
  DrumScore next = std::move(history.redo.back());
  history.redo.pop_back();
  // Needs no limit check: undo and redo each carry one entry across, so both stacks together stay
  // as large as record left them.
  history.undo.push_back(std::move(current));
  return next;
}

void clear(EditHistory& history) {
  history.undo.clear();
  history.redo.clear();
}

std::size_t delete_events(DrumScore& score, Selection ids) {
  const SelectedIds selected(ids);
  const std::size_t removed = std::erase_if(score.events, [&](const DrumScoreEvent& e) { return selected.contains(e); });
  drum_score::normalize(score);
  return removed;
}

// Bars count from 0 and include their start but not their end. With bars of 2000 ms, bar 1 covers
// 2000 up to but not including 4000, so a hit on the next barline stays.
std::size_t clear_bar(DrumScore& score, std::uint64_t bar) {
  const double length = std::max(drum_score::bar_duration(score).second, 1.0);
  const double start = static_cast<double>(bar) * length;
  const double end = start + length;
  const std::size_t removed = std::erase_if(score.events, [&](const DrumScoreEvent& e) {
    const auto t = static_cast<double>(e.timestampMs);
    return start <= t && t < end;
  });
  drum_score::normalize(score);
  return removed;
}

std::vector<std::string> duplicate_events(DrumScore& score, Selection ids, std::uint64_t offset_ms,
                                          std::string_view prefix) {
  const SelectedIds selected(ids);
  // Copies are gathered apart from the score, since appending during the walk could invalidate the
  // reference to the current hit and would make the loop visit the copies too.
  std::vector<DrumScoreEvent> copies;
  for (std::size_t i = 0; i < score.events.size(); ++i) {
    const DrumScoreEvent& e = score.events[i];
    if (!selected.contains(e)) continue;
    DrumScoreEvent copy = e;
    // The index makes ids unique within one call only; a prefix used again can repeat an id.
    copy.id = base_core::text::fill("{}-{}", prefix, i);
    copy.timestampMs = num::saturating_add(e.timestampMs, offset_ms);
    copy.confidence = 1.0F;
    copy.source = DrumEventSource::manual;
    copies.push_back(std::move(copy));
  }
  std::vector<std::string> new_ids;
  if (copies.empty()) return new_ids;
  new_ids.reserve(copies.size());
  // The ids are read before the copies are moved into the score. They come back in score order,
  // not in the order of the selection.
  for (const DrumScoreEvent& c : copies) new_ids.push_back(c.id);
  score.events.insert(score.events.end(), std::make_move_iterator(copies.begin()),
                      std::make_move_iterator(copies.end()));
  drum_score::normalize(score);
  return new_ids;
}

bool set_piece(DrumScore& score, Selection ids, DrumKitPiece piece) {
  const SelectedIds selected(ids);
  bool changed = false;
  for (DrumScoreEvent& e : score.events) {
    if (selected.contains(e) && e.piece != piece) {
      e.piece = piece;
      changed = true;
    }
  }
  if (changed) drum_score::normalize(score);
  return changed;
}

bool shift_events(DrumScore& score, Selection ids, std::int64_t delta_ms) {
  if (ids.empty() || delta_ms == 0) return false;
  const SelectedIds selected(ids);
  bool changed = false;
  for (DrumScoreEvent& e : score.events) {
    if (!selected.contains(e)) continue;
    // Starts may lie beyond the signed range, so add with saturation instead.
    const std::uint64_t start = num::saturating_add_signed(e.timestampMs, delta_ms);
    // A hit held at the limit, such as one at 0 ms shifted earlier, does not count as changed.
    if (start != e.timestampMs) {
      e.timestampMs = start;
      changed = true;
    }
  }
  if (changed) drum_score::normalize(score);
  return changed;
}

std::int64_t staff_place(DrumKitPiece piece) { return staff_position(piece); }

// Positive places lead down the staff. From snare, 2 places reach kick, and 20 stop at pedal_hat.
DrumKitPiece along_staff(DrumKitPiece piece, std::int64_t places) {
  constexpr auto last = static_cast<std::int64_t>(kStaffOrder.size() - 1);
  // Saturating, so that the extreme steps cannot overflow.
  const std::int64_t from = staff_position(piece);
  // Large steps are settled by comparison before the sum is formed, so even the smallest 64-bit
  // value is never added.
  const std::int64_t target = places > last ? last : places < -last ? 0 : std::clamp<std::int64_t>(from + places, 0, last);
  return kStaffOrder[static_cast<std::size_t>(target)];
}

bool step_piece(DrumScore& score, Selection ids, std::int32_t step) {
  if (ids.empty() || step == 0) return false;
  const SelectedIds selected(ids);
  bool changed = false;
  for (DrumScoreEvent& e : score.events) {
    if (!selected.contains(e)) continue;
    // A positive step means up the staff, against the table order, so one step turns closed_hat
    // into open_hat. Widening comes before the negation because the smallest 32-bit value has no
    // positive counterpart.
    const DrumKitPiece piece = along_staff(e.piece, -static_cast<std::int64_t>(step));
    if (piece != e.piece) {
      e.piece = piece;
      changed = true;
    }
  }
  if (changed) drum_score::normalize(score);
  return changed;
}

bool set_velocity(std::span<DrumScoreEvent> events, Selection ids, std::uint8_t velocity) {
  const SelectedIds selected(ids);
  const std::uint8_t v = clamp_velocity(velocity);
  bool changed = false;
  for (DrumScoreEvent& e : events) {
    if (selected.contains(e) && e.velocity != v) {
      e.velocity = v;
      changed = true;
    }
  }
  return changed;
}

// Velocity is adjusted only for hits whose articulation really changes, so applying an accent a
// second time leaves a velocity edited since then alone.
bool set_articulation(std::span<DrumScoreEvent> events, Selection ids, DrumArticulation articulation) {
  const SelectedIds selected(ids);
  bool changed = false;
  for (DrumScoreEvent& e : events) {
    if (!selected.contains(e) || e.articulation == articulation) continue;
    e.articulation = articulation;
    // An accent or a ghost note should be heard as one.
    if (articulation == DrumArticulation::accent && e.velocity <= 107) e.velocity = 118;
    // The limits keep a velocity that already fits: a ghost note at 58 stays while 59 drops to 44,
    // and an accent at 108 stays while 107 rises to 118.
    if (articulation == DrumArticulation::ghost && e.velocity > 58) e.velocity = 44;
    changed = true;
  }
  return changed;
}

std::string add_event(DrumScore& score, std::string id, std::uint64_t start_ms, DrumKitPiece piece,
                      DrumArticulation articulation, std::uint8_t velocity, std::uint64_t duration_ms) {
  DrumScoreEvent e;
  // Copied and not moved, because the id is also the return value. Whether it is already taken is
  // not checked, so the caller has to pass a new one.
  e.id = id;
  e.timestampMs = start_ms;
  e.durationMs = std::max<std::uint64_t>(duration_ms, 40);
  e.piece = piece;
  e.articulation = articulation;
  e.velocity = clamp_velocity(velocity);
  e.confidence = 1.0F;
  e.source = DrumEventSource::manual;
  score.events.push_back(std::move(e));
  drum_score::normalize(score);
  return id;
}

// Leaves the given score untouched and passes the strength on as it is.
std::expected<DrumScore, std::string> quantize_score(const DrumScore& score, QuantizeGrid grid, float strength) {
  auto quantized = drum_score::quantize(score, grid.subdivisions(), strength);
  if (!quantized) return std::unexpected(base_core::text::fill("invalid drum input: {}", quantized.error()));
  return quantized;
}

}  // namespace engine::domain::edit
