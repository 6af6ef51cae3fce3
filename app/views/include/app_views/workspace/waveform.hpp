#pragma once
// The waveform dock: the song's peak envelope (or, without audio, a pulse
// sketch of the hits), the bar grid and hits over it, the playhead, the A/B
// loop band, a running job's progress and a time ruler. A click or drag
// seeks, Shift with a drag sets the loop, the arrow keys step the playhead.

#include <cstdint>
#include <optional>
#include <vector>

#include "app_state/app_state.hpp"
#include "gui_core/ui.hpp"

namespace app::views::workspace::waveform {

inline constexpr std::size_t kSketchPoints = 280;
// A Shift-drag shorter than this sets no loop.
inline constexpr std::uint64_t kMinLoopMs = 80;

// max(score length, audio length, 1): every x of the dock is a fraction of it.
std::uint64_t length_ms(const engine::domain::SessionState& session);
// One level per overview point, or the pulse sketch of the score; empty when
// there is neither.
std::vector<float> peaks(const engine::domain::SessionState& session);

void show(gui_core::Ui& ui, const state::ViewModel& model, std::optional<std::uint64_t>& loop_anchor,
          state::CommandList& out);
// The empty dock: a centre line with ticks and the hint (or the job's status).
void placeholder(gui_core::Ui& ui, const state::ViewModel& model);

}  // namespace app::views::workspace::waveform
