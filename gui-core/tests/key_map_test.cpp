#include "../src/key_map.hpp"

#include <gtest/gtest.h>

namespace gui_core {
namespace {

SDL_Keysym keysym(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Keysym k{};
  k.scancode = sc;
  k.sym = sym;
  k.mod = mod;
  return k;
}

// What SDL reports for a press on X11: the keycode of the layout's first
// level, the modifiers held and the text the press typed (none with Ctrl).
TEST(KeyForPress, CharacterKeysAreWhatTheLayoutProduces) {
  struct Case {
    const char* what;
    SDL_Keysym keysym;
    const char* text;
    Key key;
  };
  const Case cases[] = {
      {"US a", keysym(SDL_SCANCODE_A, 'a'), "a", Key::A},
      {"US Shift+a", keysym(SDL_SCANCODE_A, 'a', KMOD_LSHIFT), "A", Key::A},
      {"US Alt+m", keysym(SDL_SCANCODE_M, 'm', KMOD_LALT), "m", Key::M},
      {"US Ctrl+,", keysym(SDL_SCANCODE_COMMA, ',', KMOD_LCTRL), "", Key::Comma},
      {"US [", keysym(SDL_SCANCODE_LEFTBRACKET, '['), "[", Key::OpenBracket},
      {"US Ctrl+]", keysym(SDL_SCANCODE_RIGHTBRACKET, ']', KMOD_LCTRL), "", Key::CloseBracket},
      {"US Shift+[ types {", keysym(SDL_SCANCODE_LEFTBRACKET, '[', KMOD_LSHIFT), "{", Key::OpenBracket},
      {"US Shift+1 types !", keysym(SDL_SCANCODE_1, '1', KMOD_LSHIFT), "!", Key::Num1},
      {"US 0", keysym(SDL_SCANCODE_0, '0'), "0", Key::Num0},
      {"keypad 7 with Num Lock", keysym(SDL_SCANCODE_KP_7, SDLK_KP_7), "7", Key::Num7},
      {"keypad 7 without Num Lock", keysym(SDL_SCANCODE_KP_7, SDLK_KP_7), "", Key::Unknown},
      // German: Z and Y change places; the brackets need AltGr (reported as
      // right Alt or as the Mode key) and only the typed text tells them.
      {"DE Ctrl+Z", keysym(SDL_SCANCODE_Y, 'z', KMOD_LCTRL), "", Key::Z},
      {"DE y", keysym(SDL_SCANCODE_Z, 'y'), "y", Key::Y},
      {"DE AltGr+8", keysym(SDL_SCANCODE_8, '8', KMOD_RALT), "[", Key::OpenBracket},
      {"DE AltGr+9", keysym(SDL_SCANCODE_9, '9', KMOD_RALT), "]", Key::CloseBracket},
      {"DE AltGr+8 as Mode", keysym(SDL_SCANCODE_8, '8', KMOD_MODE), "[", Key::OpenBracket},
      {"DE AltGr+Q types @, not Q", keysym(SDL_SCANCODE_Q, 'q', KMOD_RALT), "@", Key::Unknown},
      {"DE AltGr+7 types {, not 7", keysym(SDL_SCANCODE_7, '7', KMOD_RALT), "{", Key::Unknown},
      {"DE Shift+8 types (", keysym(SDL_SCANCODE_8, '8', KMOD_LSHIFT), "(", Key::Num8},
      {"DE \u00fc where US has [", keysym(SDL_SCANCODE_LEFTBRACKET, 0xFC), "\u00fc", Key::Unknown},
      {"DE Ctrl+\u00fc", keysym(SDL_SCANCODE_LEFTBRACKET, 0xFC, KMOD_LCTRL), "", Key::Unknown},
      {"DE Ctrl+,", keysym(SDL_SCANCODE_COMMA, ',', KMOD_LCTRL), "", Key::Comma},
      // French: letters move, the digit row types symbols at its first level.
      {"FR Ctrl+A", keysym(SDL_SCANCODE_Q, 'a', KMOD_LCTRL), "", Key::A},
      {"FR Ctrl+, where US has M", keysym(SDL_SCANCODE_M, ',', KMOD_LCTRL), "", Key::Comma},
      {"FR ; where US has ,", keysym(SDL_SCANCODE_COMMA, ';'), ";", Key::Unknown},
      {"FR & on the 1 key", keysym(SDL_SCANCODE_1, '&'), "&", Key::Num1},
      {"FR Ctrl+\u00e9 on the 2 key", keysym(SDL_SCANCODE_2, 0xE9, KMOD_LCTRL), "", Key::Num2},
      {"FR Shift+& types 1", keysym(SDL_SCANCODE_1, '&', KMOD_LSHIFT), "1", Key::Num1},
      // Russian: no Latin letters, so the key's place decides.
      {"RU Ctrl+S", keysym(SDL_SCANCODE_S, 0x44B, KMOD_LCTRL), "", Key::S},
      {"RU \u044b", keysym(SDL_SCANCODE_S, 0x44B), "\u044b", Key::S},
      {"RU \u0445 where US has [", keysym(SDL_SCANCODE_LEFTBRACKET, 0x445), "\u0445", Key::OpenBracket},
      {"RU Ctrl+\u0431 where US has ,", keysym(SDL_SCANCODE_COMMA, 0x431, KMOD_LCTRL), "", Key::Comma},
      {"RU Shift+/ types ,", keysym(SDL_SCANCODE_SLASH, '.', KMOD_LSHIFT), ",", Key::Comma},
      // A text of more than one character is not what the key typed.
      {"composed text", keysym(SDL_SCANCODE_A, 'a'), "ab", Key::A},
  };
  for (const Case& c : cases) EXPECT_EQ(key_for_press(c.keysym, c.text), c.key) << c.what;
}

TEST(KeyForPress, NamedKeysComeFromTheKeycodeWhateverTheyType) {
  struct Case {
    SDL_Keycode sym;
    Key key;
  };
  const Case cases[] = {
      {SDLK_F1, Key::F1},         {SDLK_F10, Key::F10},       {SDLK_F12, Key::F12},
      {SDLK_RETURN, Key::Enter},  {SDLK_KP_ENTER, Key::Enter}, {SDLK_SPACE, Key::Space},
      {SDLK_ESCAPE, Key::Escape}, {SDLK_LEFT, Key::ArrowLeft}, {SDLK_PAGEDOWN, Key::PageDown},
      {SDLK_F13, Key::Unknown},   {SDLK_LSHIFT, Key::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_for_press(keysym(SDL_SCANCODE_UNKNOWN, c.sym), " "), c.key) << key_name(c.key);
  }
}

}  // namespace
}  // namespace gui_core
