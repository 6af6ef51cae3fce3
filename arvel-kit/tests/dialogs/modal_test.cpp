// The generic modal on a headless window: its usable rectangle and limits,
// the armed press/release machine of the scrim, the backdrop that keeps
// clicks and double-clicks from the views beneath, Escape, the measure pass
// and the footer reserve.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "../components/kit_frame.hpp"
#include "arvel_kit/components/modal/paint.hpp"
#include "arvel_kit/components/modal/widget.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "workspace.hpp"

namespace arvel_kit {
namespace {

using gui_core::Event;
using gui_core::Key;
using gui_core::Rect;
using gui_core::Sense;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;

// Covers the pure size functions. A small window takes precedence over the minimum sizes of the
// card, while the viewport itself keeps a minimum height even when the window is lower than that.
TEST(ModalLimits, UsableRectangleCardSizeAndBodyLimit) {
  testing::KitFrame f;
  f.script.screen = {1000, 700};
  f.idle([](Ui&) {});
  // A roomy window loses 12 points at each side and 8 at the top and bottom.
  EXPECT_EQ(modal::viewport_rect(f.ctx), (Rect{{12, 8}, {988, 692}}));
  f.script.screen = {60, 20};
  f.idle([](Ui&) {});
  const Rect tiny = modal::viewport_rect(f.ctx);
  // In a window 60 wide the side inset shrinks to 6, which leaves 60 - 12 = 48. The 32-point
  // height is then more than the window's own 20.
  EXPECT_FLOAT_EQ(tiny.min.x, 6.0f);
  EXPECT_FLOAT_EQ(tiny.width(), 48.0f);
  EXPECT_FLOAT_EQ(tiny.height(), 32.0f) << "never less than 32 high";

  EXPECT_FLOAT_EQ(modal::card_limits({300, 500}, 440, std::nullopt).x, 300.0f);
  EXPECT_FLOAT_EQ(modal::card_limits({300, 500}, 100, std::nullopt).x, 180.0f);
  EXPECT_FLOAT_EQ(modal::card_limits({150, 500}, 100, std::nullopt).x, 150.0f);
  // A width that is not a number falls back to the full width available.
  EXPECT_FLOAT_EQ(modal::card_limits({300, 500}, std::numeric_limits<float>::quiet_NaN(), 50.0f).x, 300.0f);
  // A height limit of 50 is raised to 120, and the next line shows that a viewport 100 high still
  // caps it at 100.
  EXPECT_FLOAT_EQ(modal::card_limits({300, 500}, 100, 50.0f).y, 120.0f);
  EXPECT_FLOAT_EQ(modal::card_limits({300, 100}, 100, 50.0f).y, 100.0f);
  EXPECT_FLOAT_EQ(modal::body_height_limit(500, 61, 0, false), 500 - 61 - 39);
  EXPECT_FLOAT_EQ(modal::body_height_limit(500, 61, 54, true), 500 - 61 - 87);
  // 80 - 61 - 87 would be -68, so the limit stops at zero and never turns negative.
  EXPECT_FLOAT_EQ(modal::body_height_limit(80, 61, 54, true), 0.0f);
}

// A modal over a counting workspace, with an optional toast drawn above it.
struct ModalFixture {
  testing::KitFrame f{Appearance::Dark, true};
  ModalOptions o;
  bool shown = true;
  bool toast = false;
  bool with_footer = false;
  float footer_row = 28.0f;
  // The response of the latest pass that showed the modal. It keeps its old value while shown is
  // false, so read it before hiding the modal.
  ModalResponse last;
  testing::Workspace beneath;
  int toast_clicks = 0;
  // Lies beside the card: a card 360 wide centred on x = 400 ends at 580, and the toast starts at
  // 600. A press on it is therefore outside the card but not on the scrim.
  static constexpr Rect kToast{{600, 520}, {780, 580}};

