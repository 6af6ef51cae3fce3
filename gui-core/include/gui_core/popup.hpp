#pragma once
// Popups over the context's popup chain: opening one from inside another,
// at the pointer or from a button, showing it in the style's popup look and
// the closing rules they share. A press inside any popup of the chain (one
// opened above it counts as inside) keeps it open; a press elsewhere closes
// it, except in the pass it opened in; Escape closes the topmost.

#include <functional>
#include <optional>

#include "gui_core/ui.hpp"

namespace gui_core::popup {

// Opens `id` above the popup that `ui` is drawn in, so that it belongs to
// that popup's chain, or as a chain of its own when `ui` is in none.
void open(Ui& ui, Id id);
// As open, with the popup's top-left corner at `pos` (where a long touch
// came down), or at the pointer.
void open_at(Ui& ui, Id id, Vec2 pos);
void open_at_pointer(Ui& ui, Id id);
// Where a popup opened at the pointer shows: that corner, moved left and up
// as far as its size of the last pass needs to stay in the window.
Vec2 position(const Context& ctx, Id id);

// Closes `id` on a press of any button outside its chain and outside
// `keep` (its button); true when it closed.
bool close_on_press_outside(Context& ctx, Id id, std::optional<Rect> keep = std::nullopt);
// Closes `id` on Escape while it is the topmost popup, taking the key and
// handing the keyboard focus to `focus` (its opener); true when it closed.
bool close_on_escape(Context& ctx, Id id, std::optional<Id> focus = std::nullopt);
// Closes the whole chain that `ui` is drawn in (a chosen row).
void close_chain(const Ui& ui);

// Shows the open popup `id` at position(), in a frame of the style's popup
// look, with content `width` wide (wider content widens the frame), and
// applies the closing rules after the content. The first pass of a popup
// that was not shown in the previous pass only measures it and asks for
// the pass again. Returns the frame as shown, or nothing while it is closed.
std::optional<Rect> show(Ui& ui, Id id, float width, const std::function<void(Ui&)>& body,
                         std::optional<Id> focus_on_escape = std::nullopt);

// A popover of `anchor`: a click on the anchor (or Space and Enter on it)
// opens it and closes it again; it shows below the anchor (above when the
// window has no room below) and closes by the rules above, a press on the
// anchor excepted.
std::optional<Rect> popover(Ui& ui, const Response& anchor, Id id, float width, const std::function<void(Ui&)>& body);

}  // namespace gui_core::popup
