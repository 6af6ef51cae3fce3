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

}  // namespace about
}  // namespace arvel_kit
