#pragma once
// The real application object with the menu strip drawn across the top of
// the window on every pass (and, when asked, the score's context menu host),
// driven by scripted pointer and keys; and the projects the menus are
// tested over.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <typeinfo>
#include <string>
#include <vector>

#include "app_state/catalog.hpp"
#include "app_views/menus/context_menu.hpp"
#include "app_views/menus/menus.hpp"
#include "engine/domain/demo.hpp"
#include "midi_core/export.hpp"
#include "support/app_fixture.hpp"

namespace app::views::menus::testing {

using gui_core::Key;
using gui_core::Vec2;
namespace headless = gui_core::headless;

enum class Project { Empty, Demo, Song, Midi };

inline const char* name_of(Project p) {
  switch (p) {
    case Project::Empty: return "empty";
    case Project::Demo: return "demo";
    case Project::Song: return "transcribed song";
    case Project::Midi: return "MIDI only";
  }
  return "?";
}

// A command as a line of text: its kind and the payload the menus set.
inline std::string describe(const state::Command& command) {
  return std::visit(
      [](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        int status = 0;
        char* raw = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
        std::string name = raw != nullptr ? raw : typeid(T).name();
        std::free(raw);
        name = name.substr(name.rfind(':') + 1);
        std::ostringstream out;
        out << name;
        auto ids = [&](const state::HitIds& list) {
          for (std::size_t i = 0; i < list.size(); ++i) out << (i == 0 ? " " : ",") << list[i];
        };
        if constexpr (requires { c.stem; }) out << (c.stem ? " stem" : " song");
        if constexpr (requires { c.path; }) out << " " << c.path;
        if constexpr (requires { c.time_ms; }) out << " " << c.time_ms;
        if constexpr (requires { c.ids; }) ids(c.ids);
        if constexpr (requires { c.factor; }) out << " " << c.factor;
        if constexpr (requires { c.bar; }) out << " " << c.bar;
        if constexpr (requires { c.piece; }) out << " " << drum_score::name_of(c.piece);
        if constexpr (requires { c.articulation; }) out << " " << drum_score::name_of(c.articulation);
        if constexpr (requires { c.velocity; }) out << " " << static_cast<int>(c.velocity);
        if constexpr (requires { c.theme; }) out << " " << static_cast<int>(c.theme);
        if constexpr (requires { c.accent; }) out << " " << static_cast<int>(c.accent);
        if constexpr (requires { c.locale; }) out << " " << static_cast<int>(c.locale);
        if constexpr (requires { c.paper; }) out << " " << static_cast<int>(c.paper);
        return out.str();
      },
      command.value);
}

inline std::vector<std::string> describe(const std::vector<state::Command>& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back(describe(c));
  return out;
}

class MenuFixture : public state::test_support::AppFixture {
 protected:
  // What the pass draws besides the strip.
  std::function<void(gui_core::Ui&, const state::ViewModel&, state::UiState&, state::CommandList&)> extra;
  bool draw_strip = true;
  // Changes the strip's context before it is drawn.
  std::function<void(MenuBarContext&)> adjust;
  // Commands the strip raised, in order, over the whole test.
  std::vector<state::Command> raised;

  state::AppState& start_app(std::optional<std::filesystem::path> file = std::nullopt) {
    state::AppState& a = start(std::move(file));
    // Rows tell the accessibility layer their labels; focus is read back by them.
    ctx_.set_a11y_active(true);
    view_ = [this](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
      state::CommandList mine;
      if (draw_strip) {
        const arvel_kit::i18n::Catalog catalog = state::app_catalog(model.language);
        ui.child(gui_core::Rect{{8, 8}, {ui.max_rect().max.x, 34}}, [&](gui_core::Ui& top) {
          MenuBarContext c = MenuBarContext::make(model, catalog, view, mine);
          if (adjust) adjust(c);
          menu_bar(top, c);
        });
      }
      if (extra) extra(ui, model, view, mine);
      // A discarded pass raises again in the pass that repeats it.
      if (!ui.ctx().will_discard()) raised.insert(raised.end(), mine.commands.begin(), mine.commands.end());
      for (auto& c : mine.commands) state::push_command(out, std::move(c));
      out.repaint = out.repaint || mine.repaint;
    };
    return a;
  }

  // Opens the project and waits until it is in place.
  state::AppState& load(Project p) {
    switch (p) {
      case Project::Empty:
        start_app();
        frame();
        break;
      case Project::Demo:
        start_app();
        app().run_commands({state::Command{state::Command::OpenDemo{}}});
        break;
      case Project::Song: {
        const auto song = dir_ / "Song One.wav";
        state::test_support::write_song(song);
        start_app(song);
        break;
      }
      case Project::Midi: {
        const auto midi = dir_ / "Groove.mid";
        const auto bytes = midi_core::exporting::write_drum_smf(*engine::domain::demo::demo_session().score);
        EXPECT_TRUE(bytes.has_value());
        std::ofstream(midi, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        start_app(midi);
        break;
      }
    }
    EXPECT_TRUE(pump_until_idle());
    EXPECT_FALSE(app().error_text()) << *app().error_text();
    settle();
    return app();
  }

  // A few quiet frames, so sizing passes and pending focus settle.
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
  void keys(const std::vector<Key>& list) {
    for (Key k : list) {
      frame({headless::key(k)});
      settle();
    }
  }
  void click(Vec2 at, gui_core::PointerButton button = gui_core::PointerButton::Primary) {
    frame({headless::move(at)});
    frame({headless::press(at, button)});
    frame({headless::release(at, button)});
    settle();
  }
  void hover(Vec2 at) {
    frame({headless::move(at)});
    settle();
  }
  // Where the label was painted in the last frame; a point on its row.
  std::optional<Vec2> label_at(std::string_view label) const {
    const auto shape = headless::find_text(ctx_, label);
    if (!shape) return std::nullopt;
    return shape->pos + Vec2{4.0F, shape->galley->size().y / 2.0F};
  }
  bool shows(std::string_view label) const { return headless::painted_text(ctx_, label); }
  // Clicks the painted label; fails the test when it is not on screen.
  void click_label(std::string_view label) {
    const auto at = label_at(label);
    ASSERT_TRUE(at) << "\"" << label << "\" is not on screen";
    click(*at);
  }
  void hover_label(std::string_view label) {
    const auto at = label_at(label);
    ASSERT_TRUE(at) << "\"" << label << "\" is not on screen";
    hover(*at);
  }
  // The label of the widget with keyboard focus, by what the accessibility
  // layer was told about it.
  std::string focused_label() const {
    const auto f = ctx_.focused();
    if (!f) return "";
    const auto& nodes = ctx_.a11y_nodes();
    const auto it = nodes.find(*f);
    return it == nodes.end() ? "?" : it->second.label.value_or("?");
  }
  // Keyboard focus on the File heading, as Tab from nothing gives it.
  void tab_to_strip() {
    frame({headless::key(Key::Tab)});
    settle();
  }
};

}  // namespace app::views::menus::testing
