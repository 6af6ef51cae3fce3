// The score editing operations: undo snapshots, the selection that follows
// each edit, the clipboard and new hit ids. Every command is offered here
// first; an editing kind is reported as handled and the dispatcher does not
// see it.

#include <algorithm>
#include <unordered_set>

#include "app_state/app_state.hpp"
#include "app_state/editing.hpp"
#include "base_core/num.hpp"
#include "base_core/text.hpp"

namespace app::state {
namespace {

namespace num = base_core::num;
namespace edit = engine::domain::edit;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;

constexpr std::uint64_t kAddedHitMs = 95;
// Measured from the previous velocity edit, not from the first, so a drag may last far longer than
// this and still be one undo step.
constexpr auto kVelocityJoin = std::chrono::milliseconds(600);

template <class T, class... Kinds>
constexpr bool is_one_of = (std::is_same_v<T, Kinds> || ...);

// Whether any two hits of the score share an id.
bool has_repeated_id(const DrumScore& score) {
  // The set holds views of the score's own ids, which is fine because the score is not changed
  // while it lives.
  std::unordered_set<std::string_view> seen;
  seen.reserve(score.events.size());
  for (const DrumScoreEvent& e : score.events) {
    if (!seen.insert(e.id).second) return true;
  }
  return false;
}

}  // namespace

// Going through the set sorts the ids and drops repeats: "b", "a", "b" becomes "a", "b".
// selection_ids() gives them back in that order, not in the order they were picked.
Selection selection_from_ids(std::span<const std::string> ids) { return Selection(ids.begin(), ids.end()); }

Selection selection_from_hits(std::span<const DrumScoreEvent> hits) {
  Selection s;
  for (const DrumScoreEvent& e : hits) s.insert(e.id);
  return s;
}

void clear_selection(Selection& selection) { selection.clear(); }

HitIds selection_ids(const Selection& selection) { return HitIds(selection.begin(), selection.end()); }

// One grid step at the score's tempo: 120 bpm with 4 subdivisions gives 60000 / 120 / 4 = 125 ms.
// A fast tempo with a fine grid could give 25 ms, which a minimum of 40 raises to 40. The minimum
// does not apply to the value returned without a score.
std::uint64_t grid_step_ms(const engine::domain::SessionState& session, std::uint64_t at_least,
                           std::uint64_t without_score) {
  if (!session.score) return without_score;
  const double bpm = drum_score::timing_tempo(session.score->tempoBpm);
  const double subdivisions = drum_score::QuantizeGrid::from_label(session.analysisOptions.quantization).subdivisions();
  return std::max(num::round_to<std::uint64_t>(60000.0 / bpm / subdivisions), at_least);
}

// The result tells whether the command is of an editing kind, not whether the score changed; an
// edit that finds nothing to do still returns true.
bool AppState::apply_edit(const Command& command) {
  using C = Command;
  return std::visit(
      [&](const auto& c) {
        using K = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<K, C::QuantizeScore>) {
          quantize();
        } else if constexpr (std::is_same_v<K, C::AddHit>) {
          add_hit(c);
        } else if constexpr (std::is_same_v<K, C::DeleteHits>) {
          // The deleted ids leave the selection only when something was deleted; other selected
          // hits stay selected.
          if (!c.ids.empty() && edit_copy([&](DrumScore& s) { return edit::delete_events(s, c.ids) > 0; })) {
            for (const std::string& id : c.ids) committed_.selection.erase(id);
          }
        } else if constexpr (std::is_same_v<K, C::MoveHits>) {
          if (!c.placements.empty()) {
            edit_copy([&](DrumScore& s) {
              bool changed = false;
              for (const HitPlacement& p : c.placements) {
                const auto hit = std::find_if(s.events.begin(), s.events.end(),
                                              [&](const DrumScoreEvent& e) { return e.id == p.id; });
                // Unknown ids and hits already in place are skipped. If that is true of all
                // placements, the routine returns false and no undo step is made.
                if (hit == s.events.end() || (hit->timestampMs == p.start_ms && hit->piece == p.piece)) continue;
                hit->timestampMs = p.start_ms;
                hit->piece = p.piece;
                // A hit placed by hand counts as certain.
                hit->confidence = 1.0F;
                changed = true;
              }
              // Done once after the last placement, so the lookups by id above work on a score
              // that is not rearranged between them.
              if (changed) drum_score::normalize(s);
              return changed;
            });
          }
        } else if constexpr (std::is_same_v<K, C::SetHitPiece>) {
          // Ends a run of joined velocity edits even when set_piece() changes nothing; a
          // successful edit would end it anyway by raising the serial.
          velocity_edit_.reset();
          if (edit_copy([&](DrumScore& s) { return edit::set_piece(s, c.ids, c.piece); })) {
            // The sound uses the pencil's articulation and velocity, not those of the changed
            // hits.
            post_audition(c.piece, committed_.pencil.articulation, committed_.pencil.velocity);
          }
        } else if constexpr (std::is_same_v<K, C::SetHitArticulation>) {
          edit_copy([&](DrumScore& s) { return edit::set_articulation(s.events, c.ids, c.articulation); });
        } else if constexpr (std::is_same_v<K, C::SetHitVelocity>) {
          set_hit_velocity(c);
        } else if constexpr (std::is_same_v<K, C::NudgeHits>) {
          edit_copy([&](DrumScore& s) { return edit::shift_events(s, c.ids, c.delta_ms); });
        } else if constexpr (std::is_same_v<K, C::StepHitPiece>) {
          edit_copy([&](DrumScore& s) { return edit::step_piece(s, c.ids, c.direction); });
        } else if constexpr (std::is_same_v<K, C::ClearBar>) {
          // Clearing a bar drops the whole selection, including hits in other bars.
          if (edit_copy([&](DrumScore& s) { return edit::clear_bar(s, c.bar) > 0; })) {
            clear_selection(committed_.selection);
          }
        } else if constexpr (std::is_same_v<K, C::DuplicateHits>) {
          duplicate_hits(c.ids);
        } else if constexpr (std::is_same_v<K, C::CopyHits>) {
          if (session_.score) {
            const std::unordered_set<std::string_view> wanted(c.ids.begin(), c.ids.end());
            // The old clipboard goes first, so ids that match nothing leave it empty. Without a
            // score it is kept.
            clipboard_.clear();
            for (const DrumScoreEvent& e : session_.score->events) {
              // Walking the score rather than the ids stores the hits in score order and ignores
              // repeated ids.
              if (wanted.contains(e.id)) clipboard_.push_back(e);
            }
            if (!clipboard_.empty()) {
              push_toast(base_core::text::fill("Copied {} hit(s)", clipboard_.size()), arvel_kit::Tone::Neutral);
            }
          }
        } else if constexpr (std::is_same_v<K, C::PasteHits>) {
          if (!clipboard_.empty()) paste();
        } else if constexpr (std::is_same_v<K, C::SetTempoAndMeter>) {
          set_tempo_and_meter(c);
        } else if constexpr (std::is_same_v<K, C::Undo>) {
          step_history(false);
        } else if constexpr (std::is_same_v<K, C::Redo>) {
          step_history(true);
        } else if constexpr (std::is_same_v<K, C::SelectAll>) {
          if (session_.score) committed_.selection = selection_from_hits(session_.score->events);
        }
        // Keep this list in step with the branches above: a kind handled there but missing here
        // would be reported as not handled and passed on to run_command().
        return is_one_of<K, C::QuantizeScore, C::AddHit, C::DeleteHits, C::MoveHits, C::SetHitPiece,
                         C::SetHitArticulation, C::SetHitVelocity, C::NudgeHits, C::StepHitPiece, C::ClearBar,
                         C::DuplicateHits, C::CopyHits, C::PasteHits, C::SetTempoAndMeter, C::Undo, C::Redo,
                         C::SelectAll>;
      },
      command.value);
}

