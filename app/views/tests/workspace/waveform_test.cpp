// The waveform dock on the real application object: the peaks and the pulse
// sketch, seeking by pointer and keys, the Shift-drag loop in either
// direction, the bar numbers, the job tint and the empty state.

#include <gtest/gtest.h>

#include "app_views/workspace/waveform.hpp"
#include "workspace_fixture.hpp"

namespace app::views::workspace::waveform {
namespace {

using drum_score::DrumScoreEvent;
using gui_core::Key;
using gui_core::Modifiers;
using gui_core::Rect;
using gui_core::Vec2;
using state::Command;

// Checks the waveform strip first through peaks and length_ms on a hand-built session, then as a
// drawn dock over a 40 s song. The dock fixture finds the plot by drawing a finished job once and
// reading the rectangle of its tint. Tests then aim the pointer at fractions of that plot and
// compare the raised commands with the same fractions of the song. The job and the session are
// read again on every frame, so a test changes them and redraws.
DrumScoreEvent hit(std::uint64_t at, std::uint8_t velocity) {
  DrumScoreEvent e;
  e.id = "h" + std::to_string(at);
  e.timestampMs = at;
  e.velocity = velocity;
  return e;
}

TEST(WaveformPeaks, OverviewPointsOrAPulseSketchOfTheHits) {
  engine::domain::SessionState s;
  EXPECT_TRUE(peaks(s).empty());
  // An empty session has length 1, not 0, so positions can be divided by it.
  EXPECT_EQ(length_ms(s), 1U);

  s.waveform = {{0, -0.5F, 0.25F, 0.1F}, {10, -0.1F, 0.75F, 0.2F}};
  // Each peak is the larger magnitude of the point's low and high value: 0.5 from -0.5 and 0.75
  // from 0.75.
  EXPECT_EQ(peaks(s), (std::vector<float>{0.5F, 0.75F}));

  // A MIDI project: no audio, no overview, a score.
  s.waveform.clear();
  s.score = drum_score::DrumScore{};
  // 2790 ms over 279 steps makes 10 ms per pulse, so the hits at 1000 and 1001 share pulse 100 and
  // the one at 2790 falls on the last.
  s.score->durationMs = 2790;
  s.score->events = {hit(0, 127), hit(1000, 10), hit(1001, 100), hit(2790, 64)};
  const std::vector<float> p = peaks(s);
  ASSERT_EQ(p.size(), kSketchPoints);
  EXPECT_FLOAT_EQ(p[0], 0.85F);
  EXPECT_FLOAT_EQ(p[100], 100.0F / 127.0F * 0.85F);  // 10 is raised to the 0.12 floor, 100 wins
  EXPECT_FLOAT_EQ(p[279], 64.0F / 127.0F * 0.85F);
  // Pulses without a hit rest at 0.04. The four hits fill only three pulses, as two of them share
  // one.
  EXPECT_EQ(std::count(p.begin(), p.end(), 0.04F), static_cast<std::ptrdiff_t>(kSketchPoints - 3));

  // Longer audio sets the scale; a hit past the end (a hand-made file) stays on the last pulse.
  s.audioMetadata = engine::domain::AudioMetadata{};
  // Now a pulse spans 20 ms, so 2790 ms is step 139.5 and rounds up to pulse 140.
  s.audioMetadata->durationMs = 5580;
  s.score->events = {hit(2790, 127), hit(90000, 127)};
  const std::vector<float> q = peaks(s);
  ASSERT_EQ(q.size(), kSketchPoints);
  EXPECT_FLOAT_EQ(q[140], 0.85F);
  EXPECT_FLOAT_EQ(q[279], 0.85F);
  EXPECT_EQ(length_ms(s), 5580U);
}

// The dock of a 40 s song, 1000 x 120 points.
class WaveformDock : public test_support::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    start();
    frame();
    auto& s = app().session_mut();
    s.audioMetadata = engine::domain::AudioMetadata{};
    s.audioMetadata->durationMs = 40000;
    // 400 points 100 ms apart cover the whole 40 s.
    for (std::uint64_t i = 0; i < 400; ++i) s.waveform.push_back({i * 100, -0.3F, 0.4F, 0.2F});
    dock(Rect{{0, 0}, {1000, 120}});
  }
  // Shows the dock in `rect` and learns where its plot lies from the tint of a finished job.
  void dock(Rect rect) {
    rect_ = rect;
    // A job at 100 % tints the entire plot, so the tint's rectangle is the plot itself.
    job_ = 1.0F;
    // Captures the fixture, so setting job_ later changes what the next frame shows.
    show(rect, [this](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
      state::ViewModel m = model;
      if (job_) {
        m.job_running = true;
        m.job_progress = *job_;
        m.job_status = "Separating drums";
      }
      waveform::show(ui, m, view.loop_anchor, out);
    });
    frame();
    const auto tint = tint_rect();
    ASSERT_TRUE(tint);
    plot_ = *tint;
    // Removes the job again and redraws, so tests start from a plain dock with no commands
    // recorded.
    job_.reset();
    frame();
    forget();
  }
  std::optional<Rect> tint_rect() const {
    const gui_core::Color32 accent = arvel_kit::theme::for_ctx(ctx_).accent;
    // Must equal the fill used by the dock, alpha included, because the shape is found by exact
    // colour.
    const gui_core::Color32 tint = gui_core::Color32::from_rgba_unmultiplied(accent.r, accent.g, accent.b, 30);
    for (const auto& [layer, shapes] : ctx_.shapes_in_paint_order())
      for (const auto& sh : shapes)
        if (const auto* r = std::get_if<gui_core::RectShape>(&sh.kind); r != nullptr && r->fill == tint) return r->rect;
    return std::nullopt;
  }
  Vec2 at(float fraction) const { return {plot_.min.x + fraction * plot_.width(), plot_.center().y}; }
  // Rounding absorbs the float error of fractions such as 0.4F, giving a whole 16000.
  std::uint64_t ms_at(float fraction) const { return static_cast<std::uint64_t>(std::llround(40000.0 * fraction)); }

