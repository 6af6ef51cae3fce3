/*
 * Runs settings rows, section blocks and dividers through a KitFrame and compares their
 * rectangles, texts and paths with expected values. Components are laid out inside the idle
 * callback, and what is checked afterwards is captured in locals declared outside it. Expected
 * heights and gaps come from the same context's text layout and style, so they follow the font
 * metrics. Text and path lists are read in paint order, and the fixed indices below depend on it.
 * The upper-casing test needs no frame.
 */
#include <gtest/gtest.h>

#include "arvel_kit/components/settings_row.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "kit_frame.hpp"

namespace arvel_kit {
namespace {

using gui_core::PathShape;
using gui_core::Rect;
using gui_core::TextShape;
using gui_core::Ui;
using gui_core::Vec2;
using testing::KitFrame;
using testing::of_kind;

constexpr Icon kWorkflow = 101;
constexpr gui_core::FontId kTitle{13.0f, gui_core::FontFamily::Proportional};
constexpr gui_core::FontId kSubtitle{11.0f, gui_core::FontFamily::Proportional};

// Gives an expected height that does not go through settings_row::measure. The wrap argument is
// the width left for the text, so a caller with an icon must first take off the icon cell and its
// spacing.
float height_of(const gui_core::Context& ctx, std::string_view text, gui_core::FontId font, float wrap) {
  return ctx.layout({{{std::string(text), font, {}}}, wrap})->size().y;
}

TEST(SettingsRowMeasure, HeightsByIconSubtitleAndWidth) {
  KitFrame kf;
  const std::string long_title = "Follow the playhead while the song plays";
  kf.idle([&](Ui& ui) {
    const Theme& t = kf.theme;
    const gui_core::Context& ctx = ui.ctx();
    const float title_h = height_of(ctx, "Metronome", kTitle, 300);
    const float sub_h = height_of(ctx, "Clicks on every beat", kSubtitle, 300);
    // The cases that expect a bare 24 hold only while one title line is shorter than the icon. A
    // failure here returns from the callback, so the table is not run with unsuitable metrics.
    ASSERT_LT(title_h, 24.0f);
    struct Case {
      Icon icon;
      std::string_view title;
      std::string_view subtitle;
      // Width of the whole row. With an icon, 16 points of cell and 10 of spacing come off before
      // wrapping: 326 leaves 300 for the text and 126 leaves 100.
      float width;
      float height;
    };
    // A subtitle adds its own height and a 2-point gap. The icon only sets a floor of 24, hence
    // the max wherever the text might be lower.
    const Case cases[] = {
        {kWorkflow, "Metronome", "", 326, 24},  // one short line beside an icon: the icon's height
        {kWorkflow, "Metronome", "Clicks on every beat", 326, std::max(24.0f, title_h + sub_h + 2)},
        {kNoIcon, "Metronome", "", 300, title_h},  // an empty subtitle adds nothing
        {kNoIcon, "Metronome", "Clicks on every beat", 300, title_h + sub_h + 2},
        // Too narrow: the text still wraps at 40 points.
        {kNoIcon, long_title, "", 30, height_of(ctx, long_title, kTitle, 40)},
        {kWorkflow, long_title, "", 30, height_of(ctx, long_title, kTitle, 40)},
        {kWorkflow, long_title, "", 126, std::max(24.0f, height_of(ctx, long_title, kTitle, 100))},
        // An id no painter knows is still an icon slot: only 230 means none.
        {Icon{240}, "Metronome", "", 326, 24},
        {Icon{240}, long_title, "", 126, std::max(24.0f, height_of(ctx, long_title, kTitle, 100))},
    };
    for (const auto& c : cases) {
      EXPECT_FLOAT_EQ(settings_row::measure(ui, t, c.icon, c.title, c.subtitle, c.width), c.height)
          << c.title << " / " << c.subtitle << " at " << c.width;
    }
    // If the long title fitted on one line at 40 points, the narrow cases would say nothing about
    // wrapping.
    EXPECT_GT(height_of(ctx, long_title, kTitle, 40), title_h) << "the long title does wrap";
  });
}

// Measures and shows the same row in one child, so the painted height can be held against the
// measured one.
TEST(SettingsRowShow, IconCellThenTheTextColumnCentredInTheRow) {
  KitFrame kf;
  gui_core::Response row;
  float measured = 0;
  kf.idle([&](Ui& root) {
    root.child({{10, 20}, {400, 300}}, [&](Ui& ui) {
      measured = settings_row::measure(ui, kf.theme, kWorkflow, "Metronome", "Clicks on every beat", 326);
      row = settings_row::show(ui, kf.theme, kWorkflow, "Metronome", "Clicks on every beat", 326);
    });
  });
  const Theme& t = kf.theme;
  // The row takes the 326 points it was given, ending at 10 + 326 = 336, and not the child's full
  // 400.
  EXPECT_EQ(row.rect, (Rect{{10, 20}, {336, 20 + measured}}));
  const auto shapes = kf.shapes();
  const auto texts = of_kind<TextShape>(shapes);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].galley->text, "Metronome");
  EXPECT_EQ(texts[0].override_color, t.text);
  EXPECT_EQ(texts[1].override_color, t.text_muted);
  EXPECT_FLOAT_EQ(texts[0].pos.x, 10 + 16 + 10) << "after the 16-point icon cell and 10 points of spacing";
  EXPECT_FLOAT_EQ(texts[1].pos.y, texts[0].pos.y + texts[0].galley->size().y + 2);
  // Height of both texts with the gap between them. Half of what the row has left over lies above
  // the title; when the text is taller than the icon nothing is left over and the title starts at
  // the row's top.
  const float column = texts[1].pos.y + texts[1].galley->size().y - texts[0].pos.y;
  EXPECT_NEAR(texts[0].pos.y - 20, (measured - column) / 2, 1e-3);
  // The icon's strokes stay in the 15 x 15 square centred in the cell.
  const Rect square{{10.5f, 20 + measured / 2 - 7.5f}, {25.5f, 20 + measured / 2 + 7.5f}};
  const auto paths = of_kind<PathShape>(shapes);
  // Without a path the loop below would pass without checking anything.
  ASSERT_FALSE(paths.empty());
  for (const auto& p : paths) {
    EXPECT_TRUE(p.stroke.color == t.accent_strong || p.fill == t.accent_strong);
    for (const Vec2 v : p.points) EXPECT_TRUE(square.expand(1.0f).contains(v)) << v.x << "," << v.y;
  }
}

