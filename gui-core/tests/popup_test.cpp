// The popup chain and the popups over it, on a headless context that runs
// two passes per frame: popups open together above one another and close
// by the shared rules (a press inside the chain keeps them, a press
// elsewhere closes them, Escape the topmost, a chosen row the chain).

#include <gtest/gtest.h>

#include "gui_core/headless.hpp"
#include "gui_core/popup.hpp"

namespace gui_core {
namespace {

using headless::key;
using headless::move;
using headless::press;
using headless::release;
using headless::Script;

// The second pass lets a popup that was measured in the first be placed and shown in the same
// frame.
ContextOptions two_passes() {
  ContextOptions o;
  o.pass_limit = 2;
  return o;
}

TEST(PopupChain, PopupsOpenAboveOneAnotherAndCloseWithTheirParent) {
  Context ctx;
  const Id menu = Id::from_str("menu");
  const Id sub = Id::from_str("sub");
  const Id subsub = Id::from_str("subsub");
  const Id other_sub = Id::from_str("other-sub");
  const Id context = Id::from_str("context");
  // Spells the open popups as letters in the fixed order of this list, not in the order of the
  // chain. That is why "SC" below stands for a chain that has the context popup at its root.
  auto open = [&] {
    std::string out;
    for (Id id : {menu, sub, subsub, other_sub, context})
      if (ctx.is_popup_open(id)) out += id == menu ? "M" : id == sub ? "S" : id == subsub ? "s" : id == other_sub ? "O" : "C";
    return out;
  };

  ctx.open_popup(menu);
  ctx.open_popup(sub, menu);
  ctx.open_popup(subsub, sub);
  EXPECT_EQ(open(), "MSs") << "a menu, its submenu and the submenu's own";
  EXPECT_EQ(ctx.topmost_popup(), subsub);
  EXPECT_EQ(ctx.popup_chain_root(subsub), menu);
  EXPECT_TRUE(ctx.in_popup_chain(menu, {Order::Foreground, subsub}));
  EXPECT_FALSE(ctx.in_popup_chain(sub, {Order::Foreground, menu})) << "the parent is not inside its child";

  ctx.open_popup(sub, menu);
  EXPECT_EQ(open(), "MSs") << "opening it again keeps what lies above it";
  // Accepting this would make the chain a loop without a root, so the call has to leave everything
  // as it is.
  ctx.open_popup(menu, subsub);
  EXPECT_EQ(open(), "MSs") << "a popup cannot open above its own child";

  ctx.open_popup(other_sub, menu);
  EXPECT_EQ(open(), "MO") << "one child per popup: the other submenu replaces the first with its own";
  ctx.open_popup(sub, menu);
  ctx.open_popup(subsub, sub);
  ctx.close_popup(sub);
  EXPECT_EQ(open(), "M") << "closing a popup closes what was opened above it";
  EXPECT_EQ(ctx.topmost_popup(), menu);

  // The parent named here is closed, so the popup starts a new chain and the menu's chain goes
  // away with it.
  ctx.open_popup(sub, context);
  EXPECT_EQ(open(), "S") << "above a popup that is not open: a chain of its own";
  ctx.open_popup(context);
  ctx.open_popup(sub, context);
  EXPECT_EQ(open(), "SC");
  EXPECT_EQ(ctx.popup_chain_root(sub), context);
  ctx.open_popup(menu);
  EXPECT_EQ(open(), "M") << "a new chain closes the other";
}

// A button with a popover; the popover holds a row that closes the chain,
// a row whose secondary click opens a menu at the pointer, and that menu
// holds a row that closes the chain.
struct Popovers {
  Context ctx{two_passes()};
  Script s{ctx};
  const Id popover_id = Id::from_str("popover");
  const Id context_id = Id::from_str("context");
  Response anchor;
  Response choose;
  Response owner;
  Response context_row;
  std::optional<Rect> popover_frame;
  std::optional<Rect> context_frame;
  // Counts chosen rows over both passes of a frame, so a click that was acted on twice would show
  // up as 2.
  int chosen = 0;

