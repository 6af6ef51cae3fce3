/*
 * Runs a four-choice segmented control frame by frame with scripted input and checks selection,
 * focus, layout and painting. The fixture keeps the selected index between frames, draws the
 * control with it, and stores the response and the arrow presses still unclaimed afterwards.
 * Expected positions are worked out from measured label widths and the last response's rectangle,
 * so a frame has to run before a test can aim at a segment. Checks then read the fixture's state,
 * the painted shapes or the accessibility nodes of the latest frame.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "arvel_kit/components/segmented_control.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "widget_harness.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::Id;
using gui_core::Key;
using gui_core::Rect;
using gui_core::RectShape;
using gui_core::Response;
using gui_core::TextShape;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using testing::Harness;

const Id kControl = Id::from_str("tbx-set-theme");

// The disabled entry sits between enabled ones, so the enabled indices are 0, 1 and 3, and
// stepping right from 1 has to jump to 3.
const std::array<Segment, 4> kSegments{{
    {"System", kNoIcon, true},
    {"Light", kNoIcon, true},
    {"Sepia", kNoIcon, false},
    {"Dark", kNoIcon, true},
}};

// Horizontal edges get a tolerance because segment_rect sums scaled fractions; vertical edges are
// plain offsets and must match exactly.
bool near(Rect a, Rect b) {
  return std::abs(a.min.x - b.min.x) < 0.01f && std::abs(a.max.x - b.max.x) < 0.01f && a.min.y == b.min.y &&
         a.max.y == b.max.y;
}

// A control at the root's top-left corner, 12.5-point labels (comfortable).
struct Fixture {
  Harness h;
  std::size_t current = 0;
  SegmentedControlOptions options{std::nullopt, kControl, true, ControlSize::Auto};
  std::span<const Segment> segments = kSegments;
  Response result;
  std::size_t arrows_left = 0;

  void body(Ui& ui) {
    result = segmented_control::show(ui, options, current, segments);
    // Counted after show in the same frame, so presses the control consumed are already gone.
    arrows_left = testing::key_presses(ui.ctx(), Key::ArrowRight) + testing::key_presses(ui.ctx(), Key::ArrowLeft);
  }
  void frame(std::vector<gui_core::Event> events) {
    h.frame(std::move(events), [this](Ui& ui) { body(ui); });
  }
  // Rebuilds the chain of ids the control gives its segments. It has to follow the control's own
  // derivation step by step, or the focus and accessibility checks look up ids that nothing uses.
  Id segment_id(std::size_t i) const {
    return Id::from_str("gui-core-root").with_u64(kControl.value).with("segments").with_index("seg", i);
  }
  float natural(std::size_t i) const {
    const float w = h.ctx.layout_no_wrap(segments[i].label, {12.5f, gui_core::FontFamily::Proportional},
                                         Color32::white())->size().x;
    // The constant is the width a segment needs beyond its label, larger when there is an icon.
    return w + (segments[i].icon != kNoIcon ? 38.0f : 22.0f);
  }
  float natural_total() const {
    // Starts with the 2-point inset on both sides, which segment_rect takes off again before
    // sharing out the width.
    float sum = 4.0f;
    for (std::size_t i = 0; i < segments.size(); ++i) sum += natural(i);
    return sum;
  }
  // Shares the inner width out in proportion to the natural widths. With naturals 50, 40, 60 and
  // 50 the total is 204; at a control width of 104 the inner width is 100, half the natural sum,
  // so segment 1 starts 2 + 25 = 27 from the left and is 20 wide.
  Rect segment_rect(std::size_t i) const {
    const float width = result.rect.width();
    float x = result.rect.min.x + 2.0f;
    for (std::size_t j = 0; j < i; ++j) x += natural(j) / (natural_total() - 4.0f) * (width - 4.0f);
    const float w = natural(i) / (natural_total() - 4.0f) * (width - 4.0f);
    return {{x, result.rect.min.y + 2.0f}, {x + w, result.rect.max.y - 2.0f}};
  }
  // The second frame parks the pointer away from the control, so hover doesn't colour later
  // checks. It also replaces result, so tests that look at changed or clicked for a click send
  // their events through frame instead.
  void click(std::size_t i) {
    const Vec2 at = segment_rect(i).center();
    frame({move(at), press(at), release(at)});
    frame({move({700, 500})});
  }
  std::size_t focus_rings() const {
    std::size_t n = 0;
    for (const auto& s : h.shapes<RectShape>()) n += s.stroke.width == 1.5f ? 1 : 0;
    return n;
  }
  // The indicator bodies' fills, one per segment (transparent when absent).
  std::vector<Color32> indicators() const {
    std::vector<Color32> out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      Color32 c;
      // A later match overwrites an earlier one, so the last matching fill in the list wins;
      // shapes with blur are passed over.
      for (const auto& s : h.shapes<RectShape>())
        if (s.blur == 0.0f && near(s.rect, segment_rect(i)) && s.fill.a > 0) c = s.fill;
      out.push_back(c);
    }
    return out;
  }
};

TEST(SegmentedKeys, ArrowsHomeAndEndMoveOverEnabledSegmentsOnly) {
  Fixture f;
  f.frame({});
  // Keys act on a focused segment, and this click gives segment 1 the focus.
  f.click(1);
  ASSERT_EQ(f.current, 1u);
  struct Step {
    const char* what;
    gui_core::Event key;
    std::size_t current;
    bool changed;
  };
  const Step steps[] = {
      {"right skips the disabled segment", key(Key::ArrowRight), 3, true},
      {"right wraps to the first", key(Key::ArrowRight), 0, true},
      {"left wraps to the last enabled", key(Key::ArrowLeft), 3, true},
      {"home", key(Key::Home), 0, true},
      {"end", key(Key::End), 3, true},
      {"end again changes nothing", key(Key::End), 3, false},
      {"shift+left is not a plain press", key(Key::ArrowLeft, gui_core::Modifiers::shift_only()), 3, false},
  };
  // Steps build on each other: from 1 the selection goes 3, 0, 3, 0, 3 and then stays at 3.
  for (const auto& s : steps) {
    f.frame({s.key});
    EXPECT_EQ(f.current, s.current) << s.what;
    EXPECT_EQ(f.result.changed, s.changed) << s.what;
    EXPECT_EQ(f.h.ctx.focused(), f.segment_id(s.current)) << s.what << ": focus follows";
  }
  EXPECT_EQ(f.arrows_left, 1u) << "the shifted arrow stays for others";
  f.frame({key(Key::ArrowLeft)});
  EXPECT_EQ(f.arrows_left, 0u) << "a plain arrow is consumed";
}

TEST(SegmentedKeys, NothingActsWithoutAFocusedSegment) {
  Fixture f;
  f.frame({});
  f.frame({key(Key::ArrowRight), key(Key::End)});
  EXPECT_EQ(f.current, 0u);
  EXPECT_EQ(f.arrows_left, 1u);
  EXPECT_FALSE(f.result.changed);
}

TEST(SegmentedKeys, HandleKeysTakesTheFirstKeyInOrder) {
  Harness h;
  const std::size_t enabled[] = {0, 1, 3};
  SegmentKeys k;
  std::size_t left = 0;
  h.frame({key(Key::End), key(Key::ArrowLeft)}, [&](Ui& ui) {
    k = segmented_control::handle_keys(ui.ctx(), 0, enabled);
    left = testing::key_presses(ui.ctx(), Key::End);
  });
  EXPECT_TRUE(k.acted);
  // From position 0 both keys lead to 2, the last entry of enabled (segment 3), so it is the End
  // press still left over that shows ArrowLeft was the one taken.
  EXPECT_EQ(k.position, 2u) << "ArrowLeft comes before End";
  EXPECT_EQ(left, 1u);
  h.idle([&](Ui& ui) { k = segmented_control::handle_keys(ui.ctx(), 5, enabled); });
  EXPECT_FALSE(k.acted) << "a position outside the list";
}

TEST(SegmentedPointer, ClickSelectsAndDisabledSegmentsDoNot) {
  Fixture f;
  f.frame({});
  const Vec2 at = f.segment_rect(3).center();
  f.frame({move(at), press(at), release(at)});
  EXPECT_EQ(f.current, 3u);
  EXPECT_TRUE(f.result.changed);
  EXPECT_TRUE(f.result.clicked);
  f.frame({move(at), press(at), release(at)});
  EXPECT_FALSE(f.result.changed) << "clicking the current segment";
  const Vec2 off = f.segment_rect(2).center();
  f.frame({move(off), press(off), release(off)});
  EXPECT_EQ(f.current, 3u);
  EXPECT_FALSE(f.result.clicked);
}

TEST(SegmentedPointer, FocusOnClickDecidesTheRing) {
  for (const bool focus_on_click : {true, false}) {
    Fixture f;
    f.options.focus_on_click = focus_on_click;
    f.frame({});
    f.click(1);
    EXPECT_EQ(f.current, 1u);
    EXPECT_EQ(f.focus_rings(), focus_on_click ? 1u : 0u) << focus_on_click;
    EXPECT_EQ(f.h.ctx.focused().has_value(), focus_on_click);
  }
}

TEST(SegmentedLayout, SegmentsKeepTheirNaturalProportions) {
  // One width is above the natural total and one below, so both the stretched and the elided case
  // are run.
  for (const float width : {600.0f, 120.0f}) {
    Fixture f;
    f.options.width = width;
    f.frame({});
    EXPECT_EQ(f.result.rect.width(), width);
    EXPECT_EQ(f.result.rect.height(), 28.0f);
    const auto texts = f.h.shapes<TextShape>();
    ASSERT_EQ(texts.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      const Rect r = f.segment_rect(i);
      const float ratio = r.width() / (width - 4.0f);
      EXPECT_NEAR(ratio, f.natural(i) / (f.natural_total() - 4.0f), 1e-5f);
      const bool elided = texts[i].galley->text.ends_with(text::kEllipsis);
      EXPECT_EQ(elided, width < f.natural_total()) << texts[i].galley->text;
      EXPECT_LE(texts[i].galley->size().x, std::max(0.0f, r.width() - 8.0f) + 0.5f);
      EXPECT_NEAR(texts[i].pos.x + texts[i].galley->size().x / 2, r.center().x, 0.01f) << "centred";
    }
  }
  Fixture f;
  f.frame({});
  EXPECT_FLOAT_EQ(f.result.rect.width(), f.natural_total()) << "natural width without a request";
}

TEST(SegmentedSelection, IndicatorsCrossFadeUnlessMotionIsReduced) {
  for (const bool reduced : {false, true}) {
    Fixture f;
    f.h.request = theme::make_request(Appearance::Dark, Accent::Blue, true, reduced);
    f.frame({});
    const Theme t = f.h.theme();
    const Color32 full = color::mix(t.raised, t.hover, 0.65f);
    EXPECT_EQ(f.indicators(), (std::vector<Color32>{full, {}, {}, {}}));
    f.current = 3;  // changed from outside
    f.frame({});
    // The first frame sees the new index; after this second one the fade is still under way, with
    // both bodies partly transparent.
    f.frame({});
    const auto mid = f.indicators();
    if (reduced) {
      EXPECT_EQ(mid, (std::vector<Color32>{{}, {}, {}, full}));
    } else {
      EXPECT_GT(mid[0].a, 0);
      EXPECT_LT(mid[0].a, full.a);
      EXPECT_GT(mid[3].a, 0);
      EXPECT_LT(mid[3].a, full.a);
    }
    for (int i = 0; i < 10; ++i) f.frame({});
    EXPECT_EQ(f.indicators(), (std::vector<Color32>{{}, {}, {}, full}));
  }
}

TEST(SegmentedPaint, DisabledSegmentIsFadedAndAccessible) {
  Fixture f;
  // Switched on before the frame so that the nodes looked up below are recorded by it.
  f.h.ctx.set_a11y_active(true);
  f.frame({});
  const auto texts = f.h.shapes<TextShape>();
  ASSERT_EQ(texts.size(), 4u);
  const Theme t = f.h.theme();
  EXPECT_EQ(texts[0].override_color, t.text) << "current";
  EXPECT_EQ(texts[1].override_color, t.text_muted);
  EXPECT_EQ(texts[2].override_color, t.text.gamma_multiply(0.45f)) << "disabled: text at 45%";
  const auto& nodes = f.h.ctx.a11y_nodes();
  const auto disabled = nodes.find(f.segment_id(2));
  ASSERT_NE(disabled, nodes.end());
  EXPECT_EQ(disabled->second.role, gui_core::A11yRole::RadioButton);
  EXPECT_FALSE(disabled->second.enabled);
  EXPECT_EQ(nodes.at(f.segment_id(0)).selected, true);
}

}  // namespace
}  // namespace arvel_kit
