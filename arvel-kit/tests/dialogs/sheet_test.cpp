// The dialog sheet on a headless window: card limits, the measure pass of an
// instant sheet, dismissal (close button, Escape, click outside), the
// backdrop that keeps every click from the views beneath, the footer reserve
// and the painters around the card.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "../components/kit_frame.hpp"
#include "workspace.hpp"
#include "arvel_kit/components/modal/paint.hpp"
#include "arvel_kit/dialogs/surface/frame.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"

namespace arvel_kit {
namespace {

using gui_core::Event;
using gui_core::Key;
using gui_core::Rect;
using gui_core::Sense;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using testing::KitFrame;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The margin grows with the window: 1000 wide leaves 24 on each side, 300 leaves 12 and 150 leaves
// 6. Where the minimum width of 200 does not fit, the window decides, so 150 gives 138.
TEST(SheetLimits, CardWidthAndHeightFollowTheWindow) {
  struct Case {
    Vec2 window;
    float width;
    std::optional<float> max_height;
    CardLimits want;
  };
  // A width that is not a number means all the room there is, and such a height limit is ignored.
  // A limit of 90 is raised to 140.
  const Case cases[] = {
      {{1000, 700}, 520, std::nullopt, {520, 652}},
      {{1000, 700}, 100, std::nullopt, {200, 652}},
      {{1000, 700}, 2000, std::nullopt, {952, 652}},
      {{1000, 700}, kNaN, 90.0f, {952, 140}},
      {{1000, 700}, 520, kNaN, {520, 652}},
      {{300, 700}, 520, 400.0f, {276, 400}},
      {{150, 100}, 520, std::nullopt, {138, 92}},
      {{150, 100}, 10, std::nullopt, {138, 92}},
  };
  for (const Case& c : cases) {
    const CardLimits got = sheet::card_limits(c.window, c.width, c.max_height);
    EXPECT_FLOAT_EQ(got.width, c.want.width) << c.window.x << " wide, width " << c.width;
    EXPECT_FLOAT_EQ(got.height, c.want.height) << c.window.y << " high";
  }
}

TEST(SheetLimits, BodyLimitLeavesRoomForTheBandsAndNeverDropsBelow40) {
  // Besides the bands passed in, 4 more points are kept free: 652 - 22 - 20 - 4 = 606. The other
  // cases add the titled header's 71 and the footer's 58 to the same sum.
  EXPECT_FLOAT_EQ(sheet::body_height_limit(652, 0, 22, 20, 0), 606);   // bare, no footer
  EXPECT_FLOAT_EQ(sheet::body_height_limit(652, 0, 22, 16, 58), 552);  // bare, default footer reserve
  EXPECT_FLOAT_EQ(sheet::body_height_limit(652, 71, 14, 20, 0), 543);  // titled, header frame 70
  // The bands alone need more than 100 here, so the minimum of 40 applies although the body then
  // does not fit the card.
  EXPECT_FLOAT_EQ(sheet::body_height_limit(100, 71, 14, 16, 58), 40);
}

// One sheet over a click-counting workspace that fills the window.
struct SheetFixture {
  // Reduced motion keeps the entrance out of the way, so that positions are final after settle().
  KitFrame f{Appearance::Dark, true};
  SheetOptions o;
  bool shown = true;
  bool with_footer = false;
  float footer_row = 28.0f;
  float body_height = 100.0f;
  // Takes the int that the body returns. While the sheet is hidden it keeps the last response, so
  // dismissed is only meaningful after a frame that showed it.
  SheetResponse<int> last;
  testing::Workspace beneath;

  SheetFixture() {
    o.id = gui_core::Id::from_str("test-sheet");
    o.width = 400.0f;
    o.close_label = "Close";
  }