// The common path of simple edits: the routine changes a copy and says whether that changed
// anything. On false the copy is dropped, leaving score, history and serial untouched. On true the
// old score becomes the undo snapshot and the copy takes its place.
bool AppState::edit_copy(const std::function<bool(DrumScore&)>& routine) {
  if (!session_.score) return false;
  DrumScore working = *session_.score;
  if (!routine(working)) return false;
  // The old score is moved out here, so the next line must fill it again before anything reads it.
  edit::record(history_, std::move(*session_.score));
  session_.score = std::move(working);
  after_score_edit();
  return true;
}

// The serial goes up before the score is sent, because the sending passes it along. During
// playback, play() is called again with the edited session, and the position it reports replaces
// the stored one.
void AppState::after_score_edit() {
  next_serial();
  dirty_ = true;
  send_score_to_playback();
  if (playback_->playing()) {
    const auto [position, playing] = playback_->play(session_, decoded_, stems_, generation_);
    session_.playbackPositionMs = position;
    session_.playing = playing;
  }
}

// Passes the two enums as their numeric values; the session is not read or changed.
void AppState::post_audition(drum_score::DrumKitPiece piece, drum_score::DrumArticulation articulation,
                             std::uint8_t velocity) {
  playback_->audition({static_cast<std::uint8_t>(articulation), static_cast<std::uint8_t>(piece), velocity});
}

