#pragma once
// Layout pieces of settings pages and toolbars: the text side of a settings
// row (icon, title, optional subtitle), the header block that opens a
// section, and the vertical and horizontal separators.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

namespace settings_row {
// The row's height for the text side `width` points wide; keeps nothing.
float measure(gui_core::Ui& ui, const Theme& t, Icon icon, std::string_view title, std::string_view subtitle,
              float width);
// Lays the text side out at the cursor; `subtitle` may be empty.
gui_core::Response show(gui_core::Ui& ui, const Theme& t, Icon icon, std::string_view title,
                        std::string_view subtitle, float width);
}  // namespace settings_row

struct SectionBlockOptions {
  std::optional<std::string> caption;      // shown in upper case above the title
  std::optional<std::string> description;  // under the title
  std::string title;
  Icon icon = kNoIcon;
  bool divider = false;  // a separator line closes the block
  bool large = false;
};

namespace section_block {
// The block spans the available width; `trailing` runs in the title row,
// laid out from the right. Returns the hover response of the whole block.
gui_core::Response show(gui_core::Ui& ui, const SectionBlockOptions& options,
                        const std::function<void(gui_core::Ui&)>& trailing = {});
// Upper case of the scripts the kit's languages use (Latin, Greek,
// Cyrillic); other characters are kept.
std::string upper_case(std::string_view text);
}  // namespace section_block

namespace divider {
// 13 x 18 with a 1-point line down its middle.
gui_core::Response vertical(gui_core::Ui& ui);
// The available width x 1 with a faint 1-point line.
void horizontal(gui_core::Ui& ui);
}  // namespace divider

}  // namespace arvel_kit
