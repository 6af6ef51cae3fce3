/*
 * Draws the waveform dock and turns pointer and key input on it into seek and loop commands. With
 * no waveform, score or audio metadata, show paints a hint instead. Otherwise it reduces the
 * session to a list of levels, gives them to the preview widget, and paints bars, hits and job
 * progress over the plot rectangle the widget returns. Playhead, loop, overlay and pointer are all
 * fractions of the one length from length_ms, which keeps them aligned. The loop anchor belongs to
 * the caller, because a Shift drag spans several frames.
 */
#include "app_views/workspace/waveform.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "app_views/palette.hpp"
#include "app_views/workspace/common.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_studio_kit/components/waveform_preview/ruler.hpp"
#include "arvel_studio_kit/components/waveform_preview/widget.hpp"
#include "base_core/num.hpp"

namespace app::views::workspace::waveform {
namespace {

namespace kit = arvel_kit;
namespace studio = arvel_studio_kit;
namespace num = base_core::num;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontFamily;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
using state::Command;

// Level of a sketched pulse without a hit. It lies below the 0.12 that the quietest hit gets in
// peaks, so hits stand out.
constexpr float kSketchFloor = 0.04F;

// C x k in linear light.
Color32 faded(Color32 c, float k) { return kit::color::scale_linear(c, k); }

// Turns a fraction of the plot into milliseconds: 0.25 of 60000 is 15000. The product is taken in
// double because a float cannot hold every whole millisecond of a very long session.
std::uint64_t time_at(std::uint64_t length, float f) {
  return num::round_to<std::uint64_t>(static_cast<double>(length) * static_cast<double>(f));
}

// Paints bar lines first and hits over them. The length must not be zero, since x_of divides by
// it; length_ms sees to that.
void paint_overlay(gui_core::Painter& p, Rect plot, const drum_score::DrumScore& score, std::uint64_t length,
                   const kit::Theme& t) {
  const double l = static_cast<double>(length);
  // The floor of 1 ms keeps the division below from hitting zero.
  const double bar_ms = std::max(drum_score::bar_duration(score).second, 1.0);
  // Rounded up so that a partly filled last bar gets its line: 9000 ms with bars of 2000 gives 5.
  const double bar_count = std::ceil(static_cast<double>(std::max<std::uint64_t>(score.durationMs, 1)) / bar_ms);
  const std::uint64_t bars = std::max<std::uint64_t>(num::saturating_cast<std::uint64_t>(bar_count), 1);
  const float width = plot.width();
  auto x_of = [&](double ms) { return plot.min.x + static_cast<float>(std::min(ms / l, 1.0)) * width; };

  const Color32 line = Color32::from_rgba_unmultiplied(148, 163, 184, t.dark ? 42 : 54);
  const Color32 number = t.dark ? Color32::from_rgba_unmultiplied(255, 255, 255, 120)
                                : Color32::from_rgba_unmultiplied(0, 0, 0, 120);
  const float per_bar = width / static_cast<float>(bars);
  // Thins out the numbers as bars get narrow: 20 bars on 600 points are 30 each, so every second
  // one is numbered: 1, 3, 5. The lines themselves are not thinned.
  const std::uint64_t every = per_bar >= 40.0F ? 1 : per_bar >= 22.0F ? 2 : 4;
  constexpr FontId kNumberFont{8.5F, FontFamily::Monospace};
  for (std::uint64_t i = 0; i < bars; ++i) {
    const float x = x_of(static_cast<double>(i) * bar_ms);
    if (x > plot.max.x) break;  // every later bar lies at the right edge too
    p.line_segment({x, plot.min.y}, {x, plot.max.y}, {1.0F, line});
    if (i % every == 0 && x + 16.0F < plot.max.x) p.text({x + 3.0F, plot.min.y + 2.0F}, std::to_string(i + 1), kNumberFont, number);
  }
  // Colours are worked out once per piece rather than once per hit.
  std::array<Color32, drum_score::kPieceCount> ticks;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    ticks[i] = faded(kit_piece_colour(static_cast<drum_score::DrumKitPiece>(i), t.dark), 0.82F);
  }
  // One mesh for every tick: a long score has thousands, most of them a
  // pixel or less apart.
  gui_core::MeshShape mesh;
  // Each tick is four corners and two triangles, hence four vertices and six indices per event.
  mesh.vertices.reserve(score.events.size() * 4);
  mesh.indices.reserve(score.events.size() * 6);
  const float base = plot.max.y - 1.0F;
  for (const drum_score::DrumScoreEvent& e : score.events) {
    const float x = x_of(static_cast<double>(e.timestampMs));
    // Velocity 0 gives 4 points and 127 gives 12, so even the softest hit stays visible.
    const float h = static_cast<float>(e.velocity) / 127.0F * 8.0F + 4.0F;
    // The modulo keeps a piece value outside the table from reading past it.
    const Color32 c = ticks[static_cast<std::size_t>(e.piece) % ticks.size()];
    // Must be read before the corners are added: the indices below are relative to this tick's
    // first vertex.
    const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
    constexpr float kHalf = 0.7F;  // 1.4 points wide
    mesh.vertices.push_back({{x - kHalf, base - h}, c});
    mesh.vertices.push_back({{x + kHalf, base - h}, c});
    mesh.vertices.push_back({{x + kHalf, base}, c});
    mesh.vertices.push_back({{x - kHalf, base}, c});
    for (const std::uint32_t i : {0U, 1U, 2U, 0U, 2U, 3U}) mesh.indices.push_back(first + i);
  }
  if (!mesh.indices.empty()) p.mesh(std::move(mesh));
}

}  // namespace

