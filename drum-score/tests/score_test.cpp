/*
 * Checks the score's repair rules, its timing and note lookups, and its JSON form. The first group
 * normalises scores with out-of-range values and looks at what each field becomes and in which
 * order the hits end up. The JSON group pins exact error texts and output layout, so a changed
 * field name, field order or default shows up here. It also fixes the split of duties: reading
 * keeps odd values as they are, normalising repairs them, and writing replaces only non-finite
 * floats.
 */
#include "drum_score/score.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ds = drum_score;
namespace json = base_core::json;
using ds::DrumArticulation;
using ds::DrumKitPiece;

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Velocity is set to a valid 100, so a test that changes one field sees only that field repaired.
ds::DrumScoreEvent hit(std::string id, std::uint64_t at, DrumKitPiece piece = DrumKitPiece::snare,
                       std::uint64_t length = 90) {
  ds::DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = at;
  e.durationMs = length;
  e.piece = piece;
  e.velocity = 100;
  return e;
}

TEST(ScoreNormalize, TempoAndMetre) {
  // Infinities go to 120, not to the limits 20 and 320; only finite tempos are clamped.
  const struct {
    float tempo, want;
  } tempos[] = {{kNaNf, 120}, {kInff, 120}, {-kInff, 120}, {10, 20}, {400, 320}, {106, 106}};
  for (const auto& c : tempos) {
    ds::DrumScore s;
    s.tempoBpm = c.tempo;
    ds::normalize(s);
    EXPECT_EQ(s.tempoBpm, c.want) << c.tempo;
  }
  const struct {
    // Columns are the given metre, then the expected one. 5/1 and 3/128 are the ends of the valid
    // denominators, and 255 is the largest byte that is not a power of two.
    std::uint8_t n, d, want_n, want_d;
  } metres[] = {{0, 4, 4, 4}, {3, 0, 4, 4}, {7, 6, 4, 4}, {7, 8, 7, 8}, {5, 1, 5, 1}, {3, 128, 3, 128}, {3, 255, 4, 4}};
  for (const auto& c : metres) {
    ds::DrumScore s;
    s.timeSignature = {c.n, c.d};
    ds::normalize(s);
    EXPECT_EQ(s.timeSignature, (ds::TimeSignature{c.want_n, c.want_d})) << int(c.n) << "/" << int(c.d);
  }
}

TEST(ScoreNormalize, EmptyScoreKeepsItsLength) {
  ds::DrumScore s;
  // No hit supports this length, so it would be lost if the empty case took the latest end, 0, as
  // the duration.
  s.durationMs = 8571;
  EXPECT_EQ(ds::normalize(s), 0U);
  EXPECT_EQ(s.durationMs, 8571U);
}

TEST(ScoreNormalize, ClampsHitFields) {
  // Each pair is the given value and the repaired one. An infinite confidence becomes 0, not 1,
  // because the finite test comes before the clamp.
  const struct {
    std::uint64_t length, want_length;
    std::uint8_t velocity, want_velocity;
    float confidence, want_confidence;
  } cases[] = {
      {0, 1, 0, 1, kNaNf, 0.0F},      {20000, 10000, 200, 127, -0.5F, 0.0F},
      {10000, 10000, 127, 127, 1.7F, 1.0F}, {90, 90, 64, 64, 0.5F, 0.5F}, {5, 5, 1, 1, kInff, 0.0F},
  };
  for (const auto& c : cases) {
    ds::DrumScore s;
    auto e = hit("h", 0, DrumKitPiece::kick, c.length);
    e.velocity = c.velocity;
    e.confidence = c.confidence;
    s.events.push_back(e);
    ds::normalize(s);
    EXPECT_EQ(s.events[0].durationMs, c.want_length);
    EXPECT_EQ(s.events[0].velocity, c.want_velocity);
    EXPECT_EQ(s.events[0].confidence, c.want_confidence);
  }
}

TEST(ScoreNormalize, SortsByTimePieceThenIdBytes) {
  ds::DrumScore s;
  // The start decides first, so "late" at 5 leads although crash is a later piece. At 10 the kick
  // comes before the snares, which are then ordered by id bytes: "hit-10" before "hit-1x" because
  // '0' is below 'x', and both before "hit-2".
  s.events = {hit("hit-2", 10), hit("hit-10", 10), hit("b", 10, DrumKitPiece::kick), hit("hit-1", 10),
              hit("late", 5, DrumKitPiece::crash), hit("hit-1x", 10)};
  ds::normalize(s);
  std::vector<std::string> ids;
  for (const auto& e : s.events) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"late", "b", "hit-1", "hit-10", "hit-1x", "hit-2"}));
}

