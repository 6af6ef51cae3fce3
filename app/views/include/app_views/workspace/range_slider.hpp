#pragma once
// The range slider: a labelled horizontal slider 38 points high with a
// readout, a recessed track with ticks, a default marker, a filled band up
// to the value and keyboard steps. It edits a value in place and marks its
// response changed; it raises no command.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arvel_kit/i18n/catalog_language.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace app::views {

struct RangeSliderOptions {
  explicit RangeSliderOptions(float& edited) : value(edited) {}

  // Restored by a double-click, and marked on the track.
  std::optional<float> default_value;
  // The available width when absent.
  std::optional<float> width;
  // The slider's id is the region's id combined with it.
  std::uint64_t id_salt = 0;
  float& value;
  std::string label;
  std::string suffix;
  std::uint16_t decimals = 2;
  // Replaces the readout's formatting entirely.
  std::function<std::string(double)> formatter;
  float min = 0.0F;
  float max = 1.0F;
  // A "+" before positive readouts, and the fill grows from zero.
  bool signed_readout = false;
};

// The range of a pass. Usable only with finite bounds in order and a finite span.
struct SliderRange {
  double min = 0.0;
  double max = 0.0;
  double span = 0.0;
  float min_f = 0.0F;
  float max_f = 0.0F;

  static SliderRange of(float min, float max);
  bool usable() const;
  // Finite values clamped; +inf gives max, -inf min, NaN the clamp of 0.
  float clamp(float x) const;
  // 0..1; 0 for an empty span.
  double fraction_of(float x) const;
  // None for a fraction that is not finite.
  std::optional<float> value_at(double f) const;
  // x moved by d spans, saturating at the ends; none when nothing moves.
  std::optional<float> offset(float x, double d) const;
};

// Where the slider's parts lie.
struct RangeSliderGeometry {
  gui_core::Rect rect;
  float track_left = 0.0F;
  float track_right = 0.0F;
  float centre_y = 0.0F;
  float track_width() const { return track_right - track_left; }
};

namespace range_slider {

inline constexpr float kHeight = 38.0F;

RangeSliderGeometry geometry(gui_core::Rect rect);
gui_core::Response show(gui_core::Ui& ui, const RangeSliderOptions& options);
// A key the focused slider answers: a step in spans, or to one end.
struct SliderKey {
  enum class Kind : std::uint8_t { Step, ToMin, ToMax };
  Kind kind = Kind::Step;
  double step = 0.0;
};
// The keys of this pass that the slider answers, in order, taken from the
// input (Shift allowed; Alt, Ctrl and Command not).
std::vector<SliderKey> keys(gui_core::Context& ctx);
void paint(gui_core::Painter& p, const arvel_kit::Theme& theme, const gui_core::Response& response,
           const RangeSliderGeometry& geometry, float value, const RangeSliderOptions& options);
// With the language's decimal separator unless a formatter writes it.
std::string readout(const RangeSliderOptions& options, float value,
                    arvel_kit::CatalogLanguage language = arvel_kit::CatalogLanguage::En);

}  // namespace range_slider
}  // namespace app::views
