/*
 * Checks the callout at three levels: the layout numbers from callout::plan, the shapes and texts
 * a headless frame paints, and the response to clicks. CalloutFixture holds the options and draws
 * the callout at (20, 20) through KitFrame; a test changes the options, calls frame(), then reads
 * the response, the theme and the shapes of that latest frame. Text positions come from the
 * painted shapes, so a frame must have run before a text is looked up or clicked.
 */
#include "arvel_kit/components/callout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arvel_kit/primitives/paint.hpp"
#include "kit_frame.hpp"
#include "recorded_shapes.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::Id;
using gui_core::PathShape;
using gui_core::Rect;
using gui_core::RectShape;
using gui_core::TextShape;
using gui_core::Vec2;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using testing::KitFrame;

// A callout in a region `width` points wide (the frame takes 28 of it).
struct CalloutFixture {
  explicit CalloutFixture(float region_width, Appearance appearance = Appearance::Dark)
      : kf(appearance), width(region_width) {
    options.message = "Export failed";
    options.body = "The folder is read-only.";
    options.dismiss_label = "Dismiss";
    options.id = Id::from_str("tbx-error-callout");
  }
  KitFrame kf;
  float width;
  CalloutOptions options;
  CalloutResponse response;

  // The response is overwritten whenever the body runs, so it describes the latest pass and a flag
  // from an earlier frame does not linger.
  void frame(std::vector<gui_core::Event> input = {}) {
    kf.frame(std::move(input), [&](gui_core::Ui& root) {
      root.child(Rect::from_min_size({20, 20}, {width, 400}), [&](gui_core::Ui& ui) {
        response = callout::show(options, ui);
      });
    });
  }
  Rect text_rect(std::string_view wanted) const { return test_support::text_rect(kf.ctx, wanted); }
  // Discs of radius 11 (the painter's circles have 24 points): the tint
  // behind the wide icon.
  std::size_t tinted_circles() const {
    std::size_t n = 0;
    for (const auto& p : testing::of_kind<PathShape>(kf.shapes())) {
      if (!p.closed || p.points.size() != 24 || p.fill.a == 0) continue;
      // Points 0 and 12 of 24 lie opposite each other, so with the first point at angle zero their
      // distance in x is the diameter.
      const float r = (p.points[0].x - p.points[12].x) / 2.0f;
      if (std::abs(r - 11.0f) < 0.01f) ++n;
    }
    return n;
  }
  std::optional<TextShape> text(std::string_view wanted) const { return test_support::find_text(kf.ctx, wanted); }
  std::vector<gui_core::Event> click(Vec2 at) { return {move(at), press(at), release(at)}; }
};

