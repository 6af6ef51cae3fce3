// The updater's row at the head of the Help menu in the real program: its
// label follows the language, and choosing it opens the update dialog, which
// takes the keys from the views beneath it.

#include <gtest/gtest.h>

#include "dialogs_fixture.hpp"
#include "update_kit/ui/dialog.hpp"

namespace app::views {
namespace {

using test_support::DialogFixture;
using C = state::Command;

class UpdateRow : public DialogFixture {
 protected:
  bool dialog_open() {
    const auto s = update_kit::ui::dialog::find_state(ctx_);
    if (!s) return false;
    const std::lock_guard lock(s->mutex);
    return s->dialog_open;
  }
  // Opens Help and chooses the row.
  void choose(const arvel_kit::i18n::Catalog& catalog, std::string_view row) {
    click(catalog.text("menu.help"));
    settle();
    click(row);
    settle();
  }
};

TEST_F(UpdateRow, ChoosingItOpensTheUpdateDialogInTheInterfacesLanguage) {
  struct Case {
    state::Locale locale;
    std::string_view row;
    std::string_view automatic;
  };
  const Case cases[] = {
      {state::Locale::en, "Software Update", "Automatically check for updates"},
      {state::Locale::de, "Softwareupdate", "Automatisch nach Updates suchen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    send({C{C::SetLocale{c.locale}}});
    frame();
    ASSERT_FALSE(dialog_open());
    const auto catalog = state::app_catalog(state::catalog_language(c.locale));
    click(catalog.text("menu.help"));
    settle();
    const auto row = text_rect(c.row);
    const auto preferences = text_rect(catalog.text("menu.settings"));
    ASSERT_TRUE(row && preferences);
    EXPECT_LT(row->min.y, preferences->min.y) << "the row heads the Help menu";
    key(gui_core::Key::Escape);
    settle();
    choose(catalog, c.row);
    EXPECT_TRUE(dialog_open());
    EXPECT_TRUE(painted(c.automatic)) << "the update dialog is up";
    EXPECT_FALSE(ctx_.any_popup_open()) << "the menu closed";
    gui_core::Modifiers command;
    command.command = true;
    frame({gui_core::headless::key(gui_core::Key::Comma, command)});
    settle();
    EXPECT_EQ(raised<C::OpenSettings>(), 0U) << "the keys beneath the dialog wait";
    key(gui_core::Key::Escape);
    settle();
    EXPECT_FALSE(dialog_open());

    // Open again; a click on a heading beneath closes the dialog and opens nothing.
    choose(catalog, c.row);
    ASSERT_TRUE(dialog_open());
    click(catalog.text("menu.file"));
    settle();
    EXPECT_FALSE(dialog_open());
    EXPECT_FALSE(ctx_.any_popup_open());
  }
}

}  // namespace
}  // namespace app::views
