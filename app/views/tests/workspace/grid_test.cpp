// The groove grid: its geometry, follow rules and hit test as tables, and
// its pointer editing on the real application object.

#include <gtest/gtest.h>

#include <cmath>

#include "app_views/workspace/grid.hpp"
#include "engine/domain/notation.hpp"
#include "gui_core/scroll.hpp"
#include "workspace_fixture.hpp"

namespace app::views::workspace::grid {
namespace {

using drum_score::DrumArticulation;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
using drum_score::QuantizeGrid;
using gui_core::Key;
using gui_core::Modifiers;
using gui_core::PointerButton;
using gui_core::Rect;
using gui_core::Vec2;
using state::Command;
using P = DrumKitPiece;

// Checks the groove grid at two levels. Hand-built scores go through metrics, follow_offset,
// hit_at and the lane functions as tables; then two fixtures install the real grid view, feed it
// pointer and wheel input, and read back the commands it raised, its view state and the session's
// score. Each fixture works out its own GridMetrics for the area it shows and uses them to aim the
// pointer or to predict the scroll offset, so those tests lean on the tables passing. Raised
// commands pile up until forget, which therefore has to run before a test or case counts them.
DrumScoreEvent hit(std::string id, std::uint64_t at, P piece, std::uint8_t velocity = 100,
                   DrumArticulation articulation = DrumArticulation::normal) {
  DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = at;
  e.piece = piece;
  e.velocity = velocity;
  e.articulation = articulation;
  return e;
}

// The hits stay in the order given, with no sorting, so a test decides which of two equal hits
// comes first. At 120 BPM a beat is 500 ms and a 4/4 bar 2000 ms, the figures behind the 120 BPM
// cases below.
DrumScore score_of(float bpm, std::uint64_t duration_ms, std::vector<DrumScoreEvent> hits = {},
                   std::uint8_t numerator = 4, std::uint8_t denominator = 4) {
  DrumScore s;
  s.tempoBpm = bpm;
  s.durationMs = duration_ms;
  s.timeSignature = {numerator, denominator};
  s.events = std::move(hits);
  return s;
}

TEST(GridMetrics, FollowTheScoreTheGridAndTheRoom) {
  struct Case {
    const char* name;
    DrumScore score;
    QuantizeGrid grid;
    float zoom;
    Vec2 room;
    // Height set aside for a scroll bar. It is taken off just when the grid scrolls: 400 - 14 =
    // 386 with thirty bars, but the full 400 when four bars fit.
    float reserve;
    double bar_ms;
    std::uint64_t bars;
    double step_ms;
    std::uint64_t steps;
    float px_per_bar;
    bool scrolls;
    float height;
  };
  // Tempo, metre and grid set the steps: three beats of 666.7 ms at 90 BPM make a 2000 ms bar, and
  // eighth triplets cut each beat in three, giving 9 steps of 222.2 ms. A zero duration still
  // yields one bar, which fills all 874 points. A room 100 points wide keeps 220 for the lanes,
  // and 624 points of bars overflow that, so it scrolls.
  const Case cases[] = {
      {"30 s at 120 in 4/4", score_of(120, 30000), QuantizeGrid::sixteenth, 1.0F, {1000, 400}, 0.0F, 2000.0, 15,
       125.0, 16, 156.0F, true, 400.0F},
      {"wide bars stretch", score_of(120, 8000), QuantizeGrid::sixteenth, 1.0F, {1500, 400}, 0.0F, 2000.0, 4, 125.0,
       16, (1500.0F - 126.0F) / 4.0F, false, 400.0F},
      {"zoomed out to the floor", score_of(120, 60000), QuantizeGrid::eighth, 0.5F, {1000, 400}, 0.0F, 2000.0, 30,
       250.0, 8, 92.0F, true, 400.0F},
      {"zoomed in to the ceiling", score_of(120, 60000), QuantizeGrid::eighth, 2.5F, {1000, 400}, 0.0F, 2000.0, 30,
       250.0, 8, 320.0F, true, 400.0F},
      {"a scroll bar beside the content", score_of(120, 60000), QuantizeGrid::sixteenth, 1.0F, {1000, 400}, 14.0F,
       2000.0, 30, 125.0, 16, 156.0F, true, 386.0F},
      {"no bar room without a scroll", score_of(120, 8000), QuantizeGrid::sixteenth, 1.0F, {1500, 400}, 14.0F,
       2000.0, 4, 125.0, 16, (1500.0F - 126.0F) / 4.0F, false, 400.0F},
      {"a short pane keeps its floor", score_of(120, 8000), QuantizeGrid::sixteenth, 1.0F, {1500, 90}, 0.0F, 2000.0,
       4, 125.0, 16, (1500.0F - 126.0F) / 4.0F, false, 164.0F},
      {"3/4 at 90 in eighth triplets", score_of(90, 6000, {}, 3, 4), QuantizeGrid::eighth_triplet, 1.0F, {1000, 400},
       0.0F, 2000.0, 3, 60000.0 / 90.0 / 3.0, 9, 874.0F / 3.0F, false, 400.0F},
      {"an empty score is one bar", score_of(120, 0), QuantizeGrid::sixteenth, 1.0F, {1000, 400}, 0.0F, 2000.0, 1,
       125.0, 16, 874.0F, false, 400.0F},
      {"a narrow pane keeps 220 points of lanes", score_of(120, 8000), QuantizeGrid::sixteenth, 1.0F, {100, 400},
       0.0F, 2000.0, 4, 125.0, 16, 156.0F, true, 400.0F},
  };
  for (const Case& c : cases) {
    const GridMetrics m = metrics(c.score, c.grid, c.zoom, c.room, c.reserve);
    EXPECT_DOUBLE_EQ(m.bar_ms, c.bar_ms) << c.name;
    EXPECT_EQ(m.bars, c.bars) << c.name;
    EXPECT_NEAR(m.step_ms, c.step_ms, 1e-9) << c.name;
    EXPECT_EQ(m.steps_per_bar, c.steps) << c.name;
    EXPECT_FLOAT_EQ(m.px_per_bar, c.px_per_bar) << c.name;
    EXPECT_EQ(m.scrolls, c.scrolls) << c.name;
    EXPECT_FLOAT_EQ(m.height, c.height) << c.name;
    // The strip and the lanes share what the height leaves. At 400 points the strip asks for 64
    // and is capped at 62, leaving 400 - 24 - 62 = 314, or 31.4 for each of ten lanes. At the 164
    // floor the strip is raised from 26.24 to 28 and a lane gets 11.2.
    EXPECT_FLOAT_EQ(m.velocity_height, std::clamp(0.16F * c.height, 28.0F, 62.0F)) << c.name;
    EXPECT_FLOAT_EQ(m.lane_height, std::max(c.height - 24.0F - m.velocity_height, 110.0F) / 10.0F) << c.name;
    EXPECT_GE(m.lane_area_width, 220.0F) << c.name;
  }
}

// Four bars at 120 BPM put 8000 ms on 1374 points, so 4000 ms lies half way. A time past the end
// stays on the right edge, and a position left of the origin or beyond the content gives 0 or
// total_ms, so a pointer that leaves the grid still gives a time within the bars.
TEST(GridMetrics, TimesAndPositionsSaturate) {
  const GridMetrics m = metrics(score_of(120, 8000), QuantizeGrid::sixteenth, 1.0F, {1500, 400}, 0.0F);
  EXPECT_FLOAT_EQ(m.x_of(100.0F, 0.0), 100.0F);
  EXPECT_FLOAT_EQ(m.x_of(100.0F, 4000.0), 100.0F + m.content_width / 2.0F);
  EXPECT_FLOAT_EQ(m.x_of(100.0F, 1e12), 100.0F + m.content_width);
  EXPECT_DOUBLE_EQ(m.time_at(100.0F, 0.0F), 0.0);
  EXPECT_DOUBLE_EQ(m.time_at(100.0F, 100.0F + m.content_width * 2.0F), m.total_ms);
}

// While playing, the offset is the playhead's x less 28 % of the view: at 60000 ms that is 4680 -
// 244.72 = 4435.28. The result is held between 0 and 9360 - 874 = 8486, which is what the cases
// near the start (x = 39) and near the end (x = 9352.2) reach.
TEST(GridFollow, PlayingHoldsThePlayheadAt28PercentAndStoppedBringsItBackAt30) {
  // 60 bars of 156 points: content 9360, view 874.
  const GridMetrics m = metrics(score_of(120, 120000), QuantizeGrid::sixteenth, 1.0F, {1000, 400}, 0.0F);
  ASSERT_TRUE(m.scrolls);
  const float w = m.lane_area_width;
  auto x_at = [&](std::uint64_t ms) { return static_cast<float>(static_cast<double>(ms) / m.total_ms) * m.content_width; };
  struct Case {
    const char* name;
    std::uint64_t playhead;
    bool playing;
    bool paused;
    // The playhead as the view last saw it. A stopped view moves only if the playhead has changed
    // since; an empty value counts as a change, so the first pass brings the playhead into view.
    std::optional<std::uint64_t> last;
    float scroll_x;
    bool follow;
    std::optional<float> want;
  };
  // A stopped view stays put while the playhead is far enough inside it. At 10000 ms x is 780: an
  // offset of 6 leaves it 100 points from the right edge and nothing moves, while an offset of -64
  // leaves 30 and the view goes to 780 - 262.2 = 517.8. The margin's width lies between those two
  // distances.
  const Case cases[] = {
      {"playing", 60000, true, false, 59000, 0.0F, true, x_at(60000) - 0.28F * w},
      {"playing near the start", 500, true, false, 400, 0.0F, true, 0.0F},
      {"playing near the end", 119900, true, false, 119800, 0.0F, true, m.content_width - w},
      {"paused by the user", 60000, true, true, 59000, 0.0F, true, std::nullopt},
      {"setting off", 60000, true, false, 59000, 0.0F, false, std::nullopt},
      {"stopped, seek outside the view", 60000, false, false, 0, 0.0F, true, x_at(60000) - 0.30F * w},
      {"stopped, first pass", 60000, false, false, std::nullopt, 0.0F, true, x_at(60000) - 0.30F * w},
      {"stopped, inside the margins", 2000, false, false, 0, 0.0F, true, std::nullopt},
      {"stopped, inside the right margin", 10000, false, false, 0, x_at(10000) - w + 100.0F, true, std::nullopt},
      {"stopped, within the right margin", 10000, false, false, 0, x_at(10000) - w + 30.0F, true,
       x_at(10000) - 0.30F * w},
      {"stopped, unchanged playhead", 60000, false, false, 60000, 0.0F, true, std::nullopt},
  };
  for (const Case& c : cases) {
    state::GridViewState view;
    view.last_playhead = c.last;
    view.follow_paused = c.paused;
    view.scroll_x = c.scroll_x;
    engine::domain::SessionState session;
    session.playbackPositionMs = c.playhead;
    session.playing = c.playing;
    const auto got = follow_offset(m, view, session, c.follow);
    // Presence is asserted before the value is read, because dereferencing an empty optional is
    // undefined.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (c.want) {
      EXPECT_NEAR(*got, *c.want, 0.01F) << c.name;
    }
  }
  // Nothing moves the view under a drag, a scrub or a pending press, nor when it all fits.
  engine::domain::SessionState session;
  // This session does scroll a free view, as the first row of the table shows, so an empty result
  // below comes from the one state that was set.
  session.playbackPositionMs = 60000;
  session.playing = true;
  state::GridViewState scrubbing;
  scrubbing.scrubbing = true;
  EXPECT_FALSE(follow_offset(m, scrubbing, session, true));
  state::GridViewState pressed;
  pressed.gesture.pressed = 1;
  EXPECT_FALSE(follow_offset(m, pressed, session, true));
  state::GridViewState dragging;
  dragging.drag = state::GridDragState{};
  EXPECT_FALSE(follow_offset(m, dragging, session, true));
  const GridMetrics fits = metrics(score_of(120, 8000), QuantizeGrid::sixteenth, 1.0F, {1500, 400}, 0.0F);
  EXPECT_FALSE(follow_offset(fits, {}, session, true));
}

// Hits a and z share a time and a lane, so their distances tie and the first in the list wins. Ten
// milliseconds are about 1.7 points here: a pointer one point right of c is 1 from c and 2.7 from
// a. Lanes are 31.4 points high, so 11 points below the crash's centre is still in its lane.
TEST(GridHitTest, TheNearestDiamondWithinTwelvePoints) {
  const DrumScore s = score_of(120, 8000,
                               {hit("a", 1000, P::snare), hit("z", 1000, P::snare), hit("b", 1000, P::kick),
                                hit("c", 1010, P::snare),
                                hit("d", 3000, P::crash), hit("e", 5000, P::snare)});
  const GridMetrics m = metrics(s, QuantizeGrid::sixteenth, 1.0F, {1500, 400}, 0.0F);
  const Rect content = Rect::from_min_size({124, 0}, {m.content_width, m.height});
  auto centre = [&](std::uint64_t ms, P piece) {
    return Vec2{m.x_of(124, static_cast<double>(ms)), m.lanes_top(0) + (static_cast<float>(*lane_of(piece)) + 0.5F) * m.lane_height};
  };
  struct Case {
    const char* name;
    Vec2 at;
    std::optional<std::string> want;
  };
  const Vec2 snare = centre(1000, P::snare);
  const Case cases[] = {
      {"two on one spot: the earlier", snare, "a"},
      {"the nearer of two close hits", centre(1010, P::snare) + Vec2{1, 0}, "c"},
      {"another lane", centre(1000, P::kick), "b"},
      {"eleven points off", centre(3000, P::crash) + Vec2{0, 11}, "d"},
      {"thirteen points off", centre(3000, P::crash) + Vec2{13, 0}, std::nullopt},
      {"an empty lane", centre(1000, P::ride), std::nullopt},
      {"far from every hit", centre(7000, P::snare), std::nullopt},
  };
  for (const Case& c : cases) {
    // The time and the x describe the same pointer, so both have to come from one position and one
    // left edge, here 124.
    const auto got = hit_at(s, content, m, m.time_at(124, c.at.x), c.at.x, c.at.y);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (c.want) {
      EXPECT_EQ(got->id, *c.want) << c.name;
    }
  }
}

// Index 0 is the top lane, and the pointer positions in these tests are built as lanes_top plus
// (index + 0.5) lane heights. Changing the order changes which piece a double click adds and where
// a dragged hit lands.
TEST(GridLanes, OrderAndLabels) {
  const std::pair<P, std::string_view> cases[] = {{P::kick, "KD"},      {P::snare, "SD"},  {P::closed_hat, "HH"},
                                                  {P::open_hat, "OH"},  {P::pedal_hat, "PH"}, {P::ride, "RD"},
                                                  {P::crash, "CR"},     {P::low_tom, "LT"}, {P::mid_tom, "MT"},
                                                  {P::high_tom, "HT"}};
  for (const auto& [piece, label] : cases) EXPECT_EQ(lane_label(piece), label);
  EXPECT_EQ(lane_of(P::crash), 0U);
  EXPECT_EQ(lane_of(P::snare), 6U);
  EXPECT_EQ(lane_of(P::pedal_hat), 9U);
}

// The grid of a four-bar score at 120 BPM in 1500 x 400 points: no scrolling.
class GridView : public test_support::WorkspaceFixture {
 protected:
  // The score goes into the session before the metrics are taken from it, and one pass runs with
  // the view before forget drops whatever the set-up raised. The assertion matters to every
  // position below: at has no scroll offset in it, so it would miss in a grid that scrolls.
  void SetUp() override {
    WorkspaceFixture::SetUp();
    start();
    frame();
    auto& s = app().session_mut();
    s.score = score_of(120, 8000,
                       {hit("a", 1000, P::snare, 100), hit("b", 2000, P::kick, 64), hit("c", 2500, P::closed_hat, 90),
                        hit("d", 4000, P::crash, 110)});
    show(kArea, [](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
      grid::show(ui, model, view, out);
    });
    frame();
    m_ = metrics(*app().session().score, QuantizeGrid::sixteenth, 1.0F, kArea.size(), 0.0F);
    ASSERT_FALSE(m_.scrolls);
    forget();
  }
  // The centre of a lane at a time. With 8000 ms on 1374 points one point is about 5.8 ms, so a
  // tolerance of 5 ms on a seek is less than a point.
  Vec2 at(double ms, P piece) const {
    return {m_.x_of(kLeft, ms), m_.lanes_top(0) + (static_cast<float>(*lane_of(piece)) + 0.5F) * m_.lane_height};
  }
  const state::UiState& view() { return app().ui_state(); }
  // The score's hit with this id, as the edits left it; null when gone.
  const drum_score::DrumScoreEvent* event(std::string_view id) {
    // The result points into the session's own vector, so an edit that adds or removes hits can
    // leave it dangling. Fetch it again after each input.
    const auto& events = app().session().score->events;
    const auto found = std::ranges::find(events, id, &drum_score::DrumScoreEvent::id);
    return found == events.end() ? nullptr : &*found;
  }

