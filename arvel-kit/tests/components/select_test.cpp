// The select driven by scripted input: opening and closing (trigger, Escape,
// a click outside, a chosen row, a second select), the popup keyboard over
// the filtered list, and the recorded geometry of trigger and rows.

#include <gtest/gtest.h>

#include <string>

#include "arvel_kit/components/search_field.hpp"
#include "arvel_kit/components/select.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "gui_core/headless.hpp"
#include "gui_core/popup.hpp"
#include "recorded_shapes.hpp"

namespace arvel_kit {
namespace {

using gui_core::Context;
using gui_core::Event;
using gui_core::Key;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using gui_core::headless::Script;

// The filter cases rely on these labels: "c" in either case occurs in all but Snare, and "cr" just
// in Crash.
std::vector<SelectOption> kit_pieces() {
  std::vector<SelectOption> v;
  for (const char* l : {"Kick", "Snare", "Closed hat", "Crash"}) v.push_back({std::nullopt, l, kNoIcon, true});
  return v;
}

// One select at (20, 20), or two side by side.
struct Fixture {
  Context ctx;
  // Has to stay below ctx: members are initialised in declaration order, and the script is built
  // on the context.
  Script s{ctx};
  std::vector<SelectOption> options = kit_pieces();
  std::optional<std::size_t> current = 0;
  std::optional<std::size_t> other_current;
  SelectOptions o;
  std::string query;
  bool with_query = false;
  bool enabled = true;
  bool second = false;
  gui_core::Response last;
  gui_core::Response other;
  gui_core::Id popup_a;
  gui_core::Id popup_b;

