/*
 * Checks how the toast stack is sized, placed, measured, painted and clicked. StackFixture plays
 * the caller: it owns the items, passes them to toast_stack::show in each frame and stores the
 * returned events, while its helpers read the shapes painted last. A card must therefore have been
 * painted before its button can be located, and the click tests run two frames first. The stack
 * only reports events and repaint times; removing a toast is left to the list's owner. Expected
 * positions in full frames assume a window of 800 x 600.
 */
#include "arvel_kit/components/toast_stack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "kit_frame.hpp"
#include "recorded_shapes.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::Id;
using gui_core::Rect;
using gui_core::RectShape;
using gui_core::TextShape;
using gui_core::Vec2;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using test_support::painted_text;
using testing::KitFrame;

// The id depends only on n, so a test can rebuild it later to recognise a toast, or pass the same
// n twice to get duplicate ids.
ToastItem toast(std::string message, std::uint64_t n, bool dismissible = true) {
  ToastItem t;
  t.message = std::move(message);
  t.id = Id::from_str_int("tbx-toast", n);
  t.dismissible = dismissible;
  return t;
}

// A stack in the window's bottom-right corner, and the list its caller owns.
struct StackFixture {
  explicit StackFixture(Appearance appearance = Appearance::Dark) : kf(appearance) {
    options.dismiss_label = "Dismiss";
    options.id = Id::from_str("tbx-toasts");
  }
  KitFrame kf;
  ToastStackOptions options;
  std::vector<ToastItem> items;
  std::vector<ToastEvent> events;

  // The events are replaced by each call, so a test has to read them before it runs the next
  // frame.
  gui_core::FrameOutput& frame(std::vector<gui_core::Event> input = {}) {
    return kf.frame(std::move(input), [&](gui_core::Ui& root) { events = toast_stack::show(root.ctx(), options, items); });
  }
  // The cards' frames: the unblurred raised fills with the 11-point radius.
  std::vector<Rect> cards() const {
    // Paint order follows the list, so cards()[1] belongs to items[1]. If the component's card
    // fill or radius changes, this filter must change too, or it finds no cards.
    std::vector<Rect> out;
    for (const auto& r : testing::of_kind<RectShape>(kf.shapes()))
      if (r.blur == 0.0f && r.fill == kf.theme.raised && r.radius == gui_core::CornerRadius::same(11)) {
        out.push_back(r.rect);
      }
    return out;
  }
  // Centre of a card's dismiss button: right inset 11, 24 wide, a row 26 high.
  Vec2 dismiss_of(std::size_t card) const {
    // A missing card makes at() throw instead of reading past the end. For a card that ends at x =
    // 784 the button's centre is at 784 - 11 - 12 = 761.
    const Rect c = cards().at(card);
    return {c.max.x - 11.0f - 12.0f, c.min.y + 12.0f + 13.0f};
  }
  std::optional<TextShape> text(std::string_view wanted) const { return test_support::find_text(kf.ctx, wanted); }
  // The whole click arrives in one frame, with the move first so that the pointer is already over
  // the target when the button goes down.
  std::vector<gui_core::Event> click(Vec2 at) { return {move(at), press(at), release(at)}; }
};