  // The workspace is drawn first, so the sheet lies above it and has to keep the input from it.
  gui_core::FrameOutput& frame(std::vector<Event> events = {}) {
    return f.frame(std::move(events), [&](Ui& root) {
      beneath.draw(root);
      if (!shown) return;
      auto body = [&](Ui& b) {
        // The body takes the full width offered, and body_height alone decides how tall the card
        // wants to be.
        b.allocate({b.available_size().x, body_height}, Sense::hover());
        // An arbitrary value that a test looks for in last.inner.
        return 7;
      };
      if (with_footer) {
        last = sheet::present(f.ctx, o, body, [&](Ui& footer) { footer.allocate({60, footer_row}, Sense::hover()); });
      } else {
        last = sheet::present(f.ctx, o, body);
      }
    });
  }
  // Shows the sheet until its area has a size and its position settled.
  void settle() {
    frame();
    frame();
  }
  // Moves, presses and releases within one frame, for tests that do not care about the steps in
  // between.
  std::vector<Event> click(Vec2 at) { return {move(at), press(at), release(at)}; }
};

// The height is the sum of 22 above the body, the body's 100 and 20 below it. The centre at 400,
// 300 is the middle of the window.
TEST(Sheet, BodyResultAndCentredCardRectangleAreReported) {
  SheetFixture s;
  s.settle();
  EXPECT_EQ(s.last.inner, 7);
  EXPECT_FALSE(s.last.dismissed);
  const Rect r = s.last.rect;
  EXPECT_FLOAT_EQ(r.width(), 400.0f);
  EXPECT_FLOAT_EQ(r.height(), 22.0f + 100.0f + 20.0f);
  EXPECT_NEAR(r.center().x, 400.0f, 0.5f);
  EXPECT_NEAR(r.center().y, 300.0f, 0.5f);
  EXPECT_FALSE(s.frame().repaint_after) << "a settled sheet asks for no frames";
}

// The discarded pass costs a second layout, so it must happen just once: not in the next frame,
// nor after the sheet was hidden for a frame and shown again.
TEST(Sheet, AnInstantSheetDiscardsOnlyItsFirstPass) {
  SheetFixture s;
  s.o.instant = true;
  // A copy, so the values can still be compared after further frames have run.
  const auto first = s.frame();
  EXPECT_EQ(first.passes, 2u);
  ASSERT_EQ(first.discard_reasons.size(), 1u);
  EXPECT_EQ(first.discard_reasons[0], sheet::kMeasureReason);
  EXPECT_NEAR(s.last.rect.center().y, 300.0f, 0.5f) << "the first frame shown is laid out and centred";
  EXPECT_NEAR(s.last.rect.center().x, 400.0f, 0.5f);
  EXPECT_EQ(s.frame().passes, 1u);
  s.shown = false;
  s.frame();
  s.shown = true;
  EXPECT_EQ(s.frame().passes, 1u) << "reopened, the area remembers its size";

  // Without instant, the sheet is not laid out twice in its first frame.
  SheetFixture plain;
  EXPECT_EQ(plain.frame().passes, 1u) << "a sheet with an entrance keeps its first pass";
}

// Press and release are given as offsets from the card's corner and sent in separate frames, so a
// press on the card followed by a release outside can be told from a real click outside.
TEST(Sheet, ClicksOutsideDismissOnlyWhenAllowedAndOnlyOutsideTheCard) {
  struct Case {
    const char* what;
    bool allowed;
    Vec2 press_offset;  // from the card's top-left corner
    Vec2 release_offset;
    bool dismissed;
  };
  // The point 0, 0 is the corner of the card's rectangle. It counts as inside, although the
  // rounded corner leaves it unpainted.
  const Case cases[] = {
      {"press and release on the scrim", true, {-50, -50}, {-50, -50}, true},
      {"on the scrim, not allowed", false, {-50, -50}, {-50, -50}, false},
      {"on the card's corner", true, {0, 0}, {0, 0}, false},
      {"inside the card", true, {100, 60}, {100, 60}, false},
      {"pressed on the card, released outside", true, {100, 60}, {-50, -50}, false},
  };
  for (const Case& c : cases) {
    SheetFixture s;
    s.o.close_on_click_outside = c.allowed;
    s.settle();
    // Copied before the press, so both points refer to the same settled card.
    const Vec2 at = s.last.rect.min;
    s.frame({move(at + c.press_offset), press(at + c.press_offset)});
    s.frame({move(at + c.release_offset), release(at + c.release_offset)});
    const bool seen = s.last.dismissed;
    EXPECT_EQ(seen, c.dismissed) << c.what;
  }
}

// Even before the sheet has been settled it has to block input: the click neither closes it nor
// falls through to the workspace.
TEST(Sheet, AClickInTheFirstPassNeverDismisses) {
  SheetFixture s;
  s.frame({move({10, 10}), press({10, 10}), release({10, 10})});
  EXPECT_FALSE(s.last.dismissed);
  EXPECT_EQ(s.beneath.clicks, 0) << "the workspace did not take it either";
}

// Sends two quick clicks, a drag that starts outside and a click on the card itself, none of which
// may reach the workspace.
TEST(Sheet, NoClickOrDragOutsideTheCardReachesTheWorkspace) {
  SheetFixture s;
  s.o.close_on_click_outside = false;
  s.settle();
  const Vec2 out{30, 30};
  s.frame(s.click(out));
  s.frame(s.click(out));
  s.frame({press(out)});
  s.frame({move({200, 200})});
  s.frame({release({200, 200})});
  s.frame(s.click(s.last.rect.center()));
  EXPECT_EQ(s.beneath.total(), 0);
  EXPECT_FALSE(s.last.dismissed);

  s.shown = false;
  // A frame without the sheet runs before the click, so the click meets a screen from which the
  // sheet has already gone.
  s.frame();
  s.frame(s.click(out));
  // This also proves that the earlier zero came from the sheet and not from a workspace that
  // cannot be clicked at that point.
  EXPECT_EQ(s.beneath.clicks, 1) << "the workspace takes clicks once the sheet is gone";
}

// Checks the answer together with the key presses left in the input. A sheet that does not react
// to Escape must leave the key for others, and one that reacts must remove it.
TEST(Sheet, EscapeDismissesUnlessAPopupIsOpenOrItIsNotWanted) {
  {
    SheetFixture s;
    s.settle();
    s.frame({key(Key::Escape)});
    EXPECT_TRUE(s.last.dismissed);
    EXPECT_EQ(testing::key_presses(s.f.ctx, Key::Escape), 0u) << "the sheet takes the press";
  }
  {
    SheetFixture s;
    s.settle();
    s.f.ctx.open_popup(gui_core::Id::from_str("a-select-list"));
    s.frame({key(Key::Escape)});
    EXPECT_FALSE(s.last.dismissed);
    EXPECT_EQ(testing::key_presses(s.f.ctx, Key::Escape), 1u) << "left for the popup";
  }
  {
    SheetFixture s;
    s.o.close_on_escape = false;
    s.settle();
    s.frame({key(Key::Escape)});
    EXPECT_FALSE(s.last.dismissed);
    EXPECT_EQ(testing::key_presses(s.f.ctx, Key::Escape), 1u);
  }
}

// Both sheets see the same input in the same pass, and the lower one is presented first. It must
// therefore hold back by itself, as the upper one has not had its turn yet.
TEST(Sheet, WithTwoSheetsOnlyTheTopmostReacts) {
  KitFrame f{Appearance::Dark, true};
  SheetOptions a;
  a.id = gui_core::Id::from_str("lower");
  a.width = 500.0f;
  // Copies the options and then changes the id, because two sheets with one id would share their
  // remembered state.
  SheetOptions b = a;
  b.id = gui_core::Id::from_str("upper");
  b.width = 300.0f;
  bool a_dismissed = false;
  bool b_dismissed = false;
  // Neither sheet is hidden after a dismissal, so the upper one is still on top for the click that
  // follows Escape.
  auto ui = [&](Ui&) {
    a_dismissed = sheet::present(f.ctx, a, [](Ui& body) { body.allocate({10, 40}, Sense::hover()); }).dismissed;
    b_dismissed = sheet::present(f.ctx, b, [](Ui& body) { body.allocate({10, 40}, Sense::hover()); }).dismissed;
  };
  f.idle(ui);
  f.idle(ui);
  f.frame({key(Key::Escape)}, ui);
  EXPECT_FALSE(a_dismissed);
  EXPECT_TRUE(b_dismissed);
  // The point 5, 5 is outside both cards, so only the order of the sheets can decide which one
  // reacts.
  f.frame({move({5, 5}), press({5, 5}), release({5, 5})}, ui);
  EXPECT_FALSE(a_dismissed);
  EXPECT_TRUE(b_dismissed);
}

// The button's place depends on the header kind, so each kind has its own target. The last block
// repeats the bare header without a button.
TEST(Sheet, TheCloseButtonsDismiss) {
  {
    SheetFixture s;
    s.o.header = SheetBare{true};
    s.settle();
    const Rect card = s.last.rect;
    // The middle of a 28-point button whose corner is 40 in from the right edge and 10 down.
    const Vec2 at{card.max.x - 40.0f + 14.0f, card.min.y + 10.0f + 14.0f};
    s.frame({move(at)});
    s.frame({press(at), release(at)});
    EXPECT_TRUE(s.last.dismissed);
  }
  {
    SheetFixture s;
    s.o.header = SheetTitled{205, Tone::Info, true, "Keyboard Shortcuts", std::string("Quick reference")};
    s.settle();
    const Rect card = s.last.rect;
    // At the right end of the header row: 16 in from the edge, 16 down.
    const Vec2 at{card.max.x - 16.0f - 14.0f, card.min.y + 16.0f + 14.0f};
    s.frame({move(at)});
    s.frame({press(at), release(at)});
    EXPECT_TRUE(s.last.dismissed);
    EXPECT_EQ(s.beneath.clicks, 0);
  }
  {
    SheetFixture s;
    s.o.header = SheetBare{false};
    s.settle();
    const Rect card = s.last.rect;
    // The same point as in the first block, as 40 - 14 = 26 and 10 + 14 = 24.
    const Vec2 at{card.max.x - 26.0f, card.min.y + 24.0f};
    s.frame(s.click(at));
    // Outside clicks cannot explain a dismissal here, because the point lies on the card.
    EXPECT_FALSE(s.last.dismissed) << "no button without close_button";
  }
}

TEST(SheetFooter, ReserveSettlesOnTheMeasuredHeight) {
  // Uses the fixture's id string, as the stored height is looked up by that id and the footer
  // salt.
  const gui_core::Id key = gui_core::Id::from_str("test-sheet").with(sheet::kFooterSalt);
  {
    SheetFixture s;
    s.with_footer = true;
    s.settle();
    // Nothing is stored while the footer fits the default reserve, so the lookup comes back empty.
    EXPECT_FALSE(sheet::load_footer_height(s.f.ctx, key)) << "a 40-point frame keeps the default 58";
    EXPECT_FALSE(s.frame().repaint_after);
  }
  SheetFixture s;
  s.with_footer = true;
  s.footer_row = 44.0f;  // frame 13 + 44 + 13 = 70
  // Far taller than the window, so the card is held at its height limit and a reserve that is too
  // small would push it past that limit.
  s.body_height = 2000.0f;
  const auto first = s.frame();
  // The stored value is the frame's 70 and 1 more. As the body was laid out with the old reserve,
  // the sheet asks for another frame.
  EXPECT_EQ(sheet::load_footer_height(s.f.ctx, key), 71.0f);
  EXPECT_TRUE(first.repaint_after);
  s.frame();
  s.frame();
  EXPECT_FALSE(s.frame().repaint_after) << "settled within a few frames";
  // Works out the limit for the fixture's window and width, so the test compares with the rule and
  // not with a fixed number.
  const CardLimits limits = sheet::card_limits({800, 600}, 400, std::nullopt);
  EXPECT_LE(s.last.rect.height(), limits.height + 0.5f) << "the card fits once the body makes room";
  // The lower bound catches the opposite mistake, a body that gives up more room than the footer
  // needs.
  EXPECT_GE(s.last.rect.height(), limits.height - 8.0f);
}

// First paints the scrim alone at several opacities, then shows a whole sheet to see that the
// scrim covers the window and takes its corners from it.
TEST(SheetPaint, ScrimFollowsTheThemeOpacityAndWindowCorners) {
  struct Case {
    bool dark;
    float opacity;
    // Empty when nothing at all may be painted.
    std::optional<std::uint8_t> alpha;
  };
  // Full strength is 128 in dark and 52 in light, multiplied by the opacity: half gives 64 and 26.
  // An opacity of 2 counts as 1. One close to zero, or not a number, paints nothing.
  const Case cases[] = {{true, 0.5f, 64}, {false, 0.5f, 26}, {true, 1.0f, 128}, {false, 2.0f, 52},
                        {true, 0.002f, std::nullopt}, {true, kNaN, std::nullopt}};
  for (const Case& c : cases) {
    KitFrame f;
    f.idle([&](Ui& root) {
      gui_core::Painter p = root.painter();
      modal::paint_scrim_rect(p, {{0, 0}, {400, 300}}, 10, c.dark, c.opacity);
    });
    const auto rects = testing::of_kind<gui_core::RectShape>(f.shapes());
    // The scrim is painted last in this frame, so it can only be the last rectangle.
    const bool painted = !rects.empty() && rects.back().rect == Rect{{0, 0}, {400, 300}};
    ASSERT_EQ(painted, c.alpha.has_value()) << c.opacity;
    if (c.alpha) {
      EXPECT_EQ(rects.back().fill.a, *c.alpha);
      EXPECT_EQ(rects.back().radius, gui_core::CornerRadius::same(10));
    }
  }
  for (const bool maximized : {false, true}) {
    KitFrame f{Appearance::Dark, true};
    gui_core::RawInput in;
    in.screen_size = {800, 600};
    in.maximized = maximized;
    // The first frame only measures the sheet.
    for (const double time : {1.0, 1.1}) {
      in.time = time;
      // The context is run directly because the maximized flag is set on the raw input, and the
      // theme is applied by hand in every pass.
      f.ctx.run(in, [&](Ui& root) {
        theme::apply_each_frame(f.request, root);
        SheetOptions o;
        o.id = gui_core::Id::from_str("s");
        sheet::present(f.ctx, o, [](Ui&) {});
      });
    }
    bool found = false;
    for (const auto& r : testing::of_kind<gui_core::RectShape>(f.shapes())) {
      // Found by its size and full strength, as the sheet paints other rectangles too.
      if (r.rect == Rect{{0, 0}, {800, 600}} && r.fill.a == 128) {
        found = true;
        // A maximized window has square corners, and a rounded scrim would leave its corners
        // uncovered.
        EXPECT_EQ(r.radius, gui_core::CornerRadius::same(maximized ? 0 : 10));
      }
    }
    EXPECT_TRUE(found);
  }
}

// Offset and strength grow with the progress while the blur stays fixed. In dark the offset is 6 +
// 4t, so t = 0.5 gives 8, and the alpha is 96t, which gives 48.
TEST(SheetPaint, ShadowFollowsTheSpringProgress) {
  struct Case {
    bool dark;
    float t;
    float dy;
    std::uint8_t alpha;
    float blur;
  };
  const Rect card{{100, 100}, {300, 200}};
  for (const Case& c : {Case{true, 1.0f, 10, 96, 28}, Case{true, 0.5f, 8, 48, 28}, Case{false, 0.5f, 6, 12, 24},
                        Case{false, 1.0f, 8, 24, 24}}) {
    const gui_core::Shape s = sheet::shadow_shape(card, 12, c.dark, c.t);
    const auto* r = std::get_if<gui_core::RectShape>(&s.kind);
    // Stops the test before r is dereferenced, as the shape might hold another kind.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->rect, card.translate({0, c.dy})) << c.t;
    EXPECT_EQ(r->fill, gui_core::Color32::from_rgba_premultiplied(0, 0, 0, c.alpha));
    EXPECT_FLOAT_EQ(r->blur, c.blur);
    EXPECT_EQ(r->radius, gui_core::CornerRadius::same(12));
  }
  // Up to 0.01, and for a value that is not a number, the result is an empty shape instead of an
  // invisible blurred rectangle.
  for (const float t : {0.01f, 0.0f, -1.0f, kNaN}) {
    EXPECT_TRUE(std::holds_alternative<gui_core::NoShape>(sheet::shadow_shape(card, 12, true, t).kind)) << t;
  }
}

// Paints at half strength in both themes. Only dark has the light line along the top edge.
TEST(SheetPaint, OutlineAndHighlightScaleWithTheSurfaceFade) {
  for (const bool dark : {true, false}) {
    KitFrame f{dark ? Appearance::Dark : Appearance::Light};
    f.idle([&](Ui& root) {
      gui_core::Painter p = root.painter();
      sheet::paint_outline(p, {{0, 0}, {300, 200}}, 12, f.theme, 0.5f);
    });
    const auto rects = testing::of_kind<gui_core::RectShape>(f.shapes());
    ASSERT_FALSE(rects.empty());
    const auto& outline = rects.back();
    EXPECT_EQ(outline.stroke.width, 1.0f);
    // The stroke lies inside the rectangle, so the outline does not make the card larger.
    EXPECT_EQ(outline.stroke_kind, gui_core::StrokeKind::Inside);
    EXPECT_EQ(outline.fill.a, 0);
    const auto lines = testing::of_kind<gui_core::PathShape>(f.shapes());
    if (dark) {
      EXPECT_EQ(outline.stroke.color.a, 128);
      ASSERT_EQ(lines.size(), 1u);
      // The line starts at x = 12, where the rounded corner ends, and one point below the top
      // edge.
      EXPECT_EQ(lines[0].points.front(), (Vec2{12, 1}));
      EXPECT_EQ(lines[0].stroke.color, testing::white_at(8));
    } else {
      EXPECT_EQ(outline.stroke.color, gui_core::Color32::from_rgba_unmultiplied(0x0F, 0x17, 0x2A, 12));
      EXPECT_TRUE(lines.empty());
    }
  }
}

// Checks the small pieces by the space they take up, each in a child area of its own so that they
// cannot influence one another.
TEST(SheetPieces, TileRadiusPillAndDividerSizes) {
  // The radius follows the size but stays between 8 and 16, as the tiles of 10 and 80 show.
  for (const auto& [size, radius] : {std::pair{34.0f, 8}, {38.0f, 9}, {50.0f, 12}, {80.0f, 16}, {10.0f, 8}}) {
    EXPECT_EQ(dialogs::icon_tile_radius(size), radius) << size;
  }
  KitFrame f;
  Rect pill;
  Rect divider;
  Rect tile;
  f.idle([&](Ui& root) {
    root.child({{10, 10}, {400, 300}}, [&](Ui& c) {
      pill::show(c, f.theme, "", Tone::Info);
      pill = c.min_rect();
    });
    // The area given has no width, yet the divider still takes up one point.
    root.child({{10, 400}, {10, 500}}, [&](Ui& c) {
      layout::divider(c, f.theme);
      divider = c.min_rect();
    });
    root.child({{500, 10}, {700, 300}}, [&](Ui& c) {
      // The last argument is the ring's fraction: a quarter, which is why its first point can be
      // checked against a known direction.
      tile = dialogs::icon_tile(c, f.theme, Icon{132}, Tone::Success, true, 50.0f, 0.25f);
    });
  });
  EXPECT_EQ(pill.size(), (Vec2{28, 22}));
  EXPECT_EQ(divider.size(), (Vec2{1, 1}));
  EXPECT_EQ(tile.size(), (Vec2{50, 50}));
  // The ring starts a quarter turn clockwise from the top: at the right.
  bool ring = false;
  for (const auto& path : testing::of_kind<gui_core::PathShape>(f.shapes())) {
    // The ring is recognised by its 17 points, so a change in how finely it is drawn also has to
    // be made here.
    if (path.points.size() != 17) continue;
    ring = true;
    // The ring's radius is 22 in a tile of 50, which leaves 3 points to the edge.
    EXPECT_NEAR(path.points.front().x, tile.center().x + 22.0f, 0.01f);
    EXPECT_NEAR(path.points.front().y, tile.center().y, 0.01f);
    EXPECT_FLOAT_EQ(path.stroke.width, 1.6f);
  }
  EXPECT_TRUE(ring);
}

}  // namespace
}  // namespace arvel_kit