  static constexpr Rect kArea{{0, 0}, {1500, 400}};
  static constexpr float kLeft = kHeaderWidth;
  GridMetrics m_;
};

// The steps are 125 ms, so 1030 ms is 8.24 steps in and snaps back to 1000. The piece comes from
// the lane under the pointer, not from the pencil, which then takes over that piece.
TEST_F(GridView, DoubleClickOnAnEmptySpotAddsASnappedHitInThatLane) {
  double_click(at(1030, P::ride));
  const auto add = last<Command::AddHit>();
  ASSERT_TRUE(add);
  EXPECT_EQ(add->time_ms, 1000U);
  EXPECT_EQ(add->piece, P::ride);
  EXPECT_EQ(add->articulation, DrumArticulation::normal);
  EXPECT_EQ(add->velocity, 104);
  EXPECT_EQ(view().pencil.piece, P::ride);
  // The first click of the two seeks and clears the selection.
  EXPECT_EQ(raised<Command::Seek>().size(), 1U);
  const auto& events = app().session().score->events;
  EXPECT_EQ(events.size(), 5U);
  EXPECT_TRUE(std::ranges::any_of(events, [](const drum_score::DrumScoreEvent& e) {
    return e.piece == P::ride && e.timestampMs == 1000 && e.velocity == 104;
  }));
}

TEST_F(GridView, DoubleClickOnAHitSelectsItInsteadOfAddingAnother) {
  double_click(at(1000, P::snare));
  EXPECT_TRUE(raised<Command::AddHit>().empty());
  EXPECT_EQ(view().selection, state::Selection{"a"});
  ASSERT_FALSE(raised<Command::Audition>().empty());
  EXPECT_EQ(raised<Command::Audition>().back().piece, P::snare);
}

// The steps build on each other. A plain click selects b alone, Shift adds c, Ctrl takes b out
// again, and a click on an empty spot clears the rest. The secondary click then deletes c although
// nothing is selected, so it acts on the hit under the pointer.
TEST_F(GridView, ClicksSelectToggleSeekAndDelete) {
  click(at(2000, P::kick));
  EXPECT_EQ(view().selection, state::Selection{"b"});
  EXPECT_EQ(view().pencil.piece, P::kick);
  ASSERT_TRUE(last<Command::Audition>());
  EXPECT_EQ(last<Command::Audition>()->velocity, 64);

  click(at(2500, P::closed_hat), Modifiers::shift_only());
  EXPECT_EQ(view().selection, (state::Selection{"b", "c"}));
  click(at(2000, P::kick), Modifiers::ctrl_only());
  EXPECT_EQ(view().selection, state::Selection{"c"});

  click(at(6000, P::snare));
  EXPECT_TRUE(view().selection.empty());
  ASSERT_TRUE(last<Command::Seek>());
  EXPECT_NEAR(static_cast<double>(last<Command::Seek>()->time_ms), 6000.0, 5.0);

  click(at(2500, P::closed_hat), {}, PointerButton::Secondary);
  ASSERT_TRUE(last<Command::DeleteHits>());
  EXPECT_EQ(last<Command::DeleteHits>()->ids, state::HitIds{"c"});
  EXPECT_FALSE(event("c"));
  EXPECT_EQ(app().session().score->events.size(), 3U);
}

// The press and the moves each seek, hence at least three commands instead of one on release. The
// scrubbing flag has to be down afterwards, because follow_offset never moves the view while it is
// set.
TEST_F(GridView, TheRulerScrubsThePlayhead) {
  drag({m_.x_of(kLeft, 1000), 10}, {m_.x_of(kLeft, 3000), 10});
  const auto seeks = raised<Command::Seek>();
  ASSERT_GE(seeks.size(), 3U);
  EXPECT_NEAR(static_cast<double>(seeks.back().time_ms), 3000.0, 5.0);
  EXPECT_FALSE(view().grid.scrubbing);
  EXPECT_TRUE(raised<Command::MoveHits>().empty());
}

// A drag shifts time and lane by the pointer's travel. Snapped, 1540 ms is 12.32 steps and lands
// on 1500; with Alt it stays 1540. In a group b and c both gain 1000 ms and the same number of
// lanes. Lanes are limited hit by hit: when kick moves up to snare, d is already in the top lane
// and stays on crash.
TEST_F(GridView, DraggingAHitMovesItOnTheGridAndAcrossLanes) {
  struct Case {
    const char* name;
    state::Selection selected;
    Vec2 from;
    Vec2 to;
    Modifiers modifiers;
    std::vector<state::HitPlacement> want;
  };
  const Case cases[] = {
      {"snapped, into another lane", {}, at(1000, P::snare), at(1540, P::kick), {}, {{"a", 1500, P::kick}}},
      {"free with Alt", {}, at(1000, P::snare), at(1540, P::snare), {true, false, false, false}, {{"a", 1540, P::snare}}},
      {"several hits keep their lanes apart",
       {"b", "c"},
       at(2000, P::kick),
       at(3000, P::low_tom),
       {},
       {{"b", 3000, P::low_tom}, {"c", 3500, P::open_hat}}},
      {"clamped at the top lane",
       {"b", "d"},
       at(2000, P::kick),
       at(2000, P::snare),
       {},
       {{"b", 2000, P::snare}, {"d", 4000, P::crash}}},
      {"held at time zero", {}, at(1000, P::snare), Vec2{kLeft + 1.0F, at(0, P::snare).y}, {}, {{"a", 0, P::snare}}},
  };
  const drum_score::DrumScore before = *app().session().score;
  for (const Case& c : cases) {
    // Every case starts again from the same four hits. Without the restore, the first case would
    // leave a at 1500 ms on the kick, and the second would press an empty spot at 1000 ms.
    view_ = nullptr;
    app().session_mut().score = before;
    frame();
    // The case's selection is handed over in the first pass only, and the exchange empties it, so
    // later passes keep what the press and the drag select. A case without one leaves the
    // selection as it was, and its single placement shows that pressing an unselected hit drags
    // that hit alone.
    show(kArea, [sel = c.selected](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& v,
                                   state::CommandList& out) mutable {
      if (!sel.empty()) v.selection = std::exchange(sel, {});
      grid::show(ui, model, v, out);
    });
    frame();
    forget();
    // Alt is read as the drag moves: press, move and release carry it.
    move_to(c.from);
    press_at(c.from, c.modifiers);
    for (int i = 1; i <= 4; ++i) {
      // The move event is built without modifiers, so a key event goes ahead of it in the same
      // pass to carry them. The pointer travels in four equal steps.
      frame({gui_core::KeyEvent{Key::Unknown, false, false, c.modifiers},
             gui_core::headless::move(c.from + (c.to - c.from) * (static_cast<float>(i) / 4.0F))});
    }
    release_at(c.to, c.modifiers);
    const auto moves = raised<Command::MoveHits>();
    // One command for the whole drag: the steps in between raise none, and the placements give
    // final times and pieces instead of offsets.
    ASSERT_EQ(moves.size(), 1U) << c.name;
    EXPECT_EQ(moves[0].placements, c.want) << c.name;
    EXPECT_FALSE(view().grid.drag) << c.name;
    // The move is on the score once the pass's commands ran.
    for (const state::HitPlacement& w : c.want) {
      const auto& events = app().session().score->events;
      const auto moved = std::ranges::find(events, w.id, &drum_score::DrumScoreEvent::id);
      ASSERT_NE(moved, events.end()) << c.name;
      EXPECT_EQ(moved->timestampMs, w.start_ms) << c.name;
      EXPECT_EQ(moved->piece, w.piece) << c.name;
    }
  }
}

// The drag goes as far as 1800 ms on the kick, well beyond the click threshold, so it is a real
// drag. The release compares the end with the start and raises no move when they agree.
TEST_F(GridView, ADragThatEndsWhereItBeganMovesNothing) {
  move_to(at(1000, P::snare));
  press_at(at(1000, P::snare));
  move_to(at(1800, P::kick));
  move_to(at(1000, P::snare));
  release_at(at(1000, P::snare));
  EXPECT_TRUE(raised<Command::MoveHits>().empty());

  // A press that wanders less than 3.5 points is a click.
  forget();
  move_to(at(2000, P::kick));
  press_at(at(2000, P::kick));
  // This offset is about 2.2 points long, so the press still counts as a click and selects b.
  move_to(at(2000, P::kick) + Vec2{2, 1});
  release_at(at(2000, P::kick) + Vec2{2, 1});
  EXPECT_TRUE(raised<Command::MoveHits>().empty());
  EXPECT_EQ(view().selection, state::Selection{"b"});
}

// Six steps give several passes with the pointer in a new lane. A sound for each pass would repeat
// the tom, so the list has to hold exactly two entries.
TEST_F(GridView, DraggingIntoALaneSoundsItOnce) {
  drag(at(1000, P::snare), at(1000, P::low_tom), {}, 6);
  std::vector<P> heard;
  for (const auto& a : raised<Command::Audition>()) heard.push_back(a.piece);
  // The grab, then the new lane once.
  EXPECT_EQ(heard, (std::vector<P>{P::snare, P::low_tom}));
}

TEST_F(GridView, TheVelocityStripSetsTheVelocityOfTheStemUnderThePointer) {
  const float bottom = m_.height;
  // The scale is the strip's height less 8, at least 12 points. Here the strip is 62 high, so 54
  // points cover the range.
  const float scale = std::max(m_.velocity_height - 8.0F, 12.0F);
  struct Case {
    const char* name;
    float y;
    std::uint8_t want;
  };
  // Velocity is 127 times the share of the scale below the pointer: half way gives 63.5, rounded
  // to 64. The lowest point would give 0 but gives 3, so a hit can't be silenced here, and
  // anything above the scale stays at 127.
  const Case cases[] = {
      {"at the floor", bottom - 3.0F, 3},
      {"at the top of the scale", bottom - 3.0F - scale, 127},
      {"above the top", m_.velocity_top(0) + 1.0F, 127},
      {"half way", bottom - 3.0F - scale * 0.5F, 64},
  };
  for (const Case& c : cases) {
    forget();
    // Three points beside the stem still catch it, and the click selects the hit as well as
    // setting its velocity.
    click({m_.x_of(kLeft, 2500) + 3.0F, c.y});
    const auto v = last<Command::SetHitVelocity>();
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->ids, state::HitIds{"c"}) << c.name;
    EXPECT_EQ(v->velocity, c.want) << c.name;
    EXPECT_EQ(view().selection, state::Selection{"c"}) << c.name;
    ASSERT_TRUE(event("c"));
    EXPECT_EQ(event("c")->velocity, c.want) << c.name;
  }
  forget();
  // At 3300 ms the nearest stems, c at 2500 and d at 4000, are more than 100 points away, so the
  // click changes nothing.
  click({m_.x_of(kLeft, 3300), bottom - 10.0F});
  EXPECT_FALSE(last<Command::SetHitVelocity>());
}

