#pragma once
// Text helpers over UTF-8 byte strings.

#include <concepts>
#include <string>
#include <string_view>

namespace base_core::text {

// One UTF-8 sequence.
struct Decoded {
  char32_t code_point;  // U+FFFD for an ill-formed sequence
  std::size_t length;   // bytes consumed; for an ill-formed sequence, its maximal subpart
  bool valid;
};

// Decodes the UTF-8 sequence at s[i] (i < s.size()).
Decoded decode(std::string_view s, std::size_t i);

// Appends the UTF-8 bytes of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// Whether a code point has the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// Removes leading and trailing Unicode white space from a UTF-8 text.
std::string_view trim(std::string_view s);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Converts bytes to UTF-8, replacing each maximal ill-formed subsequence by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Text from outside (a name read from a file) as a message shows it: valid
// UTF-8 with every control character, NUL and ill-formed byte written as
// \xNN and a backslash as \\, cut after `max_chars` characters with "…".
std::string shown(std::string_view raw, std::size_t max_chars = 80);

// ASCII letters to lower case; every other byte unchanged.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The system's text for an errno value.
std::string system_text(int error);

namespace detail {
inline void append_arg(std::string& out, std::string_view s) { out.append(s); }
inline void append_arg(std::string& out, const std::string& s) { out.append(s); }
inline void append_arg(std::string& out, const char* s) { out.append(s); }
template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>)
void append_arg(std::string& out, I v) {
  out.append(std::to_string(v));
}
void fill_step(std::string& out, std::string_view& rest);
}  // namespace detail

// Fills the "{}" placeholders of a message template in order.
template <class... Args>
std::string fill(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(Args));
  std::string_view rest = pattern;
  ((detail::fill_step(out, rest), detail::append_arg(out, args)), ...);
  out.append(rest);
  return out;
}

}  // namespace base_core::text