// Never returns zero, so callers can divide by it.
std::uint64_t length_ms(const engine::domain::SessionState& session) {
  return std::max<std::uint64_t>(project_length_ms(session), 1);
}

// Real waveform data wins; without it a score is sketched as pulses, and with neither the list is
// empty.
std::vector<float> peaks(const engine::domain::SessionState& s) {
  std::vector<float> out;
  if (!s.waveform.empty()) {
    out.reserve(s.waveform.size());
    // Takes the larger swing of the two: a point from -0.6 to 0.4 gives 0.6.
    for (const engine::domain::WaveformPoint& p : s.waveform) out.push_back(std::max(std::fabs(p.min), std::fabs(p.max)));
    return out;
  }
  if (!s.score) return out;
  out.assign(kSketchPoints, kSketchFloor);
  const std::uint64_t score_ms = s.score->durationMs;
  const std::uint64_t audio_ms = s.audioMetadata ? s.audioMetadata->durationMs : 0;
  // The time scale is the longer of audio and score, so neither runs off the sketch.
  const double d = static_cast<double>(std::max<std::uint64_t>(audio_ms > score_ms ? audio_ms : score_ms, 1));
  constexpr double kLast = static_cast<double>(kSketchPoints - 1);
  for (const drum_score::DrumScoreEvent& e : s.score->events) {
    // A hit after the end (a hand-edited project) stays on the last pulse.
    const std::size_t i =
        std::min(num::round_to<std::size_t>(static_cast<double>(e.timestampMs) / d * kLast), kSketchPoints - 1);
    // Velocity 100 gives about 0.67, while 10 would give 0.07 and is raised to 0.12 to stay above
    // the floor.
    const float level = std::clamp(static_cast<float>(e.velocity) / 127.0F * 0.85F, 0.12F, 0.92F);
    // Hits that share a pulse do not add up; the strongest one sets it.
    out[i] = std::max(out[i], level);
  }
  return out;
}

// The space is allocated even when nothing is painted, so the layout does not depend on
// visibility.
void placeholder(Ui& ui, const state::ViewModel& model) {
  const kit::Theme t = kit::theme::for_ui(ui);
  const Vec2 avail = ui.available_size();
  const Rect frame = Rect::from_min_size(ui.cursor(), {avail.x, std::max(avail.y, 17.0F)});
  const gui_core::Response r = ui.allocate_rect(frame, gui_core::Sense::hover());
  if (!ui.is_rect_visible(r.rect)) return;
  gui_core::Painter p = ui.painter();
  p.rect_filled(frame, CornerRadius{}, t.surface);
  // The right edge is held at or beyond the left one, so a very narrow dock gives an empty area,
  // not an inverted one.
  const Rect area{{frame.min.x + 12.0F, frame.min.y + 8.0F},
                  {std::max(frame.max.x - 12.0F, frame.min.x + 12.0F), frame.min.y + 8.0F + std::max(avail.y - 16.0F, 1.0F)}};
  const Color32 tick = faded(t.border, t.dark ? 0.85F : 0.95F);
  const float mid = area.center().y;
  p.line_segment({area.min.x, mid}, {area.max.x, mid}, {1.0F, tick});
  // Seventeen ticks split the width into sixteenths; every fourth is twice as tall.
  for (int i = 0; i <= 16; ++i) {
    const float x = area.min.x + area.width() * static_cast<float>(i) / 16.0F;
    const float half = i % 4 == 0 ? 10.0F : 5.0F;
    p.line_segment({x, mid - half}, {x, mid + half}, {1.0F, tick});
  }
  const std::string text = model.job_running && model.job_status
                               ? std::string(*model.job_status)
                               : text_of(catalog_of(model), "wave.hint");
  constexpr FontId kHintFont{11.0F, FontFamily::Proportional};
  const gui_core::GalleyPtr g = p.layout_no_wrap(text, kHintFont, t.text_muted);
  const Vec2 c = area.center();
  const Rect pill{{c.x - (g->size().x + 20.0F) * 0.5F, c.y - 11.0F}, {c.x + (g->size().x + 20.0F) * 0.5F, c.y + 11.0F}};
  // Filled with the background colour to blank out the ticks behind the text, so it has to come
  // after them and before the text.
  p.rect_filled(pill, CornerRadius::same(11), t.surface);
  p.galley({c.x - g->size().x * 0.5F, c.y - g->size().y * 0.5F}, g, std::nullopt);
}

