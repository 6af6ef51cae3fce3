/*
 * Lays out, measures, shortens and paints single lines of text, and formats numbers for display.
 * Shortening is split in two: elide_end_with searches for the longest fitting prefix using
 * whatever width function it is given, and elide_end supplies real layouts and returns the one
 * belonging to the chosen text.
 */
#include "arvel_kit/primitives/text.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "gui_core/context.hpp"

namespace arvel_kit::text {
namespace {

// In UTF-8, continuation bytes have the top bits 10; other bytes start a character. A combining
// mark counts as its own character, so a cut may separate it from its base letter.
bool is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }

// Byte offsets where each character starts, plus the end.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (is_lead_byte(s[i])) at.push_back(i);
  // With the end added, entry k is the byte length of the first k characters, and empty text
  // yields a single 0.
  at.push_back(s.size());
  return at;
}

}  // namespace

gui_core::GalleyPtr layout(const gui_core::Context& ctx, const gui_core::LayoutJob& job) { return ctx.layout(job); }

gui_core::GalleyPtr layout_line(const gui_core::Painter& p, std::string_view t, gui_core::FontId font) {
  return p.layout_no_wrap(t, font, gui_core::Color32::white());
}

float measure_width(const gui_core::Painter& p, std::string_view t, gui_core::FontId font) {
  const auto g = layout_line(p, t, font);
  return g->rect.max.x - g->rect.min.x;
}

void paint_galley(gui_core::Painter& p, const gui_core::GalleyPtr& galley, gui_core::Color32 color, gui_core::Vec2 pos) {
  p.galley(pos, galley, color);
}

gui_core::Rect paint_aligned(gui_core::Painter& p, Anchor anchor, std::string_view t, gui_core::FontId font,
                             gui_core::Vec2 pos, gui_core::Color32 color) {
  const auto g = p.layout_no_wrap(t, font, color);
  const gui_core::Vec2 size = g->size();
  auto offset = [](Align a, float extent) {
    return a == Align::Min ? 0.0f : a == Align::Center ? extent * 0.5f : extent;
  };
  const gui_core::Vec2 min{pos.x - offset(anchor.x, size.x), pos.y - offset(anchor.y, size.y)};
  const gui_core::Rect r = gui_core::Rect::from_min_size(min, size);
  // Empty text skips the drawing but still returns its rectangle.
  if (!g->text.empty()) p.galley(min, g, color);
  return r;
}

// Binary search that relies on width growing with prefix length. With 10 per character, an
// ellipsis of 10 and a limit of 40, "abcdef" tries 3 (40, fits), 5 (60) and 4 (50), and keeps
// three characters plus the ellipsis.
std::pair<std::string, bool> elide_end_with(const std::function<float(std::string_view)>& measure,
                                            std::string_view t, float max_width) {
  if (measure(t) <= max_width + 0.5f) return {std::string(t), false};
  std::string best(kEllipsis);
  // The ellipsis is returned even when it is too wide itself, so callers with tiny widths need to
  // clip.
  if (measure(kEllipsis) > max_width) return {best, true};
  const auto starts = char_starts(t);
  std::size_t lo = 0;
  std::size_t hi = starts.size() - 1;  // character count
  std::string candidate;
  while (lo < hi) {
    // Rounding up guarantees progress: with lo 3 and hi 4, rounding down would test 3 forever.
    const std::size_t mid = (lo + hi + 1) / 2;
    candidate.assign(t.substr(0, starts[mid]));
    candidate += kEllipsis;
    if (measure(candidate) <= max_width + 0.5f) {
      best = candidate;
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return {best, true};
}

Elided elide_end(const gui_core::Painter& p, std::string_view t, gui_core::FontId font, float max_width) {
  // Every block laid out during the search is kept, so the answer needs no extra layout.
  std::vector<gui_core::GalleyPtr> laid;
  auto measure = [&](std::string_view s) {
    laid.push_back(layout_line(p, s, font));
    return laid.back()->rect.max.x - laid.back()->rect.min.x;
  };
  auto [kept, elided] = elide_end_with(measure, t, max_width);
  for (const auto& g : laid) {
    if (g->text == kept) return {g, elided};
  }
  return {layout_line(p, kept, font), elided};
}

}  // namespace arvel_kit::text

namespace arvel_kit::numeric {

std::string format(double value, std::uint32_t decimals, std::string_view suffix, bool show_plus,
                   const std::function<std::string(double)>& formatter) {
  // A custom formatter replaces the whole result, including plus sign and suffix.
  if (formatter) return formatter(value);
  const int precision = static_cast<int>(std::min<std::uint32_t>(decimals, 65535));
  const int n = std::snprintf(nullptr, 0, "%.*f", precision, value);
  std::string digits(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The first call measured the length; the extra byte here is the string's own terminator slot.
  if (n > 0) std::snprintf(digits.data(), digits.size() + 1, "%.*f", precision, value);
  // The threshold keeps 0.0004 at three decimals from printing as +0.000.
  std::string out = show_plus && value > 0.0005 ? "+" : "";
  out += digits;
  out += suffix;
  return out;
}

}  // namespace arvel_kit::numeric
