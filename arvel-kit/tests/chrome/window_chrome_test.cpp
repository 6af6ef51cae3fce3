#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "../components/kit_frame.hpp"
#include "../components/recorded_shapes.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/window_chrome.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::CursorIcon;
using gui_core::PathShape;
using gui_core::Rect;
using gui_core::ResizeDirection;
using gui_core::Vec2;
using gui_core::WindowCommand;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using testing::black_at;
using testing::KitFrame;
using testing::of_kind;

// The circles' centres in an 800-point window whose title bar ends in the controls.
constexpr float kLeft = 800.0f - window_controls::kWidth;
constexpr Vec2 kMinimize{kLeft + 6.5f, 13.0f};
constexpr Vec2 kMaximize{kLeft + 27.5f, 13.0f};
constexpr Vec2 kClose{kLeft + 48.5f, 13.0f};

WindowControlTooltips english() { return window_controls::tooltips(CatalogLanguage::En); }

// A 26-point title bar with the controls at its right end, then the root
// frame as the application draws it.
struct Chrome {
  gui_core::Context ctx;
  ThemeRequest request = theme::make_request(Appearance::Dark, Accent::Blue, true, false);
  double time = 1.0;
  // What the window system reports.
  std::optional<bool> window_maximized;
  std::optional<bool> window_fullscreen;
  // What the title bar passes to the controls.
  bool maximized = false;
  bool window_focused = true;
  bool draw_controls = true;
  bool closed = false;
  std::optional<ResizeDirection> resized;
  bool with_callback = false;
  gui_core::FrameOutput last;

  Chrome() { ctx.set_a11y_active(true); }

  gui_core::FrameOutput& frame(std::vector<gui_core::Event> events) {
    closed = false;
    gui_core::RawInput in;
    in.time = time;
    in.screen_size = {800, 600};
    in.events = std::move(events);
    in.maximized = window_maximized;
    in.fullscreen = window_fullscreen;
    time += 1.0 / 60.0;
    last = ctx.run(std::move(in), [&](gui_core::Ui& root) {
      theme::apply_each_frame(request, root);
      if (draw_controls) {
        root.child({{kLeft, 0}, {800, 26}}, [&](gui_core::Ui& bar) {
          closed = window_controls::show(bar, menu_bar::style_metrics(bar.ctx()), maximized, window_focused, english());
        });
      }
      root_frame::paint_hairline(root.ctx());
      if (with_callback) {
        root_frame::edge_resize(root.ctx(), [&](ResizeDirection d) { resized = d; });
      } else {
        root_frame::edge_resize(root.ctx());
      }
    });
    return last;
  }
  // A click in two frames, after the pointer came to the point.
  gui_core::FrameOutput& click(Vec2 p) {
    frame({move(p)});
    frame({press(p)});
    return frame({release(p)});
  }
  std::vector<PathShape> paths() const { return of_kind<PathShape>(testing::all_shapes(ctx)); }
  // Closed paths filled with `c`: the circles and the glyph triangles.
  std::vector<PathShape> filled(Color32 c) const {
    std::vector<PathShape> out;
    for (const PathShape& p : paths())
      if (p.closed && p.fill == c) out.push_back(p);
    return out;
  }
  std::vector<PathShape> glyph_lines() const {
    std::vector<PathShape> out;
    for (const PathShape& p : paths())
      if (!p.closed && p.points.size() == 2 && p.stroke.color == black_at(145)) out.push_back(p);
    return out;
  }
  std::optional<std::string> label_of(WindowControlKind kind) const {
    const auto& nodes = ctx.a11y_nodes();
    const auto it = nodes.find(window_controls::control_id(kind));
    if (it == nodes.end()) return std::nullopt;
    return it->second.label;
  }
};

Vec2 centre_of(const PathShape& p) {
  Vec2 sum;
  for (const Vec2 v : p.points) sum = sum + v;
  return sum * (1.0f / static_cast<float>(p.points.size()));
}

