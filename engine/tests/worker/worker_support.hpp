#pragma once
// Helpers of the worker tests: a repaint hook that can hold the worker
// thread or cancel a token from inside a job, draining with a deadline, and
// the worker threads alive in this process.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/worker/worker.hpp"

namespace worker_support {

using namespace std::chrono_literals;
using engine::worker::BackgroundWorker;
using engine::worker::WorkerEvent;
using engine::worker::WorkerJob;

// Generous: the sanitizer builds are many times slower.
inline constexpr auto kTimeout = 60s;

// Called on the worker thread after every send. It can cancel a token at
// the n-th call, and hold the thread at the next call until released.
class RepaintHook {
 public:
  void operator()() {
    std::unique_lock lock(mutex_);
    ++calls_;
    if (cancel_ && calls_ == cancel_at_) cancel_->cancel();
    if (hold_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, kTimeout, [&] { return !hold_; });
      held_ = false;
    }
    changed_.notify_all();
  }

  void cancel_at(std::size_t call, sync_core::CancellationToken token) {
    std::lock_guard lock(mutex_);
    cancel_at_ = call;
    cancel_ = std::move(token);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // True once the worker thread waits inside the hook.
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kTimeout, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t calls_ = 0;
  std::size_t cancel_at_ = 0;
  std::optional<sync_core::CancellationToken> cancel_;
  bool hold_ = false;
  bool held_ = false;
};

// A thread whose join waits at most kTimeout: one still running then has
// missed a wake-up, and the test program stops rather than hang.
class TimedThread {
 public:
  template <class F>
  explicit TimedThread(F&& body)
      : thread_([this, body = std::forward<F>(body)]() mutable {
          body();
          std::lock_guard lock(mutex_);
          done_ = true;
          ended_.notify_all();
        }) {}
  TimedThread(const TimedThread&) = delete;
  TimedThread& operator=(const TimedThread&) = delete;
  ~TimedThread() { join(); }

  void join() {
    if (!thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    if (!ended_.wait_for(lock, kTimeout, [&] { return done_; })) {
      std::fprintf(stderr, "a test thread did not end within the timeout\n");
      std::abort();
    }
    lock.unlock();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

inline BackgroundWorker start(std::shared_ptr<RepaintHook> hook = std::make_shared<RepaintHook>()) {
  auto worker = BackgroundWorker::start([hook] { (*hook)(); });
  if (!worker) ADD_FAILURE() << worker.error();
  return std::move(worker).value();
}

// Every event up to and including the closing one of the job; fails the
// test when it does not come in time.
inline std::vector<WorkerEvent> drain_job(BackgroundWorker& worker, std::uint64_t generation, std::uint64_t job_id) {
  std::vector<WorkerEvent> events;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = worker.try_recv();
    if (!event) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    const bool last = event->closes_job() && event->generation() == generation && event->job_id() == job_id;
    events.push_back(std::move(*event));
    if (last) return events;
  }
  ADD_FAILURE() << "job " << generation << "/" << job_id << " did not close in time";
  return events;
}

template <class Kind>
const Kind* find(const std::vector<WorkerEvent>& events) {
  for (const auto& e : events)
    if (const auto* k = std::get_if<Kind>(&e.value)) return k;
  return nullptr;
}

template <class Kind>
std::size_t count(const std::vector<WorkerEvent>& events) {
  std::size_t n = 0;
  for (const auto& e : events) n += std::holds_alternative<Kind>(e.value) ? 1U : 0U;
  return n;
}

// The closing event's failure text, or a note that it did not fail.
inline std::string failure(const std::vector<WorkerEvent>& events) {
  if (events.empty()) return "(no events)";
  if (const auto* f = std::get_if<WorkerEvent::Failed>(&events.back().value)) return f->message;
  return "(did not fail)";
}

// Names of the event kinds in order, for messages and sequence checks.
inline std::vector<std::string> kinds(const std::vector<WorkerEvent>& events) {
  static const char* const kNames[] = {"Progress",     "AudioDecoded", "JobFinished", "MidiImported",
                                       "TranscriptionReady", "Cancelled", "ProjectSaved", "ProjectOpened",
                                       "Exported", "Failed"};
  std::vector<std::string> out;
  for (const auto& e : events) out.emplace_back(kNames[e.value.index()]);
  return out;
}

// Threads of this process named like the worker's.
inline std::size_t worker_threads() {
  std::size_t n = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name == "tamborix-worker" ? 1U : 0U;
  }
  return n;
}

}  // namespace worker_support
