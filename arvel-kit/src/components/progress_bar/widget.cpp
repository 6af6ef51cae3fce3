/*
 * Draws a progress bar, filled up to a fraction or looping, with an optional label and value text
 * above it. First show moves the displayed fraction towards the target over time; then, inside one
 * child, it lays out the header, allocates the bar, reports it for accessibility and hands its
 * rectangle to paint_bar. Painting follows the moving value, while accessibility gets the target
 * itself. The returned response is that of the bar, not of the header.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "arvel_kit/animation/cycle.hpp"
#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/components/progress_bar.hpp"
#include "arvel_kit/i18n/catalog_language.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::progress_bar {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
namespace num = base_core::num;

constexpr FontId kValueFont{11.5f, gui_core::FontFamily::Proportional};
constexpr FontId kLabelFont{12.0f, gui_core::FontFamily::Proportional};
constexpr float kHeaderHeight = 16.0f;
constexpr float kMinWidth = 32.0f;
constexpr float kFillSeconds = 0.14f;
constexpr float kBusyPeriod = 1.2f;
constexpr float kSheenPeriod = 1.35f;

// Limits the value to the byte range before converting, so a radius of 300 becomes 255.
std::uint8_t radius_byte(float v) { return num::round_to<std::uint8_t>(num::clamp_pass_nan(v, 0.0f, 255.0f)); }

using color::white;

// An explicit value text wins, even on an indeterminate bar. The percentage appears only when the
// bar has a fraction to show.
std::optional<std::string> right_text(const gui_core::Context& ctx, const ProgressBarOptions& o) {
  if (o.value_text) return o.value_text;
  if (o.show_percent && !o.indeterminate) return i18n::percent_text(i18n::active_language(ctx), percent(o.fraction));
  return std::nullopt;
}

// With no label and no value it returns before allocating, so no empty row is left above the bar.
// Otherwise the row is allocated before the visibility test, which keeps the layout the same when
// it is scrolled out of view.
void header(Ui& ui, const Theme& t, const ProgressBarOptions& o) {
  const std::optional<std::string> right = right_text(ui.ctx(), o);
  if (o.label.empty() && !right) return;
  const float width = std::max(ui.available_size().x, kMinWidth);
  const gui_core::Response row = ui.allocate({width, kHeaderHeight}, gui_core::Sense::hover());
  if (!ui.is_rect_visible(row.rect)) return;
  gui_core::Painter p = ui.painter();
  const float mid = row.rect.center().y;
  // The value is painted first because its width decides how much the label may use: in 200
  // points, a value 30 wide and the 8-point gap leave 162.
  float taken = 0.0f;
  if (right) {
    const Rect r = text::paint_aligned(p, Anchor::right_center(), *right, kValueFont, {row.rect.max.x, mid},
                                       t.text_muted);
    taken = r.width() + 8.0f;
  }
  if (o.label.empty()) return;
  // One row only: line breaks in the label become spaces before the cut.
  std::string label = o.label;
  std::replace(label.begin(), label.end(), '\n', ' ');
  const Elided cut = text::elide_end(p, label, kLabelFont, std::max(width - taken, 16.0f));
  text::paint_galley(p, cut.galley, t.text, {row.rect.min.x, mid - cut.galley->size().y * 0.5f});
}

// Both ends are fractions of the track's width, from 0 to 1.
struct Segment {
  float start = 0.0f;
  float end = 0.0f;
};

void paint_bar(Ui& ui, const Theme& t, const ProgressBarOptions& o, gui_core::Id bar_id, Rect rect, float shown,
               float target) {
  gui_core::Context& ctx = ui.ctx();
  const bool on_screen = ui.is_rect_visible(rect);
  const bool moving = on_screen && ui.is_enabled() && !t.reduced_motion;
  // Runs ahead of the off-screen return, as does the sheen's phase, so the cycle is also told when
  // it is no longer active.
  const float busy_phase = cycle::phase(ctx, bar_id.with("busy"), moving && o.indeterminate, t.reduced_motion,
                                        kBusyPeriod);
  const float track_w = rect.width();
  Segment seg;
  float fill_w = 0.0f;
  if (o.indeterminate) {
    // A band of 30 percent enters from the left and leaves on the right, cut at both ends of the
    // track. Phase 0 gives an empty segment at 0, phase 0.5 gives 0.35 to 0.65, and phase 1 an
    // empty one at 1. Without motion the band rests in the middle position.
    seg = moving ? Segment{std::max(1.3f * busy_phase - 0.3f, 0.0f), std::min(1.3f * busy_phase, 1.0f)}
                 : Segment{0.35f, 0.65f};
    fill_w = (seg.end - seg.start) * track_w;
  } else {
    seg = {0.0f, std::clamp(shown, 0.0f, 1.0f)};
    // The fill is at least as wide as the bar is high, so its round ends keep their shape, but not
    // wider than the track. On a track of 200 by 6, one percent would be 2 points and is drawn as
    // 6.
    fill_w = std::max(std::min(track_w, rect.height()), seg.end * track_w);
  }
  // Tests the true segment rather than the widened fill; otherwise a bar at 0 would show a dot.
  const bool has_fill = on_screen && (seg.end - seg.start) * track_w > 0.5f;
  // The sheen runs only while the displayed value is still catching up with the target, and only
  // on a fill wide enough to carry it.
  const bool sheen = has_fill && !o.indeterminate && moving && shown >= 0.01f && shown < 0.995f &&
                     std::fabs(shown - target) > 0.002f && fill_w > 14.0f;
  const float sheen_phase = cycle::phase(ctx, bar_id.with("sheen"), sheen, t.reduced_motion, kSheenPeriod);
  if (!on_screen) return;

  gui_core::Painter p = ui.painter();
  const std::uint8_t r = radius_byte(std::round(rect.height() / 2.0f));
  paint::fill_rounded(p, rect, r, color::mix(t.surface, t.border, t.dark ? 0.42f : 0.48f));
  if (!has_fill) return;
  const Color32 tone = theme::tone_fill(t, o.tone);
  const float left = rect.min.x + seg.start * track_w;
  const Rect fill{{left, rect.min.y}, {left + fill_w, rect.max.y}};
  // Bars of 5 points or more get a faint halo reaching 1.5 points past the fill; it is painted
  // first so the fill covers its middle.
  if (rect.height() >= 5.0f) {
    paint::fill_rounded(p, fill.expand(1.5f), radius_byte(std::round(static_cast<float>(r) + 1.5f)),
                        color::scale_linear(tone, 0.18f));
  }
  paint::fill_rounded(p, fill, r, tone);
  if (!sheen) return;
  const float s = std::clamp(0.34f * fill_w, 16.0f, 72.0f);
  // The streak starts just left of the fill and ends just right of it. A fill of 100 gives a
  // streak of 34, whose left edge moves from -34 to 100 relative to the fill; the clip hides what
  // sticks out.
  const float x0 = fill.min.x - s + (fill_w + s) * sheen_phase;
  gui_core::Painter clipped = p.with_clip(fill);
  paint::fill_rounded(clipped, {{x0, fill.min.y}, {x0 + s, fill.max.y}}, r, white(t.dark ? 64 : 96));
  // Brightens the last 4 points, at the leading edge of the fill.
  const float edge = std::max(fill.max.x - 4.0f, fill.min.x);
  paint::fill_rounded(p, {{edge, fill.min.y}, {edge + std::min(fill_w, 4.0f), fill.max.y}}, r, white(90));
}

}  // namespace

std::uint32_t percent(float fraction) { return num::round_to<std::uint32_t>(static_cast<double>(fraction) * 100.0); }

gui_core::Response show(Ui& ui, const ProgressBarOptions& o) {
  const Theme t = theme::for_ui(ui);
  const gui_core::Id bar_id = kit_glue::id_with_u64(ui.id(), o.id.value);
  // A non-finite fraction counts as 0 for the animation, the painting and the accessibility value.
  const float target = num::is_finite(o.fraction) ? o.fraction : 0.0f;
  const float shown = o.indeterminate ? 0.0f
                                      : transition::animate(ui.ctx(), bar_id.with("fill"), target, kFillSeconds,
                                                            Easing::Linear, false, t.reduced_motion)
                                            .value;
  // A copied style sets the 5 points between header and bar without changing the caller's spacing.
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.y = 5.0f;
  return ui.child_with_style({ui.cursor(), ui.max_rect().max}, style, [&](Ui& c) {
    header(c, t, o);
    const float height = num::is_finite(o.height) ? std::max(o.height, 0.0f) : 0.0f;
    const gui_core::Response bar =
        c.allocate_with_id(bar_id, {std::max(c.available_size().x, kMinWidth), height}, gui_core::Sense::hover());
    // An empty label and an indeterminate value are passed as absent, so no made-up name or number
    // is reported.
    a11y::report_progress(c, bar, o.label.empty() ? std::nullopt : std::optional<std::string_view>(o.label),
                          o.indeterminate ? std::nullopt : std::optional<float>(target));
    paint_bar(c, t, o, bar_id, bar.rect, shown, target);
    return bar;
  });
}

}  // namespace arvel_kit::progress_bar
