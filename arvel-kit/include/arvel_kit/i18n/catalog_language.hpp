#pragma once
// Interface language ids, locale tag parsing and the number presentation
// rules that differ between languages.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace arvel_kit {

enum class CatalogLanguage : std::uint8_t { En, ZhCn, ZhHant, Ja, Ko, De, Fr, Es, Pt, Ru, None };

inline constexpr std::size_t LANGUAGE_COUNT = 10;

// Codes stored by the kit, indexed by language id.
inline constexpr std::array<std::string_view, LANGUAGE_COUNT> LANGUAGE_CODES = {
    "en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"};

constexpr std::uint8_t language_index(CatalogLanguage l) { return static_cast<std::uint8_t>(l); }

namespace i18n {
// None for an empty, malformed or unsupported tag.
CatalogLanguage parse_language_tag(std::string_view tag);
CatalogLanguage first_supported(std::span<const std::string> tags);
// The label of a whole percentage, with a no-break space before the sign
// where the language sets one.
std::string percent_text(CatalogLanguage language, std::uint32_t value);
}  // namespace i18n

namespace catalog_language {
// "," for de, fr, es, pt and ru; "." for the others and for none.
char decimal_separator(CatalogLanguage language);
// The language's decimal separator in place of the first "." when the text is a number.
std::string localize_decimal(CatalogLanguage language, std::string text);
}  // namespace catalog_language

}  // namespace arvel_kit
