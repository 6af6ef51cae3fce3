/*
 * Runs jobs one at a time on a background thread and brings their events back through a bounded
 * channel. submit numbers a job, registers its cancellation token and queues it without waiting;
 * run_jobs takes it out, runs it and removes its tokens again; try_recv hands the resulting events
 * to the owner. Both sides share the shutdown flag, the token registry and the id counter.
 * Stopping follows a strict order: set the flag, cancel the tokens, drop both channel ends, then
 * join the thread.
 */
#include "engine/worker/worker.hpp"

#include <pthread.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "jobs.hpp"

namespace engine::worker {

namespace {

using base_core::text::fill;

// Progress keeps its ids inside a nested JobProgress, while the other alternatives hold them
// directly. The requires test picks the right access for each type at compile time.
template <class V>
std::uint64_t generation_of(const V& value) {
  return std::visit(
      [](const auto& v) -> std::uint64_t {
        if constexpr (requires { v.progress; }) return v.progress.generation;
        else return v.generation;
      },
      value);
}

template <class V>
std::uint64_t job_id_of(const V& value) {
  return std::visit(
      [](const auto& v) -> std::uint64_t {
        if constexpr (requires { v.progress; }) return v.progress.job_id;
        else return v.job_id;
      },
      value);
}

// Both a null pointer and an empty function count as having no callback.
void repaint_now(const RepaintCallback& repaint) {
  if (repaint && *repaint) (*repaint)();
}

// The Failed text for the exception being handled, which escaped a job.
std::string unexpected_failure(std::string_view job) {
  try {
    // Rethrows the exception in flight to find its type. Outside a catch block this would end the
    // program, so the function may be called only while an exception is being handled.
    throw;
  } catch (const std::bad_alloc&) {
    return fill("{} failed: out of memory.", job);
  } catch (const std::exception& e) {
    return fill("{} failed: {}", job, e.what());
  } catch (...) {
    return fill("{} failed: an unknown internal error occurred.", job);
  }
}

// A job that threw still closes once: Cancelled when its token was
// cancelled, else Failed. When even that cannot be built, the job ends silently.
void close_after_throw(JobContext& context, std::string_view job,
                       const std::optional<sync_core::CancellationToken>& token) {
  // A throw after the closing event adds no second one.
  if (context.closed) return;
  try {
    std::string message = unexpected_failure(job);
    if (token && token->is_cancelled()) context.cancelled();
    else context.fail(std::move(message));
  } catch (...) {
  }
}

}  // namespace

std::uint64_t WorkerJob::generation() const { return generation_of(value); }
std::uint64_t WorkerJob::job_id() const { return job_id_of(value); }

// Only the two transcription kinds carry a token from the submitter. The pointer leads into the
// job itself, so run_jobs copies the token before it moves the job.
const sync_core::CancellationToken* WorkerJob::cancel() const {
  if (const auto* t = std::get_if<TranscribeAudio>(&value)) return &t->cancel;
  if (const auto* r = std::get_if<Retranscribe>(&value)) return &r->cancel;
  return nullptr;
}

JobProgress JobProgress::make(std::string stage, std::uint64_t generation, std::uint64_t job_id, float fraction) {
  // Keeps the fraction within 0 to 1: 1.5 becomes 1 and plus infinity becomes 1. NaN fails the
  // comparison with 0 and becomes 0, as does minus infinity; std::clamp alone would let NaN
  // through.
  const float clamped = base_core::num::is_finite(fraction) ? std::clamp(fraction, 0.0F, 1.0F)
                        : fraction > 0.0F                   ? 1.0F
                                                            : 0.0F;
  return JobProgress{std::move(stage), generation, job_id, clamped};
}

std::uint64_t WorkerEvent::generation() const { return generation_of(value); }
std::uint64_t WorkerEvent::job_id() const { return job_id_of(value); }

bool WorkerEvent::closes_job() const {
  return !std::holds_alternative<Progress>(value) && !std::holds_alternative<AudioDecoded>(value);
}

// One id may have several entries, as when a job registers a token it made itself. unregister
// removes all of them together.
void RunningJobRegistry::add(std::uint64_t worker_job_id, sync_core::CancellationToken token) {
  std::lock_guard lock(mutex);
  entries.emplace_back(worker_job_id, std::move(token));
}

void RunningJobRegistry::cancel_all() {
  std::lock_guard lock(mutex);
  // The callbacks run under the lock; they stop inference and never touch the registry.
  for (auto& entry : entries) entry.second.cancel();
  entries.clear();
}

// Removes every entry with this id and keeps the others in order: ids 1, 2, 1 without 1 leave 2.
// An id that is not there, for instance after cancel_all, changes nothing.
void unregister(RunningJobRegistry& registry, std::uint64_t worker_job_id) {
  std::lock_guard lock(registry.mutex);
  auto& entries = registry.entries;
  const auto keep = std::stable_partition(entries.begin(), entries.end(),
                                          [&](const auto& e) { return e.first != worker_job_id; });
  entries.erase(keep, entries.end());
}

void send_event(const EventSender& events, const RepaintCallback& repaint, WorkerEvent event) {
  // Handed back when the UI is gone: released here, unsent.
  { auto unsent = events.send(std::move(event)); }
  repaint_now(repaint);
}

// Progress may be lost: when the channel is full the event is dropped and the worker does not
// wait. Events that matter go through send_event. The inner scope destroys an unsent event before
// the callback runs.
void send_progress(const EventSender& events, const RepaintCallback& repaint, std::string stage, std::uint64_t generation,
                   std::uint64_t job_id, float fraction) {
  {
    WorkerEvent event{WorkerEvent::Progress{JobProgress::make(std::move(stage), generation, job_id, fraction)}};
    (void)events.try_send(std::move(event));
  }
  repaint_now(repaint);
}

void run_jobs(JobReceiver jobs, EventSender events, RepaintCallback repaint, std::shared_ptr<WorkerShared> shared) {
  for (;;) {
    std::optional<JobEnvelope> envelope;
    try {
      envelope = jobs.recv();
    } catch (...) {
      break;  // the queue's lock failed: nothing more can arrive
    }
    if (!envelope) break;
    const std::uint64_t id = envelope->worker_job_id;
    // A job taken out after shutdown began is dropped without a closing event, and whatever is
    // still queued behind it is not run.
    if (shared->shutdown.load(std::memory_order_acquire)) {
      unregister(shared->registry, id);
      break;
    }
    // Reads the ids before run_job takes the payload. The context refers to this function's own
    // channel and callback and lasts for one job.
    JobContext context{events, repaint, *shared, id, envelope->job.generation(), envelope->job.job_id()};
    // What a throw needs to know once the job has taken its payload.
    const std::string_view name = job_name(envelope->job);
    std::optional<sync_core::CancellationToken> token;
    if (const sync_core::CancellationToken* t = envelope->job.cancel()) token = *t;
    try {
      run_job(std::move(envelope->job), context);
    } catch (...) {
      close_after_throw(context, name, token);
    }
    // Reached after a throw as well, so no ended job leaves a token in the registry.
    unregister(shared->registry, id);
  }
}

std::expected<BackgroundWorker, std::string> BackgroundWorker::start(std::function<void()> repaint) {
  try {
    auto [job_sender, job_receiver] = sync_core::channel::bounded<JobEnvelope>(kJobQueueCapacity);
    auto [event_sender, event_receiver] = sync_core::channel::bounded<WorkerEvent>(kEventChannelCapacity);
    auto shared = std::make_shared<WorkerShared>();
    auto callback = std::make_shared<const std::function<void()>>(std::move(repaint));
    BackgroundWorker worker;
    worker.thread_ = std::thread(
        [](JobReceiver receiver, EventSender sender, RepaintCallback cb, std::shared_ptr<WorkerShared> s) {
          try {
            run_jobs(std::move(receiver), std::move(sender), std::move(cb), std::move(s));
          } catch (...) {
            // Jobs catch their own; the queue then closes and submissions say so.
          }
        },
        std::move(job_receiver), std::move(event_sender), std::move(callback), shared);
    // Named from here, so the name is in place when start returns.
    ::pthread_setname_np(worker.thread_.native_handle(), "tamborix-worker");
    worker.jobs_.emplace(std::move(job_sender));
    worker.events_.emplace(std::move(event_receiver));
    worker.shared_ = std::move(shared);
    return worker;
  } catch (const std::system_error& e) {
    // A thread that cannot be created arrives here as a system_error, and the text is taken from
    // its code. This handler must stand before the one for std::exception, its base class.
    return std::unexpected(fill("Failed to start worker thread: {}", e.code().message()));
  } catch (const std::exception& e) {
    return std::unexpected(fill("Failed to start worker thread: {}", e.what()));
  }
}

BackgroundWorker::BackgroundWorker(BackgroundWorker&& other) noexcept
    : jobs_(std::move(other.jobs_)),
      events_(std::move(other.events_)),
      shared_(std::move(other.shared_)),
      thread_(std::move(other.thread_)) {
  // A moved-from optional still counts as filled. Resetting it makes submit and try_recv on the
  // old object answer as they do after a shutdown.
  other.jobs_.reset();
  other.events_.reset();
}

BackgroundWorker& BackgroundWorker::operator=(BackgroundWorker&& other) noexcept {
  if (this != &other) {
    // The old thread has to be joined first, because assigning to a std::thread that is still
    // joinable ends the program.
    shutdown();
    jobs_ = std::move(other.jobs_);
    events_ = std::move(other.events_);
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
    other.jobs_.reset();
    other.events_.reset();
  }
  return *this;
}

BackgroundWorker::~BackgroundWorker() { shutdown(); }

// May be called repeatedly: a second call, or one on a moved-from object, finds nothing left to
// do.
void BackgroundWorker::shutdown() {
  if (shared_) {
    // Set before the tokens are cancelled. A job that registers a token too late for cancel_all
    // then sees the flag in register_token and cancels the token itself.
    shared_->shutdown.store(true, std::memory_order_release);
    shared_->registry.cancel_all();
  }
  // Both ends go before the join: without a sender the wait for the next job ends, and without a
  // receiver no job is left waiting to deliver an event.
  jobs_.reset();
  events_.reset();
  if (thread_.joinable()) thread_.join();
  shared_.reset();
}

std::expected<void, std::string> BackgroundWorker::submit(WorkerJob job) {
  if (!jobs_ || !shared_) return std::unexpected(std::string(kUnavailable));
  // Relaxed order is enough, as the counter only has to give different numbers.
  const std::uint64_t id = shared_->next_worker_job_id.fetch_add(1, std::memory_order_relaxed);
  try {
    // Registered before queueing, so shutdown can reach a job that is still waiting. Added
    // afterwards, the entry could arrive when the job had already ended and stay behind.
    if (const sync_core::CancellationToken* token = job.cancel()) shared_->registry.add(id, *token);
    JobEnvelope envelope{std::move(job), id};
    switch (jobs_->try_send(std::move(envelope))) {
      case sync_core::channel::SendStatus::Sent:
        return {};
      case sync_core::channel::SendStatus::Full:
        unregister(shared_->registry, id);
        return std::unexpected(std::string(kQueueBusy));
      case sync_core::channel::SendStatus::Closed:
        break;
    }
  } catch (...) {
    // Out of memory for the entry: the job is not queued.
  }
  // Reached when the queue is closed and after an exception. The token may have been registered by
  // then, so its entry is taken back.
  unregister(shared_->registry, id);
  return std::unexpected(std::string(kUnavailable));
}

// Does not wait. An empty result can mean that no event is ready or that the worker has been shut
// down.
std::optional<WorkerEvent> BackgroundWorker::try_recv() {
  if (!events_) return std::nullopt;
  return events_->try_recv();
}

}  // namespace engine::worker
