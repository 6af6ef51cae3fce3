#pragma once
// The shell's fixture with the start screen put away, the dialogs opened by
// their commands, and the output of a click's frame kept.

#include <utility>
#include <vector>

#include "app_state/catalog.hpp"
#include "app_views/shell/dialogs.hpp"
#include "shell_fixture.hpp"

namespace app::views::test_support {

class DialogFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    open();
    key(gui_core::Key::Escape);  // the start screen
  }

  // Runs the commands, as a menu's rows would have raised them.
  void send(std::vector<Command> commands) {
    app().run_commands(std::move(commands));
    frame();
  }
  // Opens a dialog and lets its entrance settle.
  void open_dialog(Command opening) {
    send({std::move(opening)});
    for (int i = 0; i < 4; ++i) frame();
  }

  gui_core::FrameOutput click(Vec2 at) {
    frame({gui_core::headless::move(at)});
    return frame({gui_core::headless::press(at), gui_core::headless::release(at)});
  }
  // The uppermost copy of `text`: the dialog's, not the same words in the page beneath it.
  gui_core::FrameOutput click(std::string_view text) {
    const auto r = top_text_rect(text);
    EXPECT_TRUE(r) << "not painted: " << text;
    return click(r ? r->center() : Vec2{});
  }
  void type(std::string_view text) { frame({gui_core::headless::text(text)}); }
  // Lets what the last frame decided show: a popup opened, a setting taken.
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }

  // Every command of a kind the views raised, in order.
  template <class K>
  std::vector<K> raised_of() const {
    std::vector<K> out;
    for (const Command& c : raised_)
      if (const auto* k = std::get_if<K>(&c.value)) out.push_back(*k);
    return out;
  }
  state::ModalKind modal() const { return app_->ui_state().modal; }
};

}  // namespace app::views::test_support
