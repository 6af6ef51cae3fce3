/*
 * Runs the status bar in a headless context and checks the shapes, tooltips and accessibility
 * nodes it leaves behind. Each test fills the options of a BarFixture, runs a frame that applies
 * the theme and then shows the bar, and reads the results back through the fixture's helpers.
 * Expected colours come from the theme stored during that frame, so they can only be compared
 * after it has run. Expected positions are built from the fixed docking region and from text
 * widths measured in the same context.
 */
#include "arvel_kit/status_bar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../components/widget_harness.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "gui_core/panel.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::PathShape;
using gui_core::Rect;
using gui_core::RectShape;
using gui_core::TextShape;
using gui_core::Vec2;
using testing::of_kind;

// Both fonts feed width_of, whose results set the expected pill and clip edges, so they have to
// match what the bar lays out. Their families also matter: the fixture tells message and detail
// apart by proportional against monospace.
constexpr gui_core::FontId kMessage{11.5f, gui_core::FontFamily::Proportional};
constexpr gui_core::FontId kDetail{11.0f, gui_core::FontFamily::Monospace};

// The bar docked in a 600 x 200 region at the origin: the panel spans
// y 171..200 and its content x 14..588.
struct BarFixture {
  explicit BarFixture(Appearance a = Appearance::Dark) : request(theme::make_request(a, Accent::Blue, true, false)) {
    options.id = gui_core::Id::from_str("tbx-test-statusbar");
  }
  ThemeRequest request;
  gui_core::Context ctx;
  StatusBarOptions options;
  Theme theme;
  double time = 1.0;
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<Rect> clip;

  // Runs one frame and moves the clock on by a sixtieth of a second. Options, window state and
  // clip are read during the run, so they must be set before the call.
  void frame(std::vector<gui_core::Event> events = {}) {
    gui_core::RawInput in;
    in.time = time;
    time += 1.0 / 60.0;
    in.screen_size = {800, 600};
    in.events = std::move(events);
    in.maximized = maximized;
    in.fullscreen = fullscreen;
    ctx.run(std::move(in), [&](gui_core::Ui& root) {
      // The applied theme is kept in the fixture so that tests compare against the colours this
      // very frame used.
      theme = theme::apply_each_frame(request, root);
      root.child({{0, 0}, {600, 200}}, [&](gui_core::Ui& ui) {
        if (clip) ui.set_clip_rect(*clip);
        status_bar::show(ui, options);
      });
    });
  }
  std::vector<gui_core::Shape> shapes() const { return testing::all_shapes(ctx); }
  std::vector<TextShape> texts() const { return of_kind<TextShape>(shapes()); }
  // Finds the first text whose first section uses the given family. The emptiness check comes
  // first because sections[0] is read right after it. The result is a copy, since the list being
  // walked is a temporary.
  std::optional<TextShape> text_in(gui_core::FontFamily family) const {
    for (const auto& t : texts())
      if (!t.galley->sections.empty() && t.galley->sections[0].font.family == family) return t;
    return std::nullopt;
  }
  std::optional<TextShape> message() const { return text_in(gui_core::FontFamily::Proportional); }
  std::optional<TextShape> detail() const { return text_in(gui_core::FontFamily::Monospace); }
  // The clip of the text shape that shows `text`.
  Rect clip_of(std::string_view text) const {
    // Walks the full shapes rather than texts(), because the clip belongs to the outer Shape and
    // is lost once only the TextShape is kept.
    for (const auto& s : shapes()) {
      const auto* t = std::get_if<TextShape>(&s.kind);
      if (t != nullptr && t->galley->text == text) return s.clip;
    }
    // Records a failure without stopping the test; the empty rectangle merely lets the caller
    // carry on.
    ADD_FAILURE() << "no text " << text;
    return {};
  }
  float width_of(std::string_view s, gui_core::FontId font) const {
    return ctx.layout_no_wrap(s, font, Color32::white())->size().x;
  }
  // The texts shown in tooltips in the last frame.
  std::vector<std::string> tooltips() const {
    std::vector<std::string> out;
    for (const auto& [layer, list] : ctx.shapes_in_paint_order())
      if (layer.order == gui_core::Order::Tooltip)
        for (const auto& t : of_kind<TextShape>(list)) out.push_back(t.galley->text);
    return out;
  }
  // Rests the pointer inside the bar, at y 185 of 171..200, and then lets 40 frames pass without
  // events. At a sixtieth of a second each that is about 0.67 seconds of stillness.
  void hover_past_tooltip_delay() {
    frame({gui_core::headless::move({100, 185})});
    for (int i = 0; i < 40; ++i) frame();
  }
};

