#pragma once
// Render programs over constant or ramp tracks, built the way the factory
// builds them, for the offline render tests.

#include <cstdint>
#include <utility>
#include <vector>

#include "playback_core/buffer_player/program.hpp"

namespace render_test {

using namespace playback_core;
using namespace playback_core::buffer_player;

struct Rig {
  RenderProgram program;
  ProgramHandles handles;

  void post(const MixState& state) { handles.mix_state->post(state); }
  void seek(std::uint64_t frame) { program.transport()->request_seek(frame); }
  // Renders `frames` frames in blocks of `block`; the left channel.
  std::vector<float> render(std::size_t frames, std::size_t block = 64) {
    std::vector<float> out, l(block), r(block);
    if (frames == 0) program.render({}, {});
    while (out.size() < frames) {
      const std::size_t n = std::min(block, frames - out.size());
      program.render(std::span(l.data(), n), std::span(r.data(), n));
      out.insert(out.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
  }
};

inline PlayerTrack constant(std::uint64_t frames, float value) {
  return PlayerTrack::prepared({std::vector<float>(frames, value), std::vector<float>(frames, value)}, {});
}

inline MixState playing_state(std::size_t tracks = 1) {
  MixState s;
  s.track_gains.assign(tracks, 1.0F);
  s.playing = true;
  s.ramp_seconds = 0.0F;
  return s;
}

inline Rig make_rig(std::vector<PlayerTrack> tracks, const MixState& first, std::uint32_t rate = 48000,
                    std::uint64_t start = 0) {
  auto [program, handles] = RenderProgram::create(rate, std::move(tracks), first, start);
  return Rig{std::move(program), std::move(handles)};
}

}  // namespace render_test
