/*
 * Edits and paints a text field of one line. A pass loads the state stored under the field's id,
 * applies pointer and input events to the caller's text, paints the result and stores the state
 * again. Positions are byte offsets into UTF-8 text, kept at the start of a code point; the cursor
 * is the end that moves, the anchor the end that stays, and equal values mean no selection.
 * Insertions and deletions first put a snapshot on the undo list, and undo and redo move snapshots
 * between two lists.
 */
#include "gui_core/line_edit.hpp"

#include <algorithm>
#include <cmath>

#include "base_core/text.hpp"

namespace gui_core::line_edit {
namespace {

// In UTF-8 the bytes after the first of a code point have the form 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// Letters, digits and every script beyond ASCII form words; spaces and
// punctuation separate them.
bool is_word(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  // Beyond ASCII only these ranges separate words; everything else, emoji included, counts as part
  // of one.
  const bool punctuation = (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || c == 0xA0 ||
                           (c >= 0xFF01 && c <= 0xFF0F);
  return !punctuation;
}

// Whether the code point starting at t[at] (at < t.size()) belongs to a word;
// an ill-formed sequence reads as U+FFFD and so counts as one.
bool word_at(std::string_view t, std::size_t at) { return is_word(base_core::text::decode(t, at).code_point); }

std::string single_line(std::string_view s) {
  std::string out(s);
  // One byte replaces one byte, so the length stays the same and "\r\n" becomes two spaces.
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return out;
}

void push_undo(LineEditState& s, LineEditSnapshot snap) {
  s.undo.push_back(std::move(snap));
  // At the limit the oldest snapshot goes, so the latest steps can still be undone.
  if (s.undo.size() > kUndoLimit) s.undo.erase(s.undo.begin());
}

float measure_width(const Painter& p, std::string_view t, FontId font) {
  return p.layout_no_wrap(t, font, Color32::white())->size().x;
}

// Offsets at which the text's code points start, and the end.
std::vector<std::size_t> boundaries(std::string_view t) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (!is_continuation(t[i])) at.push_back(i);
  // For "aé" the offsets are 0, 1 and 3; an empty text gives just 0.
  at.push_back(t.size());
  return at;
}

// The boundary nearest to `x`, measured from the text's left edge.
std::size_t hit(const Painter& p, std::string_view t, FontId font, float x) {
  // Offset 0 is the first candidate, at width 0, so an x left of the text ends there. With
  // boundaries at 0, 8 and 16, x = 11 picks the one at 8 (distance 3 against 5); on a tie the
  // earlier one stays. Each prefix is laid out to be measured.
  std::size_t best = 0;
  float best_d = std::abs(x);
  for (std::size_t at : boundaries(t)) {
    const float d = std::abs(measure_width(p, t.substr(0, at), font) - x);
    if (d < best_d) {
      best_d = d;
      best = at;
    }
  }
  return best;
}

// What a key did: `consumed` takes the event out of the queue, and `copy` is text for the
// clipboard, which edit hands over after the events.
struct KeyOutcome {
  bool consumed = false;
  std::optional<std::string> copy;
};

KeyOutcome apply_key(std::string& text, LineEditState& s, const KeyEvent& k) {
  KeyOutcome out;
  if (!k.pressed) return out;
  const bool cmd = k.modifiers.ctrl || k.modifiers.command;
  const bool shift = k.modifiers.shift;
  // Keys handled here count as consumed even when they change nothing, such as Home at the start
  // of the text.
  out.consumed = true;
  switch (k.key) {
    case Key::ArrowLeft: move(text, s, cmd ? LineMotion::WordLeft : LineMotion::Left, shift); break;
    case Key::ArrowRight: move(text, s, cmd ? LineMotion::WordRight : LineMotion::Right, shift); break;
    case Key::Home: move(text, s, LineMotion::Home, shift); break;
    case Key::End: move(text, s, LineMotion::End, shift); break;
    case Key::Backspace: erase(text, s, false, cmd); break;
    case Key::Delete:
      if (shift && !cmd && has_selection(s)) {
        // The text has to be copied before the erase, which collapses the selection.
        out.copy = selected_text(text, s);
        erase(text, s, true, false);
      } else {
        erase(text, s, true, cmd);
      }
      break;
    case Key::Insert:
      if (cmd && has_selection(s)) out.copy = selected_text(text, s);
      break;  // Shift+Insert: the paste event follows
    case Key::A:
      if (cmd) select_all(text, s);
      break;
    case Key::C:
      if (cmd && has_selection(s)) out.copy = selected_text(text, s);
      break;
    case Key::X:
      if (cmd && has_selection(s)) {
        out.copy = selected_text(text, s);
        erase(text, s, false, false);
      }
      break;
    case Key::Z:
      if (cmd && shift) {
        redo(text, s);
      } else if (cmd) {
        undo(text, s);
      }
      break;
    case Key::Y:
      if (cmd) redo(text, s);
      break;
    case Key::V:
    case Key::Space: break;  // the paste or text event carries the text
    case Key::S: out.consumed = !cmd; break;  // Ctrl+S stays a shortcut
    default: out.consumed = false; break;
  }
  // With Alt alone a letter is some other shortcut, not typing.
  const bool letter = k.key >= Key::A && k.key <= Key::Z;
  // This can be decided after the switch because letters act on the text only with Ctrl or Command
  // held.
  if (letter && !cmd && k.modifiers.alt) out.consumed = false;
  return out;
}

}  // namespace

std::size_t prev_boundary(std::string_view t, std::size_t at) {
  // In "aé" offset 3 goes back to 1: one byte to 2, which is a continuation byte, then one more.
  at = std::min(at, t.size());
  if (at == 0) return 0;
  --at;
  while (at > 0 && is_continuation(t[at])) --at;
  return at;
}

std::size_t next_boundary(std::string_view t, std::size_t at) {
  if (at >= t.size()) return t.size();
  ++at;
  while (at < t.size() && is_continuation(t[at])) ++at;
  return at;
}

std::size_t word_left(std::string_view t, std::size_t at) {
  // Separators are skipped first, then the word before them: in "ab, cd" offset 4 passes the space
  // and the comma and ends at 0. word_right mirrors this and stops at the end of a word, from 2 at
  // 6.
  at = std::min(at, t.size());
  while (at > 0 && !word_at(t, prev_boundary(t, at))) at = prev_boundary(t, at);
  while (at > 0 && word_at(t, prev_boundary(t, at))) at = prev_boundary(t, at);
  return at;
}

std::size_t word_right(std::string_view t, std::size_t at) {
  while (at < t.size() && !word_at(t, at)) at = next_boundary(t, at);
  while (at < t.size() && word_at(t, at)) at = next_boundary(t, at);
  return std::min(at, t.size());
}

void clamp(std::string_view t, LineEditState& s) {
  // The text is the caller's and can have changed since the state was stored. An offset past the
  // end moves to the end, one inside a code point back to its start: in "aé" 9 becomes 3 and 2
  // becomes 1.
  auto fix = [&](std::size_t v) {
    v = std::min(v, t.size());
    while (v > 0 && v < t.size() && is_continuation(t[v])) --v;
    return v;
  };
  s.cursor = fix(s.cursor);
  s.anchor = fix(s.anchor);
}

bool has_selection(const LineEditState& s) { return s.cursor != s.anchor; }

std::pair<std::size_t, std::size_t> selection(const LineEditState& s) {
  return {std::min(s.cursor, s.anchor), std::max(s.cursor, s.anchor)};
}

std::string selected_text(std::string_view t, const LineEditState& s) {
  const auto [a, b] = selection(s);
  return std::string(t.substr(a, b - a));
}

void move(std::string_view t, LineEditState& s, LineMotion m, bool extend) {
  // Ends the run of typing, so the next typed character starts an undo step of its own.
  s.typing = false;
  if (!extend && has_selection(s) && (m == LineMotion::Left || m == LineMotion::Right)) {
    // An arrow collapses a selection to its side.
    const auto [a, b] = selection(s);
    // With anchor 1 and cursor 3, Left goes to 1 and Right to 3. The other motions start from the
    // cursor even when there is a selection.
    s.cursor = s.anchor = m == LineMotion::Left ? a : b;
    return;
  }
  switch (m) {
    case LineMotion::Left: s.cursor = prev_boundary(t, s.cursor); break;
    case LineMotion::Right: s.cursor = next_boundary(t, s.cursor); break;
    case LineMotion::WordLeft: s.cursor = word_left(t, s.cursor); break;
    case LineMotion::WordRight: s.cursor = word_right(t, s.cursor); break;
    case LineMotion::Home: s.cursor = 0; break;
    case LineMotion::End: s.cursor = t.size(); break;
  }
  // When extending, the anchor stays and the selection spans from it to the new cursor.
  if (!extend) s.anchor = s.cursor;
}

void select_all(std::string_view t, LineEditState& s) {
  s.typing = false;
  s.anchor = 0;
  s.cursor = t.size();
}

void select_word_at(std::string_view t, LineEditState& s, std::size_t at) {
  s.typing = false;
  at = std::min(at, t.size());
  // On a separator the word before it is meant when there is one.
  const bool in_word = at < t.size() && word_at(t, at);
  // Both ends grow outward from `at`. In "ab  c" offset 2 selects "ab", while offset 3, with no
  // word on either side, selects just the second space.
  std::size_t a = at;
  std::size_t b = at;
  if (in_word || (at > 0 && word_at(t, prev_boundary(t, at)))) {
    while (a > 0 && word_at(t, prev_boundary(t, a))) a = prev_boundary(t, a);
    while (b < t.size() && word_at(t, b)) b = next_boundary(t, b);
  } else if (at < t.size()) {
    b = next_boundary(t, at);
  }
  s.anchor = a;
  s.cursor = b;
}

void record(const std::string& t, LineEditState& s) {
  // Must run before the text changes, as the snapshot holds the present text and selection. A new
  // change also makes the redo steps meaningless, so they are dropped.
  push_undo(s, {t, s.cursor, s.anchor});
  s.redo.clear();
  s.typing = false;
}

bool insert(std::string& t, LineEditState& s, std::string_view insert, bool typing) {
  clamp(t, s);
  const std::string add = single_line(insert);
  const auto [a, b] = selection(s);
  // An empty insertion still deletes a selection; without one there is nothing to do and no undo
  // step is made.
  if (add.empty() && a == b) return false;
  // Typing "abc" letter by letter takes a snapshot only before "a", so one undo removes all three.
  // A paste, a cursor motion or a selection breaks the run.
  const bool joins = typing && s.typing && a == b && !s.undo.empty();
  if (!joins) record(t, s);
  t.replace(a, b - a, add);
  s.cursor = s.anchor = a + add.size();
  // Set after record, which clears the flag.
  s.typing = typing;
  return true;
}

bool erase(std::string& t, LineEditState& s, bool forward, bool word) {
  clamp(t, s);
  auto [a, b] = selection(s);
  if (a == b) {
    if (forward) {
      // Without a selection the range reaches from the cursor to the neighbouring boundary or word
      // edge.
      b = word ? word_right(t, a) : next_boundary(t, a);
    } else {
      a = word ? word_left(t, b) : prev_boundary(t, b);
    }
  }
  // Still empty at either end of the text; returning here keeps a step that changes nothing out of
  // the history.
  if (a == b) return false;
  record(t, s);
  t.erase(a, b - a);
  s.cursor = s.anchor = a;
  return true;
}

namespace {
// One step through the history: the present goes onto `keep`, the text
// comes back from `take`.
bool step(std::string& t, LineEditState& s, std::vector<LineEditSnapshot>& take,
          std::vector<LineEditSnapshot>& keep) {
  s.typing = false;
  if (take.empty()) return false;
  // The present is saved before it is overwritten, so the opposite step can bring it back.
  keep.push_back({t, s.cursor, s.anchor});
  if (keep.size() > kUndoLimit) keep.erase(keep.begin());
  LineEditSnapshot snap = std::move(take.back());
  take.pop_back();
  t = std::move(snap.text);
  s.cursor = snap.cursor;
  s.anchor = snap.anchor;
  clamp(t, s);
  return true;
}
}  // namespace

bool undo(std::string& t, LineEditState& s) { return step(t, s, s.undo, s.redo); }

bool redo(std::string& t, LineEditState& s) { return step(t, s, s.redo, s.undo); }

LineEditState load(const Context& ctx, Id id) {
  // A field without stored state starts with the defaults.
  return ctx.memory().read<LineEditState>(id).value_or(LineEditState{});
}

void store(Context& ctx, Id id, const LineEditState& s) { ctx.memory().write(id, s); }

Response show(Ui& ui, Rect rect, const LineEditOptions& o) {
  return edit(ui, ui.interact(rect, o.id, Sense::click_and_drag()), o);
}

Response edit(Ui& ui, Response r, const LineEditOptions& o) {
  Context& ctx = ui.ctx();
  std::string& t = *o.text;
  // Compared at the end to report a change, so an edit undone within the same pass does not count
  // as one.
  const std::string before = t;
  LineEditState s = load(ctx, o.id);
  clamp(t, s);
  const Rect rect = r.rect;
  ctx.mark_text_input(o.id);
  if (r.hovered || r.dragged) ctx.set_cursor(CursorIcon::Text);
  Painter p = ui.painter().with_clip(rect);
  // Uses the stored scroll, which is the one the text was last painted with, so a click meets what
  // is on screen.
  const float origin_x = rect.min.x - s.scroll;

  if (ui.is_enabled()) {
    const auto pos = ctx.pointer_pos();
    if (r.pressed && pos) {
      s.cursor = hit(p, t, o.font, pos->x - origin_x);
      // With Shift the anchor stays and the press extends the selection; a drag likewise moves
      // only the cursor.
      if (!ctx.modifiers().shift) s.anchor = s.cursor;
      s.typing = false;
    } else if (r.dragged && pos) {
      s.cursor = hit(p, t, o.font, pos->x - origin_x);
    }
    if (r.triple_clicked) {
      select_all(t, s);
    } else if (r.double_clicked) {
      select_word_at(t, s, s.cursor);
    }
  }

  const bool focused = ui.is_enabled() && r.has_focus && ctx.window_focused();
  if (focused) {
    std::vector<std::string> copies;
    // Returning true removes an event from the queue; the rest stay for others to handle.
    ctx.edit_events([&](std::vector<Event>& events) {
      std::erase_if(events, [&](const Event& e) {
        if (const auto* te = std::get_if<TextEvent>(&e)) {
          if (!te->text.empty()) insert(t, s, te->text, true);
          // Committed text ends the composition, so key events after it act on the field again.
          s.preedit.clear();
          return true;
        }
        if (const auto* ce = std::get_if<CompositionEvent>(&e)) {
          // The pre-edit stays out of the text and the undo history until a text event commits it.
          s.preedit = single_line(ce->text);
          return true;
        }
        if (const auto* pe = std::get_if<PasteEvent>(&e)) {
          insert(t, s, pe->text, false);
          return true;
        }
        const auto* k = std::get_if<KeyEvent>(&e);
        // While composing, the keys belong to the input method.
        if (k == nullptr || !s.preedit.empty()) return false;
        KeyOutcome out = apply_key(t, s, *k);
        if (out.copy) copies.push_back(std::move(*out.copy));
        return out.consumed;
      });
    });
    for (auto& c : copies) ctx.copy_text(std::move(c));
  } else {
    s.preedit.clear();
  }
  if (t != before) r.mark_changed();

  // Paint: the pre-edit sits in the text at the cursor, underlined.
  std::string shown = t;
  if (!s.preedit.empty()) shown.insert(s.cursor, s.preedit);
  // Offsets up to the cursor are the same in `shown` and in the text; the caret follows the
  // pre-edit.
  const std::size_t caret = s.cursor + s.preedit.size();
  const auto x_of = [&](std::size_t at) { return measure_width(p, std::string_view(shown).substr(0, at), o.font); };
  const auto galley = p.layout_no_wrap(shown.empty() ? std::string_view(o.hint) : std::string_view(shown), o.font,
                                       shown.empty() ? o.hint_color : o.text_color);
  const float h = galley->size().y;
  const float y = rect.center().y - h * 0.5f;
  const float caret_x = x_of(caret);
  // Leaves room for the caret bar, 1.5 wide, at the right edge, and stays positive in a very
  // narrow field.
  const float room = std::max(1.0f, rect.width() - 1.5f);
  // In a field 101.5 wide the room is 100, so a caret at 130 scrolls the text by 30. The next line
  // does the same for a caret left of the view.
  if (caret_x - s.scroll > room) s.scroll = caret_x - room;
  if (caret_x - s.scroll < 0.0f) s.scroll = caret_x;
  const float full = shown.empty() ? 0.0f : galley->size().x;
  // Pulls the text back after a deletion: at a full width of 120 and a room of 100 the scroll is
  // at most 20.
  s.scroll = std::clamp(s.scroll, 0.0f, std::max(0.0f, full - room));
  const float x0 = rect.min.x - s.scroll;

  if (focused && s.preedit.empty() && has_selection(s)) {
    const auto [a, b] = selection(s);
    p.rect_filled({{x0 + x_of(a), y}, {x0 + x_of(b), y + h}}, {}, o.selection_color);
  }
  // The hint ignores the scroll and starts at the left edge.
  p.galley({shown.empty() ? rect.min.x : x0, y}, galley, std::nullopt);
  if (!s.preedit.empty()) {
    // Puts the line on a half coordinate, the middle of a pixel row at scale 1: a bottom of 20.3
    // gives 19.5.
    const float u = std::round(y + h) - 0.5f;
    p.line_segment({x0 + x_of(s.cursor), u}, {x0 + caret_x, u}, {1.0f, o.text_color});
  }
  if (focused) {
    const Rect bar{{x0 + caret_x, y}, {x0 + caret_x + 1.5f, y + h}};
    p.rect_filled(bar, {}, o.cursor_color);
    ctx.set_text_input_rect(bar);
  }
  // Stored last, so that the next pass finds the scroll that was just painted.
  store(ctx, o.id, s);
  return r;
}

}  // namespace gui_core::line_edit