TEST(WindowControls, CirclesTakeTheirColoursOnlyWhileTheWindowHasFocus) {
  struct Case {
    bool focused;
    Color32 minimize, maximize, close;
    std::uint8_t outline_alpha;
  };
  const Case cases[] = {
      {true, window_controls::kMinimize, window_controls::kMaximize, window_controls::kClose, 36},
      {false, window_controls::kUnfocused, window_controls::kUnfocused, window_controls::kUnfocused, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focused ? "focused" : "unfocused");
    Chrome ch;
    ch.window_focused = c.focused;
    ch.frame({move({400, 300})});
    std::vector<std::pair<float, Color32>> circles;
    for (const PathShape& p : ch.paths()) {
      if (p.closed && p.fill.a == 255) circles.emplace_back(centre_of(p).x, p.fill);
    }
    ASSERT_EQ(circles.size(), 3u);
    const std::pair<float, Color32> want[] = {{kMinimize.x, c.minimize}, {kMaximize.x, c.maximize}, {kClose.x, c.close}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(circles[i].first, want[i].first, 0.01f);
      EXPECT_EQ(circles[i].second, want[i].second);
    }
    std::size_t outlines = 0;
    for (const PathShape& p : ch.paths())
      if (p.closed && p.fill.a == 0 && p.stroke == gui_core::Stroke{0.75f, black_at(c.outline_alpha)}) ++outlines;
    EXPECT_EQ(outlines, 3u);
    EXPECT_TRUE(ch.glyph_lines().empty()) << "glyphs wait for the pointer";
    EXPECT_TRUE(ch.filled(black_at(145)).empty());
  }
}

TEST(WindowControls, HoverShowsEveryGlyphAndTheGreenOnePointsByTheMaximisedState) {
  struct Case {
    bool maximized;
    Vec2 first_triangle_corner;
    const char* tooltip;
  };
  const Case cases[] = {
      {false, {-2.45f, -0.55f}, "Maximize"},
      {true, {-0.55f, -2.45f}, "Restore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tooltip);
    Chrome ch;
    ch.maximized = c.maximized;
    ch.window_focused = false;  // hover shows glyphs with or without focus
    ch.frame({move(kMinimize)});
    ch.frame({});
    // Close has two lines, minimize one.
    const auto lines = ch.glyph_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].points[0], (kMinimize + Vec2{-2.65f, 0.0f}));
    EXPECT_EQ(lines[1].points[0], (kClose + Vec2{-2.25f, -2.25f}));
    EXPECT_EQ(lines[2].points[1], (kClose + Vec2{2.25f, -2.25f}));
    const auto triangles = ch.filled(black_at(145));
    ASSERT_EQ(triangles.size(), 2u);
    EXPECT_EQ(triangles[0].points[0], (kMaximize + c.first_triangle_corner));
    EXPECT_TRUE(triangles[0].stroke.is_empty());
    EXPECT_EQ(ch.label_of(WindowControlKind::Maximize), c.tooltip);
    EXPECT_EQ(ch.label_of(WindowControlKind::Close), "Close");
  }
}

TEST(WindowControls, ClicksMinimiseToggleMaximisedAndReportClose) {
  struct Case {
    Vec2 at;
    bool maximized;
    std::vector<WindowCommand> commands;
    bool closed;
  };
  const Case cases[] = {
      {kMinimize, false, {{WindowCommand::Kind::Minimize}}, false},
      {kMaximize, false, {{WindowCommand::Kind::Maximize}}, false},
      {kMaximize, true, {{WindowCommand::Kind::Restore}}, false},
      // The hit area reaches past the circle, into the window's corner.
      {kClose + Vec2{5.5f, 12.0f}, false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.x);
    Chrome ch;
    ch.maximized = c.maximized;
    const auto& out = ch.click(c.at);
    EXPECT_EQ(out.window_commands, c.commands);
    EXPECT_EQ(ch.closed, c.closed);
  }
}

