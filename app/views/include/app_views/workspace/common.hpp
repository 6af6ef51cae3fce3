#pragma once
// Small pieces the workspace views share: clamps whose bounds come from the
// window, rows whose items are centred vertically, and the catalogue of a pass.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app_state/app_state.hpp"
#include "app_state/catalog.hpp"
#include "gui_core/ui.hpp"

namespace app::views::workspace {

// std::clamp with bounds in either order: a narrow window or a tiny pane can
// put a computed lower bound above the upper one.
template <class T>
constexpr T clamp_ordered(T v, T a, T b) {
  return std::clamp(v, std::min(a, b), std::max(a, b));
}

inline arvel_kit::i18n::Catalog catalog_of(const state::ViewModel& model) { return state::app_catalog(model.language); }

inline std::string text_of(const arvel_kit::i18n::Catalog& c, std::string_view key) { return std::string(c.text(key)); }

// max(score length, source audio length); 0 for an empty project.
inline std::uint64_t project_length_ms(const engine::domain::SessionState& session) {
  const std::uint64_t score = session.score ? session.score->durationMs : 0;
  const std::uint64_t audio = session.audioMetadata ? session.audioMetadata->durationMs : 0;
  return std::max(score, audio);
}

// Runs `body` for an item `item_height` high, centred vertically in a row
// `row_height` high, in the row's direction; the row's cursor moves past
// what the body used.
template <class F>
void centred(gui_core::Ui& row, float row_height, float item_height, F&& body) {
  const gui_core::Rect m = row.max_rect();
  const float top = m.min.y + std::max(0.0f, (row_height - item_height) * 0.5f);
  const float bottom = std::max(top, m.max.y);
  if (row.layout_dir() == gui_core::LayoutDir::RightToLeft) {
    row.child({{m.min.x, top}, {row.cursor().x, bottom}}, [&](gui_core::Ui& c) { c.right_to_left(body); });
  } else {
    row.child({{row.cursor().x, top}, {m.max.x, bottom}}, body);
  }
}

}  // namespace app::views::workspace
