/*
 * Lays out a menu bar and moves between its headings by pointer and arrow keys. The bar's state
 * lives in a record stored under the bar's id: each pass loads it, acts on the headings registered
 * in the pass before, empties the list, stores it and runs the headings callback, during which
 * each heading registers itself again. The record is then loaded once more so that a switch made
 * on old information can be confirmed or undone. The store before the callback and the reload
 * after it are both essential, because the headings write to the stored copy and not to the local
 * one.
 */
#include <algorithm>
#include <memory>

#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "internal.hpp"

namespace arvel_kit {

using gui_core::Id;

namespace behavior_bar {

// Walks from popup down through the open submenus, marking each as shown and moving it to the top.
// Parents come first, so the deepest submenu ends up uppermost. The seen list ends the walk if the
// stored links ever form a loop.
void raise_open_chain(gui_core::Context& ctx, Id popup) {
  std::vector<Id> seen;
  for (std::optional<Id> at = popup; at && std::find(seen.begin(), seen.end(), *at) == seen.end();) {
    seen.push_back(*at);
    const MenuState s = behavior_state::load_menu_state(ctx, *at);
    behavior_state::mark_shown(ctx, *at);
    ctx.move_to_top({gui_core::Order::Foreground, *at});
    at.reset();
    if (s.open_item) {
      const Id sub = kit_glue::hash_str(*s.open_item, "submenu");
      // A submenu that is recorded as open but has not been shown recently ends the chain.
      if (behavior_state::shown_recently(ctx, sub)) at = sub;
    }
  }
}

}  // namespace behavior_bar

namespace menu {
namespace {

Id popup_of(Id heading) { return kit_glue::hash_str(heading, "popup"); }

// True for an empty event list as well. A click or key press in the same pass makes it false, so
// that input is not mixed up with a hover switch.
bool only_pointer_motion(const gui_core::Context& ctx) {
  return ctx.with_events([](std::span<const gui_core::Event> events) {
    return std::all_of(events.begin(), events.end(), [](const gui_core::Event& e) {
      return std::holds_alternative<gui_core::PointerMovedEvent>(e) ||
             std::holds_alternative<gui_core::PointerGoneEvent>(e);
    });
  });
}

// The pointer refers into list and is invalid once the list is changed.
const MenuNavEntry* find_entry(const std::vector<MenuNavEntry>& list, Id id) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const MenuNavEntry& e) { return e.id == id; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

gui_core::Response bar(gui_core::Ui& ui, const Rows& headings) {
  gui_core::Context& ctx = ui.ctx();
  const float height = ui.style().spacing.interact_size_y;
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.x = 1.0f;  // as measure_width counts it
  const gui_core::Rect area = gui_core::Rect::from_min_size(ui.cursor(), {ui.available_size().x, height});
  ui.child_with_style(area, style, [&](gui_core::Ui& region) {
    region.horizontal([&](gui_core::Ui& strip) {
      const Id bar_id = strip.id();
      const std::uint64_t pass = ctx.pass_number();
      MenuBarNavigation rec = behavior_state::load_bar_navigation(ctx, bar_id).value_or(MenuBarNavigation{});

      // 3: a record not written in the previous pass is stale.
      if (rec.pass + 1 < pass) {
        // A record from pass 7 is still good in pass 8 but not in pass 9. Headings from an older
        // pass may no longer exist, so they must not be used for navigation.
        rec.headings.clear();
        rec.refocus_heading.reset();
      } else if (rec.refocus_heading) {
        // Second half of undoing a hover switch: step 9 of an earlier pass reopened this heading's
        // menu, and the focus goes back once that popup is found open. The request is cleared
        // first, so it is tried once.
        const Id heading = *rec.refocus_heading;
        rec.refocus_heading.reset();
        if (ctx.is_popup_open(popup_of(heading))) {
          request_focus(ctx, rec.refocus_id);
          ctx.request_repaint();
        }
      }

      // 4: the pointer.
      const std::optional<gui_core::Vec2> pointer = ctx.pointer_pos();
      // A pointer that has just appeared counts as moved. A resting one does not, so it cannot
      // undo a switch made with the keyboard.
      const bool moved = pointer && (!rec.pointer || *rec.pointer != *pointer);
      rec.pointer = pointer;

      // 5: moving onto another heading while a menu is open switches menus.
      rec.hover_state = 2;
      // These three keep what was open and focused before the switch, so that step 9 can restore
      // it if the target turns out to be disabled.
      std::optional<Id> previous_open;
      std::optional<Id> previous_focus;
      std::optional<Id> previous_submenu;
      if (moved && strip.is_enabled() && only_pointer_motion(ctx)) {
        std::optional<Id> open;
        for (const auto& h : rec.headings) {
          if (ctx.is_popup_open(popup_of(h.id))) {
            open = h.id;
            break;
          }
        }
        const std::optional<Id> hovered = ctx.hovered_widget();
        for (const auto& h : rec.headings) {
          if (!h.enabled || hovered != h.id) continue;
          if (open && *open != h.id) {
            previous_open = open;
            previous_focus = ctx.focused();
            previous_submenu = behavior_state::load_menu_state(ctx, popup_of(*open)).open_item;
            rec.hover_target = h.id;
            // The enabled flags come from the previous pass, so opening now is a guess that may
            // need another pass to correct. If one is left in this frame the menu opens at once
            // (hover_state 1); otherwise the switch waits until the headings have been drawn
            // (hover_state 0). The value 2 means no switch.
            if (ctx.pass_index() + 1 < ctx.pass_limit()) {
              rec.keyboard_target.reset();
              ctx.open_popup(popup_of(h.id));
              request_focus(ctx, h.id);
              ctx.request_repaint();
              rec.hover_state = 1;
            } else {
              rec.hover_state = 0;
            }
          }
          break;
        }
      }

      // 6: ArrowLeft and ArrowRight on a focused heading.
      behavior_state::store_complete_headings(ctx, bar_id, rec.headings);
      // The arrow keys are consumed only while one of this bar's headings has the focus, which
      // leaves them to other widgets the rest of the time.
      if (const auto focused = ctx.focused(); focused && find_entry(rec.headings, *focused)) {
        std::optional<bool> backward;
        if (consume_key_here(ctx, gui_core::Key::ArrowLeft)) {
          backward = true;
        } else if (consume_key_here(ctx, gui_core::Key::ArrowRight)) {
          backward = false;
        }
        if (backward) {
          if (const auto target = behavior_state::step_target(rec.headings, focused, 2, *backward)) {
            // With a menu open, the arrow carries the open state along: the heading named in
            // keyboard_target opens its own popup when it registers later in this pass. With no
            // menu open, only the focus moves.
            if (ctx.is_popup_open(popup_of(*focused))) {
              ctx.close_popup(popup_of(*focused));
              rec.keyboard_target = *target;
            }
            request_focus(ctx, *target);
            ctx.request_repaint();
          }
        }
      }

      // 7-8: headings register again while they are drawn.
      rec.headings.clear();
      // Headings add themselves only to a record that carries the current pass number, so this
      // must be set before the record is stored.
      rec.pass = pass;
      behavior_state::store_bar_navigation(ctx, bar_id, rec);
      strip.add_tag(std::string(detail::kBarTag), bar_id);
      headings(strip);

      // 9: finish the hover switch with the headings of this pass.
      MenuBarNavigation done = behavior_state::load_bar_navigation(ctx, bar_id).value_or(rec);
      const MenuNavEntry* target = rec.hover_state == 2 ? nullptr : find_entry(done.headings, rec.hover_target);
      const bool target_ok = target != nullptr && target->enabled;
      // The menu was opened early for a heading that is now disabled or gone. It is closed again,
      // and the earlier menu comes back with its submenu if its heading is still enabled and
      // nothing else is open.
      if (rec.hover_state == 1 && !target_ok) {
        ctx.close_popup(popup_of(rec.hover_target));
        ctx.surrender_focus(rec.hover_target);
        const MenuNavEntry* back = previous_open ? find_entry(done.headings, *previous_open) : nullptr;
        if (back != nullptr && back->enabled && !ctx.any_popup_open()) {
          const Id p = popup_of(back->id);
          behavior_state::set_open_item(ctx, p, previous_submenu);
          behavior_bar::raise_open_chain(ctx, p);
          ctx.open_popup(p);
          // The focus is left for step 3 of a later pass, which checks that the restored popup is
          // really open.
          done.refocus_heading = back->id;
          if (previous_focus) done.refocus_id = *previous_focus;
          ctx.request_discard("menu hover target became disabled this pass");
          ctx.request_repaint();
        }
      } else if (rec.hover_state == 0 && target_ok && previous_open && ctx.is_popup_open(popup_of(*previous_open))) {
        behavior_state::set_open_item(ctx, popup_of(*previous_open), std::nullopt);
        ctx.open_popup(popup_of(rec.hover_target));
        request_focus(ctx, rec.hover_target);
        ctx.request_repaint();
      }
      behavior_state::store_bar_navigation(ctx, bar_id, done);
      // 10
      behavior_state::store_complete_headings(ctx, bar_id, done.headings);
    });
  });
  return ui.allocate_rect(area, gui_core::Sense::hover());
}

}  // namespace menu
}  // namespace arvel_kit