TEST(ScoreNormalize, EqualKeysKeepTheirOrder) {
  ds::DrumScore s;
  auto a = hit("same", 0);
  // Velocity is not part of the sort key, so 1 and 2 mark which hit came first.
  a.velocity = 1;
  auto b = hit("same", 0);
  b.velocity = 2;
  s.events = {a, b};
  ds::normalize(s);
  EXPECT_EQ(s.events[0].velocity, 1);
  EXPECT_EQ(s.events[1].velocity, 2);
}

TEST(ScoreNormalize, LengthCoversTheLatestEnd) {
  ds::DrumScore s;
  s.durationMs = 1000;
  s.events = {hit("a", 1400, DrumKitPiece::snare, 100)};
  EXPECT_EQ(ds::normalize(s), 1500U);
  EXPECT_EQ(s.durationMs, 1500U);

  // A stated length beyond the last hit is kept, yet the return value is still the hit's end.
  ds::DrumScore longer;
  longer.durationMs = 5000;
  longer.events = {hit("a", 1400, DrumKitPiece::snare, 100)};
  EXPECT_EQ(ds::normalize(longer), 1500U);
  EXPECT_EQ(longer.durationMs, 5000U);

  ds::DrumScore edge;
  // The sum would wrap round to 499 in plain 64-bit arithmetic; it has to stop at the maximum
  // instead.
  edge.events = {hit("a", kMax, DrumKitPiece::snare, 500)};
  EXPECT_EQ(ds::normalize(edge), kMax);
  EXPECT_EQ(edge.durationMs, kMax);
}

TEST(Score, GeneralMidiNotes) {
  // Some rows pair a piece with an articulation that must not matter: a choked closed hat stays
  // 42, a crash with bell stays 49, and a high tom with rimshot stays 50.
  const struct {
    DrumKitPiece piece;
    DrumArticulation art;
    int note;
  } cases[] = {
      {DrumKitPiece::kick, DrumArticulation::normal, 36},       {DrumKitPiece::snare, DrumArticulation::rimshot, 37},
      {DrumKitPiece::snare, DrumArticulation::side_stick, 37},  {DrumKitPiece::snare, DrumArticulation::ghost, 38},
      {DrumKitPiece::closed_hat, DrumArticulation::choke, 42},  {DrumKitPiece::open_hat, DrumArticulation::normal, 46},
      {DrumKitPiece::pedal_hat, DrumArticulation::normal, 44},  {DrumKitPiece::ride, DrumArticulation::bell, 53},
      {DrumKitPiece::ride, DrumArticulation::accent, 51},       {DrumKitPiece::crash, DrumArticulation::bell, 49},
      {DrumKitPiece::low_tom, DrumArticulation::normal, 45},    {DrumKitPiece::mid_tom, DrumArticulation::normal, 47},
      {DrumKitPiece::high_tom, DrumArticulation::rimshot, 50},
  };
  for (const auto& c : cases) EXPECT_EQ(ds::gm_note(c.piece, c.art), c.note) << ds::name_of(c.piece);
}

TEST(Score, ValidateTimeSignature) {
  // The message repeats the refused numbers, so the caller sees 3/6 and not a repaired metre.
  EXPECT_EQ(ds::validate_time_signature(3, 6).error(),
            "time signature must use a positive numerator and power-of-two denominator, got 3/6");
  EXPECT_FALSE(ds::validate_time_signature(0, 4).has_value());
  EXPECT_EQ(*ds::validate_time_signature(12, 8), (ds::TimeSignature{12, 8}));
  // The counter is an int because a uint8_t would never reach 256 and the loop would not end. The
  // expected value uses a different bit test from the code, so the two check each other.
  for (int d = 0; d < 256; ++d) {
    const bool power = d != 0 && (d & (d - 1)) == 0;
    EXPECT_EQ(ds::is_valid_denominator(static_cast<std::uint8_t>(d)), power) << d;
  }
}

TEST(Score, BarDuration) {
  ds::DrumScore s;
  // Four quarter notes of 500 ms each.
  EXPECT_EQ(ds::bar_duration(s), (std::pair<std::uint8_t, double>{4, 2000.0}));
  s.timeSignature = {6, 8};
  EXPECT_EQ(ds::bar_duration(s).second, 1500.0);
  s.tempoBpm = kNaNf;
  // Same as at 120 BPM, since a NaN tempo is timed as 120 without normalising the score first.
  EXPECT_EQ(ds::bar_duration(s).second, 1500.0);
  s.timeSignature = {4, 0};  // never divides by zero
  EXPECT_TRUE(std::isfinite(ds::bar_duration(s).second));
}