TEST(SectionBlock, CaptionTitleIconDescriptionAndDivider) {
  KitFrame kf;
  gui_core::Response block;
  Rect trailing;
  kf.idle([&](Ui& root) {
    root.child({{0, 0}, {500, 400}}, [&](Ui& ui) {
      SectionBlockOptions o;
      o.caption = "Audio";
      o.description = "Where the sound goes";
      o.title = "Output";
      o.icon = kWorkflow;
      o.divider = true;
      // The callback receives the title row's own Ui, and the rectangle it allocates shows where
      // the block placed that content.
      block = section_block::show(ui, o, [&](Ui& row) { trailing = row.allocate({40, 28}, gui_core::Sense::hover()).rect; });
    });
  });
  const Theme& t = kf.theme;
  const auto shapes = kf.shapes();
  const auto texts = of_kind<TextShape>(shapes);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].galley->text, "AUDIO");
  EXPECT_EQ(texts[0].override_color, t.accent_strong);
  EXPECT_EQ(texts[0].galley->sections[0].font.size, 10.5f);
  EXPECT_EQ(texts[1].galley->text, "Output");
  EXPECT_EQ(texts[1].galley->sections[0].font.size, 15.5f);
  // Read from the style because the icon cell and the title are separated by the ordinary item
  // spacing. The cell is 14 points wide here, against 16 in a settings row.
  const float gap = kf.ctx.style()->spacing.item_spacing.x;
  EXPECT_FLOAT_EQ(texts[1].pos.x, 14 + gap + 2) << "icon cell, spacing and 2 points";
  EXPECT_EQ(texts[2].galley->text, "Where the sound goes");
  EXPECT_EQ(texts[2].override_color, t.text_muted);
  EXPECT_FLOAT_EQ(trailing.max.x, 500) << "the trailing content sits on the right";
  EXPECT_FLOAT_EQ(texts[1].pos.y + texts[1].galley->size().y / 2, trailing.center().y);
  // The closing line: 6 points under the description, across the block.
  const auto& line = std::get<PathShape>(shapes.back().kind);
  const float below = texts[2].pos.y + texts[2].galley->size().y + 2 + 6;
  // A 1-point stroke centred on the half point covers exactly below to below + 1, which is also
  // where the block ends.
  EXPECT_EQ(line.points, (std::vector<Vec2>{{0, below + 0.5f}, {500, below + 0.5f}}));
  EXPECT_EQ(line.stroke, (gui_core::Stroke{1.0f, t.border}));
  EXPECT_FLOAT_EQ(block.rect.max.y, below + 1);
}

