#pragma once
// The waveform preview: a strip that shows the level of a signal over time,
// with an optional selection band, a playhead, pointer and keyboard seeking.
// The caller fills the record every frame; the widget keeps no state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arvel_studio_kit/components/waveform_preview/envelope.hpp"
#include "gui_core/ui.hpp"

namespace arvel_studio_kit {

// Whether a bar exactly at the selection end counts as selected.
enum class SelectionKind : std::uint8_t { Inclusive = 0, Exclusive = 1, None = 2 };

struct WaveformPreview {
  // Fraction 0..1 of the plot width.
  std::optional<float> playhead;
  gui_core::Id id;
  // Levels; absolute values from 1 up are full scale.
  std::span<const float> peaks;
  // The RMS layer of the envelope looks, used when as long as `peaks`.
  std::span<const float> rms;
  std::string label = "Waveform preview";
  // The shown window as fractions of `peaks`; an empty window shows all.
  double view_start = 0.0;
  double view_end = 1.0;
  float inset_left = 4.0f;
  float inset_right = 4.0f;
  // Fractions of the plot width; read only when the kind is not None.
  float selection_start = 0.0f;
  float selection_end = 0.0f;
  SelectionKind selection_kind = SelectionKind::None;
  float height = 64.0f;
  bool interactive = true;
  WaveformStyle style = WaveformStyle::Bars;

  // The id is the hash of `id_source`; everything else takes its default.
  static WaveformPreview make(std::string_view id_source, std::span<const float> peaks);
};

struct WaveformPreviewResponse {
  // The position under the pointer while it presses, drags or releases.
  std::optional<float> pointer_fraction;
  gui_core::Response response;
  // The horizontal extent that maps to 0..1; 4 points inside top and bottom.
  gui_core::Rect plot_rect;
};

namespace waveform_preview {

WaveformPreviewResponse show(gui_core::Ui& ui, const WaveformPreview& preview);

// Arrow, Home and End seeking while the preview has keyboard focus; the keys
// it acts on leave the frame's input. None when no key was taken.
std::optional<std::uint64_t> keyboard_seek(const WaveformPreviewResponse& response, gui_core::Ui& ui,
                                           std::uint64_t position_ms, std::uint64_t length_ms);

gui_core::A11yInfo accessibility_info(const gui_core::Ui& ui, bool interactive, std::string_view label);

}  // namespace waveform_preview
}  // namespace arvel_studio_kit
