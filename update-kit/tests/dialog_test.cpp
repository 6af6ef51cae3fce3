// The update dialog on a headless window: what each phase shows in three
// languages, what its buttons and switch ask for, and the Help menu's row.

#include "update_kit/ui/dialog.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/headless.hpp"

namespace {

namespace dialog = update_kit::ui::dialog;
namespace phase = update_kit::phase;
namespace kit = arvel_kit;
using gui_core::Ui;
using gui_core::Vec2;
using update_kit::UpdatePhase;
using update_kit::release::Download;

// The dialog has to print this size as "84.0 MB" and this version as "v0.2.0"; phases() lists both
// as fixed texts, so change them together.
const Download kRecord{"0.2.0",  "tamborix-0.2.0-linux-x64.AppImage",
                       84'000'000, std::string(64, 'a'),
                       "https://dl.invalid/downloads/tamborix/tamborix-0.2.0-linux-x64.AppImage",
                       "linux-x64", "x86_64", "appimage"};
// No test here creates this file. The path is only handed in with the phase and compared with what
// the install and reveal actions carry back.
const std::filesystem::path kStaged = "/cache/tamborix-0.2.0-linux-x64.AppImage";

// The dialog's window alone over an empty screen, a frame at a time.
struct DialogFrames {
  // Declared before script, which is constructed from it: members are initialised in the order of
  // declaration.
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {900, 700}};
  UpdatePhase phase = phase::Idle{};
  bool automatic = true;
  // Holds the result of the latest frame only. Each call of frame() overwrites it, so read the
  // actions before running another one.
  dialog::WindowResult last;

  // The language has to be in the context before the first frame, because frame() looks the texts
  // up there.
  explicit DialogFrames(kit::CatalogLanguage language = kit::CatalogLanguage::En) {
    kit::i18n::store_language(ctx, language);
  }
  // Runs one frame with the given input. Phase and switch setting are read at that moment, so a
  // test may assign them between two frames and sees the effect after the next one.
  void frame(std::vector<gui_core::Event> events = {}) {
    script.frame(std::move(events), [&](Ui& root) {
      // The theme goes in before the dialog draws in the same frame. separated() later takes the
      // border colour from the theme of the same context, and the two must agree.
      kit::theme::apply_each_frame(kit::theme::make_request(kit::Appearance::Dark, kit::Accent::Blue, true, true), root);
      last = dialog::window(ctx, gui_core::Id::from_str(dialog::kWindowId), "0.1.13", automatic, phase,
                            update_kit::ui::texts(ctx));
    });
  }
  // Past the modal's first (measuring) frame.
  void settle() {
    frame();
    frame();
  }
  bool shows(std::string_view text) const { return gui_core::headless::painted_text(ctx, text); }
  // Gives the middle of the text, which is where a click should land: a text at (100, 40)
  // measuring 60 by 16 gives (130, 48). Returns nothing if the text was not found.
  std::optional<Vec2> where(std::string_view text) const {
    const auto t = gui_core::headless::find_text(ctx, text);
    if (!t) return std::nullopt;
    return t->pos + t->galley->size() * 0.5F;
  }
  // The assertion returns from this function only. If the text is missing, no frame runs, the
  // calling test goes on, and last still holds the result of the frame before.
  void click(std::string_view text) {
    const auto at = where(text);
    ASSERT_TRUE(at) << "no text " << text;
    // Move, press and release go into a single frame, so the action the click causes is in last as
    // soon as this returns.
    frame({gui_core::headless::move(*at), gui_core::headless::press(*at), gui_core::headless::release(*at)});
  }
  // Whether the body draws the separator: a one-point line in the border
  // colour (the modal's own bands are another shade).
  bool separated() const {
    const gui_core::Color32 border = kit::theme::for_ctx(ctx).border;
    // The height limit of 1.01 leaves room for float rounding of a one-point line, and the width
    // above 300 rules out short strokes. The fill must equal the border colour exactly.
    for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
      for (const auto& s : shapes)
        if (const auto* r = std::get_if<gui_core::RectShape>(&s.kind);
            r != nullptr && r->rect.height() <= 1.01F && r->rect.width() > 300.0F && r->fill == border)
          return true;
    return false;
  }
};

