/*
 * Imitates an audio backend in memory: devices are added by hand, and streams record what the
 * callbacks write. build_output_stream makes one FakeStreamControl per stream, shared by the
 * backend's list and the FakeStream given to the caller. After play, a threaded driver delivers
 * blocks from its own thread, while a manual one delivers through pump. State has a mutex for
 * devices and streams; each control has mutex_ for its record and waits, and pump_mutex_ for
 * manual delivery. Closing a stream sets closed_, which frees an exclusive device.
 */
#include "device_core/fake_backend.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

namespace device_core {

namespace {
constexpr std::size_t record_limit = 16U << 20;
constexpr char driver_thread_name[] = "dazid-orur fake";  // 15 bytes, the kernel's limit
}  // namespace

struct FakeBackend::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<FakeDevice> devices;
  std::optional<std::string> default_device;
  std::optional<std::string> listing_error;
  bool hangs_released = false;
  std::size_t build_attempts = 0;
  std::vector<std::shared_ptr<FakeStreamControl>> streams;
  std::shared_ptr<ManualClock> clock;

  // Call with the mutex held and drop the pointer before letting it go: add_device can make the
  // vector move its elements.
  const FakeDevice* find(const std::string& name) const {
    for (const auto& d : devices) {
      if (d.name == name) return &d;
    }
    return nullptr;
  }

  // Needs the mutex too. An exclusive device stays busy until its stream has set closed_; a device
  // that is not exclusive is never busy.
  bool busy(const FakeDevice& d) const {
    if (!d.exclusive) return false;
    return std::any_of(streams.begin(), streams.end(),
                       [&](const auto& s) { return s->device_name_ == d.name && !s->closed(); });
  }
};

namespace {
}  // namespace

// Storing under mutex_ closes the gap between a waiter's check and its sleep; a change falling
// into that gap would be missed.
void FakeStreamControl::mark(std::atomic<bool>& flag) {
  {
    std::lock_guard lock(mutex_);
    flag.store(true, std::memory_order_release);
  }
  changed_.notify_all();
}

// Call without mutex_, since it is taken here after the callback. 512 frames of 2 channels make
// 1024 samples, which at four bytes each is a block of 4096 bytes.
void FakeStreamControl::deliver(std::vector<std::byte>& scratch, std::size_t frames) {
  const std::size_t samples = frames * std::max<std::size_t>(request.channels, 1);
  scratch.assign(samples * sample_bytes(format), std::byte{0xAB});  // garbage the callback must overwrite
  in_fake_audio_callback = true;
  callbacks_owner_->on_data(DeviceBuffer{format, scratch.data(), samples});
  in_fake_audio_callback = false;
  {
    std::lock_guard lock(mutex_);
    // Once 16 MiB are recorded, room is 0 and no more bytes are added, but the callback still
    // counts.
    const std::size_t room = record_limit - std::min(record_limit, written_.size());
    written_.insert(written_.end(), scratch.begin(),
                    scratch.begin() + static_cast<std::ptrdiff_t>(std::min(room, scratch.size())));
    // Counted after the bytes are stored and under the same lock, so whoever has waited for n
    // callbacks finds their recorded bytes in written().
    callbacks_.fetch_add(1, std::memory_order_acq_rel);
  }
  changed_.notify_all();
}

// Runs one block on the caller's thread and returns what the buffer then holds; the result is
// empty once the device is lost or the callbacks are released. pump_mutex_ keeps a manual stream's
// destructor from releasing them halfway.
std::vector<std::byte> FakeStreamControl::pump(std::size_t frames) {
  std::vector<std::byte> scratch;
  const std::lock_guard lock(pump_mutex_);
  if (callbacks_owner_ == nullptr || lost_.load(std::memory_order_acquire)) return scratch;
  deliver(scratch, frames);
  return scratch;
}

void FakeStreamControl::lose_device() {
  if (lost_.exchange(true, std::memory_order_acq_rel)) return;
  // The manual driver has no thread of its own: the loss is heard at once.
  const std::lock_guard lock(pump_mutex_);
  // A period of 0 marks the manual driver; with a threaded one, run reports the loss from its own
  // thread.
  if (period_frames == 0 && callbacks_owner_ != nullptr) {
    callbacks_owner_->on_error(StreamError{StreamErrorKind::device_not_available, "device is no longer available"});
  }
  changed_.notify_all();
}

void FakeStreamControl::fail_stream() {
  if (callbacks_owner_ != nullptr) {
    callbacks_owner_->on_error(StreamError{StreamErrorKind::backend_specific, "injected stream failure"});
  }
}

std::vector<std::byte> FakeStreamControl::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

