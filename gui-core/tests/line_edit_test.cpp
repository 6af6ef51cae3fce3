// The single-line editor: its text operations on their own, then the widget
// driven by scripted pointer, key, text, composition and paste events.

#include <gtest/gtest.h>

#include "gui_core/line_edit.hpp"
#include "gui_core/headless.hpp"

namespace gui_core {
namespace {

using gui_core::Context;
using gui_core::Event;
using gui_core::Key;
using gui_core::Modifiers;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using gui_core::headless::Script;

Modifiers shift() { return Modifiers::shift_only(); }
Modifiers ctrl() { return Modifiers::ctrl_only(); }
Modifiers ctrl_shift() { return {false, true, true, true}; }

// Both positions are byte offsets into the UTF-8 text, not character counts, so one step over "é"
// changes them by two.
struct MoveCase {
  LineMotion motion;
  std::size_t from;
  std::size_t to;
};

// Each motion starts from a collapsed cursor and must leave one behind.
void expect_moves(std::string_view t, std::initializer_list<MoveCase> cases) {
  for (const MoveCase& c : cases) {
    LineEditState s;
    s.cursor = s.anchor = c.from;
    line_edit::move(t, s, c.motion, false);
    EXPECT_EQ(s.cursor, c.to) << "motion " << static_cast<int>(c.motion) << " from " << c.from;
    EXPECT_EQ(s.anchor, s.cursor);
  }
}

// In bytes, "café" fills 0 to 5, "straße" 6 to 13, the comma and space 13 to 15, "日本" 15 to 21 and
// "!" the last one. A word motion first passes the separators in its way and then the word: right
// from 5 skips the space and stops at 13, left from 15 skips back over two separators and stops at
// 6.
TEST(LineEditText, MovesStopOnCodePointsAndWords) {
  // "é" and "ß" are two bytes, "日本" three each.
  const std::string t = "caf\u00e9 stra\u00dfe, \u65e5\u672c!";
  expect_moves(t, {
      {LineMotion::Right, 3, 5},   {LineMotion::Left, 5, 3},        {LineMotion::Left, 0, 0},
      {LineMotion::WordRight, 0, 5}, {LineMotion::WordRight, 5, 13}, {LineMotion::WordRight, 13, 21},
      {LineMotion::WordLeft, 21, 15}, {LineMotion::WordLeft, 15, 6},  {LineMotion::WordLeft, 6, 0},
      {LineMotion::End, 2, t.size()}, {LineMotion::Home, 9, 0},       {LineMotion::Right, t.size(), t.size()},
  });
}

TEST(LineEditText, MalformedBytesCountAsWordCharacters) {
  // 0xFF starts no UTF-8 sequence; "\xE2\x80" is cut off before its last byte.
  const std::string t = "ab\xFF cd \xE2\x80";
  // The cut-off sequence at 7 and 8 is passed as one unit, so Left from 9 lands on 7 and not on 8.
  // In the literal, the space after \xFF also ends the hex escape; a "c" right behind it would be
  // read as a further digit.
  expect_moves(t, {
      {LineMotion::WordRight, 0, 3}, {LineMotion::WordLeft, 3, 0},  {LineMotion::WordRight, 3, 6},
      {LineMotion::WordRight, 6, 9}, {LineMotion::WordLeft, 9, 7},  {LineMotion::Left, 9, 7},
  });
}

TEST(LineEditText, ClampSnapsIntoTheTextAndOntoACodePoint) {
  LineEditState s;
  s.cursor = 4;  // inside "é"
  // The text is 5 bytes long, so 40 is cut to 5, while the cursor inside the last character goes
  // back to its first byte at 3.
  s.anchor = 40;
  line_edit::clamp("caf\u00e9", s);
  EXPECT_EQ(s.cursor, 3u);
  EXPECT_EQ(s.anchor, 5u);
}

TEST(LineEditText, EraseByCodePointWordAndSelection) {
  struct Case {
    std::size_t cursor;
    std::size_t anchor;
    bool forward;
    bool word;
    std::string_view after;
  };
  // The middle word covers bytes 3 to 8, with "é" at 3 to 5 and again at 6 to 8. Erasing it by
  // word from either end leaves both spaces around it. With a selection the direction no longer
  // matters, and a backspace at 0 changes nothing.
  const std::string t = "ab \u00e9t\u00e9 cd";
  const Case cases[] = {
      {5, 5, false, false, "ab t\u00e9 cd"},  // backspace takes the whole "é"
      {3, 3, true, false, "ab t\u00e9 cd"},
      {8, 8, false, true, "ab  cd"},
      {3, 3, true, true, "ab  cd"},
      {0, 3, false, false, "\u00e9t\u00e9 cd"},  // a selection goes whole
      {0, 0, false, false, "ab \u00e9t\u00e9 cd"},
  };
  for (const Case& c : cases) {
    std::string text = t;
    LineEditState s;
    s.cursor = c.cursor;
    s.anchor = c.anchor;
    line_edit::erase(text, s, c.forward, c.word);
    EXPECT_EQ(text, c.after) << c.cursor << "/" << c.anchor;
  }
}

TEST(LineEditText, TypingIsOneUndoStepAndRedoReturnsIt) {
  std::string text;
  LineEditState s;
  // The last argument lets an insertion join the undo step before it, so four typed letters make
  // one step. The paste below passes false and gets a step of its own.
  for (std::string_view c : {"k", "i", "c", "k"}) line_edit::insert(text, s, c, true);
  line_edit::move(text, s, LineMotion::Home, false);
  line_edit::insert(text, s, "big\nsnare ", false);
  EXPECT_EQ(text, "big snare kick") << "a line break pastes as a space";
  EXPECT_TRUE(line_edit::undo(text, s));
  EXPECT_EQ(text, "kick");
  EXPECT_TRUE(line_edit::undo(text, s));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(line_edit::undo(text, s));
  EXPECT_TRUE(line_edit::redo(text, s));
  EXPECT_EQ(text, "kick");
  EXPECT_EQ(s.cursor, 0u) << "back where the cursor was before the paste";
  // One redo step, the paste, is still waiting here; the insertion must drop it, or redo would
  // bring back a text that no longer follows from this one.
  line_edit::insert(text, s, "s", true);
  EXPECT_FALSE(line_edit::redo(text, s)) << "a new edit forgets the redo steps";
}

TEST(LineEditText, UndoHistoryIsBounded) {
  std::string text;
  LineEditState s;
  // With false no insertion merges into the last, so each one adds a step and 20 of them exceed
  // the limit.
  for (std::size_t i = 0; i < line_edit::kUndoLimit + 20; ++i) line_edit::insert(text, s, "x", false);
  EXPECT_EQ(s.undo.size(), line_edit::kUndoLimit);
}

TEST(LineEditText, DoubleClickWordSelection) {
  const std::string t = "hi-hat open";
  struct Case {
    std::size_t at;
    std::size_t from;
    std::size_t to;
  };
  // Offset 2 lies between "hi" and the hyphen and picks the word before it; the hyphen itself
  // belongs to no word. Offset 11 is the end of the text and still selects "open".
  for (const Case& c : {Case{1, 0, 2}, Case{2, 0, 2}, Case{8, 7, 11}, Case{11, 7, 11}}) {
    LineEditState s;
    line_edit::select_word_at(t, s, c.at);
    EXPECT_EQ(line_edit::selection(s), std::make_pair(c.from, c.to)) << c.at;
  }
}

// The widget over a 200 x 24 rectangle at (20, 20).
struct Editor {
  Context ctx;
  Script s{ctx};
  std::string text;
  // Holds the response of the latest draw only, so a test must read it before it runs another
  // frame.
  gui_core::Response last;
  const Rect rect{{20, 20}, {220, 44}};
  const gui_core::Id id = gui_core::Id::from_str("editor");

