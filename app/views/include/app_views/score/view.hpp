#pragma once
// The five-line score: the laid-out score in the music font, in the paper's
// palette, following the playhead, with the hint and the demo button while
// no score is open. Pointer editing is in interact.hpp.

#include <string_view>

#include "app_state/app_state.hpp"
#include "arvel_kit/theme.hpp"
#include "engine/domain/layout.hpp"
#include "gui_core/ui.hpp"

namespace app::views::score {

using engine::domain::layout::ScoreLayout;
using gui_core::Color32;

struct ScorePalette {
  Color32 paper;
  Color32 border;
  Color32 ink;
  Color32 muted_ink;
  Color32 staff;
  Color32 barline;
  Color32 grid;
  Color32 playing_bar;
  Color32 selection;
  Color32 warning;
  bool dark = false;
  friend bool operator==(const ScorePalette&, const ScorePalette&) = default;
};

// The studio ivory paper looks the same in either appearance.
ScorePalette palette(const arvel_kit::Theme& theme, state::PaperStyle paper);

// The whole view for one frame, in the space the region has left.
void show(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out);

// How the view lays the score out for a content width and a zoom (per mille).
engine::domain::layout::LayoutConfig layout_config(float width, std::uint16_t zoom, std::uint8_t grid);

// Paints the laid-out score with its top-left corner at `origin`: paper,
// header, staves, notes, then the pointer's feedback and the playhead.
void paint(gui_core::Painter& painter, gui_core::Rect clip, const ScoreLayout& layout, const state::ViewModel& model,
           const state::UiState& view, const ScorePalette& palette, gui_core::Vec2 origin, float height,
           bool placeholder);

enum class GlyphAlign : std::uint8_t { left, centre, right };
// A music-font glyph (UTF-8) at 4 line spacings, its baseline at y and its
// left edge, centre or right edge at x.
void paint_glyph(gui_core::Painter& painter, std::string_view glyph, GlyphAlign align, Color32 colour, float x,
                 float y, float line_spacing);

}  // namespace app::views::score
