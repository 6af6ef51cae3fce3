#pragma once
// Output streams built for one of the ten sample formats.

#include <expected>
#include <memory>

#include "device_core/backend.hpp"
#include "device_core/device/callback/buffer.hpp"
#include "device_core/output.hpp"

namespace device_core {

// The data callback claims the pending state on its first call and plays the
// format's silence until then; the error callback records device loss or
// failure in the status. A refused build is Stream with the layer's text.
std::expected<std::unique_ptr<OutputStream>, OutputError> open_stream_for_format(
    AudioBackend& backend, const OutputDevice& device, const StreamRequest& request, OutputSampleFormat format,
    std::shared_ptr<device::callback::PendingCallback> pending, std::shared_ptr<StreamStatus> status);

}  // namespace device_core
