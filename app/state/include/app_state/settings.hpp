#pragma once
// The user's preferences and the small JSON file that keeps them between
// runs, in the user configuration directory.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arvel_kit/i18n/catalog_language.hpp"
#include "arvel_kit/theme.hpp"
#include "base_core/json.hpp"

namespace app::state {

// Each stored as its lower-case name; the first value is 0.
enum class ThemeSetting : std::uint8_t { system, light, dark };
enum class AccentSetting : std::uint8_t { orange, teal, blue, graphite };
// In the kit's language order (CatalogLanguage 0..9).
enum class Locale : std::uint8_t { en, zh_hans, zh_hant, ja, ko, de, fr, es, pt, ru };
enum class PaperStyle : std::uint8_t { match_theme, studio_ivory };

std::span<const std::string_view> json_variant_names(ThemeSetting);
std::span<const std::string_view> json_variant_names(AccentSetting);
std::span<const std::string_view> json_variant_names(Locale);
std::span<const std::string_view> json_variant_names(PaperStyle);

struct AppSettings {
  ThemeSetting theme = ThemeSetting::dark;
  AccentSetting accent = AccentSetting::orange;
  Locale locale = Locale::en;
  bool autoScroll = true;
  bool showConfidence = true;
  PaperStyle paperStyle = PaperStyle::match_theme;
  std::vector<std::string> recentFiles;
  bool operator==(const AppSettings&) const = default;
};

const base_core::json::Record<AppSettings>& json_record(const AppSettings*);

// The three vocabularies of a language (the settings' locale, the kit's
// language id, the settings dialog's select keys) share one order.
arvel_kit::CatalogLanguage catalog_language(Locale locale);
// None reads as English.
Locale locale_of(arvel_kit::CatalogLanguage language);

// Comfortable density, the theme setting as appearance and the accent; never
// reduced motion.
arvel_kit::ThemeRequest theme_request(const AppSettings& settings);

namespace settings {

// <config>/kestrune/tamborix/settings.json, where <config> is XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config; none without a home directory.
std::optional<std::filesystem::path> settings_path();

// The file's text: the seven keys in order, two-space indent, no final line break.
std::string serialize(const AppSettings& settings);
// "Settings file is malformed: {}" with the reader's message.
std::expected<AppSettings, std::string> parse(std::string_view text);

// None when there is no path or no file; an error text when the file cannot
// be read ("Could not read settings: {}") or parsed.
std::expected<std::optional<AppSettings>, std::string> load();
std::expected<void, std::string> save(const AppSettings& settings);

// Creates the folders, writes a temporary file beside the target, flushes it
// and renames it over the target.
std::expected<void, std::string> write_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace settings
}  // namespace app::state
