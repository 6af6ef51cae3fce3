/*
 * Draws the list of recent paths and reports which one was clicked or whether clearing was
 * requested. section draws the heading with its optional clear button, then list draws one row per
 * path. Each row splits its path into name and folder, picks an icon from the file ending and
 * shortens both texts to fit. Clicks travel back up as return values, with the full path copied
 * out of the caller's list.
 */
#include <array>
#include <utility>
#include <vector>

#include <algorithm>
#include <cmath>

#include "../home_path.hpp"
#include "../pieces.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/dialogs/motion/timeline.hpp"
#include "arvel_kit/dialogs/startup.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/text.hpp"

namespace arvel_kit::recent {

// Splits at the last separator after dropping trailing ones, and accepts both slash styles.
// "/a/b/" gives "b" in "/a", and "/b" gives "b" in "/". Without a separator left, as for "b" or
// "/", the path comes back unchanged as the name, with no folder.
RecentPath split(std::string_view path) {
  std::string_view trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
  const std::size_t sep = trimmed.find_last_of("/\\");
  if (sep == std::string_view::npos || sep + 1 == trimmed.size()) return {std::string(path), std::nullopt};
  const std::string_view folder = trimmed.substr(0, sep);
  return {std::string(trimmed.substr(sep + 1)), std::string(folder.empty() ? "/" : folder)};
}

std::string home_abbreviated(std::string_view folder) {
  if (const auto rest = dialogs::detail::after_home(folder)) return "~" + std::string(*rest);
  return std::string(folder);
}

// Shortens text from the front, keeping the longest tail that fits behind an ellipsis. A binary
// search over the number of code points kept finds it, which relies on longer tails not measuring
// narrower. Half a unit of overshoot is tolerated.
std::string cut_start(const std::function<float(std::string_view)>& measure, std::string_view text, float room) {
  if (measure(text) <= room + 0.5f) return std::string(text);
  // Byte offsets of the code points, so a tail never starts inside one.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); i += base_core::text::decode(text, i).length) starts.push_back(i);
  const std::size_t count = starts.size();
  // k is the number of code points kept. Zero needs its own case, because starts[count] would be
  // past the end.
  const auto tail = [&](std::size_t k) {
    return std::string(text::kEllipsis) + std::string(k == 0 ? std::string_view{} : text.substr(starts[count - k]));
  };
  std::size_t lo = 0;
  std::size_t hi = count;
  std::size_t k = (count + 1) / 2;
  // Rounding k up keeps it above lo, so each step narrows the range; rounded down, lo = 3 and hi =
  // 4 would repeat forever. With five code points of which three fit, k = 3 fits, k = 4 doesn't,
  // and tail(3) is returned. If nothing fits, the result is the bare ellipsis, even if that is
  // wider than the room.
  while (lo < hi) {
    if (measure(tail(k)) <= room + 0.5f) {
      lo = k;
    } else {
      hi = k - 1;
    }
    k = (lo + hi + 1) / 2;
  }
  return tail(lo);
}

Icon file_kind_icon(std::string_view path) {
  // Lowercases ASCII letters only, which is enough because the endings below are all ASCII.
  std::string lower(path);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  struct Kind {
    Icon icon;
    std::array<std::string_view, 6> endings;
  };
  static constexpr std::array<Kind, 4> kKinds = {{
      {57, {".wav", ".mp3", ".flac", ".m4a", ".ogg", ".aiff"}},
      {115, {".mid", ".midi", ".mxl", ".musicxml", ".tmbx", ""}},
      {56, {".pcap", ".pcapng", ".mivrax", ".json", "", ""}},
      {54, {".pdf", ".md", ".txt", "", "", ""}},
  }};
  // Unused slots in the fixed-size arrays are empty and must be skipped, since every string ends
  // with an empty one and the first kind with such a slot would match everything.
  for (const Kind& kind : kKinds)
    for (std::string_view ending : kind.endings)
      if (!ending.empty() && std::string_view(lower).ends_with(ending)) return kind.icon;
  return 197;
}

}  // namespace arvel_kit::recent

