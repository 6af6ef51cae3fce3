/*
 * Turns a widget's response into one accessibility report: the first matching event in a fixed
 * order, so a click outranks a value change, else a plain node while accessibility is active.
 */
#include "gui_core/a11y.hpp"

namespace gui_core::a11y {

void report(Context& ctx, const Response& r, const A11yInfo& info) {
  using K = A11yEventKind;
  if (r.clicked) return ctx.a11y_event(K::Clicked, r.id, info);
  if (r.double_clicked) return ctx.a11y_event(K::DoubleClicked, r.id, info);
  if (r.triple_clicked) return ctx.a11y_event(K::TripleClicked, r.id, info);
  if (r.gained_focus) return ctx.a11y_event(K::FocusGained, r.id, info);
  if (r.changed) return ctx.a11y_event(K::ValueChanged, r.id, info);
  if (ctx.a11y_active()) ctx.a11y_node(r.id, info);
}

}  // namespace gui_core::a11y