void AppState::quantize() {
  if (!session_.score) return;
  const auto grid = drum_score::QuantizeGrid::from_label(session_.analysisOptions.quantization);
  // Works into a new score, so on failure the error is shown while the old score and the history
  // stay as they were.
  auto quantized = edit::quantize_score(*session_.score, grid, session_.analysisOptions.quantizeStrength);
  if (!quantized) {
    error_ = std::move(quantized.error());
    return;
  }
  edit::record(history_, std::move(*session_.score));
  session_.score = std::move(*quantized);
  after_score_edit();
  push_toast(base_core::text::fill("Groove quantized to {}", grid.label()), arvel_kit::Tone::Success);
}

void AppState::add_hit(const Command::AddHit& c) {
  if (!session_.score) {
    // The first hit written on an empty page starts a groove; that is not an undo step of its own.
    session_.score = engine::domain::blank_score("New Groove", 8, 120.0F);
    session_.auditionMode = engine::domain::AuditionMode::synth;
    session_.inputKind = engine::domain::InputKind::midi;
    display_name_ = "New Groove";
  }
  // Taken after a blank score may have been made, so the name is checked against the score that
  // will hold it.
  std::string id = unique_hit_id("hit");
  // Recorded after the blank groove is in place: undoing the first hit gives an empty groove, not
  // a missing score. The score is copied here because the hit is then added in place.
  edit::record(history_, *session_.score);
  edit::add_event(*session_.score, id, c.time_ms, c.piece, c.articulation, c.velocity, kAddedHitMs);
  // The new hit becomes the whole selection. The id is moved only now, since add_event() needed it
  // first.
  committed_.selection = Selection{std::move(id)};
  after_score_edit();
  post_audition(c.piece, c.articulation, c.velocity);
}

void AppState::duplicate_hits(const HitIds& ids) {
  if (ids.empty()) return;
  std::string prefix = unique_hit_id("dup");
  if (!session_.score) return;
  // At least 40 ms, so that copies do not land almost on top of their sources; the 0 for a missing
  // score cannot occur after the check above.
  const std::uint64_t offset = grid_step_ms(session_, 40, 0);
  // The copies are named "prefix-i" after their source's position; a score
  // that was saved by an earlier run may hold such a name already, so take
  // further prefixes until every new id is free.
  DrumScore working;
  std::vector<std::string> made;
  for (;;) {
    // Each try starts from a fresh copy, or the hits made under a rejected prefix would stay in
    // the score.
    working = *session_.score;
    made = edit::duplicate_events(working, ids, offset, prefix);
    // Ids that match no hit make no copies, which ends the loop and then leaves without an undo
    // step.
    if (made.empty() || !has_repeated_id(working)) break;
    prefix = unique_hit_id("dup");
  }
  if (made.empty()) return;
  edit::record(history_, std::move(*session_.score));
  session_.score = std::move(working);
  committed_.selection = selection_from_ids(made);
  after_score_edit();
}

