/*
 * A horizontal slider with label, readout, ticks and an optional default marker. SliderRange
 * converts between values and fractions of the range, geometry places the track, and show joins
 * them: it gathers pointer and key input into one candidate value, writes it to the options if it
 * changed, then reports to accessibility and paints. Because painting comes last, the pass that
 * changes the value already shows it. A range that is not usable leaves the slider visible but
 * passive.
 */
#include "app_views/workspace/range_slider.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app_views/workspace/common.hpp"
#include "arvel_kit/components/slider.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "gui_core/a11y.hpp"

namespace app::views {
namespace {

namespace kit = arvel_kit;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontFamily;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Vec2;

constexpr float kMinWidth = 96.0F;
constexpr float kTrackInset = 6.0F;
// Matters only for a rectangle narrower than show allocates: its minimum width of 96 already
// leaves a track of 84.
constexpr float kMinTrack = 20.0F;
constexpr float kCentreFromBottom = 10.5F;
constexpr float kFineDrag = 0.15F;
constexpr FontId kReadoutFont{10.8F, FontFamily::Monospace};
constexpr FontId kLabelFont{11.4F, FontFamily::Proportional};

bool finite(double v) { return std::isfinite(v); }

// C x k on the premultiplied colour.
Color32 faded(Color32 c, float k) { return c.gamma_multiply(k); }

// An unusable range has no meaningful fraction, so the mark goes to the middle of the track.
float value_x(const RangeSliderGeometry& g, const SliderRange& range, float value) {
  const double f = range.usable() ? range.fraction_of(value) : 0.5;
  return g.track_left + static_cast<float>(f) * g.track_width();
}

}  // namespace

// Keeps the bounds both for the arithmetic and as the original floats, so the ends can be returned
// exactly as given.
SliderRange SliderRange::of(float min, float max) {
  SliderRange r;
  r.min = min;
  r.max = max;
  r.span = r.max - r.min;
  r.min_f = min;
  r.max_f = max;
  return r;
}

// Equal bounds are usable: the span is then zero, which the methods below handle without dividing
// by it.
bool SliderRange::usable() const { return finite(min) && finite(max) && min <= max && finite(span); }

// NaN is treated as 0 and then limited like any other value, so a range of 20 to 100 turns it into
// 20.
float SliderRange::clamp(float x) const {
  if (std::isnan(x)) x = 0.0F;
  return workspace::clamp_ordered(x, min_f, max_f);
}

double SliderRange::fraction_of(float x) const {
  if (span == 0.0) return 0.0;
  return std::clamp((static_cast<double>(clamp(x)) - min) / span, 0.0, 1.0);
}

// The ends return the stored floats directly, so rounding in min + f * span cannot miss them. A
// fraction that is not finite gives nullopt and leaves the value alone.
std::optional<float> SliderRange::value_at(double f) const {
  if (!finite(f)) return std::nullopt;
  if (f <= 0.0) return min_f;
  if (f >= 1.0) return max_f;
  return clamp(static_cast<float>(min + f * span));
}

std::optional<float> SliderRange::offset(float x, double d) const {
  if (d == 0.0 || !finite(d) || span == 0.0) return std::nullopt;
  const double moved = static_cast<double>(clamp(x)) + d * span;
  return static_cast<float>(workspace::clamp_ordered(moved, min, max));
}

namespace range_slider {

// The track lies 6 inside either edge but is at least 20 wide: a rectangle from 10 to 30 gives a
// track from 16 to 36, past its right edge. The centre is measured from the bottom, as the text
// takes the top.
RangeSliderGeometry geometry(Rect rect) {
  RangeSliderGeometry g;
  g.rect = rect;
  g.track_left = rect.min.x + kTrackInset;
  g.track_right = std::max(rect.max.x - kTrackInset, rect.min.x + kTrackInset + kMinTrack);
  g.centre_y = rect.max.y - kCentreFromBottom;
  return g;
}

// Takes the slider's keys out of the event queue and returns them in the order pressed. Call it
// only for the focused slider, since removed events no longer reach other widgets. Releases and
// presses with Alt, Ctrl or Command stay in the queue.
std::vector<SliderKey> keys(gui_core::Context& ctx) {
  using gui_core::Key;
  std::vector<SliderKey> found;
  ctx.edit_events([&](std::vector<gui_core::Event>& events) {
    std::erase_if(events, [&](const gui_core::Event& e) {
      const auto* k = std::get_if<gui_core::KeyEvent>(&e);
      if (k == nullptr || !k->pressed || k->modifiers.alt || k->modifiers.ctrl || k->modifiers.command) return false;
      // Shift refines only the arrow keys, from 1 per cent of the span to 0.2; the page keys move
      // 5 per cent either way.
      const double fine = k->modifiers.shift ? 0.002 : 0.01;
      switch (k->key) {
        case Key::ArrowUp:
        case Key::ArrowRight: found.push_back({SliderKey::Kind::Step, fine}); return true;
        case Key::ArrowDown:
        case Key::ArrowLeft: found.push_back({SliderKey::Kind::Step, -fine}); return true;
        case Key::PageUp: found.push_back({SliderKey::Kind::Step, 0.05}); return true;
        case Key::PageDown: found.push_back({SliderKey::Kind::Step, -0.05}); return true;
        case Key::Home: found.push_back({SliderKey::Kind::ToMin, 0.0}); return true;
        case Key::End: found.push_back({SliderKey::Kind::ToMax, 0.0}); return true;
        default: return false;
      }
    });
  });
  return found;
}

// Formats the value with its suffix and localizes only the digits. For "+3.5 dB" the sign is one
// character and the suffix three, so "3.5" is cut out and a comma language gets "+3,5 dB". Text
// from a custom formatter is returned untouched, as its form is not known.
std::string readout(const RangeSliderOptions& o, float value, kit::CatalogLanguage language) {
  const std::string suffix = o.suffix.empty() ? std::string() : " " + o.suffix;
  std::string text = kit::numeric::format(static_cast<double>(value), o.decimals, suffix, o.signed_readout, o.formatter);
  if (o.formatter) return text;
  // localize_decimal reads the text as a number only without the sign and the suffix.
  const std::size_t sign = text.starts_with('+') ? 1 : 0;
  const std::size_t number = text.size() - suffix.size();
  return text.substr(0, sign) + kit::catalog_language::localize_decimal(language, text.substr(sign, number - sign)) +
         text.substr(number);
}

gui_core::Response show(gui_core::Ui& ui, const RangeSliderOptions& o) {
  gui_core::Context& ctx = ui.ctx();
  const SliderRange range = SliderRange::of(o.min, o.max);
  const bool usable = range.usable();
  const float available = ui.available_size().x;
  // A requested width is cut to the space available, but 96 wins over both: with 50 available the
  // slider is still 96 wide.
  const float width = std::max(std::min(o.width.value_or(available), available), kMinWidth);
  const gui_core::Id id = ui.id().with_u64(o.id_salt);
  gui_core::Response r =
      ui.allocate_with_id(id, {width, kHeight}, usable ? gui_core::Sense::click_and_drag() : gui_core::Sense::hover());
  const RangeSliderGeometry g = geometry(r.rect);
  // A slider whose range became unusable while focused must not hold on to the keyboard.
  if (!usable) ctx.surrender_focus(id);

  float next = o.value;
  if (usable) {
    if ((r.clicked && !r.clicked_by_key) || r.drag_started) {
      ctx.request_focus(id);
      // Sets the flag on this response too, so that keys and the focus ring work in the same pass
      // as the click.
      r.has_focus = true;
    }
    const float track_w = std::max(g.track_width(), 1.0F);
    auto at_pointer = [&](float x) {
      const double f = std::clamp(static_cast<double>((x - g.track_left) / track_w), 0.0, 1.0);
      if (const auto v = range.value_at(f)) next = *v;
    };
    // Comes before the drag and click branches so that a double click restores the default and
    // does not jump to the pointer. Without a default it leaves the value as it is.
    if (r.double_clicked) {
      if (o.default_value) next = range.clamp(*o.default_value);
    } else if (r.dragged && ctx.button_down(gui_core::PointerButton::Primary)) {
      if (ctx.modifiers().shift) {
        // A fine drag is relative: 20 pixels on a track of 200 make 0.1, times 0.15 is 0.015 of
        // the span, or 1.5 in a range of 0 to 100.
        const double d = static_cast<double>(r.drag_delta.x) / track_w * kFineDrag;
        if (const auto v = range.offset(next, d)) next = *v;
      } else if (const auto p = r.interact_pointer_pos) {
        at_pointer(p->x);
      }
    } else if (r.clicked && !r.clicked_by_key && !r.drag_stopped) {
      // Reached only if no drag has just ended; otherwise releasing a fine drag would throw the
      // value to the pointer.
      if (const auto p = r.interact_pointer_pos) at_pointer(p->x);
    }
    // Keys build on the pointer's result and on each other, so two steps arriving in one pass both
    // count.
    if (r.has_focus) {
      for (const SliderKey& k : keys(ctx)) {
        switch (k.kind) {
          case SliderKey::Kind::ToMin: next = range.min_f; break;
          case SliderKey::Kind::ToMax: next = range.max_f; break;
          case SliderKey::Kind::Step:
            if (const auto v = range.offset(next, k.step)) next = *v;
            break;
        }
      }
    }
  }
  // Only a finite, different value is written and marked as changed. A value outside the range is
  // therefore not corrected merely by being shown.
  if (std::isfinite(next) && next != o.value) {
    o.value = next;
    r.mark_changed();
  }

  gui_core::A11yInfo info;
  info.role = gui_core::A11yRole::Slider;
  info.enabled = usable && ui.is_enabled();
  info.label = o.label;
  // The spoken text is limited to the range, as the painted readout is.
  info.current_text = readout(o, range.clamp(o.value), kit::i18n::active_language(ctx));
  info.value = static_cast<double>(o.value);
  gui_core::a11y::report(ctx, r, info);

  if (ui.is_rect_visible(r.rect)) {
    gui_core::Painter p = ui.painter();
    paint(p, kit::theme::for_ui(ui), r, g, o.value, o);
  }
  return r;
}

// Paints from back to front: text, panel, ticks, default marker, groove, fill, thumb and focus
// ring. It only reads the value, and limits it to the range for display when the range is usable.
void paint(gui_core::Painter& p, const kit::Theme& t, const gui_core::Response& r, const RangeSliderGeometry& g,
           float value, const RangeSliderOptions& o) {
  const SliderRange range = SliderRange::of(o.min, o.max);
  const bool usable = range.usable();
  const bool dragged = r.dragged;
  const Rect rect = g.rect;
  const float text_y = rect.min.y + 7.5F;
  const float shown = usable ? range.clamp(value) : value;

  // Readout and label.
  const std::string text = readout(o, shown, kit::i18n::active_language(p.ctx()));
  const Rect readout_rect = kit::text::paint_aligned(p, kit::Anchor::right_center(), text, kReadoutFont,
                                                     {rect.max.x, text_y}, dragged ? t.accent_strong : t.text);
  // The readout is placed first and the label gets what is left, at least 16, and is shortened at
  // its end to fit.
  const float label_w = std::max(rect.width() - readout_rect.width() - 8.0F, 16.0F);
  const kit::Elided label = kit::text::elide_end(p, o.label, kLabelFont, label_w);
  if (label.galley) kit::text::paint_galley(p, label.galley, t.text_muted, {rect.min.x, text_y - label.galley->size().y * 0.5F});

  // Track panel.
  const float cy = g.centre_y;
  const Rect panel{{rect.min.x, cy - 9.0F}, {rect.max.x, cy + 9.0F}};
  const Color32 panel_fill = t.dark ? kit::color::mix(t.bg, t.surface, 0.22F) : kit::color::mix(t.bg, t.border, 0.28F);
  p.rect(panel, CornerRadius::same(4), panel_fill, {1.0F, faded(t.border, t.dark ? 0.72F : 0.8F)},
         gui_core::StrokeKind::Inside);

  // Ticks, from both edges of the panel inwards.
  for (int i = 0; i <= 8; ++i) {
    // Of the nine ticks, those at the start, middle and end are major.
    const bool major = i % 4 == 0;
    const float x = g.track_left + static_cast<float>(i) / 8.0F * g.track_width();
    const float len = major ? 3.5F : 2.2F;
    const gui_core::Stroke s{major ? 1.1F : 0.9F,
                             faded(t.text_muted, major ? (t.dark ? 0.62F : 0.68F) : (t.dark ? 0.34F : 0.42F))};
    p.line_segment({x, panel.min.y + 1.5F}, {x, panel.min.y + 1.5F + len}, s);
    p.line_segment({x, panel.max.y - 1.5F}, {x, panel.max.y - 1.5F - len}, s);
  }

  // Default marker.
  if (o.default_value) {
    const float x = value_x(g, range, *o.default_value);
    const gui_core::Stroke s{1.2F, faded(t.text, t.dark ? 0.48F : 0.45F)};
    p.line_segment({x, panel.min.y + 1.2F}, {x, panel.min.y + 5.5F}, s);
    p.line_segment({x, panel.max.y - 5.5F}, {x, panel.max.y - 1.2F}, s);
  }

  // Groove and fill.
  const Rect groove{{g.track_left, cy - 2.2F}, {g.track_right, cy + 2.2F}};
  p.rect_filled(groove, CornerRadius::same(2),
                t.dark ? Color32::from_rgba_unmultiplied(4, 6, 10, 215) : kit::color::mix(t.border, t.text, 0.2F));
  const Color32 fill = faded(t.accent, r.hovered || dragged ? 1.0F : 0.85F);
  const float vx = value_x(g, range, shown);
  const float band_top = groove.min.y + 0.5F;
  const float band_bottom = groove.max.y - 0.5F;
  if (o.signed_readout) {
    const bool spans_zero = usable && range.min < 0.0 && 0.0 < range.max;
    // A signed slider fills from zero to the value: in a range of -10 to 30 zero lies a quarter
    // along the track. If zero is not strictly inside the range, the fill starts at the middle.
    const float zx = spans_zero ? value_x(g, range, 0.0F) : g.track_left + 0.5F * g.track_width();
    // A band narrower than this would be a mere speck under the thumb.
    if (std::fabs(zx - vx) > 0.75F) {
      p.rect_filled({{std::min(zx, vx), band_top}, {std::max(zx, vx), band_bottom}}, CornerRadius::same(2), fill);
    }
  } else if (vx > g.track_left + 1.2F) {
    p.rect_filled({{groove.min.x + 0.5F, band_top}, {vx, band_bottom}}, CornerRadius::same(2), fill);
  }

  kit::slider::paint(p, t, rect, r, cy, vx);

  if (r.has_focus) {
    // The rectangle grows by the stroke's own width and the stroke is drawn inside it, so the ring
    // surrounds the slider without covering its edge.
    p.rect_stroke(rect.expand(1.5F), CornerRadius::same(6), {1.5F, t.accent}, gui_core::StrokeKind::Inside);
  }
}

}  // namespace range_slider
}  // namespace app::views
