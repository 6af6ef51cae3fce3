/*
 * Lays out, paints and senses the waveform preview, and turns key presses into a new position.
 * show allocates the widget, derives the plot from its insets, works out the pointer fraction and
 * then paints from back to front: background, selection, centre line, bars or envelope, playhead.
 * Selection, playhead and pointer are fractions of the plot's width, while the view window chooses
 * which samples fill that width. keyboard_seek needs the response show returned, so it runs
 * second. Neither keeps a position: the caller receives the new one and passes it back in.
 */
#include "arvel_studio_kit/components/waveform_preview/widget.hpp"

#include <algorithm>
#include <cmath>

#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "base_core/num.hpp"
#include "tint.hpp"

namespace arvel_studio_kit {
namespace {

namespace kit = arvel_kit;
namespace num = base_core::num;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::Painter;
using gui_core::Rect;
using gui_core::Stroke;
using gui_core::Vec2;

constexpr float kCornerRadius = 9.0f;
constexpr float kMinWidth = 80.0f;
// Room for the decibel labels left of an envelope plot.
constexpr float kLabelInset = 37.0f;

// Rounds to the nearest 32nd of a point, so 100.02 becomes 100.03125.
float on_grid(float v) { return std::round(v * 32.0f) / 32.0f; }

// NaN fails the comparison and becomes 0, whereas std::max(v, 0.0f) would return it.
float inset_or_zero(float v) { return v > 0.0f ? v : 0.0f; }

struct View {
  double start = 0.0;
  double end = 1.0;
};

// Clamped into 0..1; an empty, reversed or undefined window shows the whole
// signal (it would divide by zero in the mapping below).
View normalised_view(double start, double end) {
  // std::clamp would let NaN through, so a bound that is not finite falls back to its own end of
  // the signal first.
  const double s = std::isfinite(start) ? std::clamp(start, 0.0, 1.0) : 0.0;
  const double e = std::isfinite(end) ? std::clamp(end, 0.0, 1.0) : 1.0;
  if (!(s < e)) return {};
  return {s, e};
}

Rect plot_extent(Rect widget, const WaveformPreview& preview) {
  const float w = widget.width();
  // Each side may take at most half of the width less one point, which leaves a plot of about one
  // point however large the insets are. A widget 100 wide with a left inset of 500 starts its plot
  // at 49.5.
  const float g = (w - 1.0f) / 2.0f;
  // The same limits as in paint_grid in envelope.cpp. If they differ, labels are written without
  // room or room is left without labels.
  const bool labels = preview.style != WaveformStyle::Bars && w >= 180.0f && widget.height() >= 64.0f;
  const float extra = labels ? kLabelInset : 0.0f;
  const float left = widget.min.x + std::min(g, inset_or_zero(preview.inset_left) + extra);
  const float right = widget.max.x - std::min(g, inset_or_zero(preview.inset_right));
  return {{left, widget.min.y + 4.0f}, {right, widget.max.y - 4.0f}};
}

void paint_selection(Painter& p, Rect widget, Rect plot, const WaveformPreview& preview, const kit::Theme& t) {
  const float w = plot.width();
  // Measured across the visible plot, so changing the view window does not move the band.
  const float x0 = plot.min.x + w * preview.selection_start;
  const float x1 = plot.min.x + w * preview.selection_end;
  const float top = widget.min.y + 2.0f;
  const float bottom = widget.max.y - 2.0f;
  const Color32 wash = Color32::from_rgba_unmultiplied(t.accent.r, t.accent.g, t.accent.b, t.dark ? 18 : 14);
  kit::paint::vertical_gradient(p, {{x0, top}, {x1, bottom}}, CornerRadius{}, wash, Color32::transparent());
  p.line_segment({x0, top}, {x1, top}, {1.5f, kit::color::scale_linear(t.accent, 0.75f)});
  const Color32 edge = kit::color::scale_linear(t.accent, 0.32f);
  for (const float x : {x0, x1}) {
    p.line_segment({x, top}, {x, bottom}, {1.0f, edge});
    p.rect_filled({{x - 2.5f, top}, {x + 2.5f, widget.min.y + 7.0f}}, CornerRadius::same(2), t.accent);
  }
}

// The peak of the finite samples, capped at full scale; 0 when there are none.
float capped_peak(std::span<const float> samples) {
  float peak = 0.0f;
  for (const float v : samples)
    if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
  return std::min(peak, 1.0f);
}

std::size_t sample_index(std::size_t n, double fraction) {
  // Rounds down: 1000 samples at 1/156 give 6. The result may equal n, which makes it a range
  // bound and not yet a valid index.
  const double at = std::floor(static_cast<double>(n) * fraction);
  return std::min(n, num::saturating_cast<std::size_t>(at));
}

void paint_bars(Painter& p, Rect widget, Rect plot, const WaveformPreview& preview, View view, const kit::Theme& t) {
  const float w = plot.width();
  const std::size_t n = preview.peaks.size();
  // One bar for each full 2.5 points. A plot 392 wide gives 156 bars, and the pitch then grows to
  // about 2.513 so that they fill the width.
  const auto k = std::max<std::size_t>(1, num::saturating_cast<std::size_t>(std::floor(w / 2.5f)));
  const float kf = static_cast<float>(k);
  const float pitch = w / kf;
  const float half_scale = std::max((widget.height() - 8.0f) / 2.0f - 3.0f, 2.0f);
  const float cy = plot.center().y;
  const double span = view.end - view.start;
  const Color32 highlight = t.dark ? kit::color::mix(t.accent_strong, t.accent, 0.32f) : t.accent_strong;
  const bool selection = preview.selection_kind != SelectionKind::None;
  for (std::size_t i = 0; i < k; ++i) {
    const double di = static_cast<double>(i);
    const double dk = static_cast<double>(k);
    const std::size_t lo = sample_index(n, view.start + span * di / dk);
    // With fewer samples than bars a range could be empty; lo + 1 gives the bar a sample, so
    // neighbours repeat one. For 3 samples on 28 bars, bar 0 reads sample 0 where the plain range
    // would be 0..0. The outer min keeps the range inside the array.
    const std::size_t hi = std::min(n, std::max(lo + 1, sample_index(n, view.start + span * (di + 1.0) / dk)));
    // The minimum keeps silence visible as a short bar.
    const float h = std::max(capped_peak(preview.peaks.subspan(lo, hi - lo)) * half_scale, 1.2f);
    const float x = plot.min.x + (static_cast<float>(i) + 0.5f) * pitch;
    // The bar's centre as a fraction of the plot, the same measure the selection and playhead use.
    const float f = (static_cast<float>(i) + 0.5f) / kf;
    const bool in_selection =
        selection && f >= preview.selection_start &&
        (preview.selection_kind == SelectionKind::Inclusive ? f <= preview.selection_end : f < preview.selection_end);
    // Compares with the stored playhead and not with the pointer, so during a drag the
    // highlighting stays until the caller moves the playhead.
    const bool lit = (preview.playhead && *preview.playhead >= f) || in_selection;
    // Widest and faintest first: the halo, then the dimmed full length, then the bright core over
    // both.
    if (lit) p.line_segment({x, cy - h}, {x, cy + h}, {2.2f, tint::scaled(highlight, 0.18f)});
    const Color32 base = lit ? highlight : t.text_muted;
    p.line_segment({x, cy - h}, {x, cy + h}, {1.4f, tint::scaled(base, 0.77f)});
    // The shortest bar, 1.2, would have a core of 0.67; the minimum lifts it to 1.
    const float core = std::max(0.56f * h, 1.0f);
    p.line_segment({x, cy - core}, {x, cy + core}, {1.4f, base});
  }
}

void paint_playhead(Painter& p, Rect widget, Rect plot, float f, const kit::Theme& t) {
  const float x = plot.min.x + plot.width() * f;
  const Vec2 a{x, widget.min.y + 2.0f};
  const Vec2 b{x, widget.max.y - 2.0f};
  // The faint wide line goes under the sharp one and softens its edges.
  p.line_segment(a, b, {4.0f, tint::scaled(t.text, 0.12f)});
  p.line_segment(a, b, {1.5f, t.text});
  p.rect_filled({{x - 3.5f, widget.min.y + 1.25f}, {x + 3.5f, widget.min.y + 5.75f}}, CornerRadius::same(2), t.text);
}

bool pointer_active(const gui_core::Ui& ui, const gui_core::Response& r) {
  if (!ui.is_enabled()) return false;
  const bool primary_held = ui.ctx().button_down(gui_core::PointerButton::Primary);
  // The click and drag_stopped terms cover the release frame, when the button is already up. A
  // click made by key is left out, so pressing Space yields no pointer fraction.
  return r.pointer_down_on || (r.clicked && !r.clicked_by_key) || (r.dragged && primary_held) || r.drag_stopped;
}

}  // namespace

WaveformPreview WaveformPreview::make(std::string_view id_source, std::span<const float> peaks) {
  WaveformPreview p;
  p.id = gui_core::Id::from_str(id_source);
  // A span, not a copy: the samples must stay alive and in place until the last show that uses
  // this preview.
  p.peaks = peaks;
  return p;
}

namespace waveform_preview {

gui_core::A11yInfo accessibility_info(const gui_core::Ui& ui, bool interactive, std::string_view label) {
  gui_core::A11yInfo info;
  info.role = gui_core::A11yRole::Button;
  // A preview that is not interactive is reported as disabled, even in an enabled region.
  info.enabled = interactive && ui.is_enabled();
  info.label = std::string(label);
  return info;
}

WaveformPreviewResponse show(gui_core::Ui& ui, const WaveformPreview& preview) {
  const kit::Theme t = kit::theme::for_ui(ui);
  // A negative or NaN height becomes 0 before it reaches the layout.
  const float height = preview.height > 0.0f ? preview.height : 0.0f;
  const Vec2 size{on_grid(std::max(ui.available_size().x, kMinWidth)), on_grid(height)};
  // Mixing in the parent's id lets the same preview id be used under different parents.
  const gui_core::Id id = kit::kit_glue::id_with_u64(ui.id(), preview.id.value);
  const gui_core::Sense sense = preview.interactive ? gui_core::Sense::click_and_drag() : gui_core::Sense::hover();
  WaveformPreviewResponse out;
  out.response = ui.allocate_with_id(id, size, sense);
  const gui_core::Response& r = out.response;
  kit::a11y::report(ui, r, accessibility_info(ui, preview.interactive, preview.label));

  const Rect widget = r.rect;
  const Rect plot = plot_extent(widget, preview);
  out.plot_rect = plot;
  const float w = plot.width();
  const bool active = preview.interactive && pointer_active(ui, r);
  // On a plot one point wide the smallest move would jump from 0 to 1, so no fraction is reported.
  if (active && w > 1.0f && r.interact_pointer_pos) {
    out.pointer_fraction = std::clamp((r.interact_pointer_pos->x - plot.min.x) / w, 0.0f, 1.0f);
  }
  // Rect, plot and pointer fraction are already filled in, so a drag still reports when nothing
  // needs painting.
  if (!ui.is_rect_visible(widget)) return out;

  Painter p = ui.painter();
  const Color32 background = preview.style == WaveformStyle::Bars ? kit::color::mix(t.bg, t.text, 0.1f) : t.bg;
  const Color32 frame = kit::color::mix(background, t.border, t.dark ? 0.44f : 0.36f);
  p.rect(widget, CornerRadius::same(static_cast<std::uint8_t>(kCornerRadius)), background, Stroke{1.0f, frame},
         gui_core::StrokeKind::Inside);
  // Painted before the bars or the envelope, so the wash lies behind them.
  if (preview.selection_kind != SelectionKind::None) paint_selection(p, widget, plot, preview, t);
  const float cy = plot.center().y;
  p.line_segment({plot.min.x, cy}, {plot.max.x, cy}, {1.0f, kit::color::scale_linear(t.border, 0.32f)});

  const View view = normalised_view(preview.view_start, preview.view_end);
  if (preview.style == WaveformStyle::Bars) {
    if (!preview.peaks.empty() && w > 4.0f) paint_bars(p, widget, plot, preview, view, t);
  } else {
    // Called for empty peaks as well, because it also draws the grid.
    envelope::paint(p, widget, plot, preview.peaks, preview.rms, view.start, view.end, preview.style, t);
  }

  // While the pointer is active its position wins, so the line follows a drag before the caller
  // has updated the playhead.
  const std::optional<float> head = active && out.pointer_fraction ? out.pointer_fraction : preview.playhead;
  if (head && std::isfinite(*head)) paint_playhead(p, widget, plot, *head, t);
  return out;
}

// Returns a position whenever a key was taken, even if the value did not change, as with Left at
// 0. No value means that nothing was pressed for the preview. The caller has to store the result.
std::optional<std::uint64_t> keyboard_seek(const WaveformPreviewResponse& response, gui_core::Ui& ui,
                                           std::uint64_t position_ms, std::uint64_t length_ms) {
  const gui_core::Response& r = response.response;
  if (!r.enabled || !r.sense.interactive()) return std::nullopt;
  gui_core::Context& ctx = ui.ctx();
  // A click made by key is left out here; a pointer click or a drag asks for focus.
  if ((r.clicked && !r.clicked_by_key) || r.dragged) ctx.request_focus(r.id);
  if (!ctx.window_focused() || !ctx.has_focus(r.id)) return std::nullopt;

  const kit::Theme t = kit::theme::for_ui(ui);
  ui.painter().rect_stroke(r.rect, CornerRadius::same(static_cast<std::uint8_t>(kCornerRadius)),
                           {1.0f, t.accent_strong}, gui_core::StrokeKind::Inside);
  // The arrow keys never move focus in this toolkit; Tab and Escape keep
  // their usual meaning, so the lock asks for neither.
  ctx.set_focus_lock_filter(r.id, {});

  // Limited first, so a position of 5000 in a length of 1000 steps left to 990 and not to 4990.
  std::uint64_t p = std::min(position_ms, length_ms);
  // The new position after one key press, or none when the press is not ours.
  auto apply = [&](const gui_core::KeyEvent& k) -> std::optional<std::uint64_t> {
    const gui_core::Modifiers m = k.modifiers;
    switch (k.key) {
      case gui_core::Key::ArrowLeft:
      case gui_core::Key::ArrowRight: {
        std::uint64_t step = 0;
        // Alt has to be the sole modifier for the 1 ms step. Below, Shift turns 10 ms into 1000,
        // and any other combination leaves the key alone.
        if (m == gui_core::Modifiers{true, false, false, false}) {
          step = 1;
        } else if (!m.alt && !m.ctrl && !m.command) {
          step = m.shift ? 1000 : 10;
        } else {
          return std::nullopt;
        }
        if (k.key == gui_core::Key::ArrowLeft) return num::saturating_sub(p, step);
        return std::min(length_ms, num::saturating_add(p, step));
      }
      case gui_core::Key::Home:
        if (m != gui_core::Modifiers{}) return std::nullopt;
        return 0;
      case gui_core::Key::End:
        if (m != gui_core::Modifiers{}) return std::nullopt;
        return length_ms;
      default: return std::nullopt;
    }
  };
  const bool consumed = ctx.edit_events([&](std::vector<gui_core::Event>& events) {
    bool any = false;
    // Taken events are erased and the rest stay for whoever reads the input next. apply works on
    // the running p, so presses in one frame add up: two Rights from 5 give 25.
    for (auto it = events.begin(); it != events.end();) {
      const auto* k = std::get_if<gui_core::KeyEvent>(&*it);
      const std::optional<std::uint64_t> next = k != nullptr && k->pressed ? apply(*k) : std::nullopt;
      if (!next) {
        ++it;
        continue;
      }
      p = *next;
      any = true;
      it = events.erase(it);
    }
    return any;
  });
  if (!consumed) return std::nullopt;
  return p;
}

}  // namespace waveform_preview
}  // namespace arvel_studio_kit
