/*
 * Pins down the json module's exact output and error texts. Floats must print in a short form that
 * reads back to the same value, and the writer must indent, escape and stop at its size limit. The
 * parser is held to number kinds, repeated keys, a byte budget and a nesting limit, and the typed
 * readers to messages that describe the value they refuse. Most checks turn text into a Value with
 * parse_ok() or a Value into text with pretty().
 */
#include "base_core/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace json = base_core::json;

namespace {

// A failed parse is recorded and a default Value returned, so the calling test runs on.
// ASSERT_TRUE cannot be used here, as it needs a function returning void.
json::Value parse_ok(std::string_view text, json::ParseOptions options = {}) {
  auto v = json::parse(text, options);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error());
  return v ? *v : json::Value();
}

std::string pretty(const json::Value& v, std::string_view indent = "  ") {
  std::string out;
  json::write_value_pretty(v, out, indent);
  return out;
}

// The expected texts fix where exponents begin: 1e12F is written out and 1e13F is not, while for
// double the step lies between 1e15 and 1e16. Whole numbers keep their ".0", and -0.0F keeps its
// sign.
TEST(JsonFloat, ShortestRoundTripText) {
  const struct {
    float in;
    const char* out;
  } f32_cases[] = {
      {1.0F, "1.0"},          {0.62F, "0.62"},     {0.85F, "0.85"},      {-0.0F, "-0.0"},   {0.0F, "0.0"},
      {106.0F, "106.0"},      {0.1F, "0.1"},       {1e13F, "1.0e13"},      {1e12F, "1000000000000.0"},
      {123456.79F, "123456.79"}, {1.5e-7F, "1.5e-7"}, {0.0001F, "0.0001"}, {3.4028235e38F, "3.4028235e38"},
  };
  // 0.62F has to be formatted as a float; widened to double first, it would show as
  // 0.6200000047683716.
  for (const auto& c : f32_cases) EXPECT_EQ(json::format_f32(c.in), c.out);
  const struct {
    double in;
    const char* out;
  } f64_cases[] = {
      {1.0, "1.0"},      {0.1, "0.1"},         {566.0377358490566, "566.0377358490566"},
      {1e16, "1.0e16"},    {1e15, "1000000000000000.0"}, {5e-324, "5e-324"}, {-2.5e-5, "-0.000025"},
      {44100.0, "44100.0"},
  };
  for (const auto& c : f64_cases) EXPECT_EQ(json::format_f64(c.in), c.out);
}

TEST(JsonFloat, EveryTextReadsBackExactly) {
  // 16777217 is 2^24 + 1, which a float rounds to 16777216; 1e-45F gives the smallest subnormal,
  // and 9.999999e-5F lies just below 0.0001.
  const float awkward[] = {0.62F, 1.0F / 3.0F, 16777217.0F, 1e-45F, 9.999999e-5F, 2.2250738e-38F, 123.456F};
  for (float f : awkward) {
    auto v = parse_ok(json::format_f32(f));
    auto back = json::read_f32(v);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, f) << json::format_f32(f);
  }
  const double doubles[] = {0.1 + 0.2, 1e300, 4.9e-324, 123456789012345678.0, -1.0 / 7.0};
  for (double d : doubles) {
    auto v = parse_ok(json::format_f64(d));
    EXPECT_EQ(*json::read_f64(v), d) << json::format_f64(d);
  }
}