// A header click sounds the piece at 104, the velocity a double click also gives a new hit, and
// makes it the pencil's piece.
TEST_F(GridView, ALaneHeaderSoundsItsPieceAndLightsUp) {
  const float y = at(0, P::ride).y;
  click({60, y});
  const auto a = last<Command::Audition>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->piece, P::ride);
  EXPECT_EQ(a->velocity, 104);
  EXPECT_EQ(view().pencil.piece, P::ride);
  EXPECT_EQ(view().grid.flash_piece, P::ride);
  // The light goes out 0.14 s later.
  for (int i = 0; i < 12; ++i) frame();
  EXPECT_FALSE(view().grid.flash_piece);
}

// Both loops run on until the zoom stops at its limit, 2.5 and then 0.5. The pointer must first be
// over the grid, since the wheel goes to what lies beneath it.
TEST_F(GridView, CtrlWheelZoomsTheTimeAxisWithinItsRange) {
  move_to({700, 200});
  for (int i = 0; i < 20; ++i) frame({gui_core::ScrollEvent{{0, 200}, gui_core::ScrollUnit::Point, Modifiers::ctrl_only()}});
  EXPECT_FLOAT_EQ(view().grid.zoom, 2.5F);
  for (int i = 0; i < 40; ++i) frame({gui_core::ScrollEvent{{0, -200}, gui_core::ScrollUnit::Point, Modifiers::ctrl_only()}});
  EXPECT_FLOAT_EQ(view().grid.zoom, 0.5F);
}

