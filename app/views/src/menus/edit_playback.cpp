// The Edit and Playback menus with the loop and speed submenus.

#include <array>
#include <charconv>
#include <cmath>

#include "app_views/menus/menus.hpp"
#include "items.hpp"

namespace app::views::menus {
namespace {

using gui_core::Key;
using state::Command;

// The same eight factors as the toolbar's practice speeds, but held in a separate list: a speed
// added to one has to be added to the other for the two to agree. The narrowest gap, 0.10, also
// matters to the check mark in the speed submenu.
constexpr std::array<double, 8> kSpeeds{0.5, 0.65, 0.75, 0.85, 1.0, 1.15, 1.25, 1.5};

// Two decimals and a full stop whatever the language, then the sign "×".
std::string speed_label(double factor) {
  // std::to_chars ignores the locale, which gives the full stop, and writes no terminating zero,
  // so the string must end at the returned pointer. 0.5 becomes "0.50", four characters of the
  // sixteen.
  std::array<char, 16> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), factor, std::chars_format::fixed, 2);
  return std::string(buf.data(), r.ptr) + "\u00d7";
}

// The selection when the row is chosen, in its order.
std::function<void()> raise_with_selection(const MenuBarContext& c, state::Command (*make)(state::HitIds)) {
  // Captures the context by reference, so it must outlive the menu item. The maker is a plain
  // function pointer, which means that a lambda passed here can't capture anything.
  return [&c, make] {
    state::push_command(c.commands, make(state::HitIds(c.ui_state.selection.begin(), c.ui_state.selection.end())));
  };
}

}  // namespace

// What enables a row depends on what it works on: undo and redo follow the view's flags, copy,
// duplicate and delete need a selection, paste needs both a filled clipboard and a score, and the
// rows of the last group need a score.
MenuItems edit_items(const MenuBarContext& c) {
  using detail::keys;
  using detail::raise;
  const auto& t = c.catalog;
  auto& out = c.commands;
  const bool selected = c.selection_not_empty;
  const bool score = c.score_loaded;
  return {
      detail::row({t.text("menu.undo"), 77, keys(c.command, Key::Z), c.view.can_undo}, raise(out, {Command::Undo{}})),
      detail::row({t.text("menu.redo"), 78, keys(c.command_shift, Key::Z), c.view.can_redo},
                  raise(out, {Command::Redo{}})),
      detail::separator(),
      detail::row({t.text("menu.copy"), 79, keys(c.command, Key::C), selected},
                  raise_with_selection(c, [](state::HitIds ids) { return Command{Command::CopyHits{std::move(ids)}}; })),
      detail::row({t.text("menu.paste"), 68, keys(c.command, Key::V), c.view.clipboard_not_empty && score},
                  raise(out, {Command::PasteHits{}})),
      detail::row(
          {t.text("menu.duplicate"), 79, keys(c.command, Key::D), selected},
          raise_with_selection(c, [](state::HitIds ids) { return Command{Command::DuplicateHits{std::move(ids)}}; })),
      detail::row(
          {t.text("menu.delete"), 81, detail::plain(Key::Delete), selected},
          raise_with_selection(c, [](state::HitIds ids) { return Command{Command::DeleteHits{std::move(ids)}}; })),
      detail::separator(),
      detail::row({t.text("menu.select_all"), 131, keys(c.command, Key::A), score}, raise(out, {Command::SelectAll{}})),
      detail::row({t.text("menu.quantize"), 100, detail::plain(Key::Q), score}, raise(out, {Command::QuantizeScore{}})),
      detail::row({t.text("menu.tempo_meter"), 124, std::nullopt, score}, raise(out, {Command::OpenTempoDialog{}})),
  };
}