TEST(ToastStackGeometry, WidthFollowsTheWindowWithinItsBounds) {
  struct Case {
    float max_width;
    float window;
    float width;
  };
  // The window allows its width less 32, but at least 160: 300 gives 268, and 150 would give 118,
  // so 160 is used. That floor does not apply to the caller's maximum, where a negative value
  // gives 0. A NaN maximum leaves the window's limit in force.
  const Case cases[] = {
      {328.0f, 1000.0f, 328.0f},
      {328.0f, 300.0f, 268.0f},
      {328.0f, 150.0f, 160.0f},
      {std::numeric_limits<float>::quiet_NaN(), 300.0f, 268.0f},
      {-5.0f, 1000.0f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(toast_stack::stack_width(c.max_width, c.window), c.width) << c.max_width << " in " << c.window;
  }
}

TEST(ToastStackGeometry, AnchorsAndMargins) {
  struct Case {
    std::uint8_t anchor;
    std::optional<float> margin;
    Rect screen;
    Vec2 size;
    Vec2 pos;
  };
  const Rect wide{{0, 0}, {1000, 700}};
  const Rect narrow{{0, 0}, {300, 700}};
  // The margin is vertical only: 12 moves the stack down to 700 - 12 - 100 = 588 and leaves x at
  // 656. Without a margin, or with an infinite one, it is 40 from the bottom; at the top the
  // default is 54. In the 150-point window x would be 150 - 16 - 160 = -26, so it is held at 0.
  const Case cases[] = {
      {kToastBottomRight, std::nullopt, wide, {328, 100}, {1000 - 16 - 328, 700 - 40 - 100}},
      {kToastBottomRight, 12.0f, wide, {328, 100}, {656, 588}},
      {kToastTopRight, std::nullopt, wide, {328, 100}, {1000 - 328 - 16, 54}},
      {kToastTopRight, std::nullopt, narrow, {328, 100}, {8, 54}},  // narrower than w + 24
      {kToastBottomCenter, std::nullopt, wide, {328, 100}, {500 - 164, 560}},
      {7, std::nullopt, wide, {328, 100}, {336, 560}},  // unknown anchors are bottom-centre
      {kToastBottomRight, std::nullopt, {{0, 0}, {150, 700}}, {160, 100}, {0, 560}},  // held inside
      {kToastBottomRight, std::numeric_limits<float>::infinity(), wide, {328, 100}, {656, 560}},
  };
  for (const auto& c : cases) {
    ToastStackOptions o;
    o.anchor = c.anchor;
    o.margin = c.margin;
    const Vec2 p = toast_stack::area_position(o, c.screen, c.size);
    EXPECT_FLOAT_EQ(p.x, c.pos.x) << static_cast<int>(c.anchor);
    EXPECT_FLOAT_EQ(p.y, c.pos.y) << static_cast<int>(c.anchor);
  }
}

TEST(ToastStackGeometry, TopRightFirstToastCornerInTheWindow) {
  StackFixture f;
  f.options.anchor = kToastTopRight;
  f.items = {toast("Saved", 1)};
  f.frame();
  const auto cards = f.cards();
  ASSERT_EQ(cards.size(), 1u);
  // The same 16 and 54 as in the calculation above, now through a full frame: the card starts at x
  // = 800 - 328 - 16 = 456.
  EXPECT_EQ(cards[0].min, (Vec2{800 - 328 - 16, 54}));
  EXPECT_FLOAT_EQ(cards[0].width(), 328.0f);
}

TEST(ToastStackPasses, EmptyListDrawsNothingAndFirstShowingIsMeasuredOnce) {
  StackFixture f;
  gui_core::FrameOutput out = f.frame();
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(f.cards().empty());
  EXPECT_TRUE(out.discard_reasons.empty());

  f.items = {toast("Exported", 1), toast("Saved", 2)};
  out = f.frame();
  // A stack that hangs from the bottom needs its height before it can be placed. The first pass
  // supplies it and is discarded; the second paints at the right position.
  EXPECT_EQ(out.passes, 2u);
  ASSERT_EQ(out.discard_reasons.size(), 1u);
  EXPECT_EQ(out.discard_reasons[0], toast_stack::kDiscardReason);
  const auto cards = f.cards();
  ASSERT_EQ(cards.size(), 2u);
  // The kept pass already sits on its anchor: the last card ends 40 above the bottom.
  EXPECT_FLOAT_EQ(cards[1].max.y, 600.0f - 40.0f);
  EXPECT_FLOAT_EQ(cards[1].max.x, 800.0f - 16.0f);
  EXPECT_FLOAT_EQ(cards[1].min.y - cards[0].max.y, 8.0f);

  // The size is known by now, so an unchanged list costs a single pass.
  out = f.frame();
  EXPECT_EQ(out.passes, 1u);
  EXPECT_TRUE(out.discard_reasons.empty());
}

TEST(ToastStackPasses, ANewToastIsPlacedFromThisPassAndAsksForAFrame) {
  StackFixture f;
  f.items = {toast("Saved", 1)};
  f.frame();
  f.frame();
  // Three detail lines make this card higher than the first, so placing the stack by its previous
  // height would miss the anchor.
  ToastItem tall = toast("Transcription finished", 2);
  tall.detail = "Separated the drum stem\nFound 812 hits\nTempo 124 BPM";
  f.items.push_back(tall);
  const gui_core::FrameOutput out = f.frame();
  EXPECT_EQ(out.passes, 1u) << "no pass is thrown away for it";
  const auto cards = f.cards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_FLOAT_EQ(cards[1].max.y, 600.0f - 40.0f) << "the newest card sits on its anchor in its first frame";
  EXPECT_FLOAT_EQ(cards[1].min.y - cards[0].max.y, 8.0f);
  EXPECT_EQ(out.repaint_after, 0.0) << "the frame after it sees it under the pointer";
  // The request is made once. If it were repeated, an idle stack would keep the window repainting.
  EXPECT_EQ(f.frame().repaint_after, std::nullopt);
}

TEST(ToastStackExpiry, ATimedToastAsksForTheFrameItGoesIn) {
  StackFixture f;
  f.items = {toast("Saved", 1), toast("Exported", 2)};
  f.items[0].expires_in = 4.5;
  f.items[1].expires_in = 2.25;
  f.frame();
  // The earliest expiry decides: 2.25 comes before 4.5. Both values are exact in binary, so they
  // can be compared for equality.
  EXPECT_EQ(f.frame().repaint_after, 2.25);
  f.items[1].expires_in = -1.0;  // overdue: at once
  EXPECT_EQ(f.frame().repaint_after, 0.0);
}

TEST(ToastStackContent, DetailLinesDropCarriageReturnsAndEmptyLines) {
  StackFixture f;
  ToastItem t = toast("Import finished", 1);
  t.detail = "a\r\nb\n\nc";
  f.items = {t};
  f.frame();
  for (const char* line : {"Import finished", "a", "b", "c"}) EXPECT_TRUE(painted_text(f.kf.ctx, line)) << line;
  // The blank line between b and c must not leave an empty text behind, and the carriage return
  // must not stay attached to a.
  EXPECT_FALSE(painted_text(f.kf.ctx, ""));
  EXPECT_FALSE(painted_text(f.kf.ctx, "a\r"));
  const std::optional<TextShape> a = f.text("a");
  const std::optional<TextShape> c = f.text("c");
  ASSERT_TRUE(a && c);
  EXPECT_GT(c->pos.y, a->pos.y);
  EXPECT_EQ(c->pos.x, a->pos.x);
}

TEST(ToastStackContent, DismissibleToastsReserveRoomForTheButton) {
  std::string words;
  // Long enough to wrap in either case, so the widest row shows how much width the text was given.
  for (int i = 0; i < 120; ++i) words += "a ";
  float widest[2] = {0.0f, 0.0f};
  for (bool dismissible : {false, true}) {
    StackFixture f;
    f.items = {toast(words, 1, dismissible)};
    f.frame();
    const std::optional<TextShape> t = f.text(words);
    ASSERT_TRUE(t);
    // The bool serves as the index: 0 without the button, 1 with it.
    for (const auto& row : t->galley->rows) widest[dismissible] = std::max(widest[dismissible], row.rect.width());
    // Content 328 - 24 wide; after the badge and the row's spacing.
    const float row = 328.0f - 24.0f - 26.0f - f.kf.ctx.style()->spacing.item_spacing.x;
    // 328 - 24 - 26 leaves 278 less the item spacing; the button takes another 28 from that.
    EXPECT_LE(widest[dismissible], row - (dismissible ? 28.0f : 0.0f));
    EXPECT_FLOAT_EQ(t->pos.x, 800.0f - 16.0f - 328.0f + 13.0f + 26.0f + f.kf.ctx.style()->spacing.item_spacing.x);
  }
  // Rows break between words and can end short of the limit, so only half of the 28 reserved
  // points is demanded as a difference.
  EXPECT_GT(widest[0], widest[1] + 14.0f);
}

TEST(ToastStackFrame, CardColoursFollowTheThemeAndTone) {
  struct Case {
    Appearance appearance;
    float stroke_mix;
    gui_core::Shadow shadow;
  };
  const Case cases[] = {
      {Appearance::Dark, 0.34f, {0, 18, 44, 0, testing::black_at(168)}},
      {Appearance::Light, 0.24f, {0, 14, 36, 0, testing::black_at(36)}},
  };
  for (const auto& c : cases) {
    StackFixture f(c.appearance);
    ToastItem t = toast("Disk full", 1);
    t.tone = Tone::Danger;
    f.items = {t};
    f.frame();
    const Theme& th = f.kf.theme;
    const auto rects = testing::of_kind<RectShape>(f.kf.shapes());
    // The iterators keep the paint order, which is what allows the shadow's position in the list
    // to be compared with the card's below.
    const auto card = std::find_if(rects.begin(), rects.end(), [&](const RectShape& r) {
      return r.blur == 0.0f && r.fill == th.raised && r.radius == gui_core::CornerRadius::same(11);
    });
    ASSERT_NE(card, rects.end());
    EXPECT_EQ(card->stroke.color, color::mix(th.border, th.danger, c.stroke_mix));
    const auto shadow = std::find_if(rects.begin(), rects.end(), [](const RectShape& r) { return r.blur > 0.0f; });
    ASSERT_NE(shadow, rects.end());
    EXPECT_LT(shadow - rects.begin(), card - rects.begin()) << "the shadow lies beneath the card";
    EXPECT_EQ(shadow->blur, static_cast<float>(c.shadow.blur));
    EXPECT_EQ(shadow->fill, c.shadow.color);
    // The top edges differ by the shadow's vertical offset alone: 18 points in dark, 14 in light.
    EXPECT_FLOAT_EQ(shadow->rect.min.y - card->rect.min.y, static_cast<float>(c.shadow.offset_y));
    const auto badge = std::find_if(rects.begin(), rects.end(), [&](const RectShape& r) {
      return r.radius == gui_core::CornerRadius::same(8) && r.rect.width() == 26.0f;
    });
    ASSERT_NE(badge, rects.end());
    EXPECT_EQ(badge->fill, color::mix(th.raised, th.danger, th.dark ? 0.18f : 0.11f));
    EXPECT_EQ(badge->stroke.color, color::mix(th.border, th.danger, th.dark ? 0.40f : 0.30f));
  }
}

TEST(ToastStackEvents, DismissAndActionCarryTheToastsIndexAndId) {
  StackFixture f;
  ToastItem with_action = toast("Update ready", 2);
  with_action.action_label = "Restart";
  // The toast under test sits between two others, so an index that is off by one in either
  // direction is noticed.
  f.items = {toast("Saved", 1), with_action, toast("Exported", 3)};
  f.frame();
  f.frame();
  f.frame(f.click(f.dismiss_of(1)));
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0], (ToastEvent{ToastEventKind::Dismiss, 1, f.items[1].id}));
  f.frame();
  EXPECT_TRUE(f.events.empty()) << "reported once";

  // The dismissed toast is still in the list, because nothing here erased it, so its action button
  // can be found and clicked.
  const std::optional<TextShape> label = f.text("Restart");
  ASSERT_TRUE(label);
  // The galley's rectangle is relative to the text's position and has to be moved there to give a
  // point in the window.
  const Vec2 at = label->galley->rect.translate(label->pos).center();
  f.frame(f.click(at));
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0], (ToastEvent{ToastEventKind::Action, 1, f.items[1].id}));
}

