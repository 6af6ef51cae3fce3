// The numeric value editor: frame, steppers and the typed field between them.

#include "app_views/shell/numeric_editor.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/value_field.hpp"

namespace app::views {
namespace {

namespace kit = arvel_kit;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr float kStepper = 24.0F;
// Two steppers of 24 leave 36 in the middle at this width, or 34 for the typed field after the gap
// of 1 on each side.
constexpr float kMinWidth = 84.0F;
constexpr std::uint8_t kRadius = 6;
constexpr std::string_view kTextStyle = "arvel-number-field-value";

// Bounds that are not numbers or are the wrong way round switch off the field and both steppers,
// just as a disabled region does. Equal bounds pass, and so do infinite ones.
bool bounds_valid(const NumericEditorOptions& o, const Ui& ui) {
  return !std::isnan(o.min) && !std::isnan(o.max) && o.min <= o.max && ui.is_enabled();
}

// Only looks at the events and leaves them in place, so the field still gets its Escape;
// take_escape() removes it later.
bool escape_pressed(const gui_core::Context& ctx) {
  return ctx.with_events([](std::span<const gui_core::Event> events) {
    return std::any_of(events.begin(), events.end(), [](const gui_core::Event& e) {
      const auto* k = std::get_if<gui_core::KeyEvent>(&e);
      return k != nullptr && k->pressed && k->key == gui_core::Key::Escape;
    });
  });
}

// Removes the Escape presses from this pass's events, so that a dialog around the editor which
// reads them afterwards does not close as well. Releases stay in the list.
void take_escape(gui_core::Context& ctx) {
  ctx.edit_events([](std::vector<gui_core::Event>& events) {
    std::erase_if(events, [](const gui_core::Event& e) {
      const auto* k = std::get_if<gui_core::KeyEvent>(&e);
      return k != nullptr && k->pressed && k->key == gui_core::Key::Escape;
    });
  });
}

// The field's region: as tall as its rectangle, no frame of its own (the
// editor paints one), the editor's font.
gui_core::StylePtr field_style(const gui_core::Style& base, float height, gui_core::FontId font) {
  // Works on a copy, because the base style belongs to the surrounding region and its other
  // widgets must keep their frames.
  auto style = std::make_shared<gui_core::Style>(base);
  style->spacing.interact_size_y = height;
  gui_core::WidgetStates& w = style->visuals.widgets;
  // All five states are cleared; one left out would bring back the field's own frame when it is
  // hovered or focused, for example.
  for (gui_core::WidgetVisuals* v : {&w.noninteractive, &w.inactive, &w.hovered, &w.active, &w.open}) {
    v->bg_fill = v->weak_bg_fill = Color32{};
    v->bg_stroke = {};
    v->expansion = 0.0F;
  }
  style->text_styles.named[std::string(kTextStyle)] = font;
  style->override_font = font;
  return style;
}

// A disabled stepper is laid out in a disabled region: no pointer, no
// focus, and told as disabled.
gui_core::Response stepper(Ui& ui, Rect rect, Id id, bool enabled, std::string_view label) {
  gui_core::Response r;
  ui.enabled_scope(enabled, [&](Ui& region) {
    r = region.interact(rect, id, gui_core::Sense::clicks());
    kit::a11y::report_button(region, r, label, false);
  });
  return r;
}

// Steps in double precision, inside the bounds; none when nothing changes.
std::optional<float> stepped(const NumericEditorOptions& o, double by) {
  // With a value of 98, a maximum of 100 and a step of 5, the sum of 103 becomes 100; a further
  // step then changes nothing and gives no result. The order of the arguments also turns a sum
  // that is not a number into the minimum.
  const double next = std::min(static_cast<double>(o.max), std::max(static_cast<double>(o.min), o.value + by));
  const auto as_float = static_cast<float>(next);
  if (!std::isfinite(as_float) || as_float == o.value) return std::nullopt;
  return as_float;
}

// Runs after the steppers and the field, when their hover and focus are known. The background goes
// into the slot reserved before them and so lies beneath, while the dividers, icons and ring are
// drawn on top.
void paint(Ui& ui, const kit::Theme& t, const Rect& frame, const gui_core::Response& dec,
           const gui_core::Response& inc, float focus, gui_core::ShapeSlot fill) {
  gui_core::Painter p = ui.painter();
  const kit::ButtonColors colours = kit::button::colors(t, kit::ButtonVariant::Secondary, false);
  const float o = p.opacity();
  p.set_slot(fill, {gui_core::RectShape{frame, CornerRadius::same(kRadius), colours.fill.gamma_multiply(o),
                                        {1.0F, t.border.gamma_multiply(o)}, gui_core::StrokeKind::Inside},
                    p.clip_rect()});
  const auto hover = [&](const gui_core::Response& r, CornerRadius radius) {
    if (r.hovered && r.enabled) p.rect_filled(r.rect.expand(-1.0F), radius, colours.hover_fill);
  };
  // Only the corners on the outer side are round, one point tighter than the frame because the
  // fill sits one point inside it. The inner edges stay square against the dividers.
  hover(dec, {kRadius - 1, 0, kRadius - 1, 0});
  hover(inc, {0, kRadius - 1, 0, kRadius - 1});
  const gui_core::Stroke line{1.0F, t.border};
  for (const float x : {dec.rect.max.x, inc.rect.min.x}) {
    p.line_segment({x, frame.min.y + 5.0F}, {x, frame.max.y - 5.0F}, line);
  }
  const auto glyph = [&](const gui_core::Response& r, kit::Icon icon) {
    const Vec2 c = r.rect.center();
    const Color32 colour = r.enabled ? t.text : t.text.gamma_multiply(0.35F);
    kit::icons::paint(icon, p, Rect::from_min_size({c.x - 6.25F, c.y - 6.25F}, {12.5F, 12.5F}), colour);
  };
  glyph(dec, 75);
  glyph(inc, 74);
  // The ring fades with the animated focus: 1.0 gives an alpha of 38 and 0.5 gives 19. Below 0.02
  // it would hardly show, so it is left out.
  if (focus > 0.02F) {
    const auto alpha = static_cast<std::uint8_t>(std::clamp(std::lround(38.0F * focus), 0L, 255L));
    p.rect_stroke(frame.expand(1.5F), CornerRadius::same(kRadius + 2),
                  {3.0F, Color32::from_rgba_unmultiplied(t.accent.r, t.accent.g, t.accent.b, alpha)},
                  gui_core::StrokeKind::Outside);
  }
}

}  // namespace

// The new value is written straight to o.value, though the options come in as const. start keeps
// the value from the beginning of this pass, for Escape to restore and for deciding at the end
// whether anything changed.
gui_core::Response numeric_editor(const NumericEditorOptions& o, Ui& ui) {
  gui_core::Context& ctx = ui.ctx();
  const kit::Theme t = kit::theme::for_ui(ui);
  const float start = o.value;
  const float height = kit::control_size::height(o.size, t);
  const gui_core::FontId font{kit::control_size::text_size(o.size, t), gui_core::FontFamily::Proportional};
  const float available = ui.available_size().x;
  // A width that is not a number means all the available space. A wish for 120 gives 100 where
  // only 100 is free, and 84 where only 60 is free, since the minimum is applied last.
  const float width = std::max(std::isnan(o.width) ? available : std::min(o.width, available), kMinWidth);

  const Id editor = ui.id().with(o.id);
  const Id remembered = editor.with("native-editor-id");
  // The field's id is known only once it has been shown, so the one from the last pass is read
  // here. In the first pass there is none, and typing is false.
  const std::optional<Id> field_before = ctx.memory().read<Id>(remembered);
  const bool typing = field_before && ctx.has_focus(*field_before);
  const bool valid = bounds_valid(o, ui);
  // At a bound the stepper goes off, unless steppers_follow_focus keeps it on during typing. A
  // click there is still harmless, since stepped() gives nothing when the value would stay the
  // same.
  const bool dec_on = valid && (o.value > o.min || (o.steppers_follow_focus && typing));
  const bool inc_on = valid && (o.value < o.max || (o.steppers_follow_focus && typing));
  // Seen before the field takes it, so that the editor can answer it.
  const bool escape = escape_pressed(ctx);

  gui_core::Response whole = ui.allocate_with_id(editor, {width, height}, gui_core::Sense::hover());
  const Rect frame = whole.rect;
  gui_core::Painter under = ui.painter();
  // Reserved before the steppers and the field are laid out, so the frame's fill ends up under
  // them although paint() fills it last.
  const gui_core::ShapeSlot fill = under.add_slot();

  const kit::CatalogLanguage language = kit::i18n::active_language(ctx);
  const auto [dec_label, inc_label] =
      o.button_labels.value_or(std::pair{std::string(kit::i18n::kit_text(language, "value.decrease")),
                                         std::string(kit::i18n::kit_text(language, "value.increase"))});
  const gui_core::Response dec =
      stepper(ui, {frame.min, {frame.min.x + kStepper, frame.max.y}}, editor.with("dec"), dec_on, dec_label);
  const gui_core::Response inc =
      stepper(ui, {{frame.max.x - kStepper, frame.min.y}, frame.max}, editor.with("inc"), inc_on, inc_label);

  // A step ends the typing; what was typed is dropped for the step.
  const bool step_clicked = (dec.clicked && dec_on) || (inc.clicked && inc_on);
  // Has to happen before the field is shown below. With its typed text removed and its focus gone,
  // the field starts from o.value and cannot bring the old text back over the step.
  if (step_clicked && typing) {
    ctx.memory().remove<std::string>(*field_before);
    ctx.surrender_focus(*field_before);
  }

  // The digits of the interface font have their ink centred on the line, so
  // the field sits in the middle of the frame.
  const Rect field_rect{{dec.rect.max.x + 1.0F, frame.min.y + 2.0F}, {inc.rect.min.x - 1.0F, frame.max.y - 2.0F}};
  // The field edits this copy in double precision; it reaches o.value only through the checks
  // further down.
  double value = o.value;
  Id field_id;
  gui_core::Response field;
  ui.child_with_id(editor.with("center"), field_rect, [&](Ui& centre) {
    centre.set_style(field_style(centre.style(), field_rect.height(), font));
    centre.set_enabled(valid);
    gui_core::ValueFieldOptions f;
    f.id = Id::from_str("value");
    // Invalid bounds never reach the field. It gets 0 to 1 as a stand-by range and is disabled at
    // the same time.
    f.min = valid ? o.min : 0.0;
    f.max = valid ? o.max : 1.0;
    f.speed = o.step * 0.2;
    f.step = o.step;
    f.decimal_separator = kit::catalog_language::decimal_separator(language);
    f.width = field_rect.width();
    field = gui_core::value_field::show(centre, value, f);
    field_id = field.id;
  });
  ctx.memory().write(remembered, field_id);

  // The field may already have given up its focus on this Escape, so a lost focus counts as well
  // as typing. Only this pass is undone: start is the value at its beginning, not the one from
  // when typing began.
  if (escape && (typing || field.lost_focus)) {
    o.value = start;
    ctx.memory().remove<std::string>(field_id);
    take_escape(ctx);
  } else if ((field.changed || field.lost_focus) && std::isfinite(value) && valid) {
    o.value = static_cast<float>(value);
  }
  // Comes after the field's result, so a step builds on whatever the field has just written to
  // o.value.
  if (dec.clicked && dec_on) {
    if (const auto v = stepped(o, -o.step)) o.value = *v;
  } else if (inc.clicked && inc_on) {
    if (const auto v = stepped(o, o.step)) o.value = *v;
  }

  const bool focused = ctx.has_focus(field_id) || dec.has_focus || inc.has_focus;
  // The animation advances even when the frame is out of sight, because only the painting below
  // depends on visibility.
  const float ring = kit::transition::animate(ctx, editor.with("focus"), focused ? 1.0F : 0.0F, 0.14F,
                                              kit::Easing::EaseOutCubic, false, t.reduced_motion)
                         .value;
  if (ui.is_rect_visible(frame)) paint(ui, t, frame, dec, inc, ring, fill);

  // The outer response senses hovering only, so the states of its three parts are merged into it
  // for the caller.
  whole.hovered = whole.hovered || dec.hovered || inc.hovered || field.hovered;
  whole.has_focus = focused;
  // Compared with the value at entry, so typing the same number again or leaving with Escape does
  // not report a change.
  if (o.value != start) whole.mark_changed();
  return whole;
}

}  // namespace app::views