bool FakeStreamControl::wait_for_callbacks(std::uint64_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return callbacks() >= n; });
}

bool FakeStreamControl::wait_closed(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return closed(); });
}

// The caller's end of a stream. Destroying it closes the stream, while the shared control lives
// on, so the record can still be read afterwards.
class FakeStream final : public OutputStream {
 public:
  FakeStream(std::shared_ptr<FakeStreamControl> control, FakeDriver driver, std::shared_ptr<ManualClock> clock,
             std::optional<std::string> play_error)
      : control_(std::move(control)), driver_(driver), clock_(std::move(clock)), play_error_(std::move(play_error)) {
    if (driver_ != FakeDriver::manual) thread_ = std::thread([this] { run(); });
  }

  // With a thread, run releases the callbacks and marks the close before the join returns. A
  // manual stream has no thread, so both happen here, under pump_mutex_ so that a pump in progress
  // finishes first.
  ~FakeStream() override {
    control_->mark(control_->stop_);
    if (thread_.joinable()) {
      thread_.join();
    } else {
      const std::lock_guard lock(control_->pump_mutex_);
      control_->callbacks_owner_.reset();
      control_->mark(control_->closed_);
    }
  }
  FakeStream(const FakeStream&) = delete;
  FakeStream& operator=(const FakeStream&) = delete;

  std::expected<void, std::string> play() override {
    // The error leaves playing_ unset, so a driver thread keeps waiting until the destructor stops
    // it.
    if (play_error_) return std::unexpected(*play_error_);
    control_->mark(control_->playing_);
    return {};
  }

 private:
  void run() noexcept {
    pthread_setname_np(pthread_self(), driver_thread_name);
    FakeStreamControl& c = *control_;
    try {
      std::vector<std::byte> scratch;
      // 480 frames at 48000 Hz give 10,000,000 ns, which is 10 ms; a rate of 0 counts as 1 to
      // avoid dividing by zero. The unpaced driver takes a tenth of that, 1 ms.
      const auto period = std::chrono::nanoseconds(
          static_cast<std::int64_t>(c.period_frames) * 1'000'000'000 / std::max<std::uint32_t>(c.request.sample_rate, 1));
      const auto step = driver_ == FakeDriver::unpaced ? period / 10 : period;
      auto next = std::chrono::steady_clock::now();
      bool told_loss = false;
      std::unique_lock lock(c.mutex_);
      c.changed_.wait(lock, [&] { return c.playing() || c.stop_.load(std::memory_order_acquire); });
      while (!c.stop_.load(std::memory_order_acquire)) {
        // A lost or stalled stream delivers nothing and sleeps until it is stopped. told_loss
        // limits the report to one, and the wait below also lets a stalled driver wake for a loss
        // it has yet to report.
        if (c.lost_.load(std::memory_order_acquire) || driver_ == FakeDriver::stalled) {
          if (c.lost_.load(std::memory_order_acquire) && !told_loss) {
            told_loss = true;
            lock.unlock();
            in_fake_audio_callback = true;
            c.callbacks_owner_->on_error(
                StreamError{StreamErrorKind::device_not_available, "device is no longer available"});
            in_fake_audio_callback = false;
            lock.lock();
            continue;
          }
          c.changed_.wait(lock, [&] {
            return c.stop_.load(std::memory_order_acquire) || (c.lost_.load(std::memory_order_acquire) && !told_loss);
          });
          continue;
        }
        lock.unlock();
        c.deliver(scratch, c.period_frames);
        lock.lock();
        if (clock_) {
          // Simulated time moves a full step per block while the real pause is set to 200
          // microseconds, so a 10 ms period passes much faster than real time.
          clock_->advance(step);
          c.changed_.wait_for(lock, std::chrono::microseconds(200),
                              [&] { return c.stop_.load(std::memory_order_acquire); });
        } else {
          // Deadlines add up from the start, not from the end of each block, so one late callback
          // does not shift those after it.
          next += step;
          c.changed_.wait_until(lock, next, [&] { return c.stop_.load(std::memory_order_acquire); });
        }
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fake audio driver: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "fake audio driver: unknown failure\n");
    }
    // Reached after a failure too. The callbacks go first, so closed_ tells a waiter that the
    // stream has let go of them.
    c.callbacks_owner_.reset();
    c.mark(c.closed_);
  }

  std::shared_ptr<FakeStreamControl> control_;
  FakeDriver driver_;
  std::shared_ptr<ManualClock> clock_;
  std::optional<std::string> play_error_;
  std::thread thread_;
};

FakeBackend::FakeBackend(std::shared_ptr<ManualClock> clock) : state_(std::make_shared<State>()) {
  state_->clock = std::move(clock);
}

FakeBackend::~FakeBackend() { release_hangs(); }

void FakeBackend::add_device(FakeDevice device) {
  std::lock_guard lock(state_->mutex);
  state_->devices.push_back(std::move(device));
}

void FakeBackend::set_default_device(std::optional<std::string> name) {
  std::lock_guard lock(state_->mutex);
  state_->default_device = std::move(name);
}

void FakeBackend::fail_listing(std::string text) {
  std::lock_guard lock(state_->mutex);
  state_->listing_error = std::move(text);
}

// The release is permanent: later builds on a device with hang_on_build pass without waiting.
void FakeBackend::release_hangs() {
  {
    std::lock_guard lock(state_->mutex);
    state_->hangs_released = true;
  }
  state_->changed.notify_all();
}

std::vector<std::shared_ptr<FakeStreamControl>> FakeBackend::streams() const {
  std::lock_guard lock(state_->mutex);
  return state_->streams;
}

std::shared_ptr<FakeStreamControl> FakeBackend::wait_for_stream(std::size_t index,
                                                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_for(lock, timeout, [&] { return state_->streams.size() > index; })) return nullptr;
  return state_->streams[index];
}

