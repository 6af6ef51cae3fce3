// Decision latches over sequences of kept and discarded passes, alone and
// behind a sheet's footer: a decision is reported exactly once, in the pass
// that saw it when that pass is kept, else in the next kept pass.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../components/kit_frame.hpp"
#include "arvel_kit/dialogs/surface/decision.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"

namespace arvel_kit {
namespace {

using gui_core::Ui;
using gui_core::Vec2;

// One pass: whether something asks for a discard before the latch runs,
// the value seen in the pass and the value the latch should report.
struct Pass {
  bool discard;
  std::uint8_t value;
  std::uint8_t reported;
};
using Frame = std::vector<Pass>;

struct Sequence {
  const char* what;
  std::vector<Frame> frames;
};

const std::vector<Sequence>& sequences() {
  static const std::vector<Sequence> kAll = {
      {"kept passes report what they see", {{{false, 3, 3}}, {{false, 0, 0}}}},
      {"a decision in a discarded pass comes once in the next kept pass",
       {{{true, 2, 0}, {false, 0, 2}}, {{false, 0, 0}}, {{false, 0, 0}}}},
      {"a fresh decision wins over the stored one, which is dropped",
       {{{true, 2, 0}, {false, 4, 4}}, {{false, 0, 0}}}},
      {"each discarded decision comes in the kept pass of its own frame",
       {{{true, 1, 0}, {false, 0, 1}}, {{true, 5, 0}, {false, 0, 5}}, {{false, 0, 0}}}},
      {"a discard asked past the pass limit leaves the pass kept",
       {{{true, 6, 0}, {true, 0, 6}}, {{false, 0, 0}}}},
  };
  return kAll;
}

// Runs `report` in each pass of each frame and checks the reported values;
// a flag latch tells only whether there was a decision.
template <class Report>
void run_sequences(Report report, bool flag = false) {
  for (const Sequence& seq : sequences()) {
    testing::KitFrame f;
    const gui_core::Id key = gui_core::Id::from_str("dialog").with("decision");
    for (std::size_t fi = 0; fi < seq.frames.size(); ++fi) {
      const Frame& frame = seq.frames[fi];
      std::vector<std::uint8_t> seen;
      f.idle([&](Ui&) {
        const Pass& p = frame[std::min(f.ctx.pass_index(), frame.size() - 1)];
        if (p.discard) f.ctx.request_discard("test");
        seen.push_back(report(f.ctx, key, p.value));
      });
      ASSERT_EQ(seen.size(), frame.size()) << seq.what << ", frame " << fi;
      for (std::size_t i = 0; i < frame.size(); ++i) {
        const std::uint8_t want = flag ? (frame[i].reported != 0 ? 1 : 0) : frame[i].reported;
        EXPECT_EQ(seen[i], want) << seq.what << ", frame " << fi << ", pass " << i;
      }
    }
  }
}

TEST(DecisionLatch, PendingChoiceAndFlagReportEachDecisionOnce) {
  run_sequences([](gui_core::Context& ctx, gui_core::Id key, std::uint8_t v) {
    return decision::report_pending(ctx, key, 0, v);
  });
  run_sequences([](gui_core::Context& ctx, gui_core::Id key, std::uint8_t v) {
    return decision::report_choice(ctx, key, 0, v);
  });
  run_sequences(
      [](gui_core::Context& ctx, gui_core::Id key, std::uint8_t v) -> std::uint8_t {
        return dialogs::report_flag(ctx, key, false, v != 0) ? 1 : 0;
      },
      true);
}

TEST(DecisionLatch, ANonZeroNoDecisionValueIsHonoured) {
  testing::KitFrame f;
  const gui_core::Id key = gui_core::Id::from_str("about").with("decision");
  std::vector<std::uint8_t> seen;
  f.idle([&](Ui&) {
    if (f.ctx.pass_index() == 0) f.ctx.request_discard("test");
    seen.push_back(decision::report_choice(f.ctx, key, 9, f.ctx.pass_index() == 0 ? 0 : 9));
  });
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{9, 0})) << "0 is a choice when 9 means none";
}

TEST(DecisionLatch, StoreAndTakeAreSeparatePerKindAndTakeRemoves) {
  testing::KitFrame f;
  const gui_core::Id key = gui_core::Id::from_str("dialog").with("decision");
  decision::store_pending(f.ctx, key, 2);
  decision::store_choice(f.ctx, key, 5);
  EXPECT_EQ(decision::take_pending(f.ctx, key), 2);
  EXPECT_EQ(decision::take_pending(f.ctx, key), std::nullopt);
  EXPECT_EQ(decision::take_choice(f.ctx, key), 5);
  EXPECT_EQ(decision::take_choice(f.ctx, key), std::nullopt);
}

// A footer button clicked in a pass that another component throws away.
TEST(DecisionLatch, AFooterClickInADiscardedPassIsReportedOnce) {
  testing::KitFrame f{Appearance::Dark, true};
  SheetOptions o;
  o.id = gui_core::Id::from_str("prompt");
  o.width = 400.0f;
  bool discard_first_pass = false;
  gui_core::Rect button;
  std::vector<std::uint8_t> reported;
  int body_runs = 0;
  auto ui = [&](Ui&) {
    if (discard_first_pass && f.ctx.pass_index() == 0) f.ctx.request_discard("align menu row widths");
    std::uint8_t choice = 0;
    sheet::present(
        f.ctx, o, [&](Ui& body) { ++body_runs; body.allocate({10, 40}, gui_core::Sense::hover()); },
        [&](Ui& footer) {
          const auto r = footer.allocate({80, 28}, gui_core::Sense::clicks());
          button = r.rect;
          if (r.clicked) choice = 3;
        });
    reported.push_back(decision::report_pending(f.ctx, o.id.with("decision"), 0, choice));
  };
  f.idle(ui);
  f.idle(ui);
  const Vec2 at = button.center();
  f.frame({gui_core::headless::move(at)}, ui);
  reported.clear();
  discard_first_pass = true;
  body_runs = 0;
  f.frame({gui_core::headless::press(at), gui_core::headless::release(at)}, ui);
  EXPECT_EQ(body_runs, 2) << "body and footer run in the discarded pass too";
  discard_first_pass = false;
  f.idle(ui);
  f.idle(ui);
  EXPECT_EQ(reported, (std::vector<std::uint8_t>{0, 3, 0, 0}));
}

}  // namespace
}  // namespace arvel_kit
