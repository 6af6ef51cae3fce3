/*
 * Passes playback requests from posting threads to the one that takes them, under a single mutex.
 * The post functions coalesce as they store: a newer seek, session or score replaces the waiting
 * one, and a transport command removes whatever it makes pointless. The take functions all go
 * through take_locked, which fixes the order of delivery: shutdown, transport, seek, session, then
 * audition hits and score.
 */
#include "engine/infra/playback/inbox.hpp"

#include <utility>

namespace engine::infra::playback {

namespace {

// What a coalescing rule removes is destroyed after the lock is released, so
// dropping a Play's buffers never holds up the playback thread.
struct Dropped {
  // Each post function declares its Dropped before the lock_guard. Locals are destroyed in reverse
  // order, so the mutex is released first; swapping the two lines would free the buffers under the
  // lock.
  std::vector<TransportCommand> commands;
  SessionBox session;
  std::optional<ScoreUpdate> score;
};

}  // namespace

void PlaybackInbox::post_seek(std::uint64_t position_ms, std::uint64_t length_ms) {
  const std::lock_guard lock(mutex_);
  seek_ = SeekRequest{position_ms, length_ms};
  wake_.notify_one();
}

// Keeps at most two commands queued: a Stop or Pause, then what follows it. For example, Stop,
// Pause, Play ends as Stop, Play, and a further Play replaces the last one.
void PlaybackInbox::post_transport(TransportCommand command) {
  Dropped dropped;
  const std::lock_guard lock(mutex_);
  const auto take_back = [&] {
    dropped.commands.push_back(std::move(transport_.back()));
    transport_.pop_back();
  };
  // The Play or Stop brings its own snapshot and start position.
  if (std::holds_alternative<PlayCommand>(command)) {
    seek_.reset();
    dropped.session = std::move(session_);
    if (!transport_.empty() && std::holds_alternative<PlayCommand>(transport_.back())) take_back();
    if (transport_.size() == 2 && std::holds_alternative<StopCommand>(transport_[0]) &&
        std::holds_alternative<PauseCommand>(transport_[1]))
      take_back();
  } else if (std::holds_alternative<PauseCommand>(command)) {
    // A pending seek survives a Pause, unlike a Play or Stop, and is delivered after it because
    // transport goes first.
    dropped.session = std::move(session_);
    while (!transport_.empty() && !std::holds_alternative<StopCommand>(transport_.back())) take_back();
  } else {
    while (!transport_.empty()) take_back();
    seek_.reset();
    dropped.session = std::move(session_);
  }
  transport_.push_back(std::move(command));
  wake_.notify_one();
}

void PlaybackInbox::post_audition(std::uint32_t packed_hit) {
  const std::lock_guard lock(mutex_);
  while (auditions_.size() >= kMaxAuditions) auditions_.pop_front();
  auditions_.push_back(AuditionHit::unpack(packed_hit));
  wake_.notify_one();
}

void PlaybackInbox::post_score(ScoreUpdate update) {
  Dropped dropped;
  const std::lock_guard lock(mutex_);
  dropped.score = std::move(score_);
  score_ = std::move(update);
  wake_.notify_one();
}

void PlaybackInbox::post_session(SessionBox session) {
  Dropped dropped;
  const std::lock_guard lock(mutex_);
  dropped.session = std::move(session_);
  session_ = std::move(session);
  wake_.notify_one();
}

void PlaybackInbox::shut_down() {
  const std::lock_guard lock(mutex_);
  shutdown_ = true;
  wake_.notify_all();
}

PlaybackMessage PlaybackInbox::take_locked(bool all_kinds) {
  // The flag is not cleared here, so later takes return Shutdown again and leave queued items
  // where they are.
  if (shutdown_) return Shutdown{};
  if (!transport_.empty()) {
    TransportCommand front = std::move(transport_.front());
    transport_.pop_front();
    return std::visit([](auto&& c) -> PlaybackMessage { return std::move(c); }, std::move(front));
  }
  if (seek_) {
    const SeekRequest s = *seek_;
    seek_.reset();
    return s;
  }
  // No reset follows, so this relies on a moved-from SessionBox testing false. The optional score
  // below stays engaged after a move and needs its explicit reset.
  if (session_) return SessionUpdate{std::move(session_)};
  if (!all_kinds) return Empty{};
  if (!auditions_.empty()) {
    const AuditionHit hit = auditions_.front();
    auditions_.pop_front();
    return hit;
  }
  if (score_) {
    ScoreUpdate update = std::move(*score_);
    score_.reset();
    return update;
  }
  return Empty{};
}

PlaybackMessage PlaybackInbox::take() {
  const std::lock_guard lock(mutex_);
  return take_locked(true);
}

// Leaves audition hits and scores queued, and returns Empty even when they are waiting.
PlaybackMessage PlaybackInbox::try_take() {
  const std::lock_guard lock(mutex_);
  return take_locked(false);
}

PlaybackMessage PlaybackInbox::wait() {
  std::unique_lock lock(mutex_);
  for (;;) {
    PlaybackMessage m = take_locked(true);
    if (!std::holds_alternative<Empty>(m)) return m;
    wake_.wait(lock);
  }
}

PlaybackMessage PlaybackInbox::wait_timeout(std::chrono::nanoseconds offset) {
  // Fixed once, so wakeups that bring no message cannot stretch the total wait.
  const auto deadline = std::chrono::steady_clock::now() + offset;
  std::unique_lock lock(mutex_);
  for (;;) {
    PlaybackMessage m = take_locked(true);
    if (!std::holds_alternative<Empty>(m)) return m;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Tick{};
    if (wake_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A message may arrive between the timeout and getting the mutex back, so look once more
      // before reporting a Tick.
      m = take_locked(true);
      if (std::holds_alternative<Empty>(m)) return Tick{};
      return m;
    }
  }
}

}  // namespace engine::infra::playback
