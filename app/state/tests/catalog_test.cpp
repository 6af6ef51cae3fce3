/*
 * Checks the application's text catalogue against its English table, which serves as the reference
 * for keys, order and placeholders. The nine other languages are walked entry by entry beside it.
 * Texts equal to the English must be listed as intended, and the list itself is checked for
 * entries that no longer hold. A last test looks up sample terms and the fallbacks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app_state/catalog.hpp"
#include "base_core/text.hpp"

namespace app::state {
namespace {

using arvel_kit::CatalogLanguage;
using L = CatalogLanguage;

// Collects the names between braces. A multiset ignores their order but counts repeats, so a
// translation may move placeholders yet not drop or double one: "{a} {b} {a}" gives a twice and b
// once.
std::multiset<std::string> placeholders(std::string_view text) {
  std::multiset<std::string> out;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const auto close = text.find('}', open);
    if (close == std::string_view::npos) break;
    out.emplace(text.substr(open + 1, close - open - 1));
  }
  return out;
}

// Texts a language keeps as in English: the product name, and the loan
// words its drummers and studios use unchanged.
struct Same {
  L lang;
  std::string_view key;
};
constexpr Same SAME[] = {
    {L::ZhCn, "start.title"},   {L::ZhHant, "start.title"}, {L::Ja, "start.title"},     {L::Ko, "start.title"},
    {L::De, "start.title"},     {L::Fr, "start.title"},     {L::Es, "start.title"},     {L::Pt, "start.title"},
    {L::Ru, "start.title"},     {L::De, "kit.crash"},       {L::De, "kit.ride"},        {L::De, "kit.snare"},
    {L::De, "art.normal"},      {L::De, "art.rimshot"},     {L::De, "tb.pause"},        {L::De, "tempo.bpm"},
    {L::Fr, "kit.crash"},       {L::Fr, "kit.ride"},        {L::Fr, "art.normal"},      {L::Fr, "art.accent"},
    {L::Fr, "art.rimshot"},     {L::Fr, "tb.pause"},        {L::Fr, "tempo.bpm"},       {L::Fr, "insp.articulation"},
    {L::Fr, "accent.graphite"}, {L::Es, "kit.crash"},       {L::Es, "kit.ride"},        {L::Es, "art.normal"},
    {L::Es, "art.rimshot"},     {L::Es, "tempo.bpm"},       {L::Pt, "art.normal"},      {L::Pt, "tb.loop"},
};

// Language and key must match together: "kit.snare" may stay English in German, but not in French.
bool may_match(L lang, std::string_view key) {
  return std::any_of(std::begin(SAME), std::end(SAME), [&](const Same& s) { return s.lang == lang && s.key == key; });
}

TEST(AppCatalog, EnglishKeysAreUniqueAndNonEmpty) {
  std::set<std::string_view> keys;
  for (const auto& e : app_english()) {
    EXPECT_TRUE(keys.insert(e.key).second) << "duplicate key " << e.key;
    EXPECT_FALSE(e.text.empty()) << e.key;
  }
}

TEST(AppCatalog, EveryLanguageHoldsTheEnglishKeysWithTheirPlaceholders) {
  const auto en = app_english();
  const auto tables = app_languages();
  // English has no table here, so table t belongs to language t + 1: the first is checked against
  // index 1 and its code.
  ASSERT_EQ(tables.size(), 9u);
  std::set<std::pair<L, std::string_view>> matched;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const auto& table = tables[t];
    const auto code = arvel_kit::LANGUAGE_CODES[t + 1];
    EXPECT_EQ(arvel_kit::language_index(table.language), t + 1) << "tables in language order";
    // Fatal on purpose: the loop below indexes this table up to the English size, and a shorter
    // one would be read past its end.
    ASSERT_EQ(table.count, en.size()) << code;
    for (std::size_t i = 0; i < en.size(); ++i) {
      const auto& e = table.entries[i];
      // Keys are compared by position, so a table with the right keys in another order fails too.
      EXPECT_EQ(e.key, en[i].key) << code << " entry " << i;
      EXPECT_FALSE(e.text.empty()) << code << " " << e.key;
      EXPECT_TRUE(base_core::text::is_valid_utf8(e.text)) << code << " " << e.key;
      EXPECT_EQ(placeholders(e.text), placeholders(en[i].text)) << code << " " << e.key << ": " << e.text;
      if (e.text == en[i].text) {
        EXPECT_TRUE(may_match(table.language, e.key)) << code << " " << e.key << " is untranslated";
        matched.emplace(table.language, e.key);
      }
    }
  }
  // The reverse check: a listed pair whose text was not met as equal above is stale and fails.
  for (const Same& s : SAME)
    EXPECT_TRUE(matched.contains({s.lang, s.key})) << s.key << " is translated: drop it from the list of same texts";
}

TEST(AppCatalog, LooksUpTheDrummersTermsOfEachLanguage) {
  const struct {
    L lang;
    std::string_view key;
    std::string_view text;
  } cases[] = {
      {L::En, "kit.kick", "Kick"},          {L::ZhCn, "kit.kick", "底鼓"},      {L::ZhHant, "kit.kick", "大鼓"},
      {L::Ja, "kit.snare", "スネア"},       {L::Ko, "kit.closed_hat", "클로즈드 하이햇"},
      {L::De, "kit.kick", "Bassdrum"},      {L::Fr, "kit.snare", "Caisse claire"},
      {L::Es, "kit.kick", "Bombo"},         {L::Pt, "kit.closed_hat", "Chimbal fechado"},
      {L::Ru, "kit.kick", "Бочка"},         {L::Ru, "art.ghost", "Гост-нота"},
      {L::None, "menu.file", "File"},       {L::Fr, "no.such.key", "no.such.key"},
  };
  // The last two rows are the fallbacks: None answers in English, and an unknown key comes back as
  // its own text.
  for (const auto& c : cases) EXPECT_EQ(app_catalog(c.lang).text(c.key), c.text) << c.key;
}

}  // namespace
}  // namespace app::state
