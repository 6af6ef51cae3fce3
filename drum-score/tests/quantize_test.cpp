/*
 * Checks how hits are pulled to the grid and how grid labels are read. Most cases use 120 BPM and
 * 4 subdivisions, which makes the step 60000 / 120 / 4 = 125 ms, so expected values are easy to
 * work out. Scores come from one helper and go through the public quantize call, so the
 * expectations include the effect of normalising.
 */
#include "drum_score/quantize.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace ds = drum_score;
using ds::QuantizeGrid;

namespace {

// Ids are h0, h1 and so on in the given order. The score's own length stays 0 and nothing is
// normalised here.
ds::DrumScore score_with(std::vector<std::pair<std::uint64_t, std::uint64_t>> starts_and_lengths, float tempo = 120) {
  ds::DrumScore s;
  s.tempoBpm = tempo;
  int n = 0;
  for (auto [start, length] : starts_and_lengths) {
    ds::DrumScoreEvent e;
    e.id = "h" + std::to_string(n++);
    e.timestampMs = start;
    e.durationMs = length;
    e.velocity = 90;
    s.events.push_back(e);
  }
  return s;
}

TEST(Quantize, StartsMoveTowardsTheGrid) {
  // 187 / 125 = 1.496 rounds to step 1, and 188 / 125 = 1.504 to step 2. A NaN strength acts as
  // full strength, while 3 and -1 are clamped to 1 and 0.
  const struct {
    std::uint64_t start;
    float strength;
    std::uint64_t want;
  } cases[] = {
      {130, 1.0F, 125}, {187, 1.0F, 125}, {188, 1.0F, 250}, {62, 1.0F, 0}, {63, 1.0F, 125},
      {130, 0.5F, 128}, {130, std::numeric_limits<float>::quiet_NaN(), 125}, {130, 3.0F, 125}, {130, -1.0F, 130},
      {130, 0.0F, 130},
  };
  for (const auto& c : cases) {
    auto q = ds::quantize(score_with({{c.start, 125}}), 4, c.strength);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->events[0].timestampMs, c.want) << c.start << " at " << c.strength;
  }
}

TEST(Quantize, LengthsAreAtLeastOneStep) {
  // 20 rounds to zero steps and is raised to one, giving 125. At strength 0 the grid has no pull,
  // so 20 stays and only the 1 ms minimum changes the 0.
  const struct {
    std::uint64_t length;
    float strength;
    std::uint64_t want;
  } cases[] = {{20, 1.0F, 125}, {20, 0.0F, 20}, {0, 0.0F, 1}, {190, 1.0F, 250}};
  for (const auto& c : cases) {
    auto q = ds::quantize(score_with({{0, c.length}}), 4, c.strength);
    EXPECT_EQ(q->events[0].durationMs, c.want) << c.length;
  }
}

TEST(Quantize, SubdivisionRange) {
  const auto s = score_with({{40, 10}});
  for (int bad : {0, 17}) {
    auto q = ds::quantize(s, static_cast<std::uint8_t>(bad), 1.0F);
    ASSERT_FALSE(q.has_value());
    EXPECT_EQ(q.error(), "quantization subdivisions must be between 1 and 16");
  }
  // 40 / 31.25 = 1.28, so the hit goes to step 1 at 31.25 and is stored as 31.
  auto q = ds::quantize(score_with({{40, 10}}), 16, 1.0F);  // 31.25 ms grid
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->events[0].timestampMs, 31U);
}

TEST(Quantize, ResultIsNormalisedAndInputUntouched) {
  auto s = score_with({{130, 100}, {120, 100}}, std::numeric_limits<float>::quiet_NaN());
  s.events[0].id = "b";
  s.events[1].id = "a";
  const ds::DrumScore before = s;
  auto q = ds::quantize(s, 4, 1.0F);
  EXPECT_EQ(q->tempoBpm, 120.0F);
  ASSERT_EQ(q->events.size(), 2U);
  EXPECT_EQ(q->events[0].id, "a");  // both land on 125: ordered by id
  EXPECT_EQ(q->events[1].id, "b");
  // Both lengths of 100 become one step of 125, so the end is 125 + 125.
  EXPECT_EQ(q->durationMs, 250U);
  // Only the events are compared: the tempo is NaN, which is not equal to itself, so whole scores
  // would differ.
  EXPECT_EQ(s.events, before.events);
}

TEST(QuantizeGrid, Labels) {
  // Trimming removes outer spaces only, so "1/8 T" is unknown and falls back to index 3. A
  // lower-case t counts only after 1/8 and 1/16.
  const struct {
    const char* text;
    int index;
  } cases[] = {{"1/4", 0}, {"1/8", 1}, {"  1/8t ", 2}, {"1/8T", 2}, {"1/16", 3}, {"1/16T", 4}, {"1/16t", 4},
               {"1/32", 5}, {"1/32T", 3}, {"1/4t", 3}, {"1/2", 3}, {"", 3}, {"straight", 3}, {"1/8 T", 3}};
  for (const auto& c : cases) EXPECT_EQ(QuantizeGrid::from_label(c.text).index(), c.index) << c.text;
  for (std::uint8_t i = 0; i < QuantizeGrid::kCount; ++i) {
    const QuantizeGrid g = QuantizeGrid::from_index(i);
    EXPECT_EQ(QuantizeGrid::from_label(g.label()), g);
    std::string out = "overwritten";
    g.label(out);
    EXPECT_EQ(out, g.label());
  }
  EXPECT_EQ(QuantizeGrid().label(), "1/16");
  EXPECT_EQ(QuantizeGrid::from_index(9).index(), QuantizeGrid::sixteenth);
  const int subdivisions[] = {1, 2, 3, 4, 6, 8};
  for (std::uint8_t i = 0; i < QuantizeGrid::kCount; ++i)
    EXPECT_EQ(QuantizeGrid::from_index(i).subdivisions(), subdivisions[i]);
}

}  // namespace
