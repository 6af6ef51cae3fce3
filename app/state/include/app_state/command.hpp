/*
 * Gives each user action a payload struct nested in Command, whose variant holds one of them at a
 * time. A view fills a payload, appends it to a CommandList and returns that list from the root
 * view; once the pass is committed, AppState::run_commands receives the commands. Payloads name
 * hits and stems by id and hold no pointers into the project.
 */
#pragma once
// The one request type of the user interface. Views, menus, keys and dialogs
// append commands during a pass; the application runs them after it.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app_state/settings.hpp"
#include "drum_score/quantize.hpp"
#include "drum_score/score.hpp"
#include "engine/domain/session.hpp"

namespace app::state {

using HitIds = std::vector<std::string>;

// Where one dragged hit lands: its absolute start and piece, not a delta.
struct HitPlacement {
  std::string id;
  // A hit at 1000 ms dragged 250 ms later carries 1250, so applying the placement twice lands it
  // in the same spot.
  std::uint64_t start_ms = 0;
  drum_score::DrumKitPiece piece = drum_score::DrumKitPiece::snare;
  bool operator==(const HitPlacement&) const = default;
};

// Payloads are owned, so a command outlives the view that raised it.
struct Command {
  // Files, projects and jobs.
  struct NewBlank {};
  struct OpenDemo {};
  struct OpenAudio {
    bool stem = false;  // an isolated drum stem rather than a song
  };
  struct ImportMidi {};
  struct OpenProject {};
  struct OpenPath {
    std::string path;
  };
  struct SaveProject {};
  struct SaveProjectAs {};
  struct ExportPdf {};
  struct ExportMidi {};
  struct Quit {};
  // Neither answer says which action it means: the pending action is kept outside the command.
  struct RunPendingAction {};
  struct DropPendingAction {};
  // Transport, loop and practice.
  struct TogglePlay {};
  struct StopPlayback {};
  struct Seek {
    std::uint64_t time_ms = 0;
  };
  // A toggle names no target state, so raising it twice is not the same as raising it once, unlike
  // the Set commands.
  struct ToggleLoop {};
  struct SetLoopRange {
    std::uint64_t start_ms = 0;  // the two ends in either order
    std::uint64_t end_ms = 0;
  };
  struct SetLoopStart {};
  struct SetLoopEnd {};
  struct ClearLoop {};
  struct SetSpeed {
    double factor = 1.0;
  };
  // Mixer.
  struct ApplyMixerPreset {
    engine::domain::MixerPreset preset = engine::domain::MixerPreset::original;
  };
  struct ToggleMetronome {};
  struct SetMetronomeVolume {
    float volume = 0.0F;
  };
  struct Audition {
    drum_score::DrumKitPiece piece = drum_score::DrumKitPiece::snare;
    drum_score::DrumArticulation articulation = drum_score::DrumArticulation::normal;
    std::uint8_t velocity = 100;
  };
  struct SetMasterVolume {
    float volume = 0.0F;
  };
  struct SetStemVolume {
    std::string stem_id;
    float volume = 0.0F;
  };
  struct ToggleStemMute {
    std::string stem_id;
  };
  struct ToggleStemSolo {
    std::string stem_id;
  };
  struct SetSynthVolume {
    float volume = 0.0F;
  };
  struct ToggleSynthMute {};
  struct ToggleSynthSolo {};
  // Analysis options.
  struct SetAutoSeparate {
    bool enabled = true;
  };
  struct SetSensitivity {
    float value = 0.0F;
  };
  struct SetQuantizeGrid {
    drum_score::QuantizeGrid grid;
  };
  struct SetQuantizeStrength {
    float value = 0.0F;
  };
  struct Retranscribe {};
  struct CancelJob {};
  // Score edits.
  struct QuantizeScore {};
  struct AddHit {
    std::uint64_t time_ms = 0;
    drum_score::DrumKitPiece piece = drum_score::DrumKitPiece::snare;
    drum_score::DrumArticulation articulation = drum_score::DrumArticulation::normal;
    std::uint8_t velocity = 100;
  };
  // Ids rather than positions, so the command still names the same hits after an earlier one has
  // added or removed others.
  struct DeleteHits {
    HitIds ids;
  };
  struct MoveHits {
    std::vector<HitPlacement> placements;
  };
  struct SetHitPiece {
    HitIds ids;
    drum_score::DrumKitPiece piece = drum_score::DrumKitPiece::snare;
  };
  struct SetHitArticulation {
    HitIds ids;
    drum_score::DrumArticulation articulation = drum_score::DrumArticulation::normal;
  };
  struct SetHitVelocity {
    HitIds ids;
    std::uint8_t velocity = 100;
  };
  // Relative and signed, unlike HitPlacement. Start times are unsigned, so a hit at 4 ms nudged by
  // -10 has no representable start of its own.
  struct NudgeHits {
    HitIds ids;
    std::int64_t delta_ms = 0;
  };
  struct StepHitPiece {
    HitIds ids;
    std::int32_t direction = 0;  // +1 one place up the staff, towards crash
  };
  struct ClearBar {
    std::uint64_t bar = 0;  // from 0
  };
  struct DuplicateHits {
    HitIds ids;
  };
  struct CopyHits {
    HitIds ids;
  };
  struct PasteHits {};
  // Tempo and meter travel together as one change. The defaults make a quarter note 60000 / 120 =
  // 500 ms and a 4/4 bar 2000 ms.
  struct SetTempoAndMeter {
    float bpm = 120.0F;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
  };
  struct Undo {};
  struct Redo {};
  struct SelectAll {};
  // Preferences.
  struct SetTheme {
    ThemeSetting theme = ThemeSetting::dark;
  };
  struct SetAccent {
    AccentSetting accent = AccentSetting::orange;
  };
  struct SetLocale {
    Locale locale = Locale::en;
  };
  struct SetPaperStyle {
    PaperStyle paper = PaperStyle::match_theme;
  };
  struct ToggleFollowPlayhead {};
  // Modals and messages.
  struct OpenSettings {};
  struct OpenAbout {};
  struct OpenTempoDialog {};
  struct DismissError {};
  struct DismissToast {
    std::uint64_t toast_id = 0;
  };

