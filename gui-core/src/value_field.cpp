/*
 * Runs a number field that changes by dragging sideways or by typing. show builds a Field for one
 * pass: it loads the FieldState kept under the id, run allocates the widget and hands control to
 * pointer while idle or to type while editing, and the state is written back at the end. Both
 * routes change the caller's value through set, which also notes that the response must be marked
 * as changed. The edit text and the line editor's state are stored under the same id, and end_edit
 * removes both.
 */
#include "gui_core/value_field.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base_core/text.hpp"
#include "gui_core/a11y.hpp"
#include "gui_core/line_edit.hpp"

namespace gui_core::value_field {
namespace {

constexpr std::uint32_t kMaxDecimals = 15;
constexpr float kMinWidth = 40.0f;
constexpr double kFine = 0.1;

// What the field remembers between passes, beside its edit text and the
// line editor's state under the same id.
struct FieldState {
  bool editing = false;
  // A press on the field that has not come up yet (not while editing).
  bool held = false;
  // The value when the typing began, for Escape.
  double original = 0.0;
  // The edit text when the typing began (or after a step): left as it was,
  // it changes nothing, so a value with more decimals than shown survives.
  std::string initial_text;
  // The unrounded value of a drag in progress.
  std::optional<double> drag;
};

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// std::clamp is undefined when min is above max, so run treats the field as not live when this
// fails and skips the code that clamps. Infinite bounds are accepted.
bool usable_range(const ValueFieldOptions& o) { return !std::isnan(o.min) && !std::isnan(o.max) && o.min <= o.max; }

double clamp_into(double v, const ValueFieldOptions& o) { return std::clamp(v, o.min, o.max); }

// Halves round away from zero: 2.346 with 2 decimals becomes 234.6, then 235, then 2.35. If the
// scaling overflows, the value comes back unrounded.
double round_to_decimals(double v, std::uint32_t decimals) {
  if (decimals > kMaxDecimals || !std::isfinite(v)) return v;
  const double k = std::pow(10.0, static_cast<double>(decimals));
  const double r = std::round(v * k) / k;
  return std::isfinite(r) ? r : v;
}

// Decimals a drag of one point needs to show its change.
std::uint32_t aim_decimals(double speed) {
  // Written as a negated comparison so that NaN takes this exit too.
  if (!(speed > 0.0) || !std::isfinite(speed)) return 0;
  // Speed 0.25 has -log10 of about 0.6, which rounds up to 1 decimal; speed 5 gives a negative
  // number or zero and ends at 0.
  const double d = std::ceil(-std::log10(speed));
  return static_cast<std::uint32_t>(std::clamp(d, 0.0, static_cast<double>(kMaxDecimals)));
}

std::string with_separator(std::string text, char separator) {
  if (separator != '.')
    if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = separator;
  return text;
}

std::string edit_text(double value, const ValueFieldOptions& o) {
  if (o.formatter) return o.formatter(value, decimal_range(o));
  return with_separator(plain_decimal(value), o.decimal_separator);
}

// Infinity and NaN are refused here as well, because a caller's parser may return them.
std::optional<double> read(std::string_view text, const ValueFieldOptions& o) {
  const auto v = o.parser ? o.parser(text) : parse_number(text, o.decimal_separator);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// What the taken keys ask for. step is a signed sum over the pass: two ArrowUp presses at 0.5 give
// 1.0, and one up and one down cancel out.
struct EditKeys {
  double step = 0.0;
  bool enter = false;
  bool escape = false;
};

// Takes the keys the typing field answers itself out of the pass's input.
EditKeys take_edit_keys(Context& ctx, double step) {
  EditKeys keys;
  ctx.edit_events([&](std::vector<Event>& events) {
    // Erasing the events keeps the line editor, which runs later in the same pass, from acting on
    // these keys too.
    std::erase_if(events, [&](const Event& e) {
      const auto* k = std::get_if<KeyEvent>(&e);
      // Releases and combinations with ctrl, command or alt stay in the input. Shift is let
      // through because it selects the finer step.
      if (k == nullptr || !k->pressed || k->modifiers.ctrl || k->modifiers.command || k->modifiers.alt) return false;
      const double fine = k->modifiers.shift ? kFine : 1.0;
      switch (k->key) {
        case Key::ArrowUp: keys.step += step * fine; return true;
        case Key::ArrowDown: keys.step -= step * fine; return true;
        case Key::Enter: keys.enter = true; return true;
        case Key::Escape: keys.escape = true; return true;
        default: return false;
      }
    });
  });
  return keys;
}

class Field {
 public:
  // The state is a copy, so changes to st_ last beyond this pass only through the write at the end
  // of run. The value and the options are held by reference and must outlive the Field.
  Field(Ui& ui, double& value, const ValueFieldOptions& o, Id id)
      : ui_(ui), ctx_(ui.ctx()), value_(value), o_(o), id_(id),
        st_(ctx_.memory().read<FieldState>(id).value_or(FieldState{})) {}

  Response run();

 private:
  // Every change to the caller's value goes through here. A result that is not finite or equals
  // the present value is ignored, so changed_ is set only by a real change.
  void set(double v) {
    if (!std::isfinite(v) || same(v, value_)) return;
    value_ = v;
    changed_ = true;
  }
  // Typed text as the new value; text that does not read keeps the old one.
  void apply_text(std::string_view text) {
    // Clamping comes after rounding, since rounding can leave the range: with a maximum of 0.25
    // and 1 decimal, 0.25 rounds to 0.3 and is brought back to 0.25.
    if (const auto v = read(text, o_)) set(clamp_into(o_.decimals ? round_to_decimals(*v, *o_.decimals) : *v, o_));
  }
  void begin_edit();
  // The stored text must go, or the next begin_edit would take it for text a caller had supplied.
  void end_edit() {
    ctx_.memory().remove<std::string>(id_);
    ctx_.memory().remove<LineEditState>(id_);
    st_.editing = false;
    ctx_.surrender_focus(id_);
    // The edit text may have been painted already; the next frame shows the number.
    ctx_.request_repaint();
  }
  std::string shown_text() const { return o_.prefix + number_text(value_, o_) + o_.suffix; }
  void pointer(const Response& r);
  void type(const Response& r, FontId font);
  void paint_frame(const Response& r, bool live);
  void paint_text(const Response& r, FontId font);
  const WidgetVisuals& visuals_for(const Response& r, bool live) const;

  Ui& ui_;
  Context& ctx_;
  double& value_;
  const ValueFieldOptions& o_;
  Id id_;
  FieldState st_;
  bool changed_ = false;
  // The typing began in this pass.
  bool begin_ = false;
};

void Field::begin_edit() {
  // A caller may have put the text to begin with under the id.
  const std::string text = ctx_.memory().read<std::string>(id_).value_or(edit_text(value_, o_));
  st_.editing = true;
  st_.held = false;
  st_.drag.reset();
  st_.original = value_;
  st_.initial_text = text;
  LineEditState ls;
  ls.cursor = text.size();
  line_edit::store(ctx_, id_, ls);
  ctx_.memory().write<std::string>(id_, text);
  // run looks at st_.editing again after pointer, so type handles this new edit in the same pass
  // and sees the flag.
  begin_ = true;
}

void Field::pointer(const Response& r) {
  // Set ahead of the release check below, so a press and release that arrive in one pass still
  // count as a click.
  if (r.pressed) st_.held = true;
  if (r.dragged) {
    // A drag from NaN or infinity starts at zero, or at the bound nearest to zero when the range
    // excludes it.
    if (!st_.drag) st_.drag = std::isfinite(value_) ? value_ : clamp_into(0.0, o_);
    const double fine = ctx_.modifiers().shift ? kFine : 1.0;
    // Movement adds up on the unrounded value. With speed 0.25 and 0 decimals, two passes of one
    // point take 10 to 10.25 and 10.5, shown as 10 and then 11; adding to the rounded value would
    // stay at 10 forever.
    const double precise = clamp_into(*st_.drag + static_cast<double>(r.drag_delta.x) * o_.speed * fine, o_);
    if (std::isfinite(precise)) {
      st_.drag = precise;
      // Fixed decimals make a range of one count, which overrides the speed. Otherwise the speed's
      // own count is used: speed 0.25 gives a range of 0 to 3 and rounds the drag to 1 decimal.
      const DecimalRange range = decimal_range(o_);
      set(clamp_into(round_to_decimals(precise, std::clamp(aim_decimals(o_.speed), range.min, range.max)), o_));
    }
  }
  if (st_.held && !r.pointer_down_on) {
    // The button came up: a click types, a drag (or a release elsewhere)
    // leaves the field as it was.
    st_.held = false;
    st_.drag.reset();
    if (r.clicked && !r.drag_stopped) {
      begin_edit();
    } else {
      // If the field kept its focus, the branch below would start typing on the next pass.
      ctx_.surrender_focus(id_);
    }
  } else if (!st_.held && r.has_focus) {
    begin_edit();  // focus from the keyboard or the program
  }
}

void Field::type(const Response& r, FontId font) {
  std::string text = ctx_.memory().read<std::string>(id_).value_or(st_.initial_text);
  // While an input method is composing, preedit is not empty, and Enter, Escape and the arrows are
  // left for it.
  const bool typing = r.has_focus && ctx_.window_focused() && line_edit::load(ctx_, id_).preedit.empty();
  const EditKeys keys = typing ? take_edit_keys(ctx_, o_.step.value_or(o_.speed)) : EditKeys{};

  LineEditOptions eo;
  eo.id = id_;
  eo.text = &text;
  eo.font = font;
  eo.text_color = ui_.visuals().text_color();
  eo.cursor_color = ui_.visuals().text_cursor.color;
  eo.selection_color = ui_.visuals().selection.bg_fill;
  // A copy, because the narrower rectangle and the cleared click flags are meant for the line
  // editor and must not reach the response run returns.
  Response er = r;
  const float pad = ui_.style().spacing.button_padding.x;
  er.rect = {{r.rect.min.x + pad, r.rect.min.y}, {r.rect.max.x - pad, r.rect.max.y}};
  if (begin_) {
    // The click that began the typing leaves the whole text selected.
    er.pressed = er.clicked = er.double_clicked = er.triple_clicked = er.dragged = false;
  }
  // Runs before the step below, so characters typed in this pass are part of the number being
  // stepped.
  const bool edited = line_edit::edit(ui_, er, eo).changed;
  if (edited && o_.update_while_editing) apply_text(text);

  if (keys.step != 0.0) {
    // A step starts from the typed text, not the last applied value: with 5 in the value and 12
    // typed, ArrowUp at step 1 gives 13. Text that does not read falls back to the value. Rounding
    // then drops binary residue, so 0.2 plus 0.1 gives 0.3.
    double base = read(text, o_).value_or(value_);
    if (!std::isfinite(base)) base = clamp_into(0.0, o_);
    set(clamp_into(round_to_decimals(base + keys.step, decimal_range(o_).max), o_));
    text = edit_text(value_, o_);
    // The step is already applied, so its text becomes the new unchanged text, and Enter right
    // after it applies nothing more. st_.original stays, so Escape also undoes steps.
    st_.initial_text = text;
    LineEditState ls = line_edit::load(ctx_, id_);
    line_edit::select_all(text, ls);
    line_edit::store(ctx_, id_, ls);
  }
  // Must come before the key handling: end_edit removes this text, and a later write would bring
  // it back.
  ctx_.memory().write<std::string>(id_, text);
  // Escape wins when both keys came in one pass. It has to set the value back because steps and
  // update_while_editing may have changed it already.
  if (keys.escape) {
    set(st_.original);
    end_edit();
  } else if (keys.enter) {
    if (text != st_.initial_text) apply_text(text);
    end_edit();
  }
}

Response Field::run() {
  const bool live = usable_range(o_) && ui_.is_enabled();
  const Style& style = ui_.style();
  const FontId font = style.font_or(style.text_styles.button);
  const float pad = style.spacing.button_padding.x;
  // The width is needed to allocate the field, before this pass's input can change the value. The
  // layout made from it serves only for measuring.
  const std::string before = shown_text();
  const float text_w = ctx_.layout_no_wrap(before, font, Color32::white())->size().x;
  const float w = o_.width ? *o_.width : std::max(text_w + 2.0f * pad, kMinWidth);
  Response r = ui_.allocate_with_id(id_, {w, style.spacing.interact_size_y},
                                     live ? Sense::click_and_drag() : Sense::hover());

  if (st_.editing && !live) {
    // Disabled or out of range while typing: the typing is dropped.
    end_edit();
  } else if (st_.editing && !r.has_focus) {
    // Focus went elsewhere: the typing is kept.
    const std::string text = ctx_.memory().read<std::string>(id_).value_or(st_.initial_text);
    if (text != st_.initial_text) apply_text(text);
    end_edit();
  }
  // An edit that lost its focus has ended by now, so a press in the same pass can already be seen
  // here.
  if (live && !st_.editing) pointer(r);
  // Painted before the text, which would otherwise be covered by the background.
  paint_frame(r, live);
  if (st_.editing) {
    type(r, font);
  } else {
    // Drops a press whose release pointer did not handle, for example because the field was
    // disabled while the button was down.
    st_.held = st_.held && r.pointer_down_on;
    ctx_.memory().remove<std::string>(id_);  // text a caller put there for an edit that did not begin
    if (live && (r.hovered || r.dragged)) ctx_.set_cursor(CursorIcon::ResizeHorizontal);
    paint_text(r, font);
  }
  if (changed_) r.mark_changed();

  A11yInfo info;
  info.role = A11yRole::Slider;
  info.enabled = live;
  info.value = value_;
  // type may have ended the edit just now; then the formatted number is reported, not the removed
  // edit text.
  info.current_text = st_.editing ? ctx_.memory().read<std::string>(id_).value_or("") : shown_text();
  a11y::report(ctx_, r, info);
  if (live && !st_.editing && style.explanation_tooltips) {
    ui_.tooltip(r, number_text(value_, o_) +
                       "\nDrag to change the value, or click to type one.\nHold Shift while dragging for finer steps.");
  }
  // The one place the state is stored; leaving run earlier would lose what pointer and type did to
  // st_.
  ctx_.memory().write(id_, st_);
  return r;
}

void Field::paint_frame(const Response& r, bool live) {
  if (!ui_.is_rect_visible(r.rect)) return;
  const WidgetVisuals& wv = visuals_for(r, live);
  ui_.painter().rect(r.rect.expand(wv.expansion), wv.corner_radius, wv.bg_fill, wv.bg_stroke);
}

void Field::paint_text(const Response& r, FontId font) {
  if (!ui_.is_rect_visible(r.rect)) return;
  const Visuals& v = ui_.visuals();
  const Color32 color = v.override_text_color.value_or(visuals_for(r, r.enabled && usable_range(o_)).fg_stroke.color);
  // A fixed width can be smaller than the centred text, and the value may have grown since it was
  // measured; the clip keeps the excess inside the field.
  Painter p = ui_.painter().with_clip(r.rect);
  const GalleyPtr g = p.layout_no_wrap(shown_text(), font, color);
  p.galley({r.rect.center().x - g->size().x * 0.5f, r.rect.center().y - g->size().y * 0.5f}, g, color);
}

const WidgetVisuals& Field::visuals_for(const Response& r, bool live) const {
  const WidgetStates& w = ui_.visuals().widgets;
  if (!live) return w.noninteractive;
  // Comes before the hover test, so a drag that has left the rectangle still looks active.
  if (st_.editing || r.pointer_down_on || r.dragged) return w.active;
  return r.hovered ? w.hovered : w.inactive;
}

}  // namespace

// is_editing and a text supplied for the next edit need this combined id, not the bare salt.
Id field_id(const Ui& ui, Id salt) { return ui.id().with_u64(salt.value); }

DecimalRange decimal_range(const ValueFieldOptions& o) {
  if (o.decimals) {
    const std::uint32_t d = std::min(*o.decimals, kMaxDecimals);
    return {d, d};
  }
  // Two decimals beyond what the speed needs leave room for finer values, such as typed ones:
  // speed 0.25 gives 0 to 3.
  return {0, std::min(aim_decimals(o.speed) + 2, kMaxDecimals)};
}

// Tries decimal counts upwards and takes the first whose text reads back as the value: 2.5 with 0
// to 3 fails with none and gives "2.5". At the largest count the rounded text is accepted, so a
// third gives "0.333".
std::string format_number(double value, DecimalRange decimals) {
  const std::uint32_t hi = std::min(decimals.max, kMaxDecimals);
  const std::uint32_t lo = std::min(decimals.min, hi);
  if (value == 0.0) value = 0.0;  // no "-0"
  char buf[512];
  for (std::uint32_t d = lo; d <= hi; ++d) {
    const int n = std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(d), value);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) break;
    double back = 0.0;
    const auto [end, ec] = std::from_chars(buf, buf + n, back);
    // The relative tolerance hides binary residue: 0.30000000000000004 is shown as "0.3".
    const bool reads_back = ec == std::errc{} && end == buf + n &&
                            (back == value || std::fabs(back - value) <= 1e-12 * std::fabs(value));
    if (reads_back || d == hi) return std::string(buf, static_cast<std::size_t>(n));
  }
  // Beyond the buffer: too large for fixed decimals to matter.
  return plain_decimal(value);
}

