/*
 * Draws a progress dialog on a bare sheet: header with icon and percentage, message, bar, elapsed
 * time, an optional list of steps and a footer for cancelling. The entry point decides whether
 * cancelling is allowed, hands the sheet a body that draws the bar block and then the steps, and
 * merges the sheet's dismissal with the footer button into one answer. Without a progress value
 * the bar shows a travelling band instead of a fill. The caller's options are only read; smoothing
 * and animation phases are obtained through the context.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/dialogs/motion/effects.hpp"
#include "arvel_kit/dialogs/motion/timeline.hpp"
#include "arvel_kit/dialogs/progress.hpp"
#include "arvel_kit/dialogs/surface/decision.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"
#include "base_core/text.hpp"

#include "../pieces.hpp"

namespace arvel_kit::progress {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::GalleyPtr;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
namespace num = base_core::num;

constexpr gui_core::FontFamily kProp = gui_core::FontFamily::Proportional;
constexpr float kTile = 46.0f;
constexpr float kTrackHeight = 7.0f;
constexpr Icon kCloseIcon = 76;
constexpr Icon kCheckIcon = 131;

using color::white;
// Replaces the alpha instead of scaling it, so the input colour's own alpha is ignored.
Color32 with_alpha(Color32 c, std::uint8_t a) { return Color32::from_rgba_unmultiplied(c.r, c.g, c.b, a); }

// Text made up only of blanks counts as absent. The returned view points into the given string, so
// it must not outlive the options it came from.
std::optional<std::string_view> non_blank(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  const std::string_view t = base_core::text::trim(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

using dialogs::detail::wrapped;

// Places a laid-out text at the cursor and paints it.
void label(Ui& ui, const GalleyPtr& g, Color32 color) {
  const gui_core::Response r = ui.allocate(g->size(), gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  text::paint_galley(p, g, color, r.rect.min);
}

void header_row(Ui& ui, const ProgressDialogOptions& o, const Theme& t, ProgressHeaderWidths w,
                const std::optional<std::string>& percent) {
  // The row has a fixed height of 46 points. Title and subtitle are painted at computed offsets
  // inside it, not allocated, so they never move the content below.
  const Rect row = Rect::from_min_size(ui.cursor(), {w.row, kTile});
  ui.allocate_rect(row, gui_core::Sense::hover());
  const float ring = effects::sheen_phase(ui.ctx(), 1.4f);
  ui.child(Rect::from_min_size(row.min, {kTile, kTile}),
           [&](Ui& c) { dialogs::icon_tile(c, t, o.icon, Tone::Info, true, kTile, ring); });
  const std::optional<std::string_view> subtitle = non_blank(o.subtitle);
  const float x = row.min.x + kTile + 12.0f;
  const GalleyPtr title = wrapped(ui, o.title, fonts::heading_font_id(ui, 15.5f), t.text, w.text);
  gui_core::Painter p = ui.painter();
  // With a subtitle the title starts 3 points down to leave room under it; alone it starts at 11,
  // which puts a single line near the middle of the tile.
  const float y = row.min.y + (subtitle ? 3.0f : 11.0f);
  text::paint_galley(p, title, t.text, {x, y});
  if (subtitle) {
    const GalleyPtr sub = wrapped(ui, *subtitle, {12.0f, kProp}, t.text_muted, w.text);
    // Placed below the measured title height, so a title that wraps pushes the subtitle down
    // instead of running into it.
    text::paint_galley(p, sub, t.text_muted, {x, y + title->size().y + 2.0f});
  }
  // Painted against the row's right edge. The room for it was already taken out of w.text through
  // the reserve that bar_block passes to header_widths.
  if (percent) {
    text::paint_aligned(p, Anchor::right_center(), *percent, fonts::heading_font_id(ui, 22.0f),
                        {row.max.x, row.center().y}, t.accent_strong);
  }
}

void paint_determinate(gui_core::Painter& p, const Theme& t, Rect track, float shown, float sheen) {
  // Gives 0 for a share of 0.001 or less and otherwise at least 8 points on these tracks, enough
  // for the two 4-point rounded ends.
  const float fw = fill_width(shown, track.width());
  if (fw <= 0.0f) return;
  const Rect fill{track.min, {track.min.x + fw, track.max.y}};
  p.rect_filled(fill, CornerRadius::same(4), t.accent);
  if (fw > 8.0f) {
    const float y = track.min.y + 1.0f;
    p.line_segment({track.min.x + 3.0f, y}, {fill.max.x - 3.0f, y}, {1.0f, white(t.dark ? 58 : 92)});
  }
  if (fw <= 22.0f || t.reduced_motion) return;
  // The sheen's width is 28 percent of the fill, kept within 24 to 68. For a fill of 100 it is 28,
  // and its centre travels from 28 points left of the fill to 28 points right of it as the phase
  // goes from 0 to 1. It therefore enters and leaves completely outside the clip.
  const float s = std::clamp(0.28f * fw, 24.0f, 68.0f);
  const float cx = track.min.x - s + sheen * (fw + 2.0f * s);
  gui_core::Painter clipped = p.with_clip(fill);
  // Three overlapping strips, from wide and faint to narrow and stronger, add up to a soft-edged
  // glow. Clipping to the fill keeps it off the empty part of the track.
  for (const auto& [half, alpha] : {std::pair{0.5f, 18}, std::pair{0.28f, 34}, std::pair{0.12f, 54}}) {
    clipped.rect_filled({{cx - half * s, fill.min.y}, {cx + half * s, fill.max.y}}, {},
                        white(static_cast<std::uint8_t>(alpha)));
  }
}

void paint_band(gui_core::Ui& ui, gui_core::Painter& p, const Theme& t, Rect track) {
  const float w = track.width();
  // The band covers 30 percent of the track, within 44 to 128 points; a 300-point track gives 90.
  const float b = std::clamp(0.30f * w, 44.0f, 128.0f);
  gui_core::Painter clipped = p.with_clip(track);
  // With reduced motion a translucent band rests in the centre, and no animation phase is
  // requested.
  if (t.reduced_motion) {
    const float x = track.center().x - b / 2.0f;
    clipped.rect_filled({{x, track.min.y}, {x + b, track.max.y}}, CornerRadius::same(4), with_alpha(t.accent, 145));
    return;
  }
  const float phase = effects::sheen_phase(ui.ctx(), 1.55f);
  // The cosine slows the band at both ends: a phase of 0.25 gives only about 0.15. As u goes from
  // 0 to 1, the band moves from just left of the track to just right of it, so the restart happens
  // out of sight.
  const float u = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * phase);
  const float x = track.min.x - b + (w + b) * u;
  clipped.rect_filled({{x, track.min.y}, {x + b, track.max.y}}, CornerRadius::same(4), t.accent);
  const float y = track.min.y + 1.0f;
  clipped.line_segment({x + 4.0f, y}, {x + b - 4.0f, y}, {1.0f, white(t.dark ? 64 : 96)});
}

void bar(Ui& ui, const Theme& t, std::optional<float> shown) {
  const gui_core::Response r =
      ui.allocate({std::max(ui.available_size().x, 120.0f), kTrackHeight}, gui_core::Sense::hover());
  const Rect track = r.rect;
  gui_core::Painter p = ui.painter();
  // A phase is requested here only when there is a fill and motion is allowed; paint_band asks for
  // its own.
  const float sheen = shown && !t.reduced_motion ? effects::sheen_phase(ui.ctx(), 2.0f) : 0.0f;
  if (!ui.is_rect_visible(track)) return;
  const Color32 base = t.dark ? color::mix(t.bg, Color32::black(), 0.34f) : color::mix(t.border, t.surface, 0.56f);
  p.rect_filled(track, CornerRadius::same(4), base);
  p.rect_stroke(track, CornerRadius::same(4), {1.0f, t.border.gamma_multiply(0.85f)}, gui_core::StrokeKind::Inside);
  if (shown) {
    paint_determinate(p, t, track, *shown, sheen);
  } else {
    paint_band(ui, p, t, track);
  }
}

void elapsed_line(Ui& ui, const ProgressDialogOptions& o, const Theme& t, const DialogStrings& s) {
  const gui_core::Response r =
      ui.allocate({std::max(ui.available_size().x, 180.0f), 20.0f}, gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  const FontId font{11.5f, kProp};
  const float cy = r.rect.center().y;
  const Rect word = text::paint_aligned(p, Anchor::left_center(), s[48], font, {r.rect.min.x, cy}, t.text_muted);
  // Starts 6 points after the rectangle the word actually took, so the gap holds whatever the
  // length of that string.
  text::paint_aligned(p, Anchor::left_center(), elapsed_text(o.elapsed), font, {word.max.x + 6.0f, cy}, t.text);
  if (const auto detail = non_blank(o.detail)) {
    text::paint_aligned(p, Anchor::right_center(), *detail, font, {r.rect.max.x, cy}, t.text_muted);
  }
}

// Step markers sit on an axis 16 points in, labels start 36 points in.
constexpr float kAxis = 16.0f;
constexpr float kLabelX = 36.0f;
constexpr float kMarker = 8.5f;

// Colours the line from a step down to the next one. Only finished and failed steps tint it; the
// other two leave the switch and get the plain border colour. They are listed instead of covered
// by a default so that a compiler can warn when a state is added.
Color32 connector_color(const Theme& t, ProgressStepState s) {
  switch (s) {
    case ProgressStepState::Done: return t.success.gamma_multiply(0.55f);
    case ProgressStepState::Failed: return t.danger.gamma_multiply(0.45f);
    case ProgressStepState::Pending:
    case ProgressStepState::Active: break;
  }
  return t.border;
}

// The number is one-based and is shown only while the step is pending; the other states draw a
// dot, a tick or an exclamation mark.
void paint_marker(Ui& ui, gui_core::Painter& p, const Theme& t, ProgressStepState state, std::size_t number,
                  Vec2 c) {
  const bool d = t.dark;
  switch (state) {
    case ProgressStepState::Pending:
      p.circle_filled(c, kMarker, t.bg);
      p.circle_stroke(c, kMarker, {1.0f, t.border});
      text::paint_aligned(p, Anchor::center_center(), std::to_string(number), FontId{9.5f, kProp}, c, t.text_muted);
      break;
    case ProgressStepState::Active: {
      if (!t.reduced_motion) {
        // Over one phase q rises from 0 to 1 and falls back to 0, so the pulse does not jump when
        // the phase wraps. Meanwhile the radius grows from 10.1 to 12.9 and the alpha drops to 35
        // percent, from 80 to 28 in the light theme.
        const float q =
            0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * effects::sheen_phase(ui.ctx(), 1.8f));
        const auto alpha = num::round_to<std::uint8_t>((d ? 105.0f : 80.0f) * (1.0f - 0.65f * q));
        p.circle_stroke(c, 10.1f + 2.8f * q, {1.2f, with_alpha(t.accent_strong, alpha)});
      }
      p.circle_filled(c, kMarker, color::mix(t.surface, t.accent, d ? 0.26f : 0.16f));
      p.circle_stroke(c, kMarker, {1.2f, t.accent_strong});
      p.circle_filled(c, 3.4f, t.accent_strong);
      break;
    }
    case ProgressStepState::Done:
      p.circle_filled(c, kMarker, color::mix(t.surface, t.success, d ? 0.22f : 0.15f));
      p.circle_stroke(c, kMarker, {1.0f, t.success.gamma_multiply(0.65f)});
      icons::paint(kCheckIcon, p, {{c.x - 5.0f, c.y - 5.0f}, {c.x + 5.0f, c.y + 5.0f}}, t.success);
      break;
    case ProgressStepState::Failed:
      p.circle_filled(c, kMarker, color::mix(t.surface, t.danger, d ? 0.24f : 0.14f));
      p.circle_stroke(c, kMarker, {1.1f, t.danger});
      text::paint_aligned(p, Anchor::center_center(), "!", FontId{11.0f, kProp}, c, t.danger);
      break;
  }
}

// steps_list uses this twice for each step: with the font when laying out the label, and for the
// colour when painting it.
std::pair<FontId, Color32> label_look(const Theme& t, ProgressStepState s) {
  switch (s) {
    case ProgressStepState::Pending: return {{12.0f, kProp}, t.text_muted.gamma_multiply(0.86f)};
    case ProgressStepState::Active: return {{12.2f, kProp}, t.text};
    case ProgressStepState::Done: return {{12.0f, kProp}, color::mix(t.text, t.text_muted, 0.42f)};
    case ProgressStepState::Failed: return {{12.2f, kProp}, t.danger};
  }
  // Reached only by a value outside the enumerators; it keeps every path returning something.
  return {{12.0f, kProp}, t.text};
}

// The footer row; sets `cancel` when its button was activated.
void cancel_footer(Ui& ui, const ProgressDialogOptions& o, const DialogStrings& s, std::string_view cancel_label,
                   bool& cancel) {
  const Theme t = theme::for_ui(ui);
  const Rect row = Rect::from_min_size(ui.cursor(), {std::max(ui.available_size().x, 120.0f), 28.0f});
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.x = 8.0f;
  ui.child_with_style(row, style, [&](Ui& c) {
    c.right_to_left([&](Ui& r) {
      // Cancelling takes precedence over cancellable: the notice replaces the button, so a cancel
      // already under way cannot be requested again from the footer.
      if (o.cancelling) {
        const GalleyPtr g = r.ctx().layout_no_wrap(s[49], {12.0f, kProp}, t.text_muted);
        const gui_core::Response at = r.allocate({g->size().x, row.height()}, gui_core::Sense::hover());
        gui_core::Painter p = r.painter();
        text::paint_galley(p, g, t.text_muted, {at.rect.min.x, at.rect.center().y - g->size().y / 2.0f});
        // The region runs right to left, so the cursor marks the right edge of the space still
        // free, and the 14-point spinner goes directly to its left.
        r.child(Rect::from_min_size({r.cursor().x - 14.0f, row.center().y - 7.0f}, {14.0f, 14.0f}),
                [&](Ui& spin) { spin.spinner(14.0f, t.accent_strong); });
      } else if (o.cancellable) {
        ButtonOptions b;
        b.label = std::string(cancel_label);
        b.leading_icon = kCloseIcon;
        b.variant = ButtonVariant::Ghost;
        b.size = ControlSize::Medium;
        const gui_core::Response br = button::show(r, b);
        // The flag is only ever set here, so the caller must start it at false.
        if (br.clicked) cancel = true;
      }
    });
    // Claims the full row, so the footer keeps its width and height however little was drawn in
    // it.
    c.allocate_rect(row, gui_core::Sense::hover());
  });
}

}  // namespace

void bar_block(Ui& ui, const ProgressDialogOptions& o, const DialogStrings& s, bool close_button) {
  gui_core::Context& ctx = ui.ctx();
  const Theme t = theme::for_ui(ui);
  // Both stay empty when there is no progress value, which makes bar draw the travelling band and
  // header_row leave out the percentage.
  std::optional<float> shown;
  std::optional<std::string> percent;
  float reserve = 0.0f;
  if (o.progress) {
    const float target = clean_fraction(*o.progress);
    // The key is derived from the dialog's id, so dialogs with different ids are smoothed
    // separately. The clamp keeps the smoothed value in range for the bar and the percentage.
    shown = std::clamp(timeline::smooth(ctx, o.id.with(kPercentSalt), target, 10.0f), 0.0f, 1.0f);
    // Uses the smoothed value and not the target, so the number and the bar move together; 0.426
    // shows as 43%.
    percent = std::to_string(num::round_to<std::uint32_t>(100.0f * *shown)) + "%";
    // The floor of 58 keeps the title's wrap width steady while the percentage plus its 14-point
    // gap fits inside it.
    reserve = std::max(text::measure_width(ui.painter(), *percent, fonts::heading_font_id(ui, 22.0f)) + 14.0f, 58.0f);
  }
  header_row(ui, o, t, header_widths(ui.available_size().x, close_button, reserve), percent);
  ui.add_space(14.0f);
  // Trimming only decides whether the message is blank; a message with content is shown with its
  // own spacing.
  const std::string_view message = base_core::text::trim(o.message).empty() ? s[50] : std::string_view(o.message);
  label(ui, wrapped(ui, message, {12.5f, kProp}, t.text, ui.available_size().x), t.text);
  ui.add_space(10.0f);
  bar(ui, t, shown);
  ui.add_space(10.0f);
  elapsed_line(ui, o, t, s);
}

// Measures every label first, allocates the whole list once and then paints. The labels, heights
// and rows share their index with o.steps, so they must stay equal in length and order.
void steps_list(Ui& ui, const ProgressDialogOptions& o) {
  if (o.steps.empty()) return;
  const Theme t = theme::for_ui(ui);
  ui.add_space(12.0f);
  layout::divider(ui, t);
  ui.add_space(12.0f);
  const float w = std::max(ui.available_size().x, 200.0f);
  const float lw = std::max(w - kLabelX - 10.0f, 80.0f);
  std::vector<GalleyPtr> labels;
  std::vector<float> heights;
  float total = 0.0f;
  for (const ProgressStep& step : o.steps) {
    const auto [font, color] = label_look(t, step.state);
    labels.push_back(wrapped(ui, step.label, font, color, lw));
    // Measured with the larger step font and a slightly narrower width whatever the state, so a
    // row keeps its height when its step changes state.
    const float measured = wrapped(ui, step.label, {12.2f, kProp}, color, std::max(lw - 6.0f, 60.0f))->size().y;
    heights.push_back(std::max(measured + 12.0f, 30.0f));
    total += heights.back();
  }
  // The subtraction is on an unsigned size and relies on the early return for an empty list. Three
  // rows of 30 points take 90 plus two gaps of 4, so 98.
  total += 4.0f * static_cast<float>(o.steps.size() - 1);
  const gui_core::Response r = ui.allocate({w, total}, gui_core::Sense::hover());
  if (!ui.is_rect_visible(r.rect)) return;
  gui_core::Painter p = ui.painter();
  std::vector<Rect> rows;
  float y = r.rect.min.y;
  for (float h : heights) {
    rows.push_back({{r.rect.min.x, y}, {r.rect.min.x + w, y + h}});
    y += h + 4.0f;
  }
  const float axis = r.rect.min.x + kAxis;
  // Backgrounds and connectors get their own pass, so the markers and labels of the next loop lie
  // on top of them.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (o.steps[i].state == ProgressStepState::Active) {
      p.rect_filled(rows[i], CornerRadius::same(7), t.dark ? color::mix(t.surface, t.hover, 0.45f) : t.surface);
    }
    if (i + 1 < rows.size()) {
      // Stops 1 point outside the 8.5-point marker radius at each end. Two 30-point rows have
      // centres 34 apart, which leaves a connector of 15.
      const float top = rows[i].center().y + 9.5f;
      const float bottom = rows[i + 1].center().y - 9.5f;
      if (bottom > top) p.line_segment({axis, top}, {axis, bottom}, {1.2f, connector_color(t, o.steps[i].state)});
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const float cy = rows[i].center().y;
    paint_marker(ui, p, t, o.steps[i].state, i + 1, {axis, cy});
    const auto color = label_look(t, o.steps[i].state).second;
    text::paint_galley(p, labels[i], color, {rows[i].min.x + kLabelX, cy - labels[i]->size().y / 2.0f});
  }
}

bool present(gui_core::Context& ctx, const ProgressDialogOptions& o) {
  const DialogStrings& s = dialogs::active_strings(ctx);
  const std::string cancel_label = o.cancel_label ? *o.cancel_label : std::string(s[1]);
  // True only while cancelling is allowed and has not begun. The same value drives the sheet's
  // header, Escape, the header width in the body and the final answer, so these cannot disagree.
  const bool c = o.cancellable && !o.cancelling;
  SheetOptions sheet;
  sheet.id = o.id;
  sheet.header = SheetBare{c};
  sheet.width = sheet_width(o.width);
  sheet.close_label = cancel_label;
  sheet.close_on_escape = c;
  sheet.close_on_click_outside = false;
  sheet.instant = true;
  // The sheet's body region already has the caller's spacing and the full width.
  auto body = [&](Ui& b) {
    bar_block(b, o, s, c);
    steps_list(b, o);
  };
  // The footer callback writes this by reference, and it is read only after sheet::present has
  // returned.
  bool footer_cancel = false;
  bool dismissed = false;
  // The footer is also needed when cancelling is under way but not offered, because it carries the
  // notice and the spinner.
  if (o.cancellable || o.cancelling) {
    dismissed = sheet::present(ctx, sheet, body, [&](Ui& f) { cancel_footer(f, o, s, cancel_label, footer_cancel); })
                    .dismissed;
  } else {
    dismissed = sheet::present(ctx, sheet, body).dismissed;
  }
  // Drops a dismissal that arrives while cancelling is not allowed, whatever caused the sheet to
  // report it.
  const bool cancel = c && (dismissed || footer_cancel);
  return dialogs::report_flag(ctx, o.id.with(kCancelSalt), false, cancel);
}

}  // namespace arvel_kit::progress