constexpr float kLeft = 14.0f;
constexpr float kRight = 588.0f;
// Vertical middle of the bar: (171 + 200) / 2.
constexpr float kMid = 185.5f;

TEST(StatusBarPanel, DocksAtTheBottomWithItsFillAndTopLine) {
  BarFixture f;
  f.options.message = "Ready";
  f.frame();
  const auto rects = of_kind<RectShape>(f.shapes());
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects[0].rect, (Rect{{0, 171}, {600, 200}}));
  EXPECT_EQ(rects[0].fill, f.theme.surface);
  EXPECT_EQ(rects[0].radius, CornerRadius{});
  EXPECT_TRUE(rects[0].stroke.is_empty());
  const auto paths = of_kind<PathShape>(f.shapes());
  ASSERT_FALSE(paths.empty());
  // The top line is expected to be the last path of the frame, so a path painted after it would
  // make this check look at the wrong shape.
  const PathShape& line = paths.back();
  EXPECT_EQ(line.points, (std::vector<Vec2>{{0, 171}, {600, 171}}));
  EXPECT_EQ(line.stroke, (gui_core::Stroke{1.0f, f.theme.border}));
}

TEST(StatusBarPanel, ReservesItsHeightForTheContentDrawnAfterIt) {
  BarFixture f;
  gui_core::Rect page;
  f.ctx.run({}, [&](gui_core::Ui& root) {
    f.theme = theme::apply_each_frame(f.request, root);
    root.child({{0, 0}, {600, 200}}, [&](gui_core::Ui& ui) {
      // The bar has to be shown before the central panel, which takes what is left: 200 minus the
      // bar's 29 gives 171.
      status_bar::show(ui, f.options);
      gui_core::panel::central(ui, gui_core::Id::from_str("page"), {}, [&](gui_core::Ui& c) { page = c.max_rect(); });
    });
  });
  EXPECT_EQ(page, (Rect{{0, 0}, {600, 171}})) << "the page ends where the bar begins";
}

TEST(StatusBarPanel, BottomCornersRoundOnlyInAWindowedWindow) {
  struct Case {
    bool rounded;
    std::optional<bool> maximized;
    std::optional<bool> fullscreen;
    std::uint8_t radius;
  };
  // The radius is 10 only when rounding is requested and neither maximized nor fullscreen is true.
  // A window state that was not reported counts as windowed, as the first case shows.
  const Case cases[] = {
      {true, std::nullopt, std::nullopt, 10}, {true, false, false, 10}, {true, true, false, 0},
      {true, false, true, 0},                 {false, false, false, 0},
  };
  for (const auto& c : cases) {
    BarFixture f;
    f.options.rounded = c.rounded;
    f.maximized = c.maximized;
    f.fullscreen = c.fullscreen;
    f.frame();
    const auto rects = of_kind<RectShape>(f.shapes());
    ASSERT_FALSE(rects.empty());
    // The first two corners stay square in every case; only the last two follow the expected
    // radius.
    EXPECT_EQ(rects[0].radius, (CornerRadius{0, 0, c.radius, c.radius}))
        << c.rounded << " " << c.maximized.value_or(false) << " " << c.fullscreen.value_or(false);
  }
}