  Rect rect_;
  Rect plot_;
  std::optional<float> job_;
};

TEST_F(WaveformDock, AClickSeeksToItsPlaceInTheSong) {
  click(at(0.25F));
  ASSERT_TRUE(last<Command::Seek>());
  EXPECT_EQ(last<Command::Seek>()->time_ms, 10000U);
  EXPECT_EQ(app().session().playbackPositionMs, 10000U);
  EXPECT_TRUE(raised<Command::SetLoopRange>().empty());
}

TEST_F(WaveformDock, AShiftDragSetsTheSameLoopInEitherDirection) {
  const Modifiers shift = Modifiers::shift_only();
  drag(at(0.4F), at(0.5F), shift);
  ASSERT_TRUE(last<Command::SetLoopRange>());
  EXPECT_EQ(last<Command::SetLoopRange>()->start_ms, ms_at(0.4F));
  EXPECT_EQ(last<Command::SetLoopRange>()->end_ms, ms_at(0.5F));
  // The anchor lives only as long as the drag; a leftover one would affect the next.
  EXPECT_FALSE(app().ui_state().loop_anchor);
  const engine::domain::LoopRegion rightwards = *app().session().loopRegion;

  // Without this, last() could return the command of the first drag.
  forget();
  drag(at(0.5F), at(0.4F), shift);
  ASSERT_TRUE(last<Command::SetLoopRange>());
  EXPECT_EQ(last<Command::SetLoopRange>()->start_ms, ms_at(0.4F));
  EXPECT_EQ(last<Command::SetLoopRange>()->end_ms, ms_at(0.5F));
  EXPECT_EQ(*app().session().loopRegion, rightwards);
  EXPECT_TRUE(raised<Command::Seek>().empty());
}

TEST_F(WaveformDock, AShiftDragUnder81MillisecondsSetsNothing) {
  const Modifiers shift = Modifiers::shift_only();
  // Turns milliseconds into points, so the distances below stay on their side of the limit at any
  // plot width.
  const float px_per_ms = plot_.width() / 40000.0F;
  const Vec2 from = at(0.5F);
  move_to(from);
  press_at(from, shift);
  move_to(from + Vec2{70.0F * px_per_ms, 0});
  move_to(from + Vec2{79.0F * px_per_ms, 0});
  EXPECT_TRUE(raised<Command::SetLoopRange>().empty());
  // The drag is under way and remembers its start at 20000 ms, although 79 ms is still too short
  // to raise a loop.
  EXPECT_EQ(app().ui_state().loop_anchor, ms_at(0.5F));
  move_to(from + Vec2{90.0F * px_per_ms, 0});
  EXPECT_EQ(raised<Command::SetLoopRange>().size(), 1U);
  release_at(from + Vec2{90.0F * px_per_ms, 0}, shift);
  EXPECT_FALSE(app().ui_state().loop_anchor);
}