TEST(WindowControls, TheFocusedControlShowsItsRingAndTakesEnter) {
  Chrome ch;
  ch.click(kMinimize);  // the click leaves the focus on it
  ch.frame({move({400, 300})});
  const Color32 ring = menu_bar::style_metrics(ch.ctx).selection_fill;
  auto rings = [&] {
    std::size_t n = 0;
    for (const PathShape& p : ch.paths())
      if (p.closed && p.stroke == gui_core::Stroke{1.5f, ring}) ++n;
    return n;
  };
  EXPECT_EQ(rings(), 1u);
  EXPECT_EQ(ch.glyph_lines().size(), 1u) << "the focused control shows its glyph";
  const auto& out = ch.frame({key(gui_core::Key::Enter)});
  EXPECT_EQ(out.window_commands, (std::vector<WindowCommand>{{WindowCommand::Kind::Minimize}}));
  EXPECT_EQ(testing::key_presses(ch.ctx, gui_core::Key::Enter), 0u) << "the key was consumed";

  ch.window_focused = false;
  ch.frame({});
  EXPECT_EQ(rings(), 0u);
}

TEST(WindowControls, AHeldButtonDarkensTheCircle) {
  Chrome ch;
  ch.frame({move(kClose)});
  ch.frame({press(kClose)});
  EXPECT_EQ(ch.filled(Color32{0xCC, 0x4C, 0x46, 0xCC}).size(), 1u);
  EXPECT_TRUE(ch.filled(window_controls::kClose).empty());
}

TEST(WindowControls, TooltipsComeFromTheKitCatalogue) {
  EXPECT_EQ(english(), (WindowControlTooltips{"Close", "Minimize", "Maximize", "Restore"}));
  const WindowControlTooltips de = window_controls::tooltips(CatalogLanguage::De);
  EXPECT_EQ(de.close, i18n::kit_text(CatalogLanguage::De, "window.close"));
  EXPECT_NE(de.close, "Close");
}

TEST(WindowControls, TheTooltipAppearsAfterTheHoverDelay) {
  Chrome ch;
  ch.maximized = true;
  ch.frame({move(kMaximize)});
  EXPECT_FALSE(test_support::painted_text(ch.ctx, "Restore"));
  for (int i = 0; i < 90; ++i) ch.frame({});
  EXPECT_TRUE(test_support::painted_text(ch.ctx, "Restore"));
}

TEST(EdgeResize, ZonesSetTheirCursorAndAPressStartsTheResize) {
  struct Case {
    Vec2 p;
    CursorIcon cursor;
    std::optional<ResizeDirection> direction;
  };
  const Case cases[] = {
      {{5, 20}, CursorIcon::ResizeHorizontal, ResizeDirection::West},
      {{795, 300}, CursorIcon::ResizeHorizontal, ResizeDirection::East},
      {{400, 3}, CursorIcon::ResizeVertical, ResizeDirection::North},
      {{400, 596}, CursorIcon::ResizeVertical, ResizeDirection::South},
      {{5, 5}, CursorIcon::ResizeNwSe, ResizeDirection::NorthWest},
      {{790, 590}, CursorIcon::ResizeNwSe, ResizeDirection::SouthEast},
      {{8, 590}, CursorIcon::ResizeNeSw, ResizeDirection::SouthWest},
      {{400, 300}, CursorIcon::Default, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.x) + ", " + std::to_string(c.p.y));
    Chrome ch;
    EXPECT_EQ(ch.frame({move(c.p)}).cursor, c.cursor);
    const auto& out = ch.frame({press(c.p)});
    std::vector<WindowCommand> want;
    if (c.direction) want.push_back({WindowCommand::Kind::BeginResize, *c.direction});
    EXPECT_EQ(out.window_commands, want);
  }
}

TEST(EdgeResize, TheCornerOutsideTheControlsGoesToTheCallback) {
  // 10 points from the right and the top, left of the controls' hit area.
  Chrome ch;
  ch.draw_controls = false;
  ch.with_callback = true;
  EXPECT_EQ(ch.frame({move({790, 10})}).cursor, CursorIcon::ResizeNeSw);
  EXPECT_TRUE(ch.frame({press({790, 10})}).window_commands.empty());
  EXPECT_EQ(ch.resized, ResizeDirection::NorthEast);
}