std::size_t FakeBackend::build_attempts() const {
  std::lock_guard lock(state_->mutex);
  return state_->build_attempts;
}

std::expected<std::vector<OutputDevice>, std::string> FakeBackend::output_devices() {
  std::lock_guard lock(state_->mutex);
  if (state_->listing_error) return std::unexpected(*state_->listing_error);
  std::vector<OutputDevice> out;
  for (const auto& d : state_->devices) out.push_back(OutputDevice{d.name});
  return out;
}

std::optional<OutputDevice> FakeBackend::default_output_device() {
  std::lock_guard lock(state_->mutex);
  if (!state_->default_device) return std::nullopt;
  return OutputDevice{*state_->default_device};
}

std::expected<OutputFormat, BackendError> FakeBackend::default_output_config(const OutputDevice& device) {
  std::lock_guard lock(state_->mutex);
  const FakeDevice* d = state_->find(device.name);
  if (d == nullptr) return std::unexpected("no such device: " + device.name);
  if (state_->busy(*d)) return std::unexpected(BackendError(d->busy_text, true));
  return d->default_format;
}

std::expected<std::vector<OutputConfigRange>, std::string> FakeBackend::supported_output_configs(
    const OutputDevice& device) {
  std::lock_guard lock(state_->mutex);
  const FakeDevice* d = state_->find(device.name);
  if (d == nullptr) return std::unexpected("no such device: " + device.name);
  return d->ranges;
}

std::expected<std::unique_ptr<OutputStream>, BackendError> FakeBackend::build_output_stream(
    const OutputDevice& device, const StreamRequest& request, OutputSampleFormat format,
    std::shared_ptr<StreamCallbacks> callbacks, std::optional<std::chrono::milliseconds> /*timeout*/) {
  const auto state = state_;  // a hanging build outlives nothing it needs
  std::unique_lock lock(state->mutex);
  state->build_attempts += 1;
  const FakeDevice* found = state->find(device.name);
  if (found == nullptr) return std::unexpected("no such device: " + device.name);
  // A copy, because a hanging build gives up the mutex while it waits and add_device could then
  // move the vector's elements.
  const FakeDevice d = *found;
  if (state->busy(d)) return std::unexpected(BackendError(d.busy_text, true));
  if (d.hang_on_build) {
    state->changed.wait(lock, [&] { return state->hangs_released; });
  }
  // With two separate errors a device can refuse a fixed buffer yet accept its default one, or
  // refuse both.
  if (request.fixed_buffer_frames && d.fixed_buffer_error) return std::unexpected(*d.fixed_buffer_error);
  if (!request.fixed_buffer_frames && d.default_buffer_error) return std::unexpected(*d.default_buffer_error);
  auto control = std::make_shared<FakeStreamControl>();
  control->request = request;
  control->device_name_ = d.name;
  control->format = format;
  control->period_frames =
      d.driver == FakeDriver::manual ? 0 : request.fixed_buffer_frames.value_or(d.default_buffer_frames);
  control->callbacks_owner_ = std::move(callbacks);
  // From here an exclusive device is busy, and once the lock is gone wait_for_stream can return
  // the control, even before the caller has its stream.
  state->streams.push_back(control);
  lock.unlock();
  state->changed.notify_all();
  return std::make_unique<FakeStream>(std::move(control), d.driver, state->clock, d.play_error);
}

const Clock& FakeBackend::clock() const {
  if (state_->clock) return *state_->clock;
  return steady_clock();
}

}  // namespace device_core