TEST_F(GridView, WithoutAScoreEightEmptyBarsShowAndADoubleClickStillAdds) {
  app().session_mut().score.reset();
  frame();
  EXPECT_TRUE(text_centre("Bar 8"));
  EXPECT_FALSE(text_centre("Bar 9"));
  // The same eight bars the view shows when it has no score, needed here because m_ describes
  // four. They take 8 x 156 = 1248 of 1374 points, so they fit and the reserve takes nothing off
  // the height.
  const GridMetrics blank = metrics(engine::domain::blank_score("", 8, 120), QuantizeGrid::sixteenth, 1.0F,
                                    kArea.size(), gui_core::scroll::bar_reserve(*ctx_.style()));
  // Six and a half lanes down is the centre of lane 6, the snare. The first hit also creates the
  // score that holds it.
  double_click({kLeft + 40.0F, blank.lanes_top(0) + 6.5F * blank.lane_height});
  ASSERT_TRUE(last<Command::AddHit>());
  EXPECT_EQ(last<Command::AddHit>()->piece, P::snare);
  ASSERT_TRUE(app().session().score);
  ASSERT_EQ(app().session().score->events.size(), 1U);
  EXPECT_EQ(app().session().score->events[0].piece, P::snare);
}

}  // namespace
}  // namespace app::views::workspace::grid

