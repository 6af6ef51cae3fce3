// The playback thread on real alsa-lib: "default" is ALSA's file PCM, which
// writes raw samples to a file, over the device layer's test PCM that plays
// at its sample rate and opens only once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "device_core/alsa_backend.hpp"
#include "engine/infra/playback/engine.hpp"

extern "C" int snd_config_update_free_global(void);

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using engine::infra::playback::PlaybackEngine;

class NoScheduler final : public device_core::realtime::Scheduler {
 public:
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity&,
                                                                       std::uint32_t, std::uint32_t) override {
    return std::unexpected(std::string("not in tests"));
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

class PlaybackAlsaConcurrency : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps simultaneous runs apart; the removal below clears a folder left behind
    // by an earlier process with the same id.
    dir_ = fs::temp_directory_path() / ("tamborix-playback-alsa-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path config = dir_ / "asound.conf";
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before ALSA reads it.
    std::ofstream(config) << "pcm.!default { type file slave.pcm \"once\" file \"" << (dir_ / "out.raw").string()
                          << "\" format \"raw\" }\n"
                             "pcm_type.tbxtest { lib \"" TAMBORIX_TEST_PCM_PLUGIN "\" }\n"
                             "pcm.once { type tbxtest paced true exclusive true }\n";
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    // ALSA caches its parsed configuration for the whole process. Without dropping it, a
    // configuration loaded earlier could stay in use despite the new path.
    snd_config_update_free_global();
  }
  void TearDown() override {
    snd_config_update_free_global();
    ::unsetenv("ALSA_CONFIG_PATH");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(PlaybackAlsaConcurrency, ScorePlaysIntoTheFilePcm) {
  // Both are declared outside the engine's block because the repaint callback uses them, so they
  // must outlive the engine.
  std::mutex mutex;
  std::condition_variable repainted;
  {
    PlaybackEngine engine(device_core::OutputEnvironment{device_core::make_alsa_backend(), std::make_shared<NoScheduler>()});
    engine.start([&] { repainted.notify_all(); });
    engine::domain::SessionState session;
    drum_score::DrumScore score;
    score.durationMs = 400;  // a short render
    for (std::uint64_t t : {0U, 100U, 200U}) {
      drum_score::DrumScoreEvent hit;
      hit.id = "h" + std::to_string(t);
      hit.timestampMs = t;
      hit.piece = t == 100 ? drum_score::DrumKitPiece::snare : drum_score::DrumKitPiece::kick;
      score.events.push_back(hit);
    }
    session.score = score;
    const std::uint64_t length = engine::infra::playback::play_length_ms(session);
    // The generation and revision are the same as in the play call below, so the tracks prepared
    // here fit what that call asks for. The length is 400 ms, above the 250 ms floor.
    engine.set_score(*session.score, 1, session.revision, length);
    // The audition output holds the device: the playback output takes it over.
    engine.play(session, nullptr, {}, 1);
    std::optional<engine::infra::playback::StatusReport> report;
    std::vector<std::string> errors;
    bool seen_playing = false;
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Keeps the latest report and collects each error. The loop ends once playback has been seen
    // running and then stopped; a stopped report alone is not enough, as one may arrive before the
    // start. The deadline bounds a run that never gets there.
    while (std::chrono::steady_clock::now() < until) {
      auto [r, e] = engine.poll_status();
      if (e) errors.push_back(*e);
      if (r) report = r;
      if (report && report->playing && report->position_ms > 0) seen_playing = true;
      if (seen_playing && report && !report->playing) break;
      std::unique_lock lock(mutex);
      // Waits without a predicate: a missed notification or a spurious wake only changes when the
      // next poll happens, by 10 ms at most.
      repainted.wait_for(lock, 10ms);
    }
    // front() is evaluated only if the check fails, and then the list has an entry.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(seen_playing);
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->playing);
    EXPECT_GE(report->position_ms, length);  // the voices ring past the score's end
  }
  // Float stereo at the device's 48 kHz: the hits are there, within full scale.
  std::ifstream in(dir_ / "out.raw", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  // Two channels at 48000 Hz for 400 ms make at least 38400 samples.
  EXPECT_GE(samples.size(), 2U * 48000U * 400U / 1000U);
  float peak = 0.0F;
  for (float s : samples) {
    // Checked for each sample because std::max(peak, NaN) returns peak, so a NaN would not show in
    // the limits below.
    ASSERT_TRUE(std::isfinite(s));
    peak = std::max(peak, std::abs(s));
  }
  EXPECT_GT(peak, 0.05F);
  EXPECT_LE(peak, 1.0F);
}

}  // namespace
