// The per-frame logic beside the passes: when it runs, what it sees, and the
// window requests it settles (close, title).

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui_core/headless.hpp"
#include "gui_core/ui.hpp"

namespace gui_core {
namespace {

using headless::files_dropped;
using headless::Script;

// The logic must run once even when a frame takes two passes, and it must run before the first of
// them. Both lambdas append to one shared list, so the order is checked across the two callbacks.
TEST(FrameLogic, RunsOncePerFrameBeforeThePassesAndSeesTheFramesDroppedFiles) {
  ContextOptions two;
  two.pass_limit = 2;
  Context ctx(two);
  Script s{ctx};
  std::vector<std::string> order;
  std::vector<std::vector<std::string>> dropped;
  auto logic = [&](Context& c) {
    order.push_back("logic");
    dropped.push_back(c.dropped_files());
  };
  auto ui = [&](Ui& root) {
    order.push_back("pass " + std::to_string(root.ctx().pass_index()));
    // Only pass 0 asks for a discard, so pass 1 runs as its repeat and the frame settles at the
    // limit of two passes.
    if (root.ctx().pass_index() == 0) root.ctx().request_discard("measure");
  };
  const auto out = s.frame({files_dropped({"/music/a.wav", "/music/b.wav"})}, logic, ui);
  EXPECT_EQ(out.passes, 2u);
  // This frame has no events, so its logic must see an empty list: dropped files do not carry over
  // from the frame before.
  s.frame({}, logic, ui);
  EXPECT_EQ(order, (std::vector<std::string>{"logic", "pass 0", "pass 1", "logic", "pass 0", "pass 1"}));
  EXPECT_EQ(dropped, (std::vector<std::vector<std::string>>{{"/music/a.wav", "/music/b.wav"}, {}}));
}

// Where a close request comes from.
enum class From : std::uint8_t { WindowSystem, CloseControl, AppInPass, AppInLogic };

// Each case runs two frames on a new context and raises its request in the first only, so a close
// in the second can come only from a request that was held over.
TEST(CloseRequest, TheLogicSeesEveryRequestAndMayRefuseIt) {
  struct Case {
    const char* what;
    From from;
    bool logic = true;
    bool logic_refuses = false;
    bool pass_refuses = false;
    // Per frame: the request closes the window; the logic saw it.
    std::vector<bool> closes;
    std::vector<bool> logic_saw;
  };
  // For example, "close control granted": in frame 0 the logic runs before the pass sends Close,
  // so it sees nothing and the window stays open; in frame 1 it sees the held request, does not
  // refuse, and the window closes.
  const Case cases[] = {
      {"Alt+F4 refused by the logic", From::WindowSystem, true, true, false, {false, false}, {true, false}},
      {"Alt+F4 granted by the logic", From::WindowSystem, true, false, false, {true, false}, {true, false}},
      {"Alt+F4 refused by a pass", From::WindowSystem, true, false, true, {false, false}, {true, false}},
      {"Alt+F4 without logic", From::WindowSystem, false, false, false, {true, false}, {false, false}},
      // Raised in a pass, after the logic ran: held for the next frame's logic.
      {"close control granted", From::CloseControl, true, false, false, {false, true}, {false, true}},
      {"close control refused", From::CloseControl, true, true, false, {false, false}, {false, true}},
      {"close control without logic", From::CloseControl, false, false, false, {true, false}, {false, false}},
      {"quit confirmed in a pass", From::AppInPass, true, false, false, {false, true}, {false, true}},
      {"quit from the logic", From::AppInLogic, true, false, false, {true, false}, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Context ctx;
    Script s{ctx};
    std::vector<bool> closes;
    std::vector<bool> saw;
    for (std::size_t frame = 0; frame < 2; ++frame) {
      const bool first = frame == 0;
      // Stays false when the case passes no logic, which is why those cases expect {false, false}
      // for what was seen.
      bool seen = false;
      auto logic = [&](Context& x) {
        // Raised before the read below, so the logic sees its own request and the window closes in
        // the same frame.
        if (first && c.from == From::AppInLogic) x.request_close();
        seen = x.close_requested();
        // Tied to what was seen rather than to the first frame, so a held request is refused in
        // frame 1, when it reaches the logic.
        if (seen && c.logic_refuses) x.cancel_close();
      };
      auto ui = [&](Ui& root) {
        Context& x = root.ctx();
        if (first && c.from == From::CloseControl) x.send_window_command({WindowCommand::Kind::Close});
        if (first && c.from == From::AppInPass) x.request_close();
        if (first && c.pass_refuses) x.cancel_close();
      };
      const bool system = first && c.from == From::WindowSystem;
      // An empty function means the application has no logic; a close request from a pass then has
      // nothing to wait for and takes effect in its own frame.
      const FrameOutput out = s.frame({}, c.logic ? logic : std::function<void(Context&)>{}, ui, system);
      closes.push_back(out.close);
      saw.push_back(seen);
      const bool held = c.logic && first && (c.from == From::CloseControl || c.from == From::AppInPass);
      if (held) {
        EXPECT_EQ(out.repaint_after, 0.0) << "the next frame is drawn at once";
      }
    }
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(saw, c.logic_saw);
  }
}

TEST(WindowTitle, IsSentOnlyWhenItChanged) {
  Context ctx;
  Script s{ctx};
  // Runs one frame whose pass sets the given titles in order, and returns the title that frame
  // sends, or nullopt if it sends none.
  auto titled = [&](std::vector<std::string> titles) {
    return s
        .idle([&](Ui& root) {
          for (auto& t : titles) root.ctx().set_window_title(t);
        })
        .window_title;
  };
  EXPECT_EQ(titled({"Tamborix"}), "Tamborix");
  EXPECT_EQ(titled({"Tamborix"}), std::nullopt) << "unchanged";
  EXPECT_EQ(titled({}), std::nullopt);
  EXPECT_EQ(titled({"Tamborix \u00b7 Vurivo Zadov \u2022"}), "Tamborix \u00b7 Vurivo Zadov \u2022");
  // Titles are compared once per frame, not per call: the first differs from the one sent last,
  // but the final one equals it, so nothing is sent.
  EXPECT_EQ(titled({"Tamborix", "Tamborix \u00b7 Vurivo Zadov \u2022"}), std::nullopt) << "the last one counts";
  // Set between frames (while the application is created): sent with the next frame.
  ctx.set_window_title("Tamborix");
  // Sent again although the first frame sent it too, since the title in between replaced it.
  EXPECT_EQ(titled({}), "Tamborix");
}

}  // namespace
}  // namespace gui_core
