// The progress dialog on a headless window: when a cancel is reported (and
// that it is reported once, also from a discarded pass), the smoothed
// fraction, the texts it falls back to and the step markers.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../components/kit_frame.hpp"
#include "../components/recorded_shapes.hpp"
#include "arvel_kit/dialogs/progress.hpp"

namespace arvel_kit {
namespace {

using gui_core::Event;
using gui_core::Key;
using gui_core::PathShape;
using gui_core::Rect;
using gui_core::RectShape;
using gui_core::TextShape;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using test_support::painted_text;
using testing::KitFrame;

// Shows one progress dialog and keeps the answer of each pass, which makes it possible to tell a
// cancel reported in a discarded pass from one reported in the pass that is shown.
struct ProgressFixture {
  explicit ProgressFixture(bool reduced_motion = true) : f(Appearance::Dark, reduced_motion) {
    o.id = gui_core::Id::from_str("tbx-busy-modal");
    o.title = "Transcribing";
    o.width = 480.0f;
    o.progress = 0.5f;
    o.elapsed = 65.0f;
    o.icon = 57;
  }
  KitFrame f;
  ProgressDialogOptions o;
  std::vector<bool> passes;  // the result of every pass of the last frame

  // The list is cleared before the frame, so it holds one entry per pass of this frame only.
  gui_core::FrameOutput& frame(std::vector<Event> events = {}) {
    passes.clear();
    return f.frame(std::move(events), [&](Ui& root) { passes.push_back(progress::present(root.ctx(), o)); });
  }
  bool cancelled() const { return std::count(passes.begin(), passes.end(), true) > 0; }
  // Finds the target through the text painted last, so a frame that shows the label must have run
  // before.
  Vec2 centre_of(std::string_view wanted) const { return test_support::text_rect(f.ctx, wanted).center(); }
  // The card: the sheet's raised fill with its 12-point corners.
  Rect card() const {
    // The first shape that matches wins. The blur test keeps out soft shapes such as a shadow with
    // the same corners.
    for (const auto& r : testing::of_kind<RectShape>(f.shapes()))
      if (r.radius == gui_core::CornerRadius::same(12) && r.fill == f.theme.raised && r.blur == 0.0f) return r.rect;
    return Rect::nothing();
  }
  // The button's corner is 40 in from the right edge and 10 down; 14 more in each direction
  // reaches the middle of a 28-point square.
  Vec2 close_button() const {
    const Rect c = card();
    return {c.max.x - 40.0f + 14.0f, c.min.y + 10.0f + 14.0f};
  }
  std::vector<Event> click(Vec2 at) { return {move(at), press(at), release(at)}; }
};

// Tries each way to cancel in the three states. The click on the close slot is also sent when no
// cancel is possible, to show that the spot does nothing then.
TEST(ProgressDialogCancel, OnlyWhileCancellableAndNotCancelling) {
  struct Case {
    const char* what;
    bool cancellable;
    bool cancelling;
    // by_escape is looked at first, so by_footer matters only when it is false.
    bool by_escape;  // else the footer's button, else the close button
    bool by_footer;
    bool cancels;
  };
  const Case cases[] = {
      {"neither: Escape", false, false, true, false, false},
      {"neither: close slot", false, false, false, false, false},
      {"cancellable: Escape", true, false, true, false, true},
      {"cancellable: close button", true, false, false, false, true},
      {"cancellable: footer button", true, false, false, true, true},
      {"cancelling: Escape", true, true, true, false, false},
      {"cancelling: close slot", true, true, false, false, false},
  };
  for (const Case& c : cases) {
    ProgressFixture p;
    p.o.cancellable = c.cancellable;
    p.o.cancelling = c.cancelling;
    // Two frames come first, because the click targets are read from what has been painted.
    p.frame();
    p.frame();
    std::vector<Event> input;
    if (c.by_escape) {
      input = {key(Key::Escape)};
    } else if (c.by_footer) {
      input = p.click(p.centre_of("Cancel"));
    } else {
      input = p.click(p.close_button());
    }
    p.frame(std::move(input));
    EXPECT_EQ(p.cancelled(), c.cancels) << c.what;
    p.frame();
    // A frame without input follows, so a cancel that stayed stored after being reported would
    // show up here.
    EXPECT_FALSE(p.cancelled()) << c.what << ": reported once";
    EXPECT_EQ(painted_text(p.f.ctx, "Cancelling\u2026"), c.cancelling) << c.what;
  }
}

// Escape arrives in the frame whose first pass is thrown away. The caller must not lose the cancel
// with that pass, so the first pass returns false and the second one true, and the next frame has
// a single pass that returns false.
TEST(ProgressDialogCancel, ACancelInTheDiscardedFirstPassIsReportedInTheNextPassOnce) {
  ProgressFixture p;
  p.o.cancellable = true;
  const gui_core::FrameOutput& out = p.frame({key(Key::Escape)});
  ASSERT_EQ(out.passes, 2u) << "the instant sheet measures itself first";
  EXPECT_EQ(p.passes, (std::vector<bool>{false, true}));
  p.frame();
  EXPECT_EQ(p.passes, (std::vector<bool>{false}));
}

// Motion is on here, since the smoothing is what is tested. The first fraction is taken as it is,
// and only later changes are animated.
TEST(ProgressDialogBar, FirstFractionShowsAtOnceThenGlides) {
  ProgressFixture p(false);
  p.frame();
  EXPECT_TRUE(painted_text(p.f.ctx, "50%")) << "no animation from 0";
  p.o.progress = 0.8f;
  p.frame();
  p.frame();
  // Two frames after the change the label is already off 50% but has not reached 80%, so the value
  // is under way.
  EXPECT_FALSE(painted_text(p.f.ctx, "80%"));
  EXPECT_FALSE(painted_text(p.f.ctx, "50%"));
  // Plenty of frames for the animation to end, so that the label shows the exact target.
  for (int i = 0; i < 120; ++i) p.frame();
  EXPECT_TRUE(painted_text(p.f.ctx, "80%")) << "it settles on the target";
}

// Texts made only of blanks count as missing: the message falls back to a default and the detail
// to the elapsed time, here 65 seconds shown as 1:05.
TEST(ProgressDialogText, FallbacksAndTheElapsedLine) {
  ProgressFixture p;
  p.o.message = "  ";
  p.o.subtitle = " ";
  p.o.detail = "\t";
  p.o.progress = std::numeric_limits<float>::quiet_NaN();
  p.frame();
  EXPECT_TRUE(painted_text(p.f.ctx, "Working\u2026"));
  EXPECT_TRUE(painted_text(p.f.ctx, "Elapsed"));
  EXPECT_TRUE(painted_text(p.f.ctx, "1:05"));
  EXPECT_TRUE(painted_text(p.f.ctx, "0%")) << "a fraction that is not a number counts as 0";
  // The blank strings must not be painted as texts of their own either.
  EXPECT_FALSE(painted_text(p.f.ctx, " "));
  EXPECT_FALSE(painted_text(p.f.ctx, "\t"));
}

// Recognises markers by their labels and connectors by their shape. The order pending, active,
// done puts no finished step before a connector, so neither line may take a colour other than the
// border's.
TEST(ProgressDialogSteps, MarkersAndConnectors) {
  ProgressFixture p(false);
  p.o.steps = {{"Decode", ProgressStepState::Pending},
               {"Separate", ProgressStepState::Active},
               {"Classify", ProgressStepState::Done}};
  p.frame();
  p.frame();
  const Theme& t = p.f.theme;
  EXPECT_TRUE(painted_text(p.f.ctx, "1"));
  EXPECT_FALSE(painted_text(p.f.ctx, "2")) << "the active step has a dot, not its number";
  EXPECT_FALSE(painted_text(p.f.ctx, "3")) << "a done step has a check";
  std::size_t connectors = 0;
  std::size_t pulse = 0;
  for (const PathShape& s : testing::of_kind<PathShape>(p.f.shapes())) {
    // A connector is an open, vertical path of two points. Comparing x exactly works because both
    // ends must share the same coordinate.
    if (!s.closed && s.points.size() == 2 && s.stroke.width == 1.2f && s.points[0].x == s.points[1].x) {
      EXPECT_EQ(s.stroke.color, t.border);
      ++connectors;
    }
    // The pulse is told apart from other closed outlines by its 24 points and its partly
    // transparent stroke.
    if (s.closed && s.points.size() == 24 && s.stroke.width == 1.2f && s.stroke.color.a < 255) ++pulse;
  }
  EXPECT_EQ(connectors, 2u) << "pending then active: both in the border colour";
  EXPECT_EQ(pulse, 1u) << "the active marker pulses";
}

}  // namespace
}  // namespace arvel_kit
