#pragma once
// The real application object on a headless context with two passes per
// frame, the real background worker and the playback engine on the fake
// audio backend; a folder of its own for the settings file and the projects,
// and file dialogs that answer from a list.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/app_state.hpp"
#include "device_core/fake_backend.hpp"
#include "gui_core/headless.hpp"
#include "codec_core/encode.hpp"
#include "drum_render.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace app::state::test_support {

using namespace std::chrono_literals;

// Generous: the sanitizer builds are many times slower.
inline constexpr auto kTimeout = 120s;

class NoScheduler final : public device_core::realtime::Scheduler {
 public:
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity&,
                                                                       std::uint32_t, std::uint32_t) override {
    return std::unexpected(std::string("not in tests"));
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

// Counts the repaints the threads ask for and wakes the test's frame pump.
// It can hold the worker thread inside its next repaint, so that a job stays
// in flight as long as the test needs.
class RepaintSignal {
 public:
  void operator()() {
    std::unique_lock lock(mutex_);
    ++count_;
    changed_.notify_all();
    if (hold_ && on_worker_thread()) {
      held_ = true;
      ++holds_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_ || steps_ > 0; });
      if (hold_) --steps_;
      held_ = false;
    }
  }
  std::uint64_t count() const {
    const std::lock_guard lock(mutex_);
    return count_;
  }
  // Returns when a repaint came after `seen`, or after a short while anyway:
  // the caller checks its own condition either way.
  void wait_after(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20ms, [&] { return count_ > seen; });
  }
  void hold_worker() {
    const std::lock_guard lock(mutex_);
    hold_ = true;
  }
  bool wait_until_worker_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kTimeout, [&] { return held_; });
  }
  void release() {
    const std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  // Lets the held worker go on to its next repaint, where it is held again;
  // false when it did not get there in time.
  bool step() {
    std::unique_lock lock(mutex_);
    const std::uint64_t seen = holds_;
    ++steps_;
    changed_.notify_all();
    return changed_.wait_for(lock, kTimeout, [&] { return holds_ > seen; });
  }

 private:
  static bool on_worker_thread() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string_view(name) == "tamborix-worker";
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
  bool hold_ = false;
  bool held_ = false;
  std::uint64_t holds_ = 0;
  std::uint64_t steps_ = 0;
};

// Two bars of a groove at 120 BPM, as a 16-bit WAV file.
inline void write_song(const std::filesystem::path& path) {
  const auto render = drum_render::render_score(drum_render::groove(120.0F, 2), {});
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(codec_core::encode::write_wav_file(path, render.audio).has_value());
}

class AppFixture : public temp_folder::Fixture {
 protected:
  AppFixture() : Fixture("app-state") {}

  void SetUp() override {
    Fixture::SetUp();
    std::filesystem::create_directories(dir_ / "tmp");
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_ / "config").string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (dir_ / "cache").string()));
    // The updater's automatic checks off, so that no test reaches for the update service.
    std::filesystem::create_directories(dir_ / "config" / "kestrune" / "tamborix");
    std::ofstream(dir_ / "config" / "kestrune" / "tamborix" / "updates.json")
        << R"({"automatic":false,"last_check":0,"pending":null})";
    env_.push_back(std::make_unique<ScopedEnv>("TMPDIR", (dir_ / "tmp").string()));
    // No separation model: transcriptions run on onsets alone.
    env_.push_back(
        std::make_unique<ScopedEnv>("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", (dir_ / "no-model.onnx").string()));
  }
  void TearDown() override {
    signal_->release();
    app_.reset();
    env_.clear();
    Fixture::TearDown();
  }

  // Creates the application; what it reads at start (settings) must be in place before.
  AppState& start(std::optional<std::filesystem::path> start_file = std::nullopt) {
    backend_ = std::make_shared<device_core::FakeBackend>(std::make_shared<device_core::ManualClock>());
    device_core::FakeDevice device;
    device.name = "fake out";
    backend_->add_device(std::move(device));
    backend_->set_default_device("fake out");
    AppServices services;
    services.root_view = [this](gui_core::Ui& ui, const ViewModel& model, UiState& view) {
      CommandList out;
      ++passes_;
      seen_errors_.push_back(model.error ? std::string(*model.error) : std::string());
      if (view_) view_(ui, model, view, out);
      return out;
    };
    services.dialogs = [this](const files::DialogRequest& request) {
      dialog_requests_.push_back(request);
      if (dialog_backend_) return dialog_backend_(request);
      if (dialog_answers_.empty()) return files::DialogResult{files::DialogResult::Cancelled{}};
      files::DialogResult answer = std::move(dialog_answers_.front());
      dialog_answers_.pop_front();
      return answer;
    };
    services.audio_output = device_core::OutputEnvironment{backend_, std::make_shared<NoScheduler>()};
    if (clock_) services.clock = [this] { return *clock_; };
    app_ = std::make_unique<AppState>(ctx_, [signal = signal_] { (*signal)(); }, std::move(start_file),
                                      std::move(services));
    return *app_;
  }
  AppState& app() { return *app_; }

  // One frame as the shell runs it: the logic once, after the frame's input
  // and before the first pass, then every pass. `close`: the window system
  // asks to close the window.
  gui_core::FrameOutput frame(std::vector<gui_core::Event> events = {}, bool close = false) {
    return script_.frame(
        std::move(events), [&](gui_core::Context& ctx) { app_->logic(ctx); }, [&](gui_core::Ui& ui) { app_->ui(ui); },
        close);
  }

  // Runs frames until the condition holds; fails the test after kTimeout.
  template <class F>
  bool pump_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    for (;;) {
      const std::uint64_t seen = signal_->count();
      frame();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the condition did not hold in time";
        return false;
      }
      signal_->wait_after(seen);
    }
  }
  // Until no job is in flight (and none of the saves and exports is outstanding).
  bool pump_until_idle() {
    return pump_until([&] { return !app_->running_job(); });
  }

  void answer_dialog(std::string path) {
    dialog_answers_.push_back(files::DialogResult{files::DialogResult::Chosen{std::move(path)}});
  }
  void answer_dialog(files::DialogResult result) { dialog_answers_.push_back(std::move(result)); }

  // Raises commands from the view of the next committed pass.
  void raise(std::vector<Command> commands) {
    view_ = [commands = std::move(commands), sent = false](gui_core::Ui&, const ViewModel&, UiState&,
                                                           CommandList& out) mutable {
      if (sent) return;
      sent = true;
      for (auto& c : commands) push_command(out, std::move(c));
    };
    frame();
    view_ = nullptr;
  }

  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const Toast& t : app_->ui_state().toasts) out.push_back(t.message);
    return out;
  }

  gui_core::Context ctx_;  // two passes per frame, as in the program
  gui_core::headless::Script script_{ctx_};
  std::shared_ptr<RepaintSignal> signal_ = std::make_shared<RepaintSignal>();
  std::shared_ptr<device_core::FakeBackend> backend_;
  std::function<void(gui_core::Ui&, const ViewModel&, UiState&, CommandList&)> view_;
  // Set before start(): the application reads this time instead of the steady clock.
  std::optional<Clock::time_point> clock_;
  std::deque<files::DialogResult> dialog_answers_;
  // When set, answers in place of the list (the desktop's own dialogs, say).
  files::DialogBackend dialog_backend_;
  std::vector<files::DialogRequest> dialog_requests_;
  std::size_t passes_ = 0;
  std::vector<std::string> seen_errors_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<AppState> app_;
};

}  // namespace app::state::test_support
