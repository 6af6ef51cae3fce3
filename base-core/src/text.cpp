/*
 * Handles text that may or may not be valid UTF-8. decode() reads one sequence and reports how
 * many bytes to step over, valid or not; trim(), is_valid_utf8(), lossy_utf8() and shown() walk a
 * string by adding that length, so it must never be 0. The other functions encode code points,
 * fill "{}" patterns, ignore ASCII case and put system errors into words.
 */
#include "base_core/text.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace base_core::text {

// i must be less than s.size(). A failed sequence reports the bytes that were still good, so
// decoding resumes at the offending one: E2 82 41 gives length 2, then "A".
Decoded decode(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // The tighter bounds hold for the second byte alone. Without them E0 and F0 would allow
    // overlong forms, ED surrogates, and F4 values above 10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t k = i + 1;
  for (std::size_t n = 0; n < need; ++n, ++k) {
    if (k >= s.size()) return {0xFFFD, k - i, false};
    const std::uint8_t b = byte(k);
    if (b < lo || b > hi) return {0xFFFD, k - i, false};
    lo = 0x80;
    hi = 0xBF;
    // For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

void append_utf8(std::string& out, char32_t c) {
  auto put = [&out](char32_t v) { out.push_back(static_cast<char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    // 0xE9 becomes C3 A9.
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim(std::string_view s) {
  // Here first == s.size() means that nothing but space has been seen. Other characters move end
  // past themselves, so inner spaces stay: " a b " finishes with first 1 and end 4. Invalid bytes
  // count as text.
  std::size_t first = s.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    const bool space = d.valid && is_unicode_space(d.code_point);
    if (!space) {
      if (first == s.size()) first = i;
      end = i + d.length;
    }
    i += d.length;
  }
  if (first == s.size()) return s.substr(0, 0);
  return s.substr(first, end - first);
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      // One U+FFFD stands for the whole failed sequence, not for each of its bytes.
      out.append("\xEF\xBF\xBD");
    }
    i += d.length;
  }
  return out;
}

namespace detail {
// Copies the pattern up to its next "{}" and moves past it.
void fill_step(std::string& out, std::string_view& rest) {
  const std::size_t at = rest.find("{}");
  // With no placeholder left the rest is copied and emptied, so another call adds nothing.
  if (at == std::string_view::npos) {
    out.append(rest);
    rest = {};
    return;
  }
  out.append(rest.substr(0, at));
  rest.remove_prefix(at + 2);
}
}  // namespace detail

std::string shown(std::string_view raw, std::size_t max_chars) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(std::min(raw.size(), max_chars) + 8);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < raw.size();) {
    // The limit counts decoded characters, not output bytes. A string of exactly max_chars ends
    // the loop first and gets no ellipsis.
    if (chars == max_chars) {
      out += "\u2026";
      break;
    }
    const Decoded d = decode(raw, i);
    const bool control = d.code_point < 0x20 || (d.code_point >= 0x7F && d.code_point <= 0x9F);
    if (!d.valid || control) {
      // Escapes are written per byte: U+0085 becomes \xC2\x85 but counts as one character.
      // Doubling a real backslash keeps it apart from these.
      for (std::size_t k = i; k < i + d.length; ++k) {
        const auto b = static_cast<unsigned char>(raw[k]);
        out += "\\x";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15U]);
      }
    } else if (d.code_point == '\\') {
      out += "\\\\";
    } else {
      out.append(raw.substr(i, d.length));
    }
    i += d.length;
    ++chars;
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string system_text(int error) { return std::system_category().message(error); }

}  // namespace base_core::text
