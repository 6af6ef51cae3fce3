// The welcome sheet as the application shows it: two tiles, recent files
// (long folders, a home folder, a Windows path), "Clear", the secondary
// button and the "Show on launch" checkbox.

#include <string>

#include "arvel_kit/dialogs/startup.hpp"
#include "dialogs.hpp"

namespace arvel_gallery {

namespace kit = arvel_kit;

bool draw_startup(gui_core::Ui& root) {
  static bool show_on_launch = true;
  kit::StartupDialogOptions o;
  o.id = gui_core::Id::from_str("arvel-gallery-startup");
  o.width = 588.0f;
  o.title = "Tamborix";
  o.subtitle = "Turn songs into drum scores and practise along.";
  o.actions = {{"Audio, MIDI or an isolated drum stem", "open_song", "Open Song", 57, true},
               {"A saved .tmbx session", "open_project", "Open Project", 51, false}};
  o.recent = {"/home/alice/Music/Sessions/2026/Rehearsal with the whole band/groove-take-07.wav",
              "/home/alice/song.tmbx", "/Users/bob/beats/a.mid", "/srv/shared/exports/score.pdf",
              "C:\\Users\\carol\\Drums\\fill.musicxml", "notes.txt"};
  o.version = "0.1.13";
  o.hint = "Drop files anywhere on the workspace to open directly.";
  o.glyph = kit::Icon{115};
  o.secondary_label = "";
  o.show_clear_recent = true;
  const kit::StartupChoice c = kit::startup::present(root.ctx(), o, &show_on_launch);
  return c.is_none() || c.tag == kit::StartupChoice::Tag::ClearRecent;
}

}  // namespace arvel_gallery
