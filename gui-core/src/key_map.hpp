#pragma once
// Which key a press of the keyboard is. Named keys (Enter, the arrows, F1 to
// F12) come from SDL's keycode. Character keys are the character the layout
// produces: the character the press typed when it typed one (AltGr+8 types
// "[" on a German keyboard), else the keycode, which SDL takes from the
// layout's first level (German Z sits where American Y does); with Ctrl held
// nothing is typed. Where the layout gives no key of ours, the key's place
// on an American keyboard decides for layouts without Latin letters (Ctrl+S
// on a Russian layout) and for the digit row of layouts that type other
// characters there (French).

#include <SDL_keyboard.h>

#include <string_view>

#include "gui_core/input.hpp"

namespace gui_core {

// `text` is what the press typed (SDL's text input event right after it),
// empty when it typed nothing.
Key key_for_press(const SDL_Keysym& keysym, std::string_view text);

}  // namespace gui_core