namespace app::views::workspace::grid {
namespace {

// The demo looping in a grid too narrow for its eight bars.
class GridFollowing : public test_support::WorkspaceFixture {
 protected:
  // The loop spans the whole demo, so playback doesn't run out during a test. At 600 points wide
  // the lanes get 474, far less than eight bars of 156, so the grid has to scroll. The metrics
  // take the scroll bar's reserve into account for the same reason.
  void SetUp() override {
    WorkspaceFixture::SetUp();
    start();
    frame();
    app().run_commands({Command{Command::OpenDemo{}}});
    auto& s = app().session_mut();
    s.loopRegion = engine::domain::LoopRegion{0, s.score->durationMs, true};
    show(kArea, [](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
      grid::show(ui, model, view, out);
    });
    frame();
    m_ = metrics(*app().session().score, QuantizeGrid::sixteenth, 1.0F, kArea.size(),
                 gui_core::scroll::bar_reserve(*ctx_.style()));
    ASSERT_TRUE(m_.scrolls);
  }
  // The offset that puts the playhead at the share k of the view, held between 0 and the last
  // offset that still fills it. It reads the playhead at the moment of the call, so call it right
  // after a pass; the tolerance of one point covers the playhead moving on.
  float placed(float k) {
    const double playhead = static_cast<double>(app().session().playbackPositionMs);
    const float x = static_cast<float>(std::min(playhead / m_.total_ms, 1.0)) * m_.content_width;
    return std::min(std::max(m_.content_width - m_.lane_area_width, 0.0F), std::max(x - k * m_.lane_area_width, 0.0F));
  }
  const state::GridViewState& grid_view() { return app().ui_state().grid; }

