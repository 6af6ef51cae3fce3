/*
 * Checks how the application's settings travel between memory, JSON text and disk, and how they
 * map to the kit's languages and theme request. The first tests work on values in memory alone.
 * Those on the fixture point XDG_CONFIG_HOME into a temporary folder and go through real files.
 * Loading has three outcomes that the tests keep apart: an error, success without a value when
 * there is no file, and the settings themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app_state/settings.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace app::state {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string, so the comparison fails instead of the read throwing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream does not create folders, so the parent is made first. The stream is a temporary that
// closes at the end of its statement, so the bytes are written out before a test loads the file.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SettingsParse, ReadsTheFileFormAndRefusesWhatItDoesNotKnow) {
  AppSettings defaults;
  AppSettings full;
  full.theme = ThemeSetting::system;
  full.accent = AccentSetting::graphite;
  full.locale = Locale::zh_hant;
  full.autoScroll = false;
  full.showConfidence = false;
  full.paperStyle = PaperStyle::studio_ivory;
  full.recentFiles = {"/songs/a.mp3", "/songs/b.tmbx"};
  // Differs from the defaults in two fields only, so the rows that use it also show that values
  // left out of the text keep their defaults.
  AppSettings light_teal;
  light_teal.theme = ThemeSetting::light;
  light_teal.accent = AccentSetting::teal;

  struct Case {
    const char* name;
    std::string_view text;
    std::optional<AppSettings> want;  // none: malformed, with `error`
    std::string_view error = {};
  };
  // The array form gives values by position, in the order in which save() writes the keys:
  // ["light", "teal"] sets theme and accent and leaves the other five at their defaults. Seven
  // values are the limit, and the eighth makes the text malformed. In the object form an unknown
  // key is skipped, but a known key given twice is refused.
  const Case cases[] = {
      {"empty object", "{}", defaults},
      {"every key, out of order",
       R"({"recentFiles": ["/songs/a.mp3", "/songs/b.tmbx"], "paperStyle": "studio_ivory", "locale": "zh-hant",
           "theme": "system", "showConfidence": false, "accent": "graphite", "autoScroll": false})",
       full},
      {"a key of a newer version is skipped", R"({"theme": "light", "accent": "teal", "gridZoom": {"x": [1, 2]}})",
       light_teal},
      {"array form, short", R"(["light", "teal"])", light_teal},
      {"white space around", " \n {} \n", defaults},
      {"capitalised value", R"({"theme": "Dark"})", std::nullopt,
       "Settings file is malformed: unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {"key twice", R"({"theme": "dark", "theme": "light"})", std::nullopt,
       "Settings file is malformed: duplicate field `theme`"},
      {"wrong type", R"({"autoScroll": "yes"})", std::nullopt,
       "Settings file is malformed: invalid type: string \"yes\", expected a boolean"},
      {"recent file not a text", R"({"recentFiles": ["/a", 3]})", std::nullopt},
      {"text after the object", "{} x", std::nullopt},
      {"array too long", R"(["dark", "orange", "en", true, true, "match_theme", [], 1])", std::nullopt},
      {"not JSON", "theme = dark", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = settings::parse(c.text);
    // The assertions guard the dereference and the error() calls after them. A failed one ends the
    // whole test, so later rows are not run.
    if (c.want) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, *c.want);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_TRUE(parsed.error().starts_with("Settings file is malformed: ")) << parsed.error();
      // Rows without an `error` text check only the common prefix and leave the parser's wording
      // open.
      if (!c.error.empty()) {
        EXPECT_EQ(parsed.error(), c.error);
      }
    }
  }
}

TEST(SettingsParse, TheThreeLanguageVocabulariesShareOneOrder) {
  // Settings' locale, kit language id and the kit's own code, index by index.
  const std::pair<Locale, std::string_view> expected[] = {
      {Locale::en, "en"}, {Locale::zh_hans, "zh-CN"}, {Locale::zh_hant, "zh-Hant"}, {Locale::ja, "ja"},
      {Locale::ko, "ko"}, {Locale::de, "de"},         {Locale::fr, "fr"},           {Locale::es, "es"},
      {Locale::pt, "pt"}, {Locale::ru, "ru"},
  };
  // A language added to the kit fails here until it gets a row of its own in the table.
  ASSERT_EQ(std::size(expected), arvel_kit::LANGUAGE_COUNT);
  // Each row goes from locale to kit language to code, then back from the language to the locale
  // and from the code to the language. The codes are not the spellings of the settings file:
  // zh_hans is "zh-CN" here but is saved as "zh-hans".
  for (const auto& [locale, code] : expected) {
    const arvel_kit::CatalogLanguage language = catalog_language(locale);
    EXPECT_EQ(arvel_kit::LANGUAGE_CODES[arvel_kit::language_index(language)], code);
    EXPECT_EQ(locale_of(language), locale);
    EXPECT_EQ(arvel_kit::i18n::parse_language_tag(code), language) << code;
  }
  // None has no locale of its own and falls back to English.
  EXPECT_EQ(locale_of(arvel_kit::CatalogLanguage::None), Locale::en);
}

TEST(SettingsParse, ThemeRequestCarriesAppearanceAndAccent) {
  struct Case {
    ThemeSetting theme;
    AccentSetting accent;
    arvel_kit::ThemeRequest want;
  };
  // The first and last rows share the dark theme and differ only in accent, and their requests
  // differ only in the top byte: 0x02020001 against 0x03020001.
  const Case cases[] = {
      {ThemeSetting::dark, AccentSetting::orange, 0x02020001},
      {ThemeSetting::system, AccentSetting::teal, 0x01000001},
      {ThemeSetting::light, AccentSetting::blue, 0x00010001},
      {ThemeSetting::dark, AccentSetting::graphite, 0x03020001},
  };
  for (const Case& c : cases) {
    AppSettings s;
    s.theme = c.theme;
    s.accent = c.accent;
    EXPECT_EQ(theme_request(s), c.want);
  }
}

// The variable is set after the base fixture's SetUp, because its value is built from dir_, and is
// dropped before the base's TearDown.
class SettingsFile : public temp_folder::Fixture {
 protected:
  SettingsFile() : Fixture("app-settings") {}
  void SetUp() override {
    Fixture::SetUp();
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_ / "config").string());
  }
  void TearDown() override {
    config_.reset();
    Fixture::TearDown();
  }
  // Spelled out instead of asking settings_path(), so that a wrong path in the code under test
  // shows up.
  fs::path file() const { return dir_ / "config" / "kestrune" / "tamborix" / "settings.json"; }

  std::unique_ptr<ScopedEnv> config_;
};

TEST_F(SettingsFile, SavesTheExactBytesAndCreatesTheFolders) {
  AppSettings s;
  // Nothing has made the config folder yet, so this first save has to create every level of it.
  ASSERT_TRUE(settings::save(s));
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"theme\": \"dark\",\n"
            "  \"accent\": \"orange\",\n"
            "  \"locale\": \"en\",\n"
            "  \"autoScroll\": true,\n"
            "  \"showConfidence\": true,\n"
            "  \"paperStyle\": \"match_theme\",\n"
            "  \"recentFiles\": []\n"
            "}");
  s.locale = Locale::zh_hans;
  s.theme = ThemeSetting::light;
  // The quotes in the first path must be escaped in the JSON. A filled list puts each entry on its
  // own line, while the empty one above stays on one.
  s.recentFiles = {"/home/me/Groove \"one\".mp3", "/tmp/b.tmbx"};
  ASSERT_TRUE(settings::save(s));
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"theme\": \"light\",\n"
            "  \"accent\": \"orange\",\n"
            "  \"locale\": \"zh-hans\",\n"
            "  \"autoScroll\": true,\n"
            "  \"showConfidence\": true,\n"
            "  \"paperStyle\": \"match_theme\",\n"
            "  \"recentFiles\": [\n"
            "    \"/home/me/Groove \\\"one\\\".mp3\",\n"
            "    \"/tmp/b.tmbx\"\n"
            "  ]\n"
            "}");
  // Only the file itself is left in the folder, readable by its owner alone.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file().parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits, which st_mode holds next to the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto loaded = settings::load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // The outer value tells whether loading worked and the inner one whether there was a file, hence
  // the double dereference below.
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ(**loaded, s);
}

TEST_F(SettingsFile, LoadTellsMissingFromUnreadable) {
  auto missing = settings::load();
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  // A folder in the file's place makes the read fail whatever rights the test runs with. It must
  // be removed again before a regular file can take its name.
  fs::create_directories(file());
  auto folder = settings::load();
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "Could not read settings: Is a directory");
  fs::remove(file());

  // The byte 0xff never occurs in UTF-8. Such text counts as unreadable, not as malformed, so the
  // error has the prefix of a failed read.
  write_file(file(), "{\"recentFiles\": [\"\xff\"]}");
  auto bytes = settings::load();
  ASSERT_FALSE(bytes.has_value());
  EXPECT_TRUE(bytes.error().starts_with("Could not read settings: ")) << bytes.error();

  // Valid JSON with an unknown value gets as far as the parser and therefore carries the parser's
  // prefix.
  write_file(file(), "{\"theme\": \"Dark\"}");
  auto malformed = settings::load();
  ASSERT_FALSE(malformed.has_value());
  EXPECT_TRUE(malformed.error().starts_with("Settings file is malformed: ")) << malformed.error();
}

TEST_F(SettingsFile, ARelativeConfigFolderIsIgnoredForTheHomeFolder) {
  const ScopedEnv home("HOME", (dir_ / "home").string());
  {
    const ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(settings::settings_path(), dir_ / "home" / ".config" / "kestrune" / "tamborix" / "settings.json");
  }
  // The inner variable has gone out of scope, so the fixture's absolute folder applies again and
  // wins over HOME, which is still set.
  EXPECT_EQ(settings::settings_path(), file());
}

TEST_F(SettingsFile, AnUnwritableFolderIsAnErrorAndLeavesNothing) {
  fs::create_directories(file().parent_path());
  fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  // A user such as root may write despite the permission bits, and then the save could not fail as
  // the test expects.
  if (::access(file().parent_path().c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights over every folder";
  EXPECT_FALSE(settings::save(AppSettings{}));
  // Write permission is given back so that the folder's contents can be deleted again.
  fs::permissions(file().parent_path(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(file().parent_path()));
}

}  // namespace
}  // namespace app::state
