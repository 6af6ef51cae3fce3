#pragma once
// The score view on the real application object: the view fills the window,
// the pointer is scripted in screen points, and what the view raised is kept.

#include <gtest/gtest.h>

#include <string_view>

#include "app_views/score/interact.hpp"
#include "app_views/score/view.hpp"
#include "support/app_fixture.hpp"

namespace app::views::score::test {

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
using gui_core::Event;
using gui_core::Modifiers;
using gui_core::PointerButton;
using gui_core::Vec2;
using state::Command;

inline DrumScoreEvent hit(std::string id, std::uint64_t start, DrumKitPiece piece, std::uint8_t velocity = 100,
                          DrumArticulation articulation = DrumArticulation::normal) {
  DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = start;
  e.piece = piece;
  e.articulation = articulation;
  e.velocity = velocity;
  return e;
}

// 4/4 at 120 BPM: 2000 ms bars.
inline DrumScore score_of(std::vector<DrumScoreEvent> hits, std::uint64_t length_ms = 8000) {
  DrumScore s;
  s.title = "Fixture";
  s.tempoBpm = 120.0F;
  s.durationMs = length_ms;
  s.events = std::move(hits);
  drum_score::normalize(s);
  return s;
}

inline Event button(Vec2 p, bool pressed, Modifiers m = {}, PointerButton b = PointerButton::Primary) {
  return gui_core::PointerButtonEvent{p, b, pressed, m};
}
// Modifiers held without a key of their own.
inline Event hold(Modifiers m) { return gui_core::KeyEvent{gui_core::Key::Unknown, true, false, m}; }

class ScoreFixture : public state::test_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    script_.screen = {1280, 800};
  }

  // The application with `score` open (none: the empty page) and the view drawn.
  state::AppState& begin(std::optional<DrumScore> score) {
    state::AppState& a = start();
    if (score) a.session_mut().score = std::move(*score);
    view_ = [this](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
      if (prepare_) prepare_(view);
      prepare_ = nullptr;
      views::score::show(ui, model, view, out);
      for (const Command& c : out.commands) raised_.push_back(c);
    };
    frame();
    frame();
    return a;
  }

  // A new application object for the next case of a table.
  void fresh() {
    TearDown();
    SetUp();
    raised_.clear();
    origin_y_ = 0.0F;
  }

  const ScoreLayout& layout() { return *app().ui_state().score_layout->layout; }
  float spacing() { return layout().config.staff_spacing; }
  // The content's top-left corner on screen: the window's, less the scroll.
  Vec2 origin() { return {0.0F, origin_y_ - app().ui_state().scroll_follow.offset}; }
  Vec2 on_screen(Vec2 content) { return content + origin(); }
  const SpelledNote& note(std::string_view id) {
    for (const auto& m : layout().measures) {
      for (const auto& n : m.notes) {
        if (n.id == id) return n;
      }
    }
    throw std::runtime_error("no note " + std::string(id));
  }
  Vec2 head(std::string_view id) { return on_screen({note(id).x, note(id).y}); }
  // Where a piece sits in a bar at a time, on screen.
  Vec2 spot(std::uint64_t bar, double fraction, DrumKitPiece piece) {
    const auto& m = layout().measures.at(bar);
    const float x = m.content_left + static_cast<float>(fraction) * (m.content_right - m.content_left);
    const float y = m.staff_bottom - 0.5F * spacing() * drum_score::notation::staff_step(piece);
    return on_screen({x, y});
  }

  // A primary click over three frames, as a hand makes one; a while after
  // the last gesture, so that two clicks are not a double-click.
  void click(Vec2 p, Modifiers m = {}) {
    script_.time += 1.0;
    frame({gui_core::headless::move(p)});
    frame({button(p, true, m)});
    frame({button(p, false, m)});
  }
  void double_click(Vec2 p, Modifiers m = {}) {
    click(p, m);
    frame({button(p, true, m), button(p, false, m)});
  }
  void secondary_click(Vec2 p) {
    frame({gui_core::headless::move(p)});
    frame({button(p, true, {}, PointerButton::Secondary)});
    frame({button(p, false, {}, PointerButton::Secondary)});
  }
  // Press, move through `path`, release at its end; a frame for each.
  void drag(Vec2 from, std::vector<Vec2> path, Modifiers m = {}) {
    frame({gui_core::headless::move(from)});
    frame({button(from, true, m)});
    for (Vec2 p : path) frame({gui_core::headless::move(p)});
    frame({button(path.back(), false, m)});
  }
  // As the dispatcher runs what a pass raised.
  void run(Command c) { app().run_commands({std::move(c)}); }
  // Runs `f` on the view state at the start of the next pass.
  void with_view(std::function<void(state::UiState&)> f) {
    prepare_ = std::move(f);
    frame();
  }

  template <class K>
  std::vector<K> raised() const {
    std::vector<K> out;
    for (const Command& c : raised_) {
      if (const auto* k = std::get_if<K>(&c.value)) out.push_back(*k);
    }
    return out;
  }

  std::vector<Command> raised_;
  std::function<void(state::UiState&)> prepare_;
  float origin_y_ = 0.0F;
};

}  // namespace app::views::score::test