// One row of the phase table. The texts are functions of the language's table, so the same row
// serves each language tested.
struct Expected {
  const char* name;
  UpdatePhase phase;
  // Texts by field of UpdateTexts, plus fixed ones, that the phase shows.
  std::vector<std::function<std::string(const update_kit::ui::UpdateTexts&)>> texts;
  // Texts that read the same in each language: versions, sizes and the error passed in with the
  // phase.
  std::vector<std::string> fixed;
  // The footer's action button, if any.
  std::function<std::string_view(const update_kit::ui::UpdateTexts&)> action;
};

// An empty action means that none of the check, download and install labels may appear, as while
// checking, downloading or installing and once ready. A new phase needs a row here to be covered.
std::vector<Expected> phases() {
  using T = update_kit::ui::UpdateTexts;
  // Turns a pointer to a field into a function that reads this field from whatever table it is
  // given, so a row can name a text before the language is chosen.
  const auto f = [](std::string_view T::*field) {
    return [field](const T& t) { return std::string(t.*field); };
  };
  // Sizes count a megabyte as 1,000,000 bytes with one decimal: 12'345'678 of 84'000'000 bytes
  // reads "12.3 / 84.0 MB".
  return {
      {"idle", phase::Idle{}, {}, {}, [](const T& t) { return t.check; }},
      {"checking", phase::Checking{}, {f(&T::checking)}, {}, nullptr},
      {"up to date", phase::UpToDate{}, {f(&T::up_to_date)}, {"v0.1.13"}, [](const T& t) { return t.check; }},
      {"available", phase::Available{kRecord}, {f(&T::new_version)}, {"84.0 MB", "v0.1.13", "v0.2.0"},
       [](const T& t) { return t.download; }},
      {"downloading", phase::Downloading{12'345'678, 84'000'000}, {f(&T::downloading)}, {"12.3 / 84.0 MB"}, nullptr},
      {"downloaded", phase::Downloaded{kRecord, kStaged, std::nullopt}, {f(&T::new_version), f(&T::show_installer)},
       {"v0.2.0", "84.0 MB"}, [](const T& t) { return t.install; }},
      {"installing", phase::Installing{}, {f(&T::preparing)}, {}, nullptr},
      {"ready", phase::Ready{}, {f(&T::ready)}, {}, nullptr},
      {"failed", phase::Failed{"HTTP status 503 for url (x)"}, {f(&T::incomplete)}, {"HTTP status 503 for url (x)"},
       [](const T& t) { return t.check; }},
      {"incomplete", phase::Incomplete{}, {f(&T::incomplete)}, {}, [](const T& t) { return t.check; }},
  };
}

TEST(UpdateDialog, EveryPhaseShowsItsSectionAndNextStepInThreeLanguages) {
  const std::vector<std::string_view> every_action = {"check", "download", "install"};
  for (const kit::CatalogLanguage language :
       {kit::CatalogLanguage::En, kit::CatalogLanguage::De, kit::CatalogLanguage::Ja}) {
    for (const Expected& e : phases()) {
      SCOPED_TRACE(std::string(e.name) + " in language " + std::to_string(kit::language_index(language)));
      // Each pair of language and phase gets its own context, so nothing painted or remembered for
      // one phase can satisfy the checks of the next.
      DialogFrames d(language);
      const update_kit::ui::UpdateTexts& t = update_kit::ui::texts_for(language);
      d.phase = e.phase;
      d.settle();
      EXPECT_TRUE(d.shows(t.title));
      EXPECT_TRUE(d.shows("v0.1.13")) << "the subtitle";
      EXPECT_TRUE(d.shows(t.automatic)) << "every phase has the automatic row";
      EXPECT_TRUE(d.shows(kit::i18n::kit_text(language, "window.close")));
      for (const auto& text : e.texts) EXPECT_TRUE(d.shows(text(t))) << text(t);
      for (const std::string& text : e.fixed) EXPECT_TRUE(d.shows(text)) << text;
      // All three labels are checked in each phase, the absent ones too. In the available phase
      // "download" must show while "check" and "install" must not; with an empty action, wanted is
      // false for all three.
      for (const std::string_view shown : {t.check, t.download, t.install}) {
        const bool wanted = e.action && e.action(t) == shown;
        EXPECT_EQ(d.shows(shown), wanted) << shown;
      }
      // Idle is the one phase without a section of its own, so it is also the one without a
      // separator.
      EXPECT_EQ(d.separated(), !std::holds_alternative<phase::Idle>(e.phase)) << "a separator under the section";
    }
  }
}

