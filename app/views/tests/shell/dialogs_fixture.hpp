#pragma once
// The real application object on a headless window of the program's size,
// with the dialogs drawn for the open modal as the overlay host draws them,
// what every pass raised recorded, and readers of what the last frame painted.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "app_state/catalog.hpp"
#include "app_views/shell/dialogs.hpp"
#include "arvel_kit/components/modal/widget.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/theme.hpp"
#include "engine/version.hpp"
#include "gui_core/headless.hpp"
#include "support/app_fixture.hpp"

namespace app::views::test_support {

using gui_core::Event;
using gui_core::Rect;
using gui_core::Vec2;
using state::Command;
using state::ModalKind;

inline arvel_kit::AboutInfo about_info(const arvel_kit::i18n::Catalog& catalog) {
  arvel_kit::AboutInfo info;
  info.edition = "Native C++";
  info.description = std::string(catalog.text("start.subtitle"));
  info.product_id = "tamborix";
  info.product_name = "Tamborix";
  info.version = std::string(engine::kAppVersion);
  info.facts = {{"Engine", "C++23 engine \u00b7 immediate-mode UI \u00b7 Bravura (SMuFL) notation", true}};
  info.id = gui_core::Id::from_str("tbx-about-modal");
  info.show_shortcuts = true;
  return info;
}

class DialogFixture : public state::test_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    script_.screen = {1420.0F, 880.0F};
  }

  state::AppState& open() {
    state::AppState& a = start();
    view_ = [this](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
      state::CommandList raised;
      // As the root view, the kit's texts follow the interface language.
      if (arvel_kit::i18n::active_language(ui.ctx()) != model.language)
        arvel_kit::i18n::store_language(ui.ctx(), model.language);
      for (Command& c : std::exchange(sending_, {})) state::push_command(out, std::move(c));
      host(ui.ctx(), model, view, raised);
      for (Command& c : raised.commands) {
        raised_.push_back(c);
        state::push_command(out, std::move(c));
      }
      shown_ = view.modal;
    };
    frame();  // fonts settle
    frame();
    return a;
  }

  // Raises commands from the next committed pass, beside what the dialogs raise.
  void send(std::vector<Command> commands) {
    sending_ = std::move(commands);
    frame();
  }
  // Raises the command that opens a dialog and lets its entrance settle.
  void open_dialog(Command opening) {
    send({std::move(opening)});
    for (int i = 0; i < 4; ++i) frame();
  }

  // The frames a person's click takes: the pointer arrives, then presses and lets go.
  gui_core::FrameOutput click(Vec2 at) {
    frame({gui_core::headless::move(at)});
    return frame({gui_core::headless::press(at), gui_core::headless::release(at)});
  }
  gui_core::FrameOutput click(std::string_view text) { return click(centre_of(text)); }
  void key(gui_core::Key k) { frame({gui_core::headless::key(k)}); }
  void type(std::string_view text) { frame({gui_core::headless::text(text)}); }

  template <class K>
  std::vector<K> raised() const {
    std::vector<K> out;
    for (const Command& c : raised_)
      if (const auto* k = std::get_if<K>(&c.value)) out.push_back(*k);
    return out;
  }

  bool painted(std::string_view text) const { return gui_core::headless::painted_text(ctx_, text); }
  std::optional<Rect> text_rect(std::string_view text) const {
    const auto t = gui_core::headless::find_text(ctx_, text);
    if (!t) return std::nullopt;
    return Rect::from_min_size(t->pos, t->galley->size());
  }
  Vec2 centre_of(std::string_view text) const {
    const auto r = text_rect(text);
    EXPECT_TRUE(r) << "not painted: " << text;
    return r ? r->center() : Vec2{};
  }
  arvel_kit::Theme theme() const { return arvel_kit::theme::for_ctx(ctx_); }

  // The modal the last committed pass left open.
  ModalKind shown_ = ModalKind::None;
  std::vector<Command> raised_;
  std::vector<Command> sending_;
  std::optional<shell::modals::AboutChoice> last_about_;

 private:
  // As the overlay host: the dialog the modal names, and what it decides.
  void host(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
    const arvel_kit::i18n::Catalog catalog = state::app_catalog(model.language);
    switch (view.modal) {
      case ModalKind::Settings: shell::settings::show_settings(ctx, model, view, out); break;
      case ModalKind::About: {
        const auto choice = shell::modals::about_sheet(about_info(catalog), ctx, catalog, model);
        if (choice != shell::modals::AboutChoice::None) last_about_ = choice;
        if (choice == shell::modals::AboutChoice::Close) view.modal = ModalKind::None;
        if (choice == shell::modals::AboutChoice::Shortcuts) view.modal = ModalKind::Shortcuts;
        break;
      }
      case ModalKind::Tempo: tempo(ctx, catalog, view, out); break;
      default: break;
    }
  }
  static void tempo(gui_core::Context& ctx, const arvel_kit::i18n::Catalog& catalog, state::UiState& view,
                    state::CommandList& out) {
    arvel_kit::ModalOptions o;
    o.id = gui_core::Id::from_str("tbx-tempo-modal");
    o.title = std::string(catalog.text("tempo.title"));
    o.subtitle = std::string(catalog.text("tempo.subtitle"));
    o.close_label = std::string(catalog.text("common.cancel"));
    o.width = 440.0F;
    o.icon = 124;
    o.tone = arvel_kit::Tone::Info;
    bool apply = false;
    bool cancel = false;
    const arvel_kit::ModalResponse r = arvel_kit::modal::show(
        ctx, o, [&](gui_core::Ui& body) { shell::modals::tempo_body(body, catalog, view.tempo_edit); },
        [&](gui_core::Ui& footer) { tempo_footer(footer, catalog, apply, cancel); });
    if (apply) {
      const state::TempoEdit& e = view.tempo_edit;
      state::push_command(out, Command{Command::SetTempoAndMeter{std::min(260.0F, std::max(40.0F, e.bpm)),
                                                                e.numerator, e.denominator}});
      view.modal = ModalKind::None;
    } else if (cancel || r.dismissed) {
      view.modal = ModalKind::None;
    }
  }
};

}  // namespace app::views::test_support