// Does not use edit_copy(), because a joined edit must skip the undo snapshot. It also does not
// restart playback as after_score_edit() does; the changed score is only sent.
void AppState::set_hit_velocity(const Command::SetHitVelocity& c) {
  if (!session_.score) return;
  DrumScore working = *session_.score;
  if (!edit::set_velocity(working.events, c.ids, c.velocity)) return;
  const Clock::time_point at = now();
  // Dragging a velocity makes many edits of the same hits: they are one undo
  // step while nothing else touched the score in between (any other edit,
  // undo or redo raises the serial).
  const bool joins = velocity_edit_ && velocity_edit_->ids == c.ids && velocity_edit_->serial == session_.revision &&
                     at - velocity_edit_->at <= kVelocityJoin;
  // A joined edit keeps the snapshot from the first one. Dragging from 100 through 105 to 110
  // without a long pause is undone in one step, back to 100.
  if (!joins) edit::record(history_, *session_.score);
  session_.score = std::move(working);
  next_serial();
  dirty_ = true;
  send_score_to_playback();
  // Stores the serial just raised, so the next velocity edit can tell that nothing came in
  // between, and renews the time from which the pause is measured.
  velocity_edit_ = VelocityEdit{c.ids, at, session_.revision};
}

void AppState::set_tempo_and_meter(const Command::SetTempoAndMeter& c) {
  if (!session_.score || !num::is_finite(c.bpm)) return;
  DrumScore working = *session_.score;
  // The tempo the hits were timed at: what the model keeps (20..320), which
  // can lie below the dialog's range after a MIDI import.
  const double old_tempo = drum_score::timing_tempo(working.tempoBpm);
  // The ratio below uses the clamped tempo, so a request for 300 rescales the hits for 260.
  working.tempoBpm = std::clamp(c.bpm, 40.0F, 260.0F);
  working.timeSignature = {c.numerator, c.denominator};
  // Without decoded audio the hits keep their musical place: going from 120 to 60 bpm gives a
  // ratio of 2 and moves a hit from 500 to 1000 ms. With audio they stay at their times in the
  // recording, and only tempo and metre change.
  if (!decoded_) {
    const double ratio = old_tempo / static_cast<double>(working.tempoBpm);
    for (DrumScoreEvent& e : working.events) {
      e.timestampMs = num::round_to<std::uint64_t>(static_cast<double>(e.timestampMs) * ratio);
    }
    // The length scales along with the hits but does not drop below one second.
    working.durationMs =
        std::max<std::uint64_t>(num::round_to<std::uint64_t>(static_cast<double>(working.durationMs) * ratio), 1000);
  }
  drum_score::normalize(working);
  edit::record(history_, std::move(*session_.score));
  session_.score = std::move(working);
  after_score_edit();
}

void AppState::step_history(bool redo) {
  if (!session_.score) return;
  std::optional<DrumScore> snapshot =
      redo ? edit::redo(history_, *session_.score) : edit::undo(history_, *session_.score);
  // Nothing to undo or redo: the score and the selection stay.
  if (!snapshot) return;
  session_.score = std::move(*snapshot);
  // The snapshot may lack the selected hits, so no id is carried over.
  clear_selection(committed_.selection);
  after_score_edit();
}

void AppState::paste() {
  if (!session_.score || clipboard_.empty()) return;
  // The earliest copied hit lands on the playhead and the others keep their distance to it: hits
  // from 1000 and 1250 pasted at 4000 start at 4000 and 4250.
  std::uint64_t earliest = clipboard_.front().timestampMs;
  for (const DrumScoreEvent& e : clipboard_) earliest = std::min(earliest, e.timestampMs);
  const std::uint64_t playhead = session_.playbackPositionMs;
  // Recorded as a copy before the score is changed in place below.
  edit::record(history_, *session_.score);
  Selection pasted;
  std::vector<DrumScoreEvent> copies;
  copies.reserve(clipboard_.size());
  for (const DrumScoreEvent& e : clipboard_) {
    DrumScoreEvent copy = e;
    // The copies are not in the score yet, so the check against it cannot tell them apart; the
    // rising counter does.
    copy.id = unique_hit_id("paste");
    // The difference cannot fall below zero, since earliest is the minimum; the sum stops at the
    // largest value instead of wrapping.
    copy.timestampMs = num::saturating_add(playhead, e.timestampMs - earliest);
    copy.confidence = 1.0F;
    pasted.insert(copy.id);
    copies.push_back(std::move(copy));
  }
  auto& events = session_.score->events;
  events.insert(events.end(), std::make_move_iterator(copies.begin()), std::make_move_iterator(copies.end()));
  // The copies were appended at the end whatever their times, so the score is normalized before it
  // is sent on.
  drum_score::normalize(*session_.score);
  committed_.selection = std::move(pasted);
  after_score_edit();
}

}  // namespace app::state
