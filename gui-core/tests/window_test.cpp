/*
 * Tests how pointer positions and gestures become window actions, and how a window description
 * becomes shell options. Resize zones are computed purely from a size or rectangle and a point, so
 * they are checked without a context. Title bar gestures need scripted frames: the bar's response
 * goes to `title_bar_gestures`, and the commands come back in the frame's output. Ending a drag
 * from outside is tested on a plain widget, as the press is then still held and its release must
 * go unnoticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "gui_core/headless.hpp"
#include "gui_core/shell.hpp"
#include "gui_core/window.hpp"

namespace gui_core {
namespace {

using headless::move;
using headless::press;
using headless::release;
using headless::Script;
using D = ResizeDirection;

// Edges reach 7 points inwards: x = 7 is West and 7.5 is nothing. Corners are squares of 12, so
// (788, 595), 12 from the right and 5 from the bottom, is SouthEast, while 787 is one point too
// far and gives South. The controls' rectangle includes its border: y = 26 belongs to them, y = 27
// is East again.
TEST(WindowZones, PointsOfAnUnmaximisedWindowMapToTheirZones) {
  // The controls of a 26-point title bar at the right end of an 800 x 600 window.
  const std::vector<Rect> controls{{{745, 0}, {800, 26}}};
  struct Case {
    Vec2 p;
    std::optional<D> zone;
  };
  const Case cases[] = {
      {{5, 20}, D::West},           {{0, 300}, D::West},          {{7, 300}, D::West},
      {{7.5f, 300}, std::nullopt},  {{795, 300}, D::East},        {{792.5f, 300}, std::nullopt},
      {{400, 3}, D::North},         {{400, 597}, D::South},       {{400, 300}, std::nullopt},
      // Corners reach 12 points along each edge and win over the edges.
      {{12, 12}, D::NorthWest},     {{3, 590}, D::SouthWest},     {{12, 588}, D::SouthWest},
      {{790, 590}, D::SouthEast},   {{13, 3}, D::North},          {{3, 13}, D::West},
      {{788, 595}, D::SouthEast},   {{787, 595}, D::South},       {{700, 10}, std::nullopt},
      {{700, 5}, D::North},
      // The title bar's controls take their presses themselves, edges included.
      {{790, 10}, std::nullopt},    {{745, 3}, std::nullopt},     {{798, 26}, std::nullopt},
      {{798, 27}, D::East},         {{744, 3}, D::North},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hit_test_zone({800, 600}, c.p, false, controls), c.zone) << c.p.x << ", " << c.p.y;
  }
  // Without the controls the top-right corner resizes again.
  EXPECT_EQ(hit_test_zone({800, 600}, {790, 10}, false, {}), D::NorthEast);
}

// Every point here lies in an edge or corner zone of a normal window, so only the maximised flag
// can make the answer empty.
TEST(WindowZones, AMaximisedOrFullScreenWindowHasNoResizeZones) {
  for (const Vec2 p : {Vec2{0, 0}, Vec2{5, 300}, Vec2{799, 599}, Vec2{400, 2}}) {
    EXPECT_EQ(hit_test_zone({800, 600}, p, true, {}), std::nullopt) << p.x << ", " << p.y;
  }
}

// Distances count from the window's own edges: (105, 60) is 5 and 10 points from its corner and so
// falls in the 12-point square.
TEST(WindowZones, ZonesFollowTheWindowRectangle) {
  const Rect w{{100, 50}, {500, 350}};
  EXPECT_EQ(resize_zone(w, {105, 60}), D::NorthWest);
  EXPECT_EQ(resize_zone(w, {495, 200}), D::East);
  EXPECT_EQ(resize_zone(w, {300, 200}), std::nullopt);
}

// A 26-point title bar across an 800-point window.
struct TitleBar {
  Context ctx;
  Script script{ctx};
  // Returns only the window commands of this one frame, so an empty result means that these events
  // asked for nothing.
  std::vector<WindowCommand> frame(std::vector<Event> events) {
    return script
        .frame(std::move(events),
               [](Ui& ui) {
                 const Response bar = ui.interact({{0, 0}, {800, 26}}, Id::from_str("title"), Sense::click_and_drag());
                 title_bar_gestures(ui.ctx(), bar);
               })
        .window_commands;
  }
};

// From the press at (200, 10), the move to (204, 12) is about 4.5 points and still counts as a
// click; (215, 14) is about 15.5 and starts the drag. Further movement must not repeat the
// request.
TEST(TitleBar, ADragPastTheClickDistanceMovesTheWindowOnce) {
  TitleBar t;
  t.frame({move({200, 10})});
  EXPECT_TRUE(t.frame({press({200, 10})}).empty());
  EXPECT_TRUE(t.frame({move({204, 12})}).empty()) << "within the click distance";
  EXPECT_EQ(t.frame({move({215, 14})}), (std::vector<WindowCommand>{{WindowCommand::Kind::BeginMove}}));
  EXPECT_TRUE(t.frame({move({260, 30})}).empty()) << "one request per drag";
  EXPECT_TRUE(t.frame({release({260, 30})}).empty());
}

// The second click lands one point aside and still pairs with the first; the pair yields exactly
// one command.
TEST(TitleBar, ADoubleClickTogglesMaximisedAndASingleClickDoesNothing) {
  TitleBar t;
  t.frame({move({200, 10})});
  EXPECT_TRUE(t.frame({press({200, 10}), release({200, 10})}).empty());
  EXPECT_EQ(t.frame({press({201, 10}), release({201, 10})}),
            (std::vector<WindowCommand>{{WindowCommand::Kind::ToggleMaximize}}));
}

TEST(Dragging, StoppingADragLeavesTheWidgetWithoutAClickOrADragEnd) {
  Context ctx;
  Script s{ctx};
  Response last;
  auto ui = [&](Ui& root) { last = root.interact({{0, 0}, {100, 100}}, Id::from_str("knob"), Sense::click_and_drag()); };
  s.frame({move({50, 50})}, ui);
  s.frame({press({50, 50})}, ui);
  s.frame({move({70, 50})}, ui);
  EXPECT_TRUE(ctx.is_dragging());
  EXPECT_TRUE(last.dragged);
  // Called between two frames with the button still down, so the release that follows finds no
  // drag to end and must not be taken for a click either.
  ctx.stop_dragging();
  EXPECT_FALSE(ctx.is_dragging());
  s.frame({release({70, 50})}, ui);
  EXPECT_FALSE(last.drag_stopped);
  EXPECT_FALSE(last.clicked);
}

// A field left unset must give the same value as a default `ShellOptions`. The set ones are
// converted: `decorations` has the opposite sense of `borderless`, and the float sizes and
// position arrive as whole numbers.
TEST(WindowDescription, UnsetOptionsKeepTheShellDefaults) {
  const ShellOptions defaults;
  const ShellOptions plain = shell_options({});
  EXPECT_EQ(plain.title, defaults.title);
  EXPECT_EQ(plain.borderless, defaults.borderless);
  EXPECT_EQ(plain.width, defaults.width);
  EXPECT_EQ(plain.x, std::nullopt);

  WindowDescription d;
  d.title = "Tamborix";
  d.decorations = true;
  d.resizable = false;
  d.inner_size = Vec2{1420, 880};
  d.min_inner_size = Vec2{1020, 680};
  d.position = Vec2{10, 20};
  const ShellOptions o = shell_options(d);
  EXPECT_EQ(o.title, "Tamborix");
  EXPECT_FALSE(o.borderless);
  EXPECT_FALSE(o.resizable);
  EXPECT_EQ(std::pair(o.width, o.height), std::pair(1420, 880));
  EXPECT_EQ(std::pair(o.min_width, o.min_height), std::pair(1020, 680));
  EXPECT_EQ(o.x, 10);
  EXPECT_EQ(o.y, 20);
}

}  // namespace
}  // namespace gui_core
