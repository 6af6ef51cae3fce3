#include <gtest/gtest.h>

#include <set>

#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "base_core/text.hpp"
#include "gui_core/headless.hpp"

namespace arvel_kit {
namespace {

using L = CatalogLanguage;

std::multiset<std::string> placeholders(std::string_view text) {
  std::multiset<std::string> out;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const auto close = text.find('}', open);
    if (close == std::string_view::npos) break;
    out.emplace(text.substr(open + 1, close - open - 1));
  }
  return out;
}

// Texts a language keeps as in English: loan words and names that its
// drummers and software use unchanged.
struct Same {
  L lang;
  std::string_view key;
};
constexpr Same KIT_SAME[] = {
    {L::De, "about.version"}, {L::De, "transport.pause"},
    {L::Fr, "about.version"}, {L::Fr, "transport.pause"},
};
constexpr std::string_view DIALOG_SAME_DE[] = {"Version", "Build", "Website"};
constexpr std::string_view DIALOG_SAME_FR[] = {"Version", "Build"};

bool kit_may_match(L lang, std::string_view key) {
  for (const Same& s : KIT_SAME)
    if (s.lang == lang && s.key == key) return true;
  return false;
}

bool dialog_may_match(L lang, std::string_view english) {
  const auto in = [&](std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), english) != list.end();
  };
  if (lang == L::De) return in(DIALOG_SAME_DE);
  if (lang == L::Fr) return in(DIALOG_SAME_FR);
  return false;
}

TEST(KitCatalogue, EnglishKeysAreUniqueDottedAndComplete) {
  const auto en = i18n::kit_english();
  EXPECT_EQ(en.size(), 119u);
  std::set<std::string_view> keys;
  for (const auto& e : en) {
    EXPECT_TRUE(keys.insert(e.key).second) << "duplicate key " << e.key;
    EXPECT_NE(e.key.find('.'), std::string_view::npos) << e.key;
    EXPECT_FALSE(e.text.empty()) << e.key;
  }
}

TEST(KitCatalogue, EveryLanguageHoldsTheEnglishKeysWithTheirPlaceholders) {
  const auto en = i18n::kit_english();
  const auto tables = i18n::kit_languages();
  ASSERT_EQ(tables.size(), 9u);
  std::set<std::pair<L, std::string_view>> matched;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const auto& table = tables[t];
    const auto code = LANGUAGE_CODES[t + 1];
    EXPECT_EQ(language_index(table.language), t + 1) << "tables in language order";
    ASSERT_EQ(table.count, en.size()) << code;
    for (std::size_t i = 0; i < en.size(); ++i) {
      const auto& e = table.entries[i];
      EXPECT_EQ(e.key, en[i].key) << code << " entry " << i;
      EXPECT_FALSE(e.text.empty()) << code << " " << e.key;
      EXPECT_TRUE(base_core::text::is_valid_utf8(e.text)) << code << " " << e.key;
      EXPECT_EQ(placeholders(e.text), placeholders(en[i].text)) << code << " " << e.key << ": " << e.text;
      if (e.text == en[i].text) {
        EXPECT_TRUE(kit_may_match(table.language, e.key)) << code << " " << e.key << " is untranslated";
        matched.emplace(table.language, e.key);
      }
    }
  }
  for (const Same& s : KIT_SAME)
    EXPECT_TRUE(matched.contains({s.lang, s.key})) << s.key << " is translated: drop it from the list of same texts";
}

TEST(DialogStrings, EveryRecordHasTheEnglishPlaceholdersAtTheSameEntries) {
  const auto& en = dialogs::strings_for(L::En);
  const std::pair<std::size_t, std::string> expected[] = {
      {14, "product"}, {25, "product"}, {28, "target"}, {47, "query"}, {56, "max"}, {65, "token"}};
  for (std::size_t i = 0; i < DIALOG_STRING_COUNT; ++i) {
    std::multiset<std::string> want;
    for (const auto& [entry, name] : expected)
      if (entry == i) want.insert(name);
    EXPECT_EQ(placeholders(en[i]), want) << "English entry " << i;
  }
  for (std::uint8_t l = 1; l < LANGUAGE_COUNT; ++l) {
    const auto lang = static_cast<L>(l);
    const auto& rec = dialogs::strings_for(lang);
    for (std::size_t i = 0; i < DIALOG_STRING_COUNT; ++i) {
      EXPECT_FALSE(rec[i].empty()) << LANGUAGE_CODES[l] << " entry " << i;
      EXPECT_TRUE(base_core::text::is_valid_utf8(rec[i])) << LANGUAGE_CODES[l] << " entry " << i;
      EXPECT_EQ(placeholders(rec[i]), placeholders(en[i])) << LANGUAGE_CODES[l] << " entry " << i << ": " << rec[i];
      if (!dialog_may_match(lang, en[i])) {
        EXPECT_NE(rec[i], en[i]) << LANGUAGE_CODES[l] << " entry " << i << " is untranslated";
      }
    }
  }
}

TEST(DialogStrings, TellingRowsAndQuotationMarks) {
  const char* close[] = {"Close", "关闭", "關閉", "閉じる", "닫기", "Schließen", "Fermer", "Cerrar", "Fechar", "Закрыть"};
  for (std::uint8_t l = 0; l < LANGUAGE_COUNT; ++l) EXPECT_EQ(dialogs::strings_for(static_cast<L>(l))[0], close[l]);
  EXPECT_EQ(dialogs::strings_for(L::De)[25], "Änderungen vor dem Schließen von {product} speichern?");
  EXPECT_EQ(dialogs::strings_for(L::Ja)[25], "{product} を閉じる前に変更を保存しますか？");
  EXPECT_EQ(dialogs::strings_for(L::De)[41], "Leer starten");
  EXPECT_EQ(dialogs::strings_for(L::Ru)[41], "Пустой проект");
  const struct {
    L lang;
    std::string_view quoted;
  } quotes[] = {
      {L::En, "“{target}”"}, {L::ZhCn, "“{target}”"}, {L::ZhHant, "「{target}」"}, {L::Ja, "「{target}」"},
      {L::Ko, "“{target}”"}, {L::De, "„{target}“"}, {L::Fr, "«\u00A0{target}\u00A0»"}, {L::Es, "«{target}»"},
      {L::Pt, "“{target}”"}, {L::Ru, "«{target}»"},
  };
  for (const auto& q : quotes) {
    EXPECT_NE(dialogs::strings_for(q.lang)[28].find(q.quoted), std::string_view::npos)
        << LANGUAGE_CODES[language_index(q.lang)] << ": " << dialogs::strings_for(q.lang)[28];
  }
  EXPECT_EQ(dialogs::strings_for(static_cast<L>(10))[0], "Close");
  EXPECT_EQ(dialogs::strings_for(static_cast<L>(99))[3], "Save");
  EXPECT_EQ(dialogs::strings_for(L::En)[DIALOG_STRING_COUNT], "");
}

TEST(DialogStrings, FollowTheActiveLanguageOnTheNextPass) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  std::string title;
  const auto pass = [&](gui_core::Ui& ui) {
    title = i18n::fill_placeholder(dialogs::active_strings(ui.ctx())[25], "product", "Tamborix");
  };
  s.idle(pass);
  EXPECT_EQ(title, "Save changes before closing Tamborix?");
  i18n::set_language(ctx, L::Fr);
  s.idle(pass);
  EXPECT_EQ(title, "Enregistrer les modifications avant de fermer Tamborix\u202F?");
}

}  // namespace
}  // namespace arvel_kit