TEST_F(WaveformDock, KeysStepThePlayheadOnceTheStripHasFocus) {
  // Gives the strip keyboard focus and puts the playhead at 10000 ms, where the first case starts.
  click(at(0.25F));
  struct Case {
    Key key;
    Modifiers modifiers;
    std::uint64_t want;
  };
  // The cases run in order, each from where the last one ended. An arrow moves 10 ms, with Shift
  // 1000 ms, and with the first modifier flag 1 ms: 11010 to 11009, then a plain arrow to 10999.
  const Case cases[] = {
      {Key::ArrowRight, {}, 10010},
      {Key::ArrowRight, Modifiers::shift_only(), 11010},
      {Key::ArrowLeft, {true, false, false, false}, 11009},
      {Key::ArrowLeft, {}, 10999},
      {Key::End, {}, 40000},
      {Key::Home, {}, 0},
  };
  for (const Case& c : cases) {
    key(c.key, c.modifiers);
    ASSERT_TRUE(last<Command::Seek>());
    EXPECT_EQ(last<Command::Seek>()->time_ms, c.want) << static_cast<int>(c.key);
    EXPECT_EQ(app().session().playbackPositionMs, c.want);
  }
}

TEST_F(WaveformDock, ARunningJobTintsTheDoneShare) {
  job_ = 0.5F;
  frame();
  const auto tint = tint_rect();
  ASSERT_TRUE(tint);
  EXPECT_FLOAT_EQ(tint->min.x, plot_.min.x);
  EXPECT_FLOAT_EQ(tint->width(), plot_.width() * 0.5F);
}

TEST_F(WaveformDock, SixtyFourBarsInSixHundredPointsNumberEveryFourth) {
  auto& s = app().session_mut();
  s.audioMetadata.reset();
  s.waveform.clear();
  s.score = drum_score::DrumScore{};
  s.score->tempoBpm = 120.0F;
  // At 120 BPM in 4/4 a bar lasts 2000 ms, so this is 64 bars.
  s.score->durationMs = 64 * 2000;
  frame();
  dock(Rect{{0, 0}, {1000, 120}});
  // The first dock measures how much wider than 600 points the plot is; the second is narrowed by
  // that amount, which works because the margins around the plot stay the same.
  const float extra = plot_.width() - 600.0F;
  dock(Rect{{0, 0}, {1000.0F - extra, 120}});
  ASSERT_NEAR(plot_.width(), 600.0F, 0.1F);
  // 600 points leave about 9.4 per bar, too little for each number. Every fourth bar counting from
  // 1 is numbered, so 61 is the last.
  for (const char* shown : {"1", "5", "9", "61"}) EXPECT_TRUE(text_centre(shown)) << shown;
  for (const char* hidden : {"2", "3", "4", "6", "63"}) EXPECT_FALSE(text_centre(hidden)) << hidden;
}

TEST_F(WaveformDock, AnEmptyProjectShowsTheHintOrTheJobsStatus) {
  // Replaces the whole session, so the song set up by the fixture is gone while the dock stays in
  // place.
  app().session_mut() = engine::domain::SessionState{};
  frame();
  EXPECT_TRUE(text_centre("Click to seek \u00b7 Shift+Drag to set A/B loop"));
  click({500, 60});
  EXPECT_TRUE(raised<Command::Seek>().empty());
  // With nothing to draw, the job's status text takes the place of the hint.
  job_ = 0.5F;
  frame();
  EXPECT_TRUE(text_centre("Separating drums"));
  EXPECT_FALSE(text_centre("Click to seek \u00b7 Shift+Drag to set A/B loop"));
}

}  // namespace
}  // namespace app::views::workspace::waveform
