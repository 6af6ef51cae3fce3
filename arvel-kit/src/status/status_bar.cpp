/*
 * Draws a bottom bar with a toned message on the left and muted secondary text on the right. The
 * outer call resolves the theme and builds the panel, then hands both to the contents routine,
 * which reserves the right-hand width before fitting the message into what is left. Text that does
 * not fit is shortened, and a tooltip then gives the full message.
 */
#include "arvel_kit/status_bar.hpp"

#include <algorithm>
#include <array>

#include "arvel_kit/dialogs/surface/card.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "gui_core/panel.hpp"

namespace arvel_kit::status_bar {
namespace {

using gui_core::CornerRadius;
using gui_core::FontFamily;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Vec2;

constexpr FontId kMessageFont{11.5f, FontFamily::Proportional};
constexpr FontId kDetailFont{11.0f, FontFamily::Monospace};

// The mix values set how much of the tone colour goes into the message ink, for dark and light
// themes. Rows are picked by the tone's numeric value, so their order has to follow the enum.
struct ToneStyle {
  float mix_dark;
  float mix_light;
  Icon icon;
};
// By tone: neutral, info, success, warning, danger.
constexpr std::array<ToneStyle, 5> kTones{{
    {0.35f, 0.35f, kNoIcon},
    {0.35f, 0.65f, 132},
    {0.32f, 0.62f, 139},
    {0.38f, 0.68f, 133},
    {0.36f, 0.72f, 134},
}};

// A tone outside the table shows as neutral.
Tone known(Tone tone) { return static_cast<std::size_t>(tone) < kTones.size() ? tone : Tone::Neutral; }

// A title always brings a tooltip, since the bar does not show it anywhere else. Without one, the
// tooltip appears just for a shortened message.
void tooltip_for(gui_core::Ui& ui, const gui_core::Response& r, const StatusBarOptions& o, bool cut) {
  if (o.title) {
    ui.tooltip(r, *o.title + "\n" + o.message);
  } else if (cut) {
    ui.tooltip(r, o.message);
  }
}

}  // namespace

std::string secondary_text(const StatusBarOptions& o) {
  if (o.detail) return *o.detail;
  std::string out;
  for (const std::string& item : o.items) {
    if (item.empty()) continue;
    if (!out.empty()) out += " \u00b7 ";
    out += item;
  }
  return out;
}

gui_core::Response contents(gui_core::Ui& ui, const StatusBarOptions& o, const Theme& t) {
  const Vec2 avail = ui.available_size();
  const gui_core::Response r =
      ui.allocate({std::max(avail.x, 0.0f), std::clamp(avail.y, 0.0f, kHeight)}, gui_core::Sense::hover());
  // Reported before the visibility check, so the status reaches assistive tools even when the bar
  // is scrolled or clipped away.
  a11y::report_status(ui, r, o.message);
  if (!ui.is_rect_visible(r.rect)) {
    tooltip_for(ui, r, o, false);
    return r;
  }
  const Rect rect = r.rect;
  gui_core::Painter p = ui.painter();

  // The secondary text first: it never takes more than half the bar.
  const std::string detail = secondary_text(o);
  const float wd = detail.empty() ? 0.0f : text::measure_width(p, detail, kDetailFont);
  const float w = rect.width();
  // In a bar 400 wide, a detail of 260 is held to 200 and shortened, while one of 90 keeps its 90.
  const float rw = std::min(std::max(w, 0.0f) * 0.5f, std::max(wd, 0.0f));
  const float gap = rw > 0.0f ? std::min(w - rw, 8.0f) : 0.0f;
  if (!detail.empty()) {
    const Rect block{{rect.max.x - rw, rect.min.y}, rect.max};
    ui.child_with_id(kit_glue::hash_str(o.id, "performance"), block, [&](gui_core::Ui& section) {
      gui_core::Painter sp = section.painter();
      const Elided line = text::elide_end(sp, detail, kDetailFont, block.width());
      const Vec2 size = line.galley->size();
      // Anchored to the right edge and centred vertically, so changing text grows towards the
      // left.
      const Rect at{{block.max.x - size.x, block.center().y - size.y * 0.5f},
                    {block.max.x, block.center().y + size.y * 0.5f}};
      section.allocate_rect(at, gui_core::Sense::hover());
      text::paint_galley(sp, line.galley, t.text_muted, at.min);
    });
  }

  const Tone tone = known(o.tone);
  const ToneStyle& style = kTones[static_cast<std::size_t>(tone)];
  const bool neutral = tone == Tone::Neutral;
  const Color32 tone_color = theme::tone_color(t, tone);
  const Color32 ink = color::mix(t.text, tone_color, t.dark ? style.mix_dark : style.mix_light);
  const float limit = std::min(rect.max.x - rw - gap, rect.max.x) - (neutral ? 0.0f : 8.0f);
  const float mx = rect.min.x + (neutral ? 14.0f : 26.0f);
  const float wm = o.message.empty() ? 0.0f : text::measure_width(p, o.message, kMessageFont);
  const float ymid = rect.center().y;
  // Example: a bar from 0 to 400 with 90 of detail, a gap of 8 and a warning tone has limit 294
  // and mx 26, which leaves 268 for the message.
  const float room = std::max(limit - mx, 0.0f);

  if (neutral) {
    p.circle_filled({rect.min.x + 3.5f, ymid}, 3.2f, t.text_muted);
  } else {
    // The 34 is the 26 before the text, where the icon sits, plus 8 after it. The second bound
    // keeps the pill off the secondary text.
    const float pill_w = std::min(std::min(wm, room) + 34.0f, std::max(rect.max.x - rw - gap - rect.min.x, 0.0f));
    // The icon spans 6.5 to 19.5 from the left edge, so a narrower pill could not hold it.
    if (pill_w > 20.0f) {
      const Rect pill{{rect.min.x, ymid - 10.5f}, {rect.min.x + pill_w, ymid + 10.5f}};
      p.rect(pill, CornerRadius::same(6), tone_color.gamma_multiply(t.dark ? 0.14f : 0.11f),
             {1.0f, tone_color.gamma_multiply(t.dark ? 0.36f : 0.32f)}, gui_core::StrokeKind::Inside);
      const Vec2 c{rect.min.x + 13.0f, ymid};
      icons::paint(style.icon, p, {{c.x - 6.5f, c.y - 6.5f}, {c.x + 6.5f, c.y + 6.5f}}, tone_color);
    }
  }
  if (room > 4.0f && !o.message.empty()) {
    const Elided line = text::elide_end(p, o.message, kMessageFont, room);
    // Clipping is needed because shortening tolerates half a unit of excess and can return an
    // ellipsis wider than the room.
    gui_core::Painter mp = p.with_clip({{mx, rect.min.y}, {limit, rect.max.y}});
    text::paint_galley(mp, line.galley, ink, {mx, ymid - line.galley->size().y * 0.5f});
  }
  // Uses the same half-unit tolerance as the shortening, so the tooltip agrees with what was
  // drawn.
  tooltip_for(ui, r, o, wm > room + 0.5f);
  return r;
}

gui_core::Response show(gui_core::Ui& ui, const StatusBarOptions& o) {
  const Theme t = theme::for_ui(ui);
  const std::uint8_t k = o.rounded ? surface::window_corner_radius(ui.ctx()) : 0;
  gui_core::PanelOptions panel;
  panel.id = o.id;
  panel.height = kHeight;
  panel.frame.inner_margin = {14.0f, 12.0f, 0.0f, 0.0f};
  panel.frame.fill = t.surface;
  panel.frame.radius = CornerRadius{0, 0, k, k};
  const gui_core::Response r =
      gui_core::panel::bottom(ui, panel, [&](gui_core::Ui& content) { contents(content, o, t); });
  // Drawn after the panel so that its fill does not cover the line.
  ui.painter().line_segment(r.rect.min, {r.rect.max.x, r.rect.min.y}, {1.0f, t.border});
  return r;
}

}  // namespace arvel_kit::status_bar
