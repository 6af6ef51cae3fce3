// The score view's frame: the zoom gesture, the empty-score hint, the layout
// cache, following the playhead, and the scroll area that holds the score.

#include <algorithm>
#include <cmath>

#include "app_state/catalog.hpp"
#include "app_views/score/interact.hpp"
#include "app_views/score/view.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/dialogs/surface/card.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_notation_kit/components/staff/zoom.hpp"
#include "engine/domain/notation.hpp"
#include "engine/domain/session.hpp"

namespace app::views::score {
namespace {

namespace kit = arvel_kit;
namespace notation = engine::domain::notation;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
using state::Command;

// Both Chinese variants share one hint text, so Traditional Chinese readers see the same wording
// as Simplified; every other language gets the English one.
bool chinese(arvel_kit::CatalogLanguage l) {
  return l == arvel_kit::CatalogLanguage::ZhCn || l == arvel_kit::CatalogLanguage::ZhHant;
}

// What to do on an empty page, and the way to the demo.
void empty_score_hint(Ui& ui, const state::ViewModel& model, const kit::Theme& theme, state::CommandList& out) {
  const std::string_view text = chinese(model.language)
                                    ? "双击任意小节直接写鼓点 · 或拖入音频文件随时开始转谱"
                                    : "Double-click any bar to write drum notes · or drop an audio file anywhere";
  kit::surface::FrameLook look;
  look.margins = {12.0F, 12.0F, 5.0F, 5.0F};
  look.fill = kit::color::mix(theme.bg, theme.accent, theme.dark ? 0.05F : 0.03F);
  // The 24 is the sum of the two 12-point margins set above, and the lower limit of 0 keeps a very
  // narrow window from asking for a negative width.
  kit::surface::framed(ui, look, std::max(ui.available_size().x - 24.0F, 0.0F), [&](Ui& inner) {
    inner.horizontal([&](Ui& row) {
      kit::ButtonOptions demo;
      demo.label = std::string(state::app_catalog(model.language).text("start.explore"));
      demo.size = kit::ControlSize::Small;
      const float height = kit::button::metrics(demo.size, theme).height;
      gui_core::Painter p = row.painter();
      const gui_core::FontId font = row.style().text_styles.body;
      const gui_core::GalleyPtr galley = p.layout_no_wrap(text, font, theme.text_muted);
      // The label is allocated at least as tall as the button, so the text can be centred on the
      // button's line. A text 16 high beside a button 24 high starts 4 below the top of the row.
      const gui_core::Response label =
          row.allocate({galley->size().x, std::max(galley->size().y, height)}, gui_core::Sense::hover());
      p.galley({label.rect.min.x, label.rect.center().y - galley->size().y / 2.0F}, galley, std::nullopt);
      if (kit::button::show(row, demo).clicked) state::push_command(out, Command{Command::OpenDemo{}});
    });
  });
}

// The vertical offset that brings the playhead's bar into view, when it should move.
std::optional<float> follow_playhead(const ScoreLayout& layout, const state::ViewModel& model, state::UiState& view,
                                     float viewport_height) {
  state::ScrollFollow& follow = view.scroll_follow;
  const bool playing = model.project.playing;
  // A stopped transport forgets that the user scrolled, so the next playback follows the playhead
  // again.
  if (!playing) follow.user_scrolled = false;
  const std::uint64_t playhead = model.project.playbackPositionMs;
  const bool playhead_moved = follow.last_ms != playhead;
  // Stored before the early returns below, so playhead_moved compares with the previous call even
  // when that call did not scroll.
  follow.last_ms = playhead;
  const auto spot = notation::position_for_time(layout, static_cast<double>(playhead));
  if (!spot) return std::nullopt;
  const auto& m = *spot->first;
  // The offset is the one show() saved after the last pass. With an offset of 100 and a viewport
  // of 400, a bar starting at 105 is out of view because it lies above 112, while one from 120 to
  // 480 is in view because it ends before 488.
  const bool out_of_view =
      m.y_top < follow.offset + 12.0F || m.y_bottom > follow.offset + viewport_height - 12.0F;
  // While playing, the page moves on the first call, on a new system or when the bar is out of
  // view, unless the user has scrolled. While stopped, it moves only after the playhead itself
  // moved, so the page can be scrolled freely without being pulled back.
  const bool scroll = playing ? !follow.user_scrolled && (!follow.system || *follow.system != m.system || out_of_view)
                              : playhead_moved && out_of_view;
  if (!scroll) return std::nullopt;
  follow.system = m.system;
  // Leaves 36 points above the bar: a top at 200 scrolls to 164, and a top at 20 stops at 0.
  return std::max(m.y_top - 36.0F, 0.0F);
}

}  // namespace

// The zoom comes in thousandths, so 1000 means 1.0. Each size scales with it and then has its own
// limits: at 700 the staff spacing of 6.72 is raised to 7.5 and the system height of 96.6 to 112,
// while at 1800 the system height of 248.4 is cut to 240. Proportions therefore shift a little
// near both ends.
engine::domain::layout::LayoutConfig layout_config(float width, std::uint16_t zoom, std::uint8_t grid) {
  const float z = std::clamp(static_cast<float>(zoom) / 1000.0F, 0.7F, 1.8F);
  engine::domain::layout::LayoutConfig c;
  c.width = std::clamp(width, 460.0F, 2800.0F);
  c.zoom = z;
  c.top = 36.0F;
  c.margin = 28.0F;
  c.staff_spacing = std::clamp(9.6F * z, 7.5F, 18.0F);
  c.system_height = std::clamp(138.0F * z, 112.0F, 240.0F);
  c.staff_offset = std::clamp(48.0F * z, 38.0F, 88.0F);
  c.grid = grid;
  return c;
}

// The order matters here. The zoom gesture runs before the zoom is read and the hint is drawn
// before the remaining space is measured, so this pass already lays out with the new zoom and
// under the hint.
void show(Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
  gui_core::Context& ctx = ui.ctx();
  const kit::Theme theme = kit::theme::for_ui(ui);
  const ScorePalette pal = palette(theme, model.paper_style);
  arvel_notation_kit::zoom::handle_zoom_gesture(ui, Rect::from_min_size(ui.cursor(), ui.available_size()),
                                                view.score_zoom);
  const std::uint16_t zoom = std::clamp<std::uint16_t>(view.score_zoom, arvel_notation_kit::kMinStaffZoom,
                                                       arvel_notation_kit::kMaxStaffZoom);
  const bool placeholder = !model.project.score;
  if (placeholder) empty_score_hint(ui, model, theme, out);

  const Vec2 avail = ui.available_size();
  const float width = std::clamp(avail.x, 420.0F, 2600.0F);
  const float viewport_height = std::max(avail.y, 180.0F);

  const std::uint8_t grid = drum_score::QuantizeGrid::from_label(model.project.analysisOptions.quantization).index();
  // Everything the cached layout depends on has to be in this key. No score counts as revision -1,
  // which keeps it apart from a score at revision 0. Rounding the width means that 800.2 and 800.4
  // share one layout.
  const state::ScoreLayoutKey key{grid, placeholder ? -1 : static_cast<std::int64_t>(model.project.revision),
                                  std::lround(width), zoom};
  if (!view.score_layout || view.score_layout->key != key) {
    const drum_score::DrumScore blank =
        placeholder ? engine::domain::blank_score("Untitled Groove", 8, 120.0F) : drum_score::DrumScore{};
    // A reference, so a real score is laid out without being copied. The blank one is declared
    // outside the expression and stays alive until the layout is built.
    const drum_score::DrumScore& score = placeholder ? blank : *model.project.score;
    view.score_layout = state::ScoreLayoutCache{
        key, std::make_shared<const ScoreLayout>(
                 engine::domain::layout::layout_score(score, layout_config(width, zoom, grid)))};
  }
  // Held here: an edit in this pass may replace the cache.
  const std::shared_ptr<const ScoreLayout> layout = view.score_layout->layout;

  gui_core::ScrollAreaOptions area;
  area.id = Id::from_str("tbx-score-scroll");
  area.vertical = true;
  area.shrink_height = false;
  // Following stops during a drag, marquee or rubber band, because a moving page would slide the
  // notes away under the pointer. last_ms also stays as it was, so a playhead that moved meanwhile
  // still counts as moved at the next call.
  const bool gesture = view.score_drag || view.score_marquee.pressed != 0 || view.rubber_band;
  if (!placeholder && model.follow_playhead && !gesture) {
    area.offset_y = follow_playhead(*layout, model, view, viewport_height);
  }
  // At least the height of the viewport, so the space below a short score still takes clicks and
  // drags.
  const float height = std::max(layout->total_height, viewport_height);
  const gui_core::ScrollAreaOutput shown = ui.scroll_area(area, [&](Ui& content) {
    const gui_core::Response r = content.allocate_with_id(content.id().with("tbx-score-content"),
                                                          {layout->width, height}, gui_core::Sense::click_and_drag());
    // The pointer first, so that what it changed shows in this pass.
    interact(content, r, *layout, view, model, out, r.rect.min);
    gui_core::Painter p = content.painter();
    // Uses the same origin as interact() above; if the two differed, hits would land beside the
    // notes that are drawn.
    paint(p, content.clip_rect(), *layout, model, view, pal, r.rect.min, height, placeholder);
  });

  // The offset the area really ended up with; follow_playhead() tests visibility against it in the
  // next pass.
  view.scroll_follow.offset = shown.offset.y;
  const std::optional<Vec2> pointer = ctx.pointer_pos();
  // Only vertical scrolling of more than one point with the pointer over the score counts as the
  // user's own. During playback the flag holds until follow_playhead() sees the transport stopped.
  if (shown.viewport.height() > 0.0F && std::abs(ctx.scroll_delta().y) > 1.0F && pointer &&
      shown.viewport.contains(*pointer)) {
    view.scroll_follow.user_scrolled = true;
  }
}

}  // namespace app::views::score
