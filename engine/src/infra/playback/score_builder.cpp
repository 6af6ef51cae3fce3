/*
 * Builds score tracks on one background thread, started by the first request. There is a single
 * waiting slot, so a newer request replaces one not yet begun, and a serial number discards the
 * result of a build that was overtaken while running. Callers poll take() for the outcome. The
 * mutex guards the request, the result and the serial, and is released during synthesis so that
 * callers do not wait for it.
 */
#include "engine/infra/playback/score_builder.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace engine::infra::playback {

using playback_core::PlaybackError;

ScoreTrackBuilder::~ScoreTrackBuilder() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    waiting_.reset();
  }
  wake_.notify_all();
  // The join waits for a build already running; the stop flag is read only between builds.
  if (thread_ && thread_->joinable()) thread_->join();
}

void ScoreTrackBuilder::request(ScoreUpdate update, std::uint32_t rate) {
  std::unique_lock lock(mutex_);
  latest_generation_ = update.generation;
  latest_revision_ = update.score_revision;
  latest_rate_ = rate;
  asked_ = true;
  ++serial_;
  // Drops a result nobody has taken, so take() cannot return tracks for an older request.
  done_.reset();
  waiting_ = Request{std::move(update), rate};
  if (!thread_) {
    try {
      thread_.emplace([this] { run(); });
    } catch (const std::system_error& e) {
      waiting_.reset();
      // The failure is delivered through take() like a build error. thread_ stays empty, so the
      // next request tries to start the thread again.
      done_ = std::unexpected(PlaybackError::stream("could not start the score synthesis thread: " + e.code().message()));
      return;
    }
  }
  lock.unlock();
  wake_.notify_one();
}

std::optional<BuiltScoreTracks> ScoreTrackBuilder::take() {
  const std::lock_guard lock(mutex_);
  // Each result is handed out once; an empty answer means still building, already taken or never
  // asked.
  return std::exchange(done_, std::nullopt);
}

bool ScoreTrackBuilder::asked_for(std::uint64_t generation, std::uint64_t score_revision, std::uint32_t rate) const {
  const std::lock_guard lock(mutex_);
  // Stays true after take() and after a failed build, so it tells what was asked last, not what is
  // ready.
  return asked_ && latest_generation_ == generation && latest_revision_ == score_revision && latest_rate_ == rate;
}

void ScoreTrackBuilder::run() noexcept {
  pthread_setname_np(pthread_self(), score_builder_thread_name);
  // Behind the playback thread and the UI: the transport must never wait for a build.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  // The builder's own cache: a request for what it built last costs nothing.
  ScoreTrackCache cache;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || waiting_.has_value(); });
    if (stop_) return;
    Request request = std::move(*waiting_);
    waiting_.reset();
    // Read under the same lock that took the request, so the number belongs to exactly this
    // request.
    const std::uint64_t serial = serial_;
    lock.unlock();
    BuiltScoreTracks result = std::unexpected(PlaybackError::stream("score synthesis failed"));
    try {
      const ScoreUpdate& u = request.update;
      auto built = playback_thread::ensure_score_tracks(cache, u.generation, u.score_revision, u.score, u.length_ms,
                                                        request.rate);
      // Copies the cache, since the builder keeps its own for the next request.
      if (built) result = cache;
      else result = std::unexpected(std::move(built.error()));
    } catch (const std::bad_alloc&) {
      // The exception may have left the cache half updated; an empty one makes the next build
      // start afresh.
      cache = ScoreTrackCache{};
      result = std::unexpected(PlaybackError::allocation("synthesized score", 0));
    } catch (const std::exception& e) {
      cache = ScoreTrackCache{};
      std::fprintf(stderr, "tamborix: score synthesis failed: %s\n", e.what());
      result = std::unexpected(PlaybackError::stream(std::string("score synthesis failed: ") + e.what()));
    }
    lock.lock();
    if (serial == serial_) done_ = std::move(result);  // a newer request makes this one moot
  }
}

}  // namespace engine::infra::playback
