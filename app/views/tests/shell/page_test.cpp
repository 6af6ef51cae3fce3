// The root view's order and the page under the title bar on the real
// application object: the bars placed before the central panel, the three
// splits' sizes, minimums and clamping, the error callout and the file-drop
// overlay.

#include <cmath>
#include <limits>

#include "app_views/shell/page.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "shell_fixture.hpp"

namespace app::views {
namespace {

using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
using test_support::ShellFixture;
using C = state::Command;

// Checks the page's geometry by looking for filled rectangles at exact positions in what was
// painted. The cases on the application object set a window size and the stored split sizes, run
// frames, and compare both the panes and the sizes stored afterwards. The later ones draw a single
// split, the score and bottom split or the score header in a context of their own, which leaves
// out the bars and margins around them. The expected numbers follow from fixed heights, margins
// and handles of 8, so a change to one of these moves many of them.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class Page : public ShellFixture {};

TEST_F(Page, BarsComeBeforeTheCentralPanelAndTheStartScreenLiesAboveIt) {
  open();
  const arvel_kit::Theme t = theme();
  // The central panel gets what the title bar (44) and the status bar (29) left.
  EXPECT_TRUE(filled_exactly(t.bg, {{0, 44}, {1420, 880 - 29}}));
  const auto caption = text_rect("Tamborix");
  ASSERT_TRUE(caption);
  EXPECT_LE(caption->max.y, 44.0F);
  const auto status = text_rect("Ready · Open audio file or .tmbx project — 100% offline");
  ASSERT_TRUE(status);
  EXPECT_GE(status->min.y, 880.0F - 29.0F);
  // Both texts are painted in the same frame, so the start screen covers the workspace without
  // replacing it. A higher rank means painted later, thus on top.
  const auto workspace = paint_rank("4/4 · 120 BPM · 8 Bars");
  const auto start = paint_rank("Offline AI Drum Transcription, Five-Line Notation & Groove Studio");
  ASSERT_TRUE(workspace && start);
  EXPECT_GT(*start, *workspace);
}

// What each pane got and what the splits stored afterwards.
struct SplitCase {
  const char* what;
  Vec2 window;
  // Set before the case's frame, and possibly out of range or not a number.
  float waveform, fraction, mixer;  // stored before
  float waveform_pane, score_pane, bottom_pane, mixer_pane, grid_pane;  // mixer 0: none
  // What the state holds afterwards, which can differ from what was painted: beyond the room, the
  // waveform pane is drawn 189 high while 172 is stored.
  float waveform_after, fraction_after;
};

// At the default window 737 points lie between the transport strip and the bottom margin. The
// waveform's 70 and its handle of 8 leave 659, the next handle leaves 651, and 0.56 of that is the
// score's 364.56. With sizes beyond the room, 537 less 189 and two handles is 332, and the
// fraction held at 0.52 gives 172.64. In that case the mixer gets 608, as 996 less the handle and
// the grid's 380.
TEST_F(Page, SplitsShareTheWorkspaceWithinTheirMinimums) {
  const SplitCase cases[] = {
      {"defaults", {1420, 880}, 70, 0.56F, 356, 70, 364.56F, 286.44F, 356, 1032, 70, 0.56F},
      {"smallest window", {1020, 680}, 70, 0.56F, 356, 70, 252.56F, 198.44F, 356, 632, 70, 0.56F},
      {"sizes beyond the room", {1020, 680}, 500, 0.9F, 900, 189, 172.64F, 159.36F, 608, 380, 172, 0.52F},
      {"sizes that are not numbers", {1020, 680}, kNaN, kNaN, kNaN, 70, 252.56F, 198.44F, 312, 676, 70, 0.56F},
      {"too narrow for the mixer", {700, 680}, 70, 0.56F, 356, 70, 252.56F, 198.44F, 0, 676, 70, 0.56F},
      {"tall window", {1420, 1400}, 70, 0.56F, 356, 70, 655.76F, 515.24F, 356, 1032, 70, 0.56F},
  };
  // One application serves all cases, so each case sets all three sizes and inherits none from the
  // case before.
  open();
  key(gui_core::Key::Escape);  // the start screen goes
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The window changes before the sizes are adjusted, because no further frame is run before the
    // painted panes are checked.
    script_.screen = c.window;
    adjust([&](state::UiState& v) {
      v.waveform_height = c.waveform;
      v.score_fraction = c.fraction;
      v.mixer_width = c.mixer;
    });
    const arvel_kit::Theme t = theme();
    const float left = 12.0F;
    const float width = c.window.x - 24.0F;
    // 106 in all, the figure written out in the cases below.
    const float top = 44.0F + 8.0F + 46.0F + 8.0F;  // under the transport strip
    EXPECT_TRUE(filled_exactly(t.surface, Rect::from_min_size({left, top}, {width, c.waveform_pane})));
    const float score_top = top + c.waveform_pane + 8.0F;
    EXPECT_TRUE(filled_exactly(t.surface, Rect::from_min_size({left, score_top}, {width, c.score_pane})));
    // The grid and the mixer pane are never drawn lower than 180.
    const float bottom_top = score_top + c.score_pane + 8.0F;
    // In the case beyond the room the pane gets 159.36 but is painted 180 high, so the expected
    // rectangle is taller than its share.
    const float bottom = std::max(c.bottom_pane, 180.0F);
    EXPECT_TRUE(filled_exactly(t.surface, Rect::from_min_size({left, bottom_top}, {c.grid_pane, bottom})));
    // A missing mixer shows in the grid's width: at 700 the grid fills all 676 between the
    // margins.
    if (c.mixer_pane > 0.0F) {
      EXPECT_TRUE(filled_exactly(t.surface, Rect::from_min_size({left + c.grid_pane + 8.0F, bottom_top},
                                                                {c.mixer_pane, bottom})));
    }
    EXPECT_NEAR(app().ui_state().waveform_height, c.waveform_after, 0.01F);
    EXPECT_NEAR(app().ui_state().score_fraction, c.fraction_after, 0.0001F);
  }
}

// Hiding the mixer must not touch its stored width. At 700 there is no room for it and the grid
// takes 676; at 1420 the 1396 inside the margins split into 968, the handle and the stored 420.
TEST_F(Page, TheMixerComesBackAtItsWidthWhenTheWindowWidensAgain) {
  open();
  key(gui_core::Key::Escape);
  adjust([](state::UiState& v) { v.mixer_width = 420.0F; });
  script_.screen = {700, 880};
  frame();
  const float bottom_top = 106.0F + 70.0F + 8.0F + 364.56F + 8.0F;
  EXPECT_TRUE(filled_exactly(theme().surface, Rect::from_min_size({12, bottom_top}, {676, 286.44F})));
  script_.screen = {1420, 880};
  frame();
  EXPECT_TRUE(filled_exactly(theme().surface, Rect::from_min_size({12 + 968 + 8, bottom_top}, {420, 286.44F})));
  EXPECT_FLOAT_EQ(app().ui_state().mixer_width, 420.0F);
}

TEST_F(Page, DraggingTheWaveformHandleDownStopsAt172) {
  open();
  key(gui_core::Key::Escape);
  // The middle of the handle, 4 into its 8 points, right below the waveform's 70.
  const Vec2 handle{700, 106 + 70 + 4};
  frame({gui_core::headless::move(handle)});
  frame({gui_core::headless::press(handle)});
  // Steps from 180 to 840, far past the stop, so the later moves must add nothing.
  for (float y = handle.y; y < 860.0F; y += 60.0F) frame({gui_core::headless::move({700, y})});
  frame({gui_core::headless::release({700, 860})});
  frame();
  // The stop does not come from the window's height: the table above stores the same 172 in a
  // window of 680.
  EXPECT_FLOAT_EQ(app().ui_state().waveform_height, 172.0F);
  EXPECT_TRUE(filled_exactly(theme().surface, Rect::from_min_size({12, 106}, {1396, 172})));
}

TEST_F(Page, TheErrorCalloutStaysUntilDismissedOnce) {
  state::AppState& a = open();
  key(gui_core::Key::Escape);
  // No such file was written, so the job ends with an error; the text is there once the worker is
  // idle.
  a.open_path((dir_ / "gone.wav").string());
  ASSERT_TRUE(pump_until_idle());
  ASSERT_TRUE(a.error_text());
  frame();
  const auto message = text_rect(*a.error_text());
  ASSERT_TRUE(message);
  // The splits make room for it under the transport strip.
  EXPECT_GT(message->min.y, 106.0F);
  // The waveform pane is no longer where it is without a callout, which shows that the callout
  // takes room and does not cover the pane.
  EXPECT_FALSE(filled_exactly(theme().surface, Rect::from_min_size({12, 106}, {1396, 70})));
  // Further frames neither take the callout away nor raise its dismissal.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(painted(*a.error_text()));
  EXPECT_EQ(raised<C::DismissError>(), 0u);

  // The dismiss button sits at the right end of the callout's first row.
  click({1420.0F - 12.0F - 26.0F, message->center().y});
  frame();
  EXPECT_EQ(raised<C::DismissError>(), 1u);
  EXPECT_FALSE(a.error_text());
  // With the error gone the pane is back at the very place and size it had.
  EXPECT_TRUE(filled_exactly(theme().surface, Rect::from_min_size({12, 106}, {1396, 70})));
}

// The overlay has two texts and no more: languages without one of their own, such as German and
// Japanese, get the English one, and traditional Chinese shares the simplified text.
TEST_F(Page, TheDropOverlaySpeaksChineseOnlyForTheChineseLanguages) {
  const std::pair<state::Locale, const char*> cases[] = {
      {state::Locale::en, "Drop audio file or .tmbx project"},
      {state::Locale::de, "Drop audio file or .tmbx project"},
      {state::Locale::ja, "Drop audio file or .tmbx project"},
      {state::Locale::zh_hans, "拖入音频文件或 .tmbx 工程"},
      {state::Locale::zh_hant, "拖入音频文件或 .tmbx 工程"},
  };
  state::AppState& a = open();
  for (const auto& [locale, text] : cases) {
    a.run_commands({C{C::SetLocale{locale}}});
    frame();
    // Checked before the files come in, so a text found afterwards is due to the hover and not
    // left from the previous language.
    EXPECT_FALSE(painted(text));
    frame({gui_core::headless::files_hovered()});
    EXPECT_TRUE(painted(text)) << text;
    // The kit follows the view's language in the same pass.
    EXPECT_EQ(arvel_kit::i18n::active_language(ctx_), state::catalog_language(locale));
    frame({gui_core::headless::files_left()});
    EXPECT_FALSE(painted(text));
  }
}

// One split alone, in a region of a chosen size.
struct SplitRun {
  // Has to stand before the script, which is built from it; members are initialised in the order
  // of their declaration.
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {1200, 1000}};
  Rect controlled = Rect::nothing();
  Rect other = Rect::nothing();
  // The size that split_panes reports, compared with the rectangle its first callback really got.
  float returned = 0.0F;

