/*
 * Plays audio through ALSA: it lists devices, reads what they can do, and runs streams that pull
 * samples from callbacks and write them one period at a time. Reading goes through probe, which
 * may switch to the plug layer; build_output_stream probes again to open the same name, sets the
 * hardware and then the software parameters, and passes the prepared handle to an AlsaStream. play
 * starts that stream's thread, which alternates between on_data and write_period. The destructor
 * ends it with an atomic flag and an eventfd the thread polls. Set-up failures are returned, while
 * failures on the thread go to on_error.
 */
#include "device_core/alsa_backend.hpp"

#include <pthread.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "alsa.hpp"
#include "alsa_quiet.hpp"
#include "base_core/num.hpp"

namespace device_core {

namespace {

constexpr char stream_thread_name[] = "dazid-orur strm";  // 15 bytes, the kernel's limit
// The period asked for when the request fixes none; the device may settle on a near value.
constexpr std::uint32_t default_period_frames = 1024;
// Bounds the list of configurations, which has an entry for each format and channel count. A
// converting device can report a huge channel maximum.
constexpr std::uint16_t listed_channels_max = 32;

// Which of our formats a device is asked for first when it offers several.
constexpr OutputSampleFormat preference[] = {
    OutputSampleFormat::f32, OutputSampleFormat::i32, OutputSampleFormat::i16, OutputSampleFormat::f64,
    OutputSampleFormat::u32, OutputSampleFormat::u16, OutputSampleFormat::i8,  OutputSampleFormat::u8,
};

// The ALSA names without an LE or BE suffix mean the CPU's own byte order, so samples are written
// as they lie in memory. UNKNOWN is the answer for a format that offered_formats skips and
// build_output_stream refuses.
snd_pcm_format_t alsa_format(OutputSampleFormat f) {
  switch (f) {
    case OutputSampleFormat::i8: return SND_PCM_FORMAT_S8;
    case OutputSampleFormat::i16: return SND_PCM_FORMAT_S16;
    case OutputSampleFormat::i32: return SND_PCM_FORMAT_S32;
    case OutputSampleFormat::u8: return SND_PCM_FORMAT_U8;
    case OutputSampleFormat::u16: return SND_PCM_FORMAT_U16;
    case OutputSampleFormat::u32: return SND_PCM_FORMAT_U32;
    case OutputSampleFormat::f32: return SND_PCM_FORMAT_FLOAT;
    case OutputSampleFormat::f64: return SND_PCM_FORMAT_FLOAT64;
    case OutputSampleFormat::i64:
    case OutputSampleFormat::u64: break;  // ALSA has no 64-bit integer samples
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

std::string alsa_text(int rc) { return snd_strerror(rc); }

// ALSA counts frames in an unsigned long, which can be 64 bits wide; larger values stop at the
// 32-bit maximum instead of wrapping to a small one.
std::uint32_t to_u32(snd_pcm_uframes_t v) {
  return static_cast<std::uint32_t>(std::min<snd_pcm_uframes_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

// Sole owner of a PCM handle. A move leaves the source null, so the handle is closed once, and an
// early return after open_pcm closes the device by itself.
class Pcm {
 public:
  Pcm() = default;
  explicit Pcm(snd_pcm_t* pcm) : pcm_(pcm) {}
  Pcm(Pcm&& other) noexcept : pcm_(std::exchange(other.pcm_, nullptr)) {}
  Pcm& operator=(Pcm&& other) noexcept {
    if (this != &other) {
      reset();
      pcm_ = std::exchange(other.pcm_, nullptr);
    }
    return *this;
  }
  Pcm(const Pcm&) = delete;
  Pcm& operator=(const Pcm&) = delete;
  ~Pcm() { reset(); }
  snd_pcm_t* get() const { return pcm_; }
  void reset() {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

 private:
  snd_pcm_t* pcm_ = nullptr;
};

// Owns one hardware parameter block. The allocation can fail without a word, so get() has to be
// checked for null before use. It can be neither copied nor moved, which is why a Probe lives on
// the heap.
class HwParams {
 public:
  HwParams() { snd_pcm_hw_params_malloc(&p_); }
  ~HwParams() {
    if (p_ != nullptr) snd_pcm_hw_params_free(p_);
  }
  HwParams(const HwParams&) = delete;
  HwParams& operator=(const HwParams&) = delete;
  snd_pcm_hw_params_t* get() const { return p_; }

 private:
  snd_pcm_hw_params_t* p_ = nullptr;
};

std::expected<Pcm, BackendError> open_pcm(const std::string& name, int mode) {
  snd_pcm_t* pcm = nullptr;
  const int rc = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, mode);
  // The second argument is true for -EBUSY alone, so a device in use can be told apart from other
  // failures.
  if (rc < 0) return std::unexpected(BackendError("could not open \"" + name + "\": " + alsa_text(rc), rc == -EBUSY));
  return Pcm(pcm);
}

// Needs hw filled by snd_pcm_hw_params_any. The tests do not narrow hw, so it still describes the
// whole device afterwards. The result follows the order of all_sample_formats, not that of
// preference.
std::vector<OutputSampleFormat> offered_formats(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw) {
  std::vector<OutputSampleFormat> out;
  for (auto f : all_sample_formats) {
    const snd_pcm_format_t a = alsa_format(f);
    if (a != SND_PCM_FORMAT_UNKNOWN && snd_pcm_hw_params_test_format(pcm, hw, a) == 0) out.push_back(f);
  }
  return out;
}

// A device opened for reading its parameters, through the plug layer when it
// offers none of our formats itself.
struct Probe {
  Pcm pcm;
  HwParams hw;
  std::string open_name;
  std::vector<OutputSampleFormat> formats;
};

// A success can still carry an empty format list: that happens when the device opens but neither
// it nor the plug layer offers one of our formats. Callers have to handle that case. The handle
// stays open as long as the returned Probe lives.
std::expected<std::unique_ptr<Probe>, BackendError> probe(const std::string& name) {
  // Failures come back as texts; the library need not print them too.
  const detail::QuietAlsa quiet;
  auto probe_name = [](const std::string& open_name) -> std::expected<std::unique_ptr<Probe>, BackendError> {
    auto pcm = open_pcm(open_name, SND_PCM_NONBLOCK);
    if (!pcm) return std::unexpected(pcm.error());
    auto p = std::make_unique<Probe>();
    p->pcm = std::move(*pcm);
    p->open_name = open_name;
    if (p->hw.get() == nullptr) return std::unexpected(std::string("out of memory"));
    if (const int rc = snd_pcm_hw_params_any(p->pcm.get(), p->hw.get()); rc < 0) {
      return std::unexpected("could not read the parameters of \"" + open_name + "\": " + alsa_text(rc));
    }
    p->formats = offered_formats(p->pcm.get(), p->hw.get());
    return p;
  };
  auto direct = probe_name(name);
  // The plug layer is tried just for a device that opened and offered nothing. A failed open goes
  // back with its own error, and a usable device is kept without conversion.
  if (!direct || !(*direct)->formats.empty()) return direct;
  const auto plugged = plug_layer_name(name);
  if (!plugged) return direct;
  auto through_plug = probe_name(*plugged);
  // When the plug attempt brings nothing better, the answer for the device's own name is kept.
  if (!through_plug || (*through_plug)->formats.empty()) return direct;
  return through_plug;
}

// The bounds are period sizes in frames, not sizes of the whole ring. If either query fails there
// is no range at all, rather than half of one.
std::optional<BufferSizeRange> period_range(snd_pcm_hw_params_t* hw) {
  snd_pcm_uframes_t lo = 0;
  snd_pcm_uframes_t hi = 0;
  int dir = 0;
  if (snd_pcm_hw_params_get_period_size_min(hw, &lo, &dir) < 0) return std::nullopt;
  if (snd_pcm_hw_params_get_period_size_max(hw, &hi, &dir) < 0) return std::nullopt;
  return BufferSizeRange{to_u32(lo), to_u32(hi)};
}

// One playing device with its thread. Once play has started the thread, the handle, the callbacks,
// the buffer and the poll set are used by that thread alone until the destructor has joined it.
// The buffer holds one period, rounded up to whole words: 1024 stereo i16 frames are 4096 bytes,
// or 512 words.
class AlsaStream final : public OutputStream {
 public:
  AlsaStream(Pcm pcm, std::shared_ptr<StreamCallbacks> callbacks, OutputSampleFormat format, std::uint16_t channels,
             snd_pcm_uframes_t period)
      : pcm_(std::move(pcm)),
        callbacks_(std::move(callbacks)),
        format_(format),
        channels_(channels),
        period_(period),
        // Words of 8 bytes keep every sample type aligned.
        buffer_((static_cast<std::size_t>(period) * channels * sample_bytes(format) + 7) / 8),
        wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  ~AlsaStream() override {
    // The flag is set before the wake-up, so a thread roused by the eventfd already finds it. The
    // callbacks are released and the device dropped only after the join, because the thread uses
    // both until it ends. The eventfd closes last, as the thread polls it.
    stop_.store(true, std::memory_order_release);
    if (wake_ >= 0) {
      // An eventfd takes writes of exactly 8 bytes. Nobody reads the value back, so the descriptor
      // stays readable and later polls return at once too.
      const std::uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    callbacks_.reset();
    if (pcm_.get() != nullptr) snd_pcm_drop(pcm_.get());
    pcm_.reset();
    if (wake_ >= 0) ::close(wake_);
  }
  AlsaStream(const AlsaStream&) = delete;
  AlsaStream& operator=(const AlsaStream&) = delete;

  std::expected<void, std::string> play() override {
    // A second call does nothing and succeeds. This also holds after the stream has failed, since
    // the thread stays joinable until the destructor.
    if (thread_.joinable()) return {};
    // The constructor cannot return an error, so a failed eventfd call is reported here.
    if (wake_ < 0) return std::unexpected(std::string("could not create the stream's wake-up descriptor"));
    const int count = snd_pcm_poll_descriptors_count(pcm_.get());
    if (count <= 0) return std::unexpected(std::string("the device has no poll descriptors"));
    // Slot 0 is the wake-up descriptor and the device's own follow from slot 1, so one device
    // descriptor makes a set of two. The set has to be complete before the thread starts, as the
    // thread reads it without a lock.
    fds_.resize(static_cast<std::size_t>(count) + 1);
    if (const int rc = snd_pcm_poll_descriptors(pcm_.get(), fds_.data() + 1, static_cast<unsigned>(count)); rc < 0) {
      return std::unexpected("could not read the device's poll descriptors: " + alsa_text(rc));
    }
    fds_[0] = pollfd{wake_, POLLIN, 0};
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::exception& e) {
      return std::unexpected(std::string("could not start the stream thread: ") + e.what());
    }
    return {};
  }

 private:
  enum class Step : std::uint8_t { go_on, stop, failed };

  bool stopping() const { return stop_.load(std::memory_order_acquire); }

  void report(int rc) noexcept {
    // A disconnected device answers with ENODEV, or leaves the state saying so.
    const bool gone = rc == -ENODEV || snd_pcm_state(pcm_.get()) == SND_PCM_STATE_DISCONNECTED;
    callbacks_->on_error(gone ? StreamError{StreamErrorKind::device_not_available, "device is no longer available"}
                              : StreamError{StreamErrorKind::backend_specific, snd_strerror(rc)});
  }

  // Under-runs and suspends are recovered; everything else ends the stream.
  Step recover(int rc) noexcept {
    // After an under-run the device has stopped and takes no data until it is prepared again. It
    // then restarts by itself when the writes reach the start threshold.
    if (rc == -EPIPE) {
      rc = snd_pcm_prepare(pcm_.get());
    } else if (rc == -ESTRPIPE) {
      while ((rc = snd_pcm_resume(pcm_.get())) == -EAGAIN && !stopping()) {
        if (wait(100) == Step::stop) return Step::stop;
      }
      // Not every driver can resume. Preparing the device afresh loses what was still queued but
      // lets playback go on.
      if (rc < 0) rc = snd_pcm_prepare(pcm_.get());
    }
    // A code that neither branch handles arrives here unchanged and still negative, so -ENODEV for
    // instance is reported and ends the playing.
    if (rc < 0) {
      report(rc);
      return Step::failed;
    }
    return Step::go_on;
  }

  // Waits for room in the device or the stop signal.
  Step wait(int timeout_ms) noexcept {
    // The answer go_on does not promise room: a timeout and an interrupted poll give it too. The
    // caller has to try its write again and be ready for another -EAGAIN.
    const int rc = ::poll(fds_.data(), static_cast<nfds_t>(fds_.size()), timeout_ms);
    if (stopping() || (fds_[0].revents & POLLIN) != 0) return Step::stop;
    if (rc < 0) {
      if (errno == EINTR) return Step::go_on;
      report(-errno);
      return Step::failed;
    }
    if (rc == 0) return Step::go_on;
    unsigned short revents = 0;
    // The raw events of the device's descriptors need not mean what they say, since a plugin may
    // use them in its own way. ALSA translates them into one set, and gets the array from slot 1
    // because slot 0 is not its own.
    const int got = snd_pcm_poll_descriptors_revents(pcm_.get(), fds_.data() + 1,
                                                     static_cast<unsigned>(fds_.size() - 1), &revents);
    if (got < 0) return recover(got);
    if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      // The error bits do not tell what happened, but the device's state does. An under-run and a
      // suspend are turned into the codes recover expects from a failed write.
      switch (snd_pcm_state(pcm_.get())) {
        case SND_PCM_STATE_XRUN: return recover(-EPIPE);
        case SND_PCM_STATE_SUSPENDED: return recover(-ESTRPIPE);
        case SND_PCM_STATE_DISCONNECTED: report(-ENODEV); return Step::failed;
        default: break;
      }
    }
    return Step::go_on;
  }

  // Hands the whole buffer to the device, in several writes if need be, since a non-blocking
  // device takes only what fits. With a period of 1024 stereo i16 frames and 600 accepted, the
  // next write offers 424 frames from byte 2400. After a recovery the loop goes on from the same
  // place, so frames already accepted are not sent twice.
  Step write_period() noexcept {
    const auto* bytes = reinterpret_cast<const std::byte*>(buffer_.data());
    const std::size_t frame_bytes = channels_ * sample_bytes(format_);
    snd_pcm_uframes_t done = 0;
    while (done < period_) {
      if (stopping()) return Step::stop;
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_.get(), bytes + done * frame_bytes, period_ - done);
      if (n > 0) {
        done += static_cast<snd_pcm_uframes_t>(n);
        continue;
      }
      // No room is not an error: the thread waits up to a second and tries again. Other negative
      // results go to recover.
      const Step step = n == 0 || n == -EAGAIN ? wait(1000) : recover(static_cast<int>(n));
      if (step != Step::go_on) return step;
    }
    return Step::go_on;
  }

  void run() noexcept {
    pthread_setname_np(pthread_self(), stream_thread_name);
    try {
      // The last value counts samples, not frames or bytes: 1024 stereo frames make 2048.
      const DeviceBuffer device_buffer{format_, buffer_.data(), static_cast<std::size_t>(period_) * channels_};
      Step step = Step::go_on;
      while (step == Step::go_on && !stopping()) {
        // The callback fills a full period before anything is written, and is not asked again
        // until the device has accepted all of it. The device's free space thus sets the pace of
        // the callbacks.
        callbacks_->on_data(device_buffer);
        step = write_period();
      }
      // After a failure nothing more is played; the owner drops the stream.
      // Only the wake-up is watched: a dead device may poll ready forever.
      while (step == Step::failed && !stopping()) {
        if (::poll(fds_.data(), 1, -1) < 0 && errno != EINTR) break;
      }
    } catch (...) {
      // An exception must not leave a noexcept thread function, as that would end the program. It
      // is reported as a stream error and the thread finishes.
      callbacks_->on_error(StreamError{StreamErrorKind::backend_specific, "audio stream thread failed"});
    }
  }

  Pcm pcm_;
  std::shared_ptr<StreamCallbacks> callbacks_;
  OutputSampleFormat format_;
  std::uint16_t channels_;
  snd_pcm_uframes_t period_;
  std::vector<std::uint64_t> buffer_;
  // Negative when the eventfd could not be created; play then refuses to start.
  int wake_;
  std::vector<pollfd> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Holds no state of its own: the calls that need a device open it anew by name.
class AlsaBackend final : public AudioBackend {
 public:
  std::expected<std::vector<OutputDevice>, std::string> output_devices() override {
    void** hints = nullptr;
    // Card -1 asks for the devices of all cards. The list ends with a null pointer.
    if (const int rc = snd_device_name_hint(-1, "pcm", &hints); rc < 0) return std::unexpected(alsa_text(rc));
    std::vector<OutputDevice> out;
    for (void** h = hints; *h != nullptr; ++h) {
      char* name = snd_device_name_get_hint(*h, "NAME");
      char* io = snd_device_name_get_hint(*h, "IOID");
      // No IOID means the device plays and records.
      if (name != nullptr && (io == nullptr || std::string_view(io) == "Output")) out.push_back(OutputDevice{name});
      // ALSA allocates both strings with malloc and leaves them to the caller. Either may be null,
      // which free accepts.
      std::free(name);
      std::free(io);
    }
    snd_device_name_free_hint(hints);
    return out;
  }

  // This is ALSA's own name for the configured default device. It is not opened here, so a missing
  // default shows up in the calls that follow.
  std::optional<OutputDevice> default_output_device() override { return OutputDevice{"default"}; }

  std::expected<OutputFormat, BackendError> default_output_config(const OutputDevice& device) override {
    auto p = probe(device.name);
    if (!p) return std::unexpected(p.error());
    Probe& pr = **p;
    if (pr.formats.empty()) return std::unexpected("\"" + device.name + "\" offers no sample format we can write");
    snd_pcm_t* pcm = pr.pcm.get();
    snd_pcm_hw_params_t* hw = pr.hw.get();
    OutputFormat format;
    // One entry always matches: the list is not empty here, and preference holds all eight formats
    // that alsa_format can map.
    for (auto f : preference) {
      if (std::find(pr.formats.begin(), pr.formats.end(), f) != pr.formats.end()) {
        format.sample_format = f;
        break;
      }
    }
    unsigned channels = 0;
    // Stereo is taken when the device allows it, otherwise the smallest count it has. The clamp
    // below keeps that count above 0 and within 16 bits.
    if (snd_pcm_hw_params_test_channels(pcm, hw, 2) == 0) {
      channels = 2;
    } else if (const int rc = snd_pcm_hw_params_get_channels_min(hw, &channels); rc < 0) {
      return std::unexpected("could not read the channel count: " + alsa_text(rc));
    }
    format.channels = static_cast<std::uint16_t>(std::clamp(channels, 1U, 65535U));
    unsigned rate = 0;
    for (unsigned wanted : {48000U, 44100U}) {
      if (snd_pcm_hw_params_test_rate(pcm, hw, wanted, 0) == 0) {
        rate = wanted;
        break;
      }
    }
    // A device with neither common rate gets its highest one: with a range of 8000 to 32000 the
    // answer is 32000.
    if (rate == 0) {
      int dir = 0;
      if (const int rc = snd_pcm_hw_params_get_rate_max(hw, &rate, &dir); rc < 0) {
        return std::unexpected("could not read the sample rate: " + alsa_text(rc));
      }
    }
    format.sample_rate = rate;
    format.buffer_size = period_range(hw);
    return format;
  }

  std::expected<std::vector<OutputConfigRange>, std::string> supported_output_configs(
      const OutputDevice& device) override {
    auto p = probe(device.name);
    if (!p) return std::unexpected(p.error().text);
    snd_pcm_hw_params_t* hw = (*p)->hw.get();
    unsigned lo_ch = 0;
    unsigned hi_ch = 0;
    unsigned lo_rate = 0;
    unsigned hi_rate = 0;
    int dir = 0;
    if (snd_pcm_hw_params_get_channels_min(hw, &lo_ch) < 0 || snd_pcm_hw_params_get_channels_max(hw, &hi_ch) < 0 ||
        snd_pcm_hw_params_get_rate_min(hw, &lo_rate, &dir) < 0 ||
        snd_pcm_hw_params_get_rate_max(hw, &hi_rate, &dir) < 0) {
      return std::unexpected(std::string("could not read the device's ranges"));
    }
    const auto periods = period_range(hw);
    std::vector<OutputConfigRange> out;
    for (auto f : (*p)->formats) {
      // Three formats on a device with one or two channels give six entries. They share the same
      // rate and period ranges, which are read for the device as a whole and not per combination.
      for (unsigned c = std::max(lo_ch, 1U); c <= std::min<unsigned>(hi_ch, listed_channels_max); ++c) {
        out.push_back(OutputConfigRange{static_cast<std::uint16_t>(c), lo_rate, hi_rate, periods, f});
      }
    }
    return out;
  }

  std::expected<std::unique_ptr<OutputStream>, BackendError> build_output_stream(
      const OutputDevice& device, const StreamRequest& request, OutputSampleFormat format,
      std::shared_ptr<StreamCallbacks> callbacks, std::optional<std::chrono::milliseconds> /*timeout*/) override {
    const snd_pcm_format_t a = alsa_format(format);
    // Refuses the two 64-bit integer formats before any device is opened.
    if (a == SND_PCM_FORMAT_UNKNOWN) {
      return std::unexpected("ALSA cannot play " + std::string(sample_format_name(format)) + " samples");
    }
    // Open the name the format was read through, so a plug-converted device stays converted.
    std::string open_name = device.name;
    // The probe's handle is closed at the end of this statement, before the device is opened again
    // below; a device that admits a single user would otherwise be busy. If the probe fails, the
    // plain name stays and the next open reports the error.
    if (auto p = probe(device.name)) open_name = (*p)->open_name;
    auto pcm = open_pcm(open_name, SND_PCM_NONBLOCK);
    if (!pcm) return std::unexpected(pcm.error());
    snd_pcm_t* h = pcm->get();
    HwParams hw;
    if (hw.get() == nullptr) return std::unexpected(std::string("out of memory"));
    auto fail = [](const char* what, int rc) { return std::unexpected(std::string(what) + ": " + alsa_text(rc)); };
    // This fills hw with everything the device can do, and each set call below narrows it. The
    // order matters for the message: the first setting that no longer fits what was fixed before
    // is the one named.
    if (int rc = snd_pcm_hw_params_any(h, hw.get()); rc < 0) return fail("could not read the parameters", rc);
    if (int rc = snd_pcm_hw_params_set_access(h, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED); rc < 0) {
      return fail("interleaved access not supported", rc);
    }
    if (int rc = snd_pcm_hw_params_set_format(h, hw.get(), a); rc < 0) {
      return fail(("sample format " + std::string(sample_format_name(format)) + " not supported").c_str(), rc);
    }
    if (int rc = snd_pcm_hw_params_set_channels(h, hw.get(), request.channels); rc < 0) {
      return fail(("channel count " + std::to_string(request.channels) + " not supported").c_str(), rc);
    }
    // The 0 asks for exactly this rate. A near rate would play at the wrong pitch, because the
    // samples are made for the requested one.
    if (int rc = snd_pcm_hw_params_set_rate(h, hw.get(), request.sample_rate, 0); rc < 0) {
      return fail(("sample rate " + std::to_string(request.sample_rate) + " not supported").c_str(), rc);
    }
    snd_pcm_uframes_t period = request.fixed_buffer_frames.value_or(default_period_frames);
    int dir = 0;
    // A fixed size is taken exactly or refused, while without one the device picks the period
    // nearest to the default.
    if (request.fixed_buffer_frames) {
      if (int rc = snd_pcm_hw_params_set_period_size(h, hw.get(), period, 0); rc < 0) {
        return fail(("buffer size " + std::to_string(period) + " not supported").c_str(), rc);
      }
    } else if (int rc = snd_pcm_hw_params_set_period_size_near(h, hw.get(), &period, &dir); rc < 0) {
      return fail("could not choose a buffer size", rc);
    }
    // Two periods in the ring when the device allows it: the latency a fixed buffer asks for.
    snd_pcm_uframes_t ring = period * (request.fixed_buffer_frames ? 2 : 4);
    // A fixed period of 512 asks for a ring of 1024 frames, and the default of 1024 for one of
    // 4096. The device may choose a near size.
    if (int rc = snd_pcm_hw_params_set_buffer_size_near(h, hw.get(), &ring); rc < 0) {
      return fail("could not choose the device's buffer", rc);
    }
    if (int rc = snd_pcm_hw_params(h, hw.get()); rc < 0) return fail("could not set the parameters", rc);
    // The sizes are read back because the device may have settled on others. The stream's buffer
    // and both thresholds below depend on the real values.
    snd_pcm_hw_params_get_period_size(hw.get(), &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw.get(), &ring);

    snd_pcm_sw_params_t* sw = nullptr;
    if (snd_pcm_sw_params_malloc(&sw) < 0) return std::unexpected(std::string("out of memory"));
    // The steps run while rc is not negative, so sw is freed in one place whatever fails. The
    // start threshold is cut to whole periods: a ring of 2500 with a period of 1024 starts at
    // 2048, after the second period.
    int rc = snd_pcm_sw_params_current(h, sw);
    // Start once the ring is full, wake whenever a period fits.
    if (rc >= 0) rc = snd_pcm_sw_params_set_start_threshold(h, sw, ring - ring % period);
    if (rc >= 0) rc = snd_pcm_sw_params_set_avail_min(h, sw, period);
    if (rc >= 0) rc = snd_pcm_sw_params(h, sw);
    snd_pcm_sw_params_free(sw);
    if (rc < 0) return fail("could not set the software parameters", rc);
    // Leaves the device prepared but silent: it starts when the stream's thread has written up to
    // the start threshold.
    if (rc = snd_pcm_prepare(h); rc < 0) return fail("could not prepare the device", rc);
    return std::make_unique<AlsaStream>(std::move(*pcm), std::move(callbacks), format, request.channels, period);
  }
};

}  // namespace

// The name is quoted because its colons and commas would otherwise be read as part of the plug
// arguments: hw:0,0 becomes plug:"hw:0,0". Double quotes are preferred and single ones serve a
// name that contains a double quote. A name with both kinds cannot be wrapped and gives nullopt,
// and probe then keeps its direct result.
std::optional<std::string> plug_layer_name(std::string_view device_name) {
  for (char quote : {'"', '\''}) {
    if (device_name.find(quote) == std::string_view::npos) {
      return "plug:" + std::string(1, quote) + std::string(device_name) + std::string(1, quote);
    }
  }
  return std::nullopt;
}

std::unique_ptr<AudioBackend> make_alsa_backend() { return std::make_unique<AlsaBackend>(); }

}  // namespace device_core