  static constexpr Rect kArea{{0, 0}, {600, 400}};
  GridMetrics m_;
};

TEST_F(GridFollowing, PlayingKeepsThePlayheadAt28PercentUntilTheUserScrolls) {
  app().run_commands({Command{Command::Seek{6000}}, Command{Command::TogglePlay{}}});
  ASSERT_TRUE(pump_until([&] { return app().session().playbackPositionMs > 7000; }));
  frame();
  EXPECT_NEAR(grid_view().scroll_x, placed(0.28F), 1.0F);
  EXPECT_FALSE(grid_view().follow_paused);

  // A wheel over the grid takes the view over, and it stays put.
  move_to({400, 200});
  frame({gui_core::ScrollEvent{{0, 300}, gui_core::ScrollUnit::Point, {}}});
  frame();
  ASSERT_TRUE(grid_view().follow_paused);
  const float kept = grid_view().scroll_x;
  // Playback goes on through these passes, so a view that still followed would drift from the kept
  // offset.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FLOAT_EQ(grid_view().scroll_x, kept);

  // Stopping gives the view back; a seek out of view brings the playhead to 30 %.
  app().run_commands({Command{Command::StopPlayback{}}, Command{Command::Seek{10000}}});
  // The stop ran before the seek in that list, so the seek counts as one in a stopped grid and the
  // playhead goes to 30 %, not 28 %.
  frame();
  frame();
  EXPECT_FALSE(grid_view().follow_paused);
  EXPECT_NEAR(grid_view().scroll_x, placed(0.30F), 1.0F);
}

// The content follows the pointer: 100 points to the left scroll by 100, and the vertical travel
// of 10 has no effect. After the release a move pans nothing.
TEST_F(GridFollowing, TheMiddleButtonPansTheBody) {
  const PointerButton middle = PointerButton::Middle;
  ASSERT_FLOAT_EQ(grid_view().scroll_x, 0.0F);
  move_to({400, 200});
  press_at({400, 200}, {}, middle);
  move_to({350, 200});
  move_to({300, 210});
  EXPECT_NEAR(grid_view().scroll_x, 100.0F, 0.01F);
  release_at({300, 210}, {}, middle);
  move_to({200, 210});
  EXPECT_NEAR(grid_view().scroll_x, 100.0F, 0.01F);
  // Not past either end.
  press_at({200, 210}, {}, middle);
  // A pull of 390 points to the right from an offset of 100 would reach -290, so the view stops at
  // 0. The middle button raises no seek, unlike a plain click on the body.
  move_to({590, 210});
  release_at({590, 210}, {}, middle);
  EXPECT_FLOAT_EQ(grid_view().scroll_x, 0.0F);
  EXPECT_TRUE(raised<Command::Seek>().empty());
}

}  // namespace
}  // namespace app::views::workspace::grid
