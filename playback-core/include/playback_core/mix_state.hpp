#pragma once
// The live transport and mix record that the playback thread sends to the
// render program through its mix-state mailbox.

#include <cstdint>
#include <optional>
#include <vector>

namespace playback_core {

// [start, end) in output-rate frames.
struct FrameRegion {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const FrameRegion&) const = default;
};

// What happens at the end of the material. The engine sends only mode 1,
// stop at the end; mode 2 carries its stop frame.
struct EndMode {
  static constexpr std::uint32_t hold_at_end = 0;
  static constexpr std::uint32_t stop_at_end = 1;
  static constexpr std::uint32_t stop_at_frame = 2;
  static constexpr std::uint32_t wrap_at_end = 3;
  std::uint32_t mode = stop_at_end;
  std::uint64_t frame = 0;
  bool operator==(const EndMode&) const = default;
};

struct MixState {
  std::optional<FrameRegion> loop_frames;
  std::optional<FrameRegion> skip_frames;
  EndMode end_mode;
  std::vector<float> track_gains;  // one per track, in track order
  double speed = 1.0;
  float master_gain = 1.0F;
  float ramp_seconds = 0.004F;
  // Fades of the transport: pause, resume and seek fade out and in over this
  // long (at most 0.05 s); 0 cuts at once.
  float fade_seconds = 0.0F;
  // A live speed change glides over this long (at most 1 s); 0 jumps.
  float glide_seconds = 0.0F;
  bool playing = false;
  bool operator==(const MixState&) const = default;
};

}  // namespace playback_core
