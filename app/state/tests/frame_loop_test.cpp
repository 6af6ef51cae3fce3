// The application object's start and its frame loop on a headless context
// with two passes per frame.

#include <gtest/gtest.h>

#include <fstream>

#include "arvel_kit/i18n/window.hpp"
#include "support/app_fixture.hpp"
#include "update_kit/ui/dialog.hpp"

namespace app::state {
namespace {

namespace fs = std::filesystem;
using test_support::AppFixture;
using C = Command;

// Where the application keeps its settings below the test's directory. Tests write here before
// start() to set up a saved state and read it afterwards.
fs::path settings_file(const fs::path& dir) { return dir / "config" / "kestrune" / "tamborix" / "settings.json"; }

class FrameLoop : public AppFixture {};

TEST_F(FrameLoop, StartsWithTheDetectedLanguageWhenThereIsNoSettingsFile) {
  // The variable is set before start(), because the language is picked while the application
  // starts.
  const ScopedEnv language("LANGUAGE", "de_DE");
  AppState& a = start();
  EXPECT_EQ(a.settings().locale, Locale::de);
  EXPECT_EQ(a.settings().theme, ThemeSetting::dark);
  EXPECT_EQ(arvel_kit::i18n::active_language(ctx_), arvel_kit::CatalogLanguage::De);
  EXPECT_FALSE(a.error_text());
  EXPECT_TRUE(a.ui_state().start_screen);
  EXPECT_EQ(a.display_name(), "");
  EXPECT_EQ(a.status_text(), "Ready · Open audio file or .tmbx project — 100% offline");
  EXPECT_EQ(a.current_theme_request(), 0x02020001u);
  EXPECT_TRUE(a.worker_available());
  // Nothing is written until a preference changes.
  frame();
  // The detected language is held in memory only. Were it written at start, it would count as a
  // saved choice and override a later change of the desktop's language.
  EXPECT_FALSE(fs::exists(settings_file(dir_)));
  EXPECT_EQ(a.window_title(), "Tamborix");
}

TEST_F(FrameLoop, StartsWithTheSavedLanguageOverTheDesktops) {
  const ScopedEnv language("LANGUAGE", "de_DE");
  // An output file stream does not create missing directories, so the parents are made first. The
  // unnamed stream on the next line closes at the end of its statement, which puts the text on
  // disk before start() reads it.
  fs::create_directories(settings_file(dir_).parent_path());
  std::ofstream(settings_file(dir_)) << R"({"locale": "ja", "theme": "light"})";
  AppState& a = start();
  EXPECT_EQ(a.settings().locale, Locale::ja);
  EXPECT_EQ(arvel_kit::i18n::active_language(ctx_), arvel_kit::CatalogLanguage::Ja);
  EXPECT_EQ(a.current_theme_request(), 0x02010001u);
}

TEST_F(FrameLoop, UnreadableSettingsGoToTheErrorCalloutAndAreKept) {
  const ScopedEnv language("LANGUAGE", "fr");
  fs::create_directories(settings_file(dir_).parent_path());
  // The theme names are case-sensitive: "Dark" is refused where "dark" would be read.
  const std::string bad = R"({"theme": "Dark"})";
  std::ofstream(settings_file(dir_)) << bad;
  AppState& a = start();
  // With a file that exists but cannot be read the locale is English, not the desktop's French.
  EXPECT_EQ(a.settings().locale, Locale::en);
  ASSERT_TRUE(a.error_text());
  EXPECT_EQ(*a.error_text(),
            "Settings unreadable (Settings file is malformed: unknown variant `Dark`, expected one of `system`, "
            "`light`, `dark`); started with studio defaults.");
  frame();
  // The problem is shown in the error callout and not repeated as a toast.
  EXPECT_TRUE(toasts().empty());
  EXPECT_EQ(seen_errors_.back(), *a.error_text());
  std::ifstream in(settings_file(dir_));
  // The bytes are compared after start and a frame, so neither may replace the user's broken file
  // with defaults.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bad);
}

TEST_F(FrameLoop, ACommandRaisedInADiscardedPassRunsOnceAfterTheRepeat) {
  AppState& a = start();
  frame();  // fonts settle
  std::vector<std::size_t> pass_indices;
  std::vector<std::uint16_t> zoom_seen;
  view_ = [&](gui_core::Ui& ui, const ViewModel&, UiState& view, CommandList& out) {
    pass_indices.push_back(ui.ctx().pass_index());
    zoom_seen.push_back(view.score_zoom);
    // Only the first pass raises the command and asks for the repeat. The second raises nothing,
    // so the command has to be carried over from the discarded pass.
    if (ui.ctx().pass_index() == 0) {
      view.score_zoom = 1500;
      push_command(out, C{C::ToggleMetronome{}});
      ui.ctx().request_discard("sizing");
    }
  };
  const std::size_t before = pass_indices.size();
  frame();
  view_ = nullptr;
  ASSERT_EQ(pass_indices.size() - before, 2u);
  // Unlike commands, view state takes effect between passes: the second pass already sees the 1500
  // that the first one wrote over 1000.
  EXPECT_EQ(zoom_seen, (std::vector<std::uint16_t>{1000, 1500}));
  EXPECT_TRUE(a.session().metronomeEnabled);  // once: twice would have switched it off again
  EXPECT_EQ(a.ui_state().score_zoom, 1500);
  frame();
  // A further frame must not find the command still queued, which would switch the metronome off.
  EXPECT_TRUE(a.session().metronomeEnabled);
}

// The updater's dialog lies above the views; a pass that is sized and
// repeated shows both, and what the views raised runs once.
TEST_F(FrameLoop, TheUpdateDialogIsDrawnOverTheViewsInEveryPass) {
  AppState& a = start();
  frame();
  const auto updater = update_kit::ui::dialog::find_state(ctx_);
  ASSERT_NE(updater, nullptr) << "created by the first pass";
  {
    // The updater's state is shared behind a mutex. The lock has its own block so that it is
    // released before the frames below run.
    const std::lock_guard lock(updater->mutex);
    EXPECT_TRUE(std::holds_alternative<update_kit::phase::Idle>(updater->phase));
    EXPECT_FALSE(updater->automatic) << "the tests' store";
    updater->dialog_open = true;
  }
  std::vector<std::size_t> passes;
  view_ = [&](gui_core::Ui& ui, const ViewModel&, UiState&, CommandList& out) {
    passes.push_back(ui.ctx().pass_index());
    ui.painter().text({20, 60}, "workspace", {14.0F, gui_core::FontFamily::Proportional}, gui_core::Color32::white());
    if (ui.ctx().pass_index() == 0) {
      push_command(out, C{C::ToggleMetronome{}});
      ui.ctx().request_discard("sizing");
    }
  };
  // An odd number of frames makes the final check meaningful: three toggles leave the metronome
  // on, while running each command twice would make six and leave it off.
  for (int i = 0; i < 3; ++i) {
    passes.clear();
    frame();
    EXPECT_EQ(passes, (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(gui_core::headless::painted_text(ctx_, "workspace"));
  }
  EXPECT_TRUE(gui_core::headless::painted_text(ctx_, "Software Update"));
  EXPECT_TRUE(gui_core::headless::painted_text(ctx_, "Check for updates"));
  EXPECT_TRUE(a.session().metronomeEnabled) << "three frames, each toggled once";
  view_ = nullptr;
}

TEST_F(FrameLoop, TheWindowTitleNamesTheProjectAndItsUnsavedChangesAndIsSentOnChange) {
  AppState& a = start();
  EXPECT_EQ(frame().window_title, "Tamborix");
  // The frame output carries a title just when it differs from the last one sent. A second frame
  // without a change has none.
  EXPECT_FALSE(frame().window_title);
  raise({C{C::OpenDemo{}}});
  EXPECT_EQ(frame().window_title, "Tamborix · Vurivo Zadov");
  EXPECT_FALSE(frame().window_title);
  raise({C{C::ToggleMetronome{}}});
  // Opening the demo leaves the project clean, and toggling the metronome counts as an unsaved
  // change, which adds the dot to the title.
  EXPECT_TRUE(a.dirty());
  EXPECT_EQ(frame().window_title, "Tamborix · Vurivo Zadov •");
  EXPECT_EQ(a.window_title(), "Tamborix · Vurivo Zadov •");
}

TEST_F(FrameLoop, MetersReadZeroUnlessSomethingPlays) {
  AppState& a = start();
  raise({C{C::OpenDemo{}}});
  // An optional, so that a view that never ran is told apart from meters that read zero.
  std::optional<engine::infra::playback::MeterLevels> meters;
  view_ = [&](gui_core::Ui&, const ViewModel& model, UiState&, CommandList&) { meters = model.meters; };
  frame();
  ASSERT_TRUE(meters);
  EXPECT_EQ(*meters, engine::infra::playback::MeterLevels{});
  EXPECT_FALSE(a.session().playing);
}

TEST_F(FrameLoop, AFifthToastPushesOutTheOldestAndToastsExpire) {
  AppState& a = start();
  // At most four toasts are kept. Their ids run from 2, so "toast 1" has id 2 and "toast 5" has id
  // 6.
  for (int i = 1; i <= 5; ++i) a.push_toast("toast " + std::to_string(i), arvel_kit::Tone::Neutral);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"toast 2", "toast 3", "toast 4", "toast 5"}));
  EXPECT_EQ(a.ui_state().toasts.front().id, 3u);  // the first toast had id 2
  frame();
  EXPECT_EQ(toasts().size(), 4u);
  // A view that held one for six seconds.
  view_ = [&](gui_core::Ui&, const ViewModel&, UiState& view, CommandList&) {
    // Moving the creation time back makes the toast six seconds old without waiting.
    view.toasts.front().created -= std::chrono::seconds(6);
  };
  frame();
  view_ = nullptr;
  // The view aged the toast during the previous frame, so one more frame is run before the list is
  // checked.
  frame();
  EXPECT_EQ(toasts(), (std::vector<std::string>{"toast 3", "toast 4", "toast 5"}));
  // The command takes an id, not a position: id 5 belongs to "toast 4".
  raise({C{C::DismissToast{5}}});
  EXPECT_EQ(toasts(), (std::vector<std::string>{"toast 3", "toast 5"}));
}

TEST_F(FrameLoop, OnlyTheFirstOfTheFilesDroppedInAFrameOpens) {
  AppState& a = start();
  raise({C{C::OpenDemo{}}, C{C::ToggleMetronome{}}});
  ASSERT_TRUE(a.dirty());
  // The project has unsaved changes, so the drop goes through the leave dialog. The path held back
  // is the first one, and no job may start yet.
  frame({gui_core::headless::files_dropped({(dir_ / "first.mp3").string(), (dir_ / "second.mp3").string()})});
  EXPECT_FALSE(a.ui_state().start_screen);
  EXPECT_EQ(a.ui_state().modal, ModalKind::Leave);
  const auto* held = std::get_if<PendingAction::OpenPath>(&a.ui_state().pending.value);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->path, (dir_ / "first.mp3").string());
  EXPECT_FALSE(a.running_job());

