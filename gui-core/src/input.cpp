/*
 * Turns keys and shortcuts into text to display. Letters, digits and function keys are found by
 * their offset in a run of enumerators, the others by a switch; the symbol variant replaces the
 * arrows and leaves the rest to key_name, which format_shortcut uses as well. The returned views
 * point at constant text and stay valid.
 */
#include "gui_core/input.hpp"

#include <array>
#include <optional>

namespace gui_core {

namespace {

constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
constexpr std::array<std::string_view, 12> kFunctionKeys{"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                         "F7", "F8", "F9", "F10", "F11", "F12"};

// The position of `k` in the run of keys that starts at `first`, when it lies in the run of `n`.
std::optional<std::size_t> offset_in(Key k, Key first, std::size_t n) {
  // The offset indexes the name tables, so the enumerators of a run must be consecutive and in
  // table order: Key::C lies 2 after Key::A and gives "C". A key past the run fails at < n.
  const auto at = static_cast<std::size_t>(k) - static_cast<std::size_t>(first);
  return k >= first && at < n ? std::optional(at) : std::nullopt;
}

}  // namespace

std::string_view key_name(Key k) {
  if (auto i = offset_in(k, Key::A, kLetters.size())) return kLetters.substr(*i, 1);
  if (auto i = offset_in(k, Key::Num0, kDigits.size())) return kDigits.substr(*i, 1);
  if (auto i = offset_in(k, Key::F1, kFunctionKeys.size())) return kFunctionKeys[*i];
  switch (k) {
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
    case Key::Comma: return ",";
    case Key::OpenBracket: return "[";
    case Key::CloseBracket: return "]";
    default: break;
  }
  // A key without a name gives an empty text, not an error.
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
  // Ctrl and Command share one prefix, printed once even when both are set. The order is fixed:
  // Ctrl, Shift and S give "Ctrl+Shift+S".
  if (s.modifiers.ctrl || s.modifiers.command) out += "Ctrl+";
  if (s.modifiers.alt) out += "Alt+";
  if (s.modifiers.shift) out += "Shift+";
  out += key_name(s.key);
  return out;
}

}  // namespace gui_core
