#pragma once
// The view state that views change directly (everything else they change
// goes through a Command), and the held-back action of the unsaved-changes
// guard.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "arvel_kit/theme.hpp"
#include "drum_score/score.hpp"

namespace app::state {

// The one open modal; values in this order.
enum class ModalKind : std::uint8_t { Settings, About, Shortcuts, Tempo, Leave, None };

// Selected hit ids in byte-wise order, without repeats.
using Selection = std::set<std::string>;

// What a hit added with the pointer gets.
struct PencilState {
  drum_score::DrumArticulation articulation = drum_score::DrumArticulation::normal;
  drum_score::DrumKitPiece piece = drum_score::DrumKitPiece::snare;
  std::uint8_t velocity = 104;
  bool operator==(const PencilState&) const = default;
};

// The fields of the tempo and metre dialog.
struct TempoEdit {
  float bpm = 120.0F;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  bool operator==(const TempoEdit&) const = default;
};

// A toast leaves this long after it came.
inline constexpr std::chrono::seconds kToastLifetime{6};

struct Toast {
  std::string message;
  std::chrono::steady_clock::time_point created;
  std::uint64_t id = 0;
  arvel_kit::Tone tone = arvel_kit::Tone::Neutral;
};

// An open, new or quit request held back while the project has unsaved changes.
struct PendingAction {
  struct OpenDemo {};
  struct NewBlank {};
  struct OpenAudio {
    bool stem = false;
  };
  struct ImportMidi {};
  struct OpenProject {};
  struct OpenPath {
    std::string path;
  };
  struct Quit {};
  // std::monostate: nothing is held back.
  std::variant<std::monostate, OpenDemo, NewBlank, OpenAudio, ImportMidi, OpenProject, OpenPath, Quit> value;

  bool none() const { return std::holds_alternative<std::monostate>(value); }
};

// Follow-playhead scrolling of the score view.
struct ScrollFollow {
  bool active = false;
  std::optional<std::uint64_t> last_ms;
};

struct UiState {
  bool start_screen = true;
  ModalKind modal = ModalKind::None;
  std::uint16_t score_zoom = 1000;  // per mille, 550..2400
  Selection selection;
  std::vector<Toast> toasts;  // at most 4, oldest first
  PendingAction pending;
  PencilState pencil;
  TempoEdit tempo_edit;
  ScrollFollow scroll_follow;
  // Where a Shift-drag loop on the waveform began.
  std::optional<std::uint64_t> loop_anchor;
  // The page splits.
  float waveform_height = 70.0F;
  float score_fraction = 0.56F;
  float mixer_width = 356.0F;
};

}  // namespace app::state
