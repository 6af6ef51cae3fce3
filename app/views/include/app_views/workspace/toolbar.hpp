#pragma once
// The transport bar: transport buttons, the position, tempo and time
// readout, the practice speed and the click on the left; the analysis
// controls, the separation switch and the transcribe button on the right.
// It keeps no state and raises commands.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace app::views {

// A small recessed frame around an action (the separation switch), `width`
// by `height`, with `body` centred in it.
void accent_action_frame(gui_core::Ui& ui, gui_core::Vec2 size, const std::function<void(gui_core::Ui&)>& body);

}  // namespace app::views

namespace app::views::workspace::toolbar {

struct PracticeSpeed {
  double factor = 1.0;
  std::string_view label;
};

inline constexpr std::array<PracticeSpeed, 8> PRACTICE_SPEEDS = {{
    {0.50, "0.50\u00d7"},
    {0.65, "0.65\u00d7"},
    {0.75, "0.75\u00d7"},
    {0.85, "0.85\u00d7"},
    {1.00, "1.00\u00d7"},
    {1.15, "1.15\u00d7"},
    {1.25, "1.25\u00d7"},
    {1.50, "1.50\u00d7"},
}};

// Below this width the bar drops the metre, the length, the separation
// switch and the Quantize label.
inline constexpr float kCompactWidth = 1280.0F;

// The entry nearest to a speed; the lower one on an exact tie.
std::size_t nearest_speed(double speed);

struct Flags {
  bool has_content = false;
  bool playing = false;
  bool loop_on = false;
  bool compact = false;
  bool job_running = false;
  bool can_retranscribe = false;
};
Flags flags(const state::ViewModel& model, float available_width);
// Decoded song audio or drum stem in memory, not the demo.
bool can_retranscribe(const state::ViewModel& model);

// The readout's three texts.
struct DisplayTexts {
  std::string position;
  std::string tempo;
  std::string third;
};
DisplayTexts display_texts(const state::ViewModel& model, bool compact);

void show(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::Theme& theme, state::CommandList& out);
void transport_buttons(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
                       const arvel_kit::Theme& theme, bool has_content, bool playing, bool loop_on,
                       state::CommandList& out);
void display(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::Theme& theme, bool compact,
             state::CommandList& out);
void speed_and_click(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
                     state::CommandList& out);
void analysis_controls(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
                       bool compact, state::CommandList& out);
void transcribe_control(gui_core::Ui& ui, const state::ViewModel& model, const arvel_kit::i18n::Catalog& catalog,
                        bool compact, bool has_content, state::CommandList& out);
// The content of the popover the sensitivity button opens.
void analysis_popover(gui_core::Ui& ui, const engine::domain::AnalysisOptions& options,
                      const arvel_kit::i18n::Catalog& catalog, state::CommandList& out);

}  // namespace app::views::workspace::toolbar
