// Pointer editing on the score: presses, clicks, double-clicks, note drags and
// rubber bands become selection changes and commands. It keeps its gesture
// state in the view state; the painting of its feedback is in paint.cpp.

#include "app_views/score/interact.hpp"

#include <algorithm>
#include <cmath>

#include "arvel_kit/primitives/state.hpp"
#include "base_core/num.hpp"
#include "engine/domain/edit.hpp"
#include "engine/domain/notation.hpp"

namespace app::views::score {
namespace {

namespace notation = engine::domain::notation;
namespace num = base_core::num;
using drum_score::DrumKitPiece;
using engine::domain::layout::MeasureLayout;
using gui_core::Vec2;
using state::Command;

// A drag counts once the pointer is this far from the press; a rubber band selects past it.
constexpr float kDragSlop = 4.0F;

// A staff step is half a line spacing, counted upwards from the bottom line, while y grows
// downwards. With a spacing of 10, step 4 lies 20 above the bottom, on the middle line.
float head_y(const MeasureLayout& m, DrumKitPiece piece, float s) {
  return m.staff_bottom - 0.5F * s * static_cast<float>(drum_score::notation::staff_step(piece));
}

// Searches the events one by one. The result points into the score and is good only while its
// events stay unchanged; null means no score or no such id.
const drum_score::DrumScoreEvent* hit_of(const std::optional<drum_score::DrumScore>& score, std::string_view id) {
  if (!score) return nullptr;
  const auto it = std::find_if(score->events.begin(), score->events.end(), [&](const auto& e) { return e.id == id; });
  return it == score->events.end() ? nullptr : &*it;
}

// The layout and its line spacing, passed together to the gesture functions. Positions given to it
// are in layout coordinates, with the origin already subtracted.
struct Pointer {
  const ScoreLayout& layout;
  float s;
  const MeasureLayout* measure(Vec2 p) const { return notation::measure_at(layout, p.x, p.y); }
  DrumKitPiece piece(const MeasureLayout& m, DrumKitPiece suggested, Vec2 p) const {
    return notation::piece_at_y(m, suggested, p.y, s);
  }
};

// The ghost is cleared first and rebuilt on each call, so it goes away as soon as Alt is released
// or the pointer leaves the measures.
void update_ghost(const Pointer& at, state::UiState& view, std::optional<Vec2> pos, bool alt) {
  view.hover_ghost.reset();
  if (!alt || !pos) return;
  const MeasureLayout* m = at.measure(*pos);
  if (m == nullptr) return;
  const std::uint64_t time = notation::time_at_x(at.layout, *m, false, pos->x);
  const DrumKitPiece piece = at.piece(*m, view.pencil.piece, *pos);
  // The time is turned back into an x, so the ghost stands where a hit at that time belongs and
  // not simply under the pointer.
  const auto spot = notation::position_for_time(at.layout, static_cast<double>(time));
  if (!spot) return;
  view.hover_ghost = state::HoverGhost{m->index, time, spot->second, head_y(*m, piece, at.s), piece};
}

// A press on a note starts a note drag, one on empty space a rubber band, never both. Pressing a
// selected note keeps the selection, so the whole group moves; pressing another note makes it the
// only one selected.
void start_drag(const Pointer& at, state::UiState& view, const state::ViewModel& model, Vec2 press, bool adding) {
  view.context_target.reset();
  const SpelledNote* hit = hit_test(at.layout, press.x, press.y, at.s);
  if (hit == nullptr) {
    view.rubber_band = state::MarqueeSelection{press, press,
                                               adding ? state::MarqueeSelection::Mode::add
                                                      : state::MarqueeSelection::Mode::replace};
    return;
  }
  if (!view.selection.contains(hit->id)) view.selection = state::Selection{hit->id};
  state::ScoreDragState drag;
  drag.grabbed = hit->id;
  for (const std::string& id : view.selection) {
    // The start times are copied at the press, and later movement is measured from them, so
    // nothing adds up from frame to frame. Selected ids that the score no longer has are left out.
    if (const auto* e = hit_of(model.project.score, id)) drag.hits.emplace_back(id, e->timestampMs);
  }
  drag.press = press;
  drag.initial_piece = drag.current_piece = hit->piece;
  view.score_drag = std::move(drag);
}

void update_drag(const Pointer& at, state::UiState& view, state::CommandList& out, Vec2 pos, bool alt) {
  if (view.score_drag) {
    state::ScoreDragState& drag = *view.score_drag;
    // Once set, moved stays set: going back to the press does not turn the drag into a click
    // again.
    if (!drag.moved && gui_core::distance(pos, drag.press) > kDragSlop) drag.moved = true;
    if (!drag.moved) return;
    const MeasureLayout* m = at.measure(pos);
    // Outside the measures the last offset and piece stay in force.
    if (m == nullptr) return;
    const std::uint64_t t = notation::time_at_x(at.layout, *m, !alt, pos.x);
    const auto grabbed = std::find_if(drag.hits.begin(), drag.hits.end(),
                                      [&](const auto& h) { return h.first == drag.grabbed; });
    if (grabbed != drag.hits.end()) {
      // Subtracted as doubles because t is unsigned and a drag to the left must give a negative
      // offset: 900 against 1000 gives -100.
      drag.delta_ms = num::saturating_cast<std::int64_t>(static_cast<double>(t) - static_cast<double>(grabbed->second));
    }
    const DrumKitPiece piece = at.piece(*m, drag.current_piece, pos);
    // Sounds the piece only when it changes, not on each frame of the drag.
    if (piece != drag.current_piece) {
      drag.current_piece = piece;
      state::push_command(out, Command{Command::Audition{piece, view.pencil.articulation, view.pencil.velocity}});
    }
  } else if (view.rubber_band) {
    view.rubber_band->current = pos;
  }
}

// Ends whichever gesture is running. The exchange empties the state before anything else, so a
// gesture that produces no command is finished too. A drag brought back to its first time and
// piece sends nothing.
void release(const ScoreLayout& layout, state::UiState& view, const state::ViewModel& model,
             state::CommandList& out) {
  if (const auto drag = std::exchange(view.score_drag, std::nullopt)) {
    if (drag->moved && (drag->delta_ms != 0 || drag->current_piece != drag->initial_piece)) {
      state::push_command(out, Command{Command::MoveHits{drag_placements(*drag, model.project.score)}});
    }
  }
  if (const auto band = std::exchange(view.rubber_band, std::nullopt)) {
    const gui_core::Rect r{{std::min(band->press.x, band->current.x), std::min(band->press.y, band->current.y)},
                           {std::max(band->press.x, band->current.x), std::max(band->press.y, band->current.y)}};
    // Past the slop in one direction is enough, so a flat band of 5 by 0 counts. A smaller one
    // leaves the selection alone, even in replace mode.
    if (r.width() > kDragSlop || r.height() > kDragSlop) {
      if (band->mode == state::MarqueeSelection::Mode::replace) view.selection.clear();
      for (const MeasureLayout& m : layout.measures) {
        for (const SpelledNote& note : m.notes) {
          // Only the centre of the head has to lie inside.
          if (r.contains({note.x, note.y})) view.selection.insert(note.id);
        }
      }
    }
  }
}

void click(const Pointer& at, state::UiState& view, state::CommandList& out, const gui_core::Response& r, Vec2 pos,
           bool alt, bool adding) {
  const SpelledNote* hit = hit_test(at.layout, pos.x, pos.y, at.s);
  const MeasureLayout* m = at.measure(pos);
  // Tested before the plain click, so that a repeated click on empty space adds a hit and does not
  // seek as well. The pencil keeps the piece found here.
  if ((r.double_clicked || r.triple_clicked) && hit == nullptr) {
    if (m == nullptr) return;
    const DrumKitPiece piece = at.piece(*m, view.pencil.piece, pos);
    view.pencil.piece = piece;
    state::push_command(out, Command{Command::AddHit{notation::time_at_x(at.layout, *m, !alt, pos.x), piece,
                                                     view.pencil.articulation, view.pencil.velocity}});
    return;
  }
  // A click made with a key is ignored, since pos is the pointer's place and has nothing to do
  // with the key.
  if (!r.clicked || r.clicked_by_key) return;
  view.context_target.reset();
  if (hit != nullptr) {
    // With a modifier held the click toggles: when erase finds nothing to remove, the note is
    // inserted instead.
    if (!adding) {
      view.selection = state::Selection{hit->id};
    } else if (!view.selection.erase(hit->id)) {
      view.selection.insert(hit->id);
    }
    view.pencil.piece = hit->piece;
    state::push_command(out, Command{Command::Audition{hit->piece, hit->articulation, hit->velocity}});
    return;
  }
  if (!adding) view.selection.clear();
  if (m != nullptr) state::push_command(out, Command{Command::Seek{notation::time_at_x(at.layout, *m, false, pos.x)}});
}

// A selected note keeps the whole selection for the menu, an unselected one replaces it, and empty
// space leaves it alone.
void open_context_target(const Pointer& at, state::UiState& view, Vec2 pos, Vec2 screen) {
  const SpelledNote* hit = hit_test(at.layout, pos.x, pos.y, at.s);
  if (hit != nullptr && !view.selection.contains(hit->id)) view.selection = state::Selection{hit->id};
  const MeasureLayout* m = at.measure(pos);
  if (m == nullptr) return;
  view.context_target = state::ScoreContextTarget{hit != nullptr ? std::optional<std::string>(hit->id) : std::nullopt,
                                                  screen, m->index, notation::time_at_x(at.layout, *m, true, pos.x),
                                                  at.piece(*m, view.pencil.piece, pos)};
}

}  // namespace

const SpelledNote* hit_test(const ScoreLayout& layout, float x, float y, float line_spacing) {
  // With a spacing of 10 the reach is 11.5; with 8 it would be 9.2, so the floor of 9.5 applies
  // and small scores stay easy to hit.
  const float reach = std::max(1.15F * line_spacing, 9.5F);
  const SpelledNote* best = nullptr;
  float best_distance = reach;
  for (const MeasureLayout& m : layout.measures) {
    if (y < m.y_top || y > m.y_bottom) continue;
    for (const SpelledNote& note : m.notes) {
      const float d = std::hypot(note.x - x, note.y - y);
      // The nearest head wins, and on a tie the one found first. The second test admits a note
      // exactly at the reach, which the strict comparison would miss.
      if (d < best_distance || (best == nullptr && d <= reach)) {
        best = &note;
        best_distance = d;
      }
    }
  }
  return best;
}

std::vector<state::HitPlacement> drag_placements(const state::ScoreDragState& drag,
                                                 const std::optional<drum_score::DrumScore>& score) {
  namespace edit = engine::domain::edit;
  // The group moves by a number of staff places, so its pieces keep their distances. A single hit
  // simply takes the piece under the pointer. The painted preview calls this function too and so
  // shows what release() will send.
  const std::int64_t places = edit::staff_place(drag.current_piece) - edit::staff_place(drag.initial_piece);
  std::vector<state::HitPlacement> out;
  out.reserve(drag.hits.size());
  for (const auto& [id, start] : drag.hits) {
    DrumKitPiece piece = drag.current_piece;
    if (drag.hits.size() > 1) {
      const auto* e = hit_of(score, id);
      piece = edit::along_staff(e != nullptr ? e->piece : drag.initial_piece, places);
    }
    // Saturates, so that a long drag to the left cannot wrap round to a huge time.
    out.push_back({id, num::saturating_add_signed(start, drag.delta_ms), piece});
  }
  return out;
}

void interact(gui_core::Ui& ui, const gui_core::Response& content, const ScoreLayout& layout, state::UiState& view,
              const state::ViewModel& model, state::CommandList& out, Vec2 origin) {
  gui_core::Context& ctx = ui.ctx();
  const Pointer at{layout, layout.config.staff_spacing};
  const gui_core::Modifiers mods = ctx.modifiers();
  const bool adding = mods.shift || mods.command;
  // Over the score the live pointer counts; once a drag has left it, the position of the
  // interaction carries on.
  const std::optional<Vec2> screen = content.hovered ? ctx.pointer_pos() : content.interact_pointer_pos;
  const std::optional<Vec2> pos = screen ? std::optional<Vec2>(*screen - origin) : std::nullopt;

  update_ghost(at, view, pos, mods.alt);

  // Returns early so that the same press does not also act as a drag or a click. The menu host
  // must still run on this path, as it does at the end.
  if ((content.secondary_clicked || content.long_touched) && pos) {
    open_context_target(at, view, *pos, *screen);
    context_menu_host(ui, model, view, out);
    return;
  }

  // A press and release that moved within one frame is a whole drag here.
  const auto flick = arvel_kit::interact::marquee_release(ui, content, view.score_marquee);
  std::optional<Vec2> press;
  if (content.drag_started) {
    // A drag is reported only after some movement, so the place of the press is asked for; the
    // current position could already be off the note.
    if (const auto o = ctx.press_origin()) press = *o - origin;
  } else if (flick) {
    press = flick->first - origin;
  }
  // Start, update and release must run in this order: a flick passes through all three in one
  // call, and release() needs the offset that update_drag() has just computed.
  if (press) start_drag(at, view, model, *press, adding);
  const bool released = content.drag_stopped || flick.has_value();
  const std::optional<Vec2> drag_pos = flick ? std::optional<Vec2>(flick->second - origin) : pos;
  if ((content.dragged || press || released) && drag_pos) update_drag(at, view, out, *drag_pos, mods.alt);
  if (released) release(layout, view, model, out);

  // A frame that belongs to any phase of a drag is never a click as well.
  if (!press && !released && !content.dragged && pos) click(at, view, out, content, *pos, mods.alt, adding);

  context_menu_host(ui, model, view, out);
}

}  // namespace app::views::score
