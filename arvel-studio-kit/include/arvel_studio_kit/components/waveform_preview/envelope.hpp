#pragma once
// The decibel envelope look of the waveform preview: a 72 dB scale from the
// centre line to full scale, with a grid, level labels and an RMS layer.

#include <cstdint>
#include <span>

#include "arvel_kit/theme.hpp"
#include "gui_core/painter.hpp"

namespace arvel_studio_kit {

enum class WaveformStyle : std::uint8_t { MutedEnvelope = 0, AccentEnvelope = 1, Bars = 2 };

namespace envelope {

// The decibel range drawn between the centre line and full scale.
inline constexpr float kRangeDb = 72.0f;

// `widget` decides whether the level labels fit; the signal is drawn into
// `plot`. The view must be a non-empty window inside 0..1 (the widget makes
// it one). `rms` is drawn only when it has as many samples as `peaks`.
void paint(gui_core::Painter& p, gui_core::Rect widget, gui_core::Rect plot, std::span<const float> peaks,
           std::span<const float> rms, double view_start, double view_end, WaveformStyle style,
           const arvel_kit::Theme& t);

// 0 at silence (and below -72 dB), 1 at full scale and above.
float level_fraction(float amplitude);

}  // namespace envelope
}  // namespace arvel_studio_kit
