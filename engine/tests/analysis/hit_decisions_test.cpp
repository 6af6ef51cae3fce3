// The drum analysis on strokes of real sampled drums (Debian's Hydrogen kits)
// where a plausible rule goes wrong: a snare's shell tone, hi-hats under a
// snare or a kick. (Pitched notes in a mix: the floor test's mixes.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_core/decode.hpp"
#include "onset_core/percussion.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace {

using drum_score::DrumKitPiece;
constexpr std::uint32_t kRate = 44100;
const std::filesystem::path kKits = "/usr/share/hydrogen/data/drumkits";

std::vector<float> sample(const std::string& file) {
  auto audio = codec_core::decode::decode_file(kKits / file, {});
  if (!audio) ADD_FAILURE() << file << ": " << audio.error().fmt() << " (scripts/install-deps.sh installs the kits)";
  if (!audio || audio->sample_rate != kRate) return {};
  return pcm_core::audio_buffer::to_mono(*audio).samples;
}

// Strokes of the samples given at each time (ms), mono, a second of room after.
struct Take {
  std::vector<float> mono;
  Take& at(double ms, const std::vector<float>& s, float gain = 1.0F) {
    const auto start = static_cast<std::size_t>(ms * kRate / 1000.0);
    if (mono.size() < start + s.size() + kRate) mono.resize(start + s.size() + kRate, 0.0F);
    for (std::size_t i = 0; i < s.size(); ++i) mono[start + i] += gain * s[i];
    return *this;
  }
  onset_core::DrumAnalysis analyse(bool stem) const {
    auto a = onset_core::percussion::analyze_drums({pcm_core::ChannelLayout::mono(), mono, kRate, false},
                                                   {34, 0.62F, stem});
    EXPECT_TRUE(a.has_value());
    return a ? *a : onset_core::DrumAnalysis{};
  }
};

// The pieces found within 30 ms of `ms`.
std::vector<DrumKitPiece> pieces_at(const onset_core::DrumAnalysis& a, double ms) {
  std::vector<DrumKitPiece> out;
  for (const auto& h : a.hits)
    if (std::fabs(static_cast<double>(h.timestampMs) - ms) <= 30.0) out.push_back(h.piece);
  return out;
}

bool has(const std::vector<DrumKitPiece>& v, DrumKitPiece p) { return std::ranges::find(v, p) != v.end(); }

bool is_tom(DrumKitPiece p) {
  return p == DrumKitPiece::low_tom || p == DrumKitPiece::mid_tom || p == DrumKitPiece::high_tom;
}

TEST(HitDecisions, SnareWithAShellToneIsASnare) {
  // Both snares ring at 170-210 Hz with a strong body: once named high toms.
  for (const std::string file : {"ColomboAcousticDrumkit/snare-opaque-normal-mic-normal_shot2.flac",
                                 "BJA_Pacific/SN_05.aiff"}) {
    SCOPED_TRACE(file);
    const auto snare = sample(file);
    const auto hat = sample("BJA_Pacific/HH_03.aiff");
    Take take;
    for (int i = 0; i < 8; ++i) take.at(300 + 600.0 * i, i % 2 ? snare : hat);
    const auto a = take.analyse(true);
    for (int i = 1; i < 8; i += 2) {
      const auto found = pieces_at(a, 300 + 600.0 * i);
      EXPECT_TRUE(has(found, DrumKitPiece::snare)) << "stroke " << i;
      EXPECT_FALSE(std::ranges::any_of(found, is_tom)) << "stroke " << i;
    }
  }
}

TEST(HitDecisions, HiHatUnderASnareOrAKickSurvives) {
  const auto hat = sample("BJA_Pacific/HH_05.aiff");
  const auto snare = sample("BJA_Pacific/SN_05.aiff");
  const auto kick = sample("BJA_Pacific/BD_05.aiff");
  // Eighth hats at 120 BPM, kick on 1 and 3, snare on 2 and 4.
  Take take;
  for (int i = 0; i < 32; ++i) {
    const double ms = 300 + 250.0 * i;
    take.at(ms, hat, i % 2 ? 0.6F : 1.0F);
    if (i % 4 == 0) take.at(ms, kick);
    if (i % 4 == 2) take.at(ms, snare);
  }
  const auto a = take.analyse(true);
  int hats = 0, under = 0;
  for (int i = 0; i < 32; ++i) {
    const auto found = pieces_at(a, 300 + 250.0 * i);
    if (i % 4 == 0) {
      EXPECT_TRUE(has(found, DrumKitPiece::kick)) << "stroke " << i;
    } else if (i % 4 == 2) {
      EXPECT_TRUE(has(found, DrumKitPiece::snare)) << "stroke " << i;
    }
    hats += has(found, DrumKitPiece::closed_hat);
    under += i % 2 == 0 && has(found, DrumKitPiece::closed_hat);
  }
  EXPECT_GE(hats, 30);   // of 32
  EXPECT_GE(under, 15);  // of the 16 under a kick or a snare
}

}  // namespace
