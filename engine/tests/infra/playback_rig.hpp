#pragma once
// The playback engine on the fake output layer for the engine's playback
// tests: a repaint counter, a status follower and helpers for the sessions
// and the samples the fake device was given.

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device_core/fake_backend.hpp"
#include "engine/infra/playback/engine.hpp"

namespace playback_rig {

using namespace std::chrono_literals;
using device_core::FakeBackend;
using device_core::FakeDevice;
using device_core::FakeDriver;
using engine::domain::SessionState;
using engine::infra::playback::PlaybackEngine;
using engine::infra::playback::PlaybackStem;
using engine::infra::playback::StatusReport;

class NoScheduler final : public device_core::realtime::Scheduler {
 public:
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity&,
                                                                       std::uint32_t, std::uint32_t) override {
    return std::unexpected(std::string("not in tests"));
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

inline FakeDevice fake(FakeDriver driver) {
  FakeDevice d;
  d.name = "fake out";
  d.driver = driver;
  return d;
}

// An engine on the fake layer with a repaint counter and a status follower.
struct Rig {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(std::make_shared<device_core::ManualClock>());
  std::unique_ptr<PlaybackEngine> engine;
  std::mutex mutex;
  std::condition_variable repainted;
  std::uint64_t repaints = 0;
  std::string repaint_thread;
  std::optional<StatusReport> report;
  std::vector<std::string> errors;
  // Called on the playback thread inside each repaint; set before begin().
  std::function<void()> on_repaint;

  explicit Rig(FakeDevice d = fake(FakeDriver::paced), bool start = true) {
    backend->add_device(std::move(d));
    backend->set_default_device("fake out");
    engine = std::make_unique<PlaybackEngine>(device_core::OutputEnvironment{backend, std::make_shared<NoScheduler>()});
    if (start) begin();
  }

  // Starts the engine's thread (the constructor does unless told otherwise).
  void begin() {
    engine->start([this] {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      {
        const std::lock_guard lock(mutex);
        repaint_thread = name;
        repaints += 1;
        repainted.notify_all();
      }
      if (on_repaint) on_repaint();
    });
    // The thread's rate is fixed once the audition output has been tried.
    wait([&] { return engine->sample_rate() != 44100; });
  }

  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  // The thread calls back into this rig until it is joined.
  ~Rig() { engine.reset(); }

  void poll() {
    auto [r, e] = engine->poll_status();
    if (r) report = r;
    if (e) errors.push_back(*e);
  }
  // Follows the status until the condition holds.
  template <class F>
  bool wait(F done, std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      poll();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::unique_lock lock(mutex);
      repainted.wait_for(lock, 5ms);
    }
  }
  std::uint64_t repaint_count() {
    const std::lock_guard lock(mutex);
    return repaints;
  }
  // The handle reports playing at once; the thread's own report follows its repaint.
  bool play(const SessionState& session, std::vector<PlaybackStem> s, std::uint64_t generation) {
    const std::uint64_t before = repaint_count();
    engine->play(session, nullptr, std::move(s), generation);
    return wait([&] { return repaint_count() > before; });
  }
};

inline SessionState session_for(std::uint64_t length_ms) {
  SessionState s;
  engine::domain::AudioMetadata meta;
  meta.durationMs = length_ms;
  s.audioMetadata = meta;
  return s;
}

inline std::vector<float> as_floats(const std::vector<std::byte>& bytes) {
  std::vector<float> out(bytes.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

}  // namespace playback_rig
