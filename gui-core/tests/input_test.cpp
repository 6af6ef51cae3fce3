/*
 * Checks the text shown for keyboard shortcuts: the names of keys, the modifier prefixes joined to
 * them with plus signs, and the arrow symbols.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui_core/input.hpp"

namespace gui_core {
namespace {

TEST(ShortcutText, ModifierNamesJoinTheKeyName) {
  struct Case {
    KeyboardShortcut shortcut;
    const char* text;
  };
  // The second and fourth modifier flags both print as Ctrl, and only once when both are set: all
  // four flags with ArrowDown give "Ctrl+Alt+Shift+Down".
  const Case cases[] = {
      {{{}, Key::S}, "S"},
      {{Modifiers::ctrl_only(), Key::S}, "Ctrl+S"},
      {{{false, true, false, false}, Key::Z}, "Ctrl+Z"},
      {{{false, false, false, true}, Key::Z}, "Ctrl+Z"},
      {{{true, true, true, true}, Key::ArrowDown}, "Ctrl+Alt+Shift+Down"},
      {{Modifiers::shift_only(), Key::F10}, "Shift+F10"},
      {{Modifiers::ctrl_only(), Key::Comma}, "Ctrl+,"},
      {{Modifiers::ctrl_only(), Key::OpenBracket}, "Ctrl+["},
      {{{}, Key::CloseBracket}, "]"},
      {{{false, true, true, true}, Key::Num0}, "Ctrl+Shift+0"},
      {{Modifiers::ctrl_only(), Key::Q}, "Ctrl+Q"},
      {{{}, Key::F1}, "F1"},
      {{{true, false, false, false}, Key::F12}, "Alt+F12"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_shortcut(c.shortcut), c.text) << c.text;
}

// Keys are reached by adding an offset to the first of each run, so the enumerators must stay
// consecutive and in order: Key::F1 plus 9 must be named "F10".
TEST(ShortcutText, EveryLetterDigitAndFunctionKeyHasItsName) {
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(key_name(static_cast<Key>(static_cast<int>(Key::A) + i)), std::string(1, static_cast<char>('A' + i)));
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(key_name(static_cast<Key>(static_cast<int>(Key::Num0) + i)), std::string(1, static_cast<char>('0' + i)));
  }
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(key_name(static_cast<Key>(static_cast<int>(Key::F1) + i)), "F" + std::to_string(i + 1));
  }
}

TEST(ShortcutText, OnlyTheArrowsHaveSymbols) {
  EXPECT_EQ(key_symbol_or_name(Key::ArrowLeft), "\u2190");
  EXPECT_EQ(key_symbol_or_name(Key::ArrowUp), "\u2191");
  EXPECT_EQ(key_symbol_or_name(Key::Enter), "Enter");
  // An unknown key gives an empty text, not a placeholder.
  EXPECT_EQ(key_symbol_or_name(Key::Unknown), "");
}

}  // namespace
}  // namespace gui_core
