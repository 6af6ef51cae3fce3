#include "key_map.hpp"

#include <optional>

namespace gui_core {
namespace {

Key offset_key(Key first, int offset) { return static_cast<Key>(static_cast<int>(first) + offset); }

std::optional<Key> named_key(SDL_Keycode k) {
  if (k >= SDLK_F1 && k <= SDLK_F12) return offset_key(Key::F1, k - SDLK_F1);
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_SPACE: return Key::Space;
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_DOWN: return Key::ArrowDown;
    case SDLK_UP: return Key::ArrowUp;
    case SDLK_LEFT: return Key::ArrowLeft;
    case SDLK_RIGHT: return Key::ArrowRight;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_INSERT: return Key::Insert;
    default: return std::nullopt;
  }
}

std::optional<Key> character_key(char32_t c) {
  if (c >= U'a' && c <= U'z') return offset_key(Key::A, static_cast<int>(c - U'a'));
  if (c >= U'A' && c <= U'Z') return offset_key(Key::A, static_cast<int>(c - U'A'));
  if (c >= U'0' && c <= U'9') return offset_key(Key::Num0, static_cast<int>(c - U'0'));
  switch (c) {
    case U',': return Key::Comma;
    case U'[': return Key::OpenBracket;
    case U']': return Key::CloseBracket;
    default: return std::nullopt;
  }
}

// The code point of a text that holds exactly one.
std::optional<char32_t> sole_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || text.size() != n) return std::nullopt;
  char32_t c = n == 1 ? lead : lead & (0x7Fu >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b >> 6) != 0x2) return std::nullopt;
    c = (c << 6) | (b & 0x3Fu);
  }
  return c;
}

// Greek, Cyrillic and the scripts after them; Latin letters beyond ASCII
// (German umlauts, Turkish dotless i) are keys of their own.
bool non_latin(char32_t c) { return c >= 0x370 && !(c >= 0x1E00 && c < 0x1F00); }

// The letter, comma or bracket at the key's place on an American keyboard.
std::optional<Key> place_key(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return offset_key(Key::A, sc - SDL_SCANCODE_A);
  switch (sc) {
    case SDL_SCANCODE_COMMA: return Key::Comma;
    case SDL_SCANCODE_LEFTBRACKET: return Key::OpenBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return Key::CloseBracket;
    default: return std::nullopt;
  }
}

// SDL numbers the digit row 1 to 9, then 0.
std::optional<Key> digit_row_key(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return offset_key(Key::Num1, sc - SDL_SCANCODE_1);
  if (sc == SDL_SCANCODE_0) return Key::Num0;
  return std::nullopt;
}

}  // namespace

Key key_for_press(const SDL_Keysym& keysym, std::string_view text) {
  if (auto k = named_key(keysym.sym)) return *k;
  if (auto c = sole_code_point(text)) {
    if (auto k = character_key(*c)) return *k;
    // AltGr (or Alt) typed another level of the key: that character, not the key's own.
    if ((keysym.mod & (KMOD_ALT | KMOD_MODE)) != 0) return Key::Unknown;
  }
  // For character keys SDL's keycode is the code point of the layout's first level.
  const bool is_character = keysym.sym > 0 && (keysym.sym & SDLK_SCANCODE_MASK) == 0;
  if (is_character) {
    const auto c = static_cast<char32_t>(keysym.sym);
    if (auto k = character_key(c)) return *k;
    if (auto k = place_key(keysym.scancode); k && non_latin(c)) return *k;
  }
  if (auto k = digit_row_key(keysym.scancode)) return *k;
  return Key::Unknown;
}

}  // namespace gui_core
