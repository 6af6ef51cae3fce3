/*
 * Starts a worker thread for an output and reports back whether its stream plays. start_output
 * spawns the worker and waits on a Rendezvous; the worker finds the device, settles the format,
 * has the factory build the renderer, opens and plays the stream, and hands over ready or failed.
 * After ready it stays in run_until_stopped, and the stream closes when that returns. The startup
 * budget leaves out the stretch between the factory's preparing and prepared notices. If it runs
 * out, the starter detaches the worker, whose next send fails.
 */
#include "device_core/output_worker.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "device_core/alsa_backend.hpp"
#include "device_core/device_layer.hpp"
#include "device_core/stream.hpp"

namespace device_core {

namespace {

using device::callback::CallbackBuffer;
using device::callback::PendingCallback;
using Clock = std::chrono::steady_clock;

// spec is filled in only for ready and error only for failed; the two notices carry nothing but
// their kind.
struct StartupMessage {
  enum class Kind : std::uint8_t { ready, failed, preparing, prepared };
  Kind kind = Kind::failed;
  OutputSpec spec;
  OutputError error;
};

enum class Received : std::uint8_t { message, timeout, closed };

// A channel without capacity: a send waits until the message is taken and
// fails at once when the receiver has gone, so nothing is queued for a
// starter that stopped listening.
class Rendezvous {
 public:
  bool send(StartupMessage message) {
    std::unique_lock lock(mutex_);
    if (!receiver_alive_) return false;
    offered_ = std::move(message);
    changed_.notify_all();
    // Waits until the offer is taken, not just placed, so a result of true means the starter has
    // the message.
    changed_.wait(lock, [&] { return !offered_ || !receiver_alive_; });
    if (offered_) {
      offered_.reset();  // the receiver left without taking it
      return false;
    }
    return true;
  }

  void close_sender() {
    {
      const std::lock_guard lock(mutex_);
      sender_alive_ = false;
    }
    changed_.notify_all();
  }

  // Without a deadline the wait has no end but the sender's.
  Received receive(std::optional<Clock::time_point> deadline, StartupMessage& out) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return offered_.has_value() || !sender_alive_; };
    if (deadline) {
      changed_.wait_until(lock, *deadline, ready);
    } else {
      changed_.wait(lock, ready);
    }
    // A message on offer is taken even when the deadline has passed.
    if (offered_) {
      out = std::move(*offered_);
      offered_.reset();
      changed_.notify_all();
      return Received::message;
    }
    // Reaching this point means the offer is empty, so a last message is never lost to
    // close_sender.
    return sender_alive_ ? Received::timeout : Received::closed;
  }

