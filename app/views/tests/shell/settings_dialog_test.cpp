// The settings dialog over the real application object: each control raises
// its command, the settings file is written and the change shows at once;
// the layout by width; Done and Escape close it.

#include <gtest/gtest.h>

#include <fstream>

#include "arvel_kit/i18n/window.hpp"
#include "dialogs_fixture.hpp"

namespace app::views {
namespace {

namespace fs = std::filesystem;
using gui_core::Key;
using test_support::DialogFixture;
using C = state::Command;

// Drives the settings dialog by clicks and keys and follows a choice from the raised command
// through app().settings() and the theme to the JSON text on disk. open_settings comes first,
// since controls are then found by the text they paint. The saved value is read only after
// settle(). Layout is judged by comparing the rectangles of painted texts at two window widths,
// and closing is judged by the modal in force and by raised_ staying empty.
class SettingsDialog : public DialogFixture {
 protected:
  void open_settings() { open_dialog(C{C::OpenSettings{}}); }
  fs::path settings_file() const { return dir_ / "config" / "kestrune" / "tamborix" / "settings.json"; }
  // Reads the file afresh on each call. A missing file gives an empty string, so a search in it
  // finds nothing and the expectation fails instead of throwing.
  std::string written() const {
    std::ifstream in(settings_file());
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(SettingsDialog, EachControlTakesEffectAtOnceAndIsSaved) {
  open_settings();
  EXPECT_TRUE(painted("Studio Preferences"));
  EXPECT_TRUE(painted("APPEARANCE & NOTATION"));
  EXPECT_TRUE(painted("EDITING & WORKFLOW"));
  EXPECT_TRUE(theme().dark);

  click("Light");
  // Asserted, since the next line indexes the first element.
  ASSERT_EQ(raised_of<C::SetTheme>().size(), 1U);
  EXPECT_EQ(raised_of<C::SetTheme>()[0].theme, state::ThemeSetting::light);
  settle();
  EXPECT_EQ(app().settings().theme, state::ThemeSetting::light);
  EXPECT_FALSE(theme().dark) << "the light theme is installed";
  // The search covers key, colon and the one space between them, so it also depends on how the
  // writer spaces its JSON.
  EXPECT_NE(written().find("\"theme\": \"light\""), std::string::npos);

  // Taken after the light theme is in and before the accent changes, so a difference below can
  // only come from the accent. It shows that the colour changed, not which colour it became.
  const gui_core::Color32 amber = theme().accent;
  click("Teal");
  settle();
  EXPECT_EQ(app().settings().accent, state::AccentSetting::teal);
  EXPECT_NE(theme().accent, amber);
  EXPECT_NE(written().find("\"accent\": \"teal\""), std::string::npos);

  click("Studio Ivory");
  settle();
  EXPECT_EQ(app().settings().paperStyle, state::PaperStyle::studio_ivory);
  EXPECT_NE(written().find("\"paperStyle\": \"studio_ivory\""), std::string::npos);

  // The click below flips the switch, so a final false proves something only if it starts as true.
  EXPECT_TRUE(app().settings().autoScroll);
  const auto follow = text_rect("Follow Playhead");
  ASSERT_TRUE(follow);
  // The switch sits at the right end of its row: the card's right edge, less its margin.
  const auto done = text_rect("Done");
  ASSERT_TRUE(done);
  // The point is borrowed from two texts: x is 4 left of the right edge of "Done", y is 2 below
  // the bottom of "Follow Playhead". Moving either text moves this click.
  click(gui_core::Vec2{done->max.x - 4.0F, follow->max.y + 2.0F});
  settle();
  EXPECT_EQ(raised_of<C::ToggleFollowPlayhead>().size(), 1U);
  EXPECT_FALSE(app().settings().autoScroll);
  EXPECT_NE(written().find("\"autoScroll\": false"), std::string::npos);
  EXPECT_EQ(modal(), state::ModalKind::Settings) << "nothing closes it but Done or a dismissal";
}

TEST_F(SettingsDialog, ALanguagePickedSwitchesTheDialogsTextsButNotTheNames) {
  open_settings();
  click("English");  // the select's trigger shows the language in force
  // The list needs frames to be painted. Until it is, only the current language shows, so finding
  // the Japanese name proves that it opened.
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(painted("日本語")) << "the list is open";
  click("日本語");
  settle();
  ASSERT_EQ(raised_of<C::SetLocale>().size(), 1U);
  EXPECT_EQ(raised_of<C::SetLocale>()[0].locale, state::Locale::ja);
  EXPECT_EQ(app().settings().locale, state::Locale::ja);
  // The expected texts come from the catalogue, so a reworded translation does not break the test.
  const auto ja = state::app_catalog(arvel_kit::CatalogLanguage::Ja);
  EXPECT_TRUE(painted(ja.text("settings.title")));
  EXPECT_TRUE(painted(ja.text("settings.lang_label")));
  EXPECT_FALSE(painted("Studio Preferences"));
  EXPECT_TRUE(painted("日本語")) << "the trigger shows the language by its own name";
  EXPECT_NE(written().find("\"locale\": \"ja\""), std::string::npos);
}

TEST_F(SettingsDialog, ANarrowBodyPutsEveryControlUnderItsText) {
  // True only if the control starts strictly below the title's bottom edge: a title ending at y
  // 100 needs a control starting beyond 100. A text that is not painted fails here under the
  // title's name, so the EXPECT_FALSE use cannot pass unnoticed on a missing text.
  const auto control_below_title = [&](std::string_view title, std::string_view control) {
    const auto t = top_text_rect(title);
    const auto c = top_text_rect(control);
    EXPECT_TRUE(t && c) << title;
    return t && c && c->min.y > t->max.y;
  };
  open_settings();
  EXPECT_FALSE(control_below_title("Appearance", "System")) << "a wide body keeps each row on one line";
  // Closed before the resize, so that the second opening lays the dialog out at the new width from
  // the start.
  key(Key::Escape);
  script_.screen = {520.0F, 880.0F};
  open_settings();
  EXPECT_TRUE(control_below_title("Appearance", "System"));
  EXPECT_TRUE(control_below_title("Accent Color", "Teal"));
  EXPECT_TRUE(control_below_title("Score Paper", "Studio Ivory"));
  EXPECT_TRUE(control_below_title("Language", "English"));
}

TEST_F(SettingsDialog, DoneEscapeAndAClickOutsideCloseIt) {
  // One application serves all three rounds. raised_ is not cleared between them, so the check
  // after the loop covers every way of closing.
  for (const std::string_view how : {"Done", "Escape", "outside"}) {
    SCOPED_TRACE(how);
    open_settings();
    ASSERT_EQ(modal(), state::ModalKind::Settings);
    if (how == "Done") {
      click("Done");
    } else if (how == "Escape") {
      key(Key::Escape);
    } else {
      // Near the left edge and low in the window; the point must stay outside the dialog's card.
      click(gui_core::Vec2{10.0F, 870.0F});
    }
    EXPECT_EQ(modal(), state::ModalKind::None);
  }
  EXPECT_TRUE(raised_.empty()) << "closing changes nothing";
}

}  // namespace
}  // namespace app::views
