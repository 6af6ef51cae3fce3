/*
 * Lays out, paints and edits a drum score as lanes of hits over time, with a ruler above and a
 * velocity strip below. On each pass show() applies the zoom, derives one GridMetrics and hands it
 * to the headers, the painting and the pointer handling, so that they agree on where a hit lies.
 * body() paints before it interacts, so a change made by the pointer is seen on the following
 * pass. The score is only read: edits leave as commands, while zoom, scroll, selection, pencil and
 * a running drag live in UiState. Panning travels back as a return value, because show() owns the
 * scroll offset.
 */
#include "app_views/workspace/grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app_views/labels.hpp"
#include "app_views/palette.hpp"
#include "app_views/workspace/common.hpp"
#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_notation_kit/components/staff/zoom.hpp"
#include "base_core/num.hpp"
#include "engine/domain/notation.hpp"
#include "gui_core/scroll.hpp"

namespace app::views::workspace::grid {
namespace {

namespace kit = arvel_kit;
namespace num = base_core::num;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontFamily;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Stroke;
using gui_core::Ui;
using gui_core::Vec2;
using state::Command;

// Two characters per piece, indexed by the enum value of DrumKitPiece and not by lane: value 2
// reads characters 4 and 5, "HH". A change in the enum's order needs the same change here.
constexpr std::string_view kLaneLabels = "KDSDHHOHPHRDCRLTMTHT";
// Reach of the pointer around a diamond's centre, and sideways around a velocity stem.
constexpr float kHitRadius = 12.0F;
// This and the stem window are wider than kHitRadius, so that the search by time cannot leave out
// a hit the distance test would accept.
constexpr float kHitWindowPx = 18.0F;
constexpr float kStemWindowPx = 16.0F;
constexpr float kPaintMarginPx = 16.0F;
constexpr float kDragThreshold = 3.5F;
constexpr double kFlashSeconds = 0.14;
constexpr std::uint64_t kSoundingWindowMs = 120;

// C x k in linear light.
Color32 faded(Color32 c, float k) { return kit::color::scale_linear(c, k); }

Color32 slate(std::uint8_t alpha) { return Color32::from_rgba_unmultiplied(148, 163, 184, alpha); }

DrumKitPiece piece_of_lane(std::size_t lane) { return LANE_ORDER[std::min<std::size_t>(lane, LANE_ORDER.size() - 1)]; }

// The lane under a height, kept inside the ten lanes.
std::size_t lane_at(const GridMetrics& m, float top, float y) {
  // With lanes 20 high, a point 50 below the first lane's top gives 2.5 and so lane 2. Heights
  // above the lanes give lane 0 and heights below give lane 9, so a drag that leaves the lanes
  // still has a target.
  const float f = std::floor((y - m.lanes_top(top)) / m.lane_height);
  return static_cast<std::size_t>(std::clamp(f, 0.0F, 9.0F));
}

float lane_centre(const GridMetrics& m, float top, std::size_t lane) {
  return m.lanes_top(top) + (static_cast<float>(lane) + 0.5F) * m.lane_height;
}

// The first hit that starts at or after `ms`.
std::vector<DrumScoreEvent>::const_iterator first_from(const DrumScore& score, std::uint64_t ms) {
  // A binary search, so score.events has to be sorted by timestampMs; out of order, hits would
  // drop out of both painting and hit testing.
  return std::lower_bound(score.events.begin(), score.events.end(), ms,
                          [](const DrumScoreEvent& e, std::uint64_t t) { return e.timestampMs < t; });
}

// Search ranges use this for their start and ms_ceil for their end, widening the range outwards so
// a hit on a fractional edge is kept.
std::uint64_t ms_floor(double v) { return num::saturating_cast<std::uint64_t>(v); }
std::uint64_t ms_ceil(double v) { return num::saturating_cast<std::uint64_t>(std::ceil(v)); }

// The pointer leads into score.events and holds only while that vector is unchanged.
const DrumScoreEvent* find_hit(const DrumScore& score, std::string_view id) {
  for (const DrumScoreEvent& e : score.events)
    if (e.id == id) return &e;
  return nullptr;
}

// Where a dragged hit lands: its start moved by the drag, its piece the
// lane under the pointer for one hit, or its own moved by the lanes crossed.
struct Landing {
  std::uint64_t start_ms = 0;
  DrumKitPiece piece = DrumKitPiece::snare;
};
// Used for both the preview and the drop, so a hit lands where its outline was drawn.
Landing landing(const state::GridDragState& drag, const state::GridDragState::PressedStart& pressed,
                const DrumScore& score, const GridMetrics& m) {
  Landing l;
  // The saturating sum keeps an early hit from wrapping round when the drag goes left past zero;
  // the next line caps it at the end of the last bar.
  const std::uint64_t moved = num::saturating_add_signed(pressed.start_ms, drag.delta_ms);
  l.start_ms = std::min(moved, ms_floor(m.total_ms));
  if (drag.ids.size() == 1) {
    l.piece = drag.current_piece;
    return l;
  }
  const auto anchor_lane = lane_of(drag.anchor_piece);
  const auto current_lane = lane_of(drag.current_piece);
  // If either piece has no lane there is no distance to measure, so the group moves in time alone.
  const std::int64_t lane_delta =
      anchor_lane && current_lane ? static_cast<std::int64_t>(*current_lane) - static_cast<std::int64_t>(*anchor_lane)
                                  : 0;
  // The piece is looked up afresh, as the pressed starts hold ids and times only. A hit no longer
  // in the score takes the anchor's piece.
  const DrumScoreEvent* hit = find_hit(score, pressed.id);
  const DrumKitPiece own = hit != nullptr ? hit->piece : drag.anchor_piece;
  const auto own_lane = lane_of(own);
  if (!own_lane) {
    l.piece = own;
    return l;
  }
  // Each hit is clamped by itself, so a group pushed against the edge closes up: lanes 8 and 9
  // moved down by one both end on 9.
  const std::int64_t lane = std::clamp<std::int64_t>(static_cast<std::int64_t>(*own_lane) + lane_delta, 0, 9);
  l.piece = LANE_ORDER[static_cast<std::size_t>(lane)];
  return l;
}

void audition(state::CommandList& out, DrumKitPiece piece, drum_score::DrumArticulation articulation,
              std::uint8_t velocity) {
  state::push_command(out, Command{Command::Audition{piece, articulation, velocity}});
}

// The id must not refer to an element of view.selection, because clear() would destroy it before
// the insert.
void select_only(state::UiState& view, const std::string& id) {
  view.selection.clear();
  view.selection.insert(id);
}

}  // namespace

// Gives no value for a piece outside LANE_ORDER; the painting and hit tests skip such hits.
std::optional<std::size_t> lane_of(DrumKitPiece piece) {
  for (std::size_t i = 0; i < LANE_ORDER.size(); ++i)
    if (LANE_ORDER[i] == piece) return i;
  return std::nullopt;
}

std::string_view lane_label(DrumKitPiece piece) {
  const auto i = static_cast<std::size_t>(piece);
  // Without this check substr would throw for an index past the end of the labels.
  if (i >= drum_score::kPieceCount) return {};
  return kLaneLabels.substr(i * 2, 2);
}

// At 1000 of 4000 ms and a width of 800 the result is left + 200. Times outside the range stick to
// the edges, and a total of 0 gives left instead of a division by zero.
float GridMetrics::x_of(float left, double time_ms) const {
  const double f = total_ms > 0.0 ? std::clamp(time_ms / total_ms, 0.0, 1.0) : 0.0;
  return left + static_cast<float>(f) * content_width;
}

// The inverse of x_of. A point outside the content gives 0 or total_ms, so callers can pass
// pointer positions unchecked, and the width is raised to 1 to avoid dividing by zero.
double GridMetrics::time_at(float left, float x) const {
  const double f = std::clamp(static_cast<double>((x - left) / std::max(content_width, 1.0F)), 0.0, 1.0);
  return f * total_ms;
}

GridMetrics metrics(const DrumScore& score, drum_score::QuantizeGrid grid, float zoom, Vec2 available,
                    float bar_reserve) {
  GridMetrics m;
  // At least 1 ms, since the bar length is a divisor below.
  m.bar_ms = std::max(drum_score::bar_duration(score).second, 1.0);
  // Rounds up to whole bars: 9000 ms with bars of 2000 ms is 4.5, so 5 bars and a total of 10000
  // ms. An empty score still gets one bar.
  const double bars = std::ceil(static_cast<double>(std::max<std::uint64_t>(score.durationMs, 1)) / m.bar_ms);
  m.bars = std::max<std::uint64_t>(1, num::saturating_cast<std::uint64_t>(bars));
  m.total_ms = static_cast<double>(m.bars) * m.bar_ms;
  const double tempo = drum_score::timing_tempo(score.tempoBpm);
  // At a tempo of 120 with 4 subdivisions a step is 500 / 4 = 125 ms, and a bar of 2000 ms then
  // holds 16 steps.
  m.step_ms = std::max(60000.0 / tempo / static_cast<double>(grid.subdivisions()), 1.0);
  m.steps_per_bar = std::max<std::uint64_t>(num::round_to<std::uint64_t>(m.bar_ms / m.step_ms), 1);
  m.lane_area_width = std::max(available.x - kHeaderWidth - 2.0F, 220.0F);
  // Zoom sets the least width of a bar: 1.0 gives 156, while 0.5 and 2.5 would give 78 and 390 and
  // are held to 92 and 320. When the bars' equal share of the area is larger, that wins, so 4 bars
  // in 1000 take 250 each and a zoom of 1.0 changes nothing.
  const float floor_px = std::clamp(zoom * 156.0F, 92.0F, 320.0F);
  const float share = m.lane_area_width / static_cast<float>(m.bars);
  m.px_per_bar = std::isnan(share) ? floor_px : std::max(share, floor_px);
  m.content_width = m.px_per_bar * static_cast<float>(m.bars);
  // One unit of slack keeps rounding in the share from calling up a scroll bar when the bars just
  // fit. It has to be settled before the height, which gives up room for the bar only if there is
  // one.
  m.scrolls = m.content_width > m.lane_area_width + 1.0F;
  m.height = std::max(available.y - (m.scrolls ? bar_reserve : 0.0F), 164.0F);
  m.velocity_height = std::clamp(0.16F * m.height, 28.0F, 62.0F);
  // The lanes divide what the ruler, gap and strip leave, with at least 11 per lane; in a very low
  // window the content is therefore taller than the space.
  m.lane_height = std::max(m.height - kRulerHeight - kVelocityGap - m.velocity_height, 110.0F) / 10.0F;
  return m;
}

// Returns the scroll offset that brings the playhead into place, or nothing to leave the view
// alone. A press, a scrub or a drag suspends it, since moving the content then would shift the
// target under the pointer.
std::optional<float> follow_offset(const GridMetrics& m, const state::GridViewState& view,
                                   const engine::domain::SessionState& session, bool follow_setting) {
  if (!m.scrolls || !follow_setting || view.scrubbing || view.gesture.pressed != 0 || view.drag) return std::nullopt;
  const double playhead = static_cast<double>(session.playbackPositionMs);
  const float x = static_cast<float>(std::min(playhead / m.total_ms, 1.0)) * m.content_width;
  const float w = m.lane_area_width;
  // Puts the playhead at the fraction k of the view, held within the scroll range: x at 2000 in a
  // view 1000 wide with k of 0.28 gives 1720.
  auto place = [&](float k) { return std::min(std::max(m.content_width - w, 0.0F), std::max(x - k * w, 0.0F)); };
  if (session.playing) {
    if (view.follow_paused) return std::nullopt;
    return place(0.28F);
  }
  // While stopped, only a moved playhead may shift the view, so the user can scroll away from a
  // resting one.
  if (view.last_playhead && *view.last_playhead == session.playbackPositionMs) return std::nullopt;
  // In a view 600 wide the margin is 60; a playhead nearer than that to either side counts as out
  // of view.
  const float margin = std::clamp(0.1F * w, 20.0F, 64.0F);
  if (x < view.scroll_x + margin || x > view.scroll_x + w - margin) return place(0.30F);
  return std::nullopt;
}

std::optional<GridHit> hit_at(const DrumScore& score, Rect content, const GridMetrics& m, double time_ms, float x,
                              float y) {
  // Turns the pixel window into time: 18 px of a content 800 wide over 8000 ms is 180 ms. The
  // candidates in that span are then measured by true distance.
  const double window = std::ceil(kHitWindowPx / std::max(m.content_width, 1.0F) * m.total_ms);
  const std::uint64_t from = ms_floor(std::max(time_ms - window, 0.0));
  const std::uint64_t to = ms_ceil(time_ms + window);
  const DrumScoreEvent* best = nullptr;
  float best_distance = std::numeric_limits<float>::infinity();
  for (auto it = first_from(score, from); it != score.events.end() && it->timestampMs <= to; ++it) {
    const auto lane = lane_of(it->piece);
    if (!lane) continue;
    const Vec2 centre{m.x_of(content.min.x, static_cast<double>(it->timestampMs)), lane_centre(m, content.min.y, *lane)};
    const float d = gui_core::distance(centre, {x, y});
    // The strict comparison keeps the earlier event when two are equally near.
    if (d <= kHitRadius && d < best_distance) {
      best = &*it;
      best_distance = d;
    }
  }
  if (best == nullptr) return std::nullopt;
  return GridHit{best->id, best->articulation, best->piece, best->velocity};
}

void show(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
  gui_core::Context& ctx = ui.ctx();
  const engine::domain::SessionState& session = model.project;
  // Without a score the grid shows eight empty bars.
  static const DrumScore kBlank = engine::domain::blank_score("Untitled Groove", 8, 120.0F);
  const DrumScore& score = session.score ? *session.score : kBlank;
  const drum_score::QuantizeGrid grid = drum_score::QuantizeGrid::from_label(session.analysisOptions.quantization);
  const Vec2 available = ui.available_size();
  const Rect area = Rect::from_min_size(ui.cursor(), available);
  const float reserve = gui_core::scroll::bar_reserve(ui.style());
  state::GridViewState& g = view.grid;

  if (const auto hover = ctx.pointer_pos(); hover && area.contains(*hover)) {
    const float factor = arvel_notation_kit::zoom::pointer_zoom_factor(ctx);
    // Changes of half a percent or less are ignored. The zoom is settled before metrics() runs, so
    // the whole pass uses the new value.
    if (std::fabs(factor - 1.0F) > 0.005F) g.zoom = std::clamp(g.zoom * factor, 0.5F, 2.5F);
  }
  const GridMetrics m = metrics(score, grid, g.zoom, available, reserve);

  // A pause caused by manual scrolling lasts until playback stops; the next start follows again.
  if (!session.playing) g.follow_paused = false;
  const std::optional<float> jump = follow_offset(m, g, session, model.follow_playhead);
  // Stored after follow_offset has compared the old value; the other way round, a stopped playhead
  // would seem not to have moved.
  g.last_playhead = session.playbackPositionMs;

  const kit::Theme theme = kit::theme::for_ui(ui);
  const kit::i18n::Catalog catalog = catalog_of(model);
  auto spacing = std::make_shared<gui_core::Style>(ui.style());
  // With no gaps the header column and the scroll area meet exactly, as the widths in GridMetrics
  // assume.
  spacing->spacing.item_spacing = {0.0F, 0.0F};
  ui.child_with_style(area, spacing, [&](Ui& region) {
    region.horizontal([&](Ui& row) {
      // The headers sit outside the scroll area, so they stay in place while the lanes scroll
      // sideways.
      row.child(Rect::from_min_size(row.cursor(), {kHeaderWidth, available.y}),
                [&](Ui& column) { lane_headers(column, model, view, out, theme, catalog, available.y, m); });
      gui_core::ScrollAreaOptions so;
      so.id = gui_core::Id::from_str("tbx-grid-scroll");
      so.horizontal = true;
      so.vertical = false;
      so.shrink_height = false;
      so.always_show_bars = m.scrolls;
      so.offset_x = jump;
      float pan = 0.0F;
      const gui_core::ScrollAreaOutput scrolled = row.scroll_area(so, [&](Ui& content) {
        pan = body(content, model, view, out, m, score, content.clip_rect());
      });
      const float max_offset = std::max(m.content_width - m.lane_area_width, 0.0F);
      if (std::fabs(pan) > 0.5F && m.scrolls) {
        // Content follows the pointer, so the offset moves the opposite way: a pan of 30 to the
        // right takes 100 to 70. The area has already been laid out with the old offset, which is
        // why a repaint is requested.
        const float offset = std::min(std::max(scrolled.offset.x - pan, 0.0F), max_offset);
        gui_core::scroll::set_offset(ctx, scrolled.id, {offset, 0.0F});
        g.scroll_x = offset;
        ctx.request_repaint();
        if (session.playing) g.follow_paused = true;
      } else {
        const float before = g.scroll_x;
        g.scroll_x = scrolled.offset.x;
        if (session.playing) {
          const Vec2 wheel = ctx.scroll_delta();
          const std::optional<Vec2> pointer = ctx.pointer_pos();
          const bool wheel_here = pointer && scrolled.rect.contains(*pointer) && std::fabs(wheel.x + wheel.y) > 1.0F;
          // During playback a shift of more than 2 without a jump of our own is taken as the
          // user's scrolling. The wheel is tested separately because a jump in the same pass would
          // hide it.
          if ((!jump && std::fabs(g.scroll_x - before) > 2.0F) || wheel_here) g.follow_paused = true;
        }
      }
    });
  });
}

void lane_headers(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
                  const kit::Theme& t, const kit::i18n::Catalog& catalog, float height, const GridMetrics& m) {
  gui_core::Context& ctx = ui.ctx();
  const gui_core::Response r = ui.allocate_with_id(ui.id().with("tbx-grid-headers"), {kHeaderWidth, height},
                                                   gui_core::Sense::clicks());
  const Rect rect = r.rect;
  const float left = rect.min.x;
  const float top = rect.min.y;
  state::GridViewState& g = view.grid;
  gui_core::Painter p = ui.painter();
  p.rect_filled(rect, CornerRadius{}, t.bg);
  p.line_segment({rect.max.x - 0.5F, rect.min.y}, {rect.max.x - 0.5F, rect.max.y}, {1.0F, t.border});

  const double now = ctx.input_time();
  // Expired before the lanes are drawn, so the fade begins in this pass.
  if (g.flash_piece && g.flash_until < now) {
    g.flash_piece.reset();
    g.flash_until = 0.0;
  }
  const engine::domain::SessionState& session = model.project;
  std::vector<DrumKitPiece> sounding;
  if (session.playing) sounding = session.recent_pieces(session.playbackPositionMs, kSoundingWindowMs);

  const FontId label_font{m.lane_height < 20.0F ? 9.5F : 10.5F, FontFamily::Proportional};
  constexpr FontId kAbbreviation{8.5F, FontFamily::Monospace};
  for (std::size_t i = 0; i < LANE_ORDER.size(); ++i) {
    const DrumKitPiece piece = LANE_ORDER[i];
    const float y0 = m.lanes_top(top) + static_cast<float>(i) * m.lane_height;
    const float y1 = y0 + m.lane_height;
    const float mid = (y0 + y1) * 0.5F;
    const bool active = g.flash_piece == piece || std::find(sounding.begin(), sounding.end(), piece) != sounding.end();
    // Runs before the visibility test below, so the fade of a clipped lane goes on and does not
    // resume stale when it returns. The id is built from the piece, giving each lane its own
    // animation.
    const float fade = kit::transition::animate(ctx, ui.id().with("tbx-lane-flash").with_u64(static_cast<std::uint64_t>(piece)),
                                                active ? 1.0F : 0.0F, static_cast<float>(kFlashSeconds),
                                                kit::Easing::EaseOutCubic, false, t.reduced_motion)
                           .value;
    const Color32 colour = kit_piece_colour(piece, t.dark);
    const bool lit = active || fade > 0.05F;
    if (!ui.is_rect_visible({{left, y0}, {left + 123.0F, y1}})) continue;
    if (lit) {
      // An active lane takes the full 26 % tint at once, whatever the fade has reached; the
      // animation therefore shows only as the lane goes dark.
      p.rect_filled({{left, y0}, {left + 123.0F, y1}}, CornerRadius{},
                    kit::color::mix(t.bg, colour, std::max(fade, active ? 1.0F : 0.0F) * 0.26F));
    }
    p.line_segment({left, y1}, {left + 123.0F, y1}, {0.8F, faded(t.border, 0.45F)});
    p.circle_filled({left + 9.0F, mid}, 2.8F, colour);
    const std::string label(kit_piece_label(model.language, piece));
    const kit::Elided shown = kit::text::elide_end(p, label, label_font, 80.0F);
    if (shown.galley) {
      kit::text::paint_galley(p, shown.galley, lit ? t.text : t.text_muted,
                              {left + 16.0F, mid - shown.galley->size().y * 0.5F});
    }
    kit::text::paint_aligned(p, kit::Anchor::right_center(), lane_label(piece), kAbbreviation, {left + 117.0F, mid},
                             colour);
  }

  // A click from the keyboard has no position from which to choose a lane.
  if (r.clicked && !r.clicked_by_key && r.interact_pointer_pos) {
    const Vec2 at = *r.interact_pointer_pos;
    for (std::size_t i = 0; i < LANE_ORDER.size(); ++i) {
      const float y0 = m.lanes_top(top) + static_cast<float>(i) * m.lane_height;
      // Both edges count as inside and the loop ends at the first match, so a click exactly on a
      // border goes to the upper lane.
      if (at.x < left || at.x > left + 123.0F || at.y < y0 || at.y > y0 + m.lane_height) continue;
      const DrumKitPiece piece = LANE_ORDER[i];
      view.pencil.piece = piece;
      g.flash_piece = piece;
      g.flash_until = now + kFlashSeconds;
      audition(out, piece, view.pencil.articulation, view.pencil.velocity);
      // Without a scheduled repaint the flash could stay lit until some other input arrives.
      ctx.request_repaint_after(kFlashSeconds);
      break;
    }
  }

  const float vtop = m.velocity_top(top);
  p.line_segment({left, vtop}, {rect.max.x, vtop}, {1.0F, t.border});
  kit::text::paint_aligned(p, kit::Anchor::center_center(), catalog.text("grid.velocity"), kAbbreviation,
                           {rect.center().x, vtop + m.velocity_height * 0.5F}, t.text_muted);
}

float body(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out, const GridMetrics& m,
           const DrumScore& score, Rect viewport) {
  const gui_core::Response r = ui.allocate_with_id(ui.id().with("tbx-grid-body"), {m.content_width, m.height},
                                                   gui_core::Sense::click_and_drag());
  const Rect visible = r.rect.intersect(viewport);
  // Painting is skipped when nothing shows, but interact() below still runs, so a drag or pan that
  // began earlier can end.
  if (visible.is_positive()) {
    gui_core::Painter p = ui.painter().with_clip(visible);
    paint(p, r.rect, visible, m, score, model.project, view, kit::theme::for_ui(ui));
  }
  return interact(ui, r.rect, m, r, score, view, out);
}

// Paints back to front: bands, time lines, hits, drag outlines, playhead. Positions come from the
// full content rectangle, while visible limits what is drawn.
void paint(gui_core::Painter& p, Rect content, Rect visible, const GridMetrics& m, const DrumScore& score,
           const engine::domain::SessionState& session, const state::UiState& view, const kit::Theme& t) {
  const float left = content.min.x;
  const float top = content.min.y;
  const float bottom = content.max.y;
  const float lanes_top = m.lanes_top(top);
  const float lanes_bottom = m.lanes_bottom(top);
  const float vtop = m.velocity_top(top);
  const float vl = visible.min.x;
  const float vr = visible.max.x;

  // Ruler band, lanes and velocity strip.
  p.rect_filled({{left, top}, {content.max.x, top + kRulerHeight}}, CornerRadius{}, t.bg);
  p.line_segment({vl, top + kRulerHeight}, {vr, top + kRulerHeight}, {1.0F, t.border});
  for (std::size_t lane = 0; lane < LANE_ORDER.size(); ++lane) {
    const float y0 = lanes_top + static_cast<float>(lane) * m.lane_height;
    if (lane % 2 == 1) p.rect_filled({{vl, y0}, {vr, y0 + m.lane_height}}, CornerRadius{}, slate(t.dark ? 10 : 14));
    p.line_segment({vl, y0 + m.lane_height}, {vr, y0 + m.lane_height}, {0.8F, faded(t.border, 0.4F)});
  }
  p.rect_filled({{vl, vtop}, {vr, bottom}}, CornerRadius{}, faded(t.bg, 0.92F));
  p.line_segment({vl, vtop}, {vr, vtop}, {1.0F, t.border});

  // Bars, beats and steps in view.
  const std::uint8_t numerator = score.timeSignature.numerator;
  // Restricts the loop to bars in view plus a spare one at the right: with bars 200 wide and a
  // view from 450 to 1250 it runs from bar index 2 up to, not including, 8.
  const float first = std::max(std::floor((vl - left) / m.px_per_bar), 0.0F);
  const float last = std::min(std::ceil((vr - left) / m.px_per_bar) + 1.0F, static_cast<float>(m.bars));
  constexpr FontId kBarFont{9.5F, FontFamily::Monospace};
  // Step lines need at least 8 between them: 16 steps in a bar of 156 are 9.75 apart and drawn, in
  // a bar of 92 they are 5.75 apart and left out. Steps no finer than the beats would add nothing.
  const bool steps = !(m.px_per_bar / static_cast<float>(m.steps_per_bar) < 8.0F) && m.steps_per_bar > numerator;
  for (float b = first; b < last; b += 1.0F) {
    const float x = left + b * m.px_per_bar;
    p.line_segment({x, top}, {x, bottom}, {1.1F, t.border});
    p.text({x + 5.0F, top + 4.0F}, "Bar " + std::to_string(static_cast<std::uint64_t>(b) + 1), kBarFont, t.text_muted);
    if (numerator >= 2) {
      for (unsigned j = 1; j < numerator; ++j) {
        const float bx = x + static_cast<float>(j) * m.px_per_bar / static_cast<float>(numerator);
        p.line_segment({bx, lanes_top}, {bx, bottom}, {0.9F, faded(t.border, 0.45F)});
      }
    }
    if (!steps) continue;
    const float beat_w = m.px_per_bar / static_cast<float>(std::max<std::uint8_t>(numerator, 1));
    for (std::uint64_t j = 1; j < m.steps_per_bar; ++j) {
      const float offset = static_cast<float>(j) * m.px_per_bar / static_cast<float>(m.steps_per_bar);
      if (numerator >= 2) {
        // Finds the closest beat so that a step within 1.2 of it is not drawn over the beat line.
        // With a bar of 160, 4 beats and 16 steps, step 4 lies at 40, on a beat, and is skipped.
        const float nearest = std::round(offset / beat_w) * beat_w;
        if (std::fabs(offset - nearest) <= 1.2F && nearest > 0.0F && nearest < m.px_per_bar) continue;
      }
      p.line_segment({x + offset, lanes_top}, {x + offset, lanes_bottom}, {0.6F, faded(t.border, 0.22F)});
    }
  }

  // Hits near the view.
  const std::uint64_t from = ms_floor(m.time_at(left, vl - kPaintMarginPx));
  const std::uint64_t to = ms_ceil(m.time_at(left, vr + kPaintMarginPx));
  const float stem_scale = m.velocity_height - 8.0F;
  for (auto it = first_from(score, from); it != score.events.end() && it->timestampMs <= to; ++it) {
    const auto lane = lane_of(it->piece);
    // x_of would pin a hit beyond the last bar to the right edge, as if it belonged there.
    if (!lane || static_cast<double>(it->timestampMs) > m.total_ms) continue;
    const float x = m.x_of(left, static_cast<double>(it->timestampMs));
    const float y = lane_centre(m, top, *lane);
    const Color32 c = kit_piece_colour(it->piece, t.dark);
    // The lower limit of 0.15 keeps a very soft hit visible. Velocity 64 gives about 0.50 and a
    // half size of 5.1, unless the lane is too low for it.
    const float v = std::clamp(static_cast<float>(it->velocity) / 127.0F, 0.15F, 1.0F);
    const float h = std::min(std::min(0.34F * m.lane_height, 7.5F), v * 3.0F + 3.6F);
    const bool selected = view.selection.contains(it->id);
    const bool ghost = it->articulation == drum_score::DrumArticulation::ghost;
    p.path({{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}}, true, faded(c, ghost ? 0.45F : 0.88F),
           selected ? Stroke{2.0F, t.text} : Stroke{1.0F, c});
    // In a strip 48 high the scale is 40, so a full velocity puts the top 43 above the lower edge.
    // The velocity editing in interact() uses the same base of 3 and has to change with this line.
    const float stem_top = bottom - 3.0F - v * stem_scale;
    p.line_segment({x, bottom - 3.0F}, {x, stem_top}, selected ? Stroke{2.5F, t.accent} : Stroke{1.6F, faded(c, 0.85F)});
    p.circle_filled({x, stem_top}, selected ? 3.2F : 2.3F, selected ? t.text : c);
  }

  // Where a drag would drop its hits.
  if (const auto& drag = view.grid.drag; drag && drag->moved) {
    const float h = std::max(std::min(0.34F * m.lane_height, 7.5F) * 0.92F, 4.5F);
    for (const auto& pressed : drag->pressed_starts) {
      const Landing l = landing(*drag, pressed, score, m);
      const auto lane = lane_of(l.piece);
      if (!lane) continue;
      const float x = m.x_of(left, static_cast<double>(l.start_ms));
      const float y = lane_centre(m, top, *lane);
      p.path({{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}}, true, faded(kit_piece_colour(l.piece, t.dark), 0.35F),
             {1.8F, t.accent});
    }
  }

  // Playhead.
  const float px = m.x_of(left, static_cast<double>(session.playbackPositionMs));
  // The margin of 8 covers the marker's half width of 5.5, so it slides out of view instead of
  // vanishing at the edge.
  if (px >= vl - 8.0F && px <= vr + 8.0F) {
    p.line_segment({px, top}, {px, bottom}, {4.0F, faded(t.accent, 0.22F)});
    p.line_segment({px, top}, {px, bottom}, {1.5F, t.accent});
    p.path({{px - 5.5F, top + 2.0F}, {px + 5.5F, top + 2.0F}, {px, top + 10.5F}}, true, t.accent, {});
  }
}

// Returns the sideways pan of this pass, or 0. Middle-button panning comes first and ends the
// function, then a hit drag is begun, moved or dropped, and only with no drag in play does the
// pointer's height choose between ruler, velocity strip and lanes.
float interact(Ui& ui, Rect content, const GridMetrics& m, const gui_core::Response& r, const DrumScore& score,
               state::UiState& view, state::CommandList& out) {
  using gui_core::CursorIcon;
  using gui_core::PointerButton;
  gui_core::Context& ctx = ui.ctx();
  state::GridViewState& g = view.grid;
  const float left = content.min.x;
  const float top = content.min.y;
  const float lanes_top = m.lanes_top(top);
  const float lanes_bottom = m.lanes_bottom(top);
  const float bottom = content.max.y;
  const bool primary_down = ctx.button_down(PointerButton::Primary);

  // Middle-button panning, from a press on the body until the button comes up.
  const gui_core::Id middle_key = r.id.with("tbx-grid-middle");
  // The event's own position is checked, so a middle press made elsewhere and carried over the
  // body does not start a pan. The flag kept in memory then continues it even after the pointer
  // leaves.
  const bool middle_pressed_here = r.contains_pointer && ctx.with_events([&](std::span<const gui_core::Event> events) {
    return std::any_of(events.begin(), events.end(), [&](const gui_core::Event& e) {
      const auto* b = std::get_if<gui_core::PointerButtonEvent>(&e);
      return b != nullptr && b->pressed && b->button == PointerButton::Middle && r.rect.contains(b->pos);
    });
  });
  if (!ctx.button_down(PointerButton::Middle)) {
    ctx.memory().remove<bool>(middle_key);
  } else if (ctx.memory().read<bool>(middle_key) || middle_pressed_here) {
    ctx.memory().write<bool>(middle_key, true);
    ctx.set_cursor(CursorIcon::Grabbing);
    return ctx.pointer_delta().x;
  }

  const std::optional<Vec2> pointer = r.interact_pointer_pos ? r.interact_pointer_pos : ctx.pointer_pos();
  // Half open, so the lower border belongs to the gap and not to the last lane.
  auto in_lanes = [&](float y) { return y >= lanes_top && y < lanes_bottom; };
  auto hit_under = [&](Vec2 at) { return hit_at(score, content, m, m.time_at(left, at.x), at.x, at.y); };

  if (r.hovered && pointer) {
    if (pointer->y < lanes_top) {
      ctx.set_cursor(CursorIcon::ResizeHorizontal);
    } else if (g.drag && g.drag->moved) {
      ctx.set_cursor(CursorIcon::Grabbing);
    } else if (in_lanes(pointer->y)) {
      const double t = std::min((pointer->x - left) / std::max(m.content_width, 1.0F), 0.9999F) * m.total_ms;
      if (hit_at(score, content, m, std::max(t, 0.0), pointer->x, pointer->y)) ctx.set_cursor(CursorIcon::Grab);
    }
  }

  const bool dragging_now = r.dragged && primary_down;
  if (!dragging_now && !r.pointer_down_on) g.scrubbing = false;

  // A hit drag starts on the toolkit's drag start, or on the release of a
  // press-and-move the toolkit did not see as a drag of the body.
  const auto gesture = kit::interact::marquee_release(ui, r, g.gesture);
  std::optional<Vec2> press;
  std::optional<Vec2> release;
  if (r.drag_started && primary_down && ctx.press_origin()) {
    press = ctx.press_origin();
  } else if (gesture) {
    press = gesture->first;
    release = gesture->second;
  }
  // A press on empty lane space starts no hit drag and falls through to the seeking below.
  if (press && !g.drag && in_lanes(press->y)) {
    if (const auto hit = hit_under(*press)) {
      // Dragging a hit outside the selection selects it alone; dragging one inside it moves the
      // whole selection.
      if (!view.selection.contains(hit->id)) select_only(view, hit->id);
      state::GridDragState drag;
      drag.anchor_id = hit->id;
      drag.ids.assign(view.selection.begin(), view.selection.end());
      // Keeps the starts as they were at the press. Later movement is measured from these, so
      // small steps cannot add up to a drift.
      for (const DrumScoreEvent& e : score.events)
        if (view.selection.contains(e.id)) drag.pressed_starts.push_back({e.id, e.timestampMs});
      drag.press = *press;
      drag.anchor_piece = drag.current_piece = hit->piece;
      g.drag = std::move(drag);
      view.pencil.piece = hit->piece;
      audition(out, hit->piece, hit->articulation, hit->velocity);
    }
  }

  const bool drag_ends = r.drag_stopped || release.has_value();
  // Taken after a drag may have begun and before the drop clears it, so the pass that drops the
  // hits is not also read as a seek or a click.
  const bool had_drag = g.drag.has_value();
  if (g.drag && (dragging_now || drag_ends)) {
    state::GridDragState& drag = *g.drag;
    const Vec2 at = release.value_or(pointer.value_or(drag.press));
    // Once set it stays set for this drag, so the pointer can come back to the start without the
    // threshold holding it again.
    if (gui_core::distance(at, drag.press) > kDragThreshold) drag.moved = true;
    if (drag.moved) {
      ctx.set_cursor(CursorIcon::Grabbing);
      const double free = m.time_at(left, at.x);
      // Alt gives free placement to the nearest millisecond; otherwise the time goes to the step
      // grid.
      const std::uint64_t t = ctx.modifiers().alt
                                  ? std::min(num::round_to<std::uint64_t>(free), ms_floor(m.total_ms))
                                  : engine::domain::notation::snap_to_grid(free, m.step_ms, 0.0, m.total_ms);
      std::uint64_t anchor_start = 0;
      for (const auto& ps : drag.pressed_starts)
        if (ps.id == drag.anchor_id) anchor_start = ps.start_ms;
      // Only the anchor is snapped and the others keep their distance from it: an anchor at 1010
      // taken to 1125 gives 115, so a hit at 1260 goes to 1375.
      drag.delta_ms = static_cast<std::int64_t>(t) - static_cast<std::int64_t>(anchor_start);
      const DrumKitPiece piece = piece_of_lane(lane_at(m, top, at.y));
      if (piece != drag.current_piece) {
        drag.current_piece = piece;
        // Sounds the piece on entering another lane, not on each pass of the drag.
        audition(out, piece, view.pencil.articulation, view.pencil.velocity);
      }
    }
  }
  if (g.drag && drag_ends) {
    const state::GridDragState drag = std::move(*g.drag);
    g.drag.reset();
    // A drag that ends on its own time and lane raises no command.
    if (drag.moved && (drag.delta_ms != 0 || drag.current_piece != drag.anchor_piece)) {
      Command::MoveHits move;
      for (const auto& pressed : drag.pressed_starts) {
        const Landing l = landing(drag, pressed, score, m);
        move.placements.push_back({pressed.id, l.start_ms, l.piece});
      }
      state::push_command(out, Command{std::move(move)});
    }
  } else if (g.drag && !primary_down && !r.pointer_down_on) {
    g.drag.reset();  // the button came up without the drag's end reaching the body
  }
  if (had_drag || !pointer) return 0.0F;

  const Vec2 at = *pointer;
  const double t = m.time_at(left, at.x);
  const bool primary_click = r.clicked && !r.clicked_by_key;
  const bool dragging = dragging_now || r.drag_stopped;

  if (at.y < lanes_top) {
    if (primary_click || dragging) {
      // The pass that ends the drag still seeks to the final position, but scrubbing is true only
      // while the button is held.
      g.scrubbing = dragging_now;
      state::push_command(out, Command{Command::Seek{num::round_to<std::uint64_t>(t)}});
    }
    return 0.0F;
  }

  // The gap above the strip belongs to neither area; a click there reaches the in_lanes test
  // further down and does nothing.
  if (at.y >= lanes_bottom + kVelocityGap) {
    if (!primary_click && !dragging) return 0.0F;
    const float scale = std::max(m.velocity_height - 8.0F, 12.0F);
    const double window = std::ceil(kStemWindowPx / std::max(m.content_width, 1.0F) * m.total_ms);
    const DrumScoreEvent* best = nullptr;
    bool best_selected = false;
    float best_score = 0.0F;
    const std::uint64_t from = ms_floor(std::max(t - window, 0.0));
    const std::uint64_t to = ms_ceil(t + window);
    for (auto it = first_from(score, from); it != score.events.end() && it->timestampMs <= to; ++it) {
      const float dx = std::fabs(m.x_of(left, static_cast<double>(it->timestampMs)) - at.x);
      if (dx > kHitRadius) continue;
      const float stem_top =
          bottom - 3.0F - std::clamp(static_cast<float>(it->velocity) / 127.0F, 0.15F, 1.0F) * scale;
      // Sideways distance counts in full and height at 0.35: a stem 4 away whose top is 20 off
      // scores 11 and loses to one 10 away with its top level with the pointer.
      const float s = dx + 0.35F * std::fabs(stem_top - at.y);
      const bool selected = view.selection.contains(it->id);
      // A selected hit beats any unselected one in reach, and the score decides among equals. Hits
      // at the same time share one x in the strip, so selecting first is how a particular one is
      // picked.
      const bool better = best == nullptr || (selected && !best_selected) || (selected == best_selected && s < best_score);
      if (better) {
        best = &*it;
        best_selected = selected;
        best_score = s;
      }
    }
    if (best == nullptr) return 0.0F;
    // Reads the height back as a velocity: with a scale of 40, a pointer 33 above the lower edge
    // gives 30 / 40 = 0.75 and so 95. The floor of 0.02 makes 3 the lowest value that can be set.
    const float f = std::clamp((bottom - 3.0F - at.y) / scale, 0.02F, 1.0F);
    const auto velocity = static_cast<std::uint8_t>(std::clamp(num::round_to<int>(f * 127.0F), 1, 127));
    if (!view.selection.contains(best->id)) select_only(view, best->id);
    // Changes the chosen hit alone, even when several are selected.
    state::push_command(out, Command{Command::SetHitVelocity{{best->id}, velocity}});
    return 0.0F;
  }

  if (!in_lanes(at.y)) return 0.0F;
  const DrumKitPiece lane_piece = piece_of_lane(std::min<std::size_t>(lane_at(m, top, at.y), 9));
  const std::optional<GridHit> hit = hit_at(score, content, m, t, at.x, at.y);
  if (dragging) {
    // A drag that began on empty lane space scrubs, just as on the ruler.
    g.scrubbing = dragging_now;
    state::push_command(out, Command{Command::Seek{num::round_to<std::uint64_t>(t)}});
  } else if (primary_click) {
    if (!hit && (r.double_clicked || r.triple_clicked)) {
      view.pencil.piece = lane_piece;
      // Snapped like a dragged hit, but without the Alt exception.
      const std::uint64_t snapped = engine::domain::notation::snap_to_grid(t, m.step_ms, 0.0, m.total_ms);
      state::push_command(out, Command{Command::AddHit{snapped, lane_piece, view.pencil.articulation,
                                                       view.pencil.velocity}});
    } else if (!hit) {
      // A single click on empty space drops the selection and moves the playhead.
      view.selection.clear();
      state::push_command(out, Command{Command::Seek{num::round_to<std::uint64_t>(t)}});
    } else {
      const gui_core::Modifiers mods = ctx.modifiers();
      if (mods.shift || mods.command || mods.ctrl) {
        // erase() returns 0 when the id was not selected, so this one line toggles it.
        if (!view.selection.erase(hit->id)) view.selection.insert(hit->id);
      } else {
        select_only(view, hit->id);
      }
      view.pencil.piece = hit->piece;
      audition(out, hit->piece, hit->articulation, hit->velocity);
    }
  }
  if ((r.secondary_clicked || r.long_touched) && hit) {
    // The id leaves the selection along with the delete command, so no later group drag carries an
    // id without a hit.
    view.selection.erase(hit->id);
    state::push_command(out, Command{Command::DeleteHits{{hit->id}}});
  }
  return 0.0F;
}

}  // namespace app::views::workspace::grid