TEST(EdgeResize, TheControlsDrawnInThisPassKeepTheirPresses) {
  Chrome ch;
  for (const Vec2 p : {kClose + Vec2{6.0f, -12.0f}, kMinimize + Vec2{-10.0f, -12.0f}, kClose + Vec2{6.0f, 12.0f}}) {
    EXPECT_EQ(ch.frame({move(p)}).cursor, CursorIcon::Default) << p.x << ", " << p.y;
  }
  // The record of an earlier pass is not trusted: without the controls the edge resizes.
  ch.draw_controls = false;
  EXPECT_EQ(ch.frame({move(kClose + Vec2{6.0f, -12.0f})}).cursor, CursorIcon::ResizeNeSw);
}

TEST(EdgeResize, MaximisedFullScreenOrWithoutAPointerNothingHappens) {
  for (const int state : {0, 1, 2}) {
    Chrome ch;
    if (state == 0) ch.window_maximized = true;
    if (state == 1) ch.window_fullscreen = true;
    const Vec2 p{3, 300};
    std::vector<gui_core::Event> first{move(p)};
    std::vector<gui_core::Event> second{press(p)};
    if (state == 2) {
      first.push_back(gui_core::PointerGoneEvent{});
      second.push_back(gui_core::PointerGoneEvent{});
    }
    EXPECT_EQ(ch.frame(first).cursor, CursorIcon::Default) << state;
    EXPECT_TRUE(ch.frame(second).window_commands.empty()) << state;
  }
}

TEST(EdgeResize, ADragThatCrossesTheEdgeKeepsItsCursor) {
  KitFrame kf;
  auto frame = [&](std::vector<gui_core::Event> events) {
    return kf.frame(std::move(events), [&](gui_core::Ui& root) {
      root.interact({{100, 100}, {300, 300}}, gui_core::Id::from_str("handle"), gui_core::Sense::drags());
      root_frame::edge_resize(root.ctx());
    });
  };
  frame({move({200, 200})});
  frame({press({200, 200})});
  frame({move({150, 200})});
  ASSERT_TRUE(kf.ctx.is_dragging());
  EXPECT_EQ(frame({move({4, 200})}).cursor, CursorIcon::Default);
  EXPECT_TRUE(frame({release({4, 200})}).window_commands.empty());
  EXPECT_EQ(frame({move({4, 210})}).cursor, CursorIcon::ResizeHorizontal) << "after the drag the edge works again";
}

TEST(Hairline, FramesTheWindowUnlessMaximisedOrFullScreen) {
  for (const int state : {0, 1, 2}) {
    Chrome ch;
    if (state == 1) ch.window_maximized = true;
    if (state == 2) ch.window_fullscreen = true;
    ch.frame({});
    std::vector<gui_core::RectShape> lines;
    for (const auto& [layer, shapes] : ch.ctx.shapes_in_paint_order()) {
      if (layer != gui_core::LayerId{gui_core::Order::Foreground, gui_core::Id::from_str("kestrune-root-hairline")})
        continue;
      for (const auto& r : of_kind<gui_core::RectShape>(shapes)) lines.push_back(r);
    }
    if (state != 0) {
      EXPECT_TRUE(lines.empty()) << state;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rect, (Rect{{0.5f, 0.5f}, {799.5f, 599.5f}}));
    EXPECT_EQ(lines[0].radius, gui_core::CornerRadius::same(10));
    EXPECT_EQ(lines[0].fill.a, 0);
    EXPECT_EQ(lines[0].stroke, (gui_core::Stroke{1.0f, testing::white_at(26)}));
    EXPECT_EQ(lines[0].stroke_kind, gui_core::StrokeKind::Inside);
  }
}

TEST(ViewportBuilder, SetsTheTitleNoDecorationsAndTransparencyOnly) {
  const gui_core::WindowDescription d = window::viewport_builder("Tamborix");
  EXPECT_EQ(d.title, "Tamborix");
  EXPECT_EQ(d.decorations, false);
  EXPECT_EQ(d.transparent, true);
  EXPECT_FALSE(d.resizable || d.position || d.inner_size || d.min_inner_size);
}

}  // namespace
}  // namespace arvel_kit
