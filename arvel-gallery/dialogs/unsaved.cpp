// The unsaved-changes prompt: with saving offered and a file card whose long
// name is cut, busy saving (location only), and without saving offered.

#include <string>

#include "arvel_kit/dialogs/unsaved.hpp"
#include "dialogs.hpp"

namespace arvel_gallery {

namespace kit = arvel_kit;

// Leaves the save fields at their defaults and supplies both a name and a location, which fills
// the file card.
bool draw_unsaved(gui_core::Ui& root) {
  kit::UnsavedChangesPrompt p;
  p.id = gui_core::Id::from_str("arvel-gallery-unsaved");
  p.reason = kit::unsaved_reason::Closing{"Tamborix"};
  p.document_name = "vurivo-zadov-practice-take-seven-with-the-new-ride-cymbal-brushes-and-a-slower-count-in.tmbx";
  p.location = "~/Music/grooves";
  // `Pending` means no decision yet. Any other choice ends the dialog, whichever button produced
  // it.
  return kit::unsaved::present(root.ctx(), p) == kit::UnsavedChoice::Pending;
}

// Sets no document name, so the location is all the file card has to show while `busy` is on.
bool draw_unsaved_busy(gui_core::Ui& root) {
  kit::UnsavedChangesPrompt p;
  p.id = gui_core::Id::from_str("arvel-gallery-unsaved-busy");
  p.reason = kit::unsaved_reason::Switching{"Groove B"};
  p.save_offered = true;
  p.save_as = true;
  p.busy = true;
  p.location = "~/Music/grooves";
  return kit::unsaved::present(root.ctx(), p) == kit::UnsavedChoice::Pending;
}

// `OpeningFile` carries no name, unlike the other two reasons, so the prompt has only the document
// name to work with. Each of the three prompts has its own id.
bool draw_unsaved_leave(gui_core::Ui& root) {
  kit::UnsavedChangesPrompt p;
  p.id = gui_core::Id::from_str("arvel-gallery-unsaved-leave");
  p.reason = kit::unsaved_reason::OpeningFile{};
  p.save_offered = false;
  p.document_name = "Vurivo Zadov";
  return kit::unsaved::present(root.ctx(), p) == kit::UnsavedChoice::Pending;
}

}  // namespace arvel_gallery
