// The range slider and the number field on a headless context with the kit
// theme: range arithmetic, keys, pointer gestures, readouts, and the decimal
// comma of the number field.

#include <gtest/gtest.h>

#include <limits>

#include "app_views/workspace/number_field.hpp"
#include "app_views/workspace/range_slider.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "gui_core/headless.hpp"

namespace app::views {
namespace {

namespace kit = arvel_kit;
using gui_core::Key;
using gui_core::Modifiers;
using gui_core::Rect;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;

// Checks the slider and the number field from their arithmetic up to whole gestures. Range,
// readout, parse and format functions are called directly with tables of cases. For gestures, a
// bench owns a headless context and the edited value, draws the control once on construction and
// then takes the events of one frame at a time. The control writes into the bench's value through
// its options, so tests send events and read the value back. Changes to a bench's fields take
// effect with the next frame.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SliderRange, ClampFractionValueAndOffset) {
  const SliderRange r = SliderRange::of(0.1F, 1.0F);
  ASSERT_TRUE(r.usable());
  EXPECT_FLOAT_EQ(r.clamp(kInf), 1.0F);
  EXPECT_FLOAT_EQ(r.clamp(-kInf), 0.1F);
  // NaN counts as 0 and is then brought into the range: 0.1 for 0.1..1.0, but 0 for -1..1. It does
  // not simply become the minimum.
  EXPECT_FLOAT_EQ(r.clamp(kNaN), 0.1F);
  EXPECT_FLOAT_EQ(SliderRange::of(-1.0F, 1.0F).clamp(kNaN), 0.0F);
  // The expected value widens the same floats to double, because 0.55F and 0.1F are not exactly
  // 0.55 and 0.1 and a plain 0.5 could miss the tight comparison.
  EXPECT_DOUBLE_EQ(r.fraction_of(0.55F), (static_cast<double>(0.55F) - static_cast<double>(0.1F)) / r.span);
  EXPECT_DOUBLE_EQ(r.fraction_of(5.0F), 1.0);
  // A range without width would divide zero by zero; the fraction is defined as 0.
  EXPECT_DOUBLE_EQ(SliderRange::of(0.5F, 0.5F).fraction_of(0.5F), 0.0);
  // A NaN fraction gives no value at all, while fractions outside 0..1 give exactly the nearer
  // end.
  EXPECT_FALSE(r.value_at(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(r.value_at(-0.5), 0.1F);
  EXPECT_EQ(r.value_at(1.5), 1.0F);
  EXPECT_NEAR(*r.value_at(0.5), 0.55F, 1e-6F);
  // A zero or infinite step, or a range without width, yields no new value, which differs from
  // yielding the old one.
  EXPECT_FALSE(r.offset(0.5F, 0.0));
  EXPECT_FALSE(r.offset(0.5F, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(SliderRange::of(0.5F, 0.5F).offset(0.5F, 0.1));
  // Both steps would overshoot and stop exactly on the end of the range.
  EXPECT_EQ(r.offset(0.95F, 0.5), 1.0F);
  EXPECT_EQ(r.offset(0.12F, -0.05), 0.1F);
  // Inverted, NaN and infinite bounds can still be built into a range; usable() is what tells them
  // apart.
  for (const auto& [lo, hi] : {std::pair{2.0F, 1.0F}, std::pair{kNaN, 1.0F}, std::pair{0.0F, kInf}}) {
    EXPECT_FALSE(SliderRange::of(lo, hi).usable()) << lo << ".." << hi;
  }
}

TEST(RangeSliderReadout, DecimalsSignAndSuffix) {
  float v = 0.0F;
  RangeSliderOptions o(v);
  struct Case {
    float value;
    bool signed_readout;
    std::string suffix;
    std::uint16_t decimals;
    std::string want;
  };
  // The plus sign depends on the rounded text: 0.0004 becomes 0.00 and so loses it.
  const Case cases[] = {
      {0.25F, true, "", 2, "+0.25"}, {0.0004F, true, "", 2, "0.00"}, {-0.5F, true, "", 2, "-0.50"},
      {0.62F, false, "", 2, "0.62"}, {3.0F, false, "dB", 1, "3.0 dB"},
  };
  // The options object is shared by all cases, so each case sets every field it depends on.
  for (const Case& c : cases) {
    o.signed_readout = c.signed_readout;
    o.suffix = c.suffix;
    o.decimals = c.decimals;
    EXPECT_EQ(range_slider::readout(o, c.value), c.want);
  }
  o.suffix = "s";
  o.signed_readout = true;
  o.decimals = 2;
  EXPECT_EQ(range_slider::readout(o, 0.62F, kit::CatalogLanguage::De), "+0,62 s");
  EXPECT_EQ(range_slider::readout(o, 0.62F, kit::CatalogLanguage::Ja), "+0.62 s");
  // A formatter's text is final: the German comma, the plus sign and the suffix, all still set,
  // are not applied to it.
  o.formatter = [](double x) { return "x" + std::to_string(static_cast<int>(x)) + ".5"; };
  EXPECT_EQ(range_slider::readout(o, 7.0F, kit::CatalogLanguage::De), "x7.5");
}

// One slider at (20, 20), 300 points wide.
struct SliderBench {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  float value = 0.55F;
  float min = 0.1F;
  float max = 1.0F;
  std::optional<float> default_value = 0.75F;
  // Collects changes over all frames until a test clears it, so a change in an earlier frame is
  // not lost.
  bool changed = false;
  // Where the slider was last drawn; geometry() and x_at() depend on it, which is why the
  // constructor already draws a frame.
  Rect rect;

  SliderBench() {
    kit::Theme t = kit::theme::dark_defaults();
    t.reduced_motion = true;
    kit::theme::install(t, ctx);
    frame({});
  }
  // Has to repeat the parent id and the salt used in frame(), or focus would be requested for a
  // different widget.
  gui_core::Id id() const { return gui_core::Id::from_str("area").with_u64(7); }
  void frame(std::vector<gui_core::Event> events) {
    s.frame(std::move(events), [&](gui_core::Ui& ui) {
      ui.child_with_id(gui_core::Id::from_str("area"), Rect{{20, 20}, {320, 120}}, [&](gui_core::Ui& area) {
        // The options refer to the bench's value, so the slider's edits outlive this frame.
        RangeSliderOptions o(value);
        o.default_value = default_value;
        o.id_salt = 7;
        o.min = min;
        o.max = max;
        o.label = "Onset Sensitivity";
        const gui_core::Response r = range_slider::show(area, o);
        rect = r.rect;
        changed = changed || r.changed;
      });
    });
  }
  RangeSliderGeometry geometry() const { return range_slider::geometry(rect); }
  // Measures along the track, not the whole widget, so a fraction here is the same fraction of the
  // value range.
  float x_at(float fraction) const { return geometry().track_left + fraction * geometry().track_width(); }
  void focus() {
    ctx.request_focus(id());
    frame({});
  }
};

TEST(RangeSlider, KeysStepByTheSpan) {
  struct Case {
    float from;
    Key key;
    Modifiers modifiers;
    float want;
  };
  // The span is 0.9. An arrow moves 1 % of it (0.009), with Shift 0.2 % (0.0018), and a page key 5
  // % (0.045). PageDown from 0.12 would reach 0.075 and stops at 0.1; with Ctrl the arrow is
  // ignored.
  const Case cases[] = {
      {0.55F, Key::ArrowRight, {}, 0.559F},
      {0.55F, Key::ArrowUp, {}, 0.559F},
      {0.55F, Key::ArrowRight, Modifiers::shift_only(), 0.5518F},
      {0.55F, Key::ArrowLeft, {}, 0.541F},
      {0.55F, Key::ArrowDown, Modifiers::shift_only(), 0.5482F},
      {0.55F, Key::PageUp, {}, 0.595F},
      {0.12F, Key::PageDown, {}, 0.1F},
      {0.55F, Key::End, {}, 1.0F},
      {0.55F, Key::Home, {}, 0.1F},
      {0.55F, Key::ArrowRight, Modifiers::ctrl_only(), 0.55F},
  };
  for (const Case& c : cases) {
    // A new bench per case keeps the value, focus and changed flag of one key from reaching the
    // next.
    SliderBench b;
    b.value = c.from;
    b.focus();
    b.frame({key(c.key, c.modifiers)});
    EXPECT_NEAR(b.value, c.want, 1e-5F) << static_cast<int>(c.key);
    EXPECT_EQ(b.changed, c.want != c.from) << static_cast<int>(c.key);
  }
}

TEST(RangeSlider, ClickJumpsDoubleClickRestoresTheDefault) {
  SliderBench b;
  const float y = b.geometry().centre_y;
  b.frame({move({b.x_at(0.25F), y})});
  b.frame({press({b.x_at(0.25F), y})});
  b.frame({release({b.x_at(0.25F), y})});
  EXPECT_NEAR(b.value, 0.1F + 0.25F * 0.9F, 1e-5F);
  EXPECT_TRUE(b.ctx.has_focus(b.id()));
  // Together with the click before it, at the same point, this press makes a double-click.
  b.frame({press({b.x_at(0.25F), y})});
  b.frame({release({b.x_at(0.25F), y})});
  EXPECT_FLOAT_EQ(b.value, 0.75F);

  // Without a default the second click of a double-click changes nothing.
  SliderBench n;
  n.default_value.reset();
  n.frame({move({n.x_at(0.5F), y})});
  n.frame({press({n.x_at(0.5F), y})});
  n.frame({release({n.x_at(0.5F), y})});
  const float after_click = n.value;
  // The first click did change the value, so the flag is cleared to watch only the second.
  n.changed = false;
  n.frame({press({n.x_at(0.5F), y})});
  n.frame({release({n.x_at(0.5F), y})});
  EXPECT_FLOAT_EQ(n.value, after_click);
  EXPECT_FALSE(n.changed);
}

TEST(RangeSlider, DragFollowsThePointerAndShiftDragIsFifteenPercentOfTheSpan) {
  SliderBench b;
  const float y = b.geometry().centre_y;
  b.frame({move({b.x_at(0.5F), y})});
  b.frame({press({b.x_at(0.5F), y})});
  b.frame({move({b.x_at(0.7F), y})});
  b.frame({move({b.x_at(0.9F), y})});
  // A plain drag is absolute: 90 % of the track is 0.1 + 0.9 * 0.9 = 0.91, wherever the drag
  // began.
  EXPECT_NEAR(b.value, 0.1F + 0.9F * 0.9F, 1e-5F);
  b.frame({release({b.x_at(0.9F), y})});

  SliderBench f;
  f.value = 0.3F;
  const Modifiers shift = Modifiers::shift_only();
  f.frame({move({f.x_at(0.0F), y})});
  // Written out because the press must carry Shift.
  f.frame({gui_core::PointerButtonEvent{{f.x_at(0.0F), y}, gui_core::PointerButton::Primary, true, shift}});
  for (int i = 1; i <= 4; ++i) f.frame({move({f.x_at(static_cast<float>(i) / 4.0F), y})});
  // A Shift-drag is relative to the starting value. The press at the left end does not jump to
  // 0.1, and the full track adds 0.15 * 0.9 = 0.135, giving 0.435.
  EXPECT_NEAR(f.value, 0.3F + 0.15F * 0.9F, 1e-4F);
}

TEST(RangeSlider, AnInvertedRangeIsInert) {
  SliderBench b;
  b.min = 2.0F;
  b.max = 1.0F;
  b.value = 1.5F;
  const float y = b.geometry().centre_y;
  b.frame({move({b.x_at(0.1F), y})});
  b.frame({press({b.x_at(0.1F), y})});
  b.frame({release({b.x_at(0.1F), y})});
  // Focus is asked for directly, so the keys below cannot be ignored merely for lack of a request;
  // the slider does not keep it.
  b.ctx.request_focus(b.id());
  b.frame({key(Key::End)});
  b.frame({key(Key::ArrowRight)});
  EXPECT_FLOAT_EQ(b.value, 1.5F);
  EXPECT_FALSE(b.changed);
  EXPECT_FALSE(b.ctx.has_focus(b.id()));
}

// A number field in German or English, 120 x 28 at (20, 20).
struct FieldBench {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  double value = 1.5;
  kit::CatalogLanguage language = kit::CatalogLanguage::De;

  FieldBench() {
    kit::Theme t = kit::theme::dark_defaults();
    t.reduced_motion = true;
    kit::theme::install(t, ctx);
    frame({});
  }
  void frame(std::vector<gui_core::Event> events) {
    s.frame(std::move(events), [&](gui_core::Ui& ui) {
      NumberFieldInputs in(value);
      in.step = 1.0;
      // Comes to -60, which leaves the small values used in these tests inside the range.
      in.min = 40.0 - 100.0;
      in.max = 260.0;
      in.font = {13.0F, gui_core::FontFamily::Proportional};
      in.id = gui_core::Id::from_str("tbx-tempo-bpm");
      in.rect = Rect{{20, 20}, {140, 48}};
      in.language = language;
      number_field::show(ui, in);
    });
  }
  // A click opens the field for typing, the text replaces what was there, and Enter commits it.
  // Each event gets its own frame, and (80, 34) is the field's centre.
  void type(std::string_view text) {
    frame({move({80, 34})});
    frame({press({80, 34})});
    frame({release({80, 34})});
    frame({gui_core::headless::text(text)});
    frame({key(Key::Enter)});
  }
};

TEST(NumberField, ParseReadsCommasMinusSignsAndSpaces) {
  struct Case {
    std::string_view text;
    std::optional<double> want;
  };
  // The whole text must be a number: trailing letters give nothing, not the part before them. A
  // no-break space between digits is dropped, and the typographic minus sign counts as a minus.
  const Case cases[] = {
      {"1,5", 1.5},  {"1 , 5", 1.5}, {"\u22121,5", -1.5}, {"1.5", 1.5},           {" 12 ", 12.0},
      {"abc", {}},   {"", {}},       {"1,5x", {}},        {"1\u00a0000,5", 1000.5},
  };
  for (const Case& c : cases) EXPECT_EQ(number_field::parse(c.text), c.want) << c.text;
}

TEST(NumberField, FormatUsesTheLanguagesSeparator) {
  // At least 0 and at most 2 decimals, so 1.5 is not padded to 1,50.
  const gui_core::DecimalRange two{0, 2};
  EXPECT_EQ(number_field::format(1.5, two, false, kit::CatalogLanguage::De), "1,5");
  EXPECT_EQ(number_field::format(1.5, two, true, kit::CatalogLanguage::Fr), "1,5");
  EXPECT_EQ(number_field::format(1.5, two, false, kit::CatalogLanguage::En), "1.5");
  // With the flag set the number keeps its full precision; without it, 0.1 + 0.2 is rounded to
  // 0.3.
  EXPECT_EQ(number_field::format(0.1 + 0.2, two, true, kit::CatalogLanguage::En), "0.30000000000000004");
  EXPECT_EQ(number_field::format(0.1 + 0.2, two, false, kit::CatalogLanguage::Ru), "0,3");
}

TEST(NumberField, GermanShowsAndReadsDecimalCommas) {
  FieldBench b;
  EXPECT_TRUE(gui_core::headless::painted_text(b.ctx, "1,5"));
  b.type("2,25");
  EXPECT_DOUBLE_EQ(b.value, 2.25);
  // Text that cannot be parsed leaves the last value in place.
  b.type("abc");
  EXPECT_DOUBLE_EQ(b.value, 2.25);
}

TEST(NumberField, EnglishKeepsTheToolkitsReading) {
  FieldBench b;
  b.language = kit::CatalogLanguage::En;
  // The constructor has already drawn the field in German, so it must be drawn again before its
  // text is checked.
  b.frame({});
  EXPECT_TRUE(gui_core::headless::painted_text(b.ctx, "1.5"));
  b.type("1,5");
  // Dropping the comma would have given 15.
  EXPECT_DOUBLE_EQ(b.value, 1.5);
  b.type("3.5");
  EXPECT_DOUBLE_EQ(b.value, 3.5);
}

TEST(NumberField, TheHoverHintShowsOnlyWhileNotTyping) {
  FieldBench b;
  // The hint takes its language from the context, separately from the language passed to the field
  // for its number.
  kit::i18n::store_language(b.ctx, kit::CatalogLanguage::En);
  const std::string hint(kit::i18n::kit_text(kit::CatalogLanguage::En, "value.edit_hint"));
  b.frame({move({80, 34})});
  // The hint appears only after the pointer has rested a while, so frames without events let that
  // time pass.
  for (int i = 0; i < 60; ++i) b.frame({});
  EXPECT_TRUE(gui_core::headless::painted_text(b.ctx, hint));
  b.frame({press({80, 34})});
  b.frame({release({80, 34})});
  // Waits just as long with the pointer still over the field, so a missing hint is due to the
  // typing and not to the delay.
  for (int i = 0; i < 60; ++i) b.frame({});
  EXPECT_FALSE(gui_core::headless::painted_text(b.ctx, hint));
}

}  // namespace
}  // namespace app::views