// Transport rows need content, which may be audio or a score; the metronome row stays enabled
// without either. State such as playing or the loop is read while building, so the icon and check
// marks are as fresh as the last drawing.
MenuItems playback_items(const MenuBarContext& c) {
  using detail::raise;
  const auto& t = c.catalog;
  auto& out = c.commands;
  const engine::domain::SessionState& session = c.view.project;
  const bool content = c.content_present;
  const bool loop_set = session.loopRegion.has_value();
  // The test for a region comes first because the arrow on an empty optional is undefined. A
  // region that exists but is switched off gives loop_set true and loop_on false.
  const bool loop_on = loop_set && session.loopRegion->enabled;
  return {
      detail::row({t.text("menu.play_pause"), session.playing ? arvel_kit::Icon{105} : arvel_kit::Icon{104},
                   detail::plain(Key::Space), content},
                  raise(out, {Command::TogglePlay{}})),
      detail::row({t.text("menu.stop"), 106, std::nullopt, content}, raise(out, {Command::StopPlayback{}})),
      detail::row({t.text("menu.jump_start"), 108, detail::plain(Key::Home), content},
                  [&c] {
                    // The loop is looked up on the click, not while the row is built. With an
                    // enabled loop starting at 4000 ms the seek goes to 4000; with a disabled
                    // loop, or none, it goes to 0.
                    const auto& loop = c.view.project.loopRegion;
                    const std::uint64_t at = loop && loop->enabled ? loop->startMs : 0;
                    state::push_command(c.commands, {Command::Seek{at}});
                  }),
      detail::separator(),
      detail::submenu(t.text("menu.loop_sub"),
                      [&c, loop_on, content, loop_set](gui_core::Ui& ui) {
                        // The three flags are captured by value because they are locals of the
                        // function that builds the menu, and this body runs later, when the
                        // submenu is drawn.
                        draw_items(ui, loop_items(c.catalog, loop_on, content, c.commands, loop_set));
                      }),
      detail::submenu(t.text("menu.speed_sub"),
                      [&c](gui_core::Ui& ui) { draw_items(ui, speed_items(c.view.project, c.commands)); }),
      detail::row({t.text("menu.metronome"), 124, detail::plain(Key::M), true, session.metronomeEnabled},
                  raise(out, {Command::ToggleMetronome{}})),
  };
}

// Two different loop flags come in: loop_enabled sets the check mark, loop_set enables the
// clearing row. A loop that is defined but switched off is therefore unchecked and can still be
// cleared. The two boundary rows need content but no existing loop, so they can be used to begin
// one.
MenuItems loop_items(const arvel_kit::i18n::Catalog& catalog, bool loop_enabled, bool content_present,
                     state::CommandList& commands, bool loop_set) {
  using detail::raise;
  return {
      detail::row({catalog.text("menu.loop_toggle"), 112, detail::plain(Key::L), content_present, loop_enabled},
                  raise(commands, {Command::ToggleLoop{}})),
      detail::row({catalog.text("menu.loop_set_a"), 108, detail::plain(Key::OpenBracket), content_present},
                  raise(commands, {Command::SetLoopStart{}})),
      detail::row({catalog.text("menu.loop_set_b"), 109, detail::plain(Key::CloseBracket), content_present},
                  raise(commands, {Command::SetLoopEnd{}})),
      detail::separator(),
      detail::row({catalog.text("menu.loop_clear"), 76, std::nullopt, content_present && loop_set},
                  raise(commands, {Command::ClearLoop{}})),
  };
}

// One row for each factor. Every row stays enabled, the current speed included, and raises the
// exact factor from the table.
MenuItems speed_items(const engine::domain::SessionState& session, state::CommandList& commands) {
  MenuItems items;
  for (const double factor : kSpeeds) {
    const std::string label = speed_label(factor);
    // A tolerance instead of equality, as the speed need not be exactly a table value. 1.01 checks
    // the 1.00 row, while 0.90 is 0.05 from 0.85 and checks none. It must stay under half the
    // narrowest gap of 0.10, or two rows could be checked together.
    const bool checked = std::fabs(session.speed - factor) < 0.015;
    items.push_back(detail::row({label, 183, std::nullopt, true, checked},
                                detail::raise(commands, {Command::SetSpeed{factor}})));
  }
  return items;
}

}  // namespace app::views::menus