TEST(Score, DefaultScoreAndClones) {
  const ds::DrumScore d = ds::default_score();
  EXPECT_EQ(d.title, "Untitled groove");
  EXPECT_EQ(d.tempoBpm, 120.0F);
  EXPECT_EQ(d.timeSignature, (ds::TimeSignature{4, 4}));
  EXPECT_TRUE(d.events.empty());
  EXPECT_EQ(d.durationMs, 0U);
  std::vector<ds::DrumScoreEvent> events = {hit("a", 1), hit("b", 2)};
  auto copy = ds::clone_events(events);
  // Changing the source after cloning shows that the copy has its own strings.
  events[0].id = "changed";
  EXPECT_EQ(copy[0].id, "a");
  EXPECT_EQ(copy[1], events[1]);
}

TEST(Score, LengthBound) {
  ds::DrumScore s;
  // The bound itself is allowed; only a longer score exceeds it.
  s.durationMs = ds::kMaxScoreMs;
  EXPECT_FALSE(ds::exceeds_length_bound(s));
  // The hit ends at the bound plus 1 ms while the stated length is still at the bound, so only the
  // check of the hits can give true.
  s.events = {hit("a", ds::kMaxScoreMs - 10, DrumKitPiece::kick, 11)};
  EXPECT_TRUE(ds::exceeds_length_bound(s));
}

// ---------------------------------------------------------------- JSON

std::string read_error(std::string_view text) {
  // Returning "ok" on success makes a wrongly accepted text show up as a failed comparison instead
  // of reading an error that is not there.
  auto r = json::from_text<ds::DrumScore>(text);
  return r ? "ok" : r.error();
}

TEST(ScoreJson, MissingKeysAndDefaults) {
  // The unknown key "color" is ignored, and the omitted metre and event fields take their
  // defaults.
  auto r = json::from_text<ds::DrumScore>(
      R"({"title": "t", "tempoBpm": 100, "durationMs": 10,
          "events": [{"id": "a", "timestampMs": 5, "piece": "ride", "velocity": 80, "color": "red"}]})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->timeSignature, (ds::TimeSignature{4, 4}));
  const ds::DrumScoreEvent& e = r->events.at(0);
  EXPECT_EQ(e.durationMs, 90U);
  EXPECT_EQ(e.articulation, DrumArticulation::normal);
  EXPECT_EQ(e.confidence, 1.0F);
  EXPECT_EQ(e.source, ds::DrumEventSource::manual);

  // Two keys are absent here, and the one reported is the first in the order of the field table.
  EXPECT_EQ(read_error(R"({"durationMs": 1})"), "missing field `title`");
  EXPECT_EQ(read_error(R"({"title": "t", "durationMs": 1})"), "missing field `tempoBpm`");
  EXPECT_EQ(read_error(R"({"title": "t", "tempoBpm": 1, "durationMs": 1,
                           "events": [{"id": "a", "timestampMs": 5, "piece": "ride"}]})"),
            "missing field `velocity`");
  // The metre may be left out as a whole, but once it is given both halves are required.
  EXPECT_EQ(read_error(R"({"title": "t", "tempoBpm": 1, "durationMs": 1, "timeSignature": {"numerator": 3}})"),
            "missing field `denominator`");
}

