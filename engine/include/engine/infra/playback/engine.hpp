#pragma once
// The UI's handle to the playback thread and the thread itself: requests go
// through the inbox, the thread plays them through an output session and
// publishes the position at least every 24 ms while playing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device_core/output_worker.hpp"
#include "engine/domain/session.hpp"
#include "engine/infra/playback/inbox.hpp"
#include "engine/infra/playback/mix.hpp"
#include "engine/infra/playback/oneshot.hpp"
#include "engine/infra/playback/score_builder.hpp"
#include "engine/infra/playback/stem.hpp"
#include "playback_core/output_session.hpp"

namespace engine::infra::playback {

inline constexpr char playback_thread_name[] = "tamborix-audio";

struct StatusReport {
  std::uint64_t position_ms = 0;
  bool playing = false;
  bool operator==(const StatusReport&) const = default;
};

struct PlaybackStatus {
  std::optional<std::string> error;  // reported once, then cleared
  std::optional<StatusReport> report;
};

using RepaintCallback = std::function<void()>;

// The cells the handle shares with its thread.
struct SharedPlayback {
  std::mutex status_mutex;
  PlaybackStatus status;
  // Set when the thread ended other than by shutting down: why. Under the
  // status mutex; a Play then answers with it.
  std::optional<std::string> failure;
  std::atomic<std::uint32_t> sample_rate{0};
  std::atomic<bool> playing{false};

  void write_report(StatusReport report);
  void write_failure(StatusReport report, std::string error);
};

struct PendingSeek {
  std::uint64_t target_frame = 0;
  std::uint64_t frame_at_request = 0;
};

struct ActiveOutput {
  std::optional<PendingSeek> pending_seek;
  playback_core::OutputSession session;
  TrackSetKey key;
  std::vector<TrackName> track_names;
  std::shared_ptr<playback_core::buffer_player::PitchControl> pitch;
  std::uint64_t length_ms = 0;
  std::uint32_t rate = 0;
  bool started = false;
  // Set when the device could be opened only once: auditions are mixed in here.
  std::optional<OneShotSender> auditions;
  // Where the synth track sits (the click follows it) and the revision it plays.
  std::optional<std::size_t> synth_track = std::nullopt;
  std::uint64_t heard_revision = 0;
  // The transport waits for the score tracks of a new session.
  bool holding = false;
  // Ended: closed once the device holds nothing but silence.
  std::optional<std::chrono::steady_clock::time_point> draining_since = std::nullopt;
};

struct PlaybackThreadState {
  device_core::OutputEnvironment environment;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> end_memo;  // (position, length) in ms
  std::optional<ActiveOutput> active;
  std::optional<AuditionOutput> audition;
  ScoreTrackCache score_tracks;
  std::unique_ptr<ScoreTrackBuilder> builder = std::make_unique<ScoreTrackBuilder>();
  std::uint32_t thread_rate = 48000;
};

namespace playback_thread {

struct Position {
  std::uint64_t position_ms = 0;
  bool playing = false;
  bool ended = false;
};

// The position the UI should see: the seek target until the renderer moved.
Position poll_position(ActiveOutput& active);

// Opens the audition output and fixes the thread's rate from it.
PlaybackThreadState start_state(device_core::OutputEnvironment environment, SharedPlayback& shared);

void handle_message(PlaybackThreadState& state, PlaybackMessage message, SharedPlayback& shared,
                    const RepaintCallback& repaint);

// After each wake: score tracks that are ready go in, an ended session is
// reported and closed once drained, a stream that failed or lost its device
// is reported and closed, a playing one publishes its position.
void poll_active(PlaybackThreadState& state, SharedPlayback& shared, const RepaintCallback& repaint);

// Whether the thread should wake within 24 ms: playing, or draining an end.
bool needs_ticks(const PlaybackThreadState& state);

void run(std::shared_ptr<PlaybackInbox> inbox, std::shared_ptr<SharedPlayback> shared,
         device_core::OutputEnvironment environment, RepaintCallback repaint);

}  // namespace playback_thread

class PlaybackEngine {
 public:
  // The ALSA layer with RealtimeKit, resolved when the thread starts.
  PlaybackEngine() = default;
  explicit PlaybackEngine(device_core::OutputEnvironment environment) : environment_(std::move(environment)) {}
  PlaybackEngine(const PlaybackEngine&) = delete;
  PlaybackEngine& operator=(const PlaybackEngine&) = delete;
  ~PlaybackEngine();

  // A second call does nothing.
  void start(RepaintCallback repaint);

  // The report, and the error once.
  std::pair<std::optional<StatusReport>, std::optional<std::string>> poll_status();
  void update_session(const domain::SessionState& session);
  void set_score(drum_score::DrumScore score, std::uint64_t generation, std::uint64_t score_revision,
                 std::uint64_t length_ms);
  // (start position in ms, accepted)
  // The full mix (none: no full mix) and the stems share the application's audio.
  std::pair<std::uint64_t, bool> play(const domain::SessionState& session, pcm_core::SharedAudio full_mix,
                                      std::vector<PlaybackStem> stems, std::uint64_t generation);
  std::pair<std::uint64_t, bool> pause(const domain::SessionState& session);
  std::pair<std::uint64_t, bool> seek(std::uint64_t position_ms, std::uint64_t length_ms);
  std::pair<std::uint64_t, bool> stop();
  // articulation | piece << 8 | velocity << 16
  void audition(AuditionHit hit);

  std::uint32_t sample_rate() const { return shared_->sample_rate.load(std::memory_order_relaxed); }
  bool playing() const { return shared_->playing.load(std::memory_order_relaxed); }

 private:
  std::optional<device_core::OutputEnvironment> environment_;
  std::shared_ptr<SharedPlayback> shared_ = std::make_shared<SharedPlayback>();
  std::shared_ptr<PlaybackInbox> inbox_;
  std::optional<std::thread> thread_;
};

}  // namespace engine::infra::playback
