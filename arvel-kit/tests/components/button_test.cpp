/*
 * Checks buttons, icon buttons, chips and badges in two ways. Metrics, colours, layout and
 * shortcut text come from plain functions and are compared with tables; behaviour and painting are
 * checked by running the widgets in a headless `Harness` and reading back responses and painted
 * shapes. A widget test usually runs an idle frame first, then feeds pointer or key events through
 * the same body closure and inspects what the last frame left. Focus and fades carry over between
 * frames of one `Harness`, so the table-driven widget tests build a new one for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "arvel_kit/components/badge.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/chip.hpp"
#include "arvel_kit/components/icon_button.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "widget_harness.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::Event;
using gui_core::Key;
using gui_core::PathShape;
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

constexpr Icon kSomeIcon = 10;  // arrow right

// Density is set on top of the mode's defaults. It matters to the Auto sizes, while the named
// sizes in the metrics tables ignore it.
Theme theme_of(bool dark, bool comfortable) {
  Theme t = dark ? theme::dark_defaults() : theme::light_defaults();
  t.comfortable = comfortable;
  return t;
}

ButtonOptions labelled(std::string label, ButtonVariant v = ButtonVariant::Secondary) {
  ButtonOptions o;
  o.label = std::move(label);
  o.variant = v;
  return o;
}

// Measures in the caller's context, so expected widths follow the font the widget was laid out
// with instead of fixed numbers.
float text_width(const gui_core::Context& ctx, std::string_view text, float size) {
  return ctx.layout_no_wrap(text, {size, gui_core::FontFamily::Proportional}, Color32::white())->size().x;
}

// The button's own fill: the unblurred rectangle that covers it.
std::vector<RectShape> fills(const Harness& h, Rect rect) {
  // The rectangles are compared exactly, so pass the one from the response of the frame just run.
  // Shadows drop out by their blur and bare outlines by their transparent fill; the result is
  // empty when the widget has no background.
  std::vector<RectShape> out;
  for (const auto& s : h.shapes<RectShape>())
    if (s.blur == 0.0f && s.rect == rect && s.fill.a > 0) out.push_back(s);
  return out;
}

// Fills of the painter's circles (icons draw their lines as other polygons).
std::vector<Color32> discs(const Harness& h) {
  // The point count is what tells a circle from other closed shapes. If the painter drew circles
  // with another number of points, this list would come back empty. Painting order is kept, and
  // tests rely on it.
  std::vector<Color32> out;
  for (const auto& p : h.shapes<PathShape>())
    if (p.closed && p.fill.a > 0 && p.points.size() == 24) out.push_back(p.fill);
  return out;
}

std::vector<RectShape> focus_rings(const Harness& h) {
  // Rings are recognised by their stroke width alone. The 1.0 border of a secondary icon button is
  // therefore not counted, but another 1.5 stroke would be.
  std::vector<RectShape> out;
  for (const auto& s : h.shapes<RectShape>())
    if (s.stroke.width == 1.5f) out.push_back(s);
  return out;
}

TEST(ButtonMetrics, SizesAndTheCompactAuto) {
  struct Case {
    ControlSize size;
    bool comfortable;
    ButtonMetrics m;
  };
  // In each metrics row the first value is the height, the third the side padding and the fourth
  // the icon size. Auto equals Medium when comfortable; when compact it equals Small except for
  // the icon, 14.5 instead of 14.
  const Case cases[] = {
      {ControlSize::Small, true, {24, 12, 9, 14, 5}},
      {ControlSize::Medium, false, {28, 13, 12, 16, 5}},
      {ControlSize::Large, true, {34, 13.5f, 15, 17, 6}},
      {ControlSize::Auto, false, {24, 12, 9, 14.5f, 5}},
      {ControlSize::Auto, true, {28, 13, 12, 16, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(button::metrics(c.size, theme_of(true, c.comfortable)), c.m)
        << static_cast<int>(c.size) << " comfortable " << c.comfortable;
  }
}

TEST(ButtonColors, SelectedChangesOnlySecondaryAndGhost) {
  for (const bool dark : {true, false}) {
    const Theme t = theme_of(dark, true);
    for (const auto v : {ButtonVariant::Secondary, ButtonVariant::Ghost}) {
      // Once selected, Secondary and Ghost share one identical colour set, so they can no longer
      // be told apart by colour.
      EXPECT_EQ(button::colors(t, v, true), (ButtonColors{std::nullopt, t.accent_soft, t.accent_soft, t.accent_strong}));
    }
    for (const auto v : {ButtonVariant::Primary, ButtonVariant::DangerSoft, ButtonVariant::Danger}) {
      // Comparing against the unselected result, not against listed colours, keeps this check
      // valid when the palette changes.
      EXPECT_EQ(button::colors(t, v, true), button::colors(t, v, false));
    }
    EXPECT_EQ(button::colors(t, ButtonVariant::Ghost, false).fill.a, 0);
    EXPECT_EQ(button::colors(t, ButtonVariant::Primary, false).text, t.on_accent);
  }
  const Theme dark = theme_of(true, true);
  // Danger has its own fixed fill in the dark theme, whereas the light theme uses its `danger`
  // colour unchanged. The dark hover fill is derived from the fill, so changing one moves the
  // other.
  const ButtonColors danger = button::colors(dark, ButtonVariant::Danger, false);
  EXPECT_EQ(danger.fill, Color32::from_rgb(0xC4, 0x26, 0x22));
  EXPECT_EQ(danger.hover_fill, color::shade(danger.fill, true, 0.08f));
  EXPECT_EQ(danger.text, Color32::white());
  EXPECT_EQ(button::colors(theme_of(false, true), ButtonVariant::Danger, false).fill, theme_of(false, true).danger);
}

TEST(ButtonLayout, SlotsPaddingsAndWidth) {
  struct Case {
    const char* what;
    ButtonLayoutInput in;
    ButtonLayout out;
  };
  // Small metrics: icon 14, padding 9; label 40 wide.
  auto in = [](bool label, bool status, bool lead, bool trail, bool shortcut) {
    // After the five flags come label width, shortcut width, icon size, padding, minimum width,
    // height, fill flag and available width. The shortcut width is 30 even when the shortcut flag
    // is off, so rows without one also show that the number is then ignored.
    return ButtonLayoutInput{label, status, lead, trail, shortcut, label ? 40.0f : 0.0f, 30.0f, 14, 9, 0, 24, false,
                             300};
  };
  ButtonLayoutInput min_width = in(true, false, false, false, false);
  min_width.min_width = 100;
  ButtonLayoutInput fill = in(true, false, false, true, false);
  fill.fill_width = true;
  ButtonLayoutInput narrow_fill = fill;
  // Less than the height of 24, so the expected width is 24 and not 10.
  narrow_fill.available_width = 10;
  // Outputs are the status, leading, trailing and shortcut slots, then left padding, content
  // width, total width and right padding. With a leading icon: 14 plus a 6.5 gap is 20.5, plus the
  // label's 40 is 60.5, plus paddings 7 and 9 is 76.5. With status and shortcut: 13 + 40 + 42 is
  // 95, plus 9 on both sides is 113. With nothing, the paddings give 18, which is raised to the
  // height of 24.
  const Case cases[] = {
      {"label only", in(true, false, false, false, false), {0, 0, 0, 0, 9, 40, 58, 9}},
      {"icon only: no gap, at least square", in(false, false, true, false, false), {0, 14, 0, 0, 9, 14, 32, 9}},
      {"nothing at all is square", in(false, false, false, false, false), {0, 0, 0, 0, 9, 0, 24, 9}},
      {"leading icon side pads 7", in(true, false, true, false, false), {0, 20.5f, 0, 0, 7, 60.5f, 76.5f, 9}},
      {"trailing icon side pads 7", in(true, false, false, true, false), {0, 0, 20.5f, 0, 9, 60.5f, 76.5f, 7}},
      {"status and shortcut", in(true, true, false, false, true), {13, 0, 0, 42, 9, 95, 113, 9}},
      {"min width", min_width, {0, 0, 0, 0, 9, 40, 100, 9}},
      {"fill width", fill, {0, 0, 20.5f, 0, 9, 60.5f, 300, 7}},
      {"fill width never below the height", narrow_fill, {0, 0, 20.5f, 0, 9, 60.5f, 24, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(button::layout(c.in), c.out) << c.what;
  // Medium and Large icon sides: 10 and 13.
  EXPECT_EQ(button::layout({true, false, true, false, false, 40, 0, 16, 12, 0, 28, false, 0}).left_padding, 10.0f);
  // The side that carries an icon pads 2 less than the other: 9 becomes 7, 12 becomes 10 and 15
  // becomes 13.
  EXPECT_EQ(button::layout({true, false, true, false, false, 40, 0, 17, 15, 0, 34, false, 0}).left_padding, 13.0f);
}

TEST(ButtonShortcut, ArrowKeysShowTheirSymbols) {
  // Modifiers come first and are joined by a plus sign; without modifiers the symbol stands alone.
  EXPECT_EQ(button::shortcut_text({gui_core::Modifiers::ctrl_only(), Key::ArrowDown}), "Ctrl+\u2193");
  EXPECT_EQ(button::shortcut_text({{}, Key::ArrowRight}), "\u2192");
  EXPECT_EQ(button::shortcut_text({gui_core::Modifiers::shift_only(), Key::S}), "Shift+S");
}

TEST(ButtonShortcut, PaintedAtTheRightInAFadedLabelColour) {
  Harness h;
  ButtonOptions o = labelled("Save");
  o.shortcut = gui_core::KeyboardShortcut{gui_core::Modifiers::ctrl_only(), Key::S};
  // Wider than the content needs, so a shortcut that merely followed the label would end short of
  // the right padding and fail the position check.
  o.min_width = 200;
  Response r;
  h.idle([&](Ui& ui) { r = button::show(ui, o); });
  const auto texts = h.shapes<TextShape>();
  ASSERT_EQ(texts.size(), 2u);
  // The label is painted first, so the shortcut is the second text. Its right edge must lie 12
  // points inside the button, the Medium padding.
  const TextShape& sc = texts[1];
  EXPECT_EQ(sc.galley->text, "Ctrl+S");
  EXPECT_NEAR(sc.pos.x + sc.galley->size().x, r.rect.max.x - 12.0f, 0.01f);
  EXPECT_EQ(sc.override_color, h.theme().text.gamma_multiply(0.72f));
}

TEST(ButtonPointer, ClickNeedsPressAndReleaseInside) {
  struct Case {
    const char* what;
    Vec2 down;
    Vec2 up;
    bool clicked;
  };
  const Vec2 in{10, 10};
  const Vec2 out{300, 300};
  const Case cases[] = {
      {"press and release inside", in, in, true},
      {"release outside", in, out, false},
      {"press outside, release inside", out, in, false},
  };
  for (const auto& c : cases) {
    Harness h;
    bool clicked = false;
    // A response speaks for its own frame, so the flag is kept across frames. A click reported too
    // early, on the press, would then also fail the cases that expect none.
    auto body = [&](Ui& ui) { clicked = clicked || button::show(ui, labelled("Apply")).clicked; };
    h.idle(body);
    // Press and release go in separate frames, so the button has to remember where the press
    // began.
    h.frame({move(c.down), press(c.down)}, body);
    h.frame({move(c.up), release(c.up)}, body);
    EXPECT_EQ(clicked, c.clicked) << c.what;
  }
}

TEST(ButtonPointer, HeldDownShadesTheHoverFill) {
  for (const bool dark : {true, false}) {
    Harness h;
    h.request = theme::make_request(dark ? Appearance::Dark : Appearance::Light, Accent::Blue, true, false);
    Response r;
    auto body = [&](Ui& ui) { r = button::show(ui, labelled("Apply")); };
    h.idle(body);
    h.frame({move({10, 10}), press({10, 10})}, body);
    const Theme t = h.theme();
    const auto f = fills(h, r.rect);
    ASSERT_EQ(f.size(), 1u);
    // The pressed colour is built on the hover fill, not on the idle one. It is expected in full
    // on the very first pressed frame, although motion is not reduced, so a press does not wait
    // for the hover fade.
    const Color32 hover = button::colors(t, ButtonVariant::Secondary, false).hover_fill;
    EXPECT_EQ(f[0].fill, color::shade(hover, dark, 0.08f)) << "dark " << dark;
  }
}

TEST(ButtonKeyboard, SpaceAndEnterActivateTheFocusedButtonAndAreConsumed) {
  struct Case {
    const char* what;
    std::vector<Event> keys;
    bool focused;
    bool clicked;
    std::size_t spaces_left;
    std::size_t enters_left;
  };
  // The last two numbers are the key presses still there for a handler that runs after the button.
  // Two activating keys in one pass make a single click, yet both are taken, so the second cannot
  // also trigger a dialog's default.
  const Case cases[] = {
      {"space", {key(Key::Space)}, true, true, 0, 0},
      {"enter", {key(Key::Enter)}, true, true, 0, 0},
      {"space and enter of the pass both go", {key(Key::Space), key(Key::Enter)}, true, true, 0, 0},
      {"ctrl+enter is not an activation", {key(Key::Enter, gui_core::Modifiers::ctrl_only())}, true, false, 0, 1},
      {"an unfocused button leaves the keys", {key(Key::Space), key(Key::Enter)}, false, false, 1, 1},
  };
  for (const auto& c : cases) {
    Harness h;
    bool clicked = false;
    std::size_t spaces = 0;
    std::size_t enters = 0;
    auto body = [&](Ui& ui) {
      // Plain assignment, so the value is that of the last frame. The mouse click that gives focus
      // further down is overwritten before the keys are sent.
      clicked = button::show(ui, labelled("Apply")).clicked;
      // A later handler, such as a dialog's Enter default.
      spaces = testing::key_presses(ui.ctx(), Key::Space);
      enters = testing::key_presses(ui.ctx(), Key::Enter);
    };
    h.idle(body);
    if (c.focused) {
      // Focus is gained by a real click. The pointer then leaves the button, so in the key frame
      // only the keyboard can activate it.
      h.frame({move({10, 10}), press({10, 10}), release({10, 10})}, body);
      h.frame({move({300, 300})}, body);
    }
    h.frame(c.keys, body);
    EXPECT_EQ(clicked, c.clicked) << c.what;
    EXPECT_EQ(spaces, c.spaces_left) << c.what;
    EXPECT_EQ(enters, c.enters_left) << c.what;
  }
}

TEST(ButtonPaint, IdleGhostPaintsNoBackgroundAndHoverFadesIn) {
  for (const bool reduced : {false, true}) {
    Harness h;
    h.request = theme::make_request(Appearance::Dark, Accent::Blue, true, reduced);
    Response r;
    auto body = [&](Ui& ui) { r = button::show(ui, labelled("Tools", ButtonVariant::Ghost)); };
    h.idle(body);
    // No rectangle at all, not just a transparent one: an idle ghost paints its label and nothing
    // else.
    EXPECT_TRUE(h.shapes<RectShape>().empty());
    EXPECT_TRUE(h.shapes<PathShape>().empty());
    EXPECT_EQ(h.shapes<TextShape>().size(), 1u);

    const Color32 hover = h.theme().hover;
    h.frame({move({10, 10})}, body);
    std::vector<Color32> seen;
    // The frame with the pointer move is not sampled; `seen[0]` is the one after it. It must be
    // partly faded in, and `seen[6]` must have reached the full hover colour. With reduced motion
    // the full colour is there from the first sample.
    for (int i = 0; i < 8; ++i) {
      h.idle(body);
      const auto f = fills(h, r.rect);
      // A frame without a fill is stored as transparent, so that the index still counts frames.
      seen.push_back(f.empty() ? Color32::transparent() : f[0].fill);
    }
    if (reduced) {
      for (const Color32 c : seen) EXPECT_EQ(c, hover);
    } else {
      EXPECT_GT(seen[0].a, 0);
      EXPECT_LT(seen[0].a, hover.a);
      EXPECT_EQ(seen[6], hover) << "the fade takes 0.10 s";
    }
    EXPECT_TRUE(h.shapes<PathShape>().empty()) << "no shadow line or highlight on a ghost";
  }
}

TEST(ButtonPaint, RaisedVariantsHaveShadowAndHighlight) {
  Harness h;
  Response r;
  h.idle([&](Ui& ui) { r = button::show(ui, labelled("Apply", ButtonVariant::Primary)); });
  const Theme t = h.theme();
  const auto rects = h.shapes<RectShape>();
  ASSERT_EQ(rects.size(), 2u);
  // Shapes come back in painting order, so the shadow at index 0 lies under the fill at index 1.
  // It is the button's rectangle moved down by one point.
  EXPECT_GT(rects[0].blur, 0.0f) << "shadow first";
  EXPECT_EQ(rects[0].rect, r.rect.translate({0, 1}));
  EXPECT_EQ(rects[1].fill, t.accent);
  EXPECT_EQ(h.shapes<PathShape>().size(), 1u) << "top highlight";
}

TEST(ButtonPaint, DisabledPrimaryIsFlatWithMutedText) {
  Harness h;
  Response r;
  auto body = [&](Ui& ui) {
    // The disabled scope fades what is painted inside it by 0.5, which is why both expected
    // colours below carry that factor.
    ui.enabled_scope(false, [&](Ui& off) { r = button::show(off, labelled("Apply", ButtonVariant::Primary)); });
  };
  h.idle(body);
  // Pointer and press land on the button on purpose: were it to react, the fill would be shaded
  // and not equal the flat accent.
  h.frame({move({10, 10}), press({10, 10})}, body);
  const Theme t = h.theme();
  const auto rects = h.shapes<RectShape>();
  ASSERT_EQ(rects.size(), 1u) << "no shadow";
  EXPECT_EQ(rects[0].blur, 0.0f);
  EXPECT_EQ(rects[0].fill, t.accent.gamma_multiply(0.5f)) << "flat accent under the disabled fade, not pressed";
  EXPECT_TRUE(h.shapes<PathShape>().empty()) << "no highlight";
  const auto texts = h.shapes<TextShape>();
  ASSERT_EQ(texts.size(), 1u);
  // Two effects add up: the text changes from `on_accent` to the muted colour, and the disabled
  // fade is applied on top.
  EXPECT_EQ(texts[0].override_color, t.text_muted.gamma_multiply(0.5f));
  EXPECT_FALSE(r.clicked);
}

TEST(ButtonPaint, ContentPlacement) {
  struct Case {
    const char* what;
    Icon leading;
    Icon trailing;
    bool fill_width;
    // Expected label x from the button's rectangle and the content width.
    std::function<float(Rect, float)> label_x;
  };
  // Medium: padding 12, icon 16, gap 6.5.
  const Case cases[] = {
      {"leading icon and label: 1 point left of centre", kSomeIcon, kNoIcon, false,
       [](Rect b, float cw) { return b.center().x - cw / 2 - 1 + 22.5f; }},
      {"trailing icon: truly centred", kNoIcon, kSomeIcon, false,
       [](Rect b, float cw) { return b.center().x - cw / 2; }},
      {"fill width with trailing icon: at the left padding", kNoIcon, kSomeIcon, true,
       [](Rect b, float) { return b.min.x + 12; }},
      {"fill width without trailing icon: centred", kSomeIcon, kNoIcon, true,
       [](Rect b, float cw) { return b.center().x - cw / 2 - 1 + 22.5f; }},
  };
  for (const auto& c : cases) {
    Harness h;
    ButtonOptions o = labelled("Open", ButtonVariant::Ghost);
    o.leading_icon = c.leading;
    o.trailing_icon = c.trailing;
    o.fill_width = c.fill_width;
    // Leaves spare room around the content; without it a centred label and one at the left padding
    // would be hard to tell apart.
    o.min_width = 200;
    Response r;
    h.idle([&](Ui& ui) { r = button::show(ui, o); });
    const auto texts = h.shapes<TextShape>();
    ASSERT_EQ(texts.size(), 1u);
    // Each case has exactly one icon, so the content is the label plus one icon and gap.
    const float cw = texts[0].galley->size().x + 22.5f;
    EXPECT_NEAR(texts[0].pos.x, c.label_x(r.rect, cw), 0.01f) << c.what;
    if (c.trailing != kNoIcon) {
      // The icon's strokes lie in the square at the right padding.
      float lo = 1e9f;
      float hi = -1e9f;
      for (const auto& p : h.shapes<PathShape>())
        for (Vec2 v : p.points) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
      // The trailing icon keeps to the right edge even when the label is centred, so its place
      // does not depend on the label. With a right edge at 200 its strokes must lie between 172
      // and 188.
      const float right = r.rect.max.x - 12;
      EXPECT_GE(lo, right - 16 - 0.01f) << c.what;
      EXPECT_LE(hi, right + 0.01f) << c.what;
    }
    if (c.fill_width) {
      // Fill width takes the whole width the harness offers, so the minimum of 200 has no effect
      // here.
      EXPECT_EQ(r.rect.width(), 800.0f);
    }
  }
}

TEST(ButtonPaint, CompactAutoIconOnlyButtonUsesTheLargerIcon) {
  Harness h;
  h.request = theme::make_request(Appearance::Dark, Accent::Blue, false, false);
  ButtonOptions o;
  o.leading_icon = kSomeIcon;
  Response r;
  h.idle([&](Ui& ui) { r = button::show(ui, o); });
  // Width is the 14.5 icon plus 9 of padding on both sides. The Small icon of 14 would give 32.
  EXPECT_EQ(r.rect.size(), (Vec2{32.5f, 24}));
}

TEST(ButtonPaint, LongLabelIsClippedBeforeTheTrailingIcon) {
  Harness h;
  ButtonOptions o = labelled("A label far too long for its button", ButtonVariant::Ghost);
  o.trailing_icon = kSomeIcon;
  o.fill_width = true;
  Response r;
  h.idle([&](Ui& ui) {
    // Narrow enough that the label cannot fit beside the icon.
    ui.child(Rect{{0, 0}, {90, 40}}, [&](Ui& narrow) { r = button::show(narrow, o); });
  });
  // Clip rectangles belong to the outer shape, which `shapes<TextShape>()` does not return, so the
  // full list is walked here.
  const auto texts = h.all_shapes();
  for (const auto& s : texts) {
    if (!std::holds_alternative<TextShape>(s.kind)) continue;
    // Icon, gap and icon-side padding are kept free on the right: 32.5 points, so in a button 90
    // wide the label is cut at 57.5.
    EXPECT_EQ(s.clip.max.x, r.rect.max.x - (16 + 6.5f + 10));
    EXPECT_EQ(s.clip.min.y, r.rect.min.y);
  }
}

// Counterpart of the clipping test: a button that grew to fit its content must not cut its own
// label, whichever slots share the right side.
TEST(ButtonPaint, ButtonSizedToItsContentShowsTheWholeLabel) {
  struct Case {
    const char* what;
    Icon trailing;
    bool shortcut;
  };
  const Case cases[] = {{"trailing icon", kSomeIcon, false},
                        {"shortcut", kNoIcon, true},
                        {"trailing icon and shortcut", kSomeIcon, true}};
  for (const auto& c : cases) {
    Harness h;
    ButtonOptions o = labelled("Next");
    o.trailing_icon = c.trailing;
    if (c.shortcut) o.shortcut = gui_core::KeyboardShortcut{{}, Key::ArrowRight};
    h.idle([&](Ui& ui) { button::show(ui, o); });
    const auto shapes = h.all_shapes();
    // Found by its text, because the shortcut is painted as a text shape too.
    const auto label = std::find_if(shapes.begin(), shapes.end(), [](const gui_core::Shape& s) {
      const auto* t = std::get_if<TextShape>(&s.kind);
      return t != nullptr && t->galley->text == "Next";
    });
    ASSERT_NE(label, shapes.end()) << c.what;
    const auto& text = std::get<TextShape>(label->kind);
    EXPECT_GE(label->clip.max.x, text.pos.x + text.galley->size().x - 0.01f) << c.what;
  }
}

TEST(ButtonPaint, StatusDotTones) {
  Harness h;
  ButtonOptions o = labelled("Sync");
  o.status = Tone::Info;
  ButtonOptions primary = labelled("Sync", ButtonVariant::Primary);
  primary.status = Tone::Warning;
  h.idle([&](Ui& ui) {
    button::show(ui, o);
    button::show(ui, primary);
  });
  const Theme t = h.theme();
  // The discs follow painting order, so the secondary button's dot comes first. On the primary
  // button the tone is overridden: Warning gives `on_accent`, not the warning colour.
  EXPECT_EQ(discs(h), (std::vector<Color32>{t.accent, t.on_accent})) << "info dot is accent; on primary, label colour";
}

TEST(IconButtonMetrics, SizesByDensity) {
  struct Case {
    IconButtonSize size;
    bool comfortable;
    IconButtonMetrics m;
  };
  // The first two values are width and height, which differ for Wide alone. Comfortable Auto
  // equals Medium; compact Auto differs from Small just in the third value, 7.25 against 7.
  const Case cases[] = {
      {IconButtonSize::Auto, false, {24, 24, 7.25f, 6}}, {IconButtonSize::Auto, true, {28, 28, 8, 6}},
      {IconButtonSize::Small, true, {24, 24, 7, 6}},     {IconButtonSize::Medium, false, {28, 28, 8, 6}},
      {IconButtonSize::Wide, true, {30, 26, 7.75f, 6}},  {IconButtonSize::Large, true, {34, 34, 8.75f, 7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(icon_button::metrics(c.size, theme_of(true, c.comfortable)), c.m) << static_cast<int>(c.size);
  }
}

TEST(IconButtonPaint, SecondaryBorderStatusRingAndNoActivationConsumption) {
  Harness h;
  IconButtonOptions o{"Close", 76, Tone::Danger, ButtonVariant::Secondary, IconButtonSize::Medium, false};
  Response r;
  std::size_t spaces = 0;
  auto body = [&](Ui& ui) {
    r = icon_button::show(ui, o);
    spaces = testing::key_presses(ui.ctx(), Key::Space);
  };
  h.idle(body);
  const Theme t = h.theme();
  bool border = false;
  for (const auto& s : h.shapes<RectShape>())
    border = border || (s.stroke.width == 1.0f && s.stroke.color == color::mix(t.border, t.text_muted, 0.20f));
  EXPECT_TRUE(border);
  // The dot is painted as two circles, first one in the surface colour and then the tone on top,
  // which leaves a ring separating it from what lies beneath.
  EXPECT_EQ(discs(h), (std::vector<Color32>{t.surface, t.danger}));

  h.frame({move({10, 10}), press({10, 10}), release({10, 10})}, body);
  // The click before gave the control focus. Space now activates it but stays in the input, unlike
  // with `button::show`, so a later handler for that key would run as well.
  h.frame({key(Key::Space)}, body);
  EXPECT_TRUE(r.clicked);
  EXPECT_EQ(spaces, 1u) << "the icon button leaves the key";
}

TEST(ChipSize, WidthsAndHeights) {
  struct Case {
    const char* what;
    ChipOptions o;
    bool comfortable;
    float extra;  // beyond the label width
    float height;
  };
  auto chip = [](bool dot, Icon icon, bool removable, ControlSize size) {
    ChipOptions o;
    o.label = "Snare";
    if (dot) o.dot = Color32::from_rgb(200, 40, 40);
    o.icon = icon;
    o.removable = removable;
    o.size = size;
    return o;
  };
  // The extra widths add up from 20 for the bare chip, 12 for a dot, 18 for an icon and 18 for the
  // remove control: icon and removable make 56. An icon together with a dot gives 38, not 50,
  // since the dot is dropped.
  const Case cases[] = {
      {"plain", chip(false, kNoIcon, false, ControlSize::Auto), true, 20, 28},
      {"dot", chip(true, kNoIcon, false, ControlSize::Auto), false, 32, 24},
      {"icon wins over dot", chip(true, kSomeIcon, false, ControlSize::Small), true, 38, 24},
      {"removable", chip(false, kNoIcon, true, ControlSize::Medium), true, 38, 28},
      {"icon and removable", chip(false, kSomeIcon, true, ControlSize::Large), true, 56, 34},
  };
  for (const auto& c : cases) {
    Harness h;
    h.request = theme::make_request(Appearance::Dark, Accent::Blue, c.comfortable, false);
    ChipResponse cr;
    h.idle([&](Ui& ui) { cr = chip::show(ui, c.o); });
    // The label is measured at text size 12 for every chip size; the sizes change the height, not
    // the text.
    EXPECT_FLOAT_EQ(cr.response.rect.width(), text_width(h.ctx, "Snare", 12) + c.extra) << c.what;
    EXPECT_EQ(cr.response.rect.height(), c.height) << c.what;
    const auto f = fills(h, cr.response.rect);
    ASSERT_EQ(f.size(), 1u) << c.what;
    // A radius of half the height gives fully round ends, 14 for a chip 28 high. The heights used
    // are even, so the cast to a whole number loses nothing.
    EXPECT_EQ(f[0].radius, gui_core::CornerRadius::same(static_cast<std::uint8_t>(c.height / 2))) << c.what;
  }
}

TEST(ChipRemove, RemovesWithoutClickingTheChip) {
  struct Case {
    const char* what;
    bool on_remove;
    bool removed;
    bool clicked;
  };
  const Case cases[] = {{"remove control", true, true, false}, {"chip body", false, false, true}};
  for (const auto& c : cases) {
    Harness h;
    ChipOptions o;
    o.label = "Kick";
    o.remove_label = "Remove";
    o.removable = true;
    ChipResponse cr;
    bool removed = false;
    bool clicked = false;
    auto body = [&](Ui& ui) {
      cr = chip::show(ui, o);
      removed = removed || cr.removed;
      clicked = clicked || cr.response.clicked;
    };
    h.idle(body);
    // The positions depend on the rectangle from the idle frame, so that frame has to run first.
    // Twelve points in from the right edge hits the remove control, six from the left the chip's
    // body.
    const Vec2 at = c.on_remove ? Vec2{cr.response.rect.max.x - 12, cr.response.rect.center().y}
                                : Vec2{cr.response.rect.min.x + 6, cr.response.rect.center().y};
    h.frame({move(at), press(at), release(at)}, body);
    EXPECT_EQ(removed, c.removed) << c.what;
    EXPECT_EQ(clicked, c.clicked) << c.what;
  }
}

TEST(ChipRemove, SpaceOnTheFocusedRemoveControlRemovesAndIsConsumed) {
  Harness h;
  ChipOptions o;
  o.label = "Kick";
  o.removable = true;
  ChipResponse cr;
  // Starts at 1, so the final 0 can only come from the body having counted the keys.
  std::size_t spaces = 1;
  auto body = [&](Ui& ui) {
    cr = chip::show(ui, o);
    spaces = testing::key_presses(ui.ctx(), Key::Space);
  };
  h.idle(body);
  const Vec2 at{cr.response.rect.max.x - 12, cr.response.rect.center().y};
  h.frame({move(at), press(at)}, body);  // focus by press, released outside
  // Releasing elsewhere cancels the click but leaves the focus on the remove control, so the later
  // removal is the work of the key alone.
  h.frame({move({400, 400}), release({400, 400})}, body);
  EXPECT_FALSE(cr.removed);
  h.frame({key(Key::Space)}, body);
  EXPECT_TRUE(cr.removed);
  EXPECT_FALSE(cr.response.clicked);
  EXPECT_EQ(spaces, 0u);
}

TEST(ChipPaint, PassiveChipNeitherClicksNorHovers) {
  Harness h;
  ChipOptions o;
  o.label = "Draft";
  o.passive = true;
  ChipResponse cr;
  auto body = [&](Ui& ui) { cr = chip::show(ui, o); };
  h.idle(body);
  const Theme t = h.theme();
  h.frame({move({5, 5}), press({5, 5}), release({5, 5})}, body);
  // The pointer still rests on the chip in this frame, so a hover reaction would show. The fill
  // must stay the idle mix, and no ring may appear, as the click gave no focus.
  h.idle(body);
  EXPECT_FALSE(cr.response.clicked);
  const auto f = fills(h, cr.response.rect);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].fill, color::mix(t.surface, t.hover, 0.3f));
  EXPECT_TRUE(focus_rings(h).empty());
}

TEST(BadgeSize, TextPlusPaddingAndToneColours) {
  struct Case {
    Tone tone;
    // A pointer to the theme's field instead of a colour: the table stays free of colour values
    // and is resolved against the theme the harness really used.
    Color32 Theme::*ink;
  };
  const Case cases[] = {{Tone::Neutral, &Theme::text_muted}, {Tone::Info, &Theme::accent_strong},
                        {Tone::Success, &Theme::success},    {Tone::Warning, &Theme::warning},
                        {Tone::Danger, &Theme::danger}};
  for (const auto& c : cases) {
    Harness h;
    Response r;
    h.idle([&](Ui& ui) { r = badge::show(ui, {"Ghost note", c.tone}); });
    const Theme t = h.theme();
    const auto g = h.ctx.layout_no_wrap("Ghost note", {11, gui_core::FontFamily::Proportional}, Color32::white());
    // The badge is its text at size 11 plus 14 across and 6 down, whatever the tone.
    EXPECT_EQ(r.rect.size(), (g->size() + Vec2{14, 6}));
    EXPECT_EQ(r.sense.click, false);
    const auto texts = h.shapes<TextShape>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].override_color, t.*c.ink);
    const auto f = fills(h, r.rect);
    ASSERT_EQ(f.size(), 1u);
    // The background is a faint tint for every tone, Neutral included; the tone itself is carried
    // by the text colour.
    EXPECT_EQ(f[0].fill.a, 20);
    EXPECT_EQ(f[0].radius, gui_core::CornerRadius::same(6));
  }
}

TEST(FocusRing, OnlyWhileTheWindowHasInputFocus) {
  struct Case {
    const char* what;
    std::function<Response(Ui&)> show;
    Color32 Theme::*ring;
  };
  // The primary button's ring uses the text colour because its fill is the accent, on which an
  // accent ring would not show.
  const Case cases[] = {
      {"secondary button", [](Ui& ui) { return button::show(ui, labelled("Apply")); }, &Theme::accent},
      {"primary button", [](Ui& ui) { return button::show(ui, labelled("Apply", ButtonVariant::Primary)); },
       &Theme::text},
      {"icon button",
       [](Ui& ui) {
         return icon_button::show(ui, {"Close", 76, Tone::None, ButtonVariant::Ghost, IconButtonSize::Auto, false});
       },
       &Theme::accent},
      {"chip", [](Ui& ui) { return chip::show(ui, {std::nullopt, "Kick", "", false, false, false, {}, kNoIcon}).response; },
       &Theme::accent},
  };
  for (const auto& c : cases) {
    Harness h;
    Response r;
    auto body = [&](Ui& ui) { r = c.show(ui); };
    h.idle(body);
    h.frame({move({5, 5}), press({5, 5}), release({5, 5})}, body);
    // Moving the pointer away leaves focus as the reason for the ring, with no hover involved.
    h.frame({move({500, 500})}, body);
    auto rings = focus_rings(h);
    ASSERT_EQ(rings.size(), 1u) << c.what;
    // Inset by half of the 1.5 stroke, so the ring lies within the widget's own rectangle.
    EXPECT_EQ(rings[0].rect, r.rect.expand(-0.75f)) << c.what;
    EXPECT_EQ(rings[0].stroke.color, h.theme().*c.ring) << c.what;
    EXPECT_EQ(rings[0].stroke_kind, gui_core::StrokeKind::Inside) << c.what;
    h.frame({gui_core::WindowFocusEvent{false}}, body);
    EXPECT_TRUE(focus_rings(h).empty()) << c.what;
    EXPECT_TRUE(r.has_focus) << c.what << ": focus is kept, only the ring goes";
    // The ring returns without a new click, which works because the widget kept its focus while
    // the window was inactive.
    h.frame({gui_core::WindowFocusEvent{true}}, body);
    EXPECT_EQ(focus_rings(h).size(), 1u) << c.what;
  }
}

TEST(ButtonAccessibility, RoleLabelAndSelectedOnlyWhenSet) {
  ButtonOptions o = labelled("Bold");
  // An unselected button reports no selected state at all, rather than "not selected", so a plain
  // button is not presented as a toggle.
  EXPECT_EQ(a11y::button_widget_info(o, false).selected, std::nullopt);
  EXPECT_FALSE(a11y::button_widget_info(o, false).enabled);
  o.selected = true;
  const gui_core::A11yInfo i = a11y::button_widget_info(o, true);
  EXPECT_EQ(i.role, gui_core::A11yRole::Button);
  EXPECT_EQ(i.label, "Bold");
  EXPECT_EQ(i.selected, true);

  Harness h;
  bool clicked = false;
  auto body = [&](Ui& ui) { clicked = button::show(ui, o).clicked; };
  h.idle(body);
  h.frame({move({5, 5}), press({5, 5}), release({5, 5})}, body);
  ASSERT_TRUE(clicked);
  ASSERT_EQ(h.ctx.a11y_events().size(), 1u);
  EXPECT_EQ(h.ctx.a11y_events()[0].kind, gui_core::A11yEventKind::Clicked);
  // The whole record is compared, so what the widget reports on a click must equal what
  // `button_widget_info` builds for the same options when enabled.
  EXPECT_EQ(h.ctx.a11y_events()[0].info, i);
}

}  // namespace
}  // namespace arvel_kit
