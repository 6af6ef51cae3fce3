// The keyboard reference as the application passes it: two groups with
// Cmd and Option spellings, alternatives and a plus key.

#include "arvel_kit/dialogs/shortcuts.hpp"
#include "dialogs.hpp"

namespace arvel_gallery {

namespace kit = arvel_kit;

bool draw_shortcuts(gui_core::Ui& root) {
  kit::ShortcutsDialogOptions o;
  o.id = gui_core::Id::from_str("arvel-gallery-shortcuts");
  o.width = 620.0f;
  o.groups = {
      {"Playback & Transport",
       {{"Space", "Play or pause"},
        {"Cmd+Left / Cmd+Right", "Jump to the previous or next bar"},
        {"L", "Toggle the A/B loop"},
        {"Option+Up / Option+Down", "Change the practice speed"},
        {"M", "Metronome on or off"}},
       104},
      {"Score & Groove Editing",
       {{"Del / Backspace", "Delete the selected hits"},
        {"Cmd+Z", "Undo"},
        {"Cmd+Shift+Z / Cmd+Y", "Redo"},
        {"Cmd+D", "Duplicate the selection"},
        {"Ctrl++", "Zoom the score in"},
        {"Cmd+Wheel", "Zoom the score with the wheel"},
        {"Double-click", "Add a hit at the pointer, snapped to the grid of the score"}},
       82},
  };
  return !kit::shortcuts::present(o, root.ctx());
}

}  // namespace arvel_gallery
