#pragma once
// The output worker: a thread of its own opens the device, lets the owner's
// factory build the renderer for the negotiated format, starts the stream,
// reports back and keeps the stream alive until told to stop.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "device_core/backend.hpp"
#include "device_core/device/callback/buffer.hpp"
#include "device_core/output.hpp"
#include "device_core/realtime.hpp"

namespace device_core {

// The worker thread's name: the kernel keeps 15 bytes of it.
inline constexpr char output_worker_thread_name[] = "dazid-orur outw";

inline constexpr std::chrono::milliseconds default_startup_budget{5000};

// What every output of the program shares: the layer it opens devices on,
// the scheduler that promotes callback threads, and the start-up budget.
struct OutputEnvironment {
  std::shared_ptr<AudioBackend> backend;
  std::shared_ptr<realtime::Scheduler> scheduler;
  // Device work only; a factory's preparation between its notices never counts.
  std::chrono::milliseconds startup_budget = default_startup_budget;
};

// The ALSA layer with RealtimeKit scheduling.
std::expected<OutputEnvironment, OutputError> system_output_environment();

// Called once on the worker thread. It may announce preparing before long
// work and prepared after it; it owns whatever it captured.
using RendererFactory = std::move_only_function<std::expected<std::unique_ptr<device::callback::Renderer>, OutputError>(
    StartupSender& startup, const OutputSpec& spec)>;

// 0 asks for 512, other values are held to 16..16384 and then to the
// device's range when it reports one whose larger bound is not 0.
std::uint32_t negotiated_buffer_frames(std::uint32_t configured, const std::optional<BufferSizeRange>& range);

// Blocks until the worker reports Ready or Failed, gives up, or the budget of
// timed waits runs out (StartTimedOut; the worker then ends by itself).
std::expected<OutputHandle, OutputError> start_output(const OutputEnvironment& environment, OutputConfig config,
                                                      RendererFactory factory);

}  // namespace device_core