TEST(ScoreJson, RefusesWithTheReadersMessages) {
  // The row with 300 uses the array form, where the sixth element is the velocity. Variant names
  // are case-sensitive, so "Kick" is refused. Of the two score arrays, one stops before the
  // required durationMs and the other has one element too many.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"title": "t", "title": "u", "tempoBpm": 1, "durationMs": 1})", "duplicate field `title`"},
      {R"({"title": "t", "tempoBpm": 1, "durationMs": 1, "events": [["a", 0, 90, "kick", "normal", 300]]})",
       "invalid value: integer `300`, expected u8"},
      {R"({"title": "t", "tempoBpm": 1, "durationMs": 1, "events": [{"id": "a", "timestampMs": 0, "piece": "Kick", "velocity": 1}]})",
       "unknown variant `Kick`, expected one of `kick`, `snare`, `closed_hat`, `open_hat`, `pedal_hat`, `ride`, "
       "`crash`, `low_tom`, `mid_tom`, `high_tom`"},
      {R"(["t", 1, [4, 4]])", "invalid length 3, expected struct DrumScore with 5 elements"},
      {R"(["t", 1, [4, 4], 0, [], 9])", "invalid length 6, expected fewer elements in array"},
      {R"({"title": "t", "tempoBpm": 1, "durationMs": 1, "timeSignature": [4]})",
       "invalid length 1, expected struct TimeSignature with 2 elements"},
      {R"("score")", "invalid type: string \"score\", expected struct DrumScore"},
      {R"({"title": "t", "tempoBpm": null, "durationMs": 1})", "invalid type: null, expected f32"},
      {R"({"title": "t", "tempoBpm": 1, "durationMs": 1, "events": {}})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(ScoreJson, ArrayFormTakesDefaults) {
  // The event stops at its fourth element, the piece, two short of the velocity.
  auto r = json::from_text<ds::DrumScore>(R"(["t", 90.5, [3, 4], 10, [["a", 7, 20, "snare"]]])");
  EXPECT_FALSE(r.has_value());  // velocity is required
  // Six elements reach the velocity; the confidence and source that would follow take their
  // defaults.
  auto ok = json::from_text<ds::DrumScore>(R"(["t", 90.5, [3, 4], 10, [["a", 7, 20, "snare", "ghost", 40]]])");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->timeSignature, (ds::TimeSignature{3, 4}));
  EXPECT_EQ(ok->events[0].articulation, DrumArticulation::ghost);
  EXPECT_EQ(ok->events[0].confidence, 1.0F);
}

TEST(ScoreJson, ReadingRepairsNothing) {
  // Each odd value here is one that normalize would change, such as tempo 1000 or metre 7/6. Code
  // that needs a valid score has to call normalize after reading.
  auto r = json::from_text<ds::DrumScore>(
      R"({"title": "", "tempoBpm": 1000, "durationMs": 0, "timeSignature": {"numerator": 7, "denominator": 6},
          "events": [{"id": "a", "timestampMs": 9, "piece": "kick", "velocity": 0, "confidence": 4.0, "durationMs": 0}]})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->tempoBpm, 1000.0F);
  EXPECT_EQ(r->timeSignature, (ds::TimeSignature{7, 6}));
  EXPECT_EQ(r->events[0].velocity, 0);
  EXPECT_EQ(r->events[0].confidence, 4.0F);
  EXPECT_EQ(r->durationMs, 0U);
}

TEST(ScoreJson, WritesEveryKeyInOrderAndReadsBackEqual) {
  ds::DrumScore s;
  s.title = "Grv \"1\"";
  s.tempoBpm = 106.3F;
  s.timeSignature = {7, 8};
  auto a = hit("a", 0, DrumKitPiece::open_hat, 260);
  a.articulation = DrumArticulation::side_stick;
  // One third has no exact decimal form, so this checks that the written digits, 0.33333334, lead
  // back to the same float.
  a.confidence = 1.0F / 3.0F;
  a.source = ds::DrumEventSource::drum_stem;
  // The start is the largest 64-bit value, so it must be written and read as an integer; a double
  // could not hold it exactly.
  s.events = {a, hit("b", 18446744073709551615ULL, DrumKitPiece::high_tom)};
  // Raises the score's length to the saturated end of "b", so durationMs carries the largest value
  // through the file as well.
  ds::normalize(s);
  const std::string text = json::to_pretty(s);
  // The first 120 characters end inside the key "durationMs", enough to pin the indentation, the
  // escaped quotes and the order of the first keys.
  EXPECT_EQ(text.substr(0, 120),
            "{\n  \"title\": \"Grv \\\"1\\\"\",\n  \"tempoBpm\": 106.3,\n  \"timeSignature\": {\n    \"numerator\": 7,\n"
            "    \"denominator\": 8\n  },\n  \"dur");
  EXPECT_NE(text.find("\"piece\": \"open_hat\",\n      \"articulation\": \"side_stick\",\n      \"velocity\": 100,\n"
                      "      \"confidence\": 0.33333334,\n      \"source\": \"drum_stem\"\n    }"),
            std::string::npos)
      << text;
  auto back = json::from_text<ds::DrumScore>(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(ScoreJson, NonFiniteFloatsStillReadBack) {
  ds::DrumScore s;
  // The score is not normalised here, so the replacements must come from the writer: 120 for the
  // tempo and 0 for the confidence. Without them the read could not give numbers, as JSON has no
  // NaN or infinity.
  s.tempoBpm = kNaNf;
  auto a = hit("a", 0);
  a.confidence = kInff;
  s.events = {a};
  auto back = json::from_text<ds::DrumScore>(json::to_pretty(s));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->tempoBpm, 120.0F);
  EXPECT_EQ(back->events[0].confidence, 0.0F);
}

}  // namespace
