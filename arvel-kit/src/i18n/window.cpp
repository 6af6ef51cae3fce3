/*
 * Chooses the interface language and keeps it in the context's memory under two records. The
 * active record holds an index for the running program; the selection record is persisted and
 * holds a language code. detect_language tries the saved selection, the environment and then
 * English, and writes only the active record, so a guess is not saved as a choice. set_language
 * writes both records and asks for a repaint.
 */
#include "arvel_kit/i18n/window.hpp"

#include <algorithm>
#include <cstdlib>

namespace arvel_kit::i18n {
namespace {

gui_core::Id active_id() { return gui_core::Id::from_str(ACTIVE_RECORD); }
gui_core::Id selection_id() { return gui_core::Id::from_str(SELECTION_RECORD); }

// Also guards the LANGUAGE_CODES lookup in store_language against an index past its end.
bool is_language(CatalogLanguage l) { return language_index(l) < LANGUAGE_COUNT; }

// "de_DE.UTF-8" is stored as "de-DE". Empty values and repeats are dropped, so the first mention
// sets the rank.
void add_tag(std::vector<std::string>& tags, std::string_view value) {
  const auto cut = value.find_first_of(".@");
  std::string tag(cut == std::string_view::npos ? value : value.substr(0, cut));
  std::replace(tag.begin(), tag.end(), '_', '-');
  if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) return;
  tags.push_back(std::move(tag));
}

}  // namespace

// The value is copied at once because a later change to the environment can invalidate getenv's
// pointer. A variable set to nothing yields an empty string, not nullopt.
Environment process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

CatalogLanguage active_language(const gui_core::Context& ctx) {
  const auto v = ctx.memory().read<std::uint8_t>(active_id());
  // The range is checked before the cast, so a stored byte outside it reads as None.
  if (!v || *v >= LANGUAGE_COUNT) return CatalogLanguage::None;
  return static_cast<CatalogLanguage>(*v);
}

void store_active_language(gui_core::Context& ctx, CatalogLanguage language) {
  if (!is_language(language)) return;
  ctx.memory().write<std::uint8_t>(active_id(), language_index(language));
}

void store_language(gui_core::Context& ctx, CatalogLanguage language) {
  if (!is_language(language)) return;
  ctx.memory().write_persisted<std::string>(selection_id(), std::string(LANGUAGE_CODES[language_index(language)]));
  store_active_language(ctx, language);
}

std::optional<std::string> load_selection(const gui_core::Context& ctx) {
  return ctx.memory().read<std::string>(selection_id());
}

void set_language(gui_core::Context& ctx, CatalogLanguage language) {
  if (!is_language(language)) return;
  CatalogLanguage current = active_language(ctx);
  // An unset language counts as English; asking for the language already in effect neither writes
  // nor repaints.
  if (current == CatalogLanguage::None) current = CatalogLanguage::En;
  if (current == language) return;
  store_language(ctx, language);
  ctx.request_repaint();
}

std::vector<std::string> preferred_tags(const Environment& env) {
  std::vector<std::string> tags;
  if (const auto list = env("LANGUAGE")) {
    std::string_view rest = *list;
    while (true) {
      const auto colon = rest.find(':');
      // For "de:fr" this adds "de", then "fr": without a colon left, substr takes the whole rest.
      add_tag(tags, rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const auto v = env(name)) add_tag(tags, *v);
  return tags;
}

CatalogLanguage detect_language(gui_core::Context& ctx, const Environment& env) {
  CatalogLanguage chosen = CatalogLanguage::None;
  // A saved code that no longer parses gives None and falls through to the environment.
  if (const auto selection = load_selection(ctx)) chosen = parse_language_tag(*selection);
  if (chosen == CatalogLanguage::None) chosen = first_supported(preferred_tags(env));
  if (chosen == CatalogLanguage::None) chosen = CatalogLanguage::En;
  store_active_language(ctx, chosen);
  return chosen;
}

CatalogLanguage detect_language(gui_core::Context& ctx) { return detect_language(ctx, process_environment()); }

}  // namespace arvel_kit::i18n