TEST(StatusBarTone, EachToneTintsTheMessageAndDrawsItsPillAndIcon) {
  struct Case {
    Tone tone;
    // A pointer to a Theme member, so that one table row yields the right colour for both the dark
    // and the light theme.
    Color32 Theme::*color;
    float mix_dark;
    float mix_light;
  };
  // Tone::None has the same expectations as Neutral. The mix weights are how far the message
  // colour moves from the text colour towards the tone, and for the other tones they differ
  // between dark and light.
  const Case cases[] = {
      {Tone::Neutral, &Theme::text_muted, 0.35f, 0.35f}, {Tone::Info, &Theme::accent_strong, 0.35f, 0.65f},
      {Tone::Success, &Theme::success, 0.32f, 0.62f},    {Tone::Warning, &Theme::warning, 0.38f, 0.68f},
      {Tone::Danger, &Theme::danger, 0.36f, 0.72f},      {Tone::None, &Theme::text_muted, 0.35f, 0.35f},
  };
  for (const Appearance a : {Appearance::Dark, Appearance::Light}) {
    for (const auto& c : cases) {
      BarFixture f(a);
      f.options.message = "Model ready";
      f.options.tone = c.tone;
      f.frame();
      const Theme& t = f.theme;
      const bool dark = a == Appearance::Dark;
      const Color32 tone = t.*c.color;
      const bool neutral = c.tone == Tone::Neutral || c.tone == Tone::None;
      const std::string label = std::string(dark ? "dark " : "light ") + std::to_string(static_cast<int>(c.tone));

      const auto msg = f.message();
      ASSERT_TRUE(msg) << label;
      EXPECT_EQ(msg->galley->text, "Model ready") << label;
      EXPECT_EQ(msg->override_color, color::mix(t.text, tone, dark ? c.mix_dark : c.mix_light)) << label;
      // The message starts at x 28 after the neutral dot, or at x 40 after the icon inside a pill.
      EXPECT_FLOAT_EQ(msg->pos.x, kLeft + (neutral ? 14.0f : 26.0f)) << label;
      EXPECT_NEAR(msg->pos.y + msg->galley->size().y * 0.5f, kMid, 0.01f) << label;

      const auto rects = of_kind<RectShape>(f.shapes());
      const auto paths = of_kind<PathShape>(f.shapes());
      // Everything painted inside the icon's 13 x 13 square around (27, 185.5).
      const Rect icon_box{{kLeft + 6.5f - 0.01f, kMid - 6.5f - 0.01f}, {kLeft + 19.5f + 0.01f, kMid + 6.5f + 0.01f}};
      // Counts a path only when all its points lie in the box, which keeps the bar's top line at y
      // 171 out of the count.
      const auto in_icon = std::count_if(paths.begin(), paths.end(), [&](const PathShape& p) {
        return !p.points.empty() && std::all_of(p.points.begin(), p.points.end(), [&](Vec2 v) { return icon_box.contains(v); });
      });
      if (neutral) {
        EXPECT_EQ(rects.size(), 1u) << label << ": the panel only, no pill";
        ASSERT_FALSE(paths.empty());
        // The dot must be the first path painted, ahead of the top line.
        const PathShape& dot = paths.front();
        EXPECT_EQ(dot.fill, t.text_muted) << label;
        float x0 = 1e9f, x1 = -1e9f;
        // The dot is a closed path, so its centre and diameter come from its outermost x values:
        // about 14.3 to 20.7, centred on 17.5. The tolerances allow for a circle drawn with a
        // limited number of points.
        for (Vec2 v : dot.points) x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
        EXPECT_NEAR((x0 + x1) * 0.5f, kLeft + 3.5f, 0.05f) << label;
        EXPECT_NEAR(x1 - x0, 6.4f, 0.1f) << label;
        EXPECT_EQ(in_icon, 0) << label << ": a dot, no icon";
        continue;
      }
      ASSERT_EQ(rects.size(), 2u) << label;
      const RectShape& pill = rects[1];
      const float wm = f.width_of("Model ready", kMessage);
      EXPECT_EQ(pill.rect.min, (Vec2{kLeft, kMid - 10.5f})) << label;
      // The 34 extra points are 26 before the text and 8 after it. A message 60 wide would run
      // from x 40 to 100 in a pill from 14 to 108.
      EXPECT_FLOAT_EQ(pill.rect.max.x, kLeft + wm + 34.0f) << label;
      EXPECT_FLOAT_EQ(pill.rect.max.y, kMid + 10.5f) << label;
      EXPECT_EQ(pill.radius, CornerRadius::same(6));
      EXPECT_EQ(pill.fill, tone.gamma_multiply(dark ? 0.14f : 0.11f)) << label;
      EXPECT_EQ(pill.stroke, (gui_core::Stroke{1.0f, tone.gamma_multiply(dark ? 0.36f : 0.32f)})) << label;
      EXPECT_EQ(pill.stroke_kind, gui_core::StrokeKind::Inside);
      EXPECT_GT(in_icon, 0) << label << ": the tone icon";
    }
  }
}

