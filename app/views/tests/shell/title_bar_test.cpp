// The title bar on the real application object: the window gestures of its
// free space, the caption's mark and the close control, and its corners.

#include "app_views/shell/title_bar.hpp"
#include "arvel_kit/menu/menu_bar.hpp"
#include "shell_fixture.hpp"

namespace app::views {
namespace {

using gui_core::Rect;
using gui_core::RectShape;
using gui_core::Vec2;
using gui_core::WindowCommand;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using test_support::ShellFixture;
using C = state::Command;

// Sends pointer input at fixed points of the title bar and reads the result from the window
// commands of the frame, the recorded commands or the painted shapes. The headless window never
// changes its own state, so frame_with reports maximised and full screen as the platform would.
// Tests that click the bar in the application press Escape first, because the start screen is
// showing after open(). The TitleBarFrame tests at the end call window_title_bar directly in a
// small context, without the application.
class TitleBar : public ShellFixture {
 protected:
  // Builds the input by hand to set the two window states, then runs the application's logic and
  // drawing as a normal frame. An empty value means that the state is not known. The frame's
  // output is returned for its window commands.
  gui_core::FrameOutput frame_with(std::vector<gui_core::Event> events, std::optional<bool> maximized,
                                   std::optional<bool> fullscreen = std::nullopt) {
    gui_core::RawInput in = script_.input(std::move(events));
    in.maximized = maximized;
    in.fullscreen = fullscreen;
    return ctx_.run(std::move(in), [&](gui_core::Context& c) { app().logic(c); },
                    [&](gui_core::Ui& ui) { app().ui(ui); });
  }
  static bool sent(const gui_core::FrameOutput& out, WindowCommand::Kind kind) {
    return std::any_of(out.window_commands.begin(), out.window_commands.end(),
                       [&](const WindowCommand& c) { return c.kind == kind; });
  }
  // Finds the first rectangle painted at this place within the tolerance of near(). Those with a
  // fully transparent fill are skipped, so an outline over the same area is not taken for the
  // background.
  std::optional<RectShape> shape_at(const Rect& rect) const {
    for (const auto& [layer, shapes] : ctx_.shapes_in_paint_order())
      for (const gui_core::Shape& s : shapes)
        if (const auto* r = std::get_if<RectShape>(&s.kind); r != nullptr && near(r->rect, rect) && r->fill.a > 0)
          return *r;
    return std::nullopt;
  }
};

constexpr Vec2 kFreeSpace{700, 22};
constexpr Vec2 kMark{24, 19};
// Comes to x 1401.5 and is counted from the right edge, so it holds only for a window 1420 wide.
constexpr Vec2 kClose{1420 - 12 - 55 + 42 + 6.5F, 22};

TEST_F(TitleBar, DoubleClickingTheFreeSpaceTogglesMaximised) {
  open();
  key(gui_core::Key::Escape);
  frame_with({move(kFreeSpace)}, false);
  // A single click in a frame of its own; the same again in the next frame makes the double click.
  frame_with({press(kFreeSpace), release(kFreeSpace)}, false);
  auto out = frame_with({press(kFreeSpace), release(kFreeSpace)}, false);
  EXPECT_TRUE(sent(out, WindowCommand::Kind::Maximize));
  EXPECT_FALSE(sent(out, WindowCommand::Kind::Restore));

  // Without the pause the next press would continue the earlier clicks. These frames already
  // report the window as maximised, which is what turns the same gesture into Restore.
  for (int i = 0; i < 30; ++i) frame_with({}, true);  // past the double-click time
  frame_with({press(kFreeSpace), release(kFreeSpace)}, true);
  out = frame_with({press(kFreeSpace), release(kFreeSpace)}, true);
  EXPECT_TRUE(sent(out, WindowCommand::Kind::Restore));
}

TEST_F(TitleBar, ADragOnTheFreeSpaceMovesTheWindowButNotOneOnTheCaption) {
  open();
  key(gui_core::Key::Escape);
  struct Case {
    Vec2 from;
    bool moves;
  };
  // The same drag from two places: the free space must move the window, the mark must not.
  for (const Case c : {Case{kFreeSpace, true}, Case{kMark, false}}) {
    SCOPED_TRACE(testing::Message() << c.from.x);
    frame({move(c.from)});
    frame({press(c.from)});
    bool moved = false;
    // Moves by 4, 16, 28 and 40. The frame stands before the || so that it runs on every step;
    // with moved first, the rest of the drag would be skipped once the command was seen.
    for (float dx = 4; dx <= 40; dx += 12)
      moved = sent(frame({move({c.from.x + dx, c.from.y})}), WindowCommand::Kind::BeginMove) || moved;
    // Lets go, so that the next case does not begin with the button still down.
    frame({release({c.from.x + 40, c.from.y})});
    EXPECT_EQ(moved, c.moves);
  }
}

TEST_F(TitleBar, TheMarkRaisesOpenAboutAndTheCloseControlQuit) {
  open();
  key(gui_core::Key::Escape);
  click(kMark);
  EXPECT_EQ(raised<C::OpenAbout>(), 1u);
  EXPECT_EQ(app().ui_state().modal, state::ModalKind::About);
  // The about dialog is closed again before the close control is clicked.
  key(gui_core::Key::Escape);
  EXPECT_EQ(app().ui_state().modal, state::ModalKind::None);
  click(kClose);
  EXPECT_EQ(raised<C::Quit>(), 1u);
  EXPECT_TRUE(app().quit_confirmed());  // a clean project quits without asking
}

TEST_F(TitleBar, MaximisedOrFullScreenSquaresTheCorners) {
  open();
  const arvel_kit::MenuBarStyle style = arvel_kit::menu_bar::style_metrics(ctx_);
  // The background is looked up by its exact place: the full window width and the bar's height.
  const Rect bar{{0, 0}, {1420, shell::kTitleBarHeight}};
  struct Case {
    std::optional<bool> maximized, fullscreen;
    std::uint8_t radius;
  };
  // An unknown state is treated like an ordinary window and keeps the radius of 10; either state
  // alone is enough to bring it to 0.
  for (const Case c : {Case{std::nullopt, std::nullopt, 10}, Case{false, false, 10}, Case{true, false, 0},
                       Case{false, true, 0}}) {
    frame_with({}, c.maximized, c.fullscreen);
    const auto fill = shape_at(bar);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->fill, style.panel_fill);
    // Only the upper corners are ever rounded, as the lower ones meet the window's content.
    EXPECT_EQ(fill->radius, (gui_core::CornerRadius{c.radius, c.radius, 0, 0}));
  }
}

TEST(TitleBarFrame, WithoutChromeNeitherGesturesNorControls) {
  gui_core::Context ctx;
  // This window is 800 wide, so the free-space point at x 700 still lies inside it.
  gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {800, 600}};
  bool close = false;
  bool caption_ran = false;
  bool strip_ran = false;
  const auto draw = [&](gui_core::Ui& root) {
    // Overwritten in every frame, so each check of close speaks of the last frame only.
    close = shell::window_title_bar(
        root, arvel_kit::menu_bar::style_metrics(ctx), {}, {}, false, [&](gui_core::Ui&) { caption_ran = true; },
        [&](gui_core::Ui&) { strip_ran = true; });
  };
  script.frame({move(kFreeSpace)}, draw);
  script.frame({press(kFreeSpace), release(kFreeSpace)}, draw);
  const auto out = script.frame({press(kFreeSpace), release(kFreeSpace)}, draw);
  EXPECT_TRUE(out.window_commands.empty());
  EXPECT_FALSE(close);
  // Leaving out the chrome must not leave out the contents: both callbacks still run.
  EXPECT_TRUE(caption_ran && strip_ran);
  // The same sum as kClose for a width of 800, which gives x 781.5.
  const Vec2 close_at{800 - 12 - 55 + 42 + 6.5F, 22};
  script.frame({move(close_at)}, draw);
  script.frame({press(close_at), release(close_at)}, draw);
  EXPECT_FALSE(close);
}

TEST(TitleBarFrame, ADragCallbackTakesThePlaceOfTheWindowMove) {
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {800, 600}};
  int drags = 0;
  gui_core::FrameOutput out;
  const auto draw = [&](gui_core::Ui& root) {
    // Chrome is on here, so the drag would move the window if no callback were given.
    shell::window_title_bar(root, arvel_kit::menu_bar::style_metrics(ctx), [&] { ++drags; }, {}, true, {}, {});
  };
  script.frame({move(kFreeSpace)}, draw);
  script.frame({press(kFreeSpace)}, draw);
  for (float dx = 4; dx <= 40; dx += 12) {
    out = script.frame({move({kFreeSpace.x + dx, kFreeSpace.y})}, draw);
    EXPECT_TRUE(out.window_commands.empty());
  }
  // Four moves make one drag: the callback runs once for the gesture and not for each step.
  EXPECT_EQ(drags, 1);
}

}  // namespace
}  // namespace app::views
