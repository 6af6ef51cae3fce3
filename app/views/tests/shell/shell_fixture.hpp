#pragma once
// The real application object drawn by the real root view on a headless
// window of the program's size, with what every pass raised recorded, and
// small readers of what the last frame painted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "app_views/root.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/headless.hpp"
#include "support/app_fixture.hpp"

namespace app::views::test_support {

using gui_core::Event;
using gui_core::Rect;
using gui_core::Vec2;
using state::Command;

class ShellFixture : public state::test_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    script_.screen = {1420.0F, 880.0F};
  }

  // Starts the application with the root view the program uses.
  state::AppState& open(std::optional<std::filesystem::path> start_file = std::nullopt) {
    state::AppState& a = start(std::move(start_file));
    view_ = [this](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
      if (adjust_) {
        adjust_(view);
        adjust_ = nullptr;
      }
      state::CommandList raised = views::show_root(ui, model, view);
      for (Command& c : raised.commands) {
        raised_.push_back(c);
        state::push_command(out, std::move(c));
      }
      out.repaint = out.repaint || raised.repaint;
    };
    frame();  // fonts settle
    frame();
    return a;
  }

  // The frames a person's click takes: the pointer arrives, then presses and lets go.
  void click(Vec2 at) {
    frame({gui_core::headless::move(at)});
    frame({gui_core::headless::press(at), gui_core::headless::release(at)});
  }
  void key(gui_core::Key k) { frame({gui_core::headless::key(k)}); }

  template <class K>
  std::size_t raised() const {
    return static_cast<std::size_t>(std::count_if(raised_.begin(), raised_.end(), [](const Command& c) {
      return std::holds_alternative<K>(c.value);
    }));
  }

  bool painted(std::string_view text) const { return gui_core::headless::painted_text(ctx_, text); }
  std::optional<Rect> text_rect(std::string_view text) const {
    const auto t = gui_core::headless::find_text(ctx_, text);
    if (!t) return std::nullopt;
    return Rect::from_min_size(t->pos, t->galley->size());
  }
  // Where `text` was painted last, so uppermost.
  std::optional<Rect> top_text_rect(std::string_view text) const {
    std::optional<Rect> found;
    for (const auto& [layer, shapes] : ctx_.shapes_in_paint_order())
      for (const gui_core::Shape& s : shapes)
        if (const auto* t = std::get_if<gui_core::TextShape>(&s.kind); t != nullptr && t->galley->text == text)
          found = Rect::from_min_size(t->pos, t->galley->size());
    return found;
  }
  Vec2 centre_of(std::string_view text) const {
    const auto r = text_rect(text);
    EXPECT_TRUE(r) << "not painted: " << text;
    return r ? r->center() : Vec2{};
  }

  // The rectangles the last frame filled with `colour`, in paint order.
  std::vector<Rect> filled(gui_core::Color32 colour) const {
    std::vector<Rect> out;
    for (const auto& [layer, shapes] : ctx_.shapes_in_paint_order())
      for (const gui_core::Shape& s : shapes)
        if (const auto* r = std::get_if<gui_core::RectShape>(&s.kind); r != nullptr && r->fill == colour && r->blur == 0)
          out.push_back(r->rect);
    return out;
  }
  static bool near(const Rect& a, const Rect& b) {
    auto close = [](float x, float y) { return std::fabs(x - y) < 0.01F; };
    return close(a.min.x, b.min.x) && close(a.min.y, b.min.y) && close(a.max.x, b.max.x) && close(a.max.y, b.max.y);
  }
  bool filled_exactly(gui_core::Color32 colour, const Rect& r) const {
    const auto all = filled(colour);
    return std::any_of(all.begin(), all.end(), [&](const Rect& x) { return near(x, r); });
  }
  // The layer a text was painted on, as its place in the paint order.
  std::optional<std::size_t> paint_rank(std::string_view text) const {
    const auto layers = ctx_.shapes_in_paint_order();
    for (std::size_t i = 0; i < layers.size(); ++i)
      for (const gui_core::Shape& s : layers[i].second)
        if (const auto* t = std::get_if<gui_core::TextShape>(&s.kind); t != nullptr && t->galley->text == text)
          return i;
    return std::nullopt;
  }
  arvel_kit::Theme theme() const { return arvel_kit::theme::for_ctx(ctx_); }

  // Changes the view state once, at the start of the next pass.
  void adjust(std::function<void(state::UiState&)> change) {
    adjust_ = std::move(change);
    frame();
  }

  std::vector<Command> raised_;
  std::function<void(state::UiState&)> adjust_;
};

}  // namespace app::views::test_support
