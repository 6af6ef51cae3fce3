/*
 * Builds the plain strings of the about dialog: the platform line, the text for the clipboard, the
 * shortened path and the website address.
 */
#include "../home_path.hpp"
#include "arvel_kit/dialogs/about.hpp"
#include "base_core/text.hpp"
#include "desktop_services/product_pages.hpp"

namespace arvel_kit::about {

std::string platform_text() { return base_core::text::fill("{} \u00b7 {}", "Linux", "x86_64"); }

std::string copy_info_text(const AboutInfo& info, const DialogStrings& s) {
  using base_core::text::fill;
  std::string out = fill("{} v{}\n", info.product_name, info.version);
  // The edition label is the same in every language.
  if (info.edition) out += fill("Edition: {}\n", *info.edition);
  out += fill("{}: {}\n", s[16], s[18]);
  out += fill("{}: {}\n", s[17], platform_text());
  for (const AboutFact& f : info.facts) out += fill("{}: {}\n", f.label, f.value);
  if (info.path_fact) out += fill("{}: {}\n", info.path_fact->label, info.path_fact->path);
  // Drops the last newline, and also the space left behind when the final value is empty: "Path: "
  // becomes "Path:".
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t' || out.back() == '\r'))
    out.pop_back();
  return out;
}

std::string abbreviated_path(std::string_view path) {
  const auto rest = dialogs::detail::after_home(path);
  // "/home/user/docs" becomes "~/docs", while the bare "/home/user" is left whole, as is a path
  // outside the known home folders.
  if (!rest || rest->empty()) return std::string(path);
  return "~" + std::string(*rest);
}

std::string_view website_url(std::string_view product_id) {
  return desktop::product_page_url(product_id).value_or(desktop::home_page_url());
}

}  // namespace arvel_kit::about
