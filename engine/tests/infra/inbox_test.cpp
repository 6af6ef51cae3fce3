/*
 * Posts playback requests to a PlaybackInbox and checks which come back out, and in what order.
 * Requests go in as short step names through post() and messages come out as the same kind of
 * names through name(), so whole sequences compare as strings. The table test empties the inbox
 * with drain(); the later tests call the taking methods directly to show how they differ.
 */
#include "engine/infra/playback/inbox.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace engine::infra::playback;
using namespace std::chrono_literals;

namespace {

// Posts a script of requests: "play1" (a Play of generation 1), "pause",
// "stop", "seek5" (to 5 ms), "session", "hit3" (audition of velocity 3), "score".
void post(PlaybackInbox& inbox, const std::string& step) {
  // Parses the digits from `at` to the end of the step; std::stoull throws when there are none, so
  // "play", "seek" and "hit" need a number.
  const auto number = [&](std::size_t at) { return std::stoull(step.substr(at)); };
  if (step.starts_with("play")) {
    PlayCommand play;
    play.generation = number(4);
    play.session = std::make_unique<engine::domain::SessionState>();
    inbox.post_transport(std::move(play));
  } else if (step == "pause") {
    inbox.post_transport(PauseCommand{std::make_unique<engine::domain::SessionState>()});
  } else if (step == "stop") {
    inbox.post_transport(StopCommand{});
  } else if (step.starts_with("seek")) {
    inbox.post_seek(number(4), 1000);
  } else if (step == "session") {
    inbox.post_session(std::make_unique<engine::domain::SessionState>());
  } else if (step.starts_with("hit")) {
    inbox.post_audition(AuditionHit{0, 1, static_cast<std::uint8_t>(number(3))}.pack());
  } else if (step == "score") {
    inbox.post_score(ScoreUpdate{});
  }
}

// std::visit needs an overload for every alternative of the variant, so a new message type stops
// the build here until it gets a name.
std::string name(const PlaybackMessage& m) {
  struct {
    std::string operator()(const ScoreUpdate&) const { return "score"; }
    std::string operator()(const PlayCommand& p) const { return "play" + std::to_string(p.generation); }
    std::string operator()(const PauseCommand&) const { return "pause"; }
    std::string operator()(const StopCommand&) const { return "stop"; }
    std::string operator()(const SeekRequest& s) const { return "seek" + std::to_string(s.position_ms); }
    std::string operator()(const SessionUpdate&) const { return "session"; }
    std::string operator()(const AuditionHit& h) const { return "hit" + std::to_string(h.velocity); }
    std::string operator()(const Tick&) const { return "tick"; }
    std::string operator()(const Shutdown&) const { return "shutdown"; }
    std::string operator()(const Empty&) const { return "empty"; }
  } visitor;
  return std::visit(visitor, m);
}

std::vector<std::string> drain(PlaybackInbox& inbox) {
  std::vector<std::string> taken;
  for (;;) {
    PlaybackMessage m = inbox.take();
    // Shutdown must end the loop as well as Empty: once shut down, the inbox keeps returning it
    // and the loop would never finish.
    if (std::holds_alternative<Empty>(m) || std::holds_alternative<Shutdown>(m)) return taken;
    taken.push_back(name(m));
  }
}

TEST(PlaybackInboxCoalescing, Table) {
  struct Case {
    std::vector<std::string> posted;
    std::vector<std::string> taken;
  };
  // Play and Pause replace each other but leave an earlier Stop in place, while a Stop clears the
  // play, seek and session before it: play1, stop, play2, play3 leaves stop and play3. A Play
  // drops a seek posted before it, not one posted after. Eight auditions are kept, so nine hits
  // lose the oldest, hit1.
  const Case cases[] = {
      {{"play1", "play2"}, {"play2"}},
      {{"stop", "pause", "play1"}, {"stop", "play1"}},
      {{"play1", "pause"}, {"pause"}},
      {{"stop", "play1", "pause"}, {"stop", "pause"}},
      {{"seek5", "play1"}, {"play1"}},
      {{"play1", "seek5"}, {"play1", "seek5"}},
      {{"session", "play1"}, {"play1"}},
      {{"seek5", "pause"}, {"pause", "seek5"}},  // a Pause keeps the seek
      {{"session", "pause"}, {"pause"}},
      {{"play1", "seek5", "session", "stop"}, {"stop"}},
      {{"stop", "stop"}, {"stop"}},
      {{"play1", "stop", "play2", "play3"}, {"stop", "play3"}},
      {{"seek5", "seek7"}, {"seek7"}},
      {{"session", "session"}, {"session"}},
      // Priority: transport, seek, session, auditions, score.
      {{"score", "hit1", "session", "seek5", "play1"}, {"play1", "hit1", "score"}},
      {{"score", "hit1", "session", "seek5"}, {"seek5", "session", "hit1", "score"}},
      {{"hit1", "hit2", "hit3", "hit4", "hit5", "hit6", "hit7", "hit8", "hit9"},
       {"hit2", "hit3", "hit4", "hit5", "hit6", "hit7", "hit8", "hit9"}},
  };
  for (const auto& c : cases) {
    PlaybackInbox inbox;
    std::string script;
    for (const auto& step : c.posted) {
      post(inbox, step);
      script += step + " ";
    }
    EXPECT_EQ(drain(inbox), c.taken) << script;
  }
}

TEST(PlaybackInboxTaking, TryTakeLeavesAuditionsAndScores) {
  PlaybackInbox inbox;
  post(inbox, "score");
  post(inbox, "hit4");
  post(inbox, "seek9");
  // The score and the hit were posted first, yet try_take() passes over them, then reports empty
  // while both still wait for wait().
  EXPECT_EQ(name(inbox.try_take()), "seek9");
  EXPECT_EQ(name(inbox.try_take()), "empty");
  EXPECT_EQ(name(inbox.wait()), "hit4");
  EXPECT_EQ(name(inbox.wait()), "score");
}

TEST(PlaybackInboxTaking, ShutdownComesFirstAndStays) {
  PlaybackInbox inbox;
  post(inbox, "play1");
  post(inbox, "seek3");
  inbox.shut_down();
  // The waiting Play and seek do not come out ahead of it, and taking Shutdown does not use it up.
  EXPECT_EQ(name(inbox.take()), "shutdown");
  EXPECT_EQ(name(inbox.try_take()), "shutdown");
  EXPECT_EQ(name(inbox.wait_timeout(1ms)), "shutdown");
}

TEST(PlaybackInboxTaking, AuditionHitPacking) {
  // The first field sits in the lowest byte and the velocity in the third: 6 + 9 * 256 + 127 *
  // 65536 = 8325382.
  const AuditionHit hit = AuditionHit::unpack(6U | 9U << 8 | 127U << 16);
  EXPECT_EQ(hit, (AuditionHit{6, 9, 127}));
  EXPECT_EQ(hit.pack(), 6U | 9U << 8 | 127U << 16);
}

TEST(PlaybackInboxWaiting, TimeoutGivesTickAndAMessageWakesTheWait) {
  PlaybackInbox inbox;
  EXPECT_EQ(name(inbox.wait_timeout(2ms)), "tick");
  EXPECT_EQ(name(inbox.wait_timeout(0ns)), "tick");

  std::thread poster([&] {
    std::this_thread::sleep_for(5ms);
    post(inbox, "seek11");
  });
  // A long deadline: the post, not the deadline, ends the wait.
  EXPECT_EQ(name(inbox.wait_timeout(10s)), "seek11");
  // Destroying a joinable std::thread terminates the program, and the lambda refers to the local
  // inbox, so the join must come before the test ends.
  poster.join();

  std::thread later([&] {
    std::this_thread::sleep_for(5ms);
    post(inbox, "stop");
  });
  EXPECT_EQ(name(inbox.wait()), "stop");
  later.join();
}

}  // namespace
