#pragma once
// The updater's own settings, "updates.json": automatic checks, the time of
// the last check and the version an installation was started for. Several
// instances may run at once, so every change re-reads the file under an
// exclusive lock on "updates.lock" beside it and replaces it atomically.
// Errors are texts for the user.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace update_kit::prefs {

struct Prefs {
  bool automatic = true;
  std::uint64_t last_check = 0;  // Unix seconds, 0 = never
  std::optional<std::string> pending;

  bool operator==(const Prefs&) const = default;
};

inline constexpr std::uint64_t kCheckInterval = 86'400;

// "updates.json" under kestrune/<product> of the user configuration folder.
std::expected<std::filesystem::path, std::string> path(std::string_view product);
// A missing file reads as the defaults.
std::expected<Prefs, std::string> read(const std::filesystem::path& path);
// Compact JSON, keys in field order.
std::string serialize(const Prefs& prefs);

struct Checked {
  Prefs prefs;
  bool due = false;
};
// Records a check; an automatic one is due once a day and only while automatic checks are on.
std::expected<Checked, std::string> mark_checked(const std::optional<std::filesystem::path>& path,
                                                 std::string_view product, bool automatic);
// The same at a given time, for callers that own the clock.
std::expected<Checked, std::string> mark_checked(const std::optional<std::filesystem::path>& path,
                                                 std::string_view product, bool automatic, std::uint64_t now);
std::expected<Prefs, std::string> set_pending(const std::optional<std::filesystem::path>& path,
                                              std::string_view product, std::string_view version);
// Clears the pending version only when it is exactly this one.
std::expected<Prefs, std::string> clear_pending(const std::optional<std::filesystem::path>& path,
                                                std::string_view product, std::string_view version);
std::expected<Prefs, std::string> set_automatic(const std::optional<std::filesystem::path>& path,
                                                std::string_view product, bool automatic);

struct Loaded {
  Prefs prefs;
  std::optional<std::string> cleared;  // a pending version that the running one has reached
};
std::expected<Loaded, std::string> load_for_dialog(std::string_view product, std::string_view running_version);

// Whole seconds since the Unix epoch; 0 before it.
std::uint64_t unix_now();

}  // namespace update_kit::prefs
