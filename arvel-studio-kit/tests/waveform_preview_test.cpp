/*
 * Checks the preview and its ruler by running real frames without a window and reading back the
 * shapes they painted. Bench drives the widget: it feeds events, applies a theme, calls show and
 * optionally keyboard_seek, and keeps the response for the assertions. Painted parts are found by
 * stroke width, fill or size, so changing such a number in the painters breaks the matching helper
 * here. The pure functions for decibels, tick steps and labels are tested directly from tables.
 * RulerRun does for the ruler what Bench does for the widget.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_studio_kit/components/waveform_preview/envelope.hpp"
#include "arvel_studio_kit/components/waveform_preview/ruler.hpp"
#include "arvel_studio_kit/components/waveform_preview/widget.hpp"
#include "gui_core/headless.hpp"

namespace arvel_studio_kit {
namespace {

namespace kit = arvel_kit;
using gui_core::Context;
using gui_core::Event;
using gui_core::Key;
using gui_core::Modifiers;
using gui_core::Rect;
using gui_core::Shape;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using gui_core::headless::Script;

// Not at 0, 0, so a mix-up of positions relative to the widget and positions on screen changes the
// results.
constexpr Vec2 kOrigin{10, 10};

// Flattens the layers but keeps the paint order, so tests can rely on an index, such as the first
// mesh lying below the second.
std::vector<Shape> all_shapes(const Context& ctx) {
  std::vector<Shape> out;
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order()) out.insert(out.end(), shapes.begin(), shapes.end());
  return out;
}

struct Line {
  Vec2 a;
  Vec2 b;
  float width = 0.0f;
  gui_core::Color32 color;
};

// Stroke width tells the parts apart: 1.4 for bars, 2.2 for their halos, 1.5 for the playhead and
// the selection's top, 1 for grid, edges and ticks. The exact comparison works because the
// painters use the same literals.
std::vector<Line> lines(const std::vector<Shape>& shapes, float width) {
  std::vector<Line> out;
  for (const Shape& s : shapes) {
    const auto* p = std::get_if<gui_core::PathShape>(&s.kind);
    if (p != nullptr && !p->closed && p->points.size() == 2 && p->stroke.width == width) {
      out.push_back({p->points[0], p->points[1], p->stroke.width, p->stroke.color});
    }
  }
  return out;
}

std::vector<gui_core::RectShape> rects(const std::vector<Shape>& shapes) {
  std::vector<gui_core::RectShape> out;
  for (const Shape& s : shapes)
    if (const auto* r = std::get_if<gui_core::RectShape>(&s.kind)) out.push_back(*r);
  return out;
}

std::vector<gui_core::MeshShape> meshes(const std::vector<Shape>& shapes) {
  std::vector<gui_core::MeshShape> out;
  for (const Shape& s : shapes)
    if (const auto* m = std::get_if<gui_core::MeshShape>(&s.kind)) out.push_back(*m);
  return out;
}

std::vector<std::string> texts(const std::vector<Shape>& shapes) {
  std::vector<std::string> out;
  for (const Shape& s : shapes)
    if (const auto* t = std::get_if<gui_core::TextShape>(&s.kind)) out.push_back(t->galley->text);
  return out;
}

// A preview drawn into a region of a fixed size at kOrigin, frame by frame.
struct Bench {
  // Declared before script, which is built from it. It lives as long as the bench, so focus and
  // pointer state carry over from frame to frame.
  Context ctx;
  Script script{ctx};
  Vec2 size{400, 200};
  bool dark = true;
  bool enabled = true;
  kit::Theme theme;
  WaveformPreviewResponse last;
  std::optional<std::uint64_t> seek;
  // A seek does not write back here, so each frame starts from the same position unless the test
  // changes it.
  std::uint64_t position = 0;
  std::uint64_t length = 1000;
  bool with_seek = false;
  // Events still in the input after the preview and its seeking.
  std::size_t events_left = 0;

  bool drawn = false;

  // The warm-up call passes no events, so it recurses just once.
  void frame(const WaveformPreview& preview, std::vector<Event> events = {}) {
    // Pointer presses hit the widgets of the previous frame, so input waits
    // for one frame without it.
    if (!drawn && !events.empty()) frame(preview);
    drawn = true;
    script.frame(std::move(events), [&](Ui& root) {
      // Kept so that assertions can compare painted colours with the theme of the same frame.
      theme = kit::theme::apply_each_frame(
          kit::theme::make_request(dark ? kit::Appearance::Dark : kit::Appearance::Light, kit::Accent::Blue, true,
                                   true),
          root);
      root.child(Rect::from_min_size(kOrigin, size), [&](Ui& region) {
        region.enabled_scope(enabled, [&](Ui& ui) {
          last = waveform_preview::show(ui, preview);
          if (with_seek) seek = waveform_preview::keyboard_seek(last, ui, position, length);
        });
      });
      // Read inside the frame and after the preview, so it counts what keyboard_seek left behind.
      events_left = root.ctx().with_events([](std::span<const Event> pending) { return pending.size(); });
    });
  }
  std::vector<Shape> shapes() const { return all_shapes(ctx); }
};

WaveformPreview preview_of(const std::vector<float>& peaks, WaveformStyle style = WaveformStyle::Bars,
                           float height = 64.0f) {
  // The preview refers to the vector's samples, so the vector must outlive the frames drawn from
  // it.
  WaveformPreview p = WaveformPreview::make("tbx-waveform", peaks);
  p.style = style;
  p.height = height;
  return p;
}

// Ten ramps of 100 samples, each from 0 to 0.99, so the peak of a bar can be worked out from its
// sample range: samples 0 to 5 peak at 0.05.
const std::vector<float> kRamp = [] {
  std::vector<float> v(1000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 100) / 100.0f;
  return v;
}();

// The expected edges follow plot_extent: an envelope 400 wide starts at its inset of 4 plus 37 for
// labels, which is 41, and ends 4 before the right edge at 396.
TEST(WaveformPreviewLayout, DefaultsAndPlotExtent) {
  const WaveformPreview d = WaveformPreview::make("tbx-waveform", kRamp);
  EXPECT_EQ(d.id, gui_core::Id::from_str("tbx-waveform"));
  EXPECT_EQ(d.label, "Waveform preview");
  EXPECT_EQ(d.style, WaveformStyle::Bars);
  EXPECT_EQ(d.selection_kind, SelectionKind::None);
  EXPECT_EQ(d.height, 64.0f);
  EXPECT_TRUE(d.interactive);

  struct Case {
    const char* what;
    WaveformStyle style;
    Vec2 size;
    float inset_left;
    float plot_left;  // relative to the widget
    float plot_right;
  };
  // The limits for labels are tested one point below each: 179 wide and 63 high both lose the
  // label space. The inset of 500 is cut to (100 - 1) / 2 = 49.5.
  const Case cases[] = {
      {"bars, default insets", WaveformStyle::Bars, {400, 64}, 4, 4, 396},
      {"envelope leaves room for labels", WaveformStyle::MutedEnvelope, {400, 64}, 4, 41, 396},
      {"too narrow for labels", WaveformStyle::AccentEnvelope, {179, 64}, 4, 4, 175},
      {"too low for labels", WaveformStyle::MutedEnvelope, {400, 63}, 4, 4, 396},
      {"negative inset counts as 0", WaveformStyle::Bars, {400, 64}, -7, 0, 396},
      {"undefined inset counts as 0", WaveformStyle::Bars, {400, 64}, std::nanf(""), 0, 396},
      {"inset capped at half the width", WaveformStyle::Bars, {100, 64}, 500, 49.5f, 96},
      {"never narrower than 80", WaveformStyle::Bars, {50, 64}, 4, 4, 76},
  };
  for (const Case& c : cases) {
    Bench b;
    // The region's width sets the widget's width, while the height comes from the preview itself.
    b.size = {c.size.x, 200};
    WaveformPreview p = preview_of(kRamp, c.style, c.size.y);
    p.inset_left = c.inset_left;
    b.frame(p);
    // The region 50 wide still yields a widget of 80, which reaches past the region.
    EXPECT_EQ(b.last.response.rect, Rect::from_min_size(kOrigin, {std::max(c.size.x, 80.0f), c.size.y})) << c.what;
    EXPECT_FLOAT_EQ(b.last.plot_rect.min.x - kOrigin.x, c.plot_left) << c.what;
    EXPECT_FLOAT_EQ(b.last.plot_rect.max.x - kOrigin.x, c.plot_right) << c.what;
    EXPECT_FLOAT_EQ(b.last.plot_rect.min.y, kOrigin.y + 4) << c.what;
    EXPECT_FLOAT_EQ(b.last.plot_rect.max.y, kOrigin.y + c.size.y - 4) << c.what;
  }
}

TEST(WaveformPreviewBars, CountPlacementAndHeights) {
  Bench b;
  b.frame(preview_of(kRamp));
  const auto shapes = b.shapes();
  // Two lines per bar, none highlighted without playhead or selection.
  const auto outer = lines(shapes, 1.4f);
  // The plot is 392 wide, from 4 to 396, and 392 / 2.5 is 156.8. Each bar adds its full length and
  // then its core, so even indices are outer lines and odd ones are cores.
  ASSERT_EQ(outer.size(), 2u * 156u) << "floor(392 / 2.5) bars";
  EXPECT_TRUE(lines(shapes, 2.2f).empty());
  EXPECT_TRUE(texts(shapes).empty()) << "bars have no decibel labels";
  const float pitch = 392.0f / 156.0f;
  const float cy = kOrigin.y + 32.0f;
  const float half = (64.0f - 8.0f) / 2.0f - 3.0f;
  // Bar 0 covers samples 0..6 (peak 0.05): its outer line spans the peak,
  // its core 0.56 of that; bar 1 starts at sample 6.
  EXPECT_FLOAT_EQ(outer[0].a.x, kOrigin.x + 4 + 0.5f * pitch);
  // 0.05 * 25 is 1.25, just above the minimum of 1.2, so this measures the peak and not the
  // minimum.
  EXPECT_FLOAT_EQ(outer[0].a.y, cy - 0.05f * half);
  // 0.56 * 1.25 is 0.7, so here the minimum core of 1 applies.
  EXPECT_FLOAT_EQ(outer[1].a.y, cy - std::max(0.56f * 0.05f * half, 1.0f));
  EXPECT_EQ(outer[0].color, b.theme.text_muted.gamma_multiply(0.77f));
  EXPECT_EQ(outer[1].color, b.theme.text_muted);
}

TEST(WaveformPreviewBars, PeaksSkipNonFiniteCapAtOneAndKeepAMinimumHeight) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> peaks;
    float expected_half;  // of the tallest bar
  };
  const float half = (64.0f - 8.0f) / 2.0f - 3.0f;
  // Infinity is skipped, not capped, so 0.5 stays the tallest. A finite -3 counts by its size and
  // is capped at 1. Silence and all-NaN input both fall back to the shortest bar.
  const Case cases[] = {
      {{nan, 0.5f, inf}, 0.5f * half},
      {{-3.0f}, half},
      {{0.0f}, 1.2f},
      {{nan}, 1.2f},
  };
  for (const Case& c : cases) {
    Bench b;
    // A plot 72 wide has 28 bars for at most three samples, so this also covers ranges that would
    // be empty without the extra sample.
    b.size = {80, 200};
    b.frame(preview_of(c.peaks));
    float tallest = 0.0f;
    // Measures the whole line, above and below the centre, hence the factor 2 in the expectation.
    for (const Line& l : lines(b.shapes(), 1.4f)) tallest = std::max(tallest, l.b.y - l.a.y);
    EXPECT_NEAR(tallest, 2.0f * c.expected_half, 1e-4f);
  }
}

TEST(WaveformPreviewBars, HighlightBySelectionKindAndPlayhead) {
  const float k = 156.0f;
  // The same float expression as the bar centre in paint_bars, so the two are exactly equal and
  // the case turns on <= against <.
  const float end = (10.0f + 0.5f) / k;  // exactly bar 10's centre
  struct Case {
    const char* what;
    SelectionKind kind;
    std::optional<float> playhead;
    std::size_t halos;
  };
  // For the playhead at 0.5, bar i is lit while (i + 0.5) / 156 is at most 0.5, which holds for
  // bars 0 to 77. The third case keeps its start and end values, so it shows that the kind alone
  // switches the selection off.
  const Case cases[] = {
      {"inclusive end counts the bar at it", SelectionKind::Inclusive, {}, 11},
      {"exclusive end does not", SelectionKind::Exclusive, {}, 10},
      {"no selection highlights nothing", SelectionKind::None, {}, 0},
      {"playhead lights every bar up to it", SelectionKind::None, 0.5f, 78},
  };
  for (const Case& c : cases) {
    Bench b;
    WaveformPreview p = preview_of(kRamp);
    p.selection_kind = c.kind;
    p.selection_start = 0.0f;
    p.selection_end = end;
    p.playhead = c.playhead;
    b.frame(p);
    EXPECT_EQ(lines(b.shapes(), 2.2f).size(), c.halos) << c.what;
  }
}

TEST(WaveformPreviewSelection, BandEdgesAndHandles) {
  // The theme changes the strength of the wash, 18 against 14 in alpha; the positions have to stay
  // the same.
  for (const bool dark : {true, false}) {
    Bench b;
    b.dark = dark;
    WaveformPreview p = preview_of(kRamp);
    p.selection_kind = SelectionKind::Exclusive;
    p.selection_start = 0.25f;
    p.selection_end = 0.75f;
    b.frame(p);
    const auto shapes = b.shapes();
    const float x0 = kOrigin.x + 4 + 392 * 0.25f;
    const float x1 = kOrigin.x + 4 + 392 * 0.75f;
    // The playhead also uses width 1.5, but none is set here, so the first match is the band's top
    // line.
    const auto top = lines(shapes, 1.5f);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top[0].a, (Vec2{x0, kOrigin.y + 2}));
    EXPECT_EQ(top[0].b, (Vec2{x1, kOrigin.y + 2}));
    EXPECT_EQ(top[0].color, kit::color::scale_linear(b.theme.accent, 0.75f));
    // The two edge lines, and the centre line across the plot.
    std::vector<float> edges;
    std::vector<Line> centre;
    // Edges are vertical and the centre line is horizontal. In the bars style nothing else is
    // drawn with width 1.
    for (const Line& l : lines(shapes, 1.0f)) {
      if (l.a.x == l.b.x && l.color == kit::color::scale_linear(b.theme.accent, 0.32f)) edges.push_back(l.a.x);
      if (l.a.y == l.b.y) centre.push_back(l);
    }
    EXPECT_EQ(edges, (std::vector<float>{x0, x1}));
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_EQ(centre[0].a, (Vec2{kOrigin.x + 4, kOrigin.y + 32}));
    EXPECT_EQ(centre[0].b, (Vec2{kOrigin.x + 396, kOrigin.y + 32}));
    EXPECT_EQ(centre[0].color, kit::color::scale_linear(b.theme.border, 0.32f));
    std::vector<float> handles;
    // The handles reach from 2 to 7 below the widget's top, which gives the height of 5.
    for (const auto& r : rects(shapes))
      if (r.fill == b.theme.accent && r.rect.height() == 5.0f) handles.push_back(r.rect.center().x);
    EXPECT_EQ(handles, (std::vector<float>{x0, x1}));
    // The band is a gradient mesh, faint accent at the top, clear at the bottom.
    const auto band = meshes(shapes);
    // Bars are drawn as lines, so the gradient is the one mesh in the frame.
    ASSERT_EQ(band.size(), 1u);
    EXPECT_EQ(band[0].vertices.front().color.a, dark ? 18 : 14);
    EXPECT_EQ(band[0].vertices.back().color.a, 0);
  }
}

TEST(WaveformPreviewPlayhead, DrawnAtThePlayheadOrThePointerWhileDragging) {
  Bench b;
  WaveformPreview p = preview_of(kRamp);
  p.playhead = 0.25f;
  b.frame(p);
  // Finds the playhead's cap by its fill and its height, 5.75 - 1.25 = 4.5. The empty result
  // stands for no playhead.
  auto knob = [&] {
    for (const auto& r : rects(b.shapes()))
      if (r.fill == b.theme.text && r.rect.height() == 4.5f) return std::optional<float>(r.rect.center().x);
    return std::optional<float>();
  };
  EXPECT_FLOAT_EQ(*knob(), kOrigin.x + 4 + 392 * 0.25f);
  const auto halos_before = lines(b.shapes(), 2.2f).size();

  const Vec2 at{kOrigin.x + 4 + 392 * 0.75f, kOrigin.y + 30};
  // Move, press and move again come in separate frames, and the last move covers 198 points, so
  // the press turns into a drag.
  b.frame(p, {move({kOrigin.x + 100, at.y})});
  b.frame(p, {press({kOrigin.x + 100, at.y})});
  b.frame(p, {move(at)});
  ASSERT_TRUE(b.last.response.dragged);
  EXPECT_FLOAT_EQ(*knob(), at.x) << "the playhead follows the pointer";
  // paint_bars reads the playhead of the preview, which this test leaves at 0.25, so the lit bars
  // stay the same during the drag.
  EXPECT_EQ(lines(b.shapes(), 2.2f).size(), halos_before) << "the highlighting still follows the playhead";
  b.frame(p, {release(at)});
  // The release frame still counts as active through drag_stopped, so the line returns to the
  // stored playhead one frame later.
  b.frame(p);
  EXPECT_FLOAT_EQ(*knob(), kOrigin.x + 4 + 392 * 0.25f);

  WaveformPreview none = preview_of(kRamp);
  b.frame(none);
  EXPECT_FALSE(knob()) << "no playhead, no pointer";
}

TEST(WaveformPreviewPointer, FractionWhilePressedDraggedOrReleased) {
  // The plot starts 4 points into the widget and is 392 wide, so left + 98, + 196 and + 294 are
  // exactly 0.25, 0.5 and 0.75.
  const float left = kOrigin.x + 4;
  const float y = kOrigin.y + 30;
  struct Case {
    const char* what;
    // Each inner list is the input of one frame; an empty list is a frame without input.
    std::vector<std::vector<Event>> frames;
    bool interactive = true;
    bool enabled = true;
    std::optional<float> fraction;  // after the last frame
  };
  // Positions outside the plot are clamped while the drag lasts. The release of a drag reports its
  // own position, 0.75, not the 0.5 of the frame before.
  const Case cases[] = {
      {"press and hold", {{move({left + 98, y}), press({left + 98, y})}}, true, true, 0.25f},
      {"a click reports in the release frame",
       {{move({left + 98, y})}, {press({left + 98, y}), release({left + 98, y})}}, true, true, 0.25f},
      {"dragged past the right end clamps to 1",
       {{move({left + 98, y}), press({left + 98, y})}, {move({left + 900, y})}}, true, true, 1.0f},
      {"dragged past the left end clamps to 0",
       {{move({left + 98, y}), press({left + 98, y})}, {move({0, y})}}, true, true, 0.0f},
      {"releasing a drag reports", {{move({left + 98, y}), press({left + 98, y})}, {move({left + 196, y})},
                                    {release({left + 294, y})}}, true, true, 0.75f},
      {"hovering reports nothing", {{move({left + 98, y})}}, true, true, {}},
      {"after release nothing", {{move({left + 98, y}), press({left + 98, y})}, {release({left + 98, y})}, {}},
       true, true, {}},
      {"not interactive", {{move({left + 98, y}), press({left + 98, y})}}, false, true, {}},
      {"disabled region", {{move({left + 98, y}), press({left + 98, y})}}, true, false, {}},
  };
  for (const Case& c : cases) {
    Bench b;
    b.enabled = c.enabled;
    WaveformPreview p = preview_of(kRamp);
    p.interactive = c.interactive;
    for (const auto& events : c.frames) b.frame(p, events);
    // Exact comparison is fine, since the expected fractions are exact in float.
    EXPECT_EQ(b.last.pointer_fraction, c.fraction) << c.what;
  }
}

TEST(WaveformPreviewPointer, KeyboardActivationIsNotAPointerClick) {
  Bench b;
  WaveformPreview p = preview_of(kRamp);
  const Vec2 at{kOrigin.x + 100, kOrigin.y + 30};
  // with_seek is off, so this focus comes from the click itself and not from keyboard_seek asking
  // for it.
  b.frame(p, {move(at), press(at), release(at)});
  ASSERT_TRUE(b.last.response.has_focus);
  b.frame(p, {key(Key::Space)});
  // Shows that the key did count as a click, so the missing fraction below is due to
  // clicked_by_key.
  EXPECT_TRUE(b.last.response.clicked);
  EXPECT_EQ(b.last.pointer_fraction, std::nullopt);
}

TEST(WaveformPreviewPointer, NoFractionForAPlotOnePointWide) {
  Bench b;
  b.size = {80, 200};
  WaveformPreview p = preview_of(kRamp);
  // Insets of 39.5 on each side of a widget 80 wide leave a plot of exactly 1, the largest width
  // that reports nothing.
  p.inset_left = 39.5f;
  p.inset_right = 39.5f;
  b.frame(p, {move({kOrigin.x + 40, kOrigin.y + 30}), press({kOrigin.x + 40, kOrigin.y + 30})});
  // The press did reach the widget, so the missing fraction comes from the plot's width.
  EXPECT_TRUE(b.last.response.pointer_down_on);
  EXPECT_LE(b.last.plot_rect.width(), 1.0f);
  EXPECT_EQ(b.last.pointer_fraction, std::nullopt);
}

TEST(WaveformPreviewView, EmptyOrUndefinedWindowShowsTheWholeSignal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const WaveformStyle style : {WaveformStyle::Bars, WaveformStyle::MutedEnvelope}) {
    // A fresh bench for each drawing, so no pointer or focus state carries over between the
    // compared frames.
    auto drawn = [&](double vs, double ve) {
      Bench b;
      WaveformPreview p = preview_of(kRamp, style);
      p.view_start = vs;
      p.view_end = ve;
      b.frame(p);
      return b.shapes();
    };
    const auto whole = drawn(0.0, 1.0);
    const auto half = drawn(0.5, 1.0);
    // Compares the kinds of shapes, the points of paths and the positions in meshes. Colours are
    // not compared, so this tests geometry alone.
    auto same = [](const std::vector<Shape>& a, const std::vector<Shape>& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind.index() != b[i].kind.index()) return false;
        const auto* pa = std::get_if<gui_core::PathShape>(&a[i].kind);
        const auto* pb = std::get_if<gui_core::PathShape>(&b[i].kind);
        if (pa != nullptr && pa->points != pb->points) return false;
        const auto* ma = std::get_if<gui_core::MeshShape>(&a[i].kind);
        const auto* mb = std::get_if<gui_core::MeshShape>(&b[i].kind);
        if (ma != nullptr && ma->vertices.size() != mb->vertices.size()) return false;
        for (std::size_t v = 0; ma != nullptr && v < ma->vertices.size(); ++v)
          if (ma->vertices[v].pos != mb->vertices[v].pos) return false;
      }
      return true;
    };
    // Without this check the comparisons below would also pass if the view were ignored.
    ASSERT_FALSE(same(whole, half)) << "the window matters";
    // Covers an empty window, two reversed ones and one with both ends undefined, each of which
    // has to fall back to 0..1.
    for (const auto& [vs, ve] : std::vector<std::pair<double, double>>{{0.5, 0.5}, {0.7, 0.3}, {1.0, 0.0}, {nan, nan}}) {
      EXPECT_TRUE(same(drawn(vs, ve), whole)) << vs << ".." << ve;
    }
    EXPECT_TRUE(same(drawn(-2.0, 0.5), drawn(0.0, 0.5))) << "clamped into 0..1";
  }
}

TEST(WaveformPreviewEnvelope, DecibelMapping) {
  struct Case {
    float amplitude;
    float fraction;
  };
  // -36 dB lands at 0.5, so the scale spans 72 dB; -72 and -90 both end at 0. A negative amplitude
  // counts as silence, which is why the painter passes absolute values in.
  const Case cases[] = {
      {1.0f, 1.0f},
      {2.0f, 1.0f},
      {0.0f, 0.0f},
      {-1.0f, 0.0f},
      {std::pow(10.0f, -36.0f / 20.0f), 0.5f},
      {std::pow(10.0f, -72.0f / 20.0f), 0.0f},
      {std::pow(10.0f, -90.0f / 20.0f), 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(envelope::level_fraction(c.amplitude), c.fraction, 1e-5f) << c.amplitude;
}

TEST(WaveformPreviewEnvelope, LabelsByWidgetSize) {
  struct Case {
    Vec2 size;
    std::vector<std::string> labels;
  };
  // The limits are included: 64 high is enough for one level and 105 for all three. The order
  // follows the painting, levels from the top down and then the unit.
  const Case cases[] = {
      {{400, 64}, {"-24", "dBFS"}},
      {{400, 105}, {"0", "-24", "-48", "dBFS"}},
      {{179, 105}, {}},
      {{400, 63}, {}},
  };
  for (const Case& c : cases) {
    Bench b;
    b.size = {c.size.x, 200};
    b.frame(preview_of(kRamp, WaveformStyle::AccentEnvelope, c.size.y));
    EXPECT_EQ(texts(b.shapes()), c.labels) << c.size.x << "x" << c.size.y;
  }
}

TEST(WaveformPreviewEnvelope, ColumnsPeaksAndRmsLayer) {
  // Ten samples on a wide plot: one column per sample.
  const std::vector<float> peaks{1, 1, 0.5f, 0, 1, 1, 1, 1, 1, std::numeric_limits<float>::infinity()};
  // The value 2 lies above full scale and above the peaks in columns 4 to 8, so it tests both the
  // clamp and the cap. Column 9 has RMS but no finite peak, and must stay empty.
  const std::vector<float> rms{0.5f, 0.5f, 0.5f, 0, 2, 2, 2, 2, 2, 2};
  const std::vector<float> short_rms{0.5f};
  Bench b;
  WaveformPreview p = preview_of(peaks, WaveformStyle::MutedEnvelope, 104);
  p.rms = rms;
  b.frame(p);
  const Rect plot = b.last.plot_rect;
  const float r = plot.height() / 2.0f - 3.0f;
  const float m = plot.center().y;
  // With ten samples on 355 points the number of samples limits the columns, so column i holds
  // exactly sample i.
  auto layers = meshes(b.shapes());
  ASSERT_EQ(layers.size(), 2u) << "a peak mesh and an RMS mesh";
  // Silent column 3 and the infinite-only column 9 draw nothing.
  ASSERT_EQ(layers[0].vertices.size(), 8u * 4u);
  ASSERT_EQ(layers[0].indices.size(), 8u * 6u);
  EXPECT_FLOAT_EQ(layers[0].vertices[0].pos.x, plot.min.x);
  EXPECT_FLOAT_EQ(layers[0].vertices[1].pos.x, plot.min.x + plot.width() / 10.0f);
  EXPECT_FLOAT_EQ(layers[0].vertices[0].pos.y, m - r);
  // Four vertices per quad, so index 8 is the upper left corner of column 2, the one with the peak
  // of 0.5.
  EXPECT_NEAR(layers[0].vertices[8].pos.y, m - envelope::level_fraction(0.5f) * r, 1e-4f);
  EXPECT_EQ(layers[0].vertices[0].color, kit::color::mix(b.theme.bg, b.theme.text_muted, 0.68f));
  // RMS never rises above the peak of its column.
  for (std::size_t v = 0; v < layers[1].vertices.size(); ++v) {
    // Both layers drew the same eight columns, so equal indices belong to the same corner. For
    // lower corners the min gives m, which leaves the comparison with the peak to the upper ones.
    EXPECT_GE(layers[1].vertices[v].pos.y + 1e-4f, std::min(layers[0].vertices[v].pos.y, m)) << v;
  }
  // Column 0 has a peak of 1 but RMS 0.5, so the RMS layer shows its own level and not the capped
  // one.
  EXPECT_NEAR(layers[1].vertices[0].pos.y, m - envelope::level_fraction(0.5f) * r, 1e-4f);
  EXPECT_EQ(layers[1].vertices[0].color, kit::color::mix(b.theme.text_muted, b.theme.text, 0.25f));

  p.rms = short_rms;
  b.frame(p);
  layers = meshes(b.shapes());
  ASSERT_EQ(layers.size(), 1u) << "an RMS array of another length is left out";
  // Without an RMS layer the dark theme mixes the peaks stronger, 0.78 instead of 0.68.
  EXPECT_EQ(layers[0].vertices[0].color, kit::color::mix(b.theme.bg, b.theme.text_muted, 0.78f));

  // Zoomed to the second half: columns 5..9, the first at the plot's left edge.
  p.rms = {};
  p.view_start = 0.5;
  b.frame(p);
  layers = meshes(b.shapes());
  ASSERT_EQ(layers.size(), 1u);
  // Five columns are in view, but the last holds just infinity and draws nothing.
  EXPECT_EQ(layers[0].vertices.size(), 4u * 4u);
  EXPECT_FLOAT_EQ(layers[0].vertices[0].pos.x, plot.min.x);
  // Each column is now twice as wide, a fifth of the plot instead of a tenth.
  EXPECT_FLOAT_EQ(layers[0].vertices[1].pos.x, plot.min.x + plot.width() / 5.0f);
}

TEST(WaveformPreviewEnvelope, OneColumnPerPointAtMost) {
  // Constant and above silence, so each column yields a quad and the vertices count the columns.
  const std::vector<float> many(100000, 0.5f);
  Bench b;
  b.frame(preview_of(many, WaveformStyle::AccentEnvelope));
  const auto layers = meshes(b.shapes());
  ASSERT_EQ(layers.size(), 1u);
  const auto columns = layers[0].vertices.size() / 4;
  // Of the 100000 samples, 355 columns remain, one for each point of the plot.
  EXPECT_EQ(columns, static_cast<std::size_t>(std::ceil(b.last.plot_rect.width())));
}

TEST(WaveformPreviewEnvelope, EmptyPeaksDrawTheFrameOnly) {
  Bench b;
  WaveformPreview p = preview_of({}, WaveformStyle::MutedEnvelope);
  p.playhead = 0.5f;
  b.frame(p);
  EXPECT_TRUE(meshes(b.shapes()).empty());
  // The grid uses width 1 and no selection is set, so this single line has to be the playhead.
  EXPECT_EQ(lines(b.shapes(), 1.5f).size(), 1u) << "the playhead";
}

TEST(WaveformPreviewKeyboard, SeekSteps) {
  const Modifiers alt{true, false, false, false};
  struct Case {
    const char* what;
    std::uint64_t position;
    std::vector<Event> keys;
    std::optional<std::uint64_t> result;
    // Keys the preview does not take have to stay in the input for others, so a case without a
    // result expects its event to be left.
    std::size_t left_in_input;
  };
  // Steps are 10 ms, 1 with Alt and 1000 with Shift, limited to 0 and the length of 1000. In the
  // mixed case 5 goes to 15, ArrowUp is passed over, End gives 1000 and Left gives 990, so one
  // event remains.
  const Case cases[] = {
      {"left stops at 0", 5, {key(Key::ArrowLeft)}, 0, 0},
      {"right adds 10", 5, {key(Key::ArrowRight)}, 15, 0},
      {"shift+right stops at the length", 990, {key(Key::ArrowRight, Modifiers::shift_only())}, 1000, 0},
      {"shift+left takes a second", 1000, {key(Key::ArrowLeft, Modifiers::shift_only())}, 0, 0},
      {"alt+right adds 1", 5, {key(Key::ArrowRight, alt)}, 6, 0},
      {"ctrl+right is not ours", 5, {key(Key::ArrowRight, Modifiers::ctrl_only())}, {}, 1},
      {"alt+shift+right is not ours", 5, {key(Key::ArrowRight, {true, false, true, false})}, {}, 1},
      {"shift+home is not ours", 5, {key(Key::Home, Modifiers::shift_only())}, {}, 1},
      {"home", 500, {key(Key::Home)}, 0, 0},
      {"end", 5, {key(Key::End)}, 1000, 0},
      {"a position past the end starts at the end", 5000, {key(Key::ArrowLeft)}, 990, 0},
      {"keys act in order", 5, {key(Key::ArrowRight), key(Key::ArrowUp), key(Key::End), key(Key::ArrowLeft)}, 990, 1},
      {"key releases are ignored", 5, {gui_core::KeyEvent{Key::ArrowRight, false, false, {}}}, {}, 1},
      {"other keys are ignored", 5, {key(Key::Enter)}, {}, 1},
  };
  for (const Case& c : cases) {
    Bench b;
    b.with_seek = true;
    b.position = c.position;
    WaveformPreview p = preview_of(kRamp);
    const Vec2 at{kOrigin.x + 100, kOrigin.y + 30};
    // The click gives the preview focus; without it keyboard_seek returns before reading any key.
    b.frame(p, {move(at), press(at), release(at)});
    ASSERT_TRUE(b.ctx.has_focus(b.last.response.id)) << c.what;
    b.frame(p, c.keys);
    EXPECT_EQ(b.seek, c.result) << c.what;
    EXPECT_EQ(b.events_left, c.left_in_input) << c.what;
  }
}

TEST(WaveformPreviewKeyboard, OnlyWithFocusInAFocusedWindowWithARing) {
  Bench b;
  b.with_seek = true;
  b.position = 100;
  WaveformPreview p = preview_of(kRamp);
  // The widget's own frame has the same rect and the same stroke width, so the colour is what
  // identifies the focus ring.
  auto ring = [&] {
    for (const auto& r : rects(b.shapes()))
      if (r.stroke.width == 1.0f && r.stroke.color == b.theme.accent_strong && r.rect == b.last.response.rect)
        return true;
    return false;
  };
  b.frame(p, {key(Key::ArrowRight)});
  EXPECT_EQ(b.seek, std::nullopt) << "not focused";
  EXPECT_FALSE(ring());
  const Vec2 at{kOrigin.x + 100, kOrigin.y + 30};
  b.frame(p, {move(at), press(at)});
  // The press moves 40 points before the release, so focus here comes from a drag and not from a
  // click.
  b.frame(p, {move({at.x + 40, at.y})});
  b.frame(p, {release({at.x + 40, at.y})});
  EXPECT_TRUE(ring()) << "pressing and dragging focuses the preview";
  b.frame(p, {key(Key::ArrowRight)});
  EXPECT_EQ(b.seek, 110u);
  // The focus event comes before the key in the same frame, and the key is no longer taken.
  b.frame(p, {gui_core::WindowFocusEvent{false}, key(Key::ArrowRight)});
  EXPECT_EQ(b.seek, std::nullopt) << "the window lost focus";
  EXPECT_FALSE(ring());
  b.frame(p, {gui_core::WindowFocusEvent{true}});
  // No click was needed: the preview kept its focus while the window was away, and just the ring
  // and the keys were suspended.
  EXPECT_TRUE(ring());
  p.interactive = false;
  b.frame(p, {key(Key::ArrowRight)});
  EXPECT_EQ(b.seek, std::nullopt) << "a preview that senses no clicks takes no keys";
}

TEST(WaveformPreviewAccessibility, ButtonRoleEnabledWhenInteractiveInAnEnabledRegion) {
  // The two switches are turned off one at a time, since either alone has to mark the button as
  // disabled.
  for (const auto& [interactive, enabled] : {std::pair{true, true}, {false, true}, {true, false}}) {
    Bench b;
    b.ctx.set_a11y_active(true);
    b.enabled = enabled;
    WaveformPreview p = preview_of(kRamp);
    p.interactive = interactive;
    p.label = "Waveform";
    b.frame(p);
    const auto& nodes = b.ctx.a11y_nodes();
    ASSERT_TRUE(nodes.contains(b.last.response.id));
    const auto& info = nodes.at(b.last.response.id);
    EXPECT_EQ(info.role, gui_core::A11yRole::Button);
    EXPECT_EQ(info.label, "Waveform");
    EXPECT_EQ(info.enabled, interactive && enabled);
  }
}

TEST(WaveformRuler, StepTable) {
  struct Case {
    std::uint64_t span;
    float width;
    std::uint64_t step;
  };
  // 750 points hold ten labels and 150 hold two. One millisecond above 20 hours moves the step
  // from 10 to 11 whole hours. The last case rounds up past the largest value and has to saturate
  // instead of wrapping to a small step.
  const Case cases[] = {
      {600000, 750, 60000},
      {2000, 750, 200},
      {100, 750, 50},
      {1001, 750, 200},  // 100 per label would need 11 labels
      {36000000, 150, 18000000},
      {72000000, 150, 36000000},
      {72000001, 150, 39600000},
      {1000, 10, 1000},  // at least one label
      {std::numeric_limits<std::uint64_t>::max(), 75, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(ruler::tick_step(c.span, c.width), c.step) << c.span << " over " << c.width;
}

TEST(WaveformRuler, Labels) {
  using kit::CatalogLanguage;
  struct Case {
    std::uint64_t t;
    std::uint64_t step;
    CatalogLanguage language;
    const char* text;
  };
  // The step decides about decimals and the time decides about hours: 59999 with a step of 1000 is
  // cut to 0:59, and exactly 3600000 already switches to three parts. The comma depends on the
  // language.
  const Case cases[] = {
      {0, 60000, CatalogLanguage::En, "0:00"},
      {600000, 60000, CatalogLanguage::En, "10:00"},
      {59999, 1000, CatalogLanguage::En, "0:59"},
      {200, 200, CatalogLanguage::En, "0:00.20"},
      {200, 200, CatalogLanguage::De, "0:00,20"},
      {61250, 50, CatalogLanguage::Ja, "1:01.25"},
      {1500, 500, CatalogLanguage::None, "0:01.50"},
      {1500, 500, CatalogLanguage::Pt, "0:01,50"},
      {3600000, 1800000, CatalogLanguage::En, "1:00:00"},
      {36005000, 18000000, CatalogLanguage::En, "10:00:05"},
  };
  for (const Case& c : cases) EXPECT_EQ(ruler::tick_label(c.t, c.step, c.language), c.text);
}

struct RulerRun {
  Context ctx;
  std::vector<Shape> shapes;
  Rect row;
  // The language is stored before the frame because paint reads it from the context.
  void draw(Rect extent, std::uint64_t start, std::uint64_t end, kit::CatalogLanguage language) {
    Script s{ctx};
    kit::i18n::store_active_language(ctx, language);
    s.idle([&](Ui& root) {
      root.child(Rect::from_min_size({0, 0}, {800, 100}), [&](Ui& ui) {
        // Pushes the row down to 40, while the extents in these tests start at 0, so using the
        // extent's top would show up in the tick positions.
        ui.add_space(40);
        ruler::paint(ui, extent, start, end);
        // Read after painting, so it shows how much space the ruler took, even when nothing was
        // drawn.
        row = ui.min_rect();
      });
    });
    shapes = all_shapes(ctx);
  }
};

TEST(WaveformRuler, TicksAndLabelsAcrossTheExtent) {
  RulerRun run;
  run.draw({{25, 0}, {775, 10}}, 0, 600000, kit::CatalogLanguage::En);
  EXPECT_EQ(run.row.height(), 22.0f);
  EXPECT_EQ(run.row.min.y, 40.0f);
  // The base line is painted first and the ticks follow from left to right, so ticks[i] is minute
  // i - 1.
  const auto ticks = lines(run.shapes, 1.0f);
  ASSERT_EQ(ticks.size(), 12u) << "the base line and 11 ticks";
  EXPECT_EQ(ticks[0].a, (Vec2{25, 41}));
  EXPECT_EQ(ticks[0].b, (Vec2{775, 41}));
  EXPECT_FLOAT_EQ(ticks[1].a.x, 25);
  // Ten minutes over 750 points put a tick every 75, starting at the extent's left edge of 25.
  EXPECT_FLOAT_EQ(ticks[2].a.x, 100);
  EXPECT_FLOAT_EQ(ticks[11].a.x, 775);
  EXPECT_EQ(ticks[11].b.y, 45.0f);
  std::vector<std::string> want;
  for (int m = 0; m <= 10; ++m) want.push_back(std::to_string(m) + ":00");
  EXPECT_EQ(texts(run.shapes), want);
  // The last label is pushed left to end at the right edge; the first starts at the left.
  const gui_core::TextShape* first = nullptr;
  const gui_core::TextShape* last = nullptr;
  for (const Shape& s : run.shapes) {
    if (const auto* t = std::get_if<gui_core::TextShape>(&s.kind)) {
      if (first == nullptr) first = t;
      last = t;
    }
  }
  // Centred labels would stick out at both ends, so the clamp moves the first to begin at 25 and
  // the last to end at 775.
  EXPECT_FLOAT_EQ(first->pos.x, 25);
  EXPECT_FLOAT_EQ(last->pos.x + last->galley->size().x, 775);
  EXPECT_EQ(last->pos.y, 47.0f);

  run.draw({{25, 0}, {775, 10}}, 0, 2000, kit::CatalogLanguage::De);
  const auto labels = texts(run.shapes);
  ASSERT_GE(labels.size(), 2u);
  // 2000 ms over ten labels gives a step of 200, so the second label has decimals, with the German
  // comma.
  EXPECT_EQ(labels[1], "0:00,20");
}

TEST(WaveformRuler, ALabelTooCloseToTheLastIsSkipped) {
  RulerRun run;
  // Ticks at 0 and 40 points: the second label, kept inside, would overlap the first.
  run.draw({{0, 0}, {40, 10}}, 0, 1000, kit::CatalogLanguage::En);
  // The base line and two ticks: skipping a label must not remove its tick.
  EXPECT_EQ(lines(run.shapes, 1.0f).size(), 3u);
  EXPECT_EQ(texts(run.shapes), (std::vector<std::string>{"0:00"}));
  run.draw({{0, 0}, {75, 10}}, 0, 1000, kit::CatalogLanguage::En);
  // At 75 points the second label, pushed back inside, still starts at least 8 points after the
  // first one ends.
  EXPECT_EQ(texts(run.shapes), (std::vector<std::string>{"0:00", "0:01"}));
}

TEST(WaveformRuler, NothingForAnEmptyRange) {
  struct Case {
    Rect extent;
    std::uint64_t start;
    std::uint64_t end;
  };
  // An empty and a reversed time range, then an extent without width and a reversed one. Each
  // would otherwise divide by zero, wrap or paint backwards.
  const Case cases[] = {
      {{{0, 0}, {700, 10}}, 500, 500},
      {{{0, 0}, {700, 10}}, 900, 100},
      {{{300, 0}, {300, 10}}, 0, 1000},
      {{{400, 0}, {100, 10}}, 0, 1000},
  };
  for (const Case& c : cases) {
    RulerRun run;
    run.draw(c.extent, c.start, c.end, kit::CatalogLanguage::En);
    EXPECT_TRUE(run.shapes.empty());
    EXPECT_EQ(run.row.height(), 22.0f) << "the row is taken anyway";
  }
}

}  // namespace
}  // namespace arvel_studio_kit
