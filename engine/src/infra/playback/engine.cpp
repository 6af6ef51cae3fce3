/*
 * Plays audio stems and the drum score on a thread of its own. The PlaybackEngine methods write
 * the expected status to SharedPlayback at once and post a message to the inbox; the thread in run
 * takes the messages in turn, drives the output session and overwrites that status with what
 * really happened. PlaybackThreadState belongs to the thread alone, while status and failure are
 * shared under status_mutex. Score tracks are built elsewhere and swapped in later, so an output
 * may be open but held until they arrive. The engine must be started before its commands reach a
 * thread.
 */
#include "engine/infra/playback/engine.hpp"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>

#include "base_core/num.hpp"
#include "engine/infra/audio/synthesis.hpp"

namespace engine::infra::playback {

namespace num = base_core::num;
using playback_core::PlaybackError;

// Leaves status.error as it is, so an error nobody has fetched yet survives later position
// reports.
void SharedPlayback::write_report(StatusReport report) {
  const std::lock_guard lock(status_mutex);
  status.report = report;
}

// Report and error change under one lock, so poll_status cannot see the new error beside the old
// report.
void SharedPlayback::write_failure(StatusReport report, std::string error) {
  const std::lock_guard lock(status_mutex);
  status.report = report;
  status.error = std::move(error);
}

namespace playback_thread {

namespace {

constexpr auto kPositionInterval = std::chrono::milliseconds(24);
// How long a closing output may take to fade out and play what it holds.
constexpr auto kClosePatience = std::chrono::milliseconds(150);

// At 48000 Hz, 1500 ms is frame 72000. A rate of 0 counts as 1.
std::uint64_t frame_of(std::uint64_t ms, std::uint32_t rate) {
  return num::round_to<std::uint64_t>(static_cast<double>(ms) / 1000.0 * static_cast<double>(std::max(rate, 1U)));
}

// Seeks the renderer; until it moves, the target is what the UI sees.
void request_seek(ActiveOutput& active, std::uint64_t target_ms, std::uint64_t frame_now) {
  // The target is cut to the output's length, so a seek past the end lands on the end.
  const std::uint64_t frame = frame_of(std::min(target_ms, active.length_ms), active.rate);
  active.session.seek(frame);
  // frame_now is the position before the renderer has acted on the seek; poll_position compares
  // against it to tell when the seek has taken effect.
  active.pending_seek = PendingSeek{frame, frame_now};
}

// A playing output fades out before it closes; an ended one has played out.
void stop_active(PlaybackThreadState& state) {
  if (!state.active) return;
  state.active->session.fade_out_and_stop(kClosePatience);
  state.active.reset();
}

// The speed and the pitch that cancels it reach the renderer so that it never
// plays a speed off 1 without its pitch kept: toward 1 the speed goes first.
void steer(ActiveOutput& active, const domain::SessionState& session, bool playing) {
  auto mix_state = mix::build_mix_state(session, active.track_names, active.rate, playing);
  const float semitones = mix::pitch_semitones(session.speed);
  if (semitones == 0.0F) {
    active.session.send_mix_state(std::move(mix_state));
    active.pitch->store(semitones);
  } else {
    active.pitch->store(semitones);
    active.session.send_mix_state(std::move(mix_state));
  }
}

std::string play_error_text(const PlaybackError& error) {
  switch (error.kind) {
    case PlaybackError::Kind::Device:
      return "Audio output device error: " + error.detail;
    case PlaybackError::Kind::Stream:
      return "Audio output stream error: " + error.detail;
    default:
      return error.to_string();
  }
}

// Texts for a stream that stopped playing after its start.
std::optional<std::string> stream_failure(device_core::StreamStatus::State state) {
  // A stream whose real-time state is still pending counts as healthy, just like a running one,
  // and gives no text.
  switch (state) {
    case device_core::StreamStatus::device_lost:
      return "Audio output device error: the audio device is no longer available";
    case device_core::StreamStatus::stream_failed:
      return "Audio output stream error: the audio stream failed";
    case device_core::StreamStatus::not_realtime:
      return "Audio output stream error: the audio device does not play in real time";
    case device_core::StreamStatus::running:
    case device_core::StreamStatus::realtime_pending:
      break;
  }
  return std::nullopt;
}

device_core::OutputConfig playback_output_config() { return {std::nullopt, std::nullopt, 512, true}; }

// An output that reached its end and is only waiting to be closed.
void finish_drain(PlaybackThreadState& state) {
  // Does nothing unless the output is draining, so it can be called before any transport command
  // without cutting off one that plays.
  if (state.active && state.active->draining_since) {
    state.active->session.stop();
    state.active.reset();
  }
}

// The score tracks this output should play: at once from the cache, or asked
// of the builder (a request already under way is not asked again).
void want_score_tracks(PlaybackThreadState& state, const drum_score::DrumScore& score, std::uint64_t length_ms,
                       std::uint64_t generation, std::uint64_t revision, std::uint32_t rate) {
  // Tracks are identified by generation, revision and rate together: the same score at another
  // sample rate has to be built anew.
  if (state.score_tracks.holds(generation, revision, rate) || state.builder->asked_for(generation, revision, rate))
    return;
  state.builder->request(ScoreUpdate{score, generation, revision, length_ms}, rate);
}

// Swaps the cached score tracks into the output when they are the ones it
// waits for; a held transport then starts.
void install_score_tracks(PlaybackThreadState& state) {
  if (!state.active || !state.active->synth_track) return;
  ActiveOutput& active = *state.active;
  const ScoreTrackCache& cache = state.score_tracks;
  // The output already sounds its current revision and nothing is held back, so there is nothing
  // to swap.
  if (active.heard_revision == active.key.score_revision && !active.holding) return;
  // The cache may hold an older score or another rate. Swapping that in would play the wrong notes
  // or the wrong speed, so the output keeps waiting.
  if (!cache.holds(active.key.generation, active.key.score_revision, active.rate)) return;
  namespace voices = playback_core::player_track::voices;
  using playback_core::buffer_player::PlayerTrack;
  playback_core::buffer_player::VoiceSwap swap;
  // The synth and click tracks sit side by side at the end of the track list, so one index is
  // enough to find both.
  const std::size_t synth = *active.synth_track;
  swap.entries.push_back({synth, PlayerTrack::voice_track(cache.synth, "synth"), voices::VoicePlayer::create(cache.synth)});
  swap.entries.push_back({synth + 1, PlayerTrack::voice_track(cache.click, "click"), voices::VoicePlayer::create(cache.click)});
  active.session.swap_voices(std::move(swap));
  active.heard_revision = active.key.score_revision;
  // The length only grows here, so a shorter new score does not cut off longer stems.
  active.length_ms = std::max({active.length_ms, mix::voice_track_ms(cache.synth), mix::voice_track_ms(cache.click)});
  if (active.holding) {
    active.holding = false;
    // Posted after the swap: the render call that sees the start sees the voices.
    if (active.started && active.session.last_mix_state()) {
      auto go = *active.session.last_mix_state();
      go.playing = true;
      active.session.send_mix_state(std::move(go));
    }
  }
}

// Takes a finished build, if there is one, without waiting for it. A good result replaces the
// cache and goes to the output if it matches; a failed one is reported.
void collect_score_tracks(PlaybackThreadState& state, SharedPlayback& shared) {
  auto built = state.builder->take();
  if (!built) return;
  if (!*built) {
    // Nothing new to swap in: a held transport starts without it.
    if (state.active && state.active->holding) {
      ActiveOutput& active = *state.active;
      active.holding = false;
      // Counts the failed revision as heard, so another Play of the same revision does not ask for
      // it again on this output.
      active.heard_revision = active.key.score_revision;
      if (active.started && active.session.last_mix_state()) {
        auto go = *active.session.last_mix_state();
        go.playing = true;
        active.session.send_mix_state(std::move(go));
      }
    }
    const std::lock_guard lock(shared.status_mutex);
    shared.status.error = built->error().to_string();
    return;
  }
  state.score_tracks = std::move(**built);
  install_score_tracks(state);
}

// An output that already has the same tracks is kept and just steered, which covers resuming after
// a pause. Otherwise the track list is built, the old output closed and a new one opened. Either
// way the command ends in succeed or fail, which publish the status and repaint.
void handle_play(PlaybackThreadState& state, PlayCommand& play, SharedPlayback& shared,
                 const RepaintCallback& repaint) {
  const domain::SessionState empty_session;
  const domain::SessionState& session = play.session ? *play.session : empty_session;
  std::uint64_t length = play_length_ms(session);
  const std::uint64_t start = playback_start_position(session, length);
  const TrackSetKey key = play_key(play);

  // Also clears an earlier error, since playback now works.
  const auto succeed = [&](const Position& p) {
    shared.playing.store(p.playing, std::memory_order_relaxed);
    {
      const std::lock_guard lock(shared.status_mutex);
      shared.status.report = StatusReport{p.position_ms, p.playing};
      shared.status.error.reset();
    }
    repaint();
  };
  const auto fail = [&](std::string text) {
    if (state.active && state.active->started) {
      // The output that plays goes on playing, and the status says so.
      const Position p = poll_position(*state.active);
      shared.playing.store(p.playing, std::memory_order_relaxed);
      shared.write_failure({p.position_ms, p.playing}, std::move(text));
    } else {
      shared.playing.store(false, std::memory_order_relaxed);
      shared.write_failure({session.playbackPositionMs, false}, std::move(text));
    }
    repaint();
  };

  if (state.active && state.active->key.same_tracks(key)) {
    ActiveOutput& active = *state.active;
    // From here on the output waits for this revision; install_score_tracks compares the cache
    // with it.
    active.key.score_revision = key.score_revision;
    if (session.score && active.heard_revision != key.score_revision) {
      want_score_tracks(state, *session.score, length, key.generation, key.score_revision, active.rate);
      // When the tracks were cached already, no build is requested and this call swaps them in at
      // once. Otherwise it does nothing, and the swap follows once the build is collected.
      install_score_tracks(state);
    }
    // Only a paused output is moved to the start position. Play on one that already runs must not
    // make it jump.
    if (!active.started) {
      request_seek(active, start, active.session.position());
      active.started = true;
    }
    // A mix change that came just before this Play rode in with it.
    steer(active, session, !active.holding);
    succeed(poll_position(active));
    return;
  }

  PlayTracks built = build_play_tracks(play);
  const std::uint32_t rate = state.thread_rate;
  bool holding = false;
  if (session.score) {
    if (state.score_tracks.holds(key.generation, key.score_revision, rate)) {
      append_score_tracks(built, state.score_tracks);
    } else {
      want_score_tracks(state, *session.score, length, key.generation, key.score_revision, rate);
      append_score_tracks(built, placeholder_score_tracks(*session.score, length, rate));
      holding = true;
    }
  }
  // Checked before the old output is closed, so a Play with nothing to play leaves the current
  // sound running.
  if (built.tracks.empty()) {
    fail("No playable audio or drum score is loaded.");
    return;
  }

  // From here the old output is gone. If opening the new one fails, fail finds no active output
  // and reports a stopped transport.
  stop_active(state);
  state.end_memo.reset();
  length = std::max(length, mix::longest_track_ms(built.tracks, 0));
  std::vector<TrackName> names;
  names.reserve(built.tracks.size());
  for (const auto& t : built.tracks) names.push_back(t.name);
  // The output opens with its transport not playing, so that no sound from position 0 is heard
  // before the seek below is posted.
  const auto first = mix::build_mix_state(session, names, rate, false);

  std::optional<OneShotSender> auditions;
  auto started = playback_core::OutputSession::start(state.environment, playback_output_config(), built.tracks, first, 0);
  if (!started && started.error().busy && state.audition) {
    // The audition output holds a device that opens once: give it up and
    // let the playback output carry the auditions while it plays.
    state.audition.reset();
    // A new channel is needed because the mixer end moves into the output while the sender stays
    // with this thread.
    auto [sender, mixer] = one_shot_channel();
    started = playback_core::OutputSession::start(state.environment, playback_output_config(), built.tracks, first, 0,
                                                  std::move(mixer));
    if (started) auditions.emplace(std::move(sender));
  }
  if (!started) {
    fail(play_error_text(started.error()));
    return;
  }

  // The device may run at another rate than the one the tracks were prepared for; from here on,
  // positions and score tracks use the device's rate.
  const std::uint32_t session_rate = started->output_rate();
  ActiveOutput active{std::nullopt, std::move(*started), key, std::move(names), nullptr, length, session_rate,
                      true,         std::move(auditions)};
  active.pitch = active.session.pitch();
  if (session.score) {
    // The score tracks were appended last, synth before click, so the synth is second from the
    // end.
    active.synth_track = built.tracks.size() - 2;
    active.heard_revision = holding ? 0 : key.score_revision;
    active.holding = holding;
    // Tracks for another rate than the thread's were built again by the output worker.
    if (holding && session_rate != rate)
      want_score_tracks(state, *session.score, length, key.generation, key.score_revision, session_rate);
  }
  // The session was opened at frame 0, so 0 is the position the seek starts from.
  request_seek(active, start, 0);
  steer(active, session, !active.holding);
  state.active.emplace(std::move(active));
  // The cache may already hold this score at the device's rate though not at the thread's. The
  // held transport then starts right away instead of waiting for a build.
  install_score_tracks(state);
  succeed(poll_position(*state.active));
}

void handle_audition(PlaybackThreadState& state, const AuditionHit& hit) {
  // Both numbers must be checked before use: the first indexes an array and the second is cast to
  // an enum.
  if (hit.piece >= drum_score::kAllPieces.size() || hit.articulation > 6) return;
  const auto piece = drum_score::kAllPieces[hit.piece];
  const auto articulation = static_cast<drum_score::DrumArticulation>(hit.articulation);
  // This output took over the auditions because the device could not be opened twice. The hit is
  // rendered at its rate, and no separate audition output is opened beside it.
  if (state.active && state.active->auditions) {
    auto buffer = audio::synthesis::render_audition_hit(piece, articulation, hit.velocity, state.active->rate);
    if (buffer) state.active->auditions->post(std::move(*buffer));
    return;
  }
  if (!state.audition) {
    auto opened = open_audition_output(state.environment);
    if (!opened) return;  // nothing is heard and nothing is shown
    state.audition.emplace(std::move(*opened));
  }
  auto buffer = audio::synthesis::render_audition_hit(piece, articulation, hit.velocity, state.audition->sample_rate());
  if (buffer) state.audition->post(std::move(*buffer));
}

}  // namespace

// Gives the position to show, never past the output's length. An output held for its score tracks
// still counts as playing, because started is already set.
Position poll_position(ActiveOutput& active) {
  const std::uint64_t current = active.session.position();
  const bool ended = active.session.ended();
  std::uint64_t frame = current;
  if (active.pending_seek) {
    const PendingSeek& seek = *active.pending_seek;
    // The seek is done once the position has moved at all. If 48000 was current and 96000 is the
    // target, 96000 is shown until the position is no longer 48000. A seek to the current frame
    // would never show a change, so it counts as done at once.
    if (current != seek.frame_at_request || seek.frame_at_request == seek.target_frame) {
      active.pending_seek.reset();
    } else {
      frame = seek.target_frame;
    }
  }
  const double ms = num::round_half_away(static_cast<double>(frame) / static_cast<double>(std::max(active.rate, 1U)) *
                                         1000.0);
  return {std::min(num::saturating_cast<std::uint64_t>(ms), active.length_ms), !ended && active.started, ended};
}

// Opening the audition output first also tells the device's sample rate, which is then published
// for other threads. If it cannot be opened, the state keeps its initial rate and handle_audition
// tries again on the next hit.
PlaybackThreadState start_state(device_core::OutputEnvironment environment, SharedPlayback& shared) {
  PlaybackThreadState state;
  state.environment = std::move(environment);
  auto audition = open_audition_output(state.environment);
  if (audition) {
    state.thread_rate = audition->sample_rate();
    state.audition.emplace(std::move(*audition));
  }
  shared.sample_rate.store(state.thread_rate, std::memory_order_relaxed);
  return state;
}

void handle_message(PlaybackThreadState& state, PlaybackMessage message, SharedPlayback& shared,
                    const RepaintCallback& repaint) {
  if (auto* update = std::get_if<ScoreUpdate>(&message)) {
    // Built for the output that is open, so the tracks fit it. This only prepares the cache: the
    // running output changes its score once a Play has set its key to the new revision.
    const std::uint32_t rate = state.active ? state.active->rate : state.thread_rate;
    want_score_tracks(state, update->score, update->length_ms, update->generation, update->score_revision, rate);
    return;
  }
  if (std::holds_alternative<PlayCommand>(message) || std::holds_alternative<PauseCommand>(message) ||
      std::holds_alternative<StopCommand>(message) || std::holds_alternative<SeekRequest>(message)) {
    // A transport command must not act on an output that has already ended. Closing it first sends
    // Play to a fresh output and lets Seek use the remembered end.
    finish_drain(state);
  }
  if (auto* play = std::get_if<PlayCommand>(&message)) {
    handle_play(state, *play, shared, repaint);
  } else if (auto* pause = std::get_if<PauseCommand>(&message)) {
    shared.playing.store(false, std::memory_order_relaxed);
    const domain::SessionState empty_session;
    const domain::SessionState& session = pause->session ? *pause->session : empty_session;
    if (state.active) {
      ActiveOutput& active = *state.active;
      // Cleared before the poll so that the report says not playing. The output stays open, which
      // lets the next Play resume without building tracks.
      active.started = false;
      steer(active, session, false);
      const Position p = poll_position(active);
      shared.write_report({p.position_ms, p.playing});
    } else {
      shared.write_report({session.playbackPositionMs, false});
    }
    repaint();
  } else if (std::holds_alternative<StopCommand>(message)) {
    shared.playing.store(false, std::memory_order_relaxed);
    shared.write_report({0, false});
    repaint();
    // Closing may wait for the fade-out, so the stopped status is published and painted first.
    stop_active(state);
    state.end_memo.reset();
  } else if (auto* seek = std::get_if<SeekRequest>(&message)) {
    if (state.active) {
      ActiveOutput& active = *state.active;
      request_seek(active, seek->position_ms, active.session.position());
      const Position p = poll_position(active);
      shared.write_report({p.position_ms, p.playing});
    } else {
      std::uint64_t position = seek->position_ms;
      // After a track has played out and its output has closed, the memo still knows the real
      // length, which can exceed the one sent with the seek. The new position is kept in it too.
      if (state.end_memo) {
        position = std::min(position, state.end_memo->second);
        state.end_memo->first = position;
      } else {
        position = std::min(position, seek->length_ms);
      }
      shared.write_report({position, false});
    }
    repaint();
  } else if (auto* update_session = std::get_if<SessionUpdate>(&message)) {
    if (state.active && !state.active->draining_since && update_session->session) {
      ActiveOutput& active = *state.active;
      // A mix change must not start a paused output or one still waiting for its score tracks.
      steer(active, *update_session->session, active.started && !active.holding);
    }
  } else if (auto* hit = std::get_if<AuditionHit>(&message)) {
    handle_audition(state, *hit);
  }
}

// Paused or without an output, the thread can sleep until a message comes.
bool needs_ticks(const PlaybackThreadState& state) {
  return state.active && (state.active->started || state.active->draining_since);
}

// Runs after each round of messages and on each tick. It moves an output from playing to draining
// to closed, and reports the position while it plays.
void poll_active(PlaybackThreadState& state, SharedPlayback& shared, const RepaintCallback& repaint) {
  // Comes first because finished tracks belong in the cache even when no output is open.
  collect_score_tracks(state, shared);
  if (!state.active) return;
  ActiveOutput& active = *state.active;
  if (active.draining_since) {
    // Closed once the device has played out what it holds.
    if (active.session.only_silence_queued() ||
        std::chrono::steady_clock::now() - *active.draining_since > kClosePatience)
      finish_drain(state);
    return;
  }
  const Position p = poll_position(active);
  if (p.ended) {
    // The end is reported at once, but the output stays open so that the sound still queued in the
    // device is heard. It closes when only silence is left or after 150 ms.
    active.draining_since = std::chrono::steady_clock::now();
    active.started = false;
    // Kept past the closing of the output, so that a later seek can still be limited to the true
    // length.
    state.end_memo = std::pair{p.position_ms, active.length_ms};
    shared.playing.store(false, std::memory_order_relaxed);
    shared.write_report({p.position_ms, false});
  } else if (auto failure = stream_failure(active.session.stream_state())) {
    // A lost device would otherwise show "playing" with a frozen position.
    active.session.stop();
    state.active.reset();
    state.end_memo.reset();
    shared.playing.store(false, std::memory_order_relaxed);
    shared.write_failure({p.position_ms, false}, std::move(*failure));
  } else if (active.started) {
    shared.write_report({p.position_ms, p.playing});
  } else {
    return;  // paused: nothing new to show
  }
  repaint();
}

// Sleeps on the inbox, handles what has arrived, then polls the output. A failure inside one step
// is reported and the loop goes on; one outside of them ends the thread through died.
void run(std::shared_ptr<PlaybackInbox> inbox, std::shared_ptr<SharedPlayback> shared,
         device_core::OutputEnvironment environment, RepaintCallback repaint) {
  pthread_setname_np(pthread_self(), playback_thread_name);
  // One message that fails (out of memory copying a long stem, say) is
  // reported and the thread goes on with the next.
  const auto report_failure = [&](const char* what) {
    std::fprintf(stderr, "tamborix: playback request failed: %s\n", what);
    // Building the text can itself run out of memory. An exception leaving this handler would end
    // the whole thread, so the report is given up instead.
    try {
      const std::lock_guard lock(shared->status_mutex);
      shared->status.error = std::string("Audio playback failed: ") + what;
    } catch (...) {
    }
  };
  const auto guarded = [&](auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      report_failure(e.what());
    } catch (...) {
      report_failure("unknown error");
    }
  };
  const auto died = [&](std::string text) {
    std::fprintf(stderr, "tamborix: playback thread failed: %s\n", text.c_str());
    shared->playing.store(false, std::memory_order_relaxed);
    try {
      const std::lock_guard lock(shared->status_mutex);
      // Unlike status.error, this is not cleared by being read, so each later Play is refused with
      // the same text.
      shared->failure = "Audio playback failed: " + text;
      shared->status.report = StatusReport{0, false};
      shared->status.error = shared->failure;
    } catch (...) {
    }
    repaint();
  };
  try {
    PlaybackThreadState state = start_state(std::move(environment), *shared);
    bool first_wait = true;
    for (;;) {
      const bool timed = !first_wait && needs_ticks(state);
      first_wait = false;
      // While something plays or drains, the wait ends after 24 ms at the latest so that the
      // position stays fresh; otherwise it lasts until a message arrives.
      PlaybackMessage message = timed ? inbox->wait_timeout(kPositionInterval) : inbox->wait();
      if (std::holds_alternative<Shutdown>(message)) break;
      bool shutdown = false;
      if (!std::holds_alternative<Tick>(message)) {
        guarded([&] { handle_message(state, std::move(message), *shared, repaint); });
        // All waiting messages are handled before the poll, so several quick commands lead to one
        // look at the output, after the last of them.
        for (;;) {
          PlaybackMessage next = inbox->try_take();
          if (std::holds_alternative<Empty>(next)) break;
          if (std::holds_alternative<Shutdown>(next)) {
            // Leaves just the inner loop; the check after it ends the outer one without another
            // poll.
            shutdown = true;
            break;
          }
          guarded([&] { handle_message(state, std::move(next), *shared, repaint); });
        }
      }
      if (shutdown) break;
      guarded([&] { poll_active(state, *shared, repaint); });
    }
    if (state.active) state.active->session.stop();
  } catch (const std::exception& e) {
    died(e.what());
  } catch (...) {
    died("unknown error");
  }
}

}  // namespace playback_thread