namespace arvel_kit::recent {

using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

bool row(Ui& ui, const Theme& t, gui_core::Id id, std::string_view path) {
  gui_core::Context& ctx = ui.ctx();
  const gui_core::Response r =
      ui.allocate_with_id(id, {std::max(ui.available_size().x, 180.0f), 34.0f}, gui_core::Sense::clicks());
  const RecentPath parts = split(path);
  a11y::report_recent_row(ui, r, parts.name);
  if (r.hovered) ctx.set_cursor(gui_core::CursorIcon::PointingHand);
  // Keyboard focus counts only while the window itself is focused, so the ring and highlight
  // disappear when the user switches to another window.
  const bool focused = r.has_focus && ctx.window_focused();
  const float e = timeline::hover(ctx, id, r.hovered || focused);
  const Rect rect = r.rect;
  if (ui.is_rect_visible(rect)) {
    gui_core::Painter p = ui.painter();
    const float cy = rect.center().y;
    if (e > 0.005f) {
      const auto alpha = static_cast<std::uint8_t>(std::clamp(std::lround(e * (t.dark ? 220.0f : 190.0f)), 0L, 255L));
      p.rect_filled({{rect.min.x, rect.min.y + 1.0f}, {rect.max.x, rect.max.y - 1.0f}}, CornerRadius::same(5),
                    Color32::from_rgba_unmultiplied(t.hover.r, t.hover.g, t.hover.b, alpha));
    }
    icons::paint(file_kind_icon(path), p, Rect::from_min_size({rect.min.x + 16.0f - 7.5f, cy - 7.5f}, {15.0f, 15.0f}),
                 color::mix(t.text_muted, t.accent_strong, e));
    const float x = rect.min.x + 34.0f;
    const float right = rect.max.x - 10.0f;
    const float avail = std::max(right - x, 60.0f);
    // Next to a folder the name may use 62% of the width, but at least 120 if there is that much:
    // avail 400 gives 248, 150 gives 120 and 100 gives 100.
    const float limit = parts.folder ? std::min(avail, std::max(0.62f * avail, 120.0f)) : avail;
    const Elided name = text::elide_end(p, parts.name, FontId{12.5f, {}}, limit);
    p.galley({x, cy - name.galley->size().y / 2.0f}, name.galley, t.text);
    if (parts.folder) {
      // Measured from the name as drawn, so a short name leaves more space for the folder. Below
      // 48 the folder is left out.
      const float room = right - (x + name.galley->size().x + 14.0f);
      if (room >= 48.0f) {
        constexpr FontId kMono{11.0f, gui_core::FontFamily::Monospace};
        // The folder is cut at its start, so the part nearest the file stays readable.
        const std::string shown = cut_start(
            [&](std::string_view s) { return text::measure_width(p, s, kMono); }, home_abbreviated(*parts.folder),
            room);
        text::paint_aligned(p, Anchor::right_center(), shown, kMono, {right, cy}, t.text_muted);
      }
    }
    if (focused) p.rect_stroke(rect.expand(-0.75f), CornerRadius::same(5), {1.5f, t.accent}, gui_core::StrokeKind::Inside);
  }
  button::consume_activation(ui, r);
  // The tooltip carries the full path, since the row may have shortened the name or dropped the
  // folder.
  ui.tooltip(r, path);
  return r.clicked;
}

void separator(Ui& ui, const Theme& t) {
  const gui_core::Response r = ui.allocate({std::max(ui.available_size().x, 1.0f), 1.0f}, gui_core::Sense::hover());
  if (ui.is_rect_visible(r.rect))
    ui.painter().rect_filled(r.rect, CornerRadius{}, color::mix(t.border, t.raised, t.dark ? 0.48f : 0.42f));
}

// Vertical spacing is zero so the rows and their separator lines touch. If several rows report a
// click in one pass, the last one wins.
std::optional<std::string> list(Ui& ui, const Theme& t, gui_core::Id dialog, const std::vector<std::string>& paths) {
  return ui.scope([&](Ui& block) {
    dialogs::detail::set_spacing(block, {block.style().spacing.item_spacing.x, 0.0f});
    std::optional<std::string> clicked;
    layout::divider(block, t);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i > 0) separator(block, t);
      if (row(block, t, kit_glue::id_with_str_index(dialog, "recent", i), paths[i])) clicked = paths[i];
    }
    layout::divider(block, t);
    return clicked;
  });
}

RecentOutcome section(Ui& ui, const Theme& t, const StartupDialogOptions& o, const DialogStrings& s) {
  RecentOutcome out;
  ui.horizontal([&](Ui& heading) {
    const gui_core::GalleyPtr title =
        dialogs::detail::line(heading, s[38], dialogs::detail::strong_font(heading, 10.5f), t.text_muted);
    // Beside "Clear" the heading sits on the button's centre line.
    const float h = o.show_clear_recent ? std::max(title->size().y, control_size::height(ControlSize::Small, t))
                                        : title->size().y;
    // The title is painted at the centre of this box, not at its top, which matters when the box
    // is taller than the text.
    const gui_core::Response r = heading.allocate({title->size().x, h}, gui_core::Sense::hover());
    if (heading.is_rect_visible(r.rect))
      heading.painter().galley({r.rect.min.x, r.rect.center().y - title->size().y / 2.0f}, title, std::nullopt);
    if (!o.show_clear_recent) return;
    heading.right_to_left([&](Ui& end) {
      ButtonOptions clear;
      clear.label = std::string(s[39]);
      clear.variant = ButtonVariant::Ghost;
      clear.size = ControlSize::Small;
      out.clear = button::show(end, clear).clicked;
    });
  });
  ui.add_space(6.0f);
  out.path = list(ui, t, o.id, o.recent);
  return out;
}

}  // namespace arvel_kit::recent
