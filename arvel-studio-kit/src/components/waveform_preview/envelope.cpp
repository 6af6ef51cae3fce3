/*
 * Paints the decibel view of a waveform: a grid mirrored about the centre line, then filled
 * columns for the peaks and, when an array of the same length is given, for RMS. Samples are
 * grouped into columns over the whole signal and just those touching the view are visited. Column
 * heights and grid lines share one decibel scale, so a bar can be read against the lines. The two
 * layers are collected in separate meshes and submitted peaks first, which puts RMS on top. The
 * grid is drawn before the early return, so it appears even without samples.
 */
#include "arvel_studio_kit/components/waveform_preview/envelope.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"

namespace arvel_studio_kit::envelope {
namespace {

namespace kit = arvel_kit;
namespace num = base_core::num;
using gui_core::Color32;
using gui_core::MeshShape;
using gui_core::Rect;

constexpr gui_core::FontId kLabelFont{10.0f, gui_core::FontFamily::Monospace};

// Zero, negative and NaN amplitudes fail the test, become minus infinity and clamp to 0. Amplitude
// 1 is 0 dB and gives 1; anything louder stays at 1.
float db_fraction(double amplitude) {
  const double db = amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
  return static_cast<float>(std::clamp(db / static_cast<double>(kRangeDb) + 1.0, 0.0, 1.0));
}

void add_quad(MeshShape& mesh, float x0, float x1, float y0, float y1, Color32 c) {
  // Taken before the pushes, so the indices point at this quad's own corners: the second quad has
  // base 4 and gets 4, 5, 6, 4, 6, 7.
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  mesh.vertices.push_back({{x0, y0}, c});
  mesh.vertices.push_back({{x1, y0}, c});
  mesh.vertices.push_back({{x1, y1}, c});
  mesh.vertices.push_back({{x0, y1}, c});
  for (const std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(base + i);
}

// c * n / N without overflow for any count.
std::size_t column_edge(std::size_t c, std::size_t n, std::size_t columns) {
  return static_cast<std::size_t>(static_cast<num::u128>(c) * n / columns);
}

void paint_grid(gui_core::Painter& p, Rect widget, Rect plot, float m, float r, const kit::Theme& t) {
  // Has to agree with the size test in plot_extent in widget.cpp, which reserves the space these
  // labels are written into.
  const bool labels = widget.width() >= 180.0f && widget.height() >= 64.0f;
  const Color32 line = kit::color::mix(t.bg, t.border, 0.72f);
  const float label_x = plot.min.x - 5.0f;
  for (const int level : {0, -24, -48}) {
    const float offset = std::clamp(static_cast<float>(level) / kRangeDb + 1.0f, 0.0f, 1.0f) * r;
    // Heights from 64 up to 105 get just the -24 label.
    if (labels && (level == -24 || widget.height() >= 105.0f)) {
      kit::text::paint_aligned(p, kit::Anchor::right_center(), level, kLabelFont, {label_x, m - offset},
                               t.text_muted);
    }
    p.line_segment({plot.min.x, m - offset}, {plot.max.x, m - offset}, {1.0f, line});
    p.line_segment({plot.min.x, m + offset}, {plot.max.x, m + offset}, {1.0f, line});
  }
  if (labels) {
    kit::text::paint_aligned(p, {kit::Align::Max, kit::Align::Max}, "dBFS", kLabelFont, {label_x, plot.max.y},
                             t.text_muted);
  }
}

}  // namespace

float level_fraction(float amplitude) { return db_fraction(static_cast<double>(amplitude)); }

void paint(gui_core::Painter& p, Rect widget, Rect plot, std::span<const float> peaks, std::span<const float> rms,
           double view_start, double view_end, WaveformStyle style, const kit::Theme& t) {
  const float m = plot.center().y;
  const float r = std::max(plot.height() / 2.0f - 3.0f, 1.0f);
  paint_grid(p, widget, plot, m, r, t);

  const float w = plot.width();
  const double span = view_end - view_start;
  // Written as negated comparisons so that a NaN width or span returns here too.
  if (peaks.empty() || !(w > 1.0f) || !(span > 0.0)) return;
  const std::size_t n = peaks.size();
  // Columns are counted for the whole signal at the current zoom: 400 points showing half of it
  // make 800 columns, of which 400 are visible. The cap at n leaves at least one sample in each
  // column.
  const std::size_t whole = num::saturating_cast<std::size_t>(std::ceil(static_cast<double>(w) / span));
  const std::size_t columns = whole == 0 ? 1 : std::min(whole, n);
  const double dn = static_cast<double>(columns);
  // Rounded outwards, so a column cut by the edge of the view is still drawn; column_x trims it to
  // the plot.
  const std::size_t first = num::saturating_cast<std::size_t>(std::floor(view_start * dn));
  const std::size_t last = std::min(columns, num::saturating_cast<std::size_t>(std::ceil(view_end * dn)));
  const bool with_rms = !rms.empty() && rms.size() == n;

  const Color32 layer = style == WaveformStyle::AccentEnvelope ? t.accent_strong : t.text_muted;
  const float peak_t = !t.dark ? 0.85f : (with_rms ? 0.68f : 0.78f);
  const Color32 peak_color = kit::color::mix(t.bg, layer, peak_t);
  Color32 rms_color;
  if (style == WaveformStyle::AccentEnvelope) {
    rms_color = t.dark ? t.accent_strong : kit::color::mix(t.accent_strong, t.text, 0.6f);
  } else {
    rms_color = kit::color::mix(t.text_muted, t.text, t.dark ? 0.25f : 0.6f);
  }

  MeshShape peak_mesh;
  MeshShape rms_mesh;
  auto column_x = [&](std::size_t c) {
    const double at = static_cast<double>(c) / dn - view_start;
    return std::clamp(plot.min.x + static_cast<float>(at * static_cast<double>(w) / span), plot.min.x, plot.max.x);
  };
  for (std::size_t c = first; c < last; ++c) {
    const std::size_t lo = column_edge(c, n, columns);
    const std::size_t hi = column_edge(c + 1, n, columns);
    double peak = 0.0;
    for (std::size_t i = lo; i < hi; ++i)
      if (std::isfinite(peaks[i])) peak = std::max(peak, std::fabs(static_cast<double>(peaks[i])));
    const float h = db_fraction(peak) * r;
    // Leaving here skips RMS as well, so RMS is drawn only over a visible peak.
    if (!(h > 0.0f)) continue;
    const float x0 = column_x(c);
    const float x1 = column_x(c + 1);
    add_quad(peak_mesh, x0, x1, m - h, m + h, peak_color);
    if (!with_rms) continue;
    double sum = 0.0;
    for (std::size_t i = lo; i < hi; ++i)
      if (std::isfinite(rms[i])) sum += static_cast<double>(rms[i]) * static_cast<double>(rms[i]);
    // hi is above lo because columns is at most n, so this cannot divide by zero. Skipped
    // non-finite values still count in the divisor.
    const double mean = sum / static_cast<double>(hi - lo);
    const float hr = std::min(h, db_fraction(std::sqrt(mean)) * r);
    if (hr > 0.0f) add_quad(rms_mesh, x0, x1, m - hr, m + hr, rms_color);
  }
  if (!peak_mesh.vertices.empty()) p.mesh(std::move(peak_mesh));
  if (!rms_mesh.vertices.empty()) p.mesh(std::move(rms_mesh));
}

}  // namespace arvel_studio_kit::envelope
