#include <gtest/gtest.h>

#include "gui_core/input.hpp"

namespace gui_core {
namespace {

TEST(ShortcutText, ModifierNamesJoinTheKeyName) {
  struct Case {
    KeyboardShortcut shortcut;
    const char* text;
  };
  const Case cases[] = {
      {{{}, Key::S}, "S"},
      {{Modifiers::ctrl_only(), Key::S}, "Ctrl+S"},
      {{{false, true, false, false}, Key::Z}, "Ctrl+Z"},
      {{{false, false, false, true}, Key::Z}, "Ctrl+Z"},
      {{{true, true, true, true}, Key::ArrowDown}, "Ctrl+Alt+Shift+Down"},
      {{Modifiers::shift_only(), Key::F10}, "Shift+F10"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_shortcut(c.shortcut), c.text) << c.text;
}

TEST(ShortcutText, OnlyTheArrowsHaveSymbols) {
  EXPECT_EQ(key_symbol_or_name(Key::ArrowLeft), "\u2190");
  EXPECT_EQ(key_symbol_or_name(Key::ArrowUp), "\u2191");
  EXPECT_EQ(key_symbol_or_name(Key::Enter), "Enter");
  EXPECT_EQ(key_symbol_or_name(Key::Unknown), "");
}

}  // namespace
}  // namespace gui_core
