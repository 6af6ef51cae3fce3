/*
 * Filters shortcut groups by text and category, rewrites key names for Linux and breaks key
 * strings into parts. Filtering folds the query and every searched text the same way, so matches
 * ignore case. Key strings are split in two stages, first into alternatives and then each
 * alternative into tokens.
 */
#include <utf8proc.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <utility>

#include "arvel_kit/dialogs/shortcuts.hpp"
#include "base_core/text.hpp"

namespace arvel_kit::shortcuts {
namespace {

// Searching resumes after the inserted text, so a replacement is never rescanned. An empty search
// text would keep the loop from ending.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Returns at least one piece, and adjacent separators give empty ones. The views point into the
// input, so it must outlive them; the separator must not be empty.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = s.find(sep);
    if (at == std::string_view::npos) break;
    out.push_back(s.substr(0, at));
    s.remove_prefix(at + sep.size());
  }
  out.push_back(s);
  return out;
}

}  // namespace

std::string linux_key_label(std::string_view keys) {
  // Order matters: if the bare "Cmd" came first, "Ctrl / Cmd" would turn into "Ctrl / Ctrl" and
  // read as two alternatives.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kRewrites = {{
      {"Ctrl / Cmd", "Ctrl"},
      {"Ctrl/Cmd", "Ctrl"},
      {"Cmd+", "Ctrl+"},
      {"Cmd", "Ctrl"},
      {"Option+", "Alt+"},
      {"Option", "Alt"},
  }};
  std::string out(keys);
  for (const auto& [from, to] : kRewrites) replace_all(out, from, to);
  return out;
}

std::string fold_case(std::string_view text) {
  const std::string valid = base_core::text::lossy_utf8(text);
  utf8proc_uint8_t* folded = nullptr;
  const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                              static_cast<utf8proc_ssize_t>(valid.size()), &folded,
                              static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  // Takes ownership before the error check, so the buffer is freed on both returns.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(folded, &std::free);
  // When folding fails, the unfolded text is used and matching becomes case-sensitive for it.
  if (n < 0) return valid;
  return std::string(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(n));
}

std::vector<std::string> key_alternatives(std::string_view keys) {
  std::vector<std::string> out;
  for (std::string_view piece : split(keys, " / ")) out.emplace_back(base_core::text::trim(piece));
  return out;
}

std::vector<std::string> key_tokens(std::string_view alt) {
  if (alt.empty() || alt == "+") return {std::string(alt)};
  std::vector<std::string> out;
  if (alt.ends_with("++")) {
    // "Ctrl++": the keys before the trailing plus, untouched, then "+".
    for (std::string_view piece : split(alt.substr(0, alt.size() - 2), "+")) out.emplace_back(piece);
    out.emplace_back("+");
    return out;
  }
  for (std::string_view piece : split(alt, "+")) {
    const std::string_view t = base_core::text::trim(piece);
    if (!t.empty()) out.emplace_back(t);
  }
  // Reached by input such as "+ +", whose pieces are all blank; the text is then kept whole, so
  // callers get at least one token.
  if (out.empty()) out.emplace_back(alt);
  return out;
}

std::vector<FilteredGroup> filter_rows(const std::vector<ShortcutGroup>& groups, std::string_view query,
                                       std::optional<std::size_t> category) {
  // A stale index counts as all categories.
  const std::size_t chosen = category.value_or(groups.size());
  const std::string q = fold_case(base_core::text::trim(query));
  std::vector<FilteredGroup> out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (chosen < groups.size() && chosen != g) continue;
    const ShortcutGroup& group = groups[g];
    // An empty query or a matching title keeps all rows of the group.
    const bool title_matches = q.empty() || contains(fold_case(group.title), q);
    // Stores the index in the unfiltered list, which stays meaningful after other groups drop out.
    FilteredGroup kept{{}, group.title, g, group.icon};
    for (const ShortcutRow& row : group.rows) {
      std::string label = linux_key_label(row.keys);
      // Searches both the original and the rewritten keys, so "cmd" and "ctrl" each find a row
      // written with "Cmd+".
      const bool stays = title_matches || contains(fold_case(row.description), q) ||
                         contains(fold_case(row.keys), q) || contains(fold_case(label), q);
      if (stays) kept.rows.push_back({std::move(label), row.description});
    }
    if (!kept.rows.empty()) out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace arvel_kit::shortcuts
