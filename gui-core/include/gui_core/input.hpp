#pragma once
// Input of one frame: discrete events in arrival order plus the window's
// state, as the shell (or a test script) hands it to the context.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui_core/geometry.hpp"

namespace gui_core {

enum class Key : std::uint8_t {
  Unknown,
  Enter,
  Escape,
  Space,
  Tab,
  Backspace,
  Delete,
  ArrowDown,
  ArrowUp,
  ArrowLeft,
  ArrowRight,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  // Character keys: the character the keyboard layout produces decides.
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Comma,
  OpenBracket,
  CloseBracket,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  // The command modifier: Ctrl on Linux.
  bool command = false;
  friend bool operator==(Modifiers, Modifiers) = default;
  static Modifiers ctrl_only() { return {false, true, false, true}; }
  static Modifiers shift_only() { return {false, false, true, false}; }
};

// A key with the modifiers that must be held for it.
struct KeyboardShortcut {
  Modifiers modifiers;
  Key key = Key::Unknown;
  friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};

// The key's name as shortcut texts spell it: "Enter", "Down", "A", "0", ",", "[", "F10".
std::string_view key_name(Key k);
// The key's symbol where it has one (the arrows), else its name.
std::string_view key_symbol_or_name(Key k);
// The modifiers' names and the key's name joined by "+": "Ctrl+Shift+S".
// Ctrl and the command modifier are the same key here and are named once.
std::string format_shortcut(const KeyboardShortcut& s);

enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2, Extra1 = 3, Extra2 = 4 };
inline constexpr std::size_t kPointerButtons = 5;

struct KeyEvent {
  Key key = Key::Unknown;
  bool pressed = true;
  bool repeat = false;
  Modifiers modifiers;
};
struct PointerMovedEvent {
  Vec2 pos;
};
struct PointerButtonEvent {
  Vec2 pos;
  PointerButton button = PointerButton::Primary;
  bool pressed = true;
  Modifiers modifiers;
  // When the button changed, on the clock of RawInput::time; absent, the
  // frame's input time stands in. Double and triple clicks are judged by it,
  // since the second click of a double click often waits for a later frame.
  std::optional<double> time{};
};
struct PointerGoneEvent {};
struct TextEvent {
  std::string text;
};
// The input method's pre-edit text (empty when composition ends).
struct CompositionEvent {
  std::string text;
};
// Clipboard text the user asked to paste (Ctrl+V, Shift+Insert); the key
// press itself arrives too.
struct PasteEvent {
  std::string text;
};
// What a wheel delta counts: points, lines of text or whole pages.
enum class ScrollUnit : std::uint8_t { Point, Line, Page };
struct ScrollEvent {
  // How far the content moves: negative y scrolls down, negative x to the right.
  Vec2 delta;
  ScrollUnit unit = ScrollUnit::Point;
  Modifiers modifiers{};
};
// A zoom gesture the platform recognised itself: multiply the zoom by `factor`.
struct ZoomEvent {
  float factor = 1.0f;
};
// One finger on a touch surface, in points.
enum class TouchPhase : std::uint8_t { Start, Move, End, Cancel };
struct TouchEvent {
  std::uint64_t device = 0;
  std::uint64_t finger = 0;
  TouchPhase phase = TouchPhase::Start;
  Vec2 pos;
};
struct WindowFocusEvent {
  bool focused = true;
};
// Files dragged from another program are over the window (at `pos` when the
// platform tells where). Their paths are known only once they are dropped.
struct FilesHoveredEvent {
  std::optional<Vec2> pos;
};
// The drag left the window, or ended elsewhere, without a drop.
struct FilesHoverEndedEvent {};
// Files dropped on the window: local absolute paths; empty when the drop
// carried nothing usable (it still ends the hover).
struct FilesDroppedEvent {
  std::vector<std::string> paths;
};

using Event = std::variant<KeyEvent, PointerMovedEvent, PointerButtonEvent, PointerGoneEvent, TextEvent,
                           CompositionEvent, PasteEvent, ScrollEvent, WindowFocusEvent, ZoomEvent, TouchEvent,
                           FilesHoveredEvent, FilesHoverEndedEvent, FilesDroppedEvent>;

// Points of a wheel delta; a page is `page` points.
inline Vec2 scroll_points(const ScrollEvent& e, float page) {
  switch (e.unit) {
    case ScrollUnit::Line: return e.delta * 48.0f;
    case ScrollUnit::Page: return e.delta * page;
    case ScrollUnit::Point: break;
  }
  return e.delta;
}

struct RawInput {
  // Input time of the frame, seconds of a monotonic clock.
  double time = 0.0;
  Vec2 screen_size{1280, 800};
  std::vector<Event> events;
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  // The window system asked to close the window (its close button, Alt+F4,
  // the session ending).
  bool close_requested = false;
};

}  // namespace gui_core