  ModalFixture() {
    o.id = gui_core::Id::from_str("tempo");
    o.title = "Tempo and metre";
    o.close_label = "Close";
    o.width = 360.0f;
  }
  // Draws one frame in a fixed order: workspace, modal, toast. The closure runs again for a
  // repeated pass, so last ends up with the result of the final one.
  gui_core::FrameOutput& frame(std::vector<Event> events = {}) {
    return f.frame(std::move(events), [&](Ui& root) {
      beneath.draw(root);
      if (shown) {
        auto body = [](Ui& b) { b.allocate({100, 80}, Sense::hover()); };
        auto footer = [&](Ui& b) { b.allocate({100, footer_row}, Sense::hover()); };
        last = with_footer ? modal::show(f.ctx, o, body, footer) : modal::show(f.ctx, o, body);
      }
      if (toast) {
        f.ctx.show_area(gui_core::Id::from_str("toast"), gui_core::Order::Foreground, kToast.min, [&](Ui& area) {
          toast_clicks += area.allocate(kToast.size(), Sense::clicks()).clicked ? 1 : 0;
        });
      }
    });
  }
  // The first frame gives the modal a size, the second places it by that size. Tests that aim at
  // last.rect need both.
  void settle() {
    frame();
    frame();
  }
};

TEST(Modal, TheCardIsCentredAndSettles) {
  ModalFixture m;
  m.o.tone = Tone::Info;
  m.o.subtitle = "Beats per minute";
  m.settle();
  EXPECT_FLOAT_EQ(m.last.rect.width(), 360.0f);
  EXPECT_NEAR(m.last.rect.center().x, 400.0f, 0.5f);
  EXPECT_NEAR(m.last.rect.center().y, 300.0f, 0.5f);
  // Once settled, the modal must not request further frames, or the program would keep repainting
  // while idle.
  EXPECT_FALSE(m.frame().repaint_after);
}

// A dismissal needs both halves of the click on the scrim: the press arms it, and the release
// counts only if it is armed and also lands on the scrim. The cases pair each half with a wrong
// place in turn.
TEST(Modal, ScrimDismissesOnAPressAndReleaseOutsideTheCardOnly) {
  enum class At { Outside, Card, Toast, FarOutside };
  struct Step {
    bool press;  // else a release
    At at;
  };
  struct Case {
    const char* what;
    // The outer list holds frames, the inner one the steps within a frame, so a click can be
    // spread over two frames or packed into one.
    std::vector<std::vector<Step>> frames;
    bool allowed;
    bool dismissed;
  };
  const Case cases[] = {
      {"press outside, release outside", {{{true, At::Outside}}, {{false, At::Outside}}}, true, true},
      {"one click outside in one frame", {{{true, At::Outside}, {false, At::Outside}}}, true, true},
      {"press outside, drag, release far outside", {{{true, At::Outside}}, {{false, At::FarOutside}}}, true, true},
      {"press outside, release on the card", {{{true, At::Outside}}, {{false, At::Card}}}, true, false},
      {"press on the card, release outside", {{{true, At::Card}}, {{false, At::FarOutside}}}, true, false},
      {"press on a toast, release outside", {{{true, At::Toast}}, {{false, At::Outside}}}, true, false},
      {"click outside, not allowed", {{{true, At::Outside}}, {{false, At::Outside}}}, false, false},
  };
  for (const Case& c : cases) {
    ModalFixture m;
    // The toast is present in every case, which also shows that it does not disturb ordinary
    // clicks on the scrim.
    m.toast = true;
    m.o.close_on_click_outside = c.allowed;
    m.settle();
    const Rect card = m.last.rect;
    // Points are taken relative to the settled card, so the cases do not depend on its exact size.
    auto where = [&](At at) -> Vec2 {
      switch (at) {
        case At::Outside: return {card.min.x - 30.0f, card.min.y - 30.0f};
        case At::Card: return card.center();
        case At::Toast: return ModalFixture::kToast.center();
        case At::FarOutside: return {card.max.x + 60.0f, card.min.y - 10.0f};
      }
      return {};
    };
    bool dismissed = false;
    for (const auto& steps : c.frames) {
      std::vector<Event> events;
      for (const Step& s : steps) {
        // The pointer moves first, so that the press or release happens with the pointer already
        // at that place.
        events.push_back(move(where(s.at)));
        events.push_back(s.press ? press(where(s.at)) : release(where(s.at)));
      }
      m.frame(std::move(events));
      // Collected over all frames, because the next frame overwrites last and a dismissal reported
      // early would be lost.
      dismissed = dismissed || m.last.dismissed;
    }
    EXPECT_EQ(dismissed, c.dismissed) << c.what;
    // Holds for the dismissing cases too: the click that closes the modal must not also act on the
    // workspace.
    EXPECT_EQ(m.beneath.total(), 0) << c.what;
    EXPECT_FALSE(modal::load_scrim_armed(m.f.ctx, m.o.id)) << c.what << ": the release disarms";
  }
}

// The first half keeps a modal open that does not close on outside clicks and sends it a
// double-click and a drag. The second half lets the first click close the modal and sends the
// second click to the workspace.
TEST(Modal, NoClickOrDoubleClickOutsideReachesTheViewsBeneath) {
  ModalFixture m;
  m.o.close_on_click_outside = false;
  m.settle();
  const Vec2 out{40, 40};
  const std::vector<Event> click{move(out), press(out), release(out)};
  m.frame(click);
  m.frame(click);  // within the double-click time
  // Press, move and release come in separate frames, so a workspace that received the press would
  // see a drag.
  m.frame({press(out)});
  m.frame({move({300, 60})});
  m.frame({release({300, 60})});
  EXPECT_EQ(m.beneath.clicks, 0);
  EXPECT_EQ(m.beneath.double_clicks, 0) << "a double-click outside must not add a hit beneath";
  EXPECT_EQ(m.beneath.drags, 0);
  EXPECT_FALSE(m.last.dismissed);

  ModalFixture closing;
  closing.settle();
  closing.frame(click);
  EXPECT_TRUE(closing.last.dismissed);
  closing.shown = false;  // the caller closes it; the second click of the pair lands on the workspace
  closing.frame(click);
  // Only double-clicks are checked here: the second click may reach the workspace, but must not be
  // joined with the one that closed the modal.
  EXPECT_EQ(closing.beneath.double_clicks, 0);
}

// The click arrives in the very first frame, before the modal has been settled, so there is no
// known card yet to tell inside from outside.
TEST(Modal, AClickInTheFirstPassNeverDismisses) {
  ModalFixture m;
  m.frame({move({20, 20}), press({20, 20}), release({20, 20})});
  EXPECT_FALSE(m.last.dismissed);
}

TEST(Modal, EscapeClosesOnlyThePopupWhileOneIsOpen) {
  ModalFixture m;
  m.settle();
  m.f.ctx.open_popup(gui_core::Id::from_str("metre-select"));
  m.frame({key(Key::Escape)});
  EXPECT_FALSE(m.last.dismissed);
  // key_presses counts what is left in the input after the frame: 1 means that the modal left
  // Escape for the popup, 0 further down means that it consumed the key.
  EXPECT_EQ(testing::key_presses(m.f.ctx, Key::Escape), 1u);
  m.f.ctx.close_popup(gui_core::Id::from_str("metre-select"));
  m.frame({key(Key::Escape)});
  EXPECT_TRUE(m.last.dismissed);
  EXPECT_EQ(testing::key_presses(m.f.ctx, Key::Escape), 0u);
}

TEST(Modal, TheHeaderCloseButtonDismisses) {
  ModalFixture m;
  m.settle();
  const Rect card = m.last.rect;
  // Right end of the header row: 16 in, vertically in a row at least 28 high from 15 down.
  const Vec2 at{card.max.x - 16.0f - 14.0f, card.min.y + 15.0f + 14.0f};
  // The pointer rests on the button for a frame before the click, so the button is hovered when
  // the press arrives.
  m.frame({move(at)});
  m.frame({press(at), release(at)});
  EXPECT_TRUE(m.last.dismissed);
  EXPECT_EQ(m.beneath.total(), 0);
}

TEST(Modal, AnInstantModalDiscardsItsMeasurePass) {
  ModalFixture m;
  m.o.instant = true;
  // Stored as a copy, not as the reference that frame() returns, so the later call to frame()
  // cannot change it.
  const auto first = m.frame();
  EXPECT_EQ(first.passes, 2u);
  ASSERT_EQ(first.discard_reasons.size(), 1u);
  EXPECT_EQ(first.discard_reasons[0], modal::kMeasureReason);
  EXPECT_NEAR(m.last.rect.center().y, 300.0f, 0.5f);
  // The size is known from the first frame, so no second pass is needed any more.
  EXPECT_EQ(m.frame().passes, 1u);
}

TEST(Modal, FooterReserveSettles) {
  // Must be built from the same id string as the fixture's modal, as the measured footer height is
  // stored under that id and salt.
  const gui_core::Id key = gui_core::Id::from_str("tempo").with(modal::kFooterSalt);
  ModalFixture m;
  m.with_footer = true;
  m.settle();
  EXPECT_FALSE(sheet::load_footer_height(m.f.ctx, key)) << "12 + 28 + 12 + 1 stays under 54";
  ModalFixture tall;
  tall.with_footer = true;
  tall.footer_row = 40.0f;
  // The footer needs 12 + 40 + 12 + 1 = 65, more than the default 54. The larger reserve is stored
  // and another frame requested, so that the body can be laid out again with less room.
  EXPECT_TRUE(tall.frame().repaint_after);
  EXPECT_EQ(sheet::load_footer_height(tall.f.ctx, key), 65.0f);
  tall.frame();
  tall.frame();
  EXPECT_FALSE(tall.frame().repaint_after);
}

}  // namespace
}  // namespace arvel_kit
