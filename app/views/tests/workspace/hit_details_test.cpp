// The hit bar and the information card on the real application object: the
// fields for one and several hits, piece, articulation and velocity edits,
// nudging, the actions, the card's facts, the zoom and the paper switch.

#include <gtest/gtest.h>

#include "app_state/catalog.hpp"
#include "app_views/workspace/hit_details.hpp"
#include "workspace_fixture.hpp"

namespace app::views::workspace::inspector {
namespace {

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
using drum_score::QuantizeGrid;
using gui_core::Rect;
using gui_core::Vec2;
using state::Command;

// Checks the small functions behind the hit bar and the card with tables, then drives both through
// a stand-alone header view on the real application. HitBar installs that view, which shows the
// card while nothing is selected and the bar otherwise. Tests choose hits with select, click texts
// or the fixed action positions, and compare the raised commands with the session's score and the
// pencil. Because edits run on the session at once, each step of a test starts from what the step
// before left.
DrumScoreEvent hit(std::string id, std::uint64_t at, DrumKitPiece piece, std::uint8_t velocity,
                   DrumArticulation articulation = DrumArticulation::normal) {
  DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = at;
  e.piece = piece;
  e.velocity = velocity;
  e.articulation = articulation;
  return e;
}

// The time signature stays at its default, which the card shows as 4/4, so a bar at 120 BPM is
// 2000 ms.
DrumScore score_of(float bpm, std::uint64_t duration, std::vector<DrumScoreEvent> hits = {}) {
  DrumScore s;
  s.tempoBpm = bpm;
  s.durationMs = duration;
  s.events = std::move(hits);
  return s;
}

// The cases sit on both sides of each boundary, such as 54 for p and 55 for mp. A velocity above
// 127 still gets ff.
TEST(Inspector, DynamicMarks) {
  const std::pair<std::uint8_t, std::string_view> cases[] = {
      {1, "pp"},  {32, "pp"}, {33, "p"},  {54, "p"},  {55, "mp"},  {76, "mp"},
      {77, "mf"}, {96, "mf"}, {97, "f"},  {114, "f"}, {115, "ff"}, {127, "ff"}, {255, "ff"},
  };
  for (const auto& [v, mark] : cases) EXPECT_EQ(dynamic_mark(v), mark) << int{v};
}

TEST(Inspector, NudgeStepIsOneGridStep) {
  struct Case {
    float bpm;
    QuantizeGrid grid;
    std::int64_t want;
  };
  // A step is the beat divided by the grid: 500 / 4 = 125 at 120 BPM, and 187.5 / 8 = 23.4 at 320,
  // rounded to 23. Extreme tempos are limited: 400 BPM would give 19 but gives the 23 of 320, and
  // 10 BPM gives 3000, the beat of 20 BPM. A tempo that is not a number counts as 120.
  const Case cases[] = {
      {120.0F, QuantizeGrid::sixteenth, 125},
      {320.0F, QuantizeGrid::thirty_second, 23},
      {400.0F, QuantizeGrid::thirty_second, 23},
      {90.0F, QuantizeGrid::eighth_triplet, 222},
      {10.0F, QuantizeGrid::quarter, 3000},
      {std::numeric_limits<float>::quiet_NaN(), QuantizeGrid::sixteenth, 125},
  };
  for (const Case& c : cases) EXPECT_EQ(nudge_step(score_of(c.bpm, 1000), c.grid), c.want) << c.bpm;
}

// A bar that has begun counts whole: 16000 ms are eight bars of 2000, and one millisecond more
// makes nine.
TEST(Inspector, BarCountIsAtLeastOne) {
  EXPECT_EQ(bar_count(score_of(120, 0)), 1U);
  EXPECT_EQ(bar_count(score_of(120, 16000)), 8U);
  EXPECT_EQ(bar_count(score_of(120, 16001)), 9U);
}

// The score header's content for the selection, 1200 x 36 points.
class HitBar : public test_support::WorkspaceFixture {
 protected:
  // The hits are listed out of time order, b at 4750 before c at 4000. The tests expect a, c, d,
  // b, the order in time, whatever order the ids were selected in.
  void SetUp() override {
    WorkspaceFixture::SetUp();
    start();
    frame();
    app().session_mut().score = score_of(120, 16000,
                                         {hit("a", 1000, DrumKitPiece::snare, 90), hit("b", 4750, DrumKitPiece::kick, 40),
                                          hit("c", 4000, DrumKitPiece::closed_hat, 120, DrumArticulation::accent),
                                          hit("d", 4667, DrumKitPiece::ride, 70)});
    drum_score::normalize(*app().session_mut().score);
    header(1200);
  }
  // Installs the view at a given width and may be called again within a test. The width is kept
  // because the action buttons are found from the right edge.
  void header(float width) {
    width_ = width;
    show(Rect{{0, 0}, {width, 36}},
         [this](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
           // A pending selection is applied once and then cleared, so the passes after it keep
           // whatever the bar's own buttons do to the selection.
           if (select_) view.selection = *std::exchange(select_, std::nullopt);
           const arvel_kit::i18n::Catalog catalog = state::app_catalog(model.language);
           const DrumScore& score = *model.project.score;
           const std::vector<DrumScoreEvent> hits = selected_hits(score, view.selection);
           if (hits.empty()) {
             info_card(ui, model, catalog, view.score_zoom, out);
             return;
           }
           state::HitIds ids;
           for (const DrumScoreEvent& h : hits) ids.push_back(h.id);
           // The step follows the quantization in the analysis options, so the nudge buttons move
           // by the grid the card names.
           const std::int64_t step =
               nudge_step(score, QuantizeGrid::from_label(model.project.analysisOptions.quantization));
           HitBarInputs in{hits, ids, score, view.pencil, view.selection, step, catalog, out};
           hit_bar(ui, in);
         });
    frame();
    forget();
  }
  // The selection takes effect inside the next pass, not at this call, so passes have to run
  // before a test looks for the bar's texts. Commands raised meanwhile are dropped.
  void select(state::Selection s) {
    select_ = std::move(s);
    frame();
    frame();
    forget();
  }
  void click_text(std::string_view text) {
    const auto at = text_centre(text);
    ASSERT_TRUE(at) << text;
    click(*at);
  }
  // The hit of the score with this id, as the edits left it.
  const DrumScoreEvent& event(std::string_view id) {
    const auto& events = app().session().score->events;
    const auto found = std::ranges::find(events, id, &DrumScoreEvent::id);
    EXPECT_NE(found, events.end()) << id;
    return *found;
  }
  // The hit actions from the right edge: close, delete, duplicate, hear.
  Vec2 action(int i) const { return {width_ - 14.0F - static_cast<float>(i) * 32.0F, 18.0F}; }

