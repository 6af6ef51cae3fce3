/*
 * Checks the UTF-8 helpers on well-formed, truncated, overlong and out-of-range input, along with
 * placeholder filling and the escaping of names for display. Decoding and encoding are tested as a
 * round trip, and the validity check is also run on repaired and escaped output.
 */
#include "base_core/text.hpp"

#include <gtest/gtest.h>

namespace text = base_core::text;

namespace {

TEST(Text, TrimsUnicodeWhiteSpace) {
  // Trimming has to go by whole code points: the zero-width space E2 80 8B shares its first two
  // bytes with the em space E2 80 83, yet it stays.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"  1/8t \t", "1/8t"},
      {"\xE3\x80\x80word\xC2\xA0", "word"},        // ideographic space, no-break space
      {"\xE2\x80\x83 a b \xE2\x80\xA8", "a b"},    // em space, line separator
      {"   ", ""},
      {"", ""},
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},    // zero-width space is not white space
      {" \xFF ", "\xFF"},                          // invalid bytes are kept
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << c.in;
}

TEST(Text, LossyUtf8ReplacesEachMaximalBadSubsequence) {
  // A cut-off prefix that is valid so far counts as one bad sequence, so E2 82 gives one U+FFFD.
  // ED A0 80 gives three, as A0 can't follow ED and each byte then fails alone.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                          // truncated 3-byte sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate: each byte replaced
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},              // 4-byte character kept
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::lossy_utf8(c.in), c.out);
    EXPECT_TRUE(text::is_valid_utf8(text::lossy_utf8(c.in)));
  }
  EXPECT_FALSE(text::is_valid_utf8("\xC3"));
}

TEST(Text, DecodesAndEncodesOneCodePoint) {
  const struct {
    std::string_view in;
    char32_t code_point;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9x", 0xE9, 2, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xF0\x9F\x8E\xB5", 0x1F3B5, 4, true},
      {"\xC0\x80", 0xFFFD, 1, false},  // overlong
      {"\xE2\x82", 0xFFFD, 2, false},  // truncated
      {"\xF8\x80\x80\x80", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    const text::Decoded d = text::decode(c.in, 0);
    EXPECT_EQ(d.code_point, c.code_point) << c.in;
    EXPECT_EQ(d.length, c.length) << c.in;
    EXPECT_EQ(d.valid, c.valid) << c.in;
    // U+FFFD would encode as EF BF BD, not as the bytes read, so the round trip holds just for
    // valid input.
    if (!c.valid) continue;
    std::string out;
    text::append_utf8(out, d.code_point);
    EXPECT_EQ(out, c.in.substr(0, c.length));
  }
}

TEST(Text, FillsPlaceholdersInOrder) {
  EXPECT_EQ(text::fill("got {}/{}", 3, 6), "got 3/6");
  EXPECT_EQ(text::fill("{} and {}", std::string("a"), "b"), "a and b");
  EXPECT_EQ(text::fill("no placeholder"), "no placeholder");
  // std::uint8_t is usually a character type, yet it must be printed as a number.
  EXPECT_EQ(text::fill("{}", static_cast<std::uint8_t>(200)), "200");
}

}  // namespace

TEST(Text, ShownNamesAreEscapedAndCut) {
  using base_core::text::shown;
  // Control characters and invalid bytes become hex escapes, with U+0085 giving one for each of
  // its two bytes. A backslash is doubled, so that a literal one can't be taken for an escape. The
  // default cut falls after 80 characters; exactly 80 stay whole, without an ellipsis.
  const struct {
    std::string raw;
    std::string out;
  } cases[] = {
      {"Take 1 (final).wav", "Take 1 (final).wav"},
      {"caf\xc3\xa9.wav", "caf\xc3\xa9.wav"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\x7f", "tab\\x09here\\x7F"},
      {"c1 \xc2\x85", "c1 \\xC2\\x85"},
      {"cp437 \x82t\xe9", "cp437 \\x82t\\xE9"},
      {"back\\slash", "back\\\\slash"},
      {std::string(65535, 'n'), std::string(80, 'n') + "\xe2\x80\xa6"},
      {std::string(80, 'n'), std::string(80, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.raw), c.out) << c.raw.substr(0, 20);
  // The limit counts characters, not bytes: two of the three two-byte characters are kept.
  EXPECT_EQ(shown("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9\xe2\x80\xa6");
  EXPECT_TRUE(base_core::text::is_valid_utf8(shown("\xff\xfe\x80 \xed\xa0\x80")));
}
