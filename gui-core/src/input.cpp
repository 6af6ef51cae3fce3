#include "gui_core/input.hpp"

namespace gui_core {

std::string_view key_name(Key k) {
  switch (k) {
    case Key::Unknown: break;
    case Key::Enter: return "Enter";
    case Key::Escape: return "Escape";
    case Key::Space: return "Space";
    case Key::Tab: return "Tab";
    case Key::Backspace: return "Backspace";
    case Key::Delete: return "Delete";
    case Key::Insert: return "Insert";
    case Key::ArrowDown: return "Down";
    case Key::ArrowUp: return "Up";
    case Key::ArrowLeft: return "Left";
    case Key::ArrowRight: return "Right";
    case Key::Home: return "Home";
    case Key::End: return "End";
    case Key::PageUp: return "PageUp";
    case Key::PageDown: return "PageDown";
    case Key::A: return "A";
    case Key::C: return "C";
    case Key::S: return "S";
    case Key::V: return "V";
    case Key::X: return "X";
    case Key::Y: return "Y";
    case Key::Z: return "Z";
    case Key::F10: return "F10";
  }
  return "";
}

std::string_view key_symbol_or_name(Key k) {
  switch (k) {
    case Key::ArrowDown: return "\u2193";
    case Key::ArrowLeft: return "\u2190";
    case Key::ArrowRight: return "\u2192";
    case Key::ArrowUp: return "\u2191";
    default: break;
  }
  return key_name(k);
}

std::string format_shortcut(const KeyboardShortcut& s) {
  std::string out;
  if (s.modifiers.ctrl || s.modifiers.command) out += "Ctrl+";
  if (s.modifiers.alt) out += "Alt+";
  if (s.modifiers.shift) out += "Shift+";
  out += key_name(s.key);
  return out;
}

}  // namespace gui_core
