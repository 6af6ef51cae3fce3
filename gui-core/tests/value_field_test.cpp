// The number field under the program's pass model (a frame may run a
// discarded pass before the kept one; input reaches the first pass only):
// dragging, typing with either decimal separator, stepping, cancelling and
// committing, and what it shows.

#include <gtest/gtest.h>

#include <cmath>

#include "gui_core/headless.hpp"
#include "gui_core/value_field.hpp"

namespace gui_core {
namespace {

using headless::key;
using headless::move;
using headless::press;
using headless::release;
using headless::Script;
using headless::text;

Modifiers shift() { return Modifiers::shift_only(); }

// One field at (100, 100), 80 wide; the responses of every pass of the last
// frame are kept. `discard` asks for the first pass of each frame to be
// discarded, before or after the field ran.
struct Field {
  // BeforeField marks the pass for discarding before the field sees the input, AfterField once it
  // has already handled it; the field must behave alike in both.
  enum class Discard : std::uint8_t { Never, BeforeField, AfterField };
  Context ctx;
  Script s{ctx};
  // Owned by the test and edited in place by the field, so tests both set it beforehand and read
  // the result here.
  double value = 1.5;
  ValueFieldOptions o;
  Discard discard = Discard::Never;
  // The first entry belongs to the pass that received the input, so tests look there for
  // `changed`.
  std::vector<Response> passes;
  // Events still in the list at the end of each pass; 0 means that they were all consumed.
  std::vector<std::size_t> events_left;
  std::function<void(Ui&)> after;  // another widget beside the field

  Field() {
    o.id = Id::from_str("bpm");
    o.width = 80.0f;
  }
  // Follows from the host region's corner at (100, 100) and the width of 80 set above. Presses are
  // aimed at its centre, so it has to be kept in step with both.
  Rect rect() const { return {{100, 100}, {180, 118}}; }
  Vec2 at() const { return rect().center(); }

