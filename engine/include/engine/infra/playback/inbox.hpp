#pragma once
// The only channel from the UI thread to the playback thread. Each kind of
// request has its own slot or queue with its own rule, so a burst of UI
// actions turns into the few requests that still matter.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "drum_score/score.hpp"
#include "engine/domain/session.hpp"
#include "engine/infra/playback/stem.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace engine::infra::playback {

using SessionBox = std::unique_ptr<domain::SessionState>;

struct PlayCommand {
  pcm_core::SharedAudio full_mix;  // none: no full mix
  std::vector<PlaybackStem> stems;
  SessionBox session;
  std::uint64_t generation = 0;
};
struct PauseCommand {
  SessionBox session;
};
struct StopCommand {};
using TransportCommand = std::variant<PlayCommand, PauseCommand, StopCommand>;

// One audible hit: articulation 0..6, piece 0..9, velocity 1..127.
struct AuditionHit {
  std::uint8_t articulation = 0;
  std::uint8_t piece = 0;
  std::uint8_t velocity = 0;
  // articulation | piece << 8 | velocity << 16
  static constexpr AuditionHit unpack(std::uint32_t packed) {
    return {static_cast<std::uint8_t>(packed & 0xFFU), static_cast<std::uint8_t>((packed >> 8) & 0xFFU),
            static_cast<std::uint8_t>((packed >> 16) & 0xFFU)};
  }
  constexpr std::uint32_t pack() const {
    return std::uint32_t{articulation} | std::uint32_t{piece} << 8 | std::uint32_t{velocity} << 16;
  }
  bool operator==(const AuditionHit&) const = default;
};

struct ScoreUpdate {
  drum_score::DrumScore score;
  std::uint64_t generation = 0;
  std::uint64_t score_revision = 0;
  std::uint64_t length_ms = 0;
};

struct SeekRequest {
  std::uint64_t position_ms = 0;
  std::uint64_t length_ms = 0;
  bool operator==(const SeekRequest&) const = default;
};
struct SessionUpdate {
  SessionBox session;
};
struct Tick {};
struct Shutdown {};
struct Empty {};

// The alternatives are in the kinds' fixed order: SetScore 0, Play 1, Pause 2,
// Stop 3, Seek 4, UpdateSession 5, Audition 6, Tick 7, Shutdown 8, Empty 9.
using PlaybackMessage = std::variant<ScoreUpdate, PlayCommand, PauseCommand, StopCommand, SeekRequest, SessionUpdate,
                                     AuditionHit, Tick, Shutdown, Empty>;

class PlaybackInbox {
 public:
  static constexpr std::size_t kMaxAuditions = 8;

  // UI thread; none waits for the playback thread.
  void post_seek(std::uint64_t position_ms, std::uint64_t length_ms);
  void post_transport(TransportCommand command);
  void post_audition(std::uint32_t packed_hit);
  void post_score(ScoreUpdate update);
  void post_session(SessionBox session);
  void shut_down();

  // Playback thread. `take` never blocks; `try_take` returns only shutdown,
  // transport, seek, session or empty; `wait` blocks until a message other
  // than Empty; `wait_timeout` may also return Tick.
  PlaybackMessage take();
  PlaybackMessage try_take();
  PlaybackMessage wait();
  PlaybackMessage wait_timeout(std::chrono::nanoseconds offset);

 private:
  PlaybackMessage take_locked(bool all_kinds);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<SeekRequest> seek_;
  std::deque<TransportCommand> transport_;
  std::deque<AuditionHit> auditions_;
  std::optional<ScoreUpdate> score_;
  SessionBox session_;
  bool shutdown_ = false;
};

}  // namespace engine::infra::playback
