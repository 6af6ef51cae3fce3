#include "fx_core/stretch/tempo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "signal_measures.hpp"

namespace {

using fx_core::stretch::TempoStretcher;
namespace sm = signal_measures;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 512;

// Plays mono content through both channels the way the renderer does: for
// each block, whole blocks of content go in until the block can be taken.
std::vector<float> stretch(TempoStretcher& s, const std::vector<float>& content, std::size_t frames) {
  std::vector<float> out, feed(2 * kBlock), left(kBlock), right(kBlock);
  std::size_t at = 0;
  while (out.size() < frames) {
    while (s.ready() < kBlock) {
      for (std::size_t i = 0; i < kBlock; ++i) {
        const float v = at + i < content.size() ? content[at + i] : 0.0F;
        feed[2 * i] = feed[2 * i + 1] = v;
      }
      at += kBlock;
      s.put(feed);
    }
    const std::size_t got = s.take(left, right);
    out.insert(out.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(got));
  }
  out.resize(frames);
  return out;
}

TempoStretcher made() {
  auto s = TempoStretcher::create(kRate, kBlock);
  EXPECT_TRUE(s.has_value());
  return std::move(*s);
}

// What practice speed asks of the stretcher: the tone stays in tune and at
// its level at every speed the transport offers.
TEST(TempoStretcher, KeepsThePitchAndLevelOfSteadyTones) {
  for (const double tempo : {0.5, 0.75, 1.25, 1.5}) {
    for (const double hz : {65.0, 110.0, 440.0, 2000.0}) {
      TempoStretcher s = made();
      s.set_tempo(tempo);
      const auto in = sm::sine(hz, kRate, static_cast<std::size_t>(4.0 * kRate * tempo) + kRate);
      const auto out = stretch(s, in, 4 * kRate);
      const std::size_t from = kRate / 2, to = out.size();
      EXPECT_NEAR(sm::cents(sm::frequency(out, from, to, kRate), hz), 0.0, 5.0) << hz << " Hz at " << tempo;
      const auto window = static_cast<std::size_t>(std::max(0.05, 4.0 / hz) * kRate);
      EXPECT_LE(sm::level_swing_db(out, from, to, window, 0.5 / std::sqrt(2.0)), 1.0) << hz << " Hz at " << tempo;
    }
  }
}

// Short bursts come out where the content position k × tempo, moved by the
// lead, puts them: on average within 3 ms (the lead was measured on another
// spacing of bursts), each within |1 - tempo| × 9.5 ms plus a little, as the
// content runs at the input's own pace within one sequence.
TEST(TempoStretcher, TheLeadPlacesTheOutputOnTheContent) {
  for (const double tempo : {0.5, 0.75, 1.0, 1.25, 1.5}) {
    TempoStretcher s = made();
    s.set_tempo(tempo);
    std::vector<float> in(8 * kRate, 0.0F);
    std::vector<double> bursts;
    for (std::size_t a = kRate / 10; a + kRate / 10 < in.size(); a += kRate / 5 - 37) {
      bursts.push_back(static_cast<double>(a));
      for (std::size_t i = 0; i < 96; ++i)
        in[a + i] = 0.8F * static_cast<float>(std::sin(2.0 * 3.14159265358979 * static_cast<double>(i) / 24.0)) *
                    (1.0F - static_cast<float>(i) / 96.0F);
    }
    const auto out = stretch(s, in, static_cast<std::size_t>(7.0 * kRate / tempo));
    const double lead = TempoStretcher::lead_frames(tempo, kRate);
    double sum = 0.0, worst = 0.0;
    int found = 0;
    for (const double b : bursts) {
      const double expected = (b - lead) / tempo;
      if (expected + 0.1 * kRate > static_cast<double>(out.size())) break;
      auto i = static_cast<std::size_t>(std::max(0.0, expected - 0.05 * kRate));
      while (i < out.size() && std::fabs(out[i]) < 0.2F && static_cast<double>(i) < expected + 0.05 * kRate) ++i;
      if (static_cast<double>(i) >= expected + 0.05 * kRate) continue;  // fell into a skipped stretch
      const double error_ms = (static_cast<double>(i) * tempo + lead - b) / kRate * 1000.0;
      sum += error_ms;
      worst = std::max(worst, std::fabs(error_ms));
      ++found;
    }
    ASSERT_GT(found, 20) << tempo;
    EXPECT_LT(std::fabs(sum / found), 3.0) << tempo;
    EXPECT_LT(worst, std::fabs(1.0 - tempo) * 9.5 + 3.0) << tempo;
  }
}

// The library's own start-up code would flush denormals for the whole
// program; the rest of the program's arithmetic must not change by linking it.
TEST(TempoStretcher, LinkingItLeavesTheProgramsArithmeticAlone) {
  volatile float tiny = 1e-38F;
  volatile float scaled = tiny * 0.01F;
  EXPECT_GT(scaled, 0.0F);
  EXPECT_EQ(std::fpclassify(scaled), FP_SUBNORMAL);
}

TEST(TempoStretcher, TempoIsHeldToItsRange) {
  TempoStretcher s = made();
  const struct {
    double asked;
    double held;
  } cases[] = {{0.75, 0.75}, {3.0, 2.0}, {0.1, 0.25}, {std::numeric_limits<double>::quiet_NaN(), 1.0},
               {-std::numeric_limits<double>::infinity(), 1.0}};
  for (const auto& c : cases) {
    s.set_tempo(c.asked);
    EXPECT_EQ(s.tempo(), c.held) << c.asked;
  }
}

TEST(TempoStretcher, ClearStartsAfreshFromTheNextInput) {
  TempoStretcher s = made();
  s.set_tempo(0.75);
  (void)stretch(s, sm::sine(440.0, kRate, kRate), kRate / 2);
  s.clear();
  EXPECT_EQ(s.ready(), 0U);
  // Silence in, silence out: nothing of the tone is left inside.
  const auto out = stretch(s, std::vector<float>(kRate, 0.0F), kRate / 4);
  EXPECT_EQ(sm::rms(out, 0, out.size()), 0.0);
}

}  // namespace
