/*
 * Holds the prompt's rules without any drawing: which texts it shows for a given reason, and which
 * choice the keyboard or a dismissal leads to. Key presses are read through callbacks that consume
 * them, so the order of the checks decides who gets a key. No key leads to discarding; that takes
 * a click on its button.
 */
#include "arvel_kit/dialogs/unsaved.hpp"
#include "arvel_kit/i18n/catalog.hpp"

namespace arvel_kit::unsaved {
namespace {

std::string title_of(const DialogStrings& s, const UnsavedReason& reason) {
  using namespace unsaved_reason;
  if (const auto* r = std::get_if<Closing>(&reason)) return i18n::fill_placeholder(s[25], "product", r->product);
  if (const auto* r = std::get_if<Switching>(&reason)) return i18n::fill_placeholder(s[28], "target", r->target);
  if (const auto* r = std::get_if<Custom>(&reason)) return r->title;
  return std::string(std::holds_alternative<NewDocument>(reason) ? s[27] : s[26]);
}

}  // namespace

UnsavedTexts texts(const DialogStrings& s, const UnsavedReason& reason, bool save_offered, bool save_as,
                   const std::optional<std::string>& save_label, const std::optional<std::string>& discard_label,
                   const std::optional<std::string>& keep_label) {
  UnsavedTexts t;
  t.title = title_of(s, reason);
  if (const auto* custom = std::get_if<unsaved_reason::Custom>(&reason)) {
    t.body = custom->body;
  } else {
    t.body = std::string(save_offered ? s[29] : s[30]);
  }
  // A label given by the caller wins even when it is empty, since only its presence is tested.
  // After that, save_as outranks the closing reason.
  if (save_label) {
    t.save_label = *save_label;
  } else if (save_as) {
    t.save_label = std::string(s[33]);
  } else {
    t.save_label = std::string(std::holds_alternative<unsaved_reason::Closing>(reason) ? s[31] : s[32]);
  }
  t.discard_label = discard_label ? *discard_label : std::string(s[34]);
  t.keep_label = keep_label ? *keep_label : std::string(s[35]);
  return t;
}

UnsavedChoice key_choice(const UnsavedKeyState& k, const std::function<bool()>& take_save_shortcut,
                         const std::function<bool()>& take_enter) {
  if (k.busy) return UnsavedChoice::Pending;
  // While a popup is open neither callback runs, so Enter and the shortcut are left for the popup.
  if (k.popup_open) return k.dismissed ? UnsavedChoice::KeepEditing : UnsavedChoice::Pending;
  if (k.save_offered) {
    if (take_save_shortcut()) return UnsavedChoice::Save;
    if (take_enter()) return UnsavedChoice::Save;
    return k.dismissed ? UnsavedChoice::KeepEditing : UnsavedChoice::Pending;
  }
  // With no save on offer, Enter keeps the document open instead of discarding it. It is tested
  // first, so it is consumed even when the sheet was dismissed too.
  if (take_enter() || k.dismissed) return UnsavedChoice::KeepEditing;
  return UnsavedChoice::Pending;
}

}  // namespace arvel_kit::unsaved
