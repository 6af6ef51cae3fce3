#pragma once
// The time ruler under a waveform preview: ticks at a readable step and
// m:ss (or h:mm:ss) labels that never overlap.

#include <array>
#include <cstdint>
#include <string>

#include "arvel_kit/i18n/catalog_language.hpp"
#include "gui_core/ui.hpp"

namespace arvel_studio_kit::ruler {

inline constexpr std::array<std::uint64_t, 19> RULER_STEPS_MS{
    50,     100,    200,    500,     1000,    2000,    5000,    10000,    15000,   30000,
    60000,  120000, 300000, 600000,  900000,  1800000, 3600000, 7200000, 18000000};

inline constexpr float kRowHeight = 22.0f;

// The tick step for `span_ms` across `width` points (one label per 75 points).
std::uint64_t tick_step(std::uint64_t span_ms, float width);

// The label of a tick; hundredths follow when the step is below a second.
std::string tick_label(std::uint64_t t_ms, std::uint64_t step_ms, arvel_kit::CatalogLanguage language);

// Takes the next 22-point row of `ui`; `extent` gives the left and right edges
// that map to `start_ms` and `end_ms`.
void paint(gui_core::Ui& ui, gui_core::Rect extent, std::uint64_t start_ms, std::uint64_t end_ms);

}  // namespace arvel_studio_kit::ruler
