#pragma once
// The mixer dock: five listening presets and five channel strips (drum or
// full-mix stem, backing stem, score synth, click, master), each with its
// name, gain, a vertical fader with a twelve-segment meter and its buttons.
// It shows the session as the dispatcher left it and raises commands.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/app_state.hpp"
#include "arvel_kit/components/segmented_control.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace app::views::mixer {

enum class StripKind : std::uint8_t { drums_stem = 0, backing_stem = 1, score_synth = 2, metronome_click = 3, master = 4 };

struct MixerStrip {
  std::optional<std::string> stem_id;
  std::string label;
  gui_core::Color32 colour;
  float volume = 1.0F;  // linear gain 0..2, 1 at unity
  float meter = 0.0F;   // 0..1
  arvel_kit::Icon icon = arvel_kit::kNoIcon;
  StripKind kind = StripKind::master;
  bool muted = false;
  bool solo = false;
  bool present = false;
  bool live() const { return present && !muted; }
};

inline constexpr std::size_t kStrips = 5;
// A fader's gain runs from 0 at the bottom to 2 at the top.
inline constexpr float kMaxGain = 2.0F;

// Left to right.
std::array<MixerStrip, kStrips> build_strips(const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
                                             const arvel_kit::Theme& theme);
// The first of the five presets whose flags the session has; none otherwise.
std::optional<std::size_t> active_preset(const engine::domain::SessionState& session);
std::vector<arvel_kit::Segment> preset_segments(const arvel_kit::i18n::Catalog& catalog,
                                                const engine::domain::SessionState& session);

// The gain a pointer height gives, and the height of the thumb for a gain.
float gain_at(gui_core::Rect fader, float y);
float thumb_y(gui_core::Rect fader, float volume);
// "100%" for unity.
std::string gain_text(float volume);

void show(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
          const arvel_kit::Theme& theme, state::CommandList& out);
void paint_fader(gui_core::Painter& p, gui_core::Rect rect, gui_core::Color32 colour, bool live, bool dark,
                 float volume, float meter);
gui_core::Response strip_button(gui_core::Ui& ui, std::string_view text, bool active, gui_core::Color32 colour,
                                float width, bool dark);
void strip_footer(gui_core::Ui& ui, const MixerStrip& strip, gui_core::Rect rect, bool dark, state::CommandList& out);
void raise_gain(const MixerStrip& strip, state::CommandList& out, float value);

}  // namespace app::views::mixer