std::string plain_decimal(double value) {
  if (value == 0.0) value = 0.0;
  char buf[400];
  // Without a precision, to_chars writes the shortest digits that read back exactly, never with an
  // exponent in fixed format and with a dot in any locale.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc{}) return std::to_string(value);
  return std::string(buf, end);
}

std::optional<double> parse_number(std::string_view text, char decimal_separator) {
  std::string s;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = base_core::text::decode(text, i);
    // Advances by at least one byte, so the loop ends even if decode reports a length of zero.
    i += std::max<std::size_t>(d.length, 1);
    // Spaces are dropped anywhere, so with a comma as separator "1 234,5" reads as 1234.5. A dot
    // is still taken as a decimal point, so "1.234,5" ends up with two and is refused.
    if (base_core::text::is_unicode_space(d.code_point)) continue;
    if (d.code_point == U'\u2212') {
      s += '-';
    } else if (d.code_point == static_cast<char32_t>(static_cast<unsigned char>(decimal_separator))) {
      s += '.';
    } else {
      base_core::text::append_utf8(s, d.code_point);
    }
  }
  std::string_view n = s;
  // from_chars takes no leading plus, so one is removed here; "++5" and "+-5" are refused below.
  if (n.starts_with('+')) n.remove_prefix(1);
  if (n.empty() || n.starts_with('+') || (s.starts_with('+') && n.starts_with('-'))) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
  // The end check refuses trailing text such as "12px", and the finite check refuses "inf" and
  // "nan", which from_chars accepts.
  if (ec != std::errc{} || end != n.data() + n.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string number_text(double value, const ValueFieldOptions& o) {
  if (o.formatter) return o.formatter(value, decimal_range(o));
  return with_separator(format_number(value, decimal_range(o)), o.decimal_separator);
}

Response show(Ui& ui, double& value, const ValueFieldOptions& o) {
  const Id id = field_id(ui, o.id);
  return Field(ui, value, o, id).run();
}

// The stored flag changes only when the field runs, so after the focus moves it can still say
// editing; the focus check covers that gap.
bool is_editing(const Context& ctx, Id id) {
  const auto st = ctx.memory().read<FieldState>(id);
  return st && st->editing && ctx.has_focus(id);
}

}  // namespace gui_core::value_field