TEST(CalloutPlan, ActionWidthTextWidthAndLayoutChoice) {
  struct Case {
    float available;
    std::optional<float> label;
    bool dismissible;
    CalloutLayout plan;
  };
  // The text width is the available width less 30 for the icon cell and 30 more with a dismiss
  // button: 400 - 30 - 30 = 340. An action is its label plus 22 but at least 76 wide, so 30 gives
  // 76 and 80 gives 102. The last flag turns at 88 points of text: 118 - 30 = 88 is wide, 117
  // gives 87 and is narrow. NaN counts as 1 point, like -5: 1 - 30 = -29.
  const Case cases[] = {
      {300, 30.0f, true, {76, 30, 240, false, true}},   // 240 - 86 < 170: action below
      {400, 30.0f, true, {76, 30, 340, true, true}},    // inline beside the dismiss button
      {400, 80.0f, false, {102, 0, 370, true, true}},   // label + 22
      {117, std::nullopt, false, {0, 0, 87, true, false}},
      {118, std::nullopt, false, {0, 0, 88, true, true}},
      {147, std::nullopt, true, {0, 30, 87, true, false}},
      {148, std::nullopt, true, {0, 30, 88, true, true}},
      {-5, std::nullopt, false, {0, 0, -29, true, false}},  // at least 1 point is available
      {std::numeric_limits<float>::quiet_NaN(), 10.0f, false, {76, 0, -29, false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(callout::plan(c.available, c.label, c.dismissible), c.plan) << c.available;
  }
}

TEST(CalloutLayout, TheActionGoesInlineOnlyWhenThereIsRoom) {
  struct Case {
    float inner;
    bool inline_action;
  };
  for (const auto& c : {Case{300.0f, false}, Case{400.0f, true}}) {
    // The 28 is added because the frame takes it off again: 328 leaves the 300 and 428 the 400 of
    // the plan cases.
    CalloutFixture f(c.inner + 28.0f);
    f.options.dismissible = true;
    f.options.action_label = "Retry";
    f.frame();
    const Rect message = f.text_rect("Export failed");
    const Rect body = f.text_rect("The folder is read-only.");
    const Rect action = f.text_rect("Retry");
    // text_rect gives an empty rectangle for text that was not painted, so the comparisons below
    // mean something only after this check.
    ASSERT_TRUE(message.is_positive() && action.is_positive());
    EXPECT_GT(action.min.x, message.max.x) << "right-aligned";
    if (c.inline_action) {
      EXPECT_LT(action.max.y, body.min.y) << "beside the text";
    } else {
      EXPECT_GT(action.min.y, body.max.y + 8.0f) << "in its own row under the text";
    }
  }
}

TEST(CalloutLayout, NarrowLayoutStacksTheMessageUnderTheIcon) {
  // 100 points inside leave 100 - 30 = 70 for the text, under the 88 the wide layout needs.
  CalloutFixture f(100.0f + 28.0f);
  f.frame();
  const Rect message = f.text_rect("Export failed");
  ASSERT_TRUE(message.is_positive());
  EXPECT_FLOAT_EQ(message.min.x, 20.0f + 14.0f) << "no icon cell beside it";
  EXPECT_GE(message.min.y, 20.0f + 11.0f + 18.0f + 4.0f);
  EXPECT_EQ(f.tinted_circles(), 0u) << "the narrow icon has no disc";
}

TEST(CalloutPaint, ColoursByToneAndTheme) {
  struct Case {
    Tone tone;
    Appearance appearance;
    std::size_t circles;
  };
  const Case cases[] = {
      {Tone::Neutral, Appearance::Dark, 0}, {Tone::Neutral, Appearance::Light, 0},
      {Tone::Danger, Appearance::Dark, 1},  {Tone::Warning, Appearance::Light, 1},
  };
  for (const auto& c : cases) {
    CalloutFixture f(400.0f, c.appearance);
    f.options.tone = c.tone;
    f.frame();
    const Theme& t = f.kf.theme;
    Color32 fill = t.surface;
    Color32 stroke = color::mix(t.surface, t.border, 0.35f);
    if (c.tone != Tone::Neutral) {
      const Color32 tc = theme::tone_color(t, c.tone);
      fill = color::mix(t.raised, tc, t.dark ? 0.09f : 0.055f);
      // The tinted stroke is mixed from the fill computed just above, not from the raised colour,
      // so the order of these two lines matters.
      stroke = color::mix(fill, tc, t.dark ? 0.18f : 0.14f);
    }
    const auto rects = testing::of_kind<RectShape>(f.kf.shapes());
    const auto frame = std::find_if(rects.begin(), rects.end(), [](const RectShape& r) {
      return r.radius == gui_core::CornerRadius::same(8) && r.rect.min == Vec2{20, 20};
    });
    ASSERT_NE(frame, rects.end());
    EXPECT_EQ(frame->fill, fill);
    EXPECT_EQ(frame->stroke, (gui_core::Stroke{1.0f, stroke}));
    EXPECT_FLOAT_EQ(frame->rect.width(), 400.0f);
    EXPECT_EQ(f.tinted_circles(), c.circles) << static_cast<int>(c.tone);
    const std::optional<TextShape> body = f.text("The folder is read-only.");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->override_color, color::mix(t.text, t.text_muted, 0.62f));
  }
}

TEST(CalloutEvents, DismissAndActionAreReportedForTheirPassOnly) {
  CalloutFixture f(428.0f);
  f.options.dismissible = true;
  f.options.action_label = "Retry";
  f.frame();
  EXPECT_FALSE(f.response.dismissed);
  EXPECT_FALSE(f.response.action_clicked);

  const Rect action = f.text_rect("Retry");
  f.frame(f.click(action.center()));
  EXPECT_TRUE(f.response.action_clicked);
  EXPECT_FALSE(f.response.dismissed);
  f.frame();
  EXPECT_FALSE(f.response.action_clicked);

  // The dismiss button is the rightmost 24 points of the first row.
  const Vec2 dismiss{20.0f + 428.0f - 14.0f - 12.0f, action.center().y};
  // The x is 20 + 428 - 14 - 12 = 422, the middle of the button; the action's y serves because
  // with 400 points inside both share the first row.
  f.frame(f.click(dismiss));
  EXPECT_TRUE(f.response.dismissed);
  EXPECT_FALSE(f.response.action_clicked);
  f.frame();
  EXPECT_FALSE(f.response.dismissed);
}

}  // namespace
}  // namespace arvel_kit
