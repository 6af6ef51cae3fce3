/*
 * Shows an editable number in a frame its caller paints, with decimals written the way the
 * catalogue language does. show prepares the text selection, sets up the toolkit's value field and
 * runs it; during that run the field calls back into format and, for languages with a decimal
 * comma, parse. Focus decides how the number reads: in full while it is being edited, otherwise
 * rounded to the field's decimals.
 */
#include "app_views/workspace/number_field.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "base_core/text.hpp"
#include "gui_core/line_edit.hpp"

namespace app::views::number_field {
namespace {

namespace kit = arvel_kit;
using gui_core::Color32;

bool decimal_comma(kit::CatalogLanguage language) { return kit::catalog_language::decimal_separator(language) == ','; }

std::string localized_plain(double value, kit::CatalogLanguage language) {
  return kit::catalog_language::localize_decimal(language, gui_core::value_field::plain_decimal(value));
}

// The field's look: the editor paints the frame, the field only the text.
gui_core::StylePtr field_style(const gui_core::Style& base, const NumberFieldInputs& in) {
  auto s = std::make_shared<gui_core::Style>(base);
  s->spacing.interact_size_y = in.rect.height();
  for (gui_core::WidgetVisuals* w : {&s->visuals.widgets.noninteractive, &s->visuals.widgets.inactive,
                                     &s->visuals.widgets.hovered, &s->visuals.widgets.active,
                                     &s->visuals.widgets.open}) {
    w->bg_fill = Color32::transparent();
    w->weak_bg_fill = Color32::transparent();
    w->bg_stroke = {};
  }
  s->text_styles.named.insert_or_assign(std::string(kTextStyle), in.font);
  s->override_text_style = std::string(kTextStyle);
  s->explanation_tooltips = false;
  return s;
}

}  // namespace

// Reads a whole text as a finite number, or gives nullopt. Spaces are dropped anywhere, and a
// comma counts as a decimal point: "1 234,5" gives 1234.5. Commas are not thousands separators, so
// "1,234.5" becomes "1.234.5" and is refused.
std::optional<double> parse(std::string_view text) {
  std::string s;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = base_core::text::decode(text, i);
    // Moves on by at least one byte, so a decoded length of zero cannot stall the loop.
    i += std::max<std::size_t>(d.length, 1);
    if (base_core::text::is_unicode_space(d.code_point)) continue;
    if (d.code_point == U'\u2212') {
      s += '-';
    } else if (d.code_point == U',') {
      s += '.';
    } else {
      base_core::text::append_utf8(s, d.code_point);
    }
  }
  double v = 0.0;
  // from_chars ignores the locale and stops at the first character that does not fit, hence the
  // check on end: "12x" is refused. It takes no leading plus, reports overflow through ec, and
  // accepts "inf" and "nan", which isfinite then rejects.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// While focused the decimal range is ignored, so editing starts from the stored number and not
// from its rounded display.
std::string format(double value, gui_core::DecimalRange range, bool focused, kit::CatalogLanguage language) {
  if (focused) return localized_plain(value, language);
  return kit::catalog_language::localize_decimal(language, gui_core::value_field::format_number(value, range));
}

// Adds a tooltip with the hint, or the kit's default one, preceded by the full value if
// explanations are on. It returns the same response it was given, so the reference lives no longer
// than the caller's object.
const gui_core::Response& show_value_popup(gui_core::Ui& ui, const gui_core::Response& response, double value,
                                           bool explanations, const std::optional<std::string>& hint) {
  const kit::CatalogLanguage language = kit::i18n::active_language(ui.ctx());
  std::string text;
  if (explanations) text = localized_plain(value, language) + "\n";
  text += hint ? *hint : std::string(kit::i18n::kit_text(language, "value.edit_hint"));
  ui.tooltip(response, text);
  return response;
}

gui_core::Response show(gui_core::Ui& ui, const NumberFieldInputs& in) {
  gui_core::Context& ctx = ui.ctx();
  // Must be read from the outer style, since field_style switches the flag off for the child.
  const bool explanations = ui.style().explanation_tooltips;
  const gui_core::StylePtr style = field_style(ui.style(), in);
  const kit::CatalogLanguage language = in.language;

  return ui.child_with_style(in.rect, style, [&](gui_core::Ui& field) {
    field.set_clip_rect(ui.clip_rect().intersect(in.rect));
    const gui_core::Id id = gui_core::value_field::field_id(field, in.id);
    const bool focused = ctx.has_focus(id);
    // Typing begins with the plain number, all of it selected.
    if (in.edit_text_id && focused && !ctx.memory().read<std::string>(*in.edit_text_id)) {
      // Done only while no text is stored under this id; in later passes the stored text is what
      // the user is typing and must not be replaced.
      const std::string text = localized_plain(in.value, language);
      gui_core::LineEditState ls = gui_core::line_edit::load(ctx, *in.edit_text_id);
      gui_core::line_edit::select_all(text, ls);
      gui_core::line_edit::store(ctx, *in.edit_text_id, ls);
      ctx.memory().write<std::string>(*in.edit_text_id, text);
    }

    gui_core::ValueFieldOptions o;
    o.id = in.id;
    // Dragging moves a fifth of a step for each unit of speed.
    o.speed = in.step * 0.2;
    o.step = in.step;
    // Without valid bounds the field gets 0 to 1 as a harmless range and is disabled further down.
    o.min = in.bounds_valid ? in.min : 0.0;
    o.max = in.bounds_valid ? in.max : 1.0;
    o.decimals = in.decimals;
    o.prefix = in.prefix.value_or("");
    o.suffix = in.suffix.value_or("");
    o.decimal_separator = kit::catalog_language::decimal_separator(language);
    o.width = in.rect.width();
    o.update_while_editing = in.steppers_follow_focus;
    // Focus is asked when the formatter runs, not taken from the flag above, because it can change
    // while the field is handled. The reference to ctx is good for this pass, in which the options
    // are used.
    o.formatter = [&ctx, id, language](double v, gui_core::DecimalRange range) {
      return format(v, range, ctx.has_focus(id), language);
    };
    if (decimal_comma(language)) o.parser = [](std::string_view text) { return parse(text); };

    // Taken before the field runs, so that comparing it with the state afterwards reveals the one
    // pass in which editing begins. Selecting everything in later passes would make each typed
    // character replace the text.
    const bool was_editing = gui_core::value_field::is_editing(ctx, id);
    field.set_enabled(in.bounds_valid);
    gui_core::Response r = gui_core::value_field::show(field, in.value, o);
    const bool editing = gui_core::value_field::is_editing(ctx, id);
    if (editing && !was_editing) {
      // The typing began in this pass (a click): the whole number is selected.
      const std::string text = ctx.memory().read<std::string>(id).value_or("");
      gui_core::LineEditState ls = gui_core::line_edit::load(ctx, id);
      gui_core::line_edit::select_all(text, ls);
      gui_core::line_edit::store(ctx, id, ls);
    }
    // No tooltip while the user is typing.
    if (r.has_focus || editing) return r;
    if (in.bounds_valid && field.is_enabled()) show_value_popup(field, r, in.value, explanations, in.hint);
    return r;
  });
}

}  // namespace app::views::number_field
