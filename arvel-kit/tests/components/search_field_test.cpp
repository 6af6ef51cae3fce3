// The search field driven by scripted input: Escape and input-method
// composition, the clear control and undo, and the recorded frame geometry.

#include <gtest/gtest.h>

#include <limits>

#include "arvel_kit/components/search_field.hpp"
#include "gui_core/headless.hpp"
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
using gui_core::headless::press;
using gui_core::headless::release;
using gui_core::headless::Script;

// Holds one search field with its context, script and query, and keeps what the latest frame gave
// back. ctx is declared before s because s is built from it. ids and last are filled by frame(),
// so focused() and click positions need a frame first.
struct Field {
  Context ctx;
  Script s{ctx};
  std::string query;
  SearchFieldOptions o;
  SearchFieldResponse last;
  SearchFieldIds ids;
  Rect field;

  explicit Field(float width = 240.0f, bool dark = true) {
    Theme t = dark ? theme::dark_defaults() : theme::light_defaults();
    t.reduced_motion = true;  // emphasis at its end state at once
    theme::install(t, ctx);
    o.id = gui_core::Id::from_str("search");
    // This points into the Field itself, so a copied or moved Field would still edit the text of
    // the old one.
    o.query = &query;
    o.width = width;
    o.placeholder = "Search shortcuts";
    o.clear_label = "Clear search";
    o.size = ControlSize::Medium;
  }
  // The field fills a region as wide as the requested width.
  gui_core::FrameOutput frame(std::vector<Event> events = {}) {
    const float room = o.width.value_or(800.0f);
    // The expected geometry is computed here, not read from the control: 28 high from y = 10 and
    // as wide as the region. Tests aim their clicks by it and compare shapes with it.
    field = Rect::from_min_size({0, 10}, {room, 28});
    return s.frame(std::move(events), [this, room](Ui& root) {
      root.child(Rect::from_min_size({0, 10}, {room, 100}), [&](Ui& region) {
        ids = search_field::ids(region, o.id);
        last = search_field::show(region, o);
      });
    });
  }
  // The first frame lays the field out so that its text area can be clicked, the second delivers
  // press and release together. Moving the clock on by a second keeps this click apart in time
  // from one a test sends next.
  void focus() {
    frame();
    const Vec2 at = last.response.rect.center();
    frame({press(at), release(at)});
    s.time += 1.0;
  }
  bool focused() const { return ctx.focused() == ids.input; }
  // The layers are flattened in paint order, so a lower index lies beneath a higher one; the
  // focused-frame test relies on that.
  std::vector<gui_core::Shape> shapes() const {
    std::vector<gui_core::Shape> out;
    for (const auto& [layer, list] : ctx.shapes_in_paint_order()) out.insert(out.end(), list.begin(), list.end());
    return out;
  }
};

Event text(std::string_view t) { return gui_core::TextEvent{std::string(t)}; }
Event compose(std::string_view t) { return gui_core::CompositionEvent{std::string(t)}; }

TEST(SearchField, EscapeClearsThenLeaves) {
  Field f;
  f.focus();
  f.frame({text("kick")});
  EXPECT_EQ(f.query, "kick");
  f.frame({key(Key::Escape)});
  EXPECT_EQ(f.query, "");
  EXPECT_TRUE(f.last.cleared);
  EXPECT_TRUE(f.last.response.changed);
  EXPECT_TRUE(f.focused()) << "the first Escape keeps the focus";
  f.frame({key(Key::Escape)});
  EXPECT_FALSE(f.last.cleared);
  EXPECT_FALSE(f.focused()) << "the second Escape leaves the field";
}

TEST(SearchField, TheContextKnowsATextEntryHasFocus) {
  Field f;
  f.frame();
  EXPECT_FALSE(f.ctx.text_input_focused());
  f.focus();
  EXPECT_TRUE(f.ctx.text_input_focused()) << "so a key layer drawn before it leaves its keys alone";
  f.frame({key(Key::Escape)});
  f.frame({key(Key::Escape)});
  EXPECT_FALSE(f.ctx.text_input_focused());
}

