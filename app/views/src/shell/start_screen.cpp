// The start screen over the empty workspace, and the empty score view's
// button to the demo groove.

#include <algorithm>

#include "app_state/catalog.hpp"
#include "app_views/shell/overlays.hpp"
#include "common.hpp"
#include "engine/version.hpp"

namespace app::views::shell {
namespace {

namespace kit = arvel_kit;
using detail::unless_empty;
using state::Command;

// Upper bound on the recent files offered; a longer list is cut to its first ten entries.
constexpr std::size_t kRecentShown = 10;

// What a choice raises; the recent list's Clear keeps the screen open.
void act(const kit::StartupChoice& choice, state::UiState& view, state::CommandList& out) {
  using Tag = kit::StartupChoice::Tag;
  // Both tags return before the flag falls, so the screen is still up on the next frame.
  if (choice.tag == Tag::None || choice.tag == Tag::ClearRecent) return;
  // Cleared ahead of the switch, so a choice that matches no command below still closes the
  // screen.
  view.start_screen = false;
  switch (choice.tag) {
    case Tag::Action:
      // These strings have to match the action ids set in start_screen_options; an id known on one
      // side alone would close the screen and raise nothing.
      if (choice.payload == "open_song") state::push_command(out, Command{Command::OpenAudio{false}});
      if (choice.payload == "open_project") state::push_command(out, Command{Command::OpenProject{}});
      break;
    case Tag::OpenRecent: state::push_command(out, Command{Command::OpenPath{choice.payload}}); break;
    case Tag::SecondaryAction: state::push_command(out, Command{Command::OpenDemo{}}); break;
    default: break;
  }
}

}  // namespace

// Rebuilt from the model on each call, so a changed language or recent list shows up without any
// cached copy to refresh.
kit::StartupDialogOptions start_screen_options(const state::ViewModel& model) {
  const kit::i18n::Catalog catalog = state::app_catalog(model.language);
  kit::StartupDialogOptions o;
  o.id = gui_core::Id::from_str("tamborix-startup");
  o.title = std::string(catalog.text("start.title"));
  o.subtitle = std::string(catalog.text("start.subtitle"));
  o.actions = {
      {std::nullopt, "open_song", std::string(catalog.text("start.open_song")), 57, true},
      {std::nullopt, "open_project", std::string(catalog.text("start.open_project")), 51, false},
  };
  // The smaller of the two counts keeps the end iterator inside the list: 3 files give 3 entries,
  // 25 give the first 10, and none leaves the list empty.
  const std::size_t recent = std::min(model.recent_files.size(), kRecentShown);
  o.recent.assign(model.recent_files.begin(), model.recent_files.begin() + static_cast<std::ptrdiff_t>(recent));
  o.version = std::string(engine::kAppVersion);
  o.hint = unless_empty(catalog.text("start.hint"));
  o.glyph = kit::Icon{115};
  o.secondary_label = std::string(catalog.text("start.explore"));
  o.dismiss_label = unless_empty(catalog.text("common.close"));
  o.width = 588.0F;
  return o;
}

void show_start_screen(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view,
                       state::CommandList& out) {
  // With the flag down no options are built and no command can be raised.
  if (!view.start_screen) return;
  act(kit::startup::present(ctx, start_screen_options(model)), view, out);
}

void explore_demo_button(gui_core::Ui& ui, const kit::i18n::Catalog& catalog, state::CommandList& out) {
  kit::ButtonOptions b;
  b.label = std::string(catalog.text("start.explore"));
  b.variant = kit::ButtonVariant::Ghost;
  b.size = kit::ControlSize::Small;
  b.leading_icon = 104;
  // Raises the same command as the start screen's secondary action, which also shares this label.
  if (kit::button::show(ui, b).clicked) state::push_command(out, Command{Command::OpenDemo{}});
}

}  // namespace app::views::shell
