#pragma once
// The welcome sheet: header, action tiles, recent files and a footer. It
// reports what the user chose once, also when the choice was made on a pass
// that the GUI threw away.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct StartupAction {
  std::optional<std::string> description;
  // Returned in the choice when the tile is clicked.
  std::string id;
  std::string label;
  Icon icon = kNoIcon;
  // Drawn in accent colours.
  bool primary = false;
};

struct StartupDialogOptions {
  gui_core::Id id;
  std::string title;
  // No subtitle line when empty.
  std::string subtitle;
  std::vector<StartupAction> actions;
  // Most recent first, as the caller orders them.
  std::vector<std::string> recent;
  // Shown as the pill "v{}".
  std::optional<std::string> version;
  std::optional<std::string> hint;
  TileGlyph glyph = Icon{115};
  // Absent: no secondary button; empty: "Try Sample".
  std::optional<std::string> secondary_label;
  // Absent: "Start Blank".
  std::optional<std::string> dismiss_label;
  // Not finite means 520; at least 240.
  float width = 520.0f;
  bool show_clear_recent = false;
};

struct StartupChoice {
  enum class Tag : std::uint8_t { None = 0, Action = 1, OpenRecent = 2, ClearRecent = 3, SecondaryAction = 4, Dismissed = 5 };
  Tag tag = Tag::None;
  // The tile's id for `Action`, the path for `OpenRecent`, else empty.
  std::string payload;

  static StartupChoice none() { return {}; }
  static StartupChoice action(std::string id) { return {Tag::Action, std::move(id)}; }
  static StartupChoice open_recent(std::string path) { return {Tag::OpenRecent, std::move(path)}; }
  static StartupChoice clear_recent() { return {Tag::ClearRecent, {}}; }
  static StartupChoice secondary_action() { return {Tag::SecondaryAction, {}}; }
  static StartupChoice dismissed() { return {Tag::Dismissed, {}}; }
  bool is_none() const { return tag == Tag::None; }
  friend bool operator==(const StartupChoice&, const StartupChoice&) = default;
};

// What the body and footer saw in one pass, before the priority is applied.
struct StartupPassEvents {
  std::optional<std::string> clicked_action;
  std::optional<std::string> clicked_path;
  bool clear_requested = false;
  // `SecondaryAction` or `Dismissed` from the footer's buttons.
  std::optional<StartupChoice> footer;
  bool sheet_dismissed = false;
};

// A recent path split for its row.
struct RecentPath {
  std::string name;
  std::optional<std::string> folder;
  friend bool operator==(const RecentPath&, const RecentPath&) = default;
};

struct RecentOutcome {
  std::optional<std::string> path;
  bool clear = false;
};

namespace startup {
// Shown while called every pass. `show_on_launch`, when given, gets a
// checkbox in the footer that flips it.
StartupChoice present(gui_core::Context& ctx, const StartupDialogOptions& o, bool* show_on_launch = nullptr);
// The sheet's body: the stage and, with recent files, their section.
StartupPassEvents content(gui_core::Ui& ui, const Theme& t, const StartupDialogOptions& o, const DialogStrings& s);
// The footer's buttons; a click replaces the decision in `decision`.
void footer(gui_core::Ui& ui, const Theme& t, const StartupDialogOptions& o, const DialogStrings& s,
            bool* show_on_launch, std::optional<StartupChoice>& decision);
// A tile beats a row, a row beats "Clear", "Clear" beats the footer, and the
// footer beats the sheet's own dismissal.
StartupChoice choose(const StartupPassEvents& events);
void store_decision(gui_core::Context& ctx, const StartupChoice& choice, gui_core::Id key);
std::optional<StartupChoice> take_decision(gui_core::Context& ctx, gui_core::Id key);
// The latch rule for this pass's choice under `key`.
StartupChoice latch(gui_core::Context& ctx, gui_core::Id key, StartupChoice fresh);
}  // namespace startup

namespace stage {
// The header, hint and tiles; the id of a clicked tile.
std::optional<std::string> show(gui_core::Ui& ui, const Theme& t, const StartupDialogOptions& o);
bool action_tile(gui_core::Ui& ui, const Theme& t, gui_core::Id id, const StartupAction& action, float width);
std::optional<std::string> action_pair(gui_core::Ui& ui, const Theme& t, gui_core::Id dialog, const StartupAction* a,
                                       const StartupAction* b, std::size_t first, float column);
std::optional<std::string> action_grid(gui_core::Ui& ui, const Theme& t, gui_core::Id dialog,
                                       const std::vector<StartupAction>& actions);
}  // namespace stage

namespace recent {
RecentOutcome section(gui_core::Ui& ui, const Theme& t, const StartupDialogOptions& o, const DialogStrings& s);
std::optional<std::string> list(gui_core::Ui& ui, const Theme& t, gui_core::Id dialog,
                                const std::vector<std::string>& paths);
bool row(gui_core::Ui& ui, const Theme& t, gui_core::Id id, std::string_view path);
void separator(gui_core::Ui& ui, const Theme& t);
RecentPath split(std::string_view path);
// The folder with "/home/<user>" or "/Users/<user>" written as "~".
std::string home_abbreviated(std::string_view folder);
// The longest tail of `text` that fits `room` behind a leading "…", or the
// whole text when it fits. `measure` gives a text's width.
std::string cut_start(const std::function<float(std::string_view)>& measure, std::string_view text, float room);
Icon file_kind_icon(std::string_view path);
}  // namespace recent

}  // namespace arvel_kit