void show(Ui& ui, const state::ViewModel& model, std::optional<std::uint64_t>& loop_anchor, state::CommandList& out) {
  const engine::domain::SessionState& s = model.project;
  auto spacing = std::make_shared<gui_core::Style>(ui.style());
  // Only the vertical gap is removed, on a copy of the style.
  spacing->spacing.item_spacing.y = 0.0F;
  ui.child_with_style(Rect::from_min_size(ui.cursor(), ui.available_size()), spacing, [&](Ui& dock) {
    if (s.waveform.empty() && !s.score && !s.audioMetadata) {
      placeholder(dock, model);
      return;
    }
    gui_core::Context& ctx = dock.ctx();
    const kit::Theme t = kit::theme::for_ui(dock);
    const std::uint64_t length = length_ms(s);
    const double l = static_cast<double>(length);
    const std::vector<float> levels = peaks(s);

    studio::WaveformPreview preview = studio::WaveformPreview::make("tbx-waveform", levels);
    const float playhead = static_cast<float>(std::min(static_cast<double>(s.playbackPositionMs) / l, 1.0));
    if (std::isfinite(playhead)) preview.playhead = playhead;
    preview.label = text_of(catalog_of(model), "wave.hint");
    preview.inset_left = 4.0F;
    preview.inset_right = 4.0F;
    const float avail_h = dock.available_size().y;
    // Holds back 22 points of the available height: 100 gives a preview of 78. An unbounded height
    // falls back to 64.
    preview.height = std::isfinite(avail_h) ? std::clamp(avail_h - 22.0F, 28.0F, 220.0F) : 64.0F;
    preview.interactive = true;
    preview.style = studio::WaveformStyle::AccentEnvelope;
    if (s.loopRegion && s.loopRegion->enabled) {
      const float a = static_cast<float>(std::min(static_cast<double>(s.loopRegion->startMs) / l, 1.0));
      const float b = static_cast<float>(std::min(static_cast<double>(s.loopRegion->endMs) / l, 1.0));
      // Both ends are capped at the session's end, so a loop lying wholly beyond it collapses to
      // nothing and is not shown.
      if (a < b) {
        preview.selection_start = a;
        preview.selection_end = b;
        preview.selection_kind = studio::SelectionKind::Inclusive;
      }
    }
    // Has to run before the painting and input code below, which use the plot rectangle and
    // pointer data it returns.
    const studio::WaveformPreviewResponse shown = studio::waveform_preview::show(dock, preview);
    const Rect plot = shown.plot_rect;
    const gui_core::Response& r = shown.response;

    if (dock.is_rect_visible(plot)) {
      // The clip is one point wider than the plot so that lines on its very edge keep their full
      // width.
      gui_core::Painter p = dock.painter().with_clip(plot.expand(1.0F));
      if (s.score) paint_overlay(p, plot, *s.score, length, t);
      if (model.job_running) {
        const float progress = std::clamp(model.job_progress, 0.0F, 1.0F);
        const float edge = plot.min.x + progress * plot.width();
        const Color32 accent = t.accent;
        p.rect_filled({plot.min, {edge, plot.max.y}}, CornerRadius{},
                      Color32::from_rgba_unmultiplied(accent.r, accent.g, accent.b, 30));
        p.line_segment({edge, plot.min.y}, {edge, plot.max.y}, {2.0F, accent});
      }
    }

    const bool primary = ctx.button_down(gui_core::PointerButton::Primary);
    // Covers both the press itself and a drag that is still held with the primary button.
    const bool pressing = r.pointer_down_on || (r.dragged && primary);
    const std::optional<float> f = shown.pointer_fraction;
    // With Shift held, the first pressed frame sets the anchor and later frames push a range
    // between it and the pointer. Dragging left works too: anchor 5000 and pointer 3000 give 3000
    // to 5000, provided the gap exceeds kMinLoopMs.
    if (ctx.modifiers().shift) {
      if (f && pressing) {
        const std::uint64_t at = time_at(length, *f);
        if (!loop_anchor) loop_anchor = at;
        const std::uint64_t a = *loop_anchor;
        // Subtracts the smaller from the larger, as the times are unsigned and would wrap around
        // otherwise.
        if ((at > a ? at - a : a - at) > kMinLoopMs) {
          state::push_command(out, Command{Command::SetLoopRange{std::min(at, a), std::max(at, a)}});
        }
      }
      // Dropped once the button is up, so the next Shift drag starts afresh, but kept in the frame
      // in which a primary drag begins.
      if (!pressing && !(r.drag_started && primary)) loop_anchor.reset();
    } else {
      // Letting go of Shift in mid-drag forgets the anchor and returns the pointer to seeking; the
      // loop range already sent is left as it is.
      loop_anchor.reset();
      if (f) state::push_command(out, Command{Command::Seek{time_at(length, *f)}});
    }

    // Independent of Shift and pushed after any pointer command, so it comes later in the list.
    if (const auto to = studio::waveform_preview::keyboard_seek(shown, dock, s.playbackPositionMs, length)) {
      state::push_command(out, Command{Command::Seek{*to}});
    }
    // Given the same plot and length as the rest, so its times match the bars and the playhead.
    studio::ruler::paint(dock, plot, 0, length);
  });
}

}  // namespace app::views::workspace::waveform