  void draw(Ui& root) {
    anchor = root.interact({{20, 20}, {120, 50}}, Id::from_str("anchor"), Sense::clicks());
    popover_frame = popup::popover(root, anchor, popover_id, 200, [&](Ui& body) {
      choose = body.allocate_with_id(Id::from_str("choose"), {200, 30}, Sense::clicks());
      if (choose.clicked) {
        ++chosen;
        popup::close_chain(body);
      }
      owner = body.allocate_with_id(Id::from_str("owner"), {200, 30}, Sense::clicks());
      if (owner.secondary_clicked) popup::open_at_pointer(body, context_id);
      body.allocate({200, 40}, Sense::hover());  // room that is nobody's
      // The menu is drawn from within the popover's body and opened through that same Ui, which
      // puts it above the popover in the chain instead of replacing it. The id passed last is the
      // widget that gets the focus back when Escape closes the menu.
      context_frame = popup::show(body, context_id, 150, [&](Ui& menu) {
        context_row = menu.allocate_with_id(Id::from_str("context-row"), {150, 30}, Sense::clicks());
        if (context_row.clicked) {
          ++chosen;
          popup::close_chain(menu);
        }
        // Space that reacts to no click, so a press there tests the chain's rules and not a row.
        menu.allocate({150, 30}, Sense::hover());
      }, owner.id);
    });
  }
  FrameOutput frame(std::vector<Event> events = {}) {
    return s.frame(std::move(events), [this](Ui& root) { draw(root); });
  }
  // Move, press and release each get a frame of their own. Responses are overwritten by every
  // draw, so after this call they describe the frame of the release.
  void click(Vec2 at, PointerButton b = PointerButton::Primary) {
    frame({move(at)});
    frame({press(at, b)});
    frame({release(at, b)});
  }
  // Opens the popover with a click on its button and the menu with a secondary click on a row in
  // it. A failed ASSERT leaves only this helper, so a caller that relies on both being open has to
  // check again.
  void open_both() {
    frame();
    click(anchor.rect.center());
    ASSERT_TRUE(ctx.is_popup_open(popover_id));
    // The menu's corner goes to the pointer, to the right of the row's centre, so the left part of
    // the popover stays uncovered for presses.
    click(owner.rect.center() + Vec2{40, 0}, PointerButton::Secondary);
    ASSERT_TRUE(ctx.is_popup_open(context_id));
    frame();
  }
  std::string open() const {
    return std::string(ctx.is_popup_open(popover_id) ? "P" : "") + (ctx.is_popup_open(context_id) ? "C" : "");
  }
};

TEST(Popover, TogglesOnItsButtonAndShowsMeasuredBelowIt) {
  Popovers f;
  f.frame();
  f.frame({move(f.anchor.rect.center()), press(f.anchor.rect.center())});
  const FrameOutput opened = f.frame({release(f.anchor.rect.center())});
  EXPECT_EQ(f.open(), "P");
  ASSERT_TRUE(f.popover_frame.has_value());
  EXPECT_EQ(opened.passes, 2u) << "the measuring pass is repeated";
  EXPECT_EQ(f.popover_frame->min, (Vec2{20, 54})) << "below the button";
  EXPECT_TRUE(f.choose.rect.intersect(f.ctx.screen_rect()).is_positive());
  // Having shapes in the layer is not enough, because a popup that is only being measured is not
  // visible. A shape with a positive clip is what shows that it can be seen.
  bool shown = false;
  for (const auto& [layer, shapes] : f.ctx.shapes_in_paint_order())
    if (layer.id == f.popover_id)
      for (const Shape& sh : shapes) shown = shown || sh.clip.is_positive();
  EXPECT_TRUE(shown) << "the frame of the click already shows it";

  // This press falls outside the popover, where a press closes it. The click that completes on the
  // button must then not open it again.
  f.click(f.anchor.rect.center());
  EXPECT_EQ(f.open(), "") << "the button closes it again";
  ASSERT_EQ(f.ctx.focused(), f.anchor.id);
  f.frame({key(Key::Enter)});
  EXPECT_EQ(f.open(), "P") << "Enter on the focused button opens it";
  f.frame({key(Key::Space)});
  EXPECT_EQ(f.open(), "") << "and Space closes it";
}

TEST(Popover, WithOnePassPerFrameTheNextFrameShowsIt) {
  ContextOptions one;
  one.pass_limit = 1;
  Context ctx(one);
  Script s{ctx};
  const Id id = Id::from_str("popover");
  Response anchor;
  std::optional<Rect> frame;
  auto ui = [&](Ui& root) {
    anchor = root.interact({{20, 20}, {120, 50}}, Id::from_str("anchor"), Sense::clicks());
    frame = popup::popover(root, anchor, id, 100, [](Ui& body) { body.allocate({100, 30}, Sense::hover()); });
  };
  s.frame({move({50, 30})}, ui);
  s.frame({press({50, 30})}, ui);
  const FrameOutput clicked = s.frame({release({50, 30})}, ui);
  EXPECT_EQ(clicked.passes, 1u);
  // The single pass was spent on measuring, so a delay of zero asks for the next frame at once;
  // without it the popup would stay unseen until some other event came.
  EXPECT_EQ(clicked.repaint_after, 0.0) << "measured unseen, so another frame must come";
  s.frame({}, ui);
  bool shown = false;
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
    if (layer.id == id)
      for (const Shape& sh : shapes) shown = shown || sh.clip.is_positive();
  EXPECT_TRUE(shown);
}

TEST(Popover, ClosesByTheRulesOfTheChain) {
  struct Case {
    const char* name;
    std::function<void(Popovers&)> act;
    const char* open;
    int chosen = 0;
  };
  const std::vector<Case> cases = {
      {"a press inside the popover keeps it, not the menu above it",
       [](Popovers& f) { f.click({f.popover_frame->min.x + 10, f.popover_frame->max.y - 10}); }, "P"},
      {"a press inside the menu above it keeps both",
       [](Popovers& f) { f.click(f.context_frame->max - Vec2{10, 10}); }, "PC"},
      {"a press elsewhere closes both", [](Popovers& f) { f.click({700, 500}); }, ""},
      {"a secondary press elsewhere too", [](Popovers& f) { f.click({700, 500}, PointerButton::Secondary); }, ""},
      {"Escape closes the topmost", [](Popovers& f) { f.frame({key(Key::Escape)}); }, "P"},
      {"a second Escape the next", [](Popovers& f) {
         // Each Escape gets a frame of its own and closes one popup, first the menu and then the
         // popover.
         f.frame({key(Key::Escape)});
         f.frame({key(Key::Escape)});
       }, ""},
      {"a row of the menu closes the chain", [](Popovers& f) { f.click(f.context_row.rect.center()); }, "", 1},
      {"a row of the popover too", [](Popovers& f) {
         f.frame({key(Key::Escape)});
         f.click(f.choose.rect.center());
       }, "", 1},
  };
  // Every case starts from a new set of popups, so none depends on what an earlier one closed or
  // counted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Popovers f;
    f.open_both();
    ASSERT_EQ(f.open(), "PC");
    c.act(f);
    EXPECT_EQ(f.open(), c.open);
    EXPECT_EQ(f.chosen, c.chosen);
  }
}

TEST(Popover, EscapeGivesTheFocusBackToTheOpener) {
  Popovers f;
  f.open_both();
  // Each popup returns the focus to what opened it: the menu to the row in the popover, then the
  // popover to its button.
  f.frame({key(Key::Escape)});
  EXPECT_EQ(f.ctx.focused(), f.owner.id);
  f.frame({key(Key::Escape)});
  EXPECT_EQ(f.ctx.focused(), f.anchor.id);
}

TEST(PopupAtPointer, OpensThereAndStaysInsideTheWindow) {
  struct Case {
    Vec2 pointer;
    Vec2 corner;
  };
  const Case cases[] = {
      {{300, 200}, {300, 200}},
      {{790, 200}, {800 - 162, 200}},  // 150 wide content in 6-point margins
      {{300, 590}, {300, 600 - 42}},   // one 30-point row
  };
  // The popup is 150 + 2 * 6 = 162 wide and 30 + 2 * 6 = 42 high in a window of 800 by 600. Opened
  // at x = 790 it would reach 952, so it moves left to 638, while the other coordinate stays at
  // the pointer.
  for (const Case& c : cases) {
    Context ctx(two_passes());
    Script s{ctx};
    const Id id = Id::from_str("context");
    std::optional<Rect> frame;
    auto ui = [&](Ui& root) {
      const Response area = root.interact(ctx.screen_rect(), Id::from_str("score"), Sense::clicks());
      if (area.secondary_clicked) popup::open_at_pointer(root, id);
      frame = popup::show(root, id, 150, [](Ui& menu) { menu.allocate({150, 30}, Sense::hover()); });
    };
    s.frame({move(c.pointer)}, ui);
    s.frame({press(c.pointer, PointerButton::Secondary)}, ui);
    s.frame({release(c.pointer, PointerButton::Secondary)}, ui);
    ASSERT_TRUE(frame.has_value()) << c.pointer.x;
    EXPECT_EQ(frame->min, c.corner) << c.pointer.x << "," << c.pointer.y;
  }
}

// The popup opens while the press is still being handled, and a press elsewhere is what closes
// popups. The press that opened it must not count as one, in the second pass or on release.
TEST(PopupAtPointer, ThePressThatOpensItDoesNotCloseIt) {
  Context ctx(two_passes());
  Script s{ctx};
  const Id id = Id::from_str("context");
  auto ui = [&](Ui& root) {
    // A long touch or a press opens it in the pass of the press itself.
    const Response area = root.interact(ctx.screen_rect(), Id::from_str("score"), Sense::clicks());
    if (area.pressed) popup::open_at_pointer(root, id);
    popup::show(root, id, 100, [](Ui& menu) { menu.allocate({100, 30}, Sense::hover()); });
  };
  s.frame({move({300, 300})}, ui);
  s.frame({press({300, 300})}, ui);
  EXPECT_TRUE(ctx.is_popup_open(id));
  s.frame({release({300, 300})}, ui);
  EXPECT_TRUE(ctx.is_popup_open(id));
}

TEST(PopupChain, AChildItsOwnerNoLongerDrawsCloses) {
  Context ctx(two_passes());
  Script s{ctx};
  const Id menu = Id::from_str("menu");
  const Id sub = Id::from_str("sub");
  bool draw_sub = true;
  auto ui = [&](Ui&) {
    ctx.show_area(menu, Order::Foreground, {0, 0}, [&](Ui& m) {
      m.allocate({100, 100}, Sense::hover());
      if (draw_sub) ctx.show_area(sub, Order::Foreground, {100, 0}, [](Ui& x) { x.allocate({50, 50}, Sense::hover()); });
    });
  };
  ctx.open_popup(menu);
  ctx.open_popup(sub, menu);
  s.idle(ui);
  EXPECT_EQ(ctx.topmost_popup(), sub);
  // From here the menu's closure runs without drawing the submenu, and nothing closes it
  // explicitly. The context has to notice that an open popup was not drawn and drop it, while the
  // menu below stays open.
  draw_sub = false;
  s.idle(ui);
  EXPECT_EQ(ctx.topmost_popup(), menu) << "left open unseen, it would take the menu's Escape";
  EXPECT_TRUE(ctx.is_popup_open(menu));
}

}  // namespace
}  // namespace gui_core
