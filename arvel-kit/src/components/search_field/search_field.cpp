/*
 * Draws a one-line search box around the gui_core line editor and lets Escape or a button empty
 * it. In each pass show handles Escape first, so the editor already works on the cleared query,
 * then reserves paint slots, runs the editor, and fills the slots last. That order lets the frame
 * follow the focus state after the editor has run and still lie beneath the text. The ids come
 * from one base; the editor's state and the composition flag are kept in the context under them
 * between passes.
 */
#include "arvel_kit/components/search_field.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"
#include "gui_core/line_edit.hpp"

namespace arvel_kit::search_field {
namespace {

namespace line_edit = gui_core::line_edit;

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::Event;
using gui_core::Rect;
using gui_core::Vec2;

constexpr gui_core::FontId kKeycapFont{10.5f, gui_core::FontFamily::Monospace};

// Clamping comes before rounding because the result must fit a byte: 300 gives 255 and -3 gives 0.
std::uint8_t radius_byte(float r) { return base_core::num::round_to<std::uint8_t>(std::clamp(r, 0.0f, 255.0f)); }

using color::white;

// Multiplies the painter's opacity into fill and stroke by hand, so the slot receives finished
// colours. A shape that goes to set_slot without this helper has to do the same, as the dark line
// in paint_frame does.
void put(gui_core::Painter& p, gui_core::ShapeSlot slot, gui_core::RectShape r) {
  r.fill = r.fill.gamma_multiply(p.opacity());
  r.stroke.color = r.stroke.color.gamma_multiply(p.opacity());
  p.set_slot(slot, {r, {}});
}

void circle_stroke(gui_core::Painter& p, Vec2 c, float radius, gui_core::Stroke s) {
  std::vector<Vec2> pts;
  constexpr int kSegments = 32;
  // The circle is a closed polygon of 32 points, 11.25 degrees apart. The last point lies at
  // 348.75 degrees and closing the path joins it to the first, so no point is doubled.
  for (int i = 0; i < kSegments; ++i) {
    const float a = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / kSegments;
    pts.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
  }
  p.path(std::move(pts), true, {}, s);
}

// Set only when Escape removed text. An Escape that merely gives up focus leaves it false, so show
// reports no change for it.
struct EscapeOutcome {
  bool cleared = false;
};

// Escape clears a query, then gives up focus; while the input method
// composes (or spoke this pass) Escape is its own and the field stays focused.
EscapeOutcome handle_escape(gui_core::Ui& ui, const SearchFieldIds& id, std::string& query) {
  EscapeOutcome out;
  gui_core::Context& ctx = ui.ctx();
  // Without focus the key stays in the queue for whoever reads it next, such as the popup around a
  // select's search field.
  if (!ui.is_enabled() || !ctx.has_focus(id.input)) return out;
  struct Seen {
    bool reset = false;
    bool ime = false;
    std::optional<bool> composing;
  };
  const Seen seen = ctx.with_events([](std::span<const Event> events) {
    Seen s;
    for (const Event& e : events) {
      if (const auto* b = std::get_if<gui_core::PointerButtonEvent>(&e); b != nullptr && b->pressed) s.reset = true;
      if (const auto* k = std::get_if<gui_core::KeyEvent>(&e);
          k != nullptr && k->pressed && k->key == gui_core::Key::Tab) {
        s.reset = true;
      }
      // The last composition event of the pass decides: "ka" followed by an empty text leaves
      // composing false, while ime stays true for the whole pass.
      if (const auto* c = std::get_if<gui_core::CompositionEvent>(&e)) {
        s.ime = true;
        s.composing = !c->text.empty();
      }
    }
    return s;
  });
  // A pointer press or Tab may move the focus, so a remembered composition is dropped. This wins
  // over composition events of the same pass, and Escape is left unread.
  if (seen.reset) {
    ctx.memory().write<bool>(id.composition, false);
    return out;
  }
  // A composition can last over passes that bring no event, so the flag is read back from memory
  // and overridden only when this pass brought news. A missing entry counts as not composing.
  bool composing = ctx.memory().read<bool>(id.composition).value_or(false);
  if (seen.composing) composing = *seen.composing;
  ctx.memory().write<bool>(id.composition, composing);
  // The ime part covers the pass in which the composition ends: composing is already false there,
  // yet the Escape that ended it must not clear the query as well.
  if (composing || seen.ime) {
    if (input::consume_escape(ctx, ctx.viewport_id())) ctx.request_focus(id.input);
    return out;
  }
  if (!input::consume_escape(ctx, ctx.viewport_id())) return out;
  // With "abc" typed, the first Escape empties the field and keeps the focus; the next one finds
  // it empty and gives the focus up.
  if (!query.empty()) {
    clear(ctx, id.input, query);
    out.cleared = true;
  } else {
    ctx.surrender_focus(id.input);
  }
  return out;
}

}  // namespace

// The base mixes in ui.id(), so a caller who needs the input's id, for instance to focus it, must
// pass the same Ui that show receives.
SearchFieldIds ids(const gui_core::Ui& ui, gui_core::Id id) {
  SearchFieldIds out;
  out.base = kit_glue::id_with_u64(ui.id(), id.value);
  out.input = kit_glue::hash_str(out.base, "input");
  out.composition = kit_glue::hash_str(out.input, "ime-composition");
  out.clear = kit_glue::hash_str(out.base, "clear");
  out.lead = kit_glue::hash_str(out.base, "lead");
  out.focus = kit_glue::hash_str(out.base, "focus");
  return out;
}

void clear(gui_core::Context& ctx, gui_core::Id input, std::string& query) {
  gui_core::LineEditState s = line_edit::load(ctx, input);
  // The stored cursor may be older than the string, so it is clamped to the query first. Recording
  // must come before query.clear(), or there would be no text left to record.
  line_edit::clamp(query, s);
  line_edit::record(query, s);
  query.clear();
  // The old offsets would point past the end of the now empty string.
  s.cursor = s.anchor = 0;
  s.scroll = 0.0f;
  line_edit::store(ctx, input, s);
}

// Braced initialisers run from left to right, so the slots are added in the order 0 to 3, which is
// also the order from bottom to top: focus ring, fill, dark lower line, border.
SearchFrameSlots reserve_frame(gui_core::Painter& p) { return {p.add_slot(), p.add_slot(), p.add_slot(), p.add_slot()}; }

void paint_frame(gui_core::Painter& p, const SearchFrameSlots& slots, const Theme& t, const SearchFrame& f) {
  const Rect r = f.rect;
  const std::uint8_t radius = radius_byte(f.radius);
  const float fo = std::clamp(f.focus, 0.0f, 1.0f);
  // The ring's alpha grows with the focus animation: 19 at half way, 38 at full focus. Below 0.02
  // the slot is left unset.
  if (f.enabled && fo > 0.02f) {
    const auto a = base_core::num::round_to<std::uint8_t>(38.0f * fo);
    const auto rgb = t.accent;
    put(p, slots[0], {r.expand(1.5f), CornerRadius::same(radius_byte(f.radius + 2.0f)), {},
                      {3.0f, Color32::from_rgba_unmultiplied(rgb.r, rgb.g, rgb.b, a)}, gui_core::StrokeKind::Outside});
  }
  const Color32 fill = !f.enabled ? t.surface : t.dark ? color::mix(t.bg, t.surface, 0.34f) : t.raised;
  put(p, slots[1], {r, CornerRadius::same(radius), fill, {}, gui_core::StrokeKind::Inside});
  if (f.enabled && t.dark) {
    // Half a point above the lower edge, a line one point wide lies just inside the rectangle. Its
    // ends stop short by the radius to keep clear of the round corners.
    const float y = r.max.y - 0.5f;
    p.set_slot(slots[2], {gui_core::PathShape{{{r.min.x + f.radius, y}, {r.max.x - f.radius, y}},
                                              false,
                                              {},
                                              {1.0f, white(12).gamma_multiply(p.opacity())}},
                          {}});
  }
  const Color32 border = color::mix(color::mix(fill, t.border, t.dark ? 0.45f : 0.55f), t.accent, fo);
  put(p, slots[3], {r, CornerRadius::same(radius), {}, {1.0f + 0.5f * fo, border}, gui_core::StrokeKind::Inside});

  // show uses the same limit of 64 for its text inset. The icon covers 7.75 to 22.25 points from
  // the left edge, clear of the text that starts at 28.
  if (r.width() >= 64.0f) {
    Color32 c = color::mix(t.text_muted, t.accent_strong, fo);
    if (!f.enabled) c = c.gamma_multiply(0.45f);
    const Vec2 at{r.min.x + 15.0f, r.center().y};
    icons::paint(1, p, Rect::from_min_size(at - Vec2{7.25f, 7.25f}, {14.5f, 14.5f}), c);
  }
  if (f.keycap && r.width() >= 96.0f) paint_keycap(p, t, *f.keycap, r.max.x - 6.0f, r.center().y);
}

float keycap_text_width(const gui_core::Painter& p, std::string_view hint) {
  return text::measure_width(p, hint, kKeycapFont);
}

float paint_keycap(gui_core::Painter& p, const Theme& t, std::string_view hint, float right, float cy) {
  const float w = std::max(keycap_text_width(p, hint) + 12.0f, 22.0f);
  const Rect r{{right - w, cy - 9.5f}, {right, cy + 9.5f}};
  const auto radius = CornerRadius::same(5);
  const Color32 base = t.dark ? Color32::from_rgba_unmultiplied(0, 0, 0, 125) : color::mix(t.border, t.hover, 0.32f);
  const Color32 face = t.dark ? color::mix(t.raised, t.hover, 0.42f) : t.raised;
  const Color32 edge = t.dark ? color::mix(t.border, Color32::white(), 0.14f) : color::mix(t.border, t.hover, 0.28f);
  const Color32 top = white(t.dark ? 26 : 200);
  // The face is 1.5 points shorter than the base, which therefore shows as a lip along the lower
  // edge of the key.
  const Rect face_r{r.min, {r.max.x, r.max.y - 1.5f}};
  p.rect_filled(r, radius, base);
  p.rect_filled(face_r, radius, face);
  p.rect_stroke(face_r, radius, {1.0f, edge}, gui_core::StrokeKind::Inside);
  p.line_segment({r.min.x + 4.0f, r.min.y + 1.0f}, {r.max.x - 4.0f, r.min.y + 1.0f}, {1.0f, top});
  text::paint_aligned(p, Anchor::center_center(), hint, kKeycapFont, face_r.center(),
                      color::mix(t.text, t.text_muted, 0.28f));
  return w;
}

SearchFieldResponse show(gui_core::Ui& ui, const SearchFieldOptions& o) {
  gui_core::Context& ctx = ui.ctx();
  const Theme t = theme::for_ui(ui);
  const SearchFieldIds id = ids(ui, o.id);
  // Without a query from the caller the editor still needs a string; what is typed into this one
  // is lost when the call returns.
  std::string scratch;
  std::string& query = o.query != nullptr ? *o.query : scratch;
  // Copied before Escape can clear the query, so the accessibility report at the end sees the true
  // old value.
  const std::string before = query;
  const float height = control_size::height(o.size, t);
  const float font_size = control_size::text_size(o.size, t);
  const float radius = control_size::resolve(o.size, t) == ControlSize::Large ? 6.0f : 5.0f;

  const float avail = std::max(ui.available_size().x, 24.0f);
  const float requested = o.width.value_or(280.0f);
  // A finite width is raised to 72 and then held to the space there is: 20 requested gives 72, or
  // 50 if only 50 are available. Infinity or NaN takes the whole available width.
  const float width = std::isfinite(requested) ? std::min(std::max(requested, std::min(72.0f, avail)), avail) : avail;

  SearchFieldResponse out;
  out.cleared = handle_escape(ui, id, query).cleared;

  const gui_core::Response field = ui.allocate_with_id(id.base, {width, height}, gui_core::Sense::hover());
  const Rect fr = field.rect;
  gui_core::Painter p = ui.painter();
  // Decided before the editor runs, because the text area depends on it. The first typed letter
  // therefore brings up the button in the next pass.
  const bool show_clear = !query.empty() && width >= 52.0f;
  float reserved = 8.0f;
  if (show_clear) {
    reserved = 28.0f;
  } else if (o.shortcut_hint) {
    // Leaves 4 points between text and key: a hint 20 wide draws a key of 32 at 6 from the edge,
    // 38 in total, against 42 reserved.
    reserved = std::max(keycap_text_width(p, *o.shortcut_hint) + 10.0f, 20.0f) + 12.0f;
  }
  const float inset = width >= 64.0f ? 28.0f : 4.0f;
  // The text keeps at least 24 points, at the cost of inset and reserve. In a field 24 wide, left
  // falls back to the field's left edge and right to its right edge.
  const float left = std::min(fr.min.x + inset, fr.max.x - 24.0f);
  const float right = std::min(fr.max.x, std::max(fr.max.x - reserved, left + 24.0f));
  const Rect text_rect{{left, fr.min.y}, {right, fr.max.y}};

  const SearchFrameSlots slots = reserve_frame(p);
  gui_core::LineEditOptions eo;
  eo.id = id.input;
  eo.text = &query;
  eo.font = {font_size, gui_core::FontFamily::Proportional};
  eo.text_color = t.text;
  eo.hint = o.placeholder;
  eo.hint_color = t.text_muted;
  eo.cursor_color = t.text;
  eo.selection_color = t.accent_soft;
  out.response = line_edit::show(ui, text_rect, eo);

  if (show_clear) {
    const Vec2 c{fr.max.x - 14.0f, fr.center().y};
    const gui_core::Response cr = ui.interact(Rect::from_min_size(c - Vec2{10, 10}, {20, 20}), id.clear,
                                              gui_core::Sense::clicks());
    a11y::report_search(ui, cr, o.clear_label);
    if (cr.clicked && ui.is_enabled()) {
      clear(ctx, id.input, query);
      out.cleared = true;
      // The click was on the button, so the focus is sent back to the input. The editor has
      // already drawn the old text in this pass, hence the repaint.
      ctx.request_focus(id.input);
      ctx.request_repaint();
    }
    button::consume_activation(ui, cr);
    const bool focused = cr.has_focus && ctx.window_focused();
    if (cr.hovered || focused) p.circle_filled(c, 8.5f, t.hover);
    if (focused) circle_stroke(p, c, 8.5f, {1.25f, t.accent});
    icons::paint(76, p, Rect::from_min_size(c - Vec2{6, 6}, {12, 12}), cr.hovered ? t.text : t.text_muted);
    ui.tooltip(cr, o.clear_label);
  }

  const gui_core::Response lead =
      ui.interact({fr.min, {text_rect.min.x, fr.max.y}}, id.lead, gui_core::Sense{true, false, false});
  if (lead.clicked && ui.is_enabled()) ctx.request_focus(id.input);

  const bool input_focused = ctx.has_focus(id.input) && ctx.window_focused();
  if (ui.is_rect_visible(fr)) {
    const float f = transition::animate(ctx, id.focus, input_focused ? 1.0f : 0.0f, 0.14f, Easing::EaseOutCubic, true,
                                        t.reduced_motion)
                        .value;
    SearchFrame frame{fr, radius, f, ui.is_enabled(), std::nullopt};
    // Tests the focus without the window's, unlike input_focused, so the key hint stays hidden
    // while a focused field sits in an inactive window.
    if (o.shortcut_hint && query.empty() && !ctx.has_focus(id.input)) frame.keycap = *o.shortcut_hint;
    paint_frame(p, slots, t, frame);
  }
  // Clearing happens outside the editor, whose own response does not know of it.
  if (out.cleared) out.response.mark_changed();
  if (ui.is_enabled() && ctx.has_focus(id.input)) ctx.set_focus_lock_filter(id.input, {false, true});

  const std::string& label = o.accessible_label ? *o.accessible_label : o.placeholder;
  a11y::text_field_node(ui, id.input, query);
  a11y::report_search_input(ui, out.response, label, query, std::string_view(before), o.placeholder);
  return out;
}

}  // namespace arvel_kit::search_field