  FrameOutput frame(std::vector<Event> events) {
    passes.clear();
    events_left.clear();
    return s.frame(std::move(events), [this](Ui& root) {
      Context& c = root.ctx();
      // Only the first pass asks for a discard; the second one is then kept and the frame ends
      // with two passes.
      const bool first = c.pass_index() == 0;
      if (first && discard == Discard::BeforeField) c.request_discard("measure");
      root.child_with_id(Id::from_str("host"), {{100, 100}, {400, 300}},
                         [this](Ui& ui) { passes.push_back(value_field::show(ui, value, o)); });
      if (after) after(root);
      if (first && discard == Discard::AfterField) c.request_discard("measure");
      events_left.push_back(c.with_events([](std::span<const Event> e) { return e.size(); }));
    });
  }
  // Puts the field on screen, clicks it and lets time pass (no double click later).
  void click_to_type() {
    frame({});
    frame({press(at()), release(at())});
    s.time += 1.0;
  }
  // Rebuilds the id the field has inside its host region. The typing state and the edited text are
  // looked up under it, so a different host id in `frame` would break both lookups.
  Id id() const { return Id::from_str("host").with_u64(o.id.value); }
  bool editing() const { return value_field::is_editing(ctx, id()); }
  // The text being typed lives in the context's memory and not in the field's caller; it is absent
  // when no typing is under way.
  std::optional<std::string> edit_text() const { return ctx.memory().read<std::string>(id()); }
  std::size_t changed_passes() const {
    return static_cast<std::size_t>(std::count_if(passes.begin(), passes.end(), [](const Response& r) { return r.changed; }));
  }
};

TEST(ValueField, HorizontalDragMovesByTheSpeedShiftByATenthAndStaysInRange) {
  struct Case {
    double start;
    double speed;
    float dx;
    bool fine;
    double want;
  };
  const Case cases[] = {
      {10.0, 0.5, 30.0f, false, 25.0},   // 30 points at 0.5 per point
      {10.0, 0.5, -30.0f, false, -5.0},  // leftwards
      {10.0, 0.5, 30.0f, true, 11.5},    // Shift: a tenth of the speed
      {10.0, 1.0, 500.0f, false, 100.0}, // held at the maximum
      {10.0, 1.0, -500.0f, false, -20.0},
      {64.0, 1.0, 12.6f, false, 77.0},   // one point a step: whole numbers
  };
  for (const Case& c : cases) {
    Field f;
    f.value = c.start;
    f.o.speed = c.speed;
    f.o.min = -20.0;
    f.o.max = 100.0;
    // Shift travels with the button events; the move between them is given no modifiers.
    const Modifiers m = c.fine ? shift() : Modifiers{};
    f.frame({});
    f.frame({PointerButtonEvent{f.at(), PointerButton::Primary, true, m}});
    // The 2 points of vertical movement must not count towards the value.
    f.frame({move(f.at() + Vec2{c.dx, 2.0f})});
    EXPECT_TRUE(f.passes.front().changed);
    f.frame({PointerButtonEvent{f.at() + Vec2{c.dx, 2.0f}, PointerButton::Primary, false, m}});
    EXPECT_DOUBLE_EQ(f.value, c.want) << c.start << " by " << c.dx;
    EXPECT_FALSE(f.editing()) << "a drag does not start typing";
    EXPECT_FALSE(f.ctx.focused().has_value());
  }
}

// Each case starts at 1.5, so a wanted 1.5 means the text was rejected. A number outside the range
// is held at its end, 99 becoming 10, whereas "inf" and "nan" are refused and not clamped. With a
// comma as separator the point still reads, spaces are ignored and the typographic minus sign
// (U+2212) counts as a minus.
TEST(ValueField, TypedTextReadsWithTheLanguagesSeparator) {
  struct Case {
    char separator;
    std::string_view typed;
    double want;
  };
  const Case cases[] = {
      {'.', "2.25", 2.25},
      {'.', "2,25", 1.5},  // English reads no comma: the value stays
      {',', "2,25", 2.25},
      {',', "2.25", 2.25},
      {',', " 2 , 25 ", 2.25},
      {',', "\u22122,5", -2.5},
      {',', "+4", 4.0},
      {',', "abc", 1.5},
      {',', " ", 1.5},
      {'.', "1e1", 10.0},
      {'.', "99", 10.0},  // kept in range
      {'.', "-99", -10.0},
      {'.', "inf", 1.5},
      {'.', "nan", 1.5},
  };
  for (const Case& c : cases) {
    Field f;
    f.o.decimal_separator = c.separator;
    f.o.min = -10.0;
    f.o.max = 10.0;
    f.click_to_type();
    ASSERT_TRUE(f.editing());
    // Typing begins with the current value already written in the chosen separator.
    EXPECT_EQ(f.edit_text(), c.separator == ',' ? "1,5" : "1.5");
    // The typed text replaces the old one and is committed within one frame, so the events have to
    // be handled in their order.
    f.frame({text(c.typed), key(Key::Enter)});
    EXPECT_DOUBLE_EQ(f.value, c.want) << c.typed;
    EXPECT_FALSE(f.editing());
    EXPECT_FALSE(f.edit_text().has_value());
    EXPECT_EQ(f.events_left.front(), 0u) << "Enter is the field's";
  }
}

TEST(ValueField, ShowsTheSeparatorPrefixSuffixAndDecimals) {
  struct Case {
    double value;
    char separator;
    std::optional<std::uint32_t> decimals;
    std::string_view prefix;
    std::string_view suffix;
    std::string_view shown;
  };
  const Case cases[] = {
      {1.5, ',', std::nullopt, "", "", "1,5"},
      {1.5, '.', std::nullopt, "", "", "1.5"},
      {120.0, '.', 0, "", " BPM", "120 BPM"},
      {0.25, ',', 2, "\u00d7", "", "\u00d70,25"},
      {2.0, '.', 2, "", " dB", "2.00 dB"},
      {-0.0, '.', std::nullopt, "", "", "0"},
  };
  for (const Case& c : cases) {
    Field f;
    f.value = c.value;
    f.o.decimal_separator = c.separator;
    f.o.decimals = c.decimals;
    f.o.prefix = c.prefix;
    f.o.suffix = c.suffix;
    f.frame({});
    EXPECT_TRUE(headless::painted_text(f.ctx, c.shown)) << c.shown;
  }
}

// Two steps take 1.5 to 3.5 at once. Escape must then return to 1.5, the value from before the
// typing began, and not to the 3.5 reached on the way; since the value moves again, that counts as
// a change.
TEST(ValueField, EscapePutsTheValueBackAndIsConsumed) {
  Field f;
  f.o.step = 1.0;
  f.click_to_type();
  f.frame({key(Key::ArrowUp), key(Key::ArrowUp)});
  EXPECT_DOUBLE_EQ(f.value, 3.5) << "steps change the value at once";
  f.frame({text("7"), key(Key::Escape)});
  EXPECT_DOUBLE_EQ(f.value, 1.5);
  EXPECT_TRUE(f.passes.front().changed);
  EXPECT_FALSE(f.editing());
  EXPECT_EQ(f.events_left.front(), 0u) << "a dialog around the field keeps its Escape";
  f.frame({});
  EXPECT_TRUE(headless::painted_text(f.ctx, "1.5"));
}

// A step reads the pending text first: "200" less 1 gives 199, and the text is rewritten to match.
// Shift makes the step a tenth, hence 199.1. From 259 the first ArrowUp reaches the maximum of 260
// and the second is held there.
TEST(ValueField, ArrowsStepFromTheTypedTextAndStayInRange) {
  Field f;
  f.value = 120.0;
  f.o.step = 1.0;
  f.o.min = 40.0;
  f.o.max = 260.0;
  f.click_to_type();
  f.frame({text("200"), key(Key::ArrowDown)});
  EXPECT_DOUBLE_EQ(f.value, 199.0) << "the step starts from what was typed";
  EXPECT_EQ(f.edit_text(), "199");
  f.frame({key(Key::ArrowUp, shift())});
  EXPECT_DOUBLE_EQ(f.value, 199.1);
  f.frame({text("259"), key(Key::ArrowUp), key(Key::ArrowUp)});
  EXPECT_DOUBLE_EQ(f.value, 260.0);
  f.frame({key(Key::Enter)});
  EXPECT_DOUBLE_EQ(f.value, 260.0);
}

TEST(ValueField, FocusLossCommitsAndUntouchedTextChangesNothing) {
  Field f;
  bool pressed_other = false;
  // Lies well outside the field, so a press on it takes the focus away. The result is gathered
  // with `|=` because a frame may run more than one pass and a later one would overwrite the
  // press.
  f.after = [&](Ui& root) { pressed_other |= root.interact({{300, 300}, {340, 320}}, Id::from_str("other"), Sense::clicks()).pressed; };
  f.click_to_type();
  f.frame({text("3")});
  f.frame({press({320, 310}), release({320, 310})});
  EXPECT_TRUE(pressed_other);
  EXPECT_DOUBLE_EQ(f.value, 3.0);
  EXPECT_FALSE(f.editing());

  // A formatter that shows fewer decimals than the value has: committing
  // its text unchanged must not round the value.
  f.value = 0.123456;
  // Ignores the range it is given and always writes two decimals, so 0.123456 is edited as "0.12".
  f.o.formatter = [](double v, DecimalRange) { return value_field::format_number(v, {2, 2}); };
  // Moves the clock on so that this click is not paired with an earlier one as a double click.
  f.s.time += 1.0;
  f.frame({press(f.at()), release(f.at())});
  EXPECT_EQ(f.edit_text(), "0.12");
  f.frame({key(Key::Enter)});
  EXPECT_DOUBLE_EQ(f.value, 0.123456);
}

// The input arrives only in the pass that is thrown away, so typed text and commit must survive in
// stored state for the kept pass. The "4" of one frame and the "2" of the next have to add up to
// 42.
TEST(ValueField, ADiscardedPassKeepsTheTypingAndTheCommit) {
  for (const auto discard : {Field::Discard::BeforeField, Field::Discard::AfterField}) {
    Field f;
    f.discard = discard;
    f.click_to_type();
    EXPECT_TRUE(f.editing()) << "the click that began typing was seen in the discarded pass";
    f.frame({text("4")});
    // Proves that the discard really took place; with a single pass the checks below would show
    // nothing.
    ASSERT_EQ(f.passes.size(), 2u);
    EXPECT_EQ(f.edit_text(), "4") << "typed text outlives the discarded pass";
    f.frame({text("2"), key(Key::Enter)});
    ASSERT_EQ(f.passes.size(), 2u);
    EXPECT_DOUBLE_EQ(f.value, 42.0);
    EXPECT_EQ(f.changed_passes(), 1u) << "the change is told once per frame";
    EXPECT_FALSE(f.editing());
    EXPECT_TRUE(headless::painted_text(f.ctx, "42")) << "the kept pass shows the committed number";
  }
}

// Pressing, moving 20 points and releasing within one frame is still a drag and must not start
// typing.
TEST(ValueField, WhileTypingTheContextKnowsATextEntryHasFocus) {
  Field f;
  f.frame({});
  f.frame({press(f.at()), move(f.at() + Vec2{20, 0}), release(f.at() + Vec2{20, 0})});
  EXPECT_FALSE(f.ctx.text_input_focused()) << "a drag is no typing";
  f.s.time += 1.0;
  f.click_to_type();
  // The focus flag is read after one more empty frame, here and again after Enter.
  f.frame({});
  EXPECT_TRUE(f.ctx.text_input_focused());
  f.frame({key(Key::Enter)});
  f.frame({});
  EXPECT_FALSE(f.ctx.text_input_focused());
}

// The digit replaces the selected "1.5" and gives 8; had the text not been selected, the digit
// would have joined it, as in 1.58.
TEST(ValueField, TabBeginsTypingWithTheWholeTextSelected) {
  Field f;
  f.frame({});
  f.frame({key(Key::Tab)});
  f.frame({});
  ASSERT_TRUE(f.editing());
  f.frame({text("8"), key(Key::Enter)});
  EXPECT_DOUBLE_EQ(f.value, 8.0) << "the typed digit replaced the whole text";
}

// The suffix is painted after the formatted text but is not part of what is edited: "half bar" on
// screen, "half" while typing.
TEST(ValueField, OwnFormatterAndParserAndUpdatesWhileTyping) {
  Field f;
  f.value = 0.5;
  f.o.formatter = [](double v, DecimalRange) { return v == 0.5 ? std::string("half") : value_field::plain_decimal(v); };
  // Accepts a single word, so the 0.25 below can only have come through this parser.
  f.o.parser = [](std::string_view t) -> std::optional<double> {
    if (t == "quarter") return 0.25;
    return std::nullopt;
  };
  // Makes the field write the value as soon as the typed text can be read, without waiting for
  // Enter.
  f.o.update_while_editing = true;
  f.o.suffix = " bar";
  f.frame({});
  EXPECT_TRUE(headless::painted_text(f.ctx, "half bar"));
  f.frame({press(f.at()), release(f.at())});
  EXPECT_EQ(f.edit_text(), "half");
  f.frame({text("quarter")});
  EXPECT_DOUBLE_EQ(f.value, 0.25) << "read while typing";
  EXPECT_TRUE(f.passes.front().changed);
  f.frame({key(Key::Escape)});
  EXPECT_DOUBLE_EQ(f.value, 0.5) << "Escape goes back to the value before the typing";
}

// The first round has a minimum above its maximum, the second a valid range in a disabled region.
// Neither a click nor a drag may alter the value, start typing or take the focus.
TEST(ValueField, AnUnusableRangeOrADisabledRegionIsInert) {
  for (const bool disabled : {false, true}) {
    Field f;
    if (disabled) {
      f.o.min = 0.0;
      f.o.max = 10.0;
    } else {
      f.o.min = 2.0;
      f.o.max = 1.0;
    }
    Context& ctx = f.ctx;
    // Stands in for `Field::frame`, because the region has to be disabled before the field is
    // shown in it.
    auto frame = [&](std::vector<Event> ev) {
      f.passes.clear();
      f.s.frame(std::move(ev), [&](Ui& root) {
        root.child_with_id(Id::from_str("host"), {{100, 100}, {400, 300}}, [&](Ui& ui) {
          ui.set_enabled(!disabled);
          f.passes.push_back(value_field::show(ui, f.value, f.o));
        });
      });
    };
    frame({});
    frame({press(f.at()), release(f.at())});
    frame({press(f.at())});
    frame({move(f.at() + Vec2{40, 0})});
    frame({release(f.at() + Vec2{40, 0})});
    EXPECT_DOUBLE_EQ(f.value, 1.5);
    EXPECT_FALSE(f.editing());
    EXPECT_FALSE(ctx.focused().has_value());
  }
}

// The override names a registered style, so the painted text must carry exactly that font.
TEST(ValueField, ANamedTextStyleGivesTheFieldItsFont) {
  Field f;
  const FontId face{21.0f, FontFamily::Monospace};
  auto style = std::make_shared<Style>(*f.ctx.style());
  style->text_styles.named["value-face"] = face;
  style->override_text_style = "value-face";
  f.ctx.set_style(style);
  f.frame({});
  const auto shape = headless::find_text(f.ctx, "1.5");
  ASSERT_TRUE(shape.has_value());
  EXPECT_EQ(shape->galley->sections.front().font, face);
  // A registered name wins over the fallback passed in; after the name is changed below to one
  // that is not registered, the fallback is returned.
  EXPECT_EQ(style->font_or({}), face);
  style->override_text_style = "not registered";
  EXPECT_EQ(style->font_or(style->text_styles.button), style->text_styles.button);
}

TEST(ValueField, ReportsItselfAsASliderWithItsValue) {
  Field f;
  // Switched on before the frame, so that the nodes read afterwards come from a pass that reported
  // them.
  f.ctx.set_a11y_active(true);
  f.frame({});
  const auto node = f.ctx.a11y_nodes().find(f.id());
  ASSERT_NE(node, f.ctx.a11y_nodes().end());
  EXPECT_EQ(node->second.role, A11yRole::Slider);
  EXPECT_EQ(node->second.value, 1.5);
  EXPECT_EQ(node->second.current_text, "1.5");
}

// The range gives the least and the most decimals. 0.1 + 0.2 is slightly more than 0.3 in binary
// but reads "0.3" within three decimals, 1/3 stops at "0.333", and 7 in a range from 1 to 3 keeps
// one zero.
TEST(ValueFieldText, FewestDecimalsThatReadBack) {
  struct Case {
    double value;
    DecimalRange range;
    std::string_view text;
  };
  const Case cases[] = {
      {0.1 + 0.2, {0, 3}, "0.3"}, {120.0, {0, 3}, "120"},         {1.0 / 3.0, {0, 3}, "0.333"},
      {2.5, {2, 2}, "2.50"},      {-0.0, {0, 2}, "0"},            {7.0, {1, 3}, "7.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_field::format_number(c.value, c.range), c.text) << c.value;
  // `plain_decimal` takes no range and never switches to an exponent in these cases, even for very
  // small or large numbers.
  EXPECT_EQ(value_field::plain_decimal(0.1), "0.1");
  EXPECT_EQ(value_field::plain_decimal(1e-7), "0.0000001");
  EXPECT_EQ(value_field::plain_decimal(1e20), "100000000000000000000");
}

}  // namespace
}  // namespace gui_core
