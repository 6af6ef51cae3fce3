#pragma once
// The view state that views change directly (everything else they change
// goes through a Command), and the held-back action of the unsaved-changes
// guard.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/theme.hpp"
#include "drum_score/score.hpp"
#include "engine/domain/layout.hpp"
#include "gui_core/geometry.hpp"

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
  std::optional<std::uint64_t> system;   // the system last scrolled to
  std::optional<std::uint64_t> last_ms;  // the playhead of the last frame
  float offset = 0.0F;                   // the scroll offset of the last frame
  // The user scrolled while playing: no following until playback stops.
  bool user_scrolled = false;
};

// What the score view's layout was made for; it is made again when any differs.
struct ScoreLayoutKey {
  std::uint8_t grid = 0;
  std::int64_t serial = 0;  // the session serial, -1 for the empty page
  std::int64_t width = 0;   // rounded
  std::uint16_t zoom = 0;
  bool operator==(const ScoreLayoutKey&) const = default;
};
struct ScoreLayoutCache {
  ScoreLayoutKey key;
  std::shared_ptr<const engine::domain::layout::ScoreLayout> layout;
};

// Where a hit written with Alt held would go, shown under the pointer.
struct HoverGhost {
  std::uint64_t measure = 0;
  std::uint64_t time_ms = 0;
  float x = 0.0F;
  float y = 0.0F;
  drum_score::DrumKitPiece piece = drum_score::DrumKitPiece::snare;
};

// A note drag on the score; positions in content coordinates.
struct ScoreDragState {
  std::string grabbed;
  // The dragged hits with their starts when the drag began.
  std::vector<std::pair<std::string, std::uint64_t>> hits;
  std::int64_t delta_ms = 0;
  gui_core::Vec2 press;
  // Past 4 points from the press; until then the drag changes nothing.
  bool moved = false;
  drum_score::DrumKitPiece initial_piece = drum_score::DrumKitPiece::snare;
  drum_score::DrumKitPiece current_piece = drum_score::DrumKitPiece::snare;
};

// A rubber band on empty staff; Shift or Command adds to the selection.
struct MarqueeSelection {
  enum class Mode : std::uint8_t { replace, add };
  gui_core::Vec2 press;
  gui_core::Vec2 current;
  Mode mode = Mode::replace;
};

// What a secondary click or long touch on the score points at, for its context menu.
struct ScoreContextTarget {
  std::optional<std::string> hit_id;
  gui_core::Vec2 pointer;  // on screen
  std::uint64_t bar = 0;   // from 0
  std::uint64_t time_ms = 0;
  drum_score::DrumKitPiece piece = drum_score::DrumKitPiece::snare;
  bool operator==(const ScoreContextTarget&) const = default;
};

// A hit drag on the groove grid, from its press to its release.
struct GridDragState {
  struct PressedStart {
    std::string id;
    std::uint64_t start_ms = 0;
    bool operator==(const PressedStart&) const = default;
  };
  std::string anchor_id;
  // The selection at the press, in its order.
  std::vector<std::string> ids;
  // Every selected hit with its start at the press, in score order.
  std::vector<PressedStart> pressed_starts;
  std::int64_t delta_ms = 0;
  gui_core::Vec2 press;
  bool moved = false;
  drum_score::DrumKitPiece anchor_piece = drum_score::DrumKitPiece::snare;
  drum_score::DrumKitPiece current_piece = drum_score::DrumKitPiece::snare;
  bool operator==(const GridDragState&) const = default;
};

// The groove grid's own view state.
struct GridViewState {
  float zoom = 1.0F;  // time zoom, 0.5..2.5
  float scroll_x = 0.0F;
  std::optional<std::uint64_t> last_playhead;
  // The user scrolled while playing; cleared when playback stops.
  bool follow_paused = false;
  bool scrubbing = false;
  std::optional<drum_score::DrumKitPiece> flash_piece;
  double flash_until = 0.0;  // input time, seconds
  std::optional<GridDragState> drag;
  arvel_kit::MarqueeAnchor gesture;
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
  // The score view (the staff zoom above).
  std::optional<ScoreLayoutCache> score_layout;
  std::optional<HoverGhost> hover_ghost;
  std::optional<ScoreDragState> score_drag;
  std::optional<MarqueeSelection> rubber_band;
  std::optional<ScoreContextTarget> context_target;
  arvel_kit::MarqueeAnchor score_marquee;
  GridViewState grid;
  // Where a Shift-drag loop on the waveform began.
  std::optional<std::uint64_t> loop_anchor;
  // The page splits.
  float waveform_height = 70.0F;
  float score_fraction = 0.56F;
  float mixer_width = 356.0F;
};

}  // namespace app::state
