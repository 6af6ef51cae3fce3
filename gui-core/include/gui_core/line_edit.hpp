#pragma once
// The toolkit's single-line text editor: cursor and selection by pointer and
// keys, word moves, clipboard, undo, and the input method's pre-edit drawn
// in place. Byte offsets always lie on UTF-8 code point boundaries. The text
// belongs to the caller; the editor's state lives in per-id memory under the
// editor's id.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui_core/ui.hpp"

namespace gui_core {

struct LineEditSnapshot {
  std::string text;
  std::size_t cursor = 0;
  std::size_t anchor = 0;
};

struct LineEditState {
  // Byte offsets; the selection runs between anchor and cursor.
  std::size_t cursor = 0;
  std::size_t anchor = 0;
  // The input method's composition, shown at the cursor, not yet in the text.
  std::string preedit;
  // How far the text is scrolled left to keep the cursor in view.
  float scroll = 0.0f;
  std::vector<LineEditSnapshot> undo;
  std::vector<LineEditSnapshot> redo;
  // The last edit was typing, so the next typed text joins its undo step.
  bool typing = false;
};

enum class LineMotion : std::uint8_t { Left, Right, WordLeft, WordRight, Home, End };

struct LineEditOptions {
  Id id;
  std::string* text = nullptr;
  FontId font;
  Color32 text_color;
  // Shown while the text and the pre-edit are empty.
  std::string_view hint;
  Color32 hint_color;
  Color32 cursor_color;
  Color32 selection_color;
};

namespace line_edit {

inline constexpr std::size_t kUndoLimit = 100;

std::size_t prev_boundary(std::string_view text, std::size_t at);
std::size_t next_boundary(std::string_view text, std::size_t at);
// Start of the word at or before `at`, end of the word at or after it.
std::size_t word_left(std::string_view text, std::size_t at);
std::size_t word_right(std::string_view text, std::size_t at);

// Puts cursor and anchor back inside the text and on code point starts
// (the caller may have changed the text).
void clamp(std::string_view text, LineEditState& s);
bool has_selection(const LineEditState& s);
std::pair<std::size_t, std::size_t> selection(const LineEditState& s);
std::string selected_text(std::string_view text, const LineEditState& s);
void move(std::string_view text, LineEditState& s, LineMotion m, bool extend);
void select_all(std::string_view text, LineEditState& s);
void select_word_at(std::string_view text, LineEditState& s, std::size_t at);

// Records the text and cursor as an undo step and forgets the redo steps.
void record(const std::string& text, LineEditState& s);
// Replaces the selection with `insert`, line breaks and tabs read as
// spaces; typed text joins the previous typing's undo step. Returns whether
// the text changed.
bool insert(std::string& text, LineEditState& s, std::string_view insert, bool typing);
// Backspace (backward) or Delete, by code point or by word; a selection is
// erased as a whole.
bool erase(std::string& text, LineEditState& s, bool forward, bool word);
bool undo(std::string& text, LineEditState& s);
bool redo(std::string& text, LineEditState& s);

LineEditState load(const Context& ctx, Id id);
void store(Context& ctx, Id id, const LineEditState& s);

// The editor over `rect`: takes keyboard focus on a press, then edits by
// this pass's keys, text, composition and paste events, consuming the ones
// it used (Enter, Escape, Tab and the vertical arrows are left to others).
// The response is marked changed when the text changed.
Response show(Ui& ui, Rect rect, const LineEditOptions& o);
// The same editor over an interaction the caller already made with the
// editor's id (a widget that turns into an editor while it types).
Response edit(Ui& ui, Response r, const LineEditOptions& o);

}  // namespace line_edit
}  // namespace gui_core