TEST(JsonWriter, PrettyLayout) {
  // Keys are set as b, a and as list, inner, x, yet come out sorted. Empty containers stay on one
  // line, and NaN, which JSON cannot express, becomes null.
  json::Object inner;
  inner.set("b", json::Value(json::Array{}));
  inner.set("a", json::Value(json::Object{}));
  json::Object root;
  root.set("list", json::Value(json::Array{json::Value(1), json::Value(-2), json::Value(true), json::Value(nullptr)}));
  root.set("inner", json::Value(inner));
  root.set("x", json::Value(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(pretty(json::Value(root)),
            "{\n"
            "  \"inner\": {\n"
            "    \"a\": {},\n"
            "    \"b\": []\n"
            "  },\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"x\": null\n"
            "}");
  EXPECT_EQ(pretty(json::Value(json::Object{})), "{}");
  EXPECT_EQ(pretty(json::Value(json::Array{json::Value(1)}), "\t"), "[\n\t1\n]");
  EXPECT_EQ(pretty(json::Value("s")), "\"s\"");
}

// A deeply nested value grows hundredfold when indented; the writer stops
// at its limit instead of building all of it.
TEST(JsonWriter, StopsAtItsLimit) {
  // The thousand zeros end up 101 levels deep. Each takes 202 spaces of indent plus about three
  // more bytes, so the text is some 205,000 bytes long, above the 200,000 asserted below.
  json::Value nested(json::Array(1000, json::Value(0)));
  for (int i = 0; i < 100; ++i) nested = json::Value(json::Array{nested});
  std::string whole;
  json::Writer(whole).value(nested);
  ASSERT_GT(whole.size(), 200'000U);
  // The last limit is a single byte short, which must still count as an overflow.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{1000}, whole.size() - 1}) {
    std::string out;
    json::Writer w(out, "  ", limit);
    w.value(nested);
    EXPECT_TRUE(w.overflowed()) << limit;
    // The text may run past the limit by up to 256 bytes, enough for a newline and the deepest
    // indent of 202 spaces.
    EXPECT_LE(out.size(), limit + 256) << limit;
  }
  std::string exact;
  json::Writer w(exact, "  ", whole.size());
  w.value(nested);
  EXPECT_FALSE(w.overflowed());
  EXPECT_EQ(exact, whole);
}

TEST(JsonWriter, StringEscaping) {
  // The input is a string_view because one case holds a NUL byte, where a C string would end.
  const struct {
    std::string_view in;
    const char* out;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/", "\"\x7f/\""},                 // DEL and slash pass through
      {"Zadov \xC3\xA9 \xE2\x80\xA8", "\"Zadov \xC3\xA9 \xE2\x80\xA8\""},  // non-ASCII as UTF-8 bytes
  };
  for (const auto& c : cases) {
    std::string out;
    json::append_string_literal(out, c.in);
    EXPECT_EQ(out, c.out);
    auto back = json::parse(out);
    ASSERT_TRUE(back.has_value()) << out;
    EXPECT_EQ(*back->if_string(), c.in);
  }
}

TEST(JsonParse, KeepsNumbersAsReadAndKeysSorted) {
  // big is 2^64 - 1, the largest u64; huge is one more and turns into a float. c is whole in value
  // but written with a point, so it stays a float.
  auto v = parse_ok(R"({"b": 1, "a": -1, "c": 1.0, "big": 18446744073709551615, "huge": 18446744073709551616})");
  const json::Object& o = *v.if_object();
  ASSERT_EQ(o.size(), 5U);
  EXPECT_EQ(o.members[0].key, "a");
  EXPECT_EQ(*o.find("a")->if_negative(), -1);
  EXPECT_EQ(*o.find("b")->if_unsigned(), 1U);
  EXPECT_NE(o.find("c")->if_float(), nullptr);
  EXPECT_EQ(*o.find("big")->if_unsigned(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_NE(o.find("huge")->if_float(), nullptr);  // beyond u64: a float
  // Byte order, upper case first.
  auto w = parse_ok(R"({"b": 0, "a": 0, "A": 0})");
  EXPECT_EQ(w.if_object()->members[0].key, "A");
  EXPECT_EQ(w.if_object()->members[1].key, "a");
}

TEST(JsonParse, RepeatedKeysKeepTheLastAndAreRecordedOnRequest) {
  auto plain = parse_ok(R"({"k": 1, "k": 2})");
  EXPECT_EQ(*plain.if_object()->find("k")->if_unsigned(), 2U);
  EXPECT_TRUE(plain.if_object()->repeated.empty());
  // k comes three times yet is recorded once, and its last value, 3, wins.
  auto strict = parse_ok(R"({"k": 1, "j": 0, "k": 2, "k": 3})", {.record_repeated_keys = true});
  EXPECT_EQ(*strict.if_object()->find("k")->if_unsigned(), 3U);
  EXPECT_EQ(strict.if_object()->repeated, std::vector<std::string>{"k"});
}

// 400,000 keys, each given twice: a check that scans the object per key takes
// minutes here and meets the test timeout; a linear one takes well under a second.
TEST(JsonParse, ManyRepeatedKeysAreRecordedOnce) {
  constexpr std::size_t kKeys = 400'000;
  std::string text = "{";
  // The second round repeats the full set of keys with the value 1, which the check on k12345
  // reads back.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < kKeys; ++i) {
      // The size is 1 while the text is just the opening brace, so the first pair goes without a
      // comma.
      if (text.size() > 1) text += ',';
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(round);
    }
  }
  text += '}';
  auto v = json::parse(text, {.record_repeated_keys = true});
  ASSERT_TRUE(v.has_value()) << v.error();
  const json::Object& o = *v->if_object();
  EXPECT_EQ(o.size(), kKeys);
  EXPECT_EQ(o.repeated.size(), kKeys);
  // Sorted means byte order, not numeric order: "k10" comes before "k2".
  EXPECT_TRUE(std::is_sorted(o.repeated.begin(), o.repeated.end()));
  EXPECT_TRUE(o.is_repeated("k399999"));
  EXPECT_FALSE(o.is_repeated("k400000"));
  EXPECT_EQ(*o.find("k12345")->if_unsigned(), 1U);
}

TEST(JsonParse, ValuesAreHeldToTheirByteBudget) {
  std::string zeros = "[";
  for (int i = 0; i < 100000; ++i) zeros += i ? ",0" : "0";
  zeros += ']';
  const std::string long_string = "\"" + std::string(100000, 'x') + "\"";
  // A member block of four is taken with the first key.
  const std::size_t one_member = 4 * sizeof(json::Member) + sizeof(json::Value);
  struct Case {
    const char* name;
    std::string text;
    std::size_t budget;
    bool ok;
  };
  // A budget for the bare elements or the bare characters falls short, as more than those is
  // counted. The key cases sit on the border: the eight bytes of "abcdefgh" fit in one_member + 8
  // and miss by one in one_member + 7.
  const Case cases[] = {
      {"many small values within", zeros, std::size_t{16} << 20, true},
      {"many small values beyond", zeros, 100000 * sizeof(json::Value), false},
      {"long string within", long_string, 2 * 100000 + sizeof(json::Value), true},
      {"long string beyond", long_string, 100000, false},
      {"key within", R"({"abcdefgh": 0})", one_member + 8, true},
      {"key beyond", R"({"abcdefgh": 0})", one_member + 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = json::parse(c.text, {.max_value_bytes = c.budget});
    EXPECT_EQ(v.has_value(), c.ok);
    if (!v) {
      EXPECT_EQ(v.error(), "the JSON text's values need more than " + std::to_string(c.budget) + " bytes");
    }
  }
}

TEST(JsonParse, RefusesBadText) {
  // "1 2" and "{} x" go on after a complete value, \xFF is not UTF-8, 1e999 is beyond a double,
  // and [01] has a leading zero.
  const char* bad[] = {"", "{", "[1,]", "{\"a\" 1}", "nul", "1 2", "{} x", "\"\xFF\"", "1e999", "[01]"};
  for (const char* t : bad) {
    auto v = json::parse(t);
    EXPECT_FALSE(v.has_value()) << t;
    if (!v) {
      // Errors must not carry the "[json.exception" tag that nlohmann/json puts in front of its
      // messages.
      EXPECT_EQ(v.error().find("[json.exception"), std::string::npos) << v.error();
    }
  }
  EXPECT_TRUE(json::parse("  {}  \n").has_value());
}

TEST(JsonParse, DeepNestingIsRefusedNotACrash) {
  // Unbounded recursion could run out of stack on 100000 open brackets. The 100 levels further
  // down must still pass, so the limit has to lie in between.
  std::string deep(100000, '[');
  auto v = json::parse(deep);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), "recursion limit exceeded");
  std::string ok = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(json::parse(ok).has_value());
}

