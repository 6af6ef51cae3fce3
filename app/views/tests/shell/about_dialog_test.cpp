// The about dialog over the real application object: its facts and legend,
// Copy Info, the links (only the program's own addresses open) and the
// Shortcuts button that hands over to the shortcuts dialog.

#include <gtest/gtest.h>

#include "app_views/shell/overlays.hpp"
#include "arvel_kit/dialogs/about.hpp"
#include "desktop_services/product_pages.hpp"
#include "dialogs_fixture.hpp"

namespace app::views {
namespace {

using gui_core::Key;
using test_support::DialogFixture;
using C = state::Command;

class AboutDialog : public DialogFixture {
 protected:
  void open_about() { open_dialog(C{C::OpenAbout{}}); }
};

TEST_F(AboutDialog, ShowsTheProgramsFactsAndTheNotationLegend) {
  open_about();
  EXPECT_TRUE(painted("Tamborix"));
  EXPECT_TRUE(painted("v0.1.13"));
  EXPECT_TRUE(painted("Native C++ \u00b7 " + arvel_kit::about::platform_text()));
  EXPECT_TRUE(painted("Engine"));
  EXPECT_TRUE(painted("STANDARD PAS DRUM NOTATION"));
  // A sample of the legend, written out as literal text so that it does not depend on the table
  // the dialog draws from.
  const std::vector<std::pair<std::string, std::string>> legend = {
      {"Crash (CR)", "Ledger above (\u00d7)"}, {"Open Hi-Hat (OH)", "Above line 5 (\u00d7)"},
      {"Ride (RD)", "Line 5 (\u00d7 / \u25c7)"}, {"Floor Tom (LT)", "Space 2 (\u25cf)"},
      {"Kick (KD)", "Space 1 (\u25cf)"},        {"Pedal Hi-Hat (PH)", "Below line 1 (\u00d7)"}};
  for (const auto& [name, where] : legend) {
    EXPECT_TRUE(painted(name)) << name;
    EXPECT_TRUE(painted(where)) << where;
  }
  // Two columns of five in lane order: crash heads the first, the mid tom the
  // second, which the pedal hat ends.
  const auto crash = text_rect("Crash (CR)");
  const auto mid = text_rect("Mid Tom (MT)");
  const auto high = text_rect("High Tom (HT)");
  const auto pedal = text_rect("Pedal Hi-Hat (PH)");
  // These are optionals, and a missing label has to stop the test before it is dereferenced.
  ASSERT_TRUE(crash && mid && high && pedal);
  EXPECT_FLOAT_EQ(mid->min.y, crash->min.y);
  EXPECT_GT(mid->min.x, crash->max.x);
  // The left and top edges are compared because labels differ in width. The high tom shares the
  // crash's column and the pedal hat's row, so it ends the first column.
  EXPECT_FLOAT_EQ(high->min.x, crash->min.x);
  EXPECT_FLOAT_EQ(pedal->min.x, mid->min.x);
  EXPECT_FLOAT_EQ(pedal->min.y, high->min.y);
}

TEST_F(AboutDialog, TheLegendsNamesFollowTheLanguageAndItsPositionsStayEnglish) {
  send({C{C::SetLocale{state::Locale::de}}});
  open_about();
  const auto de = state::app_catalog(arvel_kit::CatalogLanguage::De);
  // Walks the dialog's own table, so an entry added there is covered without a change here. The
  // positions are not passed through the catalog.
  for (const auto& entry : shell::modals::kLegend) {
    EXPECT_TRUE(painted(shell::modals::legend_name(entry, de))) << shell::modals::legend_name(entry, de);
    EXPECT_TRUE(painted(entry.position));
  }
  // The names in the loop come from the same lookup the dialog uses and would match even if it
  // fell back to English. These literals rule that out.
  EXPECT_TRUE(painted("Bassdrum (KD)"));
  EXPECT_TRUE(painted("Standtom (LT)"));
  EXPECT_FALSE(painted("Kick (KD)"));
}

TEST_F(AboutDialog, CopyInfoCopiesAndKeepsItOpen) {
  open_about();
  // The expected text is built from the English catalog, so this relies on the application
  // starting in English.
  const arvel_kit::AboutInfo info = shell::modals::about_options(state::app_catalog(arvel_kit::CatalogLanguage::En));
  const gui_core::FrameOutput out = click("Copy Info");
  ASSERT_EQ(out.copied_text.size(), 1U);
  EXPECT_EQ(out.copied_text[0], arvel_kit::about::copy_info_text(info, arvel_kit::dialogs::active_strings(ctx_)));
  // The line above compares two results of the same function; this literal pins part of the actual
  // content.
  EXPECT_NE(out.copied_text[0].find("Edition: Native C++"), std::string::npos);
  EXPECT_EQ(modal(), state::ModalKind::About);
  // The button's confirmation is looked for one pass after the click that caused it.
  frame();
  EXPECT_TRUE(painted("Copied"));
}

TEST_F(AboutDialog, OnlyTheProgramsOwnAddressesOpen) {
  open_about();
  const gui_core::FrameOutput privacy = click("Privacy Policy");
  // The whole list is compared, so a second address opened by the same click would fail too.
  EXPECT_EQ(privacy.open_urls, std::vector<std::string>{std::string(desktop::privacy_policy_url())});
  const gui_core::FrameOutput web = click("Website");
  ASSERT_EQ(web.open_urls.size(), 1U);
  EXPECT_EQ(web.open_urls[0], desktop::product_page_url("tamborix").value());
  EXPECT_TRUE(desktop::is_own_address(web.open_urls[0]));
  EXPECT_EQ(modal(), state::ModalKind::About);
}

TEST_F(AboutDialog, ShortcutsHandsOverAndTheDismissalsClose) {
  open_about();
  click("Shortcuts");
  EXPECT_EQ(modal(), state::ModalKind::Shortcuts);
  frame();
  EXPECT_TRUE(painted("Keyboard Shortcuts")) << "in its place from the next pass";

  // In the first round the shortcuts dialog is still up when the about dialog opens. A single
  // dismissal then leaves nothing open, so the one replaced the other instead of stacking on it.
  for (const std::string_view how : {"Escape", "outside"}) {
    SCOPED_TRACE(how);
    open_about();
    if (how == "Escape") {
      key(Key::Escape);
    } else {
      // A point near the left edge and low in the window, clear of the centred panel.
      click(gui_core::Vec2{10.0F, 870.0F});
    }
    EXPECT_EQ(modal(), state::ModalKind::None);
  }
}

TEST_F(AboutDialog, ANarrowBodyKeepsEachLegendColumnWide) {
  // Set before opening, so the dialog's first layout already sees the narrow window.
  script_.screen = {470.0F, 880.0F};
  open_about();
  const auto crash = text_rect("Crash (CR)");
  const auto mid = text_rect("Mid Tom (MT)");
  ASSERT_TRUE(crash && mid);
  // 24 is the gap between the columns, so their left edges are at least 224 apart; the 0.01 allows
  // for float rounding.
  EXPECT_GE(mid->min.x - crash->min.x, 200.0F + 24.0F - 0.01F) << "each column at least 200 wide";
}

}  // namespace
}  // namespace app::views
