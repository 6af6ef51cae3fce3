/*
 * Lets a test go from a request to rendered samples in two calls, the first running the factory
 * with a fresh report slot and the second pulling left-channel audio block by block.
 */
#pragma once
// Factory runs for the transport tests: a start-up sender that always
// listens, and requests over prepared tracks.

#include <cstdint>
#include <vector>

#include "render_program_support.hpp"

namespace render_test {

struct ListeningStartup final : device_core::StartupSender {
  std::expected<void, device_core::OutputError> announce(device_core::StartupNotice) override { return {}; }
};

inline device_core::OutputSpec spec_at(std::uint32_t rate) { return {"dev", rate, 512, 2}; }

inline PlaybackTrack constant_source(std::uint32_t rate, std::size_t frames, float value) {
  return {std::string("t"), std::make_shared<BufferSource>(pcm_core::AudioBuffer{
                                pcm_core::ChannelLayout::mono(), std::vector<float>(frames, value), rate, false})};
}

// Builds through the factory; the report's status beside the renderer.
struct Built {
  StudioRenderer renderer;
  RendererReport report;

  // Each call continues where the last one stopped. The final block is shortened to fit: 400
  // frames in blocks of 48 make eight full ones and one of 16. `block` must be above 0, or the
  // loop never ends.
  std::vector<float> render(std::size_t frames, std::size_t block = 64) {
    std::vector<float> out, l(block), r(block);
    while (out.size() < frames) {
      const std::size_t n = std::min(block, frames - out.size());
      renderer.program().render(std::span(l.data(), n), std::span(r.data(), n));
      out.insert(out.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
  }
};

inline Built build(RenderRequest request, std::uint32_t rate = 48000) {
  ListeningStartup startup;
  request.report = std::make_shared<ReportSlot>();
  // A second owner of the slot, as the request is moved into the factory and the report is read
  // afterwards.
  auto slot = request.report;
  auto renderer = build_render_program(startup, std::move(request), spec_at(rate));
  return Built{std::move(*renderer), std::move(*slot->report)};
}

}  // namespace render_test