TEST(SearchField, EscapeIsTheInputMethodsWhileItComposes) {
  struct Case {
    const char* name;
    std::vector<std::vector<Event>> before;  // frames before the Escape frame
    std::vector<Event> escape_frame;
    bool clears;
  };
  // Each case starts from the query "sn" and ends with one Escape. While pre-edit text is open, or
  // when a composition event shares the pass with the key, Escape belongs to the input method and
  // "sn" stays. A frame after the composition ended, or after a pointer press, it clears.
  const std::vector<Case> cases = {
      {"pre-edit in progress", {{compose("ka")}}, {key(Key::Escape)}, false},
      {"composition event in the same pass", {}, {compose(""), key(Key::Escape)}, false},
      {"composition ended a pass before", {{compose("ka")}, {compose("")}}, {key(Key::Escape)}, true},
      {"a press forgets the composition", {{compose("ka")}, {press({100, 24}), release({100, 24})}},
       {key(Key::Escape)}, true},
  };
  for (const Case& c : cases) {
    Field f;
    f.query = "sn";
    f.focus();
    for (const auto& events : c.before) {
      f.frame(events);
      f.s.time += 1.0;
    }
    f.frame(c.escape_frame);
    EXPECT_EQ(f.query.empty(), c.clears) << c.name;
    EXPECT_EQ(f.last.cleared, c.clears) << c.name;
    EXPECT_TRUE(f.focused()) << c.name;
  }
}

TEST(SearchField, ImeCommitReachesTheQuery) {
  Field f;
  f.focus();
  f.frame({compose("\u306b")});
  EXPECT_EQ(f.query, "");
  f.frame({compose(""), text("\u65e5")});
  EXPECT_EQ(f.query, "\u65e5");
  EXPECT_TRUE(f.last.response.changed);
}

TEST(SearchField, ClearControlClearsFocusesAndUndoRestores) {
  Field f;
  f.query = "open hat";
  f.frame();
  EXPECT_FALSE(f.focused());
  // The click is aimed 14 points in from the right edge, the middle of the 28 reserved for the
  // clear control: x = 240 - 14 = 226. The pointer gets there a frame before the press.
  const Vec2 x{f.field.max.x - 14, f.field.center().y};
  f.frame({gui_core::headless::move(x)});
  f.frame({press(x), release(x)});
  EXPECT_EQ(f.query, "");
  EXPECT_TRUE(f.last.cleared);
  EXPECT_TRUE(f.last.response.changed);
  EXPECT_TRUE(f.focused());
  // Undo reaches the input because the clear click focused it, and it brings back text that was
  // removed by the control instead of by typing.
  f.frame({key(Key::Z, gui_core::Modifiers::ctrl_only())});
  EXPECT_EQ(f.query, "open hat");
}

TEST(SearchField, LeadingAreaClickFocusesTheInput) {
  Field f;
  f.frame();
  // 10 points from the left is ahead of the text area, which begins at 28 in a field this wide, so
  // the click does not land on the text itself.
  const Vec2 at{f.field.min.x + 10, f.field.center().y};
  f.frame({press(at), release(at)});
  EXPECT_TRUE(f.focused());
}

// Any path of the search icon lies in its 14.5-point square at (left + 15, cy).
bool search_icon_drawn(const Field& f) {
  // The square runs from left + 7.75 to left + 22.25 and 7.25 points either side of the middle. A
  // path counts when all its points fall inside, with 1 point of slack; one such path is enough.
  const Rect square = Rect::from_min_size({f.field.min.x + 7.75f, f.field.center().y - 7.25f}, {14.5f, 14.5f});
  for (const auto& sh : f.shapes()) {
    const auto* path = std::get_if<gui_core::PathShape>(&sh.kind);
    if (path == nullptr || path->points.empty()) continue;
    bool inside = true;
    for (Vec2 p : path->points) inside = inside && square.expand(1.0f).contains(p);
    if (inside) return true;
  }
  return false;
}