  // The region starts at (10, 10) and not at the origin, so a pane placed without the region's
  // offset is noticed. The stored size goes through by reference to let the caller see whether it
  // was written.
  void run(const arvel_kit::SplitPaneOptions& o, Vec2 size, float& stored) {
    script.frame({}, [&](Ui& root) {
      root.child(Rect::from_min_size({10, 10}, size), [&](Ui& region) {
        returned = shell::split_panes(o, region, stored, [&](Ui& c) { controlled = c.max_rect(); },
                                      [&](Ui& c) { other = c.max_rect(); });
      });
    });
  }
};

// With 400 points the handle leaves 392. A stored 300 is cut to 192 to keep 200 for the other
// pane, 10 is raised to 50, and a size that is not a number becomes the default 70. With 200
// points the 192 left are less than 50 + 200, so both shrink in that ratio: 192 * 50 / 250 = 38.4.
TEST(SplitPanes, ClampBetweenTheMinimumsOrShareTheRoom) {
  using arvel_kit::SplitSide;
  struct Case {
    SplitSide side;
    float along, stored;
    float controlled, other;
    // At the bottom or right side the pane starts at 10 + 400 - 100 = 310.
    Vec2 controlled_at;
  };
  // Default 70, minimum 50, room for the other pane 200; the handle is 8 thick.
  const Case cases[] = {
      {SplitSide::Top, 400, 100, 100, 292, {10, 10}},
      {SplitSide::Top, 400, 10, 50, 342, {10, 10}},
      {SplitSide::Top, 400, 300, 192, 200, {10, 10}},
      {SplitSide::Top, 400, kNaN, 70, 322, {10, 10}},
      {SplitSide::Top, 200, 100, 38.4F, 153.6F, {10, 10}},  // 192 shared 50 : 200
      {SplitSide::Bottom, 400, 100, 100, 292, {10, 310}},
      {SplitSide::Left, 400, 100, 100, 292, {10, 10}},
      {SplitSide::Right, 400, 100, 100, 292, {310, 10}},
      {SplitSide::Top, 5, 100, 0, 0, {10, 10}},  // no room at all: the handle takes it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.side) << " " << c.along << " " << c.stored);
    const arvel_kit::SplitPaneOptions o{gui_core::Id::from_str("split"), 70, 50, 200, c.side};
    // Left and right splits divide the width, top and bottom ones the height; the other dimension
    // is a constant 300.
    const bool across = c.side == SplitSide::Left || c.side == SplitSide::Right;
    const Vec2 size = across ? Vec2{c.along, 300} : Vec2{300, c.along};
    SplitRun r;
    float stored = c.stored;
    r.run(o, size, stored);
    const auto along = [&](const Rect& x) { return across ? x.width() : x.height(); };
    EXPECT_NEAR(r.returned, c.controlled, 0.001F);
    EXPECT_NEAR(along(r.controlled), c.controlled, 0.001F);
    EXPECT_NEAR(along(r.other), c.other, 0.001F);
    EXPECT_NEAR(r.controlled.min.x, c.controlled_at.x, 0.001F);
    EXPECT_NEAR(r.controlled.min.y, c.controlled_at.y, 0.001F);
    // Only the handle writes the stored size.
    EXPECT_TRUE(std::isnan(c.stored) ? std::isnan(stored) : stored == c.stored);
  }
}