TEST(UpdateDialog, ButtonsAskForTheirActions) {
  struct Case {
    const char* name;
    UpdatePhase phase;
    // The captureless lambdas in the table convert to this plain function pointer, with their auto
    // parameter taken as the text table.
    std::string_view (*label)(const update_kit::ui::UpdateTexts&);
    // Returns nothing, as ASSERT_NE needs. A failed assertion leaves only this check, before the
    // null pointer would be dereferenced.
    std::function<void(const dialog::UpdateAction&)> check;
  };
  // The install row carries the error of an earlier attempt, so it also shows that the button
  // still works after a failure.
  const std::vector<Case> cases = {
      {"check", phase::Failed{"x"}, [](const auto& t) { return t.check; },
       [](const dialog::UpdateAction& a) { EXPECT_TRUE(std::holds_alternative<dialog::action::CheckNow>(a)); }},
      {"download", phase::Available{kRecord}, [](const auto& t) { return t.download; },
       [](const dialog::UpdateAction& a) {
         const auto* s = std::get_if<dialog::action::StartDownload>(&a);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->download, kRecord);
       }},
      {"install", phase::Downloaded{kRecord, kStaged, "earlier failure"}, [](const auto& t) { return t.install; },
       [](const dialog::UpdateAction& a) {
         const auto* s = std::get_if<dialog::action::StartInstall>(&a);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->download, kRecord);
         EXPECT_EQ(s->staged, kStaged);
       }},
      {"reveal", phase::Downloaded{kRecord, kStaged, std::nullopt}, [](const auto& t) { return t.show_installer; },
       [](const dialog::UpdateAction& a) {
         const auto* s = std::get_if<dialog::action::RevealInstaller>(&a);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->staged, kStaged);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogFrames d;
    d.phase = c.phase;
    d.settle();
    d.click(c.label(update_kit::ui::texts_for(kit::CatalogLanguage::En)));
    // Has to be an ASSERT: front() on an empty list would be undefined behaviour.
    ASSERT_EQ(d.last.actions.size(), 1U);
    c.check(d.last.actions.front());
    EXPECT_FALSE(d.last.closed);
    // A frame without input must bring no action. A caller that carries out the actions of each
    // frame would otherwise start the same download again and again.
    d.frame();
    EXPECT_TRUE(d.last.actions.empty()) << "asked once";
  }
}

TEST(UpdateDialog, TheSwitchCloseAndEscapeReportWhatTheUserDid) {
  DialogFrames d;
  d.automatic = true;
  d.settle();
  const auto label = d.where(update_kit::ui::texts_for(kit::CatalogLanguage::En).automatic);
  ASSERT_TRUE(label);
  // The switch sits at the right end of the automatic row.
  const auto modal = d.where("Software Update");
  ASSERT_TRUE(modal);
  // Starts at the label itself. If the loop finds no switch, toggle stays there and the distance
  // check after the loop fails, so the click never goes to the wrong place.
  Vec2 toggle = *label;
  // The switch has no text to search for, so it is recognised by shape: a rectangle of about 32 by
  // 18 whose centre is within 4 points of the label's height. If several match, the last one
  // painted wins.
  for (const auto& [layer, shapes] : d.ctx.shapes_in_paint_order())
    for (const auto& s : shapes)
      if (const auto* r = std::get_if<gui_core::RectShape>(&s.kind);
          r != nullptr && std::abs(r->rect.center().y - label->y) < 4.0F && std::abs(r->rect.width() - 32.0F) < 1.0F &&
          std::abs(r->rect.height() - 18.0F) < 1.0F)
        toggle = r->rect.center();
  ASSERT_GT(toggle.x, label->x + 40.0F) << "found the switch";
  d.frame({gui_core::headless::move(toggle), gui_core::headless::press(toggle), gui_core::headless::release(toggle)});
  ASSERT_EQ(d.last.actions.size(), 1U);
  const auto* set = std::get_if<dialog::action::SetAutomatic>(&d.last.actions.front());
  ASSERT_NE(set, nullptr);
  // The switch was on, so the action has to carry the opposite value.
  EXPECT_FALSE(set->on);

  d.frame();
  d.click("Close");
  EXPECT_TRUE(d.last.closed);
  // Closing is only reported in the result. frame() draws the window again regardless, so Escape
  // still meets an open dialog here.
  d.frame({gui_core::headless::key(gui_core::Key::Escape)});
  EXPECT_TRUE(d.last.closed) << "Escape dismisses it";
}

