#pragma once
// The unsaved-changes prompt: asks, before the user leaves a document with
// unsaved edits, whether to save, discard or keep editing. It is open while
// the caller presents it every pass and returns each decision once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

enum class UnsavedChoice : std::uint8_t { Pending = 0, Save = 1, Discard = 2, KeepEditing = 3 };

// Why the user is leaving; picks the title (and, for Custom, the body).
namespace unsaved_reason {
struct Closing {
  std::string product;
};
struct OpeningFile {};
struct NewDocument {};
struct Switching {
  std::string target;
};
struct Custom {
  std::string title;
  std::string body;
};
}  // namespace unsaved_reason

using UnsavedReason = std::variant<unsaved_reason::Closing, unsaved_reason::OpeningFile, unsaved_reason::NewDocument,
                                   unsaved_reason::Switching, unsaved_reason::Custom>;

struct UnsavedChangesPrompt {
  UnsavedReason reason = unsaved_reason::OpeningFile{};
  gui_core::Id id;
  std::optional<std::string> document_name;
  std::optional<std::string> location;
  std::optional<std::string> save_label;
  std::optional<std::string> discard_label;
  std::optional<std::string> keep_label;  // also the sheet's close label
  bool save_offered = true;
  bool save_as = false;  // default save caption "Save As…"
  bool busy = false;     // a save runs: only progress is shown
};

struct UnsavedTexts {
  std::string title;
  std::string body;
  std::string save_label;
  std::string discard_label;
  std::string keep_label;
};

// What the keyboard and dismissal rule looks at in one pass.
struct UnsavedKeyState {
  bool busy = false;
  bool popup_open = false;  // read before the sheet was drawn
  bool save_offered = true;
  bool dismissed = false;  // Escape, a click outside or the close button
};

namespace unsaved {
inline constexpr std::string_view kDecisionSalt = "decision";

UnsavedTexts texts(const DialogStrings& strings, const UnsavedReason& reason, bool save_offered, bool save_as,
                   const std::optional<std::string>& save_label, const std::optional<std::string>& discard_label,
                   const std::optional<std::string>& keep_label);
// The choice of the keys and the dismissal when the buttons made none. A
// key is taken only when tried: the save shortcut first, Enter only when the
// shortcut was not there; nothing is tried while busy or a popup is open.
UnsavedChoice key_choice(const UnsavedKeyState& state, const std::function<bool()>& take_save_shortcut,
                         const std::function<bool()>& take_enter);

// One pass of the prompt: the choice made in it (or latched from a pass the
// GUI discarded), else Pending.
UnsavedChoice present(gui_core::Context& ctx, const UnsavedChangesPrompt& prompt);
void body(gui_core::Ui& ui, const Theme& t, const DialogStrings& strings, std::string_view title,
          std::string_view body_text, const std::optional<std::string>& document_name,
          const std::optional<std::string>& location, Tone tone, bool busy);
void file_card(gui_core::Ui& ui, const Theme& t, std::string_view badge_text,
               const std::optional<std::string>& document_name, const std::optional<std::string>& location);
// Writes the choice of a clicked button into `choice`.
void footer(gui_core::Ui& ui, std::string_view save_label, std::string_view discard_label,
            std::string_view keep_label, bool save_offered, bool enabled, UnsavedChoice& choice);
}  // namespace unsaved

}  // namespace arvel_kit