  void draw(Ui& root) {
    LineEditOptions o;
    o.id = id;
    o.text = &text;
    o.font = {13.0f, gui_core::FontFamily::Proportional};
    o.text_color = gui_core::Color32::white();
    o.hint = "Search";
    o.hint_color = gui_core::Color32::from_rgb(128, 128, 128);
    o.cursor_color = gui_core::Color32::white();
    o.selection_color = gui_core::Color32::from_rgb(0, 0, 200);
    last = line_edit::show(root, rect, o);
  }
  gui_core::FrameOutput frame(std::vector<Event> events) {
    return s.frame(std::move(events), [this](Ui& root) { draw(root); });
  }
  // Gives the editor the focus by a click at its centre. The cursor lands wherever that click
  // falls in the text, so tests that depend on its place send Home or End first.
  void focus() {
    frame({});  // the widget is known before it is pressed
    frame({press(rect.center()), release(rect.center())});
    s.time += 1.0;  // no double click with the next press
  }
  LineEditState state() const { return line_edit::load(ctx, id); }
};

using headless::text;

TEST(LineEdit, TypesOnlyWhileFocusedAndConsumesWhatItUses) {
  Editor e;
  e.frame({text("x")});
  EXPECT_EQ(e.text, "") << "unfocused";
  e.focus();
  // The starting value is one the count cannot reach with three events, so a closure that never
  // ran would fail the check. The count is taken after the draw, when the editor has removed the
  // Space key and the text; the Space key adds no character of its own.
  std::size_t left = 99;
  e.s.frame({key(Key::Space), text("a b"), key(Key::Enter)}, [&](Ui& root) {
    e.draw(root);
    left = root.ctx().with_events([](std::span<const Event> ev) { return ev.size(); });
  });
  EXPECT_EQ(e.text, "a b");
  EXPECT_TRUE(e.last.changed);
  EXPECT_EQ(left, 1u) << "Enter is left for others";
}

TEST(LineEdit, KeysMoveSelectAndEdit) {
  Editor e;
  e.focus();
  e.frame({text("kick snare")});
  // Events of one frame are applied in order. From the end at 10 the first key goes to 5, the
  // second extends to 0 and so selects "kick ", and Delete takes that selection.
  e.frame({key(Key::ArrowLeft, ctrl()), key(Key::ArrowLeft, ctrl_shift()), key(Key::Delete)});
  EXPECT_EQ(e.text, "snare");
  e.frame({key(Key::End), key(Key::Backspace, ctrl())});
  EXPECT_EQ(e.text, "");
  e.frame({key(Key::Z, ctrl())});
  EXPECT_EQ(e.text, "snare");
  e.frame({key(Key::Z, ctrl_shift())});
  EXPECT_EQ(e.text, "");
  e.frame({key(Key::Z, ctrl()), key(Key::Home), key(Key::ArrowRight, shift()), key(Key::ArrowRight, shift())});
  EXPECT_EQ(line_edit::selected_text(e.text, e.state()), "sn");
}

TEST(LineEdit, ClipboardCopyCutAndPaste) {
  Editor e;
  e.focus();
  e.frame({text("ride bell")});
  auto out = e.frame({key(Key::A, ctrl()), key(Key::C, ctrl())});
  EXPECT_EQ(out.copied_text, (std::vector<std::string>{"ride bell"}));
  EXPECT_EQ(e.text, "ride bell");
  out = e.frame({key(Key::End), key(Key::ArrowLeft, ctrl_shift()), key(Key::X, ctrl())});
  EXPECT_EQ(out.copied_text, (std::vector<std::string>{"bell"}));
  EXPECT_EQ(e.text, "ride ");
  // The key and the pasted text arrive as separate events, and only the second one inserts, so the
  // text appears once. "\r" and "\n" each turn into a space, which gives the two spaces, and a
  // single undo takes the whole paste back.
  e.frame({key(Key::V, ctrl()), gui_core::PasteEvent{"crash\r\nchoke"}});
  EXPECT_EQ(e.text, "ride crash  choke");
  e.frame({key(Key::Z, ctrl())});
  EXPECT_EQ(e.text, "ride ");
}

TEST(LineEdit, PointerPlacesTheCursorDragsAndDoubleClicksSelect) {
  Editor e;
  e.text = "open hat";
  e.frame({});
  const float y = e.rect.center().y;
  e.frame({press({e.rect.min.x + 1, y})});
  EXPECT_TRUE(e.last.has_focus);
  EXPECT_EQ(e.state().cursor, 0u);
  e.frame({move({e.rect.max.x - 2, y})});
  e.frame({release({e.rect.max.x - 2, y})});
  EXPECT_EQ(line_edit::selected_text(e.text, e.state()), "open hat") << "dragged to the end";
  // Moving the clock on keeps the press of the drag from counting as the first half of a double
  // click. The two clicks below have no such pause between them, so the second one selects the
  // word.
  e.s.time += 1.0;
  const Vec2 at{e.rect.min.x + 3, y};
  e.frame({press(at), release(at)});
  EXPECT_FALSE(line_edit::has_selection(e.state()));
  e.frame({press(at), release(at)});
  EXPECT_EQ(line_edit::selected_text(e.text, e.state()), "open");
  e.s.time += 1.0;
  e.frame({press({e.rect.max.x - 2, y}, gui_core::PointerButton::Primary)});
  e.frame({release({e.rect.max.x - 2, y})});
  EXPECT_EQ(e.state().cursor, e.text.size());
}

TEST(LineEdit, ShiftPressExtendsTheSelection) {
  Editor e;
  e.text = "tom";
  e.focus();
  e.frame({key(Key::Home)});
  const Vec2 end{e.rect.max.x - 2, e.rect.center().y};
  // Home left the cursor and the anchor at 0. A press with Shift moves just the cursor, so the
  // anchor stays and the range from 0 to 3 is selected.
  e.frame({gui_core::PointerButtonEvent{end, gui_core::PointerButton::Primary, true, shift()}});
  e.frame({release(end)});
  EXPECT_EQ(line_edit::selected_text(e.text, e.state()), "tom");
}

using headless::painted_text;

TEST(LineEdit, PreEditIsDrawnInPlaceAndCommitInserts) {
  Editor e;
  e.text = "ab";
  e.focus();
  e.frame({key(Key::End), key(Key::ArrowLeft)});
  e.frame({gui_core::CompositionEvent{"\u306b\u307b"}});
  EXPECT_EQ(e.text, "ab") << "a pre-edit is not text yet";
  EXPECT_TRUE(painted_text(e.ctx, "a\u306b\u307bb"));
  e.frame({key(Key::Backspace), key(Key::ArrowLeft)});
  EXPECT_EQ(e.text, "ab") << "keys during composition are the input method's";
  EXPECT_EQ(e.state().cursor, 1u);
  // The empty composition ends the pre-edit before the text event commits the result. Two
  // characters of three bytes each go in at offset 1, which puts the cursor at 7.
  e.frame({gui_core::CompositionEvent{""}, text("\u65e5\u672c")});
  EXPECT_EQ(e.text, "a\u65e5\u672cb");
  EXPECT_EQ(e.state().cursor, 7u);
  EXPECT_TRUE(e.state().preedit.empty());
  const auto out = e.frame({});
  ASSERT_TRUE(out.text_input_rect.has_value()) << "the input method is told where the cursor is";
  EXPECT_TRUE(e.rect.expand(2).contains(out.text_input_rect->min));
}

TEST(LineEdit, HintShowsOnlyWhileEmpty) {
  Editor e;
  e.frame({});
  EXPECT_TRUE(painted_text(e.ctx, "Search"));
  e.text = "x";
  e.frame({});
  EXPECT_FALSE(painted_text(e.ctx, "Search"));
}

}  // namespace
}  // namespace gui_core
