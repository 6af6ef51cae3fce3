#pragma once
// The pieces of an "about" sheet: a centred header with the product's name,
// version and a "Copy Info" button, a card of facts, and a footer row of
// links and buttons. The caller assembles them on a sheet.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct AboutFact {
  std::string label;
  std::string value;
  bool monospace = false;
};

struct AboutPathFact {
  std::string label;
  std::string path;
};

struct AboutInfo {
  std::optional<AboutPathFact> path_fact;
  std::optional<std::string> edition;
  std::optional<std::string> description;
  std::string product_id;
  std::string product_name;
  // Without a "v" prefix.
  std::string version;
  // Empty means none.
  std::string tagline;
  std::vector<AboutFact> facts;
  gui_core::Id id;
  bool show_notices = false;
  bool show_shortcuts = false;
};

namespace about {

// Linux · x86_64
std::string platform_text();
// The plain-text summary "Copy Info" puts on the clipboard.
std::string copy_info_text(const AboutInfo& info, const DialogStrings& s);
// The path with "/home/<user>" or "/Users/<user>" written as "~" when a
// folder follows the user name.
std::string abbreviated_path(std::string_view path);
// The product's page, or the maker's home page for an unknown product.
std::string_view website_url(std::string_view product_id);

// The centred header; true when "Copy Info" was clicked.
bool header(gui_core::Ui& ui, const Theme& t, const AboutInfo& info, const DialogStrings& s, const TileGlyph& glyph);
// True when clicked; the text is then on its way to the clipboard.
bool copy_info_button(gui_core::Ui& ui, gui_core::Id id, const DialogStrings& s, std::string_view copy_text);
// 1 when the path fact's "Open Folder" was clicked, else 0.
std::uint8_t facts_card(gui_core::Ui& ui, const Theme& t, const AboutInfo& info, const DialogStrings& s);
void fact_row(gui_core::Ui& ui, const Theme& t, gui_core::Id id, std::string_view label, std::string_view value,
              bool monospace);
void fact_separator(gui_core::Ui& ui, const Theme& t);
std::uint8_t path_fact_row(gui_core::Ui& ui, const Theme& t, const DialogStrings& s, const AboutPathFact& fact);
// Writes 2 ("Notices") or 3 ("Shortcuts") into `code` when clicked.
void link_row(gui_core::Ui& ui, const Theme& t, const AboutInfo& info, const DialogStrings& s, std::uint8_t& code);
void links(gui_core::Ui& ui, const Theme& t, const DialogStrings& s, std::string_view web_url, gui_core::Id id);
// Opens `url` in the browser when clicked, but only an address of the
// program's own table.
void link(gui_core::Ui& ui, const Theme& t, gui_core::Id id, std::string_view text, std::string_view url);
void footer_buttons(gui_core::Ui& ui, const AboutInfo& info, std::string_view notices, std::string_view shortcuts,
                    std::uint8_t& code);

}  // namespace about
}  // namespace arvel_kit