  Fixture() {
    Theme t = theme::dark_defaults();
    // Without motion, the tests can check popup state and geometry after a frame or two instead of
    // waiting for transitions.
    t.reduced_motion = true;
    theme::install(t, ctx);
    o.id = gui_core::Id::from_str("piece");
    o.size = ControlSize::Medium;
  }
  void draw(Ui& root) {
    root.child(Rect{{20, 20}, {780, 580}}, [&](Ui& region) {
      region.enabled_scope(enabled, [&](Ui& ui) {
        // Set again on each draw, so a test can turn with_query on after construction.
        o.query = with_query ? &query : nullptr;
        popup_a = select::popup_id(ui, o.id);
        last = select::show(ui, o, current, options);
      });
    });
    if (second) {
      root.child(Rect{{400, 20}, {780, 580}}, [&](Ui& region) {
        // Shares the option list and the settings of the first select, but needs its own id to
        // have a popup of its own, and drops the query so the two don't write to one search text.
        SelectOptions b = o;
        b.id = gui_core::Id::from_str("grid");
        b.query = nullptr;
        popup_b = select::popup_id(region, b.id);
        other = select::show(region, b, other_current, options);
      });
    }
  }
  gui_core::FrameOutput frame(std::vector<Event> events = {}) {
    return s.frame(std::move(events), [this](Ui& root) { draw(root); });
  }
  // The pointer arrives in a frame of its own before the press. Advancing the clock by a second
  // keeps successive clicks well apart in time. Since last is replaced in each frame, it holds the
  // response to the press and release when this returns.
  void click(Vec2 at) {
    frame({move(at)});
    frame({press(at), release(at)});
    s.time += 1.0;
  }
  bool open() const { return ctx.any_popup_open(); }
  // The first frame lays out the trigger, without which last.rect would give no place to click. A
  // failed ASSERT_TRUE returns from this helper alone; the calling test carries on.
  void open_popup() {
    frame();
    click(last.rect.center());
    ASSERT_TRUE(open());
  }
  // Row i of 28-point rows: below the trigger by 4, the frame's margin 5, 2 between rows.
  Vec2 row_center(std::size_t i) const {
    // Row 2 is centred 4 + 5 + 60 + 14 = 83 points below the trigger. This holds for an unscrolled
    // list in which the rows above have no description, since those rows are taller.
    return {last.rect.min.x + 60, last.rect.max.y + 4 + 5 + static_cast<float>(i) * 30 + 14};
  }
};

TEST(Select, ClickOpensAndRowChooses) {
  Fixture f;
  f.open_popup();
  f.click(f.row_center(2));
  EXPECT_EQ(f.current, 2u);
  EXPECT_FALSE(f.open());
}

// Each case opens a fresh popup with option 0 current and must end with it closed, the choice kept
// and no change reported. Clicking the trigger again must close the popup without the same click
// reopening it, and choosing the current row counts as closing, not as a change.
TEST(Select, ClosingRules) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> act;
    std::optional<std::size_t> current;
  };
  const std::vector<Case> cases = {
      {"Escape", [](Fixture& f) { f.frame({key(Key::Escape)}); }, 0},
      {"click outside", [](Fixture& f) { f.click({700, 500}); }, 0},
      {"trigger clicked again", [](Fixture& f) { f.click(f.last.rect.center()); }, 0},
      {"current row clicked", [](Fixture& f) { f.click(f.row_center(0)); }, 0},
      {"region disabled", [](Fixture& f) { f.enabled = false; f.frame(); }, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.open_popup();
    bool changed = false;
    c.act(f);
    changed = f.last.changed;
    EXPECT_FALSE(f.open()) << c.name;
    EXPECT_EQ(f.current, c.current) << c.name;
    EXPECT_FALSE(changed) << c.name;
  }
}

TEST(Select, InAPopoverItsListBelongsToThePopoversChain) {
  gui_core::ContextOptions passes;
  passes.pass_limit = 2;
  Context ctx(passes);
  Script s{ctx};
  Theme t = theme::dark_defaults();
  t.reduced_motion = true;
  theme::install(t, ctx);
  const std::vector<SelectOption> options = kit_pieces();
  std::optional<std::size_t> current = 0;
  SelectOptions o;
  o.id = gui_core::Id::from_str("grid");
  const gui_core::Id popover = gui_core::Id::from_str("analysis");
  gui_core::Response anchor;
  gui_core::Response trigger;
  gui_core::Id list;
  auto ui = [&](Ui& root) {
    anchor = root.interact({{20, 20}, {60, 50}}, gui_core::Id::from_str("sensitivity"), gui_core::Sense::clicks());
    gui_core::popup::popover(root, anchor, popover, 240, [&](Ui& body) {
      list = select::popup_id(body, o.id);
      trigger = select::show(body, o, current, options);
    });
  };
  auto click = [&](Vec2 at) {
    // Press and release get separate frames, so a popover that closed on an outside press would be
    // gone before the release arrived. The empty frame at the end lets the result settle before
    // the checks.
    s.frame({move(at)}, ui);
    s.frame({press(at)}, ui);
    s.frame({release(at)}, ui);
    s.frame({}, ui);
  };
  s.frame({}, ui);
  click(anchor.rect.center());
  ASSERT_TRUE(ctx.is_popup_open(popover));
  click(trigger.rect.center());
  EXPECT_TRUE(ctx.is_popup_open(popover)) << "opening the list keeps the popover";
  ASSERT_TRUE(ctx.is_popup_open(list));
  // The list is a popup of its own, but its chain leads back to the popover, which is what lets a
  // press on a row outside the popover's rectangle leave the popover open.
  EXPECT_EQ(ctx.popup_chain_root(list), popover);
  click({trigger.rect.min.x + 60, trigger.rect.max.y + 4 + 5 + 2 * 30 + 14});  // the third row, outside the popover
  EXPECT_EQ(current, 2u);
  EXPECT_FALSE(ctx.is_popup_open(list));
  EXPECT_TRUE(ctx.is_popup_open(popover)) << "a press on the list was a press inside the chain";
}

TEST(Select, OnlyOnePopupIsOpenAtATime) {
  Fixture f;
  f.second = true;
  f.open_popup();
  EXPECT_TRUE(f.ctx.is_popup_open(f.popup_a));
  // A single click on the second trigger has to do both: close the first popup and open the
  // second.
  f.click(f.other.rect.center());
  EXPECT_FALSE(f.ctx.is_popup_open(f.popup_a));
  EXPECT_TRUE(f.ctx.is_popup_open(f.popup_b));
  // One more frame, so the layers counted below come from a frame drawn entirely after the switch.
  f.frame();
  int popup_layers = 0;
  for (const auto& l : f.ctx.layers())
    if (l.id.order == gui_core::Order::Foreground) ++popup_layers;
  EXPECT_EQ(popup_layers, 1);
  f.click({f.other.rect.min.x + 60, f.other.rect.max.y + 4 + 5 + 30 + 14});
  EXPECT_EQ(f.other_current, 1u);
  EXPECT_EQ(f.current, 0u);
}

TEST(Select, ArrowsMoveOverEnabledOptionsAndEnterCloses) {
  Fixture f;
  f.options[1].enabled = false;
  f.open_popup();
  struct Step {
    Key key;
    std::size_t expected;
  };
  // With option 1 disabled the enabled indices are 0, 2 and 3: three presses down give 2, 3 and a
  // wrap to 0, and three up walk the same ring backwards.
  for (const Step& st : {Step{Key::ArrowDown, 2}, Step{Key::ArrowDown, 3}, Step{Key::ArrowDown, 0},
                         Step{Key::ArrowUp, 3}, Step{Key::ArrowUp, 2}, Step{Key::ArrowUp, 0}}) {
    f.frame({key(st.key)});
    EXPECT_EQ(f.current, st.expected) << static_cast<int>(st.key);
    EXPECT_TRUE(f.last.changed);
    EXPECT_TRUE(f.open()) << "arrows keep the popup open";
  }
  f.frame({key(Key::ArrowDown)});
  f.frame({key(Key::Enter)});
  // Enter keeps what the arrow already selected; it closes the popup without moving on.
  EXPECT_EQ(f.current, 2u);
  EXPECT_FALSE(f.open());
  f.frame({key(Key::Enter)});
  EXPECT_TRUE(f.open()) << "Enter on the focused trigger opens it again";
}

TEST(Select, KeyboardActivationOfTheTriggerTogglesThePopup) {
  // No search field is shown here, so focus stays on the trigger and the same key closes the popup
  // and then opens it again.
  for (const Key k : {Key::Space, Key::Enter}) {
    Fixture f;
    f.open_popup();
    f.frame({key(k)});
    EXPECT_FALSE(f.open()) << static_cast<int>(k);
    EXPECT_EQ(f.current, 0u);
    EXPECT_FALSE(f.last.changed);
    f.frame({key(k)});
    EXPECT_TRUE(f.open()) << static_cast<int>(k);
  }
}

// When the current option is filtered out, ArrowDown and Enter take the first remaining row and
// ArrowUp the last: with "c" the rows are 0, 2 and 3, so from 1 they give 0, 0 and 3. A current
// option still in the list is the starting point, so from 2 ArrowDown gives 3. With no matches the
// keys leave the choice alone.
TEST(Select, KeysOverTheFilteredList) {
  struct Case {
    std::string_view typed;
    std::optional<std::size_t> current;
    Key key;
    std::optional<std::size_t> expected;
  };
  // "c" keeps Kick, Closed hat and Crash.
  const Case cases[] = {
      {"c", 1, Key::ArrowDown, 0},  {"c", 1, Key::ArrowUp, 3},    {"c", 1, Key::Enter, 0},
      {"c", 2, Key::ArrowDown, 3},  {"c", std::nullopt, Key::Enter, 0}, {"CR", 0, Key::Enter, 3},
      {"zz", 1, Key::Enter, 1},     {"zz", 1, Key::ArrowDown, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.with_query = true;
    f.query = "left over";
    f.current = c.current;
    f.open_popup();
    EXPECT_EQ(f.query, "") << "opening empties the query";
    f.frame({gui_core::TextEvent{std::string(c.typed)}});
    EXPECT_EQ(f.query, c.typed) << "the search field took focus on opening";
    f.frame({key(c.key)});
    EXPECT_EQ(f.current, c.expected) << c.typed << " " << static_cast<int>(c.key);
  }
}

// Case is ignored beyond ASCII: a small e-acute finds the capital one, and small Cyrillic letters
// find a capitalised word. The second entry is labelled "OH", so "hi-HAT" can match it just
// through its other text.
TEST(Select, FilterMatchesLabelThenDescriptionIgnoringCase) {
  std::vector<SelectOption> v = {{std::nullopt, "\u00c9tude", kNoIcon, true},
                                 {"Open hi-hat", "OH", kNoIcon, true},
                                 {std::nullopt, "\u0420\u0430\u0431\u043e\u0442\u0430", kNoIcon, true}};
  EXPECT_EQ(select::filter(v, ""), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(select::filter(v, "\u00e9t"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(select::filter(v, "hi-HAT"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(select::filter(v, "\u0440\u0430\u0431"), (std::vector<std::size_t>{2}));
  EXPECT_TRUE(select::filter(v, "x").empty());
}

TEST(Select, FilterKeepsMalformedBytesAsTheyAre) {
  // A lone lead byte, a stray continuation byte and a cut-off sequence.
  std::vector<SelectOption> v = {{std::nullopt, "K\xFF" "ck", kNoIcon, true},
                                 {std::nullopt, "Sn\x80re", kNoIcon, true},
                                 {std::nullopt, "Caf\xC3", kNoIcon, true}};
  // The literals with \xFF are split because a hex escape swallows all hex digits after it, and
  // the c or C that follows would count as one.
  struct Case {
    std::string_view query;
    std::vector<std::size_t> kept;
  };
  // Letters around a malformed byte still match in either case, while the byte itself has to be
  // identical. The \xFE row proves that: if malformed bytes were all turned into one replacement
  // character, it would match all three options.
  const Case cases[] = {
      {"k\xFF" "CK", {0}},
      {"\x80R", {1}},
      {"caf\xC3", {2}},
      {"\xC3", {2}},
      {"\xFE", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(select::filter(v, c.query), c.kept) << c.query;
}

using test_support::painted_text;

TEST(Select, NoMatchShowsTheEmptyTextInTheActiveLanguage) {
  Fixture f;
  i18n::store_active_language(f.ctx, CatalogLanguage::De);
  f.with_query = true;
  f.open_popup();
  f.frame({gui_core::TextEvent{"qqq"}});
  f.frame();
  // The expected text is looked up in the catalog, so rewording the translation doesn't break the
  // test.
  EXPECT_TRUE(painted_text(f.ctx, i18n::kit_text(CatalogLanguage::De, "select.empty")));
}

TEST(Select, EmptyListShowsThePromptAndEnterDoesNothing) {
  Fixture f;
  f.options.clear();
  f.current.reset();
  // The popup's search field holds focus, so Enter reaches the popup and
  // not the trigger (whose activation would toggle the popup).
  f.with_query = true;
  f.open_popup();
  EXPECT_TRUE(painted_text(f.ctx, i18n::kit_text(CatalogLanguage::En, "select.prompt")));
  f.frame({key(Key::Enter)});
  EXPECT_EQ(f.current, std::nullopt);
  EXPECT_TRUE(f.open());
}

TEST(Select, ShowIndexClampsAndWritesBack) {
  Context ctx;
  Script s{ctx};
  const auto options = kit_pieces();
  // Past the end of the four options, so the index is clamped to 3. The correction is reported as
  // a change although no input took place, which lets the caller store it.
  std::size_t index = 9;
  gui_core::Response r;
  s.idle([&](Ui& root) {
    SelectOptions o;
    o.id = gui_core::Id::from_str("speed");
    r = select::show_index(root, o, index, options);
  });
  EXPECT_EQ(index, 3u);
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(painted_text(ctx, "Crash"));
}

TEST(Select, DisabledOptionsIgnoreClicks) {
  Fixture f;
  f.options[2].enabled = false;
  f.open_popup();
  f.click(f.row_center(2));
  EXPECT_EQ(f.current, 0u);
  // A click on a disabled row is ignored completely: it neither chooses nor closes.
  EXPECT_TRUE(f.open());
}

// Rectangles of the trigger's border stroke.
std::vector<gui_core::RectShape> strokes_on(const Context& ctx, Rect r) {
  // Filled in paint order, so back() is the stroke drawn last, which is the one the border test
  // reads.
  std::vector<gui_core::RectShape> out;
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
    for (const auto& sh : shapes)
      if (const auto* rs = std::get_if<gui_core::RectShape>(&sh.kind);
          rs != nullptr && rs->rect == r && rs->stroke.width > 0.0f && rs->stroke_kind == gui_core::StrokeKind::Inside)
        out.push_back(*rs);
  return out;
}

// The wide accent stroke needs the trigger to have focus and the window to have input focus;
// whether the popup is open makes no difference to its width. So it goes 1, 1.5 open, 1.5 after
// Escape, and back to 1 when the window loses focus.
TEST(Select, TriggerBorderAndRingFollowFocusOpenAndWindowFocus) {
  Fixture f;
  const Theme t = theme::for_ctx(f.ctx);
  f.frame();
  auto border = strokes_on(f.ctx, f.last.rect);
  ASSERT_FALSE(border.empty());
  EXPECT_FLOAT_EQ(border.back().stroke.width, 1.0f);
  f.open_popup();
  border = strokes_on(f.ctx, f.last.rect);
  EXPECT_FLOAT_EQ(border.back().stroke.width, 1.5f);
  EXPECT_EQ(border.back().stroke.color, t.accent);
  f.frame({key(Key::Escape)});
  border = strokes_on(f.ctx, f.last.rect);
  EXPECT_FLOAT_EQ(border.back().stroke.width, 1.5f) << "closed, still focused";
  f.frame({gui_core::WindowFocusEvent{false}});
  border = strokes_on(f.ctx, f.last.rect);
  EXPECT_FLOAT_EQ(border.back().stroke.width, 1.0f) << "no ring while the window has no input focus";
}

TEST(Select, TriggerTextIsCutBeforeTheChevron) {
  Fixture f;
  f.options[0].label = "A label much too long for a trigger of this width";
  f.o.width = 120;
  f.frame();
  // The trigger's text is found by its full label, so it is cut by the clip rectangle and not
  // shortened. At a width of 120 the label shows in 120 - 10 - 26 = 84 points.
  for (const auto& [layer, shapes] : f.ctx.shapes_in_paint_order())
    for (const auto& sh : shapes)
      if (const auto* t = std::get_if<gui_core::TextShape>(&sh.kind); t != nullptr && t->galley->text == f.options[0].label) {
        EXPECT_FLOAT_EQ(sh.clip.max.x, f.last.rect.max.x - 26);
        EXPECT_FLOAT_EQ(t->pos.x, f.last.rect.min.x + 10);
      }
}

// Row backgrounds on the popup layer (radius 6): the current row's tint, and
// the hovered or focused row's fill.
std::vector<Rect> row_fills(const Context& ctx) {
  std::vector<Rect> out;
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order()) {
    // The trigger and the rest of the page lie on other layers, so this and the radius pick out
    // the row fills.
    if (layer.order != gui_core::Order::Foreground) continue;
    for (const auto& sh : shapes)
      if (const auto* rs = std::get_if<gui_core::RectShape>(&sh.kind);
          rs != nullptr && rs->radius == gui_core::CornerRadius::same(6))
        out.push_back(rs->rect);
  }
  return out;
}

TEST(Select, RowsStackTwoApartWithTheirHeightsAndTheCheckOnTheCurrent) {
  Fixture f;
  f.options[1].description = "Centre of the head";
  f.current = 1;
  f.open_popup();
  const float top = f.last.rect.max.y + 4 + 5;
  const std::vector<Rect> fills = row_fills(f.ctx);
  // The pointer still rests on the trigger, so no row is hovered and the tint of the current row
  // is the one fill.
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_FLOAT_EQ(fills[0].min.y, top + 30) << "after one 28-point row and a 2-point gap";
  EXPECT_FLOAT_EQ(fills[0].height(), 40) << "a row with a description";
  // row_center assumes 28-point rows, so the place is worked out here: 30 for row 0 with its gap,
  // 42 for the 40-point row with its gap, and 14 to the middle of row 2.
  f.click({f.row_center(0).x, top + 30 + 42 + 14});
  EXPECT_EQ(f.current, 2u) << "the row after the tall one";
}

TEST(Select, ArrowsScrollTheNewCurrentRowIntoView) {
  Fixture f;
  f.options.clear();
  for (int i = 0; i < 20; ++i) f.options.push_back({std::nullopt, "Row " + std::to_string(i), kNoIcon, true});
  f.open_popup();
  const float view_top = f.last.rect.max.y + 4 + 5;
  // The twenty rows need 20 * 28 + 19 * 2 = 598 points, far more than the 256 in view. Showing row
  // 19 at the bottom therefore means scrolling by 342, and wrapping back to row 0 means scrolling
  // to 0.
  const float view_bottom = view_top + 256;
  f.frame({key(Key::ArrowUp)});
  EXPECT_EQ(f.current, 19u) << "from the first row up wraps to the last";
  // The key frame changes the current row; the positions are read after one more frame, when the
  // scrolling shows in the painted rows.
  f.frame();
  auto rows = row_fills(f.ctx);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0].max.y, view_bottom, 0.5f) << "the last row is scrolled just into view";
  f.frame({key(Key::ArrowDown)});
  f.frame();
  rows = row_fills(f.ctx);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0].min.y, view_top, 0.5f) << "back to the first row at the top";
}

TEST(Select, ARowTooLongForItsSpaceShowsItsTextAsHoverText) {
  const std::string long_label = "Sixteenth-note triplets with a ghost note on every third";
  for (const bool too_long : {true, false}) {
    Fixture f;
    f.options[0] = {"Swung", too_long ? long_label : "Kick", kNoIcon, true};
    f.open_popup();
    const Vec2 row{f.last.rect.min.x + 60, f.last.rect.max.y + 4 + 5 + 20};
    f.frame({move(row)});
    // Four frames of 0.3 let 1.2 seconds pass with the pointer at rest, enough for hover text to
    // appear.
    f.s.step = 0.3;
    for (int i = 0; i < 4; ++i) f.frame();
    // Stays empty when nothing is painted on the tooltip layer, which is the expected result for
    // the short label even though that row has a second line too.
    std::string shown;
    for (const auto& [layer, shapes] : f.ctx.shapes_in_paint_order())
      if (layer.order == gui_core::Order::Tooltip)
        for (const auto& sh : shapes)
          if (const auto* t = std::get_if<gui_core::TextShape>(&sh.kind)) shown = t->galley->text;
    EXPECT_EQ(shown, too_long ? long_label + "\nSwung" : "") << too_long;
  }
}

}  // namespace
}  // namespace arvel_kit