  // Each type is listed once, so std::get_if can pick by type; payloads without fields differ by
  // type alone. NewBlank comes first and is therefore what a default-constructed Command holds.
  // Inserting a type shifts the index of those after it, and a std::visit without a generic branch
  // stops compiling until it handles the new one.
  std::variant<NewBlank, OpenDemo, OpenAudio, ImportMidi, OpenProject, OpenPath, SaveProject, SaveProjectAs, ExportPdf,
               ExportMidi, Quit, RunPendingAction, DropPendingAction, TogglePlay, StopPlayback, Seek, ToggleLoop,
               SetLoopRange, SetLoopStart, SetLoopEnd, ClearLoop, SetSpeed, ApplyMixerPreset, ToggleMetronome,
               SetMetronomeVolume, Audition, SetMasterVolume, SetStemVolume, ToggleStemMute, ToggleStemSolo,
               SetSynthVolume, ToggleSynthMute, ToggleSynthSolo, SetAutoSeparate, SetSensitivity, SetQuantizeGrid,
               SetQuantizeStrength, Retranscribe, CancelJob, QuantizeScore, AddHit, DeleteHits, MoveHits, SetHitPiece,
               SetHitArticulation, SetHitVelocity, NudgeHits, StepHitPiece, ClearBar, DuplicateHits, CopyHits,
               PasteHits, SetTempoAndMeter, Undo, Redo, SelectAll, SetTheme, SetAccent, SetLocale, SetPaperStyle,
               ToggleFollowPlayhead, OpenSettings, OpenAbout, OpenTempoDialog, DismissError, DismissToast>
      value;
};

// Counts the variant's alternatives, not the structs: a payload declared above but not listed
// there is not counted and cannot be stored in a Command.
inline constexpr std::size_t kCommandKinds = std::variant_size_v<decltype(Command::value)>;

// The commands a pass raised, and whether a view asked for another frame.
struct CommandList {
  std::vector<Command> commands;
  // Separate from the commands, so a pass that raised none can still ask for a frame.
  bool repaint = false;
};

// Takes the command by value, so a caller can move a long id list in instead of copying it.
void push_command(CommandList& list, Command command);

}  // namespace app::state