// The thread must be told to shut down before the join, or the join would wait forever. Destroying
// a std::thread that is still joinable would end the program.
PlaybackEngine::~PlaybackEngine() {
  if (inbox_) inbox_->shut_down();
  inbox_.reset();
  if (thread_ && thread_->joinable()) thread_->join();
}

// Does nothing once a thread has been started. After a failed start inbox_ is still empty, so it
// can be called again, and an environment already obtained is reused.
void PlaybackEngine::start(RepaintCallback repaint) {
  if (inbox_) return;
  // A value to go on with until the thread has opened a device and stored the real rate.
  shared_->sample_rate.store(44100, std::memory_order_relaxed);
  const auto fail = [&](const std::string& text) {
    const std::lock_guard lock(shared_->status_mutex);
    shared_->status.error = "Failed to start audio playback thread: " + text;
  };
  try {
    if (!environment_) {
      auto system = device_core::system_output_environment();
      if (!system) {
        fail(system.error().to_string());
        return;
      }
      environment_ = std::move(*system);
    }
    auto inbox = std::make_shared<PlaybackInbox>();
    std::thread thread(playback_thread::run, inbox, shared_, *environment_,
                       repaint ? std::move(repaint) : RepaintCallback([] {}));
    if (thread_ && thread_->joinable()) thread_->detach();
    thread_.emplace(std::move(thread));
    // Set last: if creating the thread throws, the engine still counts as not started and commands
    // are not posted to an inbox nobody reads.
    inbox_ = std::move(inbox);
  } catch (const std::system_error& e) {
    fail(e.code().message());
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

// The error is handed out once and cleared, while the report stays and is returned again on the
// next call.
std::pair<std::optional<StatusReport>, std::optional<std::string>> PlaybackEngine::poll_status() {
  const std::lock_guard lock(shared_->status_mutex);
  return {shared_->status.report, std::exchange(shared_->status.error, std::nullopt)};
}

void PlaybackEngine::update_session(const domain::SessionState& session) {
  // The thread gets its own copy, so the caller may go on changing the session.
  if (inbox_) inbox_->post_session(std::make_unique<domain::SessionState>(session));
}

void PlaybackEngine::set_score(drum_score::DrumScore score, std::uint64_t generation, std::uint64_t score_revision,
                               std::uint64_t length_ms) {
  if (inbox_) inbox_->post_score(ScoreUpdate{std::move(score), generation, score_revision, length_ms});
}

// Returns the start position and whether playback was requested, without waiting for the device.
// If opening it fails later, the thread corrects the status, and the caller learns of it through
// poll_status.
std::pair<std::uint64_t, bool> PlaybackEngine::play(const domain::SessionState& session,
                                                    pcm_core::SharedAudio full_mix,
                                                    std::vector<PlaybackStem> stems, std::uint64_t generation) {
  const std::uint64_t length = play_length_ms(session);
  const std::uint64_t start = playback_start_position(session, length);
  {
    const std::lock_guard lock(shared_->status_mutex);
    // Without a thread, or with one that has died, nothing can play.
    if (!inbox_ || shared_->failure) {
      shared_->playing.store(false, std::memory_order_relaxed);
      shared_->status.report = StatusReport{start, false};
      // A dead thread's error is shown again on each attempt. Otherwise an unread error, such as
      // the reason start failed, is kept in preference to the general text.
      if (shared_->failure) shared_->status.error = shared_->failure;
      else if (!shared_->status.error) shared_->status.error = "Audio playback is not initialized.";
      return {start, false};
    }
    // Written before the command is posted, so the thread's own report comes later and wins.
    shared_->playing.store(true, std::memory_order_relaxed);
    shared_->status.report = StatusReport{start, true};
    shared_->status.error.reset();
  }
  inbox_->post_transport(
      PlayCommand{std::move(full_mix), std::move(stems), std::make_unique<domain::SessionState>(session), generation});
  return {start, true};
}

// The position comes from the caller's session; the thread replaces it with the output's real
// position when it handles the command.
std::pair<std::uint64_t, bool> PlaybackEngine::pause(const domain::SessionState& session) {
  shared_->playing.store(false, std::memory_order_relaxed);
  shared_->write_report({session.playbackPositionMs, false});
  if (inbox_) inbox_->post_transport(PauseCommand{std::make_unique<domain::SessionState>(session)});
  return {session.playbackPositionMs, false};
}

std::pair<std::uint64_t, bool> PlaybackEngine::seek(std::uint64_t position_ms, std::uint64_t length_ms) {
  const std::uint64_t position = std::min(position_ms, length_ms);
  // A seek does not change whether playback runs, so the flag is carried over into the report.
  const bool playing = shared_->playing.load(std::memory_order_relaxed);
  shared_->write_report({position, playing});
  // The length goes along because the thread has none of its own when no output is open and no end
  // is remembered.
  if (inbox_) inbox_->post_seek(position, length_ms);
  return {position, playing};
}

// Reports position 0 at once; the thread fades out and closes the output afterwards.
std::pair<std::uint64_t, bool> PlaybackEngine::stop() {
  shared_->playing.store(false, std::memory_order_relaxed);
  shared_->write_report({0, false});
  if (inbox_) inbox_->post_transport(StopCommand{});
  return {0, false};
}

void PlaybackEngine::audition(AuditionHit hit) {
  // Auditions leave the status alone, and without a thread the hit is dropped silently.
  if (inbox_) inbox_->post_audition(hit.pack());
}

}  // namespace engine::infra::playback
