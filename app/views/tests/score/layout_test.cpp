// The score view's geometry: hit tests, bars and staff positions at three
// zooms, the layout it asks for and caches, the palette, and the empty page.

#include <gtest/gtest.h>

#include "app_views/score/interact.hpp"
#include "app_views/score/view.hpp"
#include "engine/domain/notation.hpp"
#include "score_fixture.hpp"

namespace app::views::score::test {
namespace {

namespace notation = engine::domain::notation;
using engine::domain::layout::layout_score;
using gui_core::headless::find_text;
using gui_core::headless::painted_text;

// One hit on each of several staff positions, two bars.
DrumScore staff_of_pieces() {
  // The hits are 500 ms apart in 2000 ms bars, so the first four fall in bar 0 and the last four
  // in bar 1. The geometry test depends on this when it derives a hit's bar as timestampMs / 2000.
  return score_of({hit("k", 0, DrumKitPiece::kick), hit("s", 500, DrumKitPiece::snare),
                   hit("h", 1000, DrumKitPiece::closed_hat), hit("c", 1500, DrumKitPiece::crash),
                   hit("p", 2000, DrumKitPiece::pedal_hat), hit("t", 2500, DrumKitPiece::high_tom),
                   hit("r", 3000, DrumKitPiece::ride), hit("f", 3500, DrumKitPiece::low_tom)},
                  4000);
}

TEST(ScoreGeometry, HitTestsFindTheHitTheBarAndTheStaffPositionAtThreeZooms) {
  struct Zoom {
    std::uint16_t per_mille;
    float spacing;
  };
  const DrumScore score = staff_of_pieces();
  // Spacing is not proportional to zoom over the whole range. From 9.6 at 1000, a zoom of 550
  // would give 5.28 and 2400 would give 23.04, but 7.5 and 17.28 are expected.
  for (const Zoom z : {Zoom{550, 7.5F}, Zoom{1000, 9.6F}, Zoom{2400, 17.28F}}) {
    SCOPED_TRACE(z.per_mille);
    const ScoreLayout layout = layout_score(score, layout_config(1200.0F, z.per_mille, 3));
    const float s = layout.config.staff_spacing;
    EXPECT_NEAR(s, z.spacing, 1e-4);
    // The radius within which a head can be hit, worked out here apart from hit_test. It grows
    // with the staff but has a floor: spacing 7.5 gives 8.625 and so 9.5, while 9.6 gives 11.04
    // and 17.28 gives about 19.87.
    const float reach = std::max(1.15F * s, 9.5F);
    for (const DrumScoreEvent& e : score.events) {
      SCOPED_TRACE(e.id);
      // The expected head and its bar are looked up by id, so that the answers of hit_test and
      // measure_at can be compared with a search that uses no coordinates.
      const SpelledNote* at = nullptr;
      const engine::domain::layout::MeasureLayout* bar = nullptr;
      for (const auto& m : layout.measures) {
        for (const auto& n : m.notes) {
          if (n.id == e.id) {
            at = &n;
            bar = &m;
          }
        }
      }
      ASSERT_NE(at, nullptr);
      struct Probe {
        Vec2 offset;
        bool finds;
      };
      // The probes show that the reach is a circle and not a box: 0.75 of it along both axes is
      // about 1.06 away, which must miss though each axis alone is inside. The last probe is half
      // a point beyond the edge.
      for (const Probe probe : {Probe{{0, 0}, true}, Probe{{0.7F * reach, 0}, true}, Probe{{0, -0.95F * reach}, true},
                                Probe{{0.75F * reach, 0.75F * reach}, false}, Probe{{0, reach + 0.5F}, false}}) {
        const SpelledNote* found = hit_test(layout, at->x + probe.offset.x, at->y + probe.offset.y, s);
        // Finding nothing and finding another head both count as a miss, so a failing probe may
        // legitimately land on a neighbour.
        EXPECT_EQ(found != nullptr && found->id == e.id, probe.finds) << probe.offset.x << ", " << probe.offset.y;
      }
      const auto* m = notation::measure_at(layout, at->x, at->y);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->index, e.timestampMs / 2000);
      // Compares addresses: measure_at has to return the element inside this layout, not an equal
      // one from elsewhere.
      EXPECT_EQ(m, bar);
      EXPECT_EQ(notation::piece_at_y(*m, std::nullopt, at->y, s), e.piece);
    }
    // Above and below a system's band no bar is found.
    const auto& first = layout.measures.front();
    // The x lies well inside the bar's content, so the single point above y_top is the sole reason
    // for the null result.
    EXPECT_EQ(notation::measure_at(layout, first.content_left + 5.0F, first.y_top - 1.0F), nullptr);
  }
}

TEST(ScoreGeometry, TheNearestHeadWinsAndTheFirstFoundOnATie) {
  // A chord: two heads half a space apart on one stem.
  const DrumScore score = score_of({hit("a", 0, DrumKitPiece::snare), hit("b", 0, DrumKitPiece::mid_tom)}, 2000);
  const ScoreLayout layout = layout_score(score, layout_config(1200.0F, 1000, 3));
  const auto& notes = layout.measures.front().notes;
  ASSERT_EQ(notes.size(), 2U);
  const float x = notes[0].x;
  // The midpoint is equally far from both heads and well inside the reach. With spacing 9.6 the
  // heads are 4.8 apart, so each is 2.4 away and distance cannot decide between them.
  const float mid = (notes[0].y + notes[1].y) / 2.0F;
  const float s = layout.config.staff_spacing;
  // Screen y grows downwards and the test does not assume which head of the chord is listed first,
  // so the sign of the nudge is derived. One point is enough to break the tie: 1.4 against 3.4.
  const float towards_second = notes[1].y > notes[0].y ? 1.0F : -1.0F;
  const SpelledNote* tie = hit_test(layout, x, mid, s);
  ASSERT_NE(tie, nullptr);
  // On equal distances the earlier note in the bar's list is kept, so a later one must be strictly
  // nearer to replace it. The order of notes within a bar therefore matters to hit testing.
  EXPECT_EQ(tie->id, notes[0].id);
  const SpelledNote* nearer = hit_test(layout, x, mid + towards_second, s);
  ASSERT_NE(nearer, nullptr);
  EXPECT_EQ(nearer->id, notes[1].id);
}

TEST(ScoreGeometry, TheLayoutFollowsTheZoomWithinItsLimits) {
  struct Case {
    std::uint16_t zoom;
    float spacing;
    float system;
    float offset;
  };
  // The expected offset is five staff spaces, 48 for 9.6 and 86.4 for 17.28. At the smallest zoom
  // five spaces would be 37.5, and 38 is expected instead.
  for (const Case c : {Case{550, 7.5F, 112.0F, 38.0F}, Case{1000, 9.6F, 138.0F, 48.0F},
                       Case{2400, 17.28F, 240.0F, 86.4F}}) {
    const auto config = layout_config(300.0F, c.zoom, 2);
    // A view 300 wide is laid out at 460, so a narrow window does not squeeze the bars further.
    // The other end is checked after the loop, where 4000 is held to 2800.
    EXPECT_EQ(config.width, 460.0F);
    EXPECT_NEAR(config.staff_spacing, c.spacing, 1e-4) << c.zoom;
    EXPECT_NEAR(config.system_height, c.system, 1e-4) << c.zoom;
    EXPECT_NEAR(config.staff_offset, c.offset, 1e-4) << c.zoom;
    EXPECT_EQ(config.top, 36.0F);
    EXPECT_EQ(config.margin, 28.0F);
    EXPECT_EQ(config.grid, 2);
  }
  EXPECT_EQ(layout_config(4000.0F, 1000, 3).width, 2800.0F);
}

TEST(ScorePalette, TheIvoryPaperIgnoresTheAppearanceAndTheMatchingPaperFollowsIt) {
  const arvel_kit::Theme dark = arvel_kit::theme::dark_defaults();
  arvel_kit::Theme light = arvel_kit::theme::light_defaults();
  // The two themes are given the same accent, so any other difference between them that reached
  // the ivory palette would break the equality below.
  light.accent = dark.accent;
  EXPECT_EQ(palette(dark, state::PaperStyle::studio_ivory), palette(light, state::PaperStyle::studio_ivory));
  const ScorePalette ivory = palette(dark, state::PaperStyle::studio_ivory);
  EXPECT_EQ(ivory.paper, Color32::from_rgb(251, 248, 240));
  EXPECT_EQ(ivory.grid, Color32::from_rgba_unmultiplied(120, 114, 102, 34));
  EXPECT_FALSE(ivory.dark);
  const ScorePalette night = palette(dark, state::PaperStyle::match_theme);
  EXPECT_EQ(night.paper, Color32::from_rgb(18, 22, 30));
  // On matching paper the border and the selection are taken from the theme, while the paper
  // itself is a fixed colour for dark and another for light.
  EXPECT_EQ(night.border, dark.border);
  EXPECT_EQ(night.selection, dark.accent);
  EXPECT_EQ(night.playing_bar.a, 22);
  EXPECT_TRUE(night.dark);
  const ScorePalette day = palette(light, state::PaperStyle::match_theme);
  EXPECT_EQ(day.paper, Color32::from_rgb(255, 255, 255));
  EXPECT_EQ(day.border, light.border);
  EXPECT_EQ(day.warning, Color32::from_rgb(217, 119, 6));
  EXPECT_EQ(day.playing_bar.a, 20);
  EXPECT_FALSE(day.dark);
}

class ScoreView : public ScoreFixture {};

TEST_F(ScoreView, TheLayoutIsMadeOnceAndAgainOnlyWhenItsKeyChanges) {
  state::AppState& a = begin(staff_of_pieces());
  const auto first = a.ui_state().score_layout->layout;
  frame();
  EXPECT_EQ(a.ui_state().score_layout->layout, first) << "shared between frames";
  EXPECT_EQ(a.ui_state().score_layout->key.width, 1280);
  // The serial is the session's revision made signed, which leaves -1 free to mark a page without
  // a score.
  EXPECT_EQ(a.ui_state().score_layout->key.serial, static_cast<std::int64_t>(a.session().revision));

  // From here the parts of the key change one at a time, first the revision, then the zoom, then
  // the grid, so a part that was left out of the key shows up as a stale layout.
  run(Command{Command::NudgeHits{{"s"}, 10}});
  frame();
  const auto edited = a.ui_state().score_layout->layout;
  EXPECT_NE(edited, first) << "an edit raises the serial";
  // with_view applies the zoom before the view is drawn in that same pass, so the layout is
  // already remade when it returns.
  with_view([](state::UiState& v) { v.score_zoom = 2400; });
  frame();
  EXPECT_NE(a.ui_state().score_layout->layout, edited);
  EXPECT_NEAR(layout().config.staff_spacing, 17.28F, 1e-4);
  run(Command{Command::SetQuantizeGrid{drum_score::QuantizeGrid::eighth}});
  frame();
  EXPECT_EQ(a.ui_state().score_layout->key.grid, 1);
}

TEST_F(ScoreView, AScoreIsPaintedWithItsTitleTempoAndNotes) {
  DrumScore s = staff_of_pieces();
  s.title = "Backbeat";
  begin(s);
  EXPECT_TRUE(painted_text(ctx_, "Backbeat"));
  EXPECT_TRUE(painted_text(ctx_, "= 120"));
  EXPECT_TRUE(painted_text(ctx_, "1"));
  EXPECT_TRUE(painted_text(ctx_, "2"));
  // The glyphs are private-use code points of the SMuFL music font standard, so they are matched
  // as characters and not as readable text.
  EXPECT_TRUE(painted_text(ctx_, "\uE069")) << "the percussion clef";
  EXPECT_TRUE(painted_text(ctx_, "\uE084")) << "the time signature's 4";
  EXPECT_TRUE(painted_text(ctx_, "\uE0A9")) << "a cross head";
  EXPECT_TRUE(painted_text(ctx_, "\uE0A4")) << "a black head";
  EXPECT_FALSE(painted_text(ctx_, "Double-click any bar to write drum notes · or drop an audio file anywhere"));
  const auto title = find_text(ctx_, "Backbeat");
  // The title sits 9 points below the top of the content. The empty-page test subtracts the same 9
  // to find where the page begins, so the two have to change together.
  EXPECT_EQ(title->pos.y, 9.0F);
}

TEST_F(ScoreView, ABlankTitleReadsAsTheViewsName) {
  DrumScore s = staff_of_pieces();
  // Spaces rather than an empty string, so a plain check for emptiness would not pass.
  s.title = "  ";
  begin(s);
  EXPECT_TRUE(painted_text(ctx_, "Five-Line Score"));
}

TEST_F(ScoreView, TheEmptyPageOffersTheDemoAndStillTakesNotes) {
  state::AppState& a = begin(std::nullopt);
  EXPECT_TRUE(painted_text(ctx_, "Double-click any bar to write drum notes · or drop an audio file anywhere"));
  EXPECT_TRUE(painted_text(ctx_, "Five-Line Score"));
  EXPECT_EQ(layout().measures.size(), 8U);
  EXPECT_EQ(a.ui_state().score_layout->key.serial, -1);

  // Notes go on the page under the hint.
  origin_y_ = find_text(ctx_, "Five-Line Score")->pos.y - 9.0F;
  // The hint pushes the page down, while the fixture takes the content to start at the window's
  // top. Without the corrected origin, spot() would aim too high and the double-click would miss
  // its bar.
  EXPECT_GT(origin_y_, 20.0F);
  double_click(spot(1, 0.5, DrumKitPiece::snare));
  ASSERT_TRUE(a.session().score);
  EXPECT_EQ(a.display_name(), "New Groove");
  ASSERT_EQ(a.session().score->events.size(), 1U);
  // Bar 1 starts at 2000 and half of a 2000 ms bar is 1000, so the empty page already uses the
  // same bar length as the fixture's scores.
  EXPECT_EQ(a.session().score->events.front().timestampMs, 3000U);
  EXPECT_EQ(a.session().score->events.front().piece, DrumKitPiece::snare);
}

TEST_F(ScoreView, TheDemoButtonOpensTheDemo) {
  state::AppState& a = begin(std::nullopt);
  const auto label = find_text(ctx_, "Explore Vurivo Zadov");
  ASSERT_TRUE(label);
  // The text's position is its top-left corner, so a few points are added to land inside the
  // label. It is already in screen points and needs no origin.
  click(label->pos + Vec2{4.0F, 4.0F});
  EXPECT_EQ(a.display_name(), "Vurivo Zadov");
  ASSERT_TRUE(a.session().score);
  // The click's last frame was drawn before its command ran, so another pass is needed before the
  // empty page is gone.
  frame();
  EXPECT_FALSE(painted_text(ctx_, "Explore Vurivo Zadov"));
}

TEST_F(ScoreView, TheHintIsChineseForBothChineseInterfaces) {
  for (state::Locale l : {state::Locale::zh_hans, state::Locale::zh_hant}) {
    begin(std::nullopt);
    run(Command{Command::SetLocale{l}});
    frame();
    EXPECT_TRUE(painted_text(ctx_, "双击任意小节直接写鼓点 · 或拖入音频文件随时开始转谱"));
    // Each locale gets its own application object, and clearing the raised commands and the origin
    // keeps the first round from leaking into the second.
    fresh();
  }
}

}  // namespace
}  // namespace app::views::score::test
