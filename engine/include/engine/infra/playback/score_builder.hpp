#pragma once
// The score and click tracks are built on a thread of their own, so that a
// score edit never holds the playback thread: the latest request wins, and
// the playback thread takes what is ready whenever it wakes.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/infra/playback/inbox.hpp"
#include "engine/infra/playback/mix.hpp"
#include "playback_core/error.hpp"

namespace engine::infra::playback {

inline constexpr char score_builder_thread_name[] = "tamborix-synth";

using BuiltScoreTracks = std::expected<ScoreTrackCache, playback_core::PlaybackError>;

class ScoreTrackBuilder {
 public:
  ScoreTrackBuilder() = default;
  ScoreTrackBuilder(const ScoreTrackBuilder&) = delete;
  ScoreTrackBuilder& operator=(const ScoreTrackBuilder&) = delete;
  // Waits for a build in progress to end.
  ~ScoreTrackBuilder();

  // Replaces any request not yet begun; the thread starts with the first.
  // A failure to start it comes back as the result.
  void request(ScoreUpdate update, std::uint32_t rate);

  // What the latest request built (or why it failed), once.
  std::optional<BuiltScoreTracks> take();

  // Whether the latest request asked for these tracks.
  bool asked_for(std::uint64_t generation, std::uint64_t score_revision, std::uint32_t rate) const;

 private:
  struct Request {
    ScoreUpdate update;
    std::uint32_t rate = 0;
  };
  void run() noexcept;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> waiting_;
  std::optional<BuiltScoreTracks> done_;
  std::uint64_t latest_generation_ = 0, latest_revision_ = 0;
  std::uint32_t latest_rate_ = 0;
  bool asked_ = false;
  std::uint64_t serial_ = 0;  // of the latest request; a result for an older one is dropped
  bool stop_ = false;
  std::optional<std::thread> thread_;
};

}  // namespace engine::infra::playback