TEST(StatusBarDetail, DetailWinsOverItemsAndEmptyItemsLeaveNoDoubledSeparator) {
  struct Case {
    std::optional<std::string> detail;
    std::vector<std::string> items;
    std::string shown;
  };
  // A detail that is set wins even when it is an empty string, so the last case shows nothing
  // although an item exists. Empty items are dropped before joining: "A", "", "B" gives one
  // separator, not two.
  const Case cases[] = {
      {"120 BPM", {"ignored"}, "120 BPM"},
      {std::nullopt, {"A", "", "B"}, "A \u00b7 B"},
      {std::nullopt, {"", "A", "", ""}, "A"},
      {std::nullopt, {"1/16", "4/4", "3 selected"}, "1/16 \u00b7 4/4 \u00b7 3 selected"},
      {std::nullopt, {}, ""},
      {"", {"A"}, ""},
  };
  for (const auto& c : cases) {
    BarFixture f;
    f.options.message = "Ready";
    f.options.detail = c.detail;
    f.options.items = c.items;
    // Checks the chosen string on its own first, so a wrong choice can be told apart from wrong
    // drawing below.
    EXPECT_EQ(status_bar::secondary_text(f.options), c.shown);
    f.frame();
    const auto d = f.detail();
    // For an empty string no monospace text may be painted at all, not even an empty one.
    if (c.shown.empty()) {
      EXPECT_FALSE(d) << "nothing on the right";
      continue;
    }
    ASSERT_TRUE(d) << c.shown;
    EXPECT_EQ(d->galley->text, c.shown);
    EXPECT_EQ(d->override_color, f.theme.text_muted);
    EXPECT_FLOAT_EQ(d->pos.x + d->galley->size().x, kRight) << "ends at the bar's right edge";
    EXPECT_NEAR(d->pos.y + d->galley->size().y * 0.5f, kMid, 0.01f);
  }
}

TEST(StatusBarDetail, TakesItsOwnWidthPlusAGapOrAtMostHalfTheBar) {
  // The content is 574 wide, so a detail may take at most 287.
  const float w = kRight - kLeft;
  {
    BarFixture f;
    f.options.message = "Ready";
    f.options.detail = "120 BPM";
    f.frame();
    const float wd = f.width_of("120 BPM", kDetail);
    const auto msg = f.message();
    ASSERT_TRUE(msg);
    EXPECT_FLOAT_EQ(f.clip_of("120 BPM").max.x, kRight) << "the detail clips to its block";
    // The block is exactly as wide as its text. A detail 50 wide would clip from x 538, and the
    // message area would then end at 530.
    EXPECT_FLOAT_EQ(f.clip_of("120 BPM").min.x, kRight - wd);
    // The message is clipped to its area, which ends a gap of 8 before the detail.
    EXPECT_FLOAT_EQ(f.clip_of("Ready").max.x, kRight - wd - 8.0f);
  }
  {
    BarFixture f;
    f.options.message = "Ready";
    f.options.detail = std::string(400, 'x');
    f.frame();
    const auto d = f.detail();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->galley->text.ends_with(text::kEllipsis)) << "cut at its end";
    EXPECT_LE(d->galley->size().x, w * 0.5f + 0.5f);
    EXPECT_FLOAT_EQ(d->pos.x + d->galley->size().x, kRight);
    // With the detail held at 287, the message area ends at 588 - 287 - 8 = 293.
    EXPECT_FLOAT_EQ(f.clip_of("Ready").max.x, kRight - w * 0.5f - 8.0f);
  }
}

TEST(StatusBarMessage, ALongMessageIsCutAndShownWholeInItsTooltip) {
  BarFixture f;
  f.options.message = "Transcribed " + std::string(200, 'a') + " with 1234 hits";
  f.frame();
  const auto msg = f.message();
  ASSERT_TRUE(msg);
  EXPECT_TRUE(msg->galley->text.ends_with(text::kEllipsis));
  EXPECT_LE(msg->pos.x + msg->galley->size().x, kRight + 0.5f);
  f.hover_past_tooltip_delay();
  // Comparing the whole list also proves that there is just one tooltip text, and that it holds
  // the original message rather than the cut one.
  EXPECT_EQ(f.tooltips(), (std::vector<std::string>{f.options.message}));
}

