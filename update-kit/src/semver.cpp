/*
 * Parses version text into three core numbers, a pre-release part and a build part, and puts two
 * versions in order. Parsing cuts the optional parts off the end first and checks them, then
 * splits what remains at its dots. The ordering goes from the core numbers to the pre-release and
 * last to the build part, and relies on both parts having the form that parsing enforces.
 */
#include "update_kit/semver.hpp"

#include <charconv>

namespace update_kit::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
// True for an empty string as well, so number() tests for that separately.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// A core number: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t v = 0;
  // Too large a value is an error, not a wrap: 18446744073709551616 is refused.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Dot-separated non-empty identifiers; pre-release numbers have no leading zero.
bool identifiers(std::string_view s, bool pre) {
  if (s.empty()) return false;
  std::size_t at = 0;
  while (true) {
    const std::size_t dot = s.find('.', at);
    const std::string_view id = s.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (id.empty()) return false;
    for (char c : id)
      if (!is_ident_char(c)) return false;
    // "rc.01" is refused, while "rc.0" and "rc.01a" pass; in a build part "01" is allowed.
    if (pre && id.size() > 1 && id.front() == '0' && all_digits(id)) return false;
    if (dot == std::string_view::npos) return true;
    // After a trailing dot the next round finds an empty identifier, so "rc." is refused.
    at = dot + 1;
  }
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) {
    // Numerically; build identifiers may carry leading zeros, so strip them first.
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // With leading zeros gone, the longer number is the larger: "9" sorts before "10". Nothing is
    // converted, so numbers of any length work.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier sorts before one with letters: "1" before "alpha".
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  while (true) {
    // False sorts before true, so the side that has run out is the lesser and two empty sides are
    // equal.
    if (a.empty() || b.empty()) return !a.empty() <=> !b.empty();
    const std::size_t da = a.find('.');
    const std::size_t db = b.find('.');
    if (auto c = compare_identifier(a.substr(0, da), b.substr(0, db)); c != 0) return c;
    a = da == std::string_view::npos ? std::string_view() : a.substr(da + 1);
    b = db == std::string_view::npos ? std::string_view() : b.substr(db + 1);
    // When one list is the start of the other, the shorter sorts first: "alpha" before "alpha.1".
    if (a.empty() != b.empty()) return !a.empty() <=> !b.empty();
  }
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
  Version v;
  // The build part goes first because it may hold dashes: in "1.0.0+a-b" the dash starts no
  // pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!identifiers(v.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!identifiers(v.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const std::size_t d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  const std::size_t d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  const auto major = number(text.substr(0, d1));
  const auto minor = number(text.substr(d1 + 1, d2 - d1 - 1));
  const auto patch = number(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release sorts after its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // The build part counts as the last tie-break: "1.0.0" sorts before "1.0.0+1", and two versions
  // are equal just when all parts are.
  return compare_identifiers(a.build, b.build);
}

}  // namespace update_kit::semver
