#pragma once
// Device choice, output format, the direct-hardware probe and the real-time
// promotion of a stream's callback thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device_core/backend.hpp"
#include "device_core/output.hpp"
#include "device_core/pace_monitor.hpp"
#include "device_core/realtime.hpp"

namespace device_core {

// One line "dazid-orur: {text}" on standard error, written in one call.
void log_diagnostic(std::string_view text);

// By exact name, or the backend's default device without one.
std::expected<OutputDevice, OutputError> find_output_device(AudioBackend& backend,
                                                            const std::optional<std::string>& name);

// The device's default format, moved to the preferred rate when a supported
// range holds it.
std::expected<OutputFormat, OutputError> default_output_format(AudioBackend& backend, const OutputDevice& device,
                                                               std::optional<std::uint32_t> preferred_rate);

// True when the ALSA configuration defines the name as a hw PCM, or as a plug
// whose slave is one. Prints nothing, whatever the configuration holds.
bool probe_direct_hardware(std::string_view device_name);

struct RealtimeRequest {
  std::shared_ptr<ThreadHandoff> handoff;
  std::uint32_t buffer_frames = 0;
  std::uint32_t sample_rate = 0;
  bool direct_hardware = false;
};

struct RealtimePreparation {
  std::optional<PaceMonitor> monitor;  // goes into the callback state
  std::optional<RealtimeRequest> request;  // stays with the worker
};

// Both present when real-time scheduling is asked for, both absent otherwise.
RealtimePreparation prepare_realtime(bool realtime, std::string_view device_name, std::uint32_t sample_rate,
                                     std::uint32_t buffer_frames, const Clock& clock);

// The output worker's wait while its stream plays. Returns on the stop signal,
// when the owner has gone, or at once when the device turned out not to be
// clocked in real time (the worker then closes the stream).
void run_until_stopped(control::Receiver& control, std::optional<RealtimeRequest> request, StreamStatus& status,
                       realtime::Scheduler& scheduler);

}  // namespace device_core
