// Panels: exact bands off the top and bottom with their frames, and a
// central panel whose content stays out of them.

#include <gtest/gtest.h>

#include "gui_core/headless.hpp"
#include "gui_core/panel.hpp"

namespace gui_core {
namespace {

using headless::move;
using headless::press;
using headless::release;
using headless::Script;

constexpr Color32 kTitleFill = Color32::from_rgb(10, 20, 30);
constexpr Color32 kStatusFill = Color32::from_rgb(40, 50, 60);
constexpr Color32 kPageFill = Color32::from_rgb(70, 80, 90);

// A window of a title bar, a status bar and a central page, placed in that order.
struct Window {
  Context ctx;
  Script s{ctx};
  Rect region = {{0, 0}, {800, 600}};
  std::array<Response, 3> panels;  // title, status, page
  std::array<Rect, 3> content;
  // Larger than the page's content area, which is 776 by 511 points in the default region, so the
  // block runs past it on purpose.
  Vec2 page_block{800, 1000};
  Response block;
  Response status_button;

  FrameOutput frame(std::vector<Event> events = {}) {
    return s.frame(std::move(events), [this](Ui& root) {
      root.child(region, [&](Ui& ui) {
        // The order of the three calls matters: the top and bottom panels each cut their band off
        // what is left of the region, and the central one takes the remainder.
        panels[0] = panel::top(ui, {Id::from_str("title"), 44, {{14, 12, 9, 9}, kTitleFill, {}, {10, 10, 0, 0}}},
                               [&](Ui& c) { content[0] = c.max_rect(); });
        panels[1] = panel::bottom(ui, {Id::from_str("status"), 29, {{14, 12, 0, 0}, kStatusFill, {}, {}}}, [&](Ui& c) {
          content[1] = c.max_rect();
          status_button = c.allocate_with_id(Id::from_str("status-button"), {60, 29}, Sense::clicks());
        });
        panels[2] = panel::central(ui, Id::from_str("page"), {{12, 12, 8, 8}, kPageFill, {}, {}}, [&](Ui& c) {
          content[2] = c.max_rect();
          block = c.allocate_with_id(Id::from_str("tall"), page_block, Sense::clicks());
          c.painter().rect_filled(block.rect, {}, Color32::white());
        });
      });
    });
  }
  // Joins the layers into one list in paint order, so a shape's place in the result tells what it
  // is painted over.
  std::vector<Shape> shapes() const {
    std::vector<Shape> out;
    for (const auto& [layer, list] : ctx.shapes_in_paint_order()) out.insert(out.end(), list.begin(), list.end());
    return out;
  }
};

TEST(Panels, TakeExactBandsAndTheCentralPanelTheRest) {
  Window w;
  w.frame();
  EXPECT_EQ(w.panels[0].rect, (Rect{{0, 0}, {800, 44}}));
  EXPECT_EQ(w.panels[1].rect, (Rect{{0, 571}, {800, 600}}));
  EXPECT_EQ(w.panels[2].rect, (Rect{{0, 44}, {800, 571}}));
  // The margins are given as left, right, top and bottom. For the title bar that makes x from 14
  // to 800 - 12 = 788 and y from 9 to 44 - 9 = 35.
  EXPECT_EQ(w.content[0], (Rect{{14, 9}, {788, 35}})) << "a 26-point row inside the title bar's margins";
  EXPECT_EQ(w.content[1], (Rect{{14, 571}, {788, 600}}));
  EXPECT_EQ(w.content[2], (Rect{{12, 52}, {788, 563}}));
  std::vector<std::pair<Rect, Color32>> fills;
  // The page's block is the one white fill and is left out, so what remains are the panel frames.
  // Their order is compared too, and it follows the order of the calls.
  for (const Shape& sh : w.shapes())
    if (const auto* r = std::get_if<RectShape>(&sh.kind); r != nullptr && r->fill != Color32::white())
      fills.emplace_back(r->rect, r->fill);
  const std::vector<std::pair<Rect, Color32>> want{
      {w.panels[0].rect, kTitleFill}, {w.panels[1].rect, kStatusFill}, {w.panels[2].rect, kPageFill}};
  EXPECT_EQ(fills, want);
}

TEST(Panels, TheCentralContentNeverReachesUnderTheBottomBar) {
  Window w;
  w.frame();
  w.frame();
  for (const Shape& sh : w.shapes()) {
    const auto* r = std::get_if<RectShape>(&sh.kind);
    if (r != nullptr && r->fill == Color32::white()) {
      EXPECT_LE(sh.clip.max.y, 571.0f) << "painted only above the bar";
    }
  }
  // The clicks below prove something only if the block really extends beneath the bar, hence a
  // fatal check.
  ASSERT_GT(w.block.rect.max.y, 600.0f) << "the page's content runs past the window";
  // This point is in the bar's band from 571 to 600 but to the right of its button, which ends at
  // x = 74. It also lies within the block's full rectangle, so only the clipping keeps the page
  // from taking the click.
  const Vec2 under_bar{400, 590};
  w.frame({move(under_bar)});
  w.frame({press(under_bar), release(under_bar)});
  EXPECT_FALSE(w.block.clicked) << "a click on the bar is not the page's";
  const Vec2 on_button = w.status_button.rect.center();
  w.frame({move(on_button)});
  w.frame({press(on_button), release(on_button)});
  EXPECT_TRUE(w.status_button.clicked);
  EXPECT_FALSE(w.block.clicked);
}

TEST(Panels, ARegionSmallerThanItsPanelsGivesOutWhatItHas) {
  Window w;
  // The title bar takes 44 of the 50 points, which leaves 6 of the 29 the status bar asks for and
  // nothing for the page. The page's vertical margins of 8 and 8 must not turn its content height
  // negative.
  w.region = {{0, 0}, {300, 50}};
  w.frame();
  EXPECT_EQ(w.panels[0].rect, (Rect{{0, 0}, {300, 44}}));
  EXPECT_EQ(w.panels[1].rect, (Rect{{0, 44}, {300, 50}})) << "the bottom panel gets what the top one left";
  EXPECT_EQ(w.panels[2].rect.height(), 0.0f);
  EXPECT_GE(w.content[2].height(), 0.0f);
}

}  // namespace
}  // namespace gui_core
