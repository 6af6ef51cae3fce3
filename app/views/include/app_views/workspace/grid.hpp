#pragma once
// The groove grid: one lane per kit piece, time running to the right, each
// hit a diamond in its lane with a velocity stem under the lanes, bar and
// beat lines, a ruler and the playhead. It scrubs, adds, selects, moves,
// re-pitches and deletes hits and draws velocities; every change of the
// score leaves it as a command, and it writes only its own view state, the
// pencil and the selection.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/theme.hpp"
#include "drum_score/quantize.hpp"
#include "gui_core/ui.hpp"

namespace app::views::workspace::grid {

using drum_score::DrumKitPiece;

// Top to bottom.
inline constexpr std::array<DrumKitPiece, 10> LANE_ORDER = {
    DrumKitPiece::crash,   DrumKitPiece::open_hat, DrumKitPiece::closed_hat, DrumKitPiece::ride,
    DrumKitPiece::high_tom, DrumKitPiece::mid_tom, DrumKitPiece::snare,      DrumKitPiece::low_tom,
    DrumKitPiece::kick,    DrumKitPiece::pedal_hat};

inline constexpr float kHeaderWidth = 124.0F;
inline constexpr float kRulerHeight = 20.0F;
inline constexpr float kVelocityGap = 4.0F;

std::optional<std::size_t> lane_of(DrumKitPiece piece);
// Two letters per piece in piece order: "KD", "SD", "HH", ...
std::string_view lane_label(DrumKitPiece piece);

// The grid's geometry of a pass; never stored.
struct GridMetrics {
  double bar_ms = 2000.0;
  std::uint64_t bars = 1;
  double total_ms = 2000.0;
  double step_ms = 125.0;
  std::uint64_t steps_per_bar = 16;
  float lane_area_width = 220.0F;
  float px_per_bar = 156.0F;
  float content_width = 156.0F;
  bool scrolls = false;
  float height = 164.0F;
  float velocity_height = 28.0F;
  float lane_height = 11.0F;

  // Vertical bands from the body's top edge.
  float lanes_top(float top) const { return top + kRulerHeight; }
  float lanes_bottom(float top) const { return lanes_top(top) + 10.0F * lane_height; }
  float velocity_top(float top) const { return lanes_bottom(top) + kVelocityGap; }
  // Time and x inside the content that starts at `left`, both saturating.
  float x_of(float left, double time_ms) const;
  double time_at(float left, float x) const;
};

// `bar_reserve` is the room of a horizontal scroll bar that does not float
// over the content (0 when bars float).
GridMetrics metrics(const drum_score::DrumScore& score, drum_score::QuantizeGrid grid, float zoom,
                    gui_core::Vec2 available, float bar_reserve);

// The hit a test found.
struct GridHit {
  std::string id;
  drum_score::DrumArticulation articulation = drum_score::DrumArticulation::normal;
  DrumKitPiece piece = DrumKitPiece::snare;
  std::uint8_t velocity = 100;
  bool operator==(const GridHit&) const = default;
};

// The scroll offset that following the playhead asks for this pass, if any.
std::optional<float> follow_offset(const GridMetrics& m, const state::GridViewState& view,
                                   const engine::domain::SessionState& session, bool follow_setting);

void show(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out);
void lane_headers(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
                  const arvel_kit::Theme& theme, const arvel_kit::i18n::Catalog& catalog, float height,
                  const GridMetrics& m);
// Returns the horizontal panning delta of the pass.
float body(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out,
           const GridMetrics& m, const drum_score::DrumScore& score, gui_core::Rect viewport);
void paint(gui_core::Painter& p, gui_core::Rect content, gui_core::Rect visible, const GridMetrics& m,
           const drum_score::DrumScore& score, const engine::domain::SessionState& session,
           const state::UiState& view, const arvel_kit::Theme& theme);
float interact(gui_core::Ui& ui, gui_core::Rect content, const GridMetrics& m, const gui_core::Response& response,
               const drum_score::DrumScore& score, state::UiState& view, state::CommandList& out);
std::optional<GridHit> hit_at(const drum_score::DrumScore& score, gui_core::Rect content, const GridMetrics& m,
                              double time_ms, float x, float y);

}  // namespace app::views::workspace::grid