TEST(SectionBlock, TitleAndIconOnlyIsOneRowWithoutALine) {
  for (const bool large : {false, true}) {
    KitFrame kf;
    SectionBlockOptions o;
    o.title = "Workflow";
    o.icon = kWorkflow;
    o.large = large;
    kf.idle([&](Ui& ui) { section_block::show(ui, o); });
    const auto shapes = kf.shapes();
    const auto texts = of_kind<TextShape>(shapes);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].galley->sections[0].font.size, large ? 22.0f : 15.5f);
    // A divider would show up here as a path in the border colour.
    for (const auto& p : of_kind<PathShape>(shapes)) {
      EXPECT_TRUE(p.stroke.color == kf.theme.accent_strong || p.fill == kf.theme.accent_strong) << "only the icon";
    }
  }
}

// The child starts at x = 0, so the title's position is the width of what precedes it: nothing for
// kNoIcon, otherwise the 14-point cell, the spacing and 2 points.
TEST(SectionBlock, OnlyIcon230LeavesOutTheIconCell) {
  const std::pair<Icon, bool> cases[] = {{kWorkflow, true}, {Icon{240}, true}, {kNoIcon, false}};
  for (const auto& [icon, cell] : cases) {
    KitFrame kf;
    SectionBlockOptions o;
    o.title = "Workflow";
    o.icon = icon;
    kf.idle([&](Ui& root) { root.child({{0, 0}, {500, 400}}, [&](Ui& ui) { section_block::show(ui, o); }); });
    const auto texts = of_kind<TextShape>(kf.shapes());
    ASSERT_EQ(texts.size(), 1u);
    const float gap = kf.ctx.style()->spacing.item_spacing.x;
    EXPECT_FLOAT_EQ(texts[0].pos.x, cell ? 14 + gap + 2 : 0) << static_cast<int>(icon);
  }
}

// The large variant changes the caption's colour from accent_strong to text_muted but still
// upper-cases it.
TEST(SectionBlock, LargeCaptionsAreMuted) {
  KitFrame kf;
  SectionBlockOptions o;
  o.caption = "Legend";
  o.title = "About";
  o.large = true;
  kf.idle([&](Ui& ui) { section_block::show(ui, o); });
  const auto texts = of_kind<TextShape>(kf.shapes());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].galley->text, "LEGEND");
  EXPECT_EQ(texts[0].override_color, kf.theme.text_muted);
}

TEST(SectionBlockUpperCase, ScriptsOfTheKitsLanguages) {
  // The result can have more letters than the input, as ß becomes SS. An invalid byte does not
  // stop the conversion of the letters after it. The literals are split after a hex escape because
  // the a that follows would otherwise be read as another hex digit.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Audio", "AUDIO"},           {"straße", "STRASSE"},     {"équipe à côté", "ÉQUIPE À CÔTÉ"},
      {"ñandú", "ÑANDÚ"},           {"аудио ёж", "АУДИО ЁЖ"},   {"łódź", "ŁÓDŹ"},
      {"日本語 ok", "日本語 OK"},   {"\xff" "a", "\xff" "A"},   {"", ""},
      // Bytes that are not UTF-8 stay as they are.
      {"\xC0\x80" "a", "\xC0\x80" "A"}, {"\xF8\x80\x80\x80", "\xF8\x80\x80\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(section_block::upper_case(in), out) << in;
}

TEST(Divider, VerticalAndHorizontalLines) {
  KitFrame kf;
  gui_core::Response v;
  kf.idle([&](Ui& root) {
    root.child({{0, 0}, {300, 100}}, [&](Ui& ui) {
      v = divider::vertical(ui);
      divider::horizontal(ui);
    });
  });
  const Theme& t = kf.theme;
  EXPECT_EQ(v.rect, (Rect{{0, 0}, {13, 18}}));
  const auto lines = of_kind<PathShape>(kf.shapes());
  ASSERT_EQ(lines.size(), 2u);
  // The line stands in the middle of the 13-point width and stops 1 point short of both ends of
  // the 18-point height.
  EXPECT_EQ(lines[0].points, (std::vector<Vec2>{{6.5f, 1}, {6.5f, 17}}));
  EXPECT_EQ(lines[0].stroke, (gui_core::Stroke{1.0f, t.border}));
  // The horizontal line follows the 18-point vertical divider and one item spacing; the half point
  // centres its stroke.
  const float y = 18 + kf.ctx.style()->spacing.item_spacing.y + 0.5f;
  EXPECT_EQ(lines[1].points, (std::vector<Vec2>{{0, y}, {300, y}}));
  EXPECT_EQ(lines[1].stroke, (gui_core::Stroke{1.0f, color::scale_linear(t.border, 0.55f)}));
}

}  // namespace
}  // namespace arvel_kit
