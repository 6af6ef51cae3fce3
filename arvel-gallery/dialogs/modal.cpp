// The generic modal with a tone badge, a subtitle and a footer.

#include <string>

#include "arvel_kit/components/modal/widget.hpp"
#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "dialogs.hpp"

namespace arvel_gallery {

namespace kit = arvel_kit;

// Either footer button or a dismissal ends the dialog. Which button was pressed is not kept,
// because both feed the same flag.
bool draw_modal(gui_core::Ui& root) {
  gui_core::Context& ctx = root.ctx();
  const kit::DialogStrings& s = kit::dialogs::active_strings(ctx);
  const kit::Theme t = kit::theme::for_ctx(ctx);
  kit::ModalOptions o;
  o.id = gui_core::Id::from_str("arvel-gallery-modal");
  o.title = std::string(s[61]);
  o.subtitle = std::string(s[30]);
  o.close_label = std::string(s[0]);
  o.width = 440.0f;
  o.icon = 133;
  o.tone = kit::Tone::Warning;
  // Starts false on every pass and is set from inside the footer closure, so it is read only after
  // `show` returns.
  bool done = false;
  const auto r = kit::modal::show(
      ctx, o,
      [&](gui_core::Ui& body) {
        paragraph(body, t, s[29]);
        body.add_space(8.0f);
        kit::layout::divider(body, t);
      },
      [&](gui_core::Ui& footer) {
        footer.right_to_left([&](gui_core::Ui& row) {
          // The row fills from the right, so this button takes the right end and the next one sits
          // to its left. `|=` evaluates both sides, so the second button is still drawn in a pass
          // where the first was clicked.
          done |= kit::button::show(row, footer_button(s[62], kit::ButtonVariant::Danger)).clicked;
          done |= kit::button::show(row, footer_button(s[1], kit::ButtonVariant::Secondary)).clicked;
        });
      });
  return !r.dismissed && !done;
}

}  // namespace arvel_gallery