TEST(UpdateDialog, SizesAndFractions) {
  EXPECT_EQ(dialog::megabytes(84'000'000), "84.0 MB");
  EXPECT_EQ(dialog::megabytes(0), "0.0 MB");
  // One byte above the midpoint between 12.3 and 12.4, so the result does not hang on how an exact
  // tie is rounded.
  EXPECT_EQ(dialog::megabytes(12'350'001), "12.4 MB");
  // A total of zero must give 0 and not the NaN of 0/0. More received than expected, 90 of 84, is
  // held at 1.
  EXPECT_FLOAT_EQ(dialog::download_fraction(0, 0), 0.0F);
  EXPECT_FLOAT_EQ(dialog::download_fraction(21, 84), 0.25F);
  EXPECT_FLOAT_EQ(dialog::download_fraction(90, 84), 1.0F);
  DialogFrames d;
  d.phase = phase::Downloading{0, 0};
  d.settle();
  EXPECT_TRUE(d.shows("0.0 / 0.0 MB"));
}

TEST(UpdateDialog, ADownloadedPhaseShowsItsErrorOnlyAfterAFailure) {
  DialogFrames d;
  d.phase = phase::Downloaded{kRecord, kStaged, std::nullopt};
  d.settle();
  const auto& t = update_kit::ui::texts_for(kit::CatalogLanguage::En);
  EXPECT_FALSE(d.shows(t.incomplete));
  d.phase = phase::Downloaded{kRecord, kStaged, "Run the installed AppImage to update it in place."};
  // One frame is enough here, since the modal was already measured by settle().
  d.frame();
  EXPECT_TRUE(d.shows(t.incomplete));
  EXPECT_TRUE(d.shows("Run the installed AppImage to update it in place."));
  EXPECT_TRUE(d.shows(t.install)) << "the user can try again";
}

TEST(UpdateTexts, EveryLanguageHasItsOwnTable) {
  EXPECT_EQ(update_kit::ui::texts_for(kit::CatalogLanguage::En).title, "Software Update");
  // None has no table of its own and falls back to English.
  EXPECT_EQ(update_kit::ui::texts_for(kit::CatalogLanguage::None).title, "Software Update");
  // The two Chinese texts differ in their last character only, so swapped tables would be noticed
  // here.
  EXPECT_EQ(update_kit::ui::texts_for(kit::CatalogLanguage::ZhCn).new_version, "可更新到");
  EXPECT_EQ(update_kit::ui::texts_for(kit::CatalogLanguage::ZhHant).new_version, "可更新至");
  EXPECT_EQ(update_kit::ui::texts_for(kit::CatalogLanguage::Ru).title, "Обновление программы");
  EXPECT_EQ(update_kit::ui::texts_for(kit::CatalogLanguage::Fr).preparing, "Préparation de l’installation…");
  // The range has to leave out English: the last check compares each table with the English one
  // and would fail against itself.
  for (std::uint8_t i = 1; i < kit::LANGUAGE_COUNT; ++i) {
    const auto& t = update_kit::ui::texts_for(static_cast<kit::CatalogLanguage>(i));
    // The fields are listed by hand, so a text added to UpdateTexts is checked for being empty
    // only once it is added here.
    for (const std::string_view text : {t.title, t.automatic, t.check, t.checking, t.up_to_date, t.new_version,
                                        t.download, t.downloading, t.show_installer, t.install, t.preparing, t.ready,
                                        t.incomplete}) {
      EXPECT_FALSE(text.empty());
    }
    // The index is printed as an int because a std::uint8_t would be streamed as a character.
    EXPECT_NE(t.automatic, update_kit::ui::texts_for(kit::CatalogLanguage::En).automatic) << int(i);
  }
  gui_core::Context ctx;
  kit::i18n::store_language(ctx, kit::CatalogLanguage::Ko);
  EXPECT_EQ(update_kit::ui::texts(ctx).title, "소프트웨어 업데이트");
}

}  // namespace