TEST(JsonRead, PrimitiveMessages) {
  // Generic because the readers return different value types; "ok" makes an unexpected success
  // show up as a text mismatch.
  const auto err = [](auto r) { return r.has_value() ? std::string("ok") : r.error(); };
  EXPECT_EQ(err(json::read_u64(parse_ok("-1"))), "invalid value: integer `-1`, expected u64");
  // A float is the wrong type for u32 even when it is whole, while 4294967296, which is 2^32, is
  // an integer out of range.
  EXPECT_EQ(err(json::read_u32(parse_ok("44100.0"))), "invalid type: floating point `44100.0`, expected u32");
  EXPECT_EQ(err(json::read_u32(parse_ok("4294967296"))), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(err(json::read_u8(parse_ok("300"))), "invalid value: integer `300`, expected u8");
  // The parser has already made a float of 2^64, hence a type error and not a range error.
  EXPECT_EQ(err(json::read_u64(parse_ok("18446744073709551616"))),
            "invalid type: floating point `1.8446744073709552e19`, expected u64");
  EXPECT_EQ(err(json::read_f32(parse_ok("\"1\""))), "invalid type: string \"1\", expected f32");
  EXPECT_EQ(err(json::read_bool(parse_ok("null"))), "invalid type: null, expected a boolean");
  EXPECT_EQ(err(json::read_string(parse_ok("[1]"))), "invalid type: sequence, expected a string");
  EXPECT_EQ(err(json::read_map(parse_ok("false"))), "invalid type: boolean `false`, expected a map");
  // The largest float is about 3.4028235e38, so 1e39 is refused instead of becoming infinity,
  // while 3.4e38 passes.
  EXPECT_EQ(err(json::read_f32(parse_ok("1e39"))), "invalid value: floating point `1.0e39`, expected f32");
  EXPECT_EQ(err(json::read_f32(parse_ok("-1e39"))), "invalid value: floating point `-1.0e39`, expected f32");
  EXPECT_EQ(*json::read_f32(parse_ok("3.4e38")), 3.4e38F);
  EXPECT_EQ(*json::read_f32(parse_ok("1")), 1.0F);
  EXPECT_EQ(*json::read_f64(parse_ok("-3")), -3.0);
}

TEST(JsonRead, VariantForms) {
  // read_variant answers with an index into this list, so "midi" reads as 2.
  constexpr std::string_view names[] = {"audio_mix", "drum_stem", "midi", "rhythm_events"};
  const auto read = [&](std::string_view text) {
    auto r = json::read_variant(parse_ok(text), names);
    return r ? std::to_string(*r) : r.error();
  };
  // A variant is given as a string or as a map with one key whose value is null; upper and lower
  // case differ.
  EXPECT_EQ(read(R"("midi")"), "2");
  EXPECT_EQ(read(R"({"midi": null})"), "2");
  EXPECT_EQ(read(R"("MIDI")"), "unknown variant `MIDI`, expected one of `audio_mix`, `drum_stem`, `midi`, `rhythm_events`");
  EXPECT_EQ(read(R"({"midi": null, "audio_mix": null})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(read(R"({})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(read(R"({"midi": 1})"), "invalid type: integer `1`, expected unit variant");
  EXPECT_EQ(read("3"), "invalid type: integer `3`, expected string or map");
  // With two names the message joins them by "or" and drops "one of".
  constexpr std::string_view two[] = {"a", "b"};
  EXPECT_EQ(json::read_variant(json::Value("c"), two).error(), "unknown variant `c`, expected `a` or `b`");
}

}  // namespace
