// Clicks under the program's pass model: a click lands in the first pass of
// a frame only, so when that pass is thrown away (a component drawn before
// or after asks for a sizing pass) it must still count exactly once, and two
// clicks in one frame both count.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/segmented_control.hpp"
#include "arvel_kit/components/toast_stack.hpp"
#include "arvel_kit/components/toggle.hpp"
#include "kit_frame.hpp"

namespace arvel_kit {
namespace {

using gui_core::Event;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using testing::KitFrame;

// One kit control in a fixed region; `draw` returns how many times it acted
// in the pass, `target` is where to click it once it has been drawn.
struct Control {
  const char* name;
  std::function<int(Ui&)> draw;
  std::function<Vec2(const KitFrame&)> target;
};

struct Controls {
  Rect place;
  bool flag = false;
  std::size_t segment = 0;
  std::vector<ToastItem> toasts;
  std::vector<Control> list;

  Controls() {
    ToastItem t;
    t.message = "Saved";
    t.id = Id::from_str_int("tbx-toast", 2);
    toasts.push_back(t);
    list = {
        {"button",
         [this](Ui& ui) {
           ButtonOptions b;
           b.label = "Quantize";
           const auto r = button::show(ui, b);
           place = r.rect;
           return r.clicked ? 1 : 0;
         },
         [this](const KitFrame&) { return place.center(); }},
        {"toggle",
         [this](Ui& ui) {
           const bool before = flag;
           const auto r = toggle::show(ui, {"Metronome", flag});
           place = r.rect;
           return flag != before ? 1 : 0;
         },
         [this](const KitFrame&) { return place.center(); }},
        {"segmented control",
         [this](Ui& ui) {
           const Segment segs[] = {{"1/8"}, {"1/16"}};
           SegmentedControlOptions o;
           o.id = Id::from_str("grid");
           const std::size_t before = segment;
           const auto r = segmented_control::show(ui, o, segment, segs);
           place = r.rect;
           return segment != before ? 1 : 0;
         },
         [this](const KitFrame&) { return Vec2{place.max.x - 10.0f, place.center().y}; }},
        {"toast dismiss",
         [this](Ui& ui) {
           ToastStackOptions o;
           o.id = Id::from_str("tbx-toasts");
           o.dismiss_label = "Dismiss";
           const auto events = toast_stack::show(ui.ctx(), o, toasts);
           return static_cast<int>(events.size());
         },
         [](const KitFrame& k) {
           // The dismiss button: 11 in from the card's right edge, 24 wide.
           for (const auto& r : testing::of_kind<gui_core::RectShape>(k.shapes()))
             if (r.blur == 0.0f && r.radius == gui_core::CornerRadius::same(11) && r.fill == k.theme.raised)
               return Vec2{r.rect.max.x - 11.0f - 12.0f, r.rect.min.y + 25.0f};
           return Vec2{};
         }},
    };
  }
};

TEST(DiscardedPass, AClickInAThrownAwayPassCountsOnce) {
  enum class Discard { None, Before, After };
  for (const Discard discard : {Discard::None, Discard::Before, Discard::After}) {
    for (std::size_t i = 0; i < Controls().list.size(); ++i) {
      KitFrame k(Appearance::Dark, true);
      Controls c;
      const Control& control = c.list[i];
      int acted = 0;
      bool discarding = false;
      auto body = [&](Ui& root) {
        gui_core::Context& ctx = root.ctx();
        const bool ask = discarding && ctx.pass_index() == 0;
        if (ask && discard == Discard::Before) ctx.request_discard("measured before the control");
        root.child(Rect{{40, 40}, {400, 120}}, [&](Ui& region) { acted += control.draw(region); });
        if (ask && discard == Discard::After) ctx.request_discard("measured after the control");
      };
      for (int f = 0; f < 3; ++f) k.idle(body);
      acted = 0;
      const Vec2 at = control.target(k);
      k.frame({move(at)}, body);
      discarding = true;
      const auto& out = k.frame({press(at), release(at)}, body);
      const std::string what = std::string(control.name) + (discard == Discard::Before  ? ", discarded before"
                                                             : discard == Discard::After ? ", discarded after"
                                                                                         : "");
      EXPECT_EQ(out.passes, discard == Discard::None ? 1u : 2u) << what;
      discarding = false;
      for (int f = 0; f < 3; ++f) k.idle(body);
      EXPECT_EQ(acted, 1) << what;
    }
  }
}

TEST(DiscardedPass, TwoClicksInOneFrameBothCount) {
  for (std::size_t i = 0; i < Controls().list.size(); ++i) {
    KitFrame k(Appearance::Dark, true);
    Controls c;
    const Control& control = c.list[i];
    int acted = 0;
    auto body = [&](Ui& root) {
      root.child(Rect{{40, 40}, {400, 120}}, [&](Ui& region) { acted += control.draw(region); });
    };
    for (int f = 0; f < 3; ++f) k.idle(body);
    acted = 0;
    const Vec2 at = control.target(k);
    k.frame({move(at), press(at), release(at), press(at), release(at)}, body);
    for (int f = 0; f < 3; ++f) k.idle(body);
    // A dismissed toast stays until its owner removes it, so both clicks hit it.
    EXPECT_EQ(acted, control.name == std::string("segmented control") ? 1 : 2) << control.name;
  }
}

}  // namespace
}  // namespace arvel_kit
