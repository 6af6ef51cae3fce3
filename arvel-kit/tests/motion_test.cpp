/*
 * Checks the kit's timing code against worked numbers, without a window. Pure functions get a
 * hand-made state and a time; functions that keep state run inside headless frames, where a Script
 * supplies the clock and adds its step after a frame. Start times live in the Context's memory
 * under an id joined with a salt, so a test reuses one Context across frames and may read or plant
 * such an entry. Several tests also check repaint_after, which is 0.0 while something moves and
 * empty once it rests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "arvel_kit/animation/cycle.hpp"
#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/components/modal/chrome.hpp"
#include "arvel_kit/dialogs/motion/effects.hpp"
#include "arvel_kit/dialogs/motion/timeline.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/headless.hpp"

namespace arvel_kit {
namespace {

using gui_core::Context;
using gui_core::Ui;

TEST(Easing, Table) {
  struct Case {
    Easing e;
    float x;
    float y;
  };
  const float nan = std::nanf("");
  // Outside 0..1 the result stays at the ends, and NaN gives 0. Smoothstep is 3*x*x - 2*x*x*x: at
  // 0.25 that is 0.1875 - 0.03125 = 0.15625. The unlisted enum value 9 must give the same number,
  // so an unknown easing acts as Smoothstep.
  const Case cases[] = {
      {Easing::Linear, 0.25f, 0.25f},     {Easing::EaseOutCubic, 0.5f, 0.875f}, {Easing::Smoothstep, 0.5f, 0.5f},
      {Easing::Smoothstep, 0.25f, 0.15625f}, {Easing::Linear, 1.5f, 1.0f},      {Easing::EaseOutCubic, -1.0f, 0.0f},
      {Easing::Linear, nan, 0.0f},        {static_cast<Easing>(9), 0.25f, 0.15625f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(transition::ease(c.e, c.x), c.y) << static_cast<int>(c.e) << " " << c.x;
}

TEST(TransitionSample, DistanceScalingAndTheEnd) {
  const TransitionState s{10.0, 0.25f, 0.5f, 0.16f, Easing::Linear, true};
  // 0.16 s scaled by the distance 0.25: 0.04 s.
  EXPECT_TRUE(transition::sample(s, 10.02).running);
  // Half of the 0.04 s has passed, so the value is halfway from 0.25 to 0.5. Without distance
  // scaling it would be 0.25 + 0.25 * 0.125 = 0.28125.
  EXPECT_FLOAT_EQ(transition::sample(s, 10.02).value, 0.375f);
  EXPECT_FALSE(transition::sample(s, 10.04).running);
  const TransitionState almost{0.0, 0.0f, 1.0f, 1.0f, Easing::Linear, false};
  // Floats just below 1 lie 2^-24 apart. 1 - 2^-25 is halfway between the last of them and 1 and
  // rounds to 1, so the run counts as finished although the double clock is still short of the
  // end. 1 - 2^-24 is itself a float, so that run goes on.
  const Animated end = transition::sample(almost, 1.0 - 0x1p-25);
  EXPECT_FALSE(end.running);
  EXPECT_EQ(end.value, 1.0f);
  EXPECT_TRUE(transition::sample(almost, 1.0 - 0x1p-24).running);
}

// A control's emphasis driven frame by frame on a scripted clock.
struct Driver {
  Context ctx;
  // Must stay below ctx: members are built in declaration order and the script is built from the
  // Context.
  gui_core::headless::Script s{ctx, 0.0, 0.01};
  gui_core::Id id = gui_core::Id::from_str("button").with("hover");
  Animated last;
  gui_core::FrameOutput out;
  void frame(float target, float duration = 0.1f, Easing e = Easing::EaseOutCubic, bool instant = false) {
    out = s.idle([&](Ui& ui) { last = transition::animate(ui.ctx(), id, target, duration, e, true, instant); });
  }
};

TEST(TransitionAnimate, FirstShowJumpsAndNothingRepaintsWhenStill) {
  Driver d;
  // With nothing stored for the id there is no old value to leave from, so the first frame takes
  // the target at once.
  d.frame(1.0f);
  EXPECT_FALSE(d.last.running);
  EXPECT_EQ(d.last.value, 1.0f);
  EXPECT_EQ(d.out.repaint_after, std::nullopt);
  d.frame(0.0f);  // starts now: value still 1
  d.frame(0.0f);
  EXPECT_TRUE(d.last.running);
  EXPECT_LT(d.last.value, 1.0f);
  EXPECT_EQ(d.out.repaint_after, 0.0);
  // Twenty frames are 0.2 s, twice the default duration, so the run must be over.
  for (int i = 0; i < 20; ++i) d.frame(0.0f);
  EXPECT_FALSE(d.last.running);
  EXPECT_EQ(d.last.value, 0.0f);
  EXPECT_EQ(d.out.repaint_after, std::nullopt) << "still: no repaint";
}

TEST(TransitionAnimate, RetargetContinuesFromTheCurrentValue) {
  Driver d;
  d.frame(0.0f);
  d.frame(1.0f, 1.0f, Easing::Linear);  // start at t = 0.01
  d.frame(1.0f, 1.0f, Easing::Linear);  // t = 0.02
  d.frame(1.0f, 1.0f, Easing::Linear);  // t = 0.03: value 0.02
  const float before = d.last.value;
  EXPECT_NEAR(before, 0.02f, 1e-5f);
  // A changed duration restarts from the current value, not from the old start.
  d.frame(1.0f, 2.0f, Easing::Linear);
  // The new duration arrives at t = 0.04, when the old run has reached 0.03, and that value
  // becomes the new from.
  const auto st = d.ctx.memory().read<TransitionState>(d.id.with(transition::kSalt));
  ASSERT_TRUE(st.has_value());
  EXPECT_NEAR(st->from, 0.03f, 1e-5f);
  // The clock has already moved on, so time - step is the moment at which the last frame ran.
  EXPECT_DOUBLE_EQ(st->start, d.s.time - d.s.step);
  EXPECT_NEAR(d.last.value, 0.03f, 1e-5f);
  // Instant or zero duration: at rest at the target.
  d.frame(0.0f, 1.0f, Easing::Linear, true);
  EXPECT_FALSE(d.last.running);
  EXPECT_EQ(d.last.value, 0.0f);
  d.frame(1.0f, 0.0f);
  EXPECT_EQ(d.last.value, 1.0f);
  // A clock that ran backwards jumps.
  d.frame(0.0f, 1.0f, Easing::Linear);
  // The stored start now lies in the future. Elapsed time would be negative, so the value goes
  // straight to the new target.
  d.s.time -= 5.0;
  d.frame(0.5f, 1.0f, Easing::Linear);
  EXPECT_FALSE(d.last.running);
  EXPECT_EQ(d.last.value, 0.5f);
}

TEST(Cycle, PhaseStaysBelowOneAndResets) {
  Context ctx;
  gui_core::headless::Script s{ctx, 5.0, 0.3};
  const gui_core::Id id = gui_core::Id::from_str("bar").with("busy");
  std::vector<float> phases;
  // A step of 0.3 s in a period of 1.2 s moves the phase by a quarter per frame.
  for (int i = 0; i < 5; ++i) s.idle([&](Ui& ui) { phases.push_back(cycle::phase(ui.ctx(), id, true, false, 1.2f)); });
  EXPECT_FLOAT_EQ(phases[0], 0.0f);
  EXPECT_NEAR(phases[1], 0.25f, 1e-5f);
  EXPECT_NEAR(phases[2], 0.5f, 1e-5f);
  EXPECT_NEAR(phases[3], 0.75f, 1e-5f);
  // The fifth sample falls at about one full period, where rounding decides on which side it
  // lands, so only the bound is checked for it.
  for (float p : phases) EXPECT_LT(p, 1.0f);
  // A period that is zero, negative or not finite gives phase 0 and leaves no stored start behind.
  for (float period : {0.0f, -1.0f, INFINITY, NAN}) {
    s.idle([&](Ui& ui) { EXPECT_EQ(cycle::phase(ui.ctx(), id, true, false, period), 0.0f); });
    EXPECT_EQ(ctx.memory().read<double>(id.with(cycle::kSalt)), std::nullopt);
  }
  // Just below a full period the f32 quotient rounds to 1.0; it is kept below 1.
  ctx.memory().write<double>(id.with(cycle::kSalt), 0.0);
  // With a start of 0 planted in memory, the script's time is the elapsed time.
  gui_core::headless::Script edge{ctx, std::nextafter(1.2, 0.0), 1.0};
  edge.idle([&](Ui& ui) {
    const float p = cycle::phase(ui.ctx(), id, true, false, 1.2f);
    EXPECT_LT(p, 1.0f);
    EXPECT_GT(p, 0.99f);
  });
}

TEST(Smoothing, ApproachesAndSnaps) {
  Context ctx;
  gui_core::headless::Script s{ctx, 1.0, 0.05};
  const gui_core::Id id = gui_core::Id::from_str("pct");
  float v = 0.0f;
  s.idle([&](Ui& ui) { v = timeline::smooth(ui.ctx(), id, 0.0f, 10.0f); });
  EXPECT_EQ(v, 0.0f);
  const auto out = s.idle([&](Ui& ui) { v = timeline::smooth(ui.ctx(), id, 1.0f, 10.0f); });
  // The gap shrinks by exp(-rate * step), here exp(-10 * 0.05), so v goes from 0 to about 0.393.
  EXPECT_NEAR(v, 1.0f - std::exp(-0.5f), 1e-5f);
  EXPECT_EQ(out.repaint_after, 0.0);
  gui_core::FrameOutput last;
  // Forty more steps leave about 1e-9 of the gap. The value must then equal the target exactly,
  // and the repaint requests must stop.
  for (int i = 0; i < 40; ++i) last = s.idle([&](Ui& ui) { v = timeline::smooth(ui.ctx(), id, 1.0f, 10.0f); });
  EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(last.repaint_after, std::nullopt);
}

TEST(Hover, RisesFasterThanItFalls) {
  Context ctx;
  gui_core::headless::Script s{ctx, 1.0, 0.05};
  const gui_core::Id id = gui_core::Id::from_str("tile");
  float v = 0.0f;
  s.idle([&](Ui& ui) { v = timeline::hover(ui.ctx(), id, false); });
  s.idle([&](Ui& ui) { v = timeline::hover(ui.ctx(), id, true); });
  // 0.9 is 18 per second times the 0.05 s step; the fall below uses 0.65, which is 13 per second.
  // One step up gives about 0.593, one step down about 0.310.
  EXPECT_NEAR(v, 1.0f - std::exp(-0.9f), 1e-5f);
  s.idle([&](Ui& ui) { v = timeline::hover(ui.ctx(), id, false); });
  const float up = 1.0f - std::exp(-0.9f);
  EXPECT_NEAR(v, up * std::exp(-0.65f), 1e-5f);
}

TEST(Entrance, SheetCurveAndReplay) {
  Context ctx;
  gui_core::headless::Script s{ctx, 10.0, 0.0};
  const gui_core::Id sheet = gui_core::Id::from_str("startup");
  DialogEntrance e;
  gui_core::FrameOutput out;
  auto draw = [&](Ui& ui) { e = timeline::entrance(ui.ctx(), sheet, false); };
  // The script's step is 0, so the clock stands still between frames and each call sets the moment
  // itself.
  auto at = [&](double t) {
    s.time = t;
    return s.idle(draw);
  };
  at(10.0);
  EXPECT_EQ(e.elapsed, 0.0f);
  EXPECT_EQ(e.offset, 12.0f);
  at(10.085);
  EXPECT_NEAR(e.scrim, 0.875f, 1e-5f);
  at(10.23);
  EXPECT_FLOAT_EQ(e.spring, 1.0f);
  EXPECT_FLOAT_EQ(e.offset, 0.0f);
  // Spring and offset have settled by 0.23 s, yet frames are still requested until about 0.348 s.
  out = at(10.347);
  EXPECT_EQ(out.repaint_after, 0.0);
  out = at(10.349);
  EXPECT_EQ(out.repaint_after, std::nullopt);
  // Hidden for one pass: the entrance replays.
  s.idle([](Ui&) {});
  // The clock still reads 10.349, so without a restart elapsed would be about 0.349.
  s.idle(draw);
  EXPECT_EQ(e.elapsed, 0.0f);
}

TEST(Entrance, SizingPassAndRealPassShareOneStart) {
  Context ctx;
  gui_core::headless::Script s{ctx, 3.0, 0.1};
  const gui_core::Id sheet = gui_core::Id::from_str("sheet");
  std::vector<double> starts;
  auto draw = [&](Ui& ui) {
    // Asked for on pass 0 only, so each frame runs exactly one measuring pass and one kept pass.
    if (ui.ctx().pass_index() == 0) ui.ctx().request_discard("measure arvel_kit::dialogs sheet before presenting workspace");
    timeline::entrance(ui.ctx(), sheet, false);
    starts.push_back(ui.ctx().memory().read<EntranceClock>(sheet.with(timeline::kEntranceSalt))->start);
  };
  s.idle(draw);
  s.idle(draw);
  // Two frames of two passes give four entries. The second frame runs at 3.1 and must still see
  // the start from 3.0.
  EXPECT_EQ(starts, (std::vector<double>{3.0, 3.0, 3.0, 3.0}));
}

TEST(Entrance, ReducedMotionAndInstantGiveRestValues) {
  Context ctx;
  gui_core::headless::Script s{ctx};
  s.idle([&](Ui& ui) {
    const DialogEntrance e = timeline::entrance(ui.ctx(), gui_core::Id::from_str("d"), true);
    EXPECT_TRUE(e.skipped);
    EXPECT_EQ(e.elapsed, 1.0f);
    theme::install(theme::resolve(theme::make_request(Appearance::Dark, Accent::Blue, true, true), ui.ctx()),
                   ui.ctx());
    // The argument is false here, unlike in the entrance call above; the rest values are expected
    // from the theme just installed, so the install has to come first.
    const ModalEnterMotion m = modal::enter_motion(ui.ctx(), gui_core::Id::from_str("m"), false);
    EXPECT_EQ(m.scrim, 1.0f);
    EXPECT_EQ(m.content, 1.0f);
    EXPECT_EQ(m.progress, 1.0f);
    EXPECT_EQ(m.offset, 0.0f);
    EXPECT_EQ(effects::sheen_phase(ui.ctx(), 1.35f), 0.5f);
  });
}

TEST(Effects, ShakeCopyFeedbackAndPulse) {
  Context ctx;
  gui_core::headless::Script s{ctx, 0.0, 0.05};
  const gui_core::Id sheet = gui_core::Id::from_str("sheet-shake");
  // Nothing stored: no shake, even in the clock's first instant.
  s.idle([&](Ui& ui) { EXPECT_EQ(effects::shake_offset(ui.ctx(), sheet), 0.0f); });
  ctx.memory().write<double>(sheet.with(effects::kShakeSalt), 1.0);
  struct Case {
    double t;
    float offset;
  };
  for (const Case c : {Case{1.0, 0.0f}, Case{1.05, 4.84f}, Case{1.15, -1.87f}, Case{1.32, 0.0f}}) {
    // A new script on the same Context moves the clock to the case's time while the planted start
    // stays in memory.
    gui_core::headless::Script at{ctx, c.t, 0.0};
    at.idle([&](Ui& ui) { EXPECT_NEAR(effects::shake_offset(ui.ctx(), sheet), c.offset, 0.01f) << c.t; });
  }
  const gui_core::Id copy = gui_core::Id::from_str("about").with("copy-info");
  effects::mark_copied(ctx, copy, 20.0);
  struct Copy {
    double t;
    bool running;
    std::optional<float> pulse;
  };
  // The mark is set at 20.0. Feedback runs until 1.8 s after it, the pulse has ended before that,
  // and a clock earlier than the mark counts as not running.
  for (const Copy c : {Copy{20.23, true, 0.5f}, Copy{21.79, true, std::nullopt}, Copy{21.8, false, std::nullopt},
                       Copy{19.0, false, std::nullopt}}) {
    gui_core::headless::Script at{ctx, c.t, 0.0};
    at.idle([&](Ui& ui) {
      EXPECT_EQ(effects::copy_feedback_running(ui.ctx(), copy), c.running) << c.t;
      const auto p = effects::copy_pulse(ui.ctx(), copy);
      // A failed ASSERT leaves only this lambda, which is enough to keep the dereferences below
      // from an empty optional; the loop goes on with the next case.
      ASSERT_EQ(p.has_value(), c.pulse.has_value()) << c.t;
      if (p) {
        EXPECT_NEAR(*p, *c.pulse, 1e-4f);
      }
    });
  }
}

}  // namespace
}  // namespace arvel_kit
