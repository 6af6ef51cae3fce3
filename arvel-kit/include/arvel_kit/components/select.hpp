#pragma once
// The drop-down choice: a trigger showing the current option (or a prompt)
// and a popup list of options, optionally filtered by a search field, that
// works by pointer and keyboard. The open popup is the GUI's, under the
// select's id with "popup"; the choice and the query are the caller's.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct SelectOption {
  // A second line under the label.
  std::optional<std::string> description;
  std::string label;
  Icon icon = kNoIcon;
  bool enabled = true;
};

struct SelectOptions {
  // 180 when absent.
  std::optional<float> width;
  // max(trigger width, 220) when absent.
  std::optional<float> popup_width;
  gui_core::Id id;
  // "select.prompt" when absent.
  std::optional<std::string> prompt;
  // When given, the popup shows a search field bound to it and filters.
  std::string* query = nullptr;
  std::string search_placeholder;
  // "search.clear" when absent.
  std::optional<std::string> clear_label;
  // "select.empty" when absent.
  std::optional<std::string> empty_text;
  ControlSize size = ControlSize::Auto;
  // The trigger's icon when the current option has none.
  Icon icon = kNoIcon;
};

// What the trigger shows this pass.
struct SelectTrigger {
  bool hovered = false;
  bool focused = false;
  bool open = false;
  // A valid choice is shown (else the prompt).
  bool has_value = false;
  Icon icon = kNoIcon;
  std::string_view text;
};

struct PopupKeys {
  bool changed = false;
  bool scroll_to_current = false;
  bool close = false;
};

namespace select {

gui_core::Response show(gui_core::Ui& ui, const SelectOptions& o, std::optional<std::size_t>& current,
                        std::span<const SelectOption> options);
// Over a plain index, clamped to the list (and written back when clamped).
gui_core::Response show_index(gui_core::Ui& ui, const SelectOptions& o, std::size_t& index,
                              std::span<const SelectOption> options);
gui_core::Id popup_id(const gui_core::Ui& ui, gui_core::Id id);

void paint_trigger(gui_core::Ui& ui, gui_core::Id id, gui_core::Rect rect, ControlSize size, const SelectTrigger& s);
// Runs `body` in the popup's frame under `t`; returns the frame's rectangle.
gui_core::Rect popup_frame(gui_core::Ui& area, const Theme& t, float popup_width,
                           const std::function<void(gui_core::Ui&)>& body);
// The options kept by `query`, in list order: by label, else by description.
std::vector<std::size_t> filter(std::span<const SelectOption> options, std::string_view query);
PopupKeys popup_keys(gui_core::Context& ctx, std::span<const SelectOption> options, std::span<const std::size_t> kept,
                     std::optional<std::size_t>& current);
bool options_scroll(gui_core::Ui& ui, gui_core::Id popup, std::span<const SelectOption> options,
                    std::span<const std::size_t> kept, std::optional<std::size_t>& current, bool scroll_to_current);
bool option_row(gui_core::Ui& ui, gui_core::Id popup, const SelectOption& option, std::size_t index,
                std::optional<std::size_t>& current, bool scroll_to_current);

}  // namespace select
}  // namespace arvel_kit
