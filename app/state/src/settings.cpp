/*
 * Keeps the user's settings as a JSON file in the configuration folder and translates them into
 * the UI kit's terms. Loading finds the path, reads the bytes, checks that they are UTF-8 and
 * parses them through the field table; saving serializes and replaces the file by a rename. The
 * name lists, the enums and the kit's enums are tied together by position, so their order has to
 * change together. Failures come back as text, and a file that does not exist is not one of them.
 */
#include "app_state/settings.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base_core/publish.hpp"
#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"

namespace app::state {
namespace {

namespace json = base_core::json;
namespace text = base_core::text;
using json::field;
constexpr auto kDefault = json::Missing::use_default;

// The arrays in theme_request use the same order as the theme and accent names, so a new value
// must go into the same place in both.
constexpr std::array<std::string_view, 3> kThemeNames = {"system", "light", "dark"};
constexpr std::array<std::string_view, 4> kAccentNames = {"orange", "teal", "blue", "graphite"};
constexpr std::array<std::string_view, 10> kLocaleNames = {"en", "zh-hans", "zh-hant", "ja", "ko",
                                                           "de", "fr",      "es",      "pt", "ru"};
constexpr std::array<std::string_view, 2> kPaperNames = {"match_theme", "studio_ivory"};

// Stops the build when the kit gains or loses a language; it compares the count, not the order.
static_assert(kLocaleNames.size() == arvel_kit::LANGUAGE_COUNT);

// Every key may be left out, of the object and of the array form alike.
constexpr json::Field<AppSettings> kFields[] = {
    field<&AppSettings::theme>("theme", kDefault, kDefault),
    field<&AppSettings::accent>("accent", kDefault, kDefault),
    field<&AppSettings::locale>("locale", kDefault, kDefault),
    field<&AppSettings::autoScroll>("autoScroll", kDefault, kDefault),
    field<&AppSettings::showConfidence>("showConfidence", kDefault, kDefault),
    field<&AppSettings::paperStyle>("paperStyle", kDefault, kDefault),
    field<&AppSettings::recentFiles>("recentFiles", kDefault, kDefault),
};
// The 7 in the text is written by hand and has to follow the number of entries in kFields.
constexpr json::Record<AppSettings> kRecord{"struct AppSettings", "struct AppSettings with 7 elements", kFields};

constexpr std::string_view kFileName = "settings.json";

// A HOME that is unset or empty falls through to the user database. Any failure there, including
// an entry too large for the buffer, gives nullopt.
std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    // pw_dir points into the local buffer, so it is copied into a path before the function
    // returns.
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// write may take fewer bytes than offered, so the rest is offered again: if 4096 of 5000 bytes go
// out, the next round starts with the remaining 904. An interrupted call is repeated and loses
// nothing.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base_core::publish::system_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// In these overloads the argument only selects the type; its value is not read.
std::span<const std::string_view> json_variant_names(ThemeSetting) { return kThemeNames; }
std::span<const std::string_view> json_variant_names(AccentSetting) { return kAccentNames; }
std::span<const std::string_view> json_variant_names(Locale) { return kLocaleNames; }
std::span<const std::string_view> json_variant_names(PaperStyle) { return kPaperNames; }

const json::Record<AppSettings>& json_record(const AppSettings*) { return kRecord; }

// The cast keeps the number, so both enums must list the languages in the same order.
arvel_kit::CatalogLanguage catalog_language(Locale locale) {
  return static_cast<arvel_kit::CatalogLanguage>(static_cast<std::uint8_t>(locale));
}

Locale locale_of(arvel_kit::CatalogLanguage language) {
  const std::uint8_t index = arvel_kit::language_index(language);
  // An index outside the known languages falls back to English instead of producing an invalid
  // enumerator.
  return index < arvel_kit::LANGUAGE_COUNT ? static_cast<Locale>(index) : Locale::en;
}

arvel_kit::ThemeRequest theme_request(const AppSettings& settings) {
  constexpr std::array<arvel_kit::Accent, 4> kAccents = {arvel_kit::Accent::Orange, arvel_kit::Accent::Teal,
                                                         arvel_kit::Accent::Blue, arvel_kit::Accent::Graphite};
  constexpr std::array<arvel_kit::Appearance, 3> kAppearances = {
      arvel_kit::Appearance::System, arvel_kit::Appearance::Light, arvel_kit::Appearance::Dark};
  // The enum values index the arrays directly, without a range check, so they must be declared
  // enumerators.
  return arvel_kit::theme::make_request(kAppearances[static_cast<std::size_t>(settings.theme)],
                                        kAccents[static_cast<std::size_t>(settings.accent)], true, false);
}

namespace settings {

std::optional<std::filesystem::path> settings_path() {
  std::filesystem::path config;
  // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask. With HOME
  // at /home/u and no XDG value, the result is /home/u/.config/kestrune/tamborix/settings.json.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (auto home = home_folder()) {
    config = *home / ".config";
  } else {
    return std::nullopt;
  }
  return config / "kestrune" / "tamborix" / kFileName;
}

std::string serialize(const AppSettings& settings) { return json::to_pretty(settings); }

std::expected<AppSettings, std::string> parse(std::string_view text) {
  auto read = json::from_text<AppSettings>(text);
  if (!read) return std::unexpected(text::fill("Settings file is malformed: {}", read.error()));
  return std::move(*read);
}

// Has three outcomes: settings, an error text, or an empty optional when there is no configuration
// folder or no file yet, so the caller can tell a first start from a broken file.
std::expected<std::optional<AppSettings>, std::string> load() {
  const auto path = settings_path();
  if (!path) return std::nullopt;
  const auto unreadable = [](int error) {
    return std::unexpected(text::fill("Could not read settings: {}", base_core::publish::system_text(error)));
  };
  const base_core::UniqueFd file(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return unreadable(errno);
  }
  std::string text;
  std::array<char, 8192> chunk{};
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk.data(), chunk.size());
    // Zero bytes mark the end of the file; an empty file therefore goes on to the parser as empty
    // text.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return unreadable(errno);  // a folder opens and fails here
    }
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
  if (!base_core::text::is_valid_utf8(text))
    return std::unexpected(std::string("Could not read settings: stream did not contain valid UTF-8"));
  auto parsed = parse(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return std::optional<AppSettings>(std::move(*parsed));
}

// The bytes go to a temporary file that is renamed over the target at the end, so a failed write
// leaves the old settings untouched. The temporary file is made in the target's own folder because
// a rename cannot cross file systems.
std::expected<void, std::string> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  // The guard removes the temporary file on every way out but the rename.
  auto temp = base_core::publish::ScopedTemporaryFile::create(folder.string(), ".tmbx-settings-", ".tmp");
  if (!temp) return std::unexpected(std::move(temp.error()));
  // Returning here destroys the guard, which deletes the partly written file.
  if (auto written = write_all(temp->fd(), bytes); !written) return written;
  if (auto committed = std::move(*temp).commit(path.string()); !committed)
    return std::unexpected(std::move(committed.error().text));
  // The rename has happened; a folder that cannot be flushed does not undo it.
  (void)base_core::publish::sync_parent_folder(path.string());
  return {};
}

std::expected<void, std::string> save(const AppSettings& settings) {
  const auto path = settings_path();
  // Having no folder is an error when saving, because the settings would be lost, whereas load
  // treats it as having none stored.
  if (!path) return std::unexpected(std::string("User configuration directory is unavailable"));
  return write_atomically(*path, serialize(settings));
}

}  // namespace settings
}  // namespace app::state
