/*
 * Turns locale tags into catalogue languages and adapts number texts to a language.
 * parse_language_tag normalises a tag, splits it into subtags and maps the first one, with Chinese
 * decided by the subtags that follow. None means "not supported" throughout, which lets
 * first_supported move on to the next tag.
 */
#include "arvel_kit/i18n/catalog_language.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "base_core/text.hpp"

namespace arvel_kit {
namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// True for an empty string, so callers test the length as well.
bool all_alpha(std::string_view s) {
  for (char c : s)
    if (!is_alpha(c)) return false;
  return true;
}

std::string_view cut_at_dot_or_at(std::string_view s) {
  const auto pos = s.find_first_of(".@");
  return pos == std::string_view::npos ? s : s.substr(0, pos);
}

// Expects lower-case parts with "zh" in front. Up to three three-letter subtags are skipped, then
// a single part decides: "zh-yue-hk" reaches "hk" and gives ZhHant, while "zh-hans-hk" stops at
// "hans" and gives ZhCn.
CatalogLanguage chinese(std::span<const std::string> parts) {
  std::size_t i = 1;
  for (std::size_t ext = 0; ext < 3 && i < parts.size() && parts[i].size() == 3 && all_alpha(parts[i]); ++ext) ++i;
  if (i >= parts.size()) return CatalogLanguage::ZhCn;
  const std::string& p = parts[i];
  if (p == "tw" || p == "hk" || p == "mo" || p == "hant") return CatalogLanguage::ZhHant;
  if (p == "hans") return CatalogLanguage::ZhCn;
  // Another four-letter script, as in "zh-latn", is refused, so that a later tag in the preference
  // list can be tried.
  if (p.size() == 4 && all_alpha(p)) return CatalogLanguage::None;
  return CatalogLanguage::ZhCn;
}

}  // namespace

namespace i18n {

// Encoding and modifier go first: "de_DE.UTF-8@euro" becomes "de-de" and gives De. "C.UTF-8" is
// cut to "c" and counts as English.
CatalogLanguage parse_language_tag(std::string_view tag) {
  std::string_view t = base_core::text::trim(cut_at_dot_or_at(base_core::text::trim(tag)));
  if (t.empty()) return CatalogLanguage::None;
  std::string lower;
  lower.reserve(t.size());
  for (char c : t) lower.push_back(c == '_' ? '-' : lower_ascii(c));
  if (lower == "c" || lower == "posix") return CatalogLanguage::En;

  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto dash = lower.find('-', start);
    std::string part = lower.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
    // Rejects doubled or trailing separators such as "en--us" and "en-", and subtags longer than
    // eight characters.
    if (part.empty() || part.size() > 8) return CatalogLanguage::None;
    for (char c : part)
      if (!is_alpha(c) && !is_digit(c)) return CatalogLanguage::None;
    parts.push_back(std::move(part));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }

  const std::string& primary = parts.front();
  // Three-letter codes such as "eng" are not mapped. Apart from Chinese, later subtags are checked
  // for form but do not affect the result, so "pt-BR" gives Pt.
  if (primary.size() != 2 || !all_alpha(primary)) return CatalogLanguage::None;
  if (primary == "zh") return chinese(parts);
  static constexpr std::pair<std::string_view, CatalogLanguage> simple[] = {
      {"en", CatalogLanguage::En}, {"ja", CatalogLanguage::Ja}, {"ko", CatalogLanguage::Ko},
      {"de", CatalogLanguage::De}, {"fr", CatalogLanguage::Fr}, {"es", CatalogLanguage::Es},
      {"pt", CatalogLanguage::Pt}, {"ru", CatalogLanguage::Ru},
  };
  for (const auto& [code, lang] : simple)
    if (primary == code) return lang;
  return CatalogLanguage::None;
}

CatalogLanguage first_supported(std::span<const std::string> tags) {
  for (const std::string& tag : tags)
    if (CatalogLanguage l = parse_language_tag(tag); l != CatalogLanguage::None) return l;
  return CatalogLanguage::None;
}

std::string percent_text(CatalogLanguage language, std::uint32_t value) {
  std::string out = std::to_string(value);
  switch (language) {
    case CatalogLanguage::De:
    case CatalogLanguage::Fr:
    case CatalogLanguage::Es:
    case CatalogLanguage::Ru:
      // The no-break space keeps number and sign on one line.
      out += "\u00A0%";
      break;
    default:
      out += "%";
      break;
  }
  return out;
}

}  // namespace i18n

namespace catalog_language {

// The range test relies on De to Ru having consecutive indexes, with only comma languages between
// them.
char decimal_separator(CatalogLanguage language) {
  const auto id = language_index(language);
  return id >= language_index(CatalogLanguage::De) && id <= language_index(CatalogLanguage::Ru) ? ',' : '.';
}

// Changes the text only if all of it is one number: in German "1.5" becomes "1,5", while "1.5 dB"
// and "1.2.3" come back unchanged.
std::string localize_decimal(CatalogLanguage language, std::string text) {
  const char separator = decimal_separator(language);
  if (separator == '.') return text;
  const auto dot = text.find('.');
  if (dot == std::string::npos) return text;
  static constexpr std::string_view minus = "\u2212";
  std::string_view number = text;
  // from_chars does not know the typographic minus, so it is skipped for the check. The dot's
  // position was taken in the full text and stays valid.
  if (number.starts_with(minus)) number.remove_prefix(minus.size());
  double value = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc{} || end != number.data() + number.size() || number.empty()) return text;
  text[dot] = separator;
  return text;
}

}  // namespace catalog_language
}  // namespace arvel_kit