TEST(ToastStackEvents, ADismissFollowsItsToastWhenTheListChangesUnderThePress) {
  StackFixture f;
  f.items = {toast("Saved", 1), toast("Exported", 2), toast("Analysed", 3)};
  f.frame();
  f.frame();
  const Vec2 at = f.dismiss_of(1);
  // The press alone reports nothing; the event comes with the release.
  f.frame({move(at), press(at)});
  EXPECT_TRUE(f.events.empty());
  // The first toast expires between press and release; the stack grows from
  // the bottom, so the pressed toast stays under the pointer.
  f.items.erase(f.items.begin());
  f.frame({release(at)});
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].kind, ToastEventKind::Dismiss);
  // The index refers to the list passed in the frame of the release, where the pressed toast has
  // moved from 1 to 0. The press is matched by the toast's id and not by its place in the list.
  EXPECT_EQ(f.events[0].index, 0u);
  EXPECT_EQ(f.events[0].toast, Id::from_str_int("tbx-toast", 2));
}

TEST(ToastStackExpiry, TheCallerOwnsIt) {
  StackFixture f;
  // Ten frames make ten seconds pass. The toast has no expires_in, so no repaint is requested for
  // it either.
  f.kf.script.step = 1.0;  // one second per frame
  f.items = {toast("Saved", 1)};
  gui_core::FrameOutput out;
  for (int i = 0; i < 10; ++i) out = f.frame();
  EXPECT_EQ(f.cards().size(), 1u) << "still shown after 10 s";
  EXPECT_TRUE(painted_text(f.kf.ctx, "Saved"));
  EXPECT_EQ(out.repaint_after, std::nullopt) << "the stack keeps no timer";
  f.items.clear();
  f.frame();
  EXPECT_TRUE(f.cards().empty()) << "gone in the pass the caller stops passing it";
  EXPECT_FALSE(painted_text(f.kf.ctx, "Saved"));
}

// With equal ids the event's id cannot tell the two toasts apart; the index does. The buttons must
// stay distinct as well, or a click on the second could be taken for the first.
TEST(ToastStackEvents, DuplicateIdsStillGetTheirOwnButtons) {
  StackFixture f;
  f.items = {toast("One", 7), toast("Two", 7)};
  f.frame();
  f.frame();
  f.frame(f.click(f.dismiss_of(1)));
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].index, 1u);
}

}  // namespace
}  // namespace arvel_kit