TEST(StatusBarMessage, ATitleMakesATwoLineTooltipEvenWhenNothingIsCut) {
  BarFixture f;
  f.options.message = "Ready";
  f.options.title = "Analysis";
  f.frame();
  EXPECT_EQ(f.message()->galley->text, "Ready");
  f.hover_past_tooltip_delay();
  // Title and message form a single text joined by a newline, title first.
  EXPECT_EQ(f.tooltips(), (std::vector<std::string>{"Analysis\nReady"}));

  BarFixture short_one;
  short_one.options.message = "Ready";
  short_one.hover_past_tooltip_delay();
  EXPECT_TRUE(short_one.tooltips().empty()) << "an uncut message without a title has no tooltip";
}

TEST(StatusBarMessage, TheWarningPillOnTheDarkTheme) {
  BarFixture f(Appearance::Dark);
  f.options.message = "Model missing: onsets only";
  f.options.tone = Tone::Warning;
  f.frame();
  const Theme& t = f.theme;
  EXPECT_EQ(f.message()->override_color, color::mix(t.text, t.warning, 0.38f));
  const auto rects = of_kind<RectShape>(f.shapes());
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[1].fill, t.warning.gamma_multiply(0.14f));
}

TEST(StatusBarMessage, EmptyOrCrampedMessagesPaintLess) {
  struct Case {
    std::string message;
    Tone tone;
    float region_width;
    bool pill;
    bool text;
  };
  // Each narrow width is the left margin 14, the right margin 12 and the content width. A neutral
  // message starts 14 in, so 18 leaves 4 points and paints no text, while 19 leaves 5 and does. A
  // pill needs more than 20; at 21 it appears, but its 34 points of padding leave no room for
  // text.
  const Case cases[] = {
      {"", Tone::Neutral, 600, false, false},
      {"", Tone::Danger, 600, true, false},   // the pill with its icon, 34 wide
      {"Ready", Tone::Neutral, 600, false, true},
      {"Ready", Tone::Neutral, 14 + 12 + 18, false, false},  // 18 wide: 4 points of room
      {"Ready", Tone::Neutral, 14 + 12 + 19, false, true},   // 5 points of room: cut
      {"Ready", Tone::Info, 14 + 12 + 20, false, false},     // pill of 20: not drawn
      {"Ready", Tone::Info, 14 + 12 + 21, true, false},
  };
  for (const auto& c : cases) {
    BarFixture f;
    f.options.message = c.message;
    f.options.tone = c.tone;
    gui_core::RawInput in;
    in.time = 2.0;
    in.screen_size = {800, 600};
    // Runs the context directly because frame() fixes the region at 600 wide, while the width is
    // what varies here.
    f.ctx.run(std::move(in), [&](gui_core::Ui& root) {
      f.theme = theme::apply_each_frame(f.request, root);
      root.child({{0, 0}, {c.region_width, 200}}, [&](gui_core::Ui& ui) { status_bar::show(ui, f.options); });
    });
    const std::string label = c.message + " tone " + std::to_string(static_cast<int>(c.tone)) + " width " +
                              std::to_string(c.region_width);
    // The panel's own fill is always one rectangle, so a pill makes it two.
    EXPECT_EQ(of_kind<RectShape>(f.shapes()).size(), c.pill ? 2u : 1u) << label;
    EXPECT_EQ(f.message().has_value(), c.text) << label;
  }
}

TEST(StatusBarContent, AnInvisibleBarPaintsNothingButReportsItsStatus) {
  BarFixture f;
  f.options.message = "Ready";
  f.options.detail = "120 BPM";
  // The nodes read below come from the next frame, so accessibility is switched on before it runs.
  f.ctx.set_a11y_active(true);
  f.clip = Rect{{0, 0}, {600, 100}};  // above the bar
  f.frame();
  EXPECT_TRUE(f.texts().empty());
  EXPECT_EQ(of_kind<RectShape>(f.shapes()).size(), 1u) << "the panel's own fill only";
  bool reported = false;
  // One enabled label node with the message is enough; other nodes may exist beside it.
  for (const auto& [id, info] : f.ctx.a11y_nodes())
    reported = reported || (info.role == gui_core::A11yRole::Label && info.label == "Ready" && info.enabled);
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace arvel_kit
