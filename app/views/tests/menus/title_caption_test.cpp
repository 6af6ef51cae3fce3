// The title bar's caption: which name it shows, and how the name and the
// unsaved mark give way to the menu strip as the room beside it shrinks.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_views/menus/title_bar_menus.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "engine/domain/session.hpp"
#include "gui_core/headless.hpp"

namespace app::views::shell {
namespace {

using gui_core::TextShape;
using gui_core::Vec2;

// Used for measuring text in these tests; it has to match the font the caption draws with, or the
// computed widths no longer fit the layout.
constexpr gui_core::FontId kFont{13.0F, gui_core::FontFamily::Proportional};
constexpr float kReserved = 300.0F;

// The caption alone in a row of `width` points at the window's top left.
struct Caption {
  gui_core::Context ctx;
  // Built from ctx, so it must stay declared after it.
  gui_core::headless::Script script{ctx};
  float width = 900.0F;
  std::string name = "Sunday Take";
  bool dirty = false;
  bool clicked = false;

  void frame(std::vector<gui_core::Event> events = {}) {
    script.frame(std::move(events), [&](gui_core::Ui& root) {
      root.child(gui_core::Rect{{0, 0}, {width, 26}}, [&](gui_core::Ui& bar) {
        // The caption is called before the old value is consulted. The other way round, the first
        // click would short-circuit the call and the caption would no longer be drawn. Once set,
        // the flag stays set across frames.
        bar.horizontal([&](gui_core::Ui& row) { clicked = title_caption(row, name, dirty, kReserved) || clicked; });
      });
    });
  }
  // Collects the texts of one layer in paint order. The caption is in the background layer, with
  // the product name first, then the dot, the project name and the unsaved mark; tooltips are
  // found by asking for their own layer.
  std::vector<TextShape> texts(gui_core::Order order = gui_core::Order::Background) const {
    std::vector<TextShape> out;
    for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
      for (const auto& s : shapes)
        if (const auto* t = std::get_if<TextShape>(&s.kind); t != nullptr && layer.order == order) out.push_back(*t);
    return out;
  }
  std::vector<std::string> strings(gui_core::Order order = gui_core::Order::Background) const {
    std::vector<std::string> out;
    for (const auto& t : texts(order)) out.push_back(t.galley->text);
    return out;
  }
  float width_of(std::string_view text) const { return ctx.layout_no_wrap(text, kFont, {})->size().x; }
  // The room the caption leaves the name and the mark after the mark and
  // the product name, as a fresh frame lays it out.
  float room() const {
    const float spacing = ctx.style()->spacing.item_spacing.x;
    // Repeats the caption's layout arithmetic: 20 points for the product mark, the product name,
    // the reserved strip and three spacings. It has to change along with the caption's layout.
    return width - 20.0F - spacing - width_of("Tamborix") - spacing - kReserved - spacing;
  }
};

TEST(TitleCaption, TheNameAndTheMarkShowOrGiveWayTogether) {
  struct Case {
    const char* what;
    float room;  // beside the strip, after the product name
    std::string name;
    bool dirty;
    std::vector<std::string> shown;
  };
  // The dot, the name and the mark stand or fall together. An unsaved project without a name shows
  // no mark, and 39 points falls just short of the 40 the name needs.
  const std::vector<Case> cases = {
      {"a clean project", 400, "Sunday Take", false, {"Tamborix", "\u00b7", "Sunday Take"}},
      {"an unsaved project", 400, "Sunday Take", true, {"Tamborix", "\u00b7", "Sunday Take", " \u2022"}},
      {"no project name", 400, "", true, {"Tamborix"}},
      {"under 40 points of room", 39, "Sunday Take", true, {"Tamborix"}},
  };
  for (const Case& c : cases) {
    Caption f;
    f.name = c.name;
    f.dirty = c.dirty;
    // The room grows point for point with the width, so adding the difference gives exactly the
    // wanted room, whatever the font and spacing measure.
    f.width += c.room - f.room();
    f.frame();
    EXPECT_EQ(f.strings(), c.shown) << c.what;
  }
}

TEST(TitleCaption, ANameCutToFitShowsItselfWholeAsATooltip) {
  Caption f;
  f.name = "A Very Long Project Name That Cannot Fit Beside The Menu Strip";
  f.width += 160.0F - f.room();
  f.frame();
  const auto texts = f.texts();
  ASSERT_EQ(texts.size(), 3u);
  const TextShape& cut = texts.back();
  EXPECT_TRUE(cut.galley->text.ends_with(arvel_kit::text::kEllipsis)) << cut.galley->text;
  const float spacing = f.ctx.style()->spacing.item_spacing.x;
  // The name gets the 160 points less the spacing; the extra half point allows for rounding.
  EXPECT_LE(cut.galley->size().x, 160.0F - spacing + 0.5F);

  f.frame({gui_core::headless::move(cut.pos + Vec2{10, 5})});
  // Keeps the pointer still for many frames, so that a delayed tooltip has had time to appear.
  for (int i = 0; i < 60; ++i) f.frame();
  EXPECT_EQ(f.strings(gui_core::Order::Tooltip), std::vector<std::string>{f.name});

  Caption fits;
  // Starts with the pointer at 580, in the bare part of the row left of the strip, then moves it
  // onto the name. A name shown whole must bring up no tooltip there.
  fits.frame({gui_core::headless::move(Vec2{fits.width - kReserved - 20, 13})});
  for (int i = 0; i < 60; ++i) fits.frame();
  ASSERT_EQ(fits.strings().back(), fits.name);
  fits.frame({gui_core::headless::move(fits.texts().back().pos + Vec2{10, 5})});
  for (int i = 0; i < 60; ++i) fits.frame();
  EXPECT_TRUE(fits.strings(gui_core::Order::Tooltip).empty()) << "a name that fits has no tooltip";
}

TEST(TitleCaption, TheUnsavedMarkTakesItsWidthAndOneSpacingFromTheName) {
  auto cut_width = [](bool dirty) {
    Caption f;
    f.name = "A Very Long Project Name That Cannot Fit Beside The Menu Strip";
    f.dirty = dirty;
    f.width += 160.0F - f.room();
    f.frame();
    const auto texts = f.texts();
    // The name is picked by position because the last text is the mark when the project is
    // unsaved.
    return texts.at(2).galley->size().x;
  };
  Caption probe;
  // The room the mark should cost the name: its own width plus one spacing.
  const float mark = probe.width_of(" \u2022") + probe.ctx.style()->spacing.item_spacing.x;
  const float clean = cut_width(false);
  const float dirty = cut_width(true);
  EXPECT_LT(dirty, clean);
  // The cut name moves by whole glyphs, so it loses at least the mark's room
  // less one glyph.
  EXPECT_GE(clean - dirty, mark - probe.width_of("W"));
  EXPECT_LE(dirty, 160.0F - probe.ctx.style()->spacing.item_spacing.x - mark + 0.5F);
}

// Move, press and release each get their own frame, after a first one that lays the caption out.
// The point (10, 13) is inside the 20-point mark at mid-height of the 26-point row; the same steps
// on the project name must not count as a click.
TEST(TitleCaption, TheProductMarkIsItsClick) {
  Caption f;
  f.frame();
  f.frame({gui_core::headless::move({10, 13})});
  f.frame({gui_core::headless::press({10, 13})});
  f.frame({gui_core::headless::release({10, 13})});
  EXPECT_TRUE(f.clicked);

  Caption on_name;
  on_name.frame();
  const Vec2 at = on_name.texts().back().pos + Vec2{10, 5};
  on_name.frame({gui_core::headless::move(at)});
  on_name.frame({gui_core::headless::press(at)});
  on_name.frame({gui_core::headless::release(at)});
  EXPECT_FALSE(on_name.clicked);
}

TEST(CaptionName, TheDisplayNameElseTheSessionsTitleOnceItHasContent) {
  struct Case {
    const char* what;
    std::string display;
    std::optional<std::string> score_title;  // none: no score
    std::optional<std::string> source;
    std::string shown;
  };
  // The order of preference is the display name, a title that is not blank, the source name, then
  // "Untitled Groove". A single space counts as blank. With neither score nor source the result is
  // empty, so the caption shows the product name alone.
  const std::vector<Case> cases = {
      {"a display name", "Take 3.tmbx", "Groove", "take.wav", "Take 3.tmbx"},
      {"neither score nor source", "", std::nullopt, std::nullopt, ""},
      {"a blank-titled score", "", " ", "take.wav", "take.wav"},
      {"a blank-titled score and no source", "", "", std::nullopt, "Untitled Groove"},
      {"a titled score", "", "Groove", "take.wav", "Groove"},
      {"only a source", "", std::nullopt, "take.wav", "take.wav"},
  };
  for (const Case& c : cases) {
    engine::domain::SessionState session = engine::domain::project_defaults::new_project();
    // Clears the score first, so that a case without a title really has none; the other cases then
    // get a one-bar blank score whose title is overwritten with theirs.
    session.score.reset();
    if (c.score_title) {
      session.score = engine::domain::blank_score("", 1, 120.0F);
      session.score->title = *c.score_title;
    }
    session.sourceName = c.source;
    const std::vector<std::string> recent;
    state::ViewModel model{.project = session, .recent_files = recent, .display_name = c.display};
    EXPECT_EQ(caption_name(model), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace app::views::shell
