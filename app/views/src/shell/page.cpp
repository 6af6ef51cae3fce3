// The page under the title bar: status bar, workspace, the three splits and
// the pane hosts.

#include "app_views/shell/page.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app_state/catalog.hpp"
#include "app_views/score/view.hpp"
#include "app_views/workspace/grid.hpp"
#include "app_views/workspace/hit_details.hpp"
#include "app_views/workspace/mixer.hpp"
#include "app_views/workspace/toolbar.hpp"
#include "app_views/workspace/waveform.hpp"
#include "arvel_kit/components/callout.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/status_bar.hpp"
#include "base_core/num.hpp"
#include "gui_core/panel.hpp"
#include "drum_score/quantize.hpp"

namespace app::views::shell {
namespace {

namespace kit = arvel_kit;
namespace num = base_core::num;
using gui_core::Id;
using gui_core::Margin;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
using state::Command;

// Lays out the page from the outside in: workspace stacks the toolbar, a callout if the model has
// an error, and a split with the waveform on top. Below it the score stands over the grid and
// mixer, which share a row when the width allows. The model is read as const, pane sizes are kept
// in UiState between passes, and user actions leave as commands in the CommandList. All three
// splits run through split_panes, while pane and bar draw the surfaces and claim their space from
// the parent. The selection in UiState decides which of two header bands the score pane gets.
constexpr float kBarRowHeight = 26.0F;

// Works on a copy of the style, so other holders of the current Style object keep their spacing.
// The new value applies to what is laid out in this ui afterwards.
void set_item_spacing_y(Ui& ui, float y) {
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.y = y;
  ui.set_style(std::move(style));
}

// A band across the available width around one row of content at least 26
// points high; the fill goes under the content, sized once it is known.
void bar(Ui& ui, Id id, Margin margin, gui_core::Color32 fill, const std::function<void(Ui&)>& row) {
  gui_core::Painter p = ui.painter();
  // The slot is reserved before the row is drawn, because shapes paint in the order they are
  // added. Filling it later puts the band under content whose height was not yet known.
  const gui_core::ShapeSlot slot = p.add_slot();
  const Vec2 at = ui.cursor();
  const float width = ui.available_size().x;
  // The row is laid out 26 high, so that what centres itself in it does;
  // taller content widens the band.
  const Rect inner = Rect::from_min_size({at.x + margin.left, at.y + margin.top},
                                         {std::max(width - margin.left - margin.right, 0.0F), kBarRowHeight});
  float height = kBarRowHeight;
  ui.child_in_place(id, inner, [&](Ui& content) {
    // Widens the clip from the 26-point inner rectangle to the parent's, so that taller content is
    // not cut off before the band grows around it.
    content.set_clip_rect(ui.clip_rect());
    content.horizontal([&](Ui& r) {
      row(r);
      // An empty row may have no positive rectangle, and then the height stays 26. A row 34 high
      // with margins of 5 above and below gives a band of 44.
      if (r.min_rect().is_positive()) height = std::max(height, r.min_rect().height());
    });
  });
  const Rect band = Rect::from_min_size(at, {width, margin.top + height + margin.bottom});
  p.set_slot(slot, {gui_core::RectShape{band, {}, fill, {}, gui_core::StrokeKind::Inside, 0.0F}, {}});
  // The row was drawn in place, so the parent's cursor is moved past the whole band here. Without
  // this the next item would be laid over it.
  ui.allocate_rect(band, gui_core::Sense::hover());
}

// A pane's own rectangle: at least `min` in each direction, filled with the
// theme's surface colour, the content in a child exactly that size.
void pane(Ui& ui, Id id, Vec2 min, const kit::Theme& theme, float margin, const std::function<void(Ui&)>& content) {
  const Vec2 avail = ui.available_size();
  // The minimum wins over the space at hand: a pane with a minimum of 320 by 180 in a space of 300
  // by 200 becomes 320 by 200 and reaches past the right edge.
  const Rect rect = Rect::from_min_size(ui.cursor(), {std::max(avail.x, min.x), std::max(avail.y, min.y)});
  ui.allocate_rect(rect, gui_core::Sense::hover());
  ui.painter().rect_filled(rect, {}, theme.surface);
  const Rect inner{{rect.min.x + margin, rect.min.y + margin}, {rect.max.x - margin, rect.max.y - margin}};
  ui.child_in_place(id, inner, [&](Ui& c) {
    // Pane content stacks without gaps, which keeps the score header, its separator line and the
    // score view flush against each other.
    set_item_spacing_y(c, 0.0F);
    content(c);
  });
}

}  // namespace

// Brings the kit's stored language in line with the model's and asks for a repaint only on a
// change. Calling it in each pass therefore does not keep the window repainting.
void apply_kit_language(gui_core::Context& ctx, kit::CatalogLanguage language, state::CommandList& out) {
  kit::CatalogLanguage active = kit::i18n::active_language(ctx);
  // An unset language counts as English, so a first pass in English stores nothing and requests no
  // repaint.
  if (active == kit::CatalogLanguage::None) active = kit::CatalogLanguage::En;
  if (active == language) return;
  kit::i18n::store_language(ctx, language);
  out.repaint = true;
}

void status_bar(Ui& ui, const state::ViewModel& model) {
  kit::StatusBarOptions o;
  o.id = Id::from_str("tamborix-statusbar");
  o.message = std::string(model.status_text);
  o.detail = std::string(model.status_detail);
  o.rounded = true;
  kit::status_bar::show(ui, o);
}

void workspace(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
               const kit::Theme& theme) {
  set_item_spacing_y(ui, 8.0F);
  views::workspace::toolbar::show(ui, model, theme, out);
  if (model.error) {
    kit::CalloutOptions o;
    o.id = Id::from_str("tbx-error-callout");
    o.tone = kit::Tone::Danger;
    o.message = std::string(*model.error);
    o.dismiss_label = "Dismiss";
    o.dismissible = true;
    // The callout is drawn for as long as the model holds an error. Dismissing it only raises the
    // command; nothing is cleared here.
    if (kit::callout::show(o, ui).dismissed) state::push_command(out, Command{Command::DismissError{}});
  }
  // After the id come the default size, the minimum of the controlled pane and the minimum of the
  // other one, in the same order as score_bottom_split fills them.
  const kit::SplitPaneOptions split{Id::from_str("tbx-waveform-editor-split"), 70.0F, 50.0F, 340.0F,
                                    kit::SplitSide::Top};
  const float size = split_panes(
      split, ui, view.waveform_height,
      [&](Ui& waveform) { views::workspace::waveform::show(waveform, model, view.loop_anchor, out); },
      [&](Ui& editor) { score_bottom_split(editor, model, view, out, theme); });
  // The cap is applied to the stored height after layout, so a divider dragged beyond the maximum
  // is pulled back when the next pass reads the value.
  view.waveform_height = std::min(size, kWaveformMaxHeight);
}

// Shared by the three splits. The controlled pane is always the layout's primary one and runs
// first, whichever side it is on: in the grid and mixer split that is the mixer on the right. The
// stored size goes to the kit by reference, and the return value is the controlled pane's size as
// laid out.
float split_panes(const kit::SplitPaneOptions& options, Ui& ui, float& stored, const std::function<void(Ui&)>& controlled,
                  const std::function<void(Ui&)>& other) {
  const kit::Theme theme = kit::theme::for_ui(ui);
  gui_core::Response handle;
  const kit::split_pane::SplitLayout layout = kit::split_pane::detail::begin(ui, options, stored, handle);
  // Mixing the parent's id with the split's own keeps the child ids of nested splits apart.
  const Id split = ui.id().with_u64(options.id.value);
  ui.child_with_id(split.with("primary"), layout.primary, controlled);
  ui.child_with_id(split.with("secondary"), layout.secondary, other);
  // Painted after both panes, so that their fills do not cover the handle.
  kit::split_pane::paint_handle(options, ui, handle, layout.divider, theme);
  // Panes side by side are measured by width, stacked ones by height.
  const bool across = options.side == kit::SplitSide::Left || options.side == kit::SplitSide::Right;
  return across ? layout.primary.width() : layout.primary.height();
}

// Keeps the division as a fraction of the height, so the score's share follows the window when it
// is resized. The fraction becomes points for the split and is turned back into a fraction
// afterwards.
void score_bottom_split(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
                        const kit::Theme& theme) {
  const float height = ui.available_size().y;
  // Heights below 320 are treated as 320, so usable is at least 312 for a finite height and the
  // division at the end cannot be by zero.
  const float usable = std::max(std::max(height, 320.0F) - 8.0F, 280.0F);
  const float score_min = std::min(0.45F * usable, 150.0F);
  const float bottom_min = std::min(0.48F * usable, 196.0F);
  // A height of 608 gives usable 600, minimums of 150 and 196, and a largest score height of 404.
  // The outer maximum keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  const float largest = std::max(usable - bottom_min, score_min);
  float stored = std::clamp(std::clamp(view.score_fraction, 0.28F, 0.74F) * usable, score_min, largest);
  float fallback = std::max(0.56F * usable, 48.0F);
  // A NaN height passes through std::max when it is the first argument, so the result needs its
  // own check.
  if (!num::is_finite(fallback)) fallback = 240.0F;
  const kit::SplitPaneOptions split{Id::from_str("tbx-score-bottom-split"), fallback, std::max(score_min, 40.0F),
                                    std::max(bottom_min, 40.0F), kit::SplitSide::Top};
  const float size = split_panes(
      split, ui, stored, [&](Ui& score) { score_pane(score, model, view, out, theme); },
      [&](Ui& bottom) { grid_mixer_split(bottom, model, view, out, theme); });
  // Derived from the height actually laid out, not from the one requested. With usable 600, a
  // fraction of 0.74 asks for 444 points, is limited to 404 and is stored as about 0.67.
  view.score_fraction = std::clamp(size / usable, 0.28F, 0.74F);
}

void grid_mixer_split(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
                      const kit::Theme& theme) {
  const float width = ui.available_size().x;
  // Too narrow for both: the grid takes the whole width and the stored mixer width is left
  // untouched for when there is room again.
  if (width < kMixerMinPaneWidth) {
    grid_pane(ui, model, view, out, theme);
    return;
  }
  const kit::SplitPaneOptions split{Id::from_str("tbx-grid-mixer-split"), width < 1140.0F ? 312.0F : 356.0F, 296.0F,
                                    380.0F, kit::SplitSide::Right};
  // The mixer is the controlled pane and so runs before the grid. Its commands are collected apart
  // and appended afterwards, which puts the grid's commands first in the list.
  state::CommandList mixer_out;
  split_panes(
      split, ui, view.mixer_width, [&](Ui& mixer) { mixer_pane(mixer, model, mixer_out, theme); },
      [&](Ui& grid) { grid_pane(grid, model, view, out, theme); });
  for (Command& c : mixer_out.commands) state::push_command(out, std::move(c));
  // The repaint request is a flag beside the commands, so the loop above does not carry it over.
  out.repaint = out.repaint || mixer_out.repaint;
}

void score_pane(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
                const kit::Theme& theme) {
  pane(ui, ui.id().with("tbx-score-pane"), {380.0F, 150.0F}, theme, 0.0F, [&](Ui& p) {
    score_header_bar(p, model, view, out, theme);
    pane_separator(p, theme);
    const Vec2 avail = p.available_size();
    // Measured after the header and separator have taken their space, so the score view gets the
    // remainder, but never less than 108 points.
    const Rect rest = Rect::from_min_size(p.cursor(), {avail.x, std::max(avail.y, 108.0F)});
    p.child_with_id(p.id().with("tbx-score-view"), rest, [&](Ui& s) { views::score::show(s, model, view, out); });
  });
}

void score_header_bar(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
                      const kit::Theme& theme) {
  const kit::i18n::Catalog catalog = state::app_catalog(model.language);
  const std::optional<drum_score::DrumScore>& score = model.project.score;
  std::vector<drum_score::DrumScoreEvent> hits;
  if (score) hits = selected_hits(*score, view.selection);
  // Tests the hits found, not the selection itself: a selection whose ids are no longer in the
  // score falls back to the info card. Hits also imply a score, which the dereferences below rely
  // on.
  if (!hits.empty()) {
    const gui_core::Color32 fill = kit::color::mix(theme.bg, theme.accent, theme.dark ? 0.12F : 0.08F);
    bar(ui, ui.id().with("tbx-hit-bar"), {10.0F, 10.0F, 5.0F, 5.0F}, fill, [&](Ui& row) {
      views::workspace::inspector::HitBarInputs inputs{
          .hits = hits,
          .ids = hit_ids(hits),
          .score = *score,
          .pencil = view.pencil,
          .selection = view.selection,
          .nudge_step_ms = nudge_step_ms(score->tempoBpm, model.project.analysisOptions.quantization),
          .catalog = catalog,
          .commands = out,
      };
      views::workspace::inspector::hit_bar(row, inputs);
    });
    return;
  }
  bar(ui, ui.id().with("tbx-info-card"), {12.0F, 12.0F, 5.0F, 5.0F}, theme.bg, [&](Ui& row) {
    views::workspace::inspector::info_card(row, model, catalog, view.score_zoom, out);
  });
}

void pane_separator(Ui& ui, const kit::Theme& theme) {
  const gui_core::Response r = ui.allocate({ui.available_size().x, 1.0F}, gui_core::Sense::hover());
  ui.painter().rect_filled(r.rect, {}, theme.border);
}

void grid_pane(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
               const kit::Theme& theme) {
  pane(ui, ui.id().with("tbx-grid-pane"), {320.0F, 180.0F}, theme, 0.0F,
       [&](Ui& p) { views::workspace::grid::show(p, model, view, out); });
}

void mixer_pane(Ui& ui, const state::ViewModel& model, state::CommandList& out, const kit::Theme& theme) {
  const kit::i18n::Catalog catalog = state::app_catalog(model.language);
  pane(ui, ui.id().with("tbx-mixer-pane"), {240.0F, 180.0F}, theme, 10.0F,
       [&](Ui& p) { views::mixer::show(p, model, catalog, theme, out); });
}

void show_in_arvel_scoped_theme(Ui& ui, const std::function<void(Ui&)>& content) {
  kit::theme::scoped(kit::theme::for_ui(ui), ui, ui.style_ptr(), content);
}

// Walks the score rather than the selection, so hits come out in score order and selected ids
// without an event are dropped.
std::vector<drum_score::DrumScoreEvent> selected_hits(const drum_score::DrumScore& score,
                                                      const state::Selection& selection) {
  std::vector<drum_score::DrumScoreEvent> hits;
  if (selection.empty()) return hits;
  for (const drum_score::DrumScoreEvent& e : score.events)
    if (selection.contains(e.id)) hits.push_back(e);
  return hits;
}

state::HitIds hit_ids(const std::vector<drum_score::DrumScoreEvent>& hits) {
  state::HitIds ids;
  ids.reserve(hits.size());
  for (const drum_score::DrumScoreEvent& e : hits) ids.push_back(e.id);
  return ids;
}

// One grid step in milliseconds: a minute divided by the tempo, then by the grid's subdivisions.
// At 120 bpm with 4 subdivisions that is 500 / 4 = 125.
std::int64_t nudge_step_ms(float bpm, std::string_view quantization) {
  // Finiteness is tested first because a NaN would pass through the clamp. A tempo of 0 is raised
  // to 20, which keeps the division below finite.
  const double tempo = num::is_finite(bpm) ? std::clamp(static_cast<double>(bpm), 20.0, 320.0) : 120.0;
  const std::uint8_t subdivisions = drum_score::QuantizeGrid::from_label(quantization).subdivisions();
  const double step = num::round_half_away(60000.0 / tempo / static_cast<double>(subdivisions));
  // At least 10 ms, so a fine grid at a high tempo still moves a hit noticeably: 320 bpm with 24
  // subdivisions gives 7.8, rounded to 8, and becomes 10.
  return std::max(static_cast<std::int64_t>(step), std::int64_t{10});
}

}  // namespace app::views::shell