// The handle takes 8 of the 320, and the fraction is held between 0.45 and 0.52 of the remaining
// 312, thus 140.4 to 162.24. A fraction inside the range, such as 0.5, is kept and gives 156.
TEST(ScoreBottomSplit, AnEditorOf320PointsKeepsTheScoreBetween140And162) {
  struct Case {
    float fraction;
    float score, fraction_after;
  };
  const Case cases[] = {{0.1F, 140.4F, 0.45F}, {0.28F, 140.4F, 0.45F}, {0.5F, 156.0F, 0.5F},
                        {0.74F, 162.24F, 0.52F}, {0.95F, 162.24F, 0.52F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    // A new context per case, so that no split state of the previous one is remembered.
    gui_core::Context ctx;
    gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {1200, 1000}};
    const engine::domain::SessionState session = engine::domain::project_defaults::new_project();
    const std::vector<std::string> recent;
    const state::ViewModel model{.project = session, .recent_files = recent};
    state::UiState view;
    view.score_fraction = c.fraction;
    state::CommandList out;
    arvel_kit::Theme t;
    script.frame({}, [&](Ui& root) {
      t = arvel_kit::theme::apply_each_frame(0x02020001u, root);
      root.child(Rect::from_min_size({0, 0}, {1000, 320}),
                 [&](Ui& editor) { shell::score_bottom_split(editor, model, view, out, t); });
    });
    // The grid pane starts under the score pane and its handle.
    bool found = false;
    // The pane is known by its surface fill, its left edge at 0 and its top, for example 140.4 + 8
    // = 148.4 for the first case.
    for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
      for (const gui_core::Shape& s : shapes)
        if (const auto* r = std::get_if<gui_core::RectShape>(&s.kind); r && r->fill == t.surface && r->rect.min.x == 0)
          found = found || std::fabs(r->rect.min.y - (c.score + 8.0F)) < 0.01F;
    EXPECT_TRUE(found);
    // The held fraction is written back, so the next frame starts from a value within the range.
    EXPECT_NEAR(view.score_fraction, c.fraction_after, 0.0001F);
  }
}

}  // namespace
}  // namespace app::views

