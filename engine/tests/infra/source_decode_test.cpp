/*
 * Checks that audio files and embedded bytes become decoded buffers with the right metadata, and
 * that refusals carry exact texts. The file tests write small WAV or FLAC files into a temporary
 * folder and decode them by path. The embedded tests pass bytes in memory together with limits
 * that an EmbeddedBudget derives from the asset's size and from what earlier spending has left.
 * Further tests cover the memory-derived sample budget under a process limit, and the helpers for
 * titles and waveform sizes.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "../support/flac_bytes.hpp"
#include "../support/temp_folder.hpp"
#include "codec_core/encode.hpp"
#include "engine/infra/audio/decode.hpp"

namespace {

namespace decode = engine::infra::audio::decode;
using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;

class SourceDecode : public temp_folder::Fixture {
 protected:
  SourceDecode() : Fixture("source-decode") {}

  // Writes WAV data whatever extension the name has, so a test can set the extension against the
  // content. The buffer is interleaved stereo, hence two samples per frame.
  std::filesystem::path wav(std::string_view name, std::uint64_t frames, std::uint32_t rate = 8000) {
    const auto path = dir_ / name;
    AudioBuffer audio{ChannelLayout::stereo(), std::vector<float>(frames * 2, 0.25F), rate, false};
    // EXPECT rather than ASSERT, because ASSERT returns void and cannot be used in a function that
    // returns a path.
    EXPECT_TRUE(codec_core::encode::write_wav_file(path, audio).has_value());
    return path;
  }
  std::filesystem::path file(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(SourceDecode, MetadataAndWaveformOfAFile) {
  const auto path = wav("take.MP3", 81920, 8192);  // 10 s of stereo
  auto decoded = decode::decode_source_audio(path);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  const auto& m = decoded->metadata;
  EXPECT_EQ(m.path, path.string());
  // The content is WAV, so the decode does not depend on the extension, while the reported format
  // is that extension in lower case.
  EXPECT_EQ(m.format, "mp3");
  EXPECT_EQ(m.durationMs, 10000U);
  EXPECT_EQ(m.sampleRate, 8192U);
  EXPECT_EQ(m.channels, 2U);
  EXPECT_EQ(m.fileSize, std::filesystem::file_size(path));
  ASSERT_TRUE(m.sourceModifiedUnixMs.has_value());
  // The bound also catches a wrong unit: a present-day time in seconds is near 1.7e9, far below
  // 1.6e12.
  EXPECT_GT(*m.sourceModifiedUnixMs, 1'600'000'000'000U);
  EXPECT_EQ(decoded->audio->frames(), 81920U);
  // 10000 / 18 rounds to 556, raised to 1024 points of 80 frames.
  EXPECT_EQ(decoded->waveform.size(), 1024U);
  EXPECT_EQ(decoded->waveform_levels.size(), 3U);
  EXPECT_EQ(decoded->waveform_levels[0].points, decoded->waveform);

  auto bare = decode::decode_source_audio(wav("take", 10));
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(bare->metadata.format, "audio");
}

TEST_F(SourceDecode, FailuresCarryTheDecodersText) {
  const auto not_audio = file("notes.wav", std::vector<std::uint8_t>(64, 'x'));
  auto r = decode::decode_source_audio(not_audio);
  ASSERT_FALSE(r.has_value());
  // rfind with position 0 can match only at the start, so this is a prefix test; the decoder's own
  // words after it are left open.
  EXPECT_EQ(r.error().rfind("Audio decode failed: ", 0), 0U) << r.error();

  // More than six hours declared: refused before anything is sized by it.
  const auto long_one = file("long.flac", flac_bytes::declaring(1, 8000, 172'800'001));
  EXPECT_EQ(decode::decode_source_audio(long_one).error(),
            "Audio decode failed: audio decoded duration frame count exceeds its limit (172800001 > 172800000)");
  // Six hours at 8000 Hz is 21600 * 8000 = 172,800,000 frames. The limit is inclusive: this count
  // decodes and one frame more is refused.
  auto six_hours = decode::decode_source_audio(file("six.flac", flac_bytes::declaring(1, 8000, 172'800'000)));
  EXPECT_TRUE(six_hours.has_value()) << six_hours.error();
}

TEST(EmbeddedDecode, UntrustedBytesAreBoundedByTheirSize) {
  const auto decode_source = [](std::vector<std::uint8_t> bytes, const decode::EmbeddedBudget& budget) {
    // The size is read before the move, because the order in which the call's two arguments are
    // evaluated is not fixed.
    const auto size = bytes.size();
    return decode::decode_embedded_audio(std::move(bytes), budget.source(size));
  };
  // Large enough that the total budget decides nothing here; the limits met below come from the
  // asset's size and from the duration.
  const decode::EmbeddedBudget plenty(std::uint64_t{1} << 40);
  // An hour of eight channels at 96 kHz: 2.76e9 samples, 11 GB once decoded,
  // from a few dozen bytes.
  auto r = decode_source(flac_bytes::declaring(8, 96000, 345'600'000), plenty);
  ASSERT_FALSE(r.has_value());
  // One hour passes the duration limit, so the sample count is what refuses it.
  EXPECT_EQ(r.error().fmt(), "audio decoded sample count exceeds its limit (2764800000 > 16777216)");
  // 172,800,001 mono samples are over the sample limit as well, yet the text names the duration:
  // that check has to come first.
  EXPECT_EQ(decode_source(flac_bytes::declaring(1, 8000, 172'800'001), plenty).error().fmt(),
            "audio decoded duration frame count exceeds its limit (172800001 > 172800000)");
  auto ok = decode_source(flac_bytes::declaring(2, 8000, 4096), plenty);
  ASSERT_TRUE(ok.has_value()) << ok.error().fmt();
  EXPECT_EQ(ok->frames(), 4096U);
  EXPECT_EQ(ok->duration_ms(), 512U);
}

// Each asset by its size, all of a bundle's by what is left of the budget.
TEST(EmbeddedDecode, BudgetLimits) {
  decode::EmbeddedBudget budget(100'000'000);
  // A source gets 64 samples per encoded byte, but no less than the floor and no more than the
  // budget left. 1,000 bytes would give 64,000 and are raised to the floor; 10,000,000 bytes would
  // give 640,000,000 and are cut to 100,000,000.
  EXPECT_EQ(budget.source(1'000).max_samples, decode::EmbeddedBudget::kFloorSamples);
  EXPECT_EQ(budget.source(1'000'000).max_samples, 64'000'000U);
  EXPECT_EQ(budget.source(1'000'000).max_encoded_bytes, 1'000'000U);
  EXPECT_EQ(budget.source(10'000'000).max_samples, 100'000'000U);
  // A stem gets one sample per two bytes and no floor: 1,000,044 / 2 = 500,022.
  EXPECT_EQ(budget.stem(1'000'044).max_samples, 500'022U);
  // Leaves 1,000 samples, which now bound both kinds of asset; what is left overrides even the
  // floor.
  budget.spend(99'999'000);
  EXPECT_EQ(budget.source(1'000'000).max_samples, 1'000U);
  EXPECT_EQ(budget.stem(1'000'044).max_samples, 1'000U);
  // Spends more than the 1,000 left. The remainder must stop at zero, as an unsigned wrap would
  // turn it into a huge budget.
  budget.spend(5'000);
  EXPECT_EQ(budget.stem(1'000'044).max_samples, 1U);  // nothing left: any audio at all is refused
  EXPECT_TRUE(budget.stem(0).validate());
}

// The budget heeds a limit on the process's memory.
TEST(EmbeddedDecode, MemoryBudgetHeedsTheProcessLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' shadow memory already exceeds any such limit, so the
  // child could not map another page under it.
  GTEST_SKIP() << "a process limit below the sanitizer's reserved address space";
#endif
  // The limit is lowered in a child process, since it would otherwise stay in force for the tests
  // that follow.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{std::uint64_t{1} << 31, std::uint64_t{1} << 31};
    // The child reports through its exit code, as a failed expectation in it would not reach the
    // parent: 2 if the limit could not be set, 1 if the budget is too large. _exit skips the exit
    // handlers and stream buffers inherited from the parent. The bound is half of 2 GiB in floats,
    // 268,435,456 samples.
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(2);
    ::_exit(decode::memory_budget_samples() <= (std::uint64_t{1} << 31) / 2 / sizeof(float) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(decode::memory_budget_samples(), 0U);
}

TEST(SourceDecodeHelpers, TitlesAndPointCounts) {
  EXPECT_EQ(decode::title_from_path("/music/groove.flac"), "groove");
  EXPECT_EQ(decode::title_from_path("live.take.wav"), "live.take");
  // A trailing slash is ignored and the folder's name is used; paths that leave no name, or one
  // that is not valid UTF-8, give no title.
  EXPECT_EQ(decode::title_from_path("/music/"), "music");
  EXPECT_EQ(decode::title_from_path("/"), std::nullopt);
  EXPECT_EQ(decode::title_from_path(".."), std::nullopt);
  EXPECT_EQ(decode::title_from_path("bad\xff.wav"), std::nullopt);

  // One point per 18 ms, rounded to nearest and kept within 1024 to 24576: 36,009 / 18 = 2000.5
  // gives 2001, and an hour's 200,000 is cut to 24576.
  const struct {
    std::uint64_t ms;
    std::uint64_t points;
  } counts[] = {{0, 1024}, {10'000, 1024}, {36'000, 2000}, {36'009, 2001}, {3'600'000, 24576}};
  for (const auto& c : counts) EXPECT_EQ(decode::waveform_point_count(c.ms), c.points) << c.ms;

}

}  // namespace
