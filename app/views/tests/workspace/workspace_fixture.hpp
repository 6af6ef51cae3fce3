#pragma once
// The real application object with one workspace view drawn in a fixed
// rectangle every pass, the commands it raised recorded, and pointer
// gestures spread over frames as a person makes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_state/app_state.hpp"
#include "gui_core/headless.hpp"
#include "support/app_fixture.hpp"

namespace app::views::test_support {

using gui_core::Modifiers;
using gui_core::Rect;
using gui_core::Vec2;
using state::Command;

class WorkspaceFixture : public state::test_support::AppFixture {
 protected:
  using View = std::function<void(gui_core::Ui&, const state::ViewModel&, state::UiState&, state::CommandList&)>;

  WorkspaceFixture() { script_.screen = {1600, 1000}; }

  // Draws `view` inside `rect` on every pass from now on.
  void show(Rect rect, View view) {
    view_ = [this, rect, view = std::move(view)](gui_core::Ui& ui, const state::ViewModel& model,
                                                 state::UiState& state, state::CommandList& out) {
      const std::size_t before = out.commands.size();
      ui.child_with_id(gui_core::Id::from_str("test-area"), rect,
                       [&](gui_core::Ui& area) { view(area, model, state, out); });
      for (std::size_t i = before; i < out.commands.size(); ++i) raised_.push_back(out.commands[i]);
    };
  }

  // The recorded commands of one kind, in order.
  template <class T>
  std::vector<T> raised() const {
    std::vector<T> out;
    for (const Command& c : raised_)
      if (const T* t = std::get_if<T>(&c.value)) out.push_back(*t);
    return out;
  }
  template <class T>
  std::optional<T> last() const {
    const std::vector<T> all = raised<T>();
    if (all.empty()) return std::nullopt;
    return all.back();
  }
  void forget() { raised_.clear(); }

  // Gestures, each event in a frame of its own.
  void move_to(Vec2 p) { frame({gui_core::headless::move(p)}); }
  void press_at(Vec2 p, Modifiers m = {}, gui_core::PointerButton b = gui_core::PointerButton::Primary) {
    frame({gui_core::PointerButtonEvent{p, b, true, m}});
  }
  void release_at(Vec2 p, Modifiers m = {}, gui_core::PointerButton b = gui_core::PointerButton::Primary) {
    frame({gui_core::PointerButtonEvent{p, b, false, m}});
  }
  // Half a second after the last gesture, so two clicks never make a double-click.
  void click(Vec2 p, Modifiers m = {}, gui_core::PointerButton b = gui_core::PointerButton::Primary) {
    script_.time += 0.5;
    move_to(p);
    press_at(p, m, b);
    release_at(p, m, b);
  }
  void double_click(Vec2 p) {
    click(p);
    press_at(p);
    release_at(p);
  }
  // Press, move in `steps` frames, release.
  void drag(Vec2 from, Vec2 to, Modifiers m = {}, int steps = 4) {
    script_.time += 0.5;
    move_to(from);
    press_at(from, m);
    for (int i = 1; i <= steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      move_to(from + (to - from) * f);
    }
    release_at(to, m);
  }
  void key(gui_core::Key k, Modifiers m = {}) { frame({gui_core::headless::key(k, m)}); }

  // The centre of the first text painted in the last frame that reads `text`.
  std::optional<Vec2> text_centre(std::string_view text) const {
    const auto shape = gui_core::headless::find_text(ctx_, text);
    if (!shape) return std::nullopt;
    return shape->pos + shape->galley->size() * 0.5F;
  }

  // The centres of every text painted in the last frame that reads `text`, left to right.
  std::vector<Vec2> text_centres(std::string_view text) const {
    std::vector<Vec2> out;
    for (const auto& [layer, shapes] : ctx_.shapes_in_paint_order())
      for (const auto& sh : shapes)
        if (const auto* t = std::get_if<gui_core::TextShape>(&sh.kind); t != nullptr && t->galley->text == text)
          out.push_back(t->pos + t->galley->size() * 0.5F);
    std::sort(out.begin(), out.end(), [](Vec2 a, Vec2 b) { return a.x < b.x; });
    return out;
  }

  // Every rectangle painted in the last frame that `keep` accepts, in paint order.
  template <class F>
  std::vector<gui_core::RectShape> rects_where(F keep) const {
    std::vector<gui_core::RectShape> out;
    for (const auto& [layer, shapes] : ctx_.shapes_in_paint_order())
      for (const auto& sh : shapes)
        if (const auto* r = std::get_if<gui_core::RectShape>(&sh.kind); r != nullptr && keep(*r)) out.push_back(*r);
    return out;
  }

  // The centres of the rectangles of exactly `size` painted in the last
  // frame (controls without text), left to right, each place once.
  std::vector<Vec2> boxes(Vec2 size) const {
    std::vector<Vec2> out;
    for (const auto& [layer, shapes] : ctx_.shapes_in_paint_order()) {
      for (const auto& sh : shapes) {
        const auto* r = std::get_if<gui_core::RectShape>(&sh.kind);
        if (r == nullptr || r->blur > 0.0F || std::fabs(r->rect.width() - size.x) > 0.01F ||
            std::fabs(r->rect.height() - size.y) > 0.01F) {
          continue;
        }
        const Vec2 c = r->rect.center();
        if (std::none_of(out.begin(), out.end(), [&](Vec2 o) { return gui_core::distance(o, c) < 0.5F; })) {
          out.push_back(c);
        }
      }
    }
    std::sort(out.begin(), out.end(), [](Vec2 a, Vec2 b) { return a.x < b.x; });
    return out;
  }

  std::vector<Command> raised_;
};

}  // namespace app::views::test_support
