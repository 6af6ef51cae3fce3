#pragma once
// The output layer over alsa-lib: devices by name hints, the default device
// "default", formats from the hardware parameters, and streams whose thread
// polls the device, recovers from under-runs and reports a vanished device.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device_core/backend.hpp"

namespace device_core {

std::unique_ptr<AudioBackend> make_alsa_backend();

// The name to open for a device that offers none of our formats itself (only
// 24-bit ones, say): ALSA's plug layer converts for it. Absent when the name
// cannot be quoted.
std::optional<std::string> plug_layer_name(std::string_view device_name);

}  // namespace device_core
