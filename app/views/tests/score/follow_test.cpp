// Following the playhead: while playing the score scrolls to the playhead's
// system until the user scrolls it; without playback it brings a sought bar
// into view.

#include <gtest/gtest.h>

#include "score_fixture.hpp"

namespace app::views::score::test {
namespace {

using C = Command;
using gui_core::headless::move;

// Eighty bars: twenty systems, far taller than the window.
DrumScore long_score() {
  std::vector<DrumScoreEvent> hits;
  for (std::uint64_t bar = 0; bar < 80; ++bar) {
    hits.push_back(hit("h" + std::to_string(bar), bar * 2000, DrumKitPiece::snare));
  }
  return score_of(std::move(hits), 160000);
}

class ScoreFollow : public ScoreFixture {
 protected:
  float offset() { return app().ui_state().scroll_follow.offset; }
  float top_of_bar(std::size_t bar) { return layout().measures.at(bar).y_top; }
  // Frames until the view shows what it was asked to.
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
  void wheel(float dy) {
    const Vec2 at{640, 400};
    frame({move(at), gui_core::ScrollEvent{{0, dy}, gui_core::ScrollUnit::Point, {}}});
  }
};

TEST_F(ScoreFollow, WithoutPlaybackASoughtBarOutOfViewIsBroughtToTheTop) {
  begin(long_score());
  EXPECT_EQ(offset(), 0.0F);
  run(C{C::Seek{60000}});
  settle();
  EXPECT_EQ(offset(), top_of_bar(30) - 36.0F);
  // A bar already in view does not move the page.
  run(C{C::Seek{62500}});
  settle();
  EXPECT_EQ(offset(), top_of_bar(30) - 36.0F);
  // Nor does the unchanged playhead once the user scrolled away from it.
  wheel(300.0F);
  settle();
  EXPECT_LT(offset(), top_of_bar(30) - 36.0F);
}

TEST_F(ScoreFollow, WhilePlayingThePageFollowsUntilTheUserScrolls) {
  state::AppState& a = begin(long_score());
  run(C{C::TogglePlay{}});
  ASSERT_TRUE(pump_until([&] { return a.session().playing; }));
  run(C{C::Seek{20000}});
  ASSERT_TRUE(pump_until([&] { return offset() == top_of_bar(10) - 36.0F; }));
  // The playing bar's number is in the selection colour, the others in muted ink.
  const Color32 accent = arvel_kit::theme::for_ctx(ctx_).accent;
  ASSERT_TRUE(gui_core::headless::find_text(ctx_, "11"));
  EXPECT_EQ(gui_core::headless::find_text(ctx_, "11")->override_color, accent);
  EXPECT_NE(gui_core::headless::find_text(ctx_, "12")->override_color, accent);

  wheel(-120.0F);
  settle();
  EXPECT_TRUE(a.ui_state().scroll_follow.user_scrolled);
  const float scrolled = offset();
  run(C{C::Seek{64000}});
  settle();
  EXPECT_EQ(offset(), scrolled) << "the user's scroll holds while playing";

  run(C{C::TogglePlay{}});
  settle();
  EXPECT_FALSE(a.ui_state().scroll_follow.user_scrolled) << "stopping ends the hold";
  run(C{C::Seek{70000}});
  settle();
  EXPECT_EQ(offset(), top_of_bar(35) - 36.0F);
}

TEST_F(ScoreFollow, TheFollowSettingOffLeavesThePageAlone) {
  begin(long_score());
  run(C{C::ToggleFollowPlayhead{}});
  run(C{C::Seek{60000}});
  settle();
  EXPECT_EQ(offset(), 0.0F);
}

TEST_F(ScoreFollow, ANoteDragHoldsThePage) {
  begin(long_score());
  const Vec2 from = head("h1");
  frame({move(from)});
  frame({button(from, true)});
  frame({move(from + Vec2{20, 0})});
  ASSERT_TRUE(app().ui_state().score_drag);
  run(C{C::Seek{60000}});
  settle();
  EXPECT_EQ(offset(), 0.0F);
  frame({button(from + Vec2{20, 0}, false)});
}

}  // namespace
}  // namespace app::views::score::test