TEST(SearchField, NarrowFieldsDropTheIconAndTheClearControl) {
  struct Case {
    float width;
    float text_left;  // from the field's left edge
    bool icon;
    bool clear;
  };
  // The widths sit on both sides of two limits: the icon needs 64 points, the clear control 52.
  // The query is filled in below because an empty one has no clear control.
  for (const Case& c : {Case{240, 28, true, true}, Case{64, 28, true, true}, Case{63, 4, false, true},
                        Case{52, 4, false, true}, Case{51, 4, false, false}}) {
    Field f(c.width);
    f.query = "tom";
    f.ctx.set_a11y_active(true);
    f.frame();
    f.frame();
    EXPECT_FLOAT_EQ(f.last.response.rect.min.x - f.field.min.x, c.text_left) << c.width;
    EXPECT_EQ(search_icon_drawn(f), c.icon) << c.width;
    EXPECT_EQ(f.ctx.a11y_nodes().contains(f.ids.clear), c.clear) << c.width;
    // The text area ends before the reserved strip but keeps at least 24 points, without leaving
    // the field. At 64 wide, 64 - 28 = 36 is less than 28 + 24 = 52, so it ends at 52; at 63 it
    // ends at 35, and at 51 it ends at 43.
    const float reserved = c.clear ? 28.0f : 8.0f;
    EXPECT_FLOAT_EQ(f.last.response.rect.max.x,
                    std::min(f.field.max.x, std::max(f.field.max.x - reserved, f.last.response.rect.min.x + 24)))
        << c.width;
  }
}

TEST(SearchField, DisabledSearchIconFadesEveryChannel) {
  Field f;
  gui_core::Rect field;
  // This frame bypasses Field::frame so that the control can sit in a disabled scope; f.field
  // therefore has to be filled in by hand, from the y of the text area.
  f.s.frame({}, [&](Ui& root) {
    root.enabled_scope(false, [&](Ui& off) { field = search_field::show(off, f.o).response.rect; });
  });
  f.field = Rect::from_min_size({0, field.min.y}, {240, 28});
  const Theme t = theme::for_ctx(f.ctx);
  // The disabled region's painter halves it once more.
  const gui_core::Color32 want = t.text_muted.gamma_multiply(0.45f).gamma_multiply(0.5f);
  const Rect square = Rect::from_min_size({f.field.min.x + 7.75f, f.field.center().y - 7.25f}, {14.5f, 14.5f});
  std::size_t icon_paths = 0;
  for (const auto& sh : f.shapes()) {
    const auto* path = std::get_if<gui_core::PathShape>(&sh.kind);
    if (path == nullptr || path->points.empty()) continue;
    bool inside = true;
    for (Vec2 p : path->points) inside = inside && square.expand(1.0f).contains(p);
    if (!inside) continue;
    ++icon_paths;
    if (path->stroke.width > 0.0f) {
      EXPECT_EQ(path->stroke.color, want);
    }
    if (path->fill.a > 0) {
      EXPECT_EQ(path->fill, want);
    }
  }
  // The loop checks nothing when no path matches, so the count proves that the icon was found.
  EXPECT_GT(icon_paths, 0u);
}

bool keycap_drawn(const Field& f) { return test_support::painted_text(f.ctx, "Ctrl+F"); }

TEST(SearchField, KeyCapOnlyWhileEmptyUnfocusedAndWideEnough) {
  struct Case {
    float width;
    std::string_view query;
    bool focus;
    bool shown;
  };
  // At 96 points the key cap still shows, at 95 it is gone; text in the query or the focus hides
  // it even at 240.
  for (const Case& c : {Case{240, "", false, true}, Case{96, "", false, true}, Case{95, "", false, false},
                        Case{240, "x", false, false}, Case{240, "", true, false}}) {
    Field f(c.width);
    f.o.shortcut_hint = "Ctrl+F";
    f.query = c.query;
    if (c.focus) f.focus();
    f.frame();
    EXPECT_EQ(keycap_drawn(f), c.shown) << c.width << " '" << c.query << "' " << c.focus;
  }
}