  // On a clean project the file opens at once.
  raise({C{C::DropPendingAction{}}, C{C::NewBlank{}}, C{C::RunPendingAction{}}});
  ASSERT_FALSE(a.dirty());
  frame({gui_core::headless::files_dropped({(dir_ / "third.mid").string(), (dir_ / "fourth.mp3").string()})});
  ASSERT_TRUE(a.running_job());
  // The two files would start different jobs, so the MIDI status shows that the first one was
  // chosen.
  EXPECT_EQ(a.running_job()->status, "Importing drum MIDI");
}

TEST_F(FrameLoop, NewHitIdsNeverRepeatOnesTheScoreHolds) {
  AppState& a = start();
  EXPECT_EQ(a.unique_hit_id("hit"), "hit-2");  // without a score the first candidate is taken
  a.session_mut().score = drum_score::DrumScore{};
  a.session_mut().score->events = {{.id = "hit-3"}, {.id = "dup-4"}, {.id = "hit-4"}};
  // The counter goes on from 2: hit-3 and hit-4 are taken, so 5 is the first free number. All
  // prefixes share the counter, so the next "dup" gets 6 even though dup-5 is free.
  EXPECT_EQ(a.unique_hit_id("hit"), "hit-5");
  EXPECT_EQ(a.unique_hit_id("dup"), "dup-6");
}

TEST_F(FrameLoop, TheClearColourIsPremultiplied) {
  AppState& a = start();
  const auto c = a.clear_colour();
  EXPECT_FLOAT_EQ(c[3], 180.0F / 255.0F);
  // Each colour channel is already multiplied by alpha: 12 / 255 * 180 / 255 is about 0.033, where
  // the plain colour would be 0.047.
  EXPECT_FLOAT_EQ(c[0], 12.0F / 255.0F * 180.0F / 255.0F);
  EXPECT_EQ(c[0], c[1]);
  EXPECT_EQ(c[1], c[2]);
}

}  // namespace
}  // namespace app::state
