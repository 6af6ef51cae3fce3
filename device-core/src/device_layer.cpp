/*
 * Finds the output device, settles its format and arranges optional realtime scheduling for the
 * audio thread. The helpers in the unnamed namespace do the work and may throw; the public
 * functions wrap them and turn exceptions into errors or plain defaults. prepare_realtime creates
 * one ThreadHandoff for two sides: the monitor is meant for the audio callback, the request for
 * run_until_stopped. The latter polls the handoff, asks the scheduler to promote the captured
 * thread and gives the promotion back after a stop.
 */
#include "device_core/device_layer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "alsa.hpp"
#include "alsa_quiet.hpp"

namespace device_core {

namespace {

constexpr std::size_t listed_names = 8;
constexpr auto handoff_poll = std::chrono::milliseconds(10);

// Only a key holding a string compares; no allocation, exact bytes.
bool config_string_equals(snd_config_t* node, const char* key, std::string_view wanted) {
  snd_config_t* found = nullptr;
  if (snd_config_search(node, key, &found) < 0) return false;
  const char* value = nullptr;
  if (snd_config_get_string(found, &value) < 0 || value == nullptr) return false;
  return std::string_view(value) == wanted;
}

// The hourly timeout is no end, it just starts the next wait; a stop and a disconnect both end it.
void wait_for_stop(control::Receiver& control) noexcept {
  try {
    while (control.receive_for(std::chrono::hours(1)) == control::Received::timeout) {
    }
  } catch (...) {
    // The channel itself failed: nobody can stop us any more, so end now.
  }
}

void log_diagnostic_line(std::string_view text) {
  std::string line = "dazid-orur: ";
  line.append(text);
  line.push_back('\n');
  // One write so that lines of several threads never interleave.
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// A given name must match exactly and never falls back to the default device. The error lists at
// most the first eight names, so with ten devices the last two are left out.
std::expected<OutputDevice, OutputError> find_device(AudioBackend& backend, const std::optional<std::string>& name) {
  if (!name) {
    auto device = backend.default_output_device();
    if (!device) return std::unexpected(OutputError::device("no default output device available"));
    return *device;
  }
  const detail::QuietAlsa quiet;
  auto devices = backend.output_devices();
  if (!devices) return std::unexpected(OutputError::device("could not enumerate output devices: " + devices.error()));
  std::string remembered;
  std::size_t count = 0;
  for (auto& device : *devices) {
    if (device.name == *name) return std::move(device);
    if (count < listed_names) {
      if (count > 0) remembered += ", ";
      remembered += device.name;
      ++count;
    }
  }
  if (count == 0) return std::unexpected(OutputError::device("output device not found: " + *name));
  return std::unexpected(
      OutputError::device("output device not found: " + *name + "; available output devices: " + remembered));
}

// An unreadable default format is an error, but a preferred rate that cannot be met just leaves
// the default unchanged. With a default of 2 channels at 48000 and 44100 preferred, the first
// range that contains 44100 and keeps the channels and sample format wins; failing that, the first
// range that contains 44100 is taken, even with other channels.
std::expected<OutputFormat, OutputError> default_format(AudioBackend& backend, const OutputDevice& device,
                                                        std::optional<std::uint32_t> preferred_rate) {
  auto format = backend.default_output_config(device);
  if (!format) {
    return std::unexpected(
        OutputError::device("could not read the default output format: " + format.error().text, format.error().busy));
  }
  if (!preferred_rate || *preferred_rate == format->sample_rate) return *format;
  auto ranges = backend.supported_output_configs(device);
  if (!ranges) return *format;
  const OutputConfigRange* chosen = nullptr;
  for (const auto& range : *ranges) {
    if (range.min_sample_rate > *preferred_rate || range.max_sample_rate < *preferred_rate) continue;
    if (range.channels == format->channels && range.sample_format == format->sample_format) {
      chosen = &range;
      break;
    }
    if (chosen == nullptr) chosen = &range;
  }
  if (chosen == nullptr) return *format;
  // The buffer limits come from the chosen range as well, because the worker later clamps its
  // block size to them.
  return OutputFormat{chosen->channels, *preferred_rate, chosen->sample_format, chosen->buffer_size};
}

// True only when ALSA's configuration resolves the name to a hw PCM, either itself or directly
// under one plug layer; a failed lookup counts as not direct.
bool probe(std::string_view device_name) {
  // c_str() would end at an embedded NUL, and a shorter name would be looked up instead.
  if (device_name.find('\0') != std::string_view::npos) return false;
  const std::string name(device_name);
  const detail::QuietAlsa quiet;
  snd_config_t* top = nullptr;
  // The reference keeps the shared configuration tree alive during the search, even if another
  // thread reloads it.
  if (snd_config_update_ref(&top) < 0) return false;
  snd_config_t* definition = nullptr;
  bool direct = false;
  // The search hands back an expanded definition that belongs to the caller, hence the delete.
  if (snd_config_search_definition(top, "pcm", name.c_str(), &definition) >= 0) {
    direct = config_string_equals(definition, "type", "hw") ||
             (config_string_equals(definition, "type", "plug") &&
              config_string_equals(definition, "slave.pcm.type", "hw"));
    snd_config_delete(definition);
  }
  snd_config_unref(top);
  return direct;
}

RealtimePreparation prepare(bool realtime, std::string_view device_name, std::uint32_t sample_rate,
                            std::uint32_t buffer_frames, const Clock& clock) {
  if (!realtime) return {};
  auto handoff = std::make_shared<ThreadHandoff>();
  RealtimePreparation out;
  // The monitor gets the handoff pointer before the request moves it away; in the other order it
  // would receive a null one.
  out.monitor.emplace(handoff, clock);
  out.request = RealtimeRequest{std::move(handoff), buffer_frames, sample_rate, probe_direct_hardware(device_name)};
  return out;
}

void wait_and_promote(control::Receiver& control, std::optional<RealtimeRequest>& request, StreamStatus& status,
                      realtime::Scheduler& scheduler) {
  if (!request) {
    wait_for_stop(control);
    return;
  }
  HandoffResult handed;
  for (;;) {
    // The control channel doubles as the pause between polls, so a stop is answered at once.
    // Nothing has been promoted yet, so there is nothing to undo.
    if (control.receive_for(handoff_poll) != control::Received::timeout) return;
    handed = request->handoff->take();
    if (handed.outcome != HandoffOutcome::empty) break;
  }
  if (handed.outcome == HandoffOutcome::not_realtime) {
    // A loss or failure recorded meanwhile stays: the owner must hear of it.
    status.transition(StreamStatus::realtime_pending, StreamStatus::not_realtime);
    return;
  }
  status.transition(StreamStatus::realtime_pending, StreamStatus::running);
  if (handed.outcome != HandoffOutcome::captured || !request->direct_hardware) {
    wait_for_stop(control);
    return;
  }
  // The rate has a floor of 8000, so a request with 0 still gives the scheduler a nonzero value.
  auto promotion =
      scheduler.promote(handed.thread, request->buffer_frames, std::max<std::uint32_t>(request->sample_rate, 8000));
  if (!promotion) {
    // A refusal is logged and kept as the status message, but playback goes on with normal
    // scheduling.
    const std::string text = "realtime audio scheduling unavailable: " + promotion.error();
    log_diagnostic_line(text);
    status.set_message(text);
    wait_for_stop(control);
    return;
  }
  wait_for_stop(control);
  // Done after the stop but before returning, while the caller still holds the stream.
  if (auto demoted = scheduler.demote(*promotion); !demoted) {
    const std::string text = "could not release realtime audio scheduling: " + demoted.error();
    log_diagnostic_line(text);
    status.set_message(text);
  }
}

}  // namespace

// Nothing below lets an exception out: allocation failures become errors.

void log_diagnostic(std::string_view text) {
  try {
    log_diagnostic_line(text);
  } catch (...) {
  }
}

std::expected<OutputDevice, OutputError> find_output_device(AudioBackend& backend,
                                                            const std::optional<std::string>& name) {
  try {
    return find_device(backend, name);
  } catch (const std::exception& e) {
    return std::unexpected(OutputError::device(std::string("device lookup failed: ") + e.what()));
  }
}

std::expected<OutputFormat, OutputError> default_output_format(AudioBackend& backend, const OutputDevice& device,
                                                               std::optional<std::uint32_t> preferred_rate) {
  try {
    return default_format(backend, device, preferred_rate);
  } catch (const std::exception& e) {
    return std::unexpected(OutputError::device(std::string("could not read the default output format: ") + e.what()));
  }
}

bool probe_direct_hardware(std::string_view device_name) {
  try {
    return probe(device_name);
  } catch (...) {
    return false;
  }
}

RealtimePreparation prepare_realtime(bool realtime, std::string_view device_name, std::uint32_t sample_rate,
                                     std::uint32_t buffer_frames, const Clock& clock) {
  try {
    return prepare(realtime, device_name, sample_rate, buffer_frames, clock);
  } catch (...) {
    return {};  // best effort: the stream plays with normal scheduling
  }
}

void run_until_stopped(control::Receiver& control, std::optional<RealtimeRequest> request, StreamStatus& status,
                       realtime::Scheduler& scheduler) {
  try {
    wait_and_promote(control, request, status, scheduler);
  } catch (const std::exception& e) {
    log_diagnostic(std::string("realtime audio scheduling failed: ") + e.what());
    // The stream is already playing, so a failed promotion must not end it.
    wait_for_stop(control);
  }
}

}  // namespace device_core