TEST(SearchField, WidthFollowsRequestAndRoom) {
  struct Case {
    std::optional<float> requested;
    float expected;
  };
  // No request gives 280 and a small one is raised to 72; large and infinite ones are cut to the
  // 800 points of room. The empty query leaves out the clear control, so the text ends 8 before
  // the edge: 280 gives 272.
  for (const Case& c : {Case{std::nullopt, 280}, Case{40, 72}, Case{2000, 800},
                        Case{std::numeric_limits<float>::infinity(), 800}}) {
    Field f;
    f.o.width = c.requested;
    gui_core::Rect r;
    f.s.frame({}, [&](Ui& root) { r = search_field::show(root, f.o).response.rect; });
    const gui_core::Rect allocated = r;
    EXPECT_FLOAT_EQ(allocated.max.x, c.expected - 8.0f) << "the text area ends 8 before the field's edge";
  }
}

TEST(SearchField, FocusedFrameHasHaloAndWiderBorderBeneathTheText) {
  for (bool dark : {true, false}) {
    Field f(240, dark);
    f.query = "ride";
    f.focus();
    f.frame();
    const Theme t = theme::for_ctx(f.ctx);
    const auto shapes = f.shapes();
    std::optional<std::size_t> halo;
    std::optional<std::size_t> border;
    std::optional<std::size_t> text;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      if (const auto* r = std::get_if<gui_core::RectShape>(&shapes[i].kind)) {
        if (r->rect == f.field.expand(1.5f) && r->stroke_kind == gui_core::StrokeKind::Outside) halo = i;
        if (r->rect == f.field && r->stroke.width > 0.0f) {
          border = i;
          EXPECT_FLOAT_EQ(r->stroke.width, 1.5f);
          EXPECT_EQ(r->stroke.color, t.accent) << "fully focused: the accent";
        }
      }
      if (const auto* tx = std::get_if<gui_core::TextShape>(&shapes[i].kind); tx != nullptr && tx->galley->text == "ride")
        text = i;
    }
    ASSERT_TRUE(halo && border && text) << dark;
    EXPECT_LT(*halo, *text);
    EXPECT_LT(*border, *text) << "the frame lies beneath the text";
    // No halo and a one-point border while the window has no input focus,
    // and once the field has been left.
    auto plain = [&](const char* when) {
      bool any_halo = false;
      for (const auto& sh : f.shapes())
        if (const auto* r = std::get_if<gui_core::RectShape>(&sh.kind)) {
          any_halo = any_halo || r->rect == f.field.expand(1.5f);
          if (r->rect == f.field && r->stroke.width > 0.0f) {
            EXPECT_FLOAT_EQ(r->stroke.width, 1.0f) << when;
          }
        }
      EXPECT_FALSE(any_halo) << when;
    };
    f.frame({gui_core::WindowFocusEvent{false}});
    plain("window not focused");
    // The field kept its focus while the window lost it, so it takes Escape again: the first
    // clears "ride", the second leaves. One more frame follows so that the shapes checked were
    // painted with the focus already gone.
    f.frame({gui_core::WindowFocusEvent{true}, key(Key::Escape)});
    f.frame({key(Key::Escape)});
    f.frame();
    plain("field left");
  }
}

TEST(SearchField, ReportsATextInputWithItsLabelAndText) {
  Field f;
  f.o.accessible_label = "Filter";
  f.ctx.set_a11y_active(true);
  // Three different strings keep the sources apart: accessible_label becomes the label, the query
  // the current text and the placeholder the hint.
  f.query = "hat";
  f.frame();
  const auto& nodes = f.ctx.a11y_nodes();
  ASSERT_TRUE(nodes.contains(f.ids.input));
  const auto& n = nodes.at(f.ids.input);
  EXPECT_EQ(n.role, gui_core::A11yRole::TextInput);
  EXPECT_EQ(n.label, "Filter");
  EXPECT_EQ(n.current_text, "hat");
  EXPECT_EQ(n.hint, "Search shortcuts");
}

}  // namespace
}  // namespace arvel_kit
