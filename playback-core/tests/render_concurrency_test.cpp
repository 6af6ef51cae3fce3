// The playback thread steers a render program while the callback thread
// renders it: mix states through the mailbox, seeks and pitch through atomic
// cells. Run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render_program_support.hpp"

namespace {

using namespace render_test;

TEST(RenderProgramConcurrency, SteeringWhileRendering) {
  MixState state = playing_state(2);
  state.loop_frames = FrameRegion{1000, 40000};
  auto [program, handles] = RenderProgram::create(48000, {constant(48000, 0.5F), constant(30000, 0.25F)}, state, 0);
  StudioRenderer renderer(std::move(program), 48000);
  // Both shared cells are fetched before the thread starts, so this thread need not touch the
  // renderer itself while the other one renders.
  const auto transport = renderer.program().transport();
  const auto pitch = renderer.pitch();

  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> blocks{0};
  // A plain bool is enough: only the callback thread uses it until the join, which orders its
  // writes before the final read.
  bool bounded = true;
  std::thread callback([&] {
    std::vector<float> l(256), r(256);
    while (!done.load(std::memory_order_acquire)) {
      renderer.render(l, r);
      for (float v : l) bounded = bounded && v >= -1.0F && v <= 1.0F;
      blocks.fetch_add(1, std::memory_order_release);
    }
  });

  for (int i = 0; i < 4000; ++i) {
    state.speed = 0.5 + (i % 5) * 0.25;
    state.track_gains = {static_cast<float>(i % 3), 1.0F};
    state.playing = i % 7 != 0;
    handles.mix_state->post(state);
    if (i % 3 == 0) transport->request_seek(static_cast<std::uint64_t>(i) * 11);
    pitch->store(static_cast<float>(i % 25) - 12.0F);
    EXPECT_LE(transport->played(), 48000U);
    // Waits until at least i / 100 blocks are rendered, 39 by step 3900, so the steering cannot
    // all be over before the callback thread gets to run.
    if (i % 100 == 0)
      while (blocks.load(std::memory_order_acquire) < static_cast<std::uint64_t>(i / 100)) std::this_thread::yield();
  }
  done.store(true, std::memory_order_release);
  callback.join();
  EXPECT_TRUE(bounded);
}

}  // namespace