namespace app::views {
namespace {

drum_score::DrumScoreEvent hit(std::string id, std::uint64_t start) {
  drum_score::DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = start;
  return e;
}

// One of two bars shows, never both: the hit bar needs a selected id that the score has. An empty
// selection and one that names a missing hit both fall back to the card.
TEST(ScoreHeaderBar, TheHitBarForSelectedHitsOfTheScoreElseTheInformationCard) {
  engine::domain::SessionState session = engine::domain::project_defaults::new_project();
  session.score = engine::domain::blank_score("Groove", 2, 120.0F);
  session.score->events = {hit("a", 0), hit("b", 500), hit("c", 1000)};
  const std::vector<std::string> recent;
  const state::ViewModel model{.project = session, .recent_files = recent};
  struct Case {
    state::Selection selection;
    bool hit_bar;
  };
  for (const Case& c : {Case{{}, false}, Case{{"gone"}, false}, Case{{"c", "a"}, true}}) {
    gui_core::Context ctx;
    gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {1000, 600}};
    state::UiState view;
    view.selection = c.selection;
    state::CommandList out;
    arvel_kit::Theme t;
    script.frame({}, [&](Ui& root) {
      t = arvel_kit::theme::apply_each_frame(0x02020001u, root);
      shell::score_header_bar(root, model, view, out, t);
    });
    // The hit bar is recognised by its background, so this mix must be the same as the one it is
    // painted with.
    const gui_core::Color32 tint = arvel_kit::color::mix(t.bg, t.accent, 0.12F);
    bool tinted = false;
    // Width and height are checked too, since a smaller shape in the same tint is not the bar.
    for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
      for (const gui_core::Shape& s : shapes)
        if (const auto* r = std::get_if<gui_core::RectShape>(&s.kind); r != nullptr && r->fill == tint)
          tinted = tinted || (r->rect.width() == 1000.0F && r->rect.height() >= 36.0F);
    EXPECT_EQ(tinted, c.hit_bar);
    // The card's counts come from the score built above: two bars and three events.
    EXPECT_EQ(gui_core::headless::painted_text(ctx, "120 BPM \u00b7 4/4 \u00b7 2 Bars \u00b7 3 Hits \u00b7 1/16"), !c.hit_bar);
  }
  // What the hit bar is handed: the selected hits found in the score, in its order.
  const auto hits = shell::selected_hits(*session.score, {"c", "gone", "a"});
  // Selected as c, gone, a, but returned as a, c: the score's order counts and the unknown id is
  // dropped.
  EXPECT_EQ(shell::hit_ids(hits), (state::HitIds{"a", "c"}));
}

// A quarter lasts 60000 / bpm ms: at 120 that is 500, so 1/16 is 125 and 1/8T is 500 / 3, rounded
// to 167. 400 is held to 320, which gives 23 for 1/32, and 5 is held to 20, which gives 3000. A
// tempo that is not a number counts as 120, and an unknown grid as 1/16.
TEST(NudgeStep, OneGridStepAtTheTempoHeldTo20To320Bpm) {
  const std::tuple<float, std::string_view, std::int64_t> cases[] = {
      {120.0F, "1/16", 125}, {120.0F, "1/8T", 167}, {90.0F, "1/4", 667},        {400.0F, "1/32", 23},
      {5.0F, "1/4", 3000},   {kNaN, "1/16", 125},    {120.0F, "nonsense", 125},
  };
  for (const auto& [bpm, grid, step] : cases) EXPECT_EQ(shell::nudge_step_ms(bpm, grid), step) << bpm << " " << grid;
}

}  // namespace
}  // namespace app::views
