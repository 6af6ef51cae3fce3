/*
 * Checks how a language is chosen and how text is then produced in it. Tags from a stored
 * selection or the environment are parsed to a supported language, which the Context remembers and
 * the catalogue, placeholder and number helpers use. Two records are kept apart: the active
 * language, which lasts as long as the Context, and the selection, which is saved to disk.
 * Detection writes only the first, store_language writes both. The environment is passed in as a
 * function, so the variables of the machine running the tests play no part.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "gui_core/headless.hpp"

namespace arvel_kit::i18n {
namespace {

using L = CatalogLanguage;
using Env = std::map<std::string, std::string>;

// The returned function holds its own copy of the map, so a temporary may be passed. An unset
// variable gives nullopt and one set to "" gives an empty string, two cases that detection has to
// cope with separately.
Environment fake(const Env& vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Letter case, the separator and anything after a dot or @ make no difference, so "pt_BR.UTF-8" is
// Portuguese. A malformed part spoils the whole tag: "en-", "en--US" and "en-U$" give None
// although "en" is supported. "eng" is not shortened to "en" either.
TEST(LanguageTag, ParsesToTheSupportedLanguageOrNone) {
  // For Chinese, a script outranks a region: "zh-Hans-TW" is ZhCn and "zh-Hant-CN" is ZhHant.
  // Without a script, TW, HK and MO lead to ZhHant, while the bare tag, CN, SG and 419 lead to
  // ZhCn. A script that is neither, as in "zh-Latn", gives None.
  const struct {
    const char* tag;
    L want;
  } cases[] = {
      {"en", L::En}, {"en-US", L::En}, {"EN_gb", L::En}, {"pt_BR.UTF-8", L::Pt}, {"pt-PT", L::Pt},
      {"de_AT", L::De}, {"fr_CA@euro", L::Fr}, {"es-419", L::Es}, {"ja_JP.UTF-8", L::Ja}, {"ko-KR", L::Ko},
      {"ru_RU.KOI8-R", L::Ru}, {"  de  ", L::De}, {"C", L::En}, {"c", L::En}, {"POSIX", L::En},
      {"posix", L::En}, {"C.UTF-8", L::En}, {"", L::None}, {"   ", L::None}, {".UTF-8", L::None},
      {"@euro", L::None}, {"sv_SE", L::None}, {"eng", L::None}, {"e", L::None}, {"en-", L::None},
      {"en--US", L::None}, {"en-toolongpart", L::None}, {"en-U$", L::None}, {"12", L::None},
      // Chinese: region, script and extended-language parts.
      {"zh", L::ZhCn}, {"zh_CN", L::ZhCn}, {"zh_TW.UTF-8", L::ZhHant}, {"zh-HK", L::ZhHant},
      {"zh-MO", L::ZhHant}, {"zh-Hant", L::ZhHant}, {"zh-Hant-CN", L::ZhHant}, {"zh-Hans", L::ZhCn},
      {"zh-Hans-TW", L::ZhCn}, {"zh_CN.GB18030@stroke", L::ZhCn}, {"zh-Latn", L::None},
      {"zh-yue-HK", L::ZhHant}, {"zh-yue", L::ZhCn}, {"zh-419", L::ZhCn}, {"zh-SG", L::ZhCn},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_language_tag(c.tag), c.want) << "tag \"" << c.tag << "\"";
}

TEST(LanguageTag, FirstSupportedSkipsUnsupportedTags) {
  EXPECT_EQ(first_supported(std::vector<std::string>{"sv", "xx-YY", "ko_KR"}), L::Ko);
  EXPECT_EQ(first_supported(std::vector<std::string>{"sv", ""}), L::None);
  EXPECT_EQ(first_supported(std::vector<std::string>{}), L::None);
}

TEST(DetectLanguage, ChoosesFromTheEnvironmentInItsOrder) {
  // The variables are asked in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, and empty ones are
  // passed over. LANGUAGE is a list split at colons, searched to its end before LANG counts:
  // "sv:nb:fr_FR" gives French even with a German LANG. English is the last resort.
  const struct {
    const char* name;
    Env env;
    L want;
  } cases[] = {
      {"LANGUAGE list first entry", {{"LANGUAGE", "de_AT:fr"}}, L::De},
      {"LANGUAGE unsupported then supported", {{"LANGUAGE", "sv:nb:fr_FR"}, {"LANG", "de_DE.UTF-8"}}, L::Fr},
      {"LANGUAGE empty entries", {{"LANGUAGE", "::ja"}, {"LANG", "ko_KR"}}, L::Ja},
      {"LANGUAGE empty falls to LANG", {{"LANGUAGE", ""}, {"LANG", "zh_TW.UTF-8"}}, L::ZhHant},
      {"LC_ALL before LC_MESSAGES", {{"LC_ALL", "pt_BR"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "fr_FR"}}, L::Pt},
      {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "fr_FR"}}, L::Ru},
      {"LANG only", {{"LANG", "zh_CN.GB18030@stroke"}}, L::ZhCn},
      {"C locale is English", {{"LANG", "C.UTF-8"}}, L::En},
      {"POSIX before a later language", {{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, L::En},
      {"unsupported only", {{"LANG", "sv_SE.UTF-8"}}, L::En},
      {"nothing set", {}, L::En},
      {"all empty", {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}}, L::En},
  };
  for (const auto& c : cases) {
    // A new Context each time, since a selection left in it would outrank the environment.
    gui_core::Context ctx;
    EXPECT_EQ(detect_language(ctx, fake(c.env)), c.want) << c.name;
    EXPECT_EQ(active_language(ctx), c.want) << c.name;
    EXPECT_EQ(load_selection(ctx), std::nullopt) << c.name << ": detection writes no selection";
  }
}

TEST(DetectLanguage, PreferredTagsAreCutNormalisedAndUnique) {
  // Traced: "de_AT" becomes "de-AT", "fr" is kept, the empty entry is dropped and the second
  // "de-AT" is a duplicate. "fr.UTF-8" is cut to "fr", again a duplicate; "@x" is cut to nothing;
  // "zh_TW.UTF-8" becomes "zh-TW".
  const auto tags = preferred_tags(
      fake({{"LANGUAGE", "de_AT:fr::de-AT"}, {"LC_ALL", "fr.UTF-8"}, {"LC_MESSAGES", "@x"}, {"LANG", "zh_TW.UTF-8"}}));
  EXPECT_EQ(tags, (std::vector<std::string>{"de-AT", "fr", "zh-TW"}));
}

TEST(DetectLanguage, ASupportedSelectionWinsAndAnUnknownOneIsIgnored) {
  gui_core::Context a;
  a.memory().write_persisted<std::string>(gui_core::Id::from_str(SELECTION_RECORD), "zh-Hant");
  EXPECT_EQ(detect_language(a, fake({{"LANG", "ja_JP.UTF-8"}})), L::ZhHant);

  gui_core::Context b;
  // Written straight into the record, because store_language takes a language and could not put an
  // unknown code there.
  b.memory().write_persisted<std::string>(gui_core::Id::from_str(SELECTION_RECORD), "xx");
  EXPECT_EQ(detect_language(b, fake({{"LANG", "ja_JP.UTF-8"}})), L::Ja);
  // The unknown code is passed over but not erased from the record.
  EXPECT_EQ(load_selection(b), "xx");
}

TEST(LanguageRecords, AbsentActiveLanguageIsNone) {
  gui_core::Context ctx;
  EXPECT_EQ(active_language(ctx), L::None);
  store_active_language(ctx, L::Ko);
  EXPECT_EQ(active_language(ctx), L::Ko);
  EXPECT_EQ(load_selection(ctx), std::nullopt);
  store_language(ctx, L::ZhHant);
  EXPECT_EQ(active_language(ctx), L::ZhHant);
  EXPECT_EQ(load_selection(ctx), "zh-Hant");
  store_language(ctx, L::None);  // not a language: nothing changes
  EXPECT_EQ(active_language(ctx), L::ZhHant);
}

TEST(LanguageRecords, SetLanguageStoresAndRepaintsOnlyOnChange) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  // Not set counts as English: choosing English changes nothing.
  auto out = s.idle([](gui_core::Ui& ui) { set_language(ui.ctx(), L::En); });
  // The record stays None and is not filled in with English, as nothing was stored.
  EXPECT_EQ(active_language(ctx), L::None);
  EXPECT_EQ(load_selection(ctx), std::nullopt);
  EXPECT_FALSE(out.repaint_after.has_value());

  out = s.idle([](gui_core::Ui& ui) { set_language(ui.ctx(), L::Fr); });
  EXPECT_EQ(active_language(ctx), L::Fr);
  EXPECT_EQ(load_selection(ctx), "fr");
  // A delay of zero asks for the next frame at once, so the window is redrawn in the new language.
  EXPECT_EQ(out.repaint_after, 0.0);

  out = s.idle([](gui_core::Ui& ui) { set_language(ui.ctx(), L::Fr); });
  EXPECT_FALSE(out.repaint_after.has_value());
}

TEST(LanguageRecords, TheSelectionSurvivesARestart) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("arvel-i18n-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "gui-state.txt";
  // English is among them because a chosen English must also beat the Russian LANG below, and not
  // pass for no choice at all.
  for (L lang : {L::ZhHant, L::Pt, L::En}) {
    {
      gui_core::Context before;
      store_language(before, lang);
      ASSERT_TRUE(before.memory().save_file(file).has_value());
    }
    gui_core::Context after;
    ASSERT_TRUE(after.memory().load_file(file).has_value());
    EXPECT_EQ(active_language(after), L::None) << "the active record is not persisted";
    EXPECT_EQ(load_selection(after), LANGUAGE_CODES[language_index(lang)]);
    EXPECT_EQ(detect_language(after, fake({{"LANG", "ru_RU.UTF-8"}})), lang);
  }
  std::filesystem::remove_all(dir);
}

TEST(CatalogLookup, FallsBackToEnglishThenToTheKey) {
  static constexpr CatalogEntry en[] = {{"a.one", "One"}, {"a.two", "Two"}};
  static constexpr CatalogEntry fr[] = {{"a.one", "Un"}};
  static constexpr CatalogEntry de[] = {{"a.one", "Eins"}, {"a.two", "Zwei"}};
  // The third table is a second French one holding German text. If lookup went on past the first
  // French table, "a.two" would read "Zwei" and not the English "Two".
  static constexpr LanguageTable tables[] = {{fr, 1, L::Fr}, {de, 2, L::De}, {de, 2, L::Fr}};
  const auto make = [&](L active) { return Catalog{en, 2, tables, 3, active}; };
  EXPECT_EQ(make(L::Fr).text("a.one"), "Un");
  EXPECT_EQ(make(L::Fr).text("a.two"), "Two") << "only the first table of a language is searched";
  EXPECT_EQ(make(L::De).text("a.two"), "Zwei");
  EXPECT_EQ(make(L::Ja).text("a.one"), "One") << "a language without a table reads English";
  EXPECT_EQ(make(L::En).text("a.two"), "Two");
  EXPECT_EQ(make(L::Fr).text("a.three"), "a.three");
  EXPECT_EQ(find_entry(en, "a.two"), "Two");
  // Keys match as a whole; a prefix of an existing key finds nothing.
  EXPECT_EQ(find_entry(en, "a.tw"), std::nullopt);
}

TEST(CatalogLookup, KitTextReadsTheKitCatalogue) {
  EXPECT_EQ(kit_text(L::De, "zoom.in"), "Vergrößern");
  EXPECT_EQ(kit_text(L::Fr, "zoom.in"), "Agrandir");
  EXPECT_EQ(kit_text(L::ZhCn, "select.prompt"), "请选择…");
  EXPECT_EQ(kit_text(L::ZhHant, "select.prompt"), "請選擇…");
  EXPECT_EQ(kit_text(L::Ja, "select.prompt"), "選択…");
  EXPECT_EQ(kit_text(L::De, "select.prompt"), "Auswählen…");
  EXPECT_EQ(kit_text(L::Ru, "select.prompt"), "Выбрать…");
  // Listed in the order of the CatalogLanguage values, as the loop uses its index for both. A new
  // language needs its word here, or the loop reads past the end of the array.
  const char* close[] = {"Close", "关闭", "關閉", "閉じる", "닫기", "Schließen", "Fermer", "Cerrar", "Fechar", "Закрыть"};
  for (std::uint8_t i = 0; i < LANGUAGE_COUNT; ++i)
    EXPECT_EQ(kit_text(static_cast<L>(i), "window.close"), close[i]) << LANGUAGE_CODES[i];
  EXPECT_EQ(kit_text(L::None, "window.close"), "Close");
  // A value outside the enumeration's languages reads English, just as None does.
  EXPECT_EQ(kit_text(static_cast<L>(200), "window.close"), "Close");
  EXPECT_EQ(kit_text(L::Fr, "no.such.key"), "no.such.key");
  EXPECT_EQ(kit_catalog(L::None).text("zoom.out"), "Zoom out");
}

// An inserted value is not searched again: filling pass with "{count}" leaves "{count}" in the
// result, and filling a with "{a}" comes to an end. In "{{pass}}" only the inner braces belong to
// the placeholder, which gives "{3}".
TEST(Placeholders, FillEveryOccurrenceWithoutRescanning) {
  const struct {
    const char* text;
    const char* name;
    const char* value;
    const char* want;
  } cases[] = {
      {"Pass {pass} of {count}", "pass", "{count}", "Pass {count} of {count}"},
      {"{n}{n} and {n}", "n", "7", "77 and 7"},
      {"{product} を閉じる前に変更を保存しますか？", "product", "Tamborix", "Tamborix を閉じる前に変更を保存しますか？"},
      {"no pattern", "x", "y", "no pattern"},
      {"{pass", "pass", "3", "{pass"},
      {"{{pass}}", "pass", "3", "{3}"},
      {"Row {number}", "number", "", "Row "},
      {"{a}", "a", "{a}", "{a}"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholder(c.text, c.name, c.value), c.want) << c.text;
}

// The text is changed only if all of it is one number: an optional sign, digits and a single dot.
// "1.2.3", "1.5 s" and a lone "." therefore come back untouched, also in German. Both the hyphen
// and the minus sign U+2212 are accepted in front.
TEST(NumberRules, DecimalCommaForTheLanguagesThatUseIt) {
  const struct {
    L lang;
    const char* in;
    const char* want;
  } cases[] = {
      {L::De, "1.50", "1,50"}, {L::De, "\u22120.25", "\u22120,25"}, {L::De, "x1.2.3", "x1.2.3"},
      {L::De, "1.2.3", "1.2.3"}, {L::De, "120", "120"}, {L::De, ".", "."}, {L::De, "\u2212", "\u2212"},
      {L::Fr, "0.5", "0,5"}, {L::Es, "12.75", "12,75"}, {L::Pt, "3.0", "3,0"}, {L::Ru, "-2.5", "-2,5"},
      {L::Ja, "1.50", "1.50"}, {L::En, "1.50", "1.50"}, {L::ZhCn, "1.50", "1.50"}, {L::ZhHant, "1.5", "1.5"},
      {L::Ko, "1.5", "1.5"}, {L::None, "1.5", "1.5"}, {L::De, "1.5 s", "1.5 s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(catalog_language::localize_decimal(c.lang, c.in), c.want)
        << c.in << " in " << static_cast<int>(c.lang);
}

TEST(NumberRules, PercentSpacingPerLanguage) {
  // The space is a no-break one, so a line can't be broken between number and sign.
  const std::string nbsp = "\u00A0%";
  for (L l : {L::De, L::Fr, L::Es, L::Ru}) EXPECT_EQ(percent_text(l, 125), "125" + nbsp);
  for (L l : {L::En, L::ZhCn, L::ZhHant, L::Ja, L::Ko, L::Pt, L::None}) EXPECT_EQ(percent_text(l, 125), "125%");
  EXPECT_EQ(percent_text(L::Fr, 0), "0" + nbsp);
  // The largest 32-bit unsigned value, which a signed conversion would turn negative.
  EXPECT_EQ(percent_text(L::En, 4294967295u), "4294967295%");
}

}  // namespace
}  // namespace arvel_kit::i18n
