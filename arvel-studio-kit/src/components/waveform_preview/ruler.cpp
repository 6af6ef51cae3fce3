/*
 * Draws a time ruler as one row: a base line, tick marks at round times and labels where they fit.
 * paint takes its horizontal range from the caller's extent but its vertical place from the row it
 * allocates, so ticks line up with a plot drawn elsewhere. tick_step picks the spacing from span
 * and width, and that step decides both where ticks fall and whether tick_label adds decimals.
 */
#include "arvel_studio_kit/components/waveform_preview/ruler.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_kit/theme.hpp"
#include "base_core/num.hpp"
#include "tint.hpp"

namespace arvel_studio_kit::ruler {
namespace {

namespace kit = arvel_kit;
namespace num = base_core::num;
using kit::CatalogLanguage;

constexpr gui_core::FontId kLabelFont{11.0f, gui_core::FontFamily::Monospace};
constexpr float kLabelPitch = 75.0f;
constexpr float kLabelGap = 8.0f;
constexpr std::uint64_t kHourMs = 3'600'000;

// Adding b - 1 before dividing could overflow for a large a; this form cannot. b must not be 0.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

bool decimal_comma(CatalogLanguage l) {
  switch (l) {
    case CatalogLanguage::De:
    case CatalogLanguage::Fr:
    case CatalogLanguage::Es:
    case CatalogLanguage::Pt:
    case CatalogLanguage::Ru: return true;
    default: return false;
  }
}

}  // namespace

// Picks the first table step whose labels, one per 75 points, cover the span: 750 points allow 10
// labels, so 600000 ms gives 60000.
std::uint64_t tick_step(std::uint64_t span_ms, float width) {
  const std::uint64_t labels = std::max<std::uint64_t>(1, num::saturating_cast<std::uint64_t>(width / kLabelPitch));
  for (const std::uint64_t step : RULER_STEPS_MS)
    if (num::saturating_mul(step, labels) >= span_ms) return step;
  // Beyond the table the step is rounded up to whole hours; two labels over 72000001 ms give 11
  // hours.
  return num::saturating_mul(ceil_div(ceil_div(span_ms, labels), kHourMs), kHourMs);
}

std::string tick_label(std::uint64_t t_ms, std::uint64_t step_ms, CatalogLanguage language) {
  char buf[64];
  const std::uint64_t seconds = (t_ms / 1000) % 60;
  if (t_ms < kHourMs) {
    std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(t_ms / 60000),
                  static_cast<unsigned long long>(seconds));
  } else {
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(t_ms / kHourMs),
                  static_cast<unsigned long long>((t_ms / 60000) % 60), static_cast<unsigned long long>(seconds));
  }
  std::string out = buf;
  if (step_ms < 1000) {
    // Hundredths are cut, not rounded, and buf can be reused because out already holds a copy.
    std::snprintf(buf, sizeof buf, "%c%02llu", decimal_comma(language) ? ',' : '.',
                  static_cast<unsigned long long>((t_ms % 1000) / 10));
    out += buf;
  }
  return out;
}

void paint(gui_core::Ui& ui, gui_core::Rect extent, std::uint64_t start_ms, std::uint64_t end_ms) {
  const gui_core::Response row = ui.allocate({ui.available_size().x, kRowHeight}, gui_core::Sense::hover());
  const float left = extent.min.x;
  const float right = extent.max.x;
  // Comes after the allocation, so an empty range still takes up its row.
  if (!(start_ms < end_ms) || !(left < right) || !ui.is_rect_visible(row.rect)) return;
  const kit::Theme t = kit::theme::for_ui(ui);
  gui_core::Painter p = ui.painter().with_clip(row.rect);
  const float top = row.rect.min.y;
  p.line_segment({left, top + 1.0f}, {right, top + 1.0f}, {1.0f, t.border});

  const std::uint64_t span = end_ms - start_ms;
  const float width = right - left;
  const std::uint64_t step = tick_step(span, width);
  const CatalogLanguage language = kit::i18n::active_language(ui.ctx());
  std::optional<float> last_end;
  // Starts at the first multiple of step not before start_ms: 1100 with step 200 starts at 1200.
  // This also keeps tick - start_ms from wrapping.
  for (std::uint64_t tick = num::saturating_mul(ceil_div(start_ms, step), step); tick <= end_ms;) {
    const double along = static_cast<double>(tick - start_ms) / static_cast<double>(span);
    const float x = left + static_cast<float>(static_cast<double>(width) * along);
    p.line_segment({x, top + 1.0f}, {x, top + 5.0f}, {1.0f, t.border});
    const gui_core::GalleyPtr g = kit::text::layout_line(p, tick_label(tick, step, language), kLabelFont);
    const float lw = g->size().x;
    // The inner max keeps the bounds in order when a label is wider than the ruler, as std::clamp
    // requires.
    const float lx = std::clamp(x - lw / 2.0f, left, std::max(left, right - lw));
    if (!last_end || lx >= *last_end + kLabelGap) {
      kit::text::paint_galley(p, g, t.text_muted, {lx, top + 7.0f});
      last_end = lx + lw;
    }
    // Near the top of the range a plain addition would wrap round and the loop would not end.
    const std::optional<std::uint64_t> next = num::checked_add(tick, step);
    if (!next) break;
    tick = *next;
  }
}

}  // namespace arvel_studio_kit::ruler
