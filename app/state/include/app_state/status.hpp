#pragma once
// The status line under the workspace, and the stage of a running job that
// the processing overlay shows, read from the worker's stage texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_state/settings.hpp"
#include "engine/domain/session.hpp"

namespace app::state {

// 0 decoding, 1 loading the model or preparing audio, 2 separating, 3 detecting
// and classifying hits, 4 spelling and engraving, 5 any other step.
using JobStage = std::uint32_t;

struct StageInfo {
  JobStage stage = 5;
  // Only stage 2 names them, when its text says "window N of M".
  std::uint32_t window_index = 0;
  std::uint32_t window_count = 0;
  bool operator==(const StageInfo&) const = default;
};

StageInfo progress_stage(std::string_view text, float fraction);

struct StatusLine {
  std::string text;
  std::string detail;
  bool operator==(const StatusLine&) const = default;
};

// What the status bar says: the running job's text, else the ready text
// without a score, else the score's title, hits, bars and tempo; the detail
// has the grid, then the selection or the practice speed, then the zoom.
StatusLine status_line(const engine::domain::SessionState& session, std::optional<std::string_view> job_status,
                       Locale locale, std::size_t selected_hits, std::uint16_t score_zoom);

}  // namespace app::state