  std::optional<state::Selection> select_;
  float width_ = 0.0F;
};

TEST_F(HitBar, ThePositionBadgeForOneHitAndTheCountForSeveral) {
  // At 120 BPM bar 3 starts at 4000 ms. Hit b is 750 ms into it, 1.5 beats, so it reads beat 2.5;
  // d is 667 ms in, 1.33 beats, and reads 2.3. Bars and beats count from 1.
  const std::pair<std::string, std::string_view> cases[] = {
      {"b", "B3\u00b72.5"}, {"c", "B3\u00b71.0"}, {"d", "B3\u00b72.3"}, {"a", "B1\u00b73.0"}};
  for (const auto& [id, badge] : cases) {
    select({id});
    EXPECT_TRUE(text_centre(badge)) << id;
  }
  select({"a", "b", "c"});
  EXPECT_TRUE(text_centre("3\u00d7"));
  // The fields show the first hit in score order.
  EXPECT_TRUE(text_centre("Snare"));
  EXPECT_TRUE(text_centre("Normal"));
  EXPECT_TRUE(text_centre("Velocity mf"));
}

// The fields show hit a alone, but a pick goes to the whole selection, which holds three different
// pieces and an accent. The ids arrive in time order, c before b.
TEST_F(HitBar, APieceOrArticulationPickChangesEverySelectedHitAndThePencil) {
  select({"a", "b", "c"});
  click_text("Snare");
  // The list opened by the click is drawn in a pass of its own before its entries can be found.
  frame();
  click_text("Crash");
  ASSERT_TRUE(last<Command::SetHitPiece>());
  EXPECT_EQ(last<Command::SetHitPiece>()->ids, (state::HitIds{"a", "c", "b"}));
  EXPECT_EQ(last<Command::SetHitPiece>()->piece, DrumKitPiece::crash);
  EXPECT_EQ(app().ui_state().pencil.piece, DrumKitPiece::crash);
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ(event(id).piece, DrumKitPiece::crash) << id;

  click_text("Normal");
  frame();
  click_text("Ghost");
  ASSERT_TRUE(last<Command::SetHitArticulation>());
  EXPECT_EQ(last<Command::SetHitArticulation>()->articulation, DrumArticulation::ghost);
  EXPECT_EQ(app().ui_state().pencil.articulation, DrumArticulation::ghost);
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ(event(id).articulation, DrumArticulation::ghost) << id;
}

// The field shows 90, from a, the earlier hit. Typing replaces that number, and Enter gives 64 to
// both hits, so d loses its own 70.
TEST_F(HitBar, VelocityTypedOrDragged) {
  select({"a", "d"});
  const auto field = text_centre("90");
  ASSERT_TRUE(field);
  click(*field);
  frame({gui_core::headless::text("64")});
  key(gui_core::Key::Enter);
  ASSERT_TRUE(last<Command::SetHitVelocity>());
  EXPECT_EQ(last<Command::SetHitVelocity>()->ids, (state::HitIds{"a", "d"}));
  EXPECT_EQ(last<Command::SetHitVelocity>()->velocity, 64);
  EXPECT_EQ(app().ui_state().pencil.velocity, 64);
  EXPECT_EQ(event("a").velocity, 64);
  EXPECT_EQ(event("d").velocity, 64);

  forget();
  // The drag raises several commands, so the last one is compared with the score. The exact value
  // is left open; it must rise from 64 and stop at 127.
  drag(*field, *field + Vec2{30, 0});
  const auto dragged = raised<Command::SetHitVelocity>();
  ASSERT_FALSE(dragged.empty());
  // Each pass starts from the hit as the last pass's edit left it.
  EXPECT_GT(dragged.back().velocity, 64);
  EXPECT_LE(dragged.back().velocity, 127);
  EXPECT_EQ(event("a").velocity, dragged.back().velocity);
  EXPECT_EQ(event("d").velocity, dragged.back().velocity);
}

// The step is 125 ms at 120 BPM in sixteenths, so one click each way takes a from 1000 to 1125 and
// back. At 520 points the bar leaves the buttons out.
TEST_F(HitBar, NudgeButtonsMoveByOneGridStepAndLeaveANarrowBar) {
  select({"a"});
  click_text("\u25b6");
  ASSERT_TRUE(last<Command::NudgeHits>());
  EXPECT_EQ(last<Command::NudgeHits>()->delta_ms, 125);
  EXPECT_EQ(event("a").timestampMs, 1125U);
  click_text("\u25c0");
  EXPECT_EQ(last<Command::NudgeHits>()->delta_ms, -125);
  EXPECT_EQ(event("a").timestampMs, 1000U);
  header(520);
  select({"a"});
  EXPECT_FALSE(text_centre("\u25b6"));
}

// Hearing plays one hit only, the first in time: c with its accent and velocity 120. Duplicating
// adds two hits to the four and selects them under new ids, so the delete that follows takes the
// count from six back to four and leaves b and c to be selected again.
TEST_F(HitBar, TheActions) {
  select({"b", "c"});
  click(action(3));
  ASSERT_TRUE(last<Command::Audition>());
  EXPECT_EQ(last<Command::Audition>()->piece, DrumKitPiece::closed_hat);
  EXPECT_EQ(last<Command::Audition>()->articulation, DrumArticulation::accent);
  EXPECT_EQ(last<Command::Audition>()->velocity, 120);
  click(action(2));
  ASSERT_TRUE(last<Command::DuplicateHits>());
  EXPECT_EQ(last<Command::DuplicateHits>()->ids, (state::HitIds{"c", "b"}));
  // The copies are on the score and take the selection, so Delete removes them.
  EXPECT_EQ(app().session().score->events.size(), 6U);
  const state::Selection copies = app().ui_state().selection;
  ASSERT_EQ(copies.size(), 2U);
  EXPECT_FALSE(copies.contains("b") || copies.contains("c"));
  click(action(1));
  const auto deleted = last<Command::DeleteHits>();
  ASSERT_TRUE(deleted);
  // Compared as a Selection, so the order of the ids in the command doesn't matter.
  EXPECT_EQ(state::Selection(deleted->ids.begin(), deleted->ids.end()), copies);
  EXPECT_EQ(app().session().score->events.size(), 4U);
  select({"b", "c"});
  click(action(0));
  EXPECT_TRUE(app().ui_state().selection.empty());
  // Closing empties the selection, and the next pass shows the card in place of the bar.
  frame();
  EXPECT_TRUE(text_centre("120 BPM \u00b7 4/4 \u00b7 8 Bars \u00b7 4 Hits \u00b7 1/16"));
}

// Nothing is selected, so the view shows the card, and it reads the session anew in each pass:
// changes made directly to the score appear after one frame.
TEST_F(HitBar, TheCardsFactsZoomAndPaperSwitch) {
  auto& s = app().session_mut();
  s.score->events.clear();
  for (std::uint64_t i = 0; i < 42; ++i) s.score->events.push_back(hit("h" + std::to_string(i), i * 300, DrumKitPiece::kick, 100));
  frame();
  EXPECT_TRUE(text_centre("120 BPM \u00b7 4/4 \u00b7 8 Bars \u00b7 42 Hits \u00b7 1/16"));
  // The tempo is rounded, 96.4 to 96, and an empty score still counts one bar. The grid label is
  // shown as the options hold it.
  s.score = score_of(96.4F, 0);
  s.analysisOptions.quantization = "1/8T";
  frame();
  EXPECT_TRUE(text_centre("96 BPM \u00b7 4/4 \u00b7 1 Bars \u00b7 0 Hits \u00b7 1/8T"));

  // The label acts as a switch: the first click chooses the ivory paper and the second goes back
  // to matching the theme.
  click_text("Studio Ivory");
  EXPECT_EQ(app().settings().paperStyle, state::PaperStyle::studio_ivory);
  frame();
  click_text("Studio Ivory");
  EXPECT_EQ(app().settings().paperStyle, state::PaperStyle::match_theme);

  const auto percent = text_centre("100%");
  ASSERT_TRUE(percent);
  // The zoom-in button sits at the right edge on the same height as the percentage, so its
  // position is taken from that text. One click from 100 % leaves 1250.
  click({width_ - 14.0F, percent->y});
  EXPECT_EQ(app().ui_state().score_zoom, 1250);
}

}  // namespace
}  // namespace app::views::workspace::inspector