  // Wakes a sender blocked in send, which then withdraws its offer and returns false.
  void close_receiver() {
    {
      const std::lock_guard lock(mutex_);
      receiver_alive_ = false;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<StartupMessage> offered_;
  bool sender_alive_ = true;
  bool receiver_alive_ = true;
};

class WorkerStartup final : public StartupSender {
 public:
  explicit WorkerStartup(Rendezvous& channel) : channel_(channel) {}

  // An error here tells the factory that the starter has given up, so it can stop preparing.
  std::expected<void, OutputError> announce(StartupNotice notice) override {
    StartupMessage message;
    message.kind =
        notice == StartupNotice::preparing ? StartupMessage::Kind::preparing : StartupMessage::Kind::prepared;
    if (!channel_.send(std::move(message))) {
      return std::unexpected(OutputError::stream("output startup is no longer being awaited"));
    }
    return {};
  }

 private:
  Rendezvous& channel_;
};

bool deliver_failed(Rendezvous& channel, OutputError error) {
  StartupMessage message;
  message.kind = StartupMessage::Kind::failed;
  message.error = std::move(error);
  return channel.send(std::move(message));
}

// The worker owns these itself or shares them, because a detached worker outlives the call to
// start.
struct WorkerArgs {
  std::shared_ptr<AudioBackend> backend;
  std::shared_ptr<realtime::Scheduler> scheduler;
  std::shared_ptr<Rendezvous> channel;
  control::Receiver control;
  OutputConfig config;
  RendererFactory factory;
  std::shared_ptr<StreamStatus> status;
};

// Runs the startup steps in order, and leaving the scope closes whatever was opened so far. After
// a failed message start joins the worker before it passes the error on, so by then these locals
// are already destroyed.
void open_and_run(WorkerArgs& args) {
  Rendezvous& channel = *args.channel;
  AudioBackend& backend = *args.backend;
  auto device = find_output_device(backend, args.config.device_name);
  if (!device) {
    args.factory = nullptr;
    (void)deliver_failed(channel, std::move(device.error()));
    return;
  }
  auto format = default_output_format(backend, *device, args.config.preferred_sample_rate);
  if (!format) {
    args.factory = nullptr;
    (void)deliver_failed(channel, std::move(format.error()));
    return;
  }
  const std::uint32_t frames = negotiated_buffer_frames(args.config.buffer_frames, format->buffer_size);
  // The spec names at least one channel, so a format with 0 channels is reported as 1.
  const OutputSpec spec{device->name, format->sample_rate, frames, std::max<std::uint16_t>(format->channels, 1)};

  WorkerStartup startup(channel);
  auto renderer = args.factory(startup, spec);
  // The worker may run for hours, so what the factory captured is let go as soon as it has done
  // its job.
  args.factory = nullptr;
  if (!renderer) {
    (void)deliver_failed(channel, std::move(renderer.error()));
    return;
  }

  auto realtime = prepare_realtime(args.config.realtime, device->name, spec.sample_rate, frames, backend.clock());
  auto pending = std::make_shared<PendingCallback>(
      CallbackBuffer(std::move(*renderer), frames, spec.channels, std::move(realtime.monitor)));

  auto stream = open_stream_for_format(backend, *device, {format->channels, spec.sample_rate, frames},
                                       format->sample_format, pending, args.status);
  if (!stream) {
    // The second try asks for no fixed size and leaves the choice to the backend; spec still names
    // the negotiated frames. If both fail, the error quotes both and counts as busy when either
    // was.
    auto fallback = open_stream_for_format(backend, *device, {format->channels, spec.sample_rate, std::nullopt},
                                           format->sample_format, pending, args.status);
    if (!fallback) {
      (void)deliver_failed(channel, OutputError::stream("output stream failed with fixed buffer (" +
                                                            stream.error().to_string() + "); default buffer also failed: " +
                                                            fallback.error().to_string(),
                                                        stream.error().busy || fallback.error().busy));
      return;
    }
    stream = std::move(fallback);
  }
  pending.reset();
  std::unique_ptr<OutputStream> playing = std::move(*stream);

  // A stream that never started would leave the owner waiting on silence.
  if (auto started = playing->play(); !started) {
    (void)deliver_failed(channel, OutputError::stream("output stream could not be started: " + started.error()));
    return;
  }

  StartupMessage ready;
  ready.kind = StartupMessage::Kind::ready;
  ready.spec = spec;
  if (!channel.send(std::move(ready))) return;  // nobody waits: close without running
  channel.close_sender();
  run_until_stopped(args.control, std::move(realtime.request), *args.status, *args.scheduler);
}

// An exception that leaves a thread's entry function ends the process, so both handlers log it and
// let the close below still happen.
void run_output_worker(WorkerArgs args) noexcept {
  pthread_setname_np(pthread_self(), output_worker_thread_name);
  try {
    open_and_run(args);
  } catch (const std::exception& e) {
    log_diagnostic(std::string("output worker failed: ") + e.what());
  } catch (...) {
    log_diagnostic("output worker failed");
  }
  // Also what the starter sees when the worker failed before a final message.
  args.channel->close_sender();
}

enum class WaitOutcome : std::uint8_t { final_message, timed_out, closed };

// Only time spent under the budget is used up. With 5000 ms, a preparing notice after 1000 ms
// leaves 4000; the factory may then take 30 s, and after prepared the wait goes on with the same
// 4000 ms.
WaitOutcome wait_for_startup(Rendezvous& channel, std::chrono::milliseconds budget, StartupMessage& out) {
  Clock::duration remaining = budget;
  bool timed = true;
  for (;;) {
    const auto began = Clock::now();
    const Received received = channel.receive(timed ? std::optional(began + remaining) : std::nullopt, out);
    if (received == Received::timeout) return WaitOutcome::timed_out;
    if (received == Received::closed) return WaitOutcome::closed;
    // Floored at zero, so an overrun gives a deadline that has already passed, and receive still
    // takes a message on offer.
    if (timed) remaining = std::max(remaining - (Clock::now() - began), Clock::duration::zero());
    switch (out.kind) {
      case StartupMessage::Kind::preparing:
        timed = false;  // the factory's preparation never counts against the budget
        break;
      case StartupMessage::Kind::prepared:
        timed = true;
        break;
      case StartupMessage::Kind::ready:
      case StartupMessage::Kind::failed:
        return WaitOutcome::final_message;
    }
  }
}

std::expected<OutputHandle, OutputError> start(const OutputEnvironment& environment, OutputConfig config,
                                               RendererFactory factory) {
  if (!environment.backend || !environment.scheduler) {
    return std::unexpected(OutputError::stream("no audio output layer was given"));
  }
  auto channel = std::make_shared<Rendezvous>();
  auto [control_sender, control_receiver] = control::channel();
  auto status = std::make_shared<StreamStatus>(config.realtime);

  std::thread worker;
  try {
    worker = std::thread(run_output_worker, WorkerArgs{environment.backend, environment.scheduler, channel,
                                                       std::move(control_receiver), std::move(config),
                                                       std::move(factory), status});
  } catch (const std::system_error& e) {
    return std::unexpected(OutputError::stream(std::string("could not spawn output worker: ") + e.code().message()));
  }

  StartupMessage message;
  const WaitOutcome outcome = wait_for_startup(*channel, environment.startup_budget, message);
  // Tells a late worker that nobody will take its next message; without this, its send would wait
  // forever.
  channel->close_receiver();
  switch (outcome) {
    case WaitOutcome::final_message:
      if (message.kind == StartupMessage::Kind::ready) {
        // The handle takes over the only sender. On the other paths it is destroyed on return,
        // which the receiver sees as a disconnect.
        return OutputHandle(std::move(control_sender), std::move(message.spec), std::move(status), std::move(worker));
      }
      worker.join();
      return std::unexpected(std::move(message.error));
    case WaitOutcome::closed:
      worker.join();
      return std::unexpected(OutputError::stream("output worker exited before the stream became ready"));
    case WaitOutcome::timed_out:
      // Its next hand-over fails and it closes what it opened by itself.
      worker.detach();
      break;
  }
  const auto budget_ms = environment.startup_budget.count();
  // A negative budget is reported as 0, since the cast would turn it into a huge number.
  return std::unexpected(OutputError::start_timed_out(budget_ms < 0 ? 0 : static_cast<std::uint64_t>(budget_ms)));
}

}  // namespace

// Zero means the default of 512; other values are kept within 16 to 16384. The result is then
// fitted to the device's range, whose ends may come swapped: 0 with a range of 1024 to 4096 gives
// 1024, and 8 without a range gives 16. A range with both ends 0 is ignored, and a low end of 0
// counts as 1, so the result is never 0.
std::uint32_t negotiated_buffer_frames(std::uint32_t configured, const std::optional<BufferSizeRange>& range) {
  std::uint32_t frames = configured == 0 ? 512 : std::clamp<std::uint32_t>(configured, 16, 16384);
  if (range) {
    const std::uint32_t low = std::min(range->min_frames, range->max_frames);
    const std::uint32_t high = std::max(range->min_frames, range->max_frames);
    if (high != 0) frames = std::clamp(frames, std::max<std::uint32_t>(low, 1), high);
  }
  return frames;
}

std::expected<OutputEnvironment, OutputError> system_output_environment() {
  try {
    OutputEnvironment environment;
    environment.backend = make_alsa_backend();
    environment.scheduler = realtime::make_rtkit_scheduler();
    return environment;
  } catch (const std::exception& e) {
    return std::unexpected(OutputError::device(std::string("could not set up the audio output layer: ") + e.what()));
  }
}

// An allocation failure inside start comes back as a stream error, not as an exception.
std::expected<OutputHandle, OutputError> start_output(const OutputEnvironment& environment, OutputConfig config,
                                                      RendererFactory factory) {
  try {
    return start(environment, std::move(config), std::move(factory));
  } catch (const std::exception& e) {
    return std::unexpected(OutputError::stream(std::string("could not start the output worker: ") + e.what()));
  }
}

}  // namespace device_core
