// The processing overlay: its texts and steps for every stage, and on the
// real worker the stages of a transcription and its Cancel.

#include "app_state/catalog.hpp"
#include "app_views/shell/overlays.hpp"
#include "arvel_kit/cjk_font.hpp"
#include "shell_fixture.hpp"

namespace app::views {
namespace {

namespace fs = std::filesystem;
using arvel_kit::ProgressStepState;
using test_support::ShellFixture;
using C = state::Command;
using S = ProgressStepState;

// Checks how a job's state becomes the overlay's options, then how the overlay behaves while a
// real job runs. The first cases fill in a job display by hand and read the computed texts and
// steps, with no window. The later ones hold the worker before opening a song, since the stages
// could otherwise pass between two frames, and release it once the overlay has been looked at. The
// Chinese glyphs are checked apart from any job, as they have to be there before one starts.
constexpr std::string_view kHeadline = "Local AI Drum Transcription";

// The texts come in English and Chinese: Korean, Japanese and German get the English ones, and
// traditional Chinese the simplified ones. The steps before the current one are done and those
// after it are pending.
TEST(ProcessingOptions, TextsAndStepsFollowTheStageAndTheLanguage) {
  struct Case {
    const char* what;
    arvel_kit::CatalogLanguage language;
    // 0 to 4 are decode, model, separation, detection and engraving. Any other number, here 5, has
    // no text of its own.
    state::JobStage stage;
    // Decides between five steps and three. The three leave out model and separation, so
    // detection, stage 3, is the second step there and the fourth of five.
    bool separation;
    // A count of 0 means that the windows are not known: the plain separation text is used and
    // there is no detail line.
    std::uint32_t window_index, window_count;
    std::string message;
    std::optional<std::string> detail;
    std::vector<S> steps;
    std::string first_step;
  };
  using L = arvel_kit::CatalogLanguage;
  const Case cases[] = {
      {"decode", L::En, 0, false, 0, 0, "Decoding audio file & building waveform\u2026", std::nullopt,
       {S::Active, S::Pending, S::Pending}, "Decode audio & waveform"},
      {"detect without separation", L::Ko, 3, false, 0, 0, "Detecting kick, snare, hats, toms & tempo\u2026",
       std::nullopt, {S::Done, S::Active, S::Pending}, "Decode audio & waveform"},
      {"engrave", L::Ja, 4, false, 0, 0, "Engraving five-line score & switching to synth drums\u2026", std::nullopt,
       {S::Done, S::Done, S::Active}, "Decode audio & waveform"},
      {"model", L::De, 1, true, 0, 0, "Loading local HTDemucs drum separation model\u2026", std::nullopt,
       {S::Done, S::Active, S::Pending, S::Pending, S::Pending}, "Decode audio & waveform"},
      {"separation without windows", L::En, 2, true, 0, 0, "Separating original drums & backing track\u2026",
       std::nullopt, {S::Done, S::Done, S::Active, S::Pending, S::Pending}, "Decode audio & waveform"},
      {"separation by windows", L::En, 2, true, 3, 12, "Separating drums & backing locally (window 3 of 12)\u2026",
       "Window 3 / 12", {S::Done, S::Done, S::Active, S::Pending, S::Pending}, "Decode audio & waveform"},
      {"windows in Chinese", L::ZhCn, 2, true, 3, 12, "正在本地逐段分离原曲鼓轨与伴奏（第 3 / 12 段）\u2026",
       "分段 3 / 12", {S::Done, S::Done, S::Active, S::Pending, S::Pending}, "解码音频并生成波形"},
      {"traditional Chinese", L::ZhHant, 3, true, 0, 0, "正在识别底鼓、军鼓、踩镲、通鼓与速度\u2026", std::nullopt,
       {S::Done, S::Done, S::Done, S::Active, S::Pending}, "解码音频并生成波形"},
      {"another step", L::En, 5, true, 0, 0, "Tidying up", std::nullopt,
       {S::Done, S::Done, S::Active, S::Pending, S::Pending}, "Decode audio & waveform"},
      {"another step, three", L::En, 5, false, 0, 0, "Tidying up", std::nullopt, {S::Done, S::Active, S::Pending},
       "Decode audio & waveform"},
  };
  const engine::domain::SessionState session = engine::domain::project_defaults::new_project();
  const std::vector<std::string> recent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const state::ViewModel model{.project = session, .recent_files = recent, .language = c.language};
    state::JobDisplay job;
    // Set for every case but expected as the message just for the unknown stage, which also proves
    // that a known stage's text goes before the title. That stage marks the third of five steps as
    // active, or the second of three.
    job.title = "Tidying up";
    job.file_name = "song.wav";
    job.stage = c.stage;
    job.separation = c.separation;
    job.window_index = c.window_index;
    job.window_count = c.window_count;
    job.progress = 0.4F;
    job.elapsed_seconds = 12.5F;
    job.cancellable = true;
    const arvel_kit::ProgressDialogOptions o = shell::processing_options(job, model);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.detail, c.detail);
    // The lengths must agree before the steps are compared by index.
    ASSERT_EQ(o.steps.size(), c.steps.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(o.steps[i].state, c.steps[i]) << i;
    EXPECT_EQ(o.steps[0].label, c.first_step);
    EXPECT_EQ(o.title, c.language == L::ZhCn || c.language == L::ZhHant ? "本地 AI 鼓轨分离与转谱" : kHeadline);
    EXPECT_EQ(o.subtitle, "song.wav");
    EXPECT_EQ(o.progress, 0.4F);
    EXPECT_EQ(o.elapsed, 12.5F);
    // Unlike the texts above, this label is looked up in the language's own catalog.
    EXPECT_EQ(o.cancel_label, std::string(state::app_catalog(c.language).text("dock.cancel")));
    EXPECT_TRUE(o.cancellable);
    EXPECT_FALSE(o.cancelling);
    EXPECT_EQ(o.width, 480.0F);
    EXPECT_EQ(o.icon, 217);
    EXPECT_EQ(o.id, gui_core::Id::from_str("tbx-busy-modal"));
  }
}

// An empty file name counts as missing and the session's source name is taken next. The source is
// used as it is, so an empty one gives an empty line; the general text needs it to be absent
// altogether.
TEST(ProcessingOptions, TheSecondLineNamesWhatIsProcessed) {
  struct Case {
    std::optional<std::string> file, source;
    std::string line;
  };
  const Case cases[] = {
      {"take.wav", "other.wav", "take.wav"},
      {"", "other.wav", "other.wav"},
      {std::nullopt, "", ""},  // the session's source name, even an empty one
      {"", std::nullopt, "Processing audio file"},
      {std::nullopt, std::nullopt, "Processing audio file"},
  };
  const std::vector<std::string> recent;
  for (const Case& c : cases) {
    engine::domain::SessionState session = engine::domain::project_defaults::new_project();
    session.sourceName = c.source;
    const state::ViewModel model{.project = session, .recent_files = recent};
    state::JobDisplay job;
    job.file_name = c.file;
    EXPECT_EQ(shell::processing_options(job, model).subtitle, c.line);
    // The job display was given nothing but a file name, so being cancellable has to be switched
    // on by the job.
    EXPECT_FALSE(shell::processing_options(job, model).cancellable);
  }
}

class Processing : public ShellFixture {};

TEST_F(Processing, ItsChineseGlyphsAreBakedBeforeAnyJobShowsThem) {
  // Without a CJK font there is nothing to bake, and the case would fail for a reason that lies in
  // the system.
  if (arvel_kit::cjk_font::bytes().empty()) GTEST_SKIP() << "no CJK font on this system";
  state::AppState& a = open();
  a.run_commands({C{C::SetLocale{state::Locale::zh_hans}}});
  // 镲 (cymbal) is in no other text of the window. An atlas rebuild under way
  // takes the glyphs asked for meanwhile in the next one.
  const gui_core::FontId font{12.0F, gui_core::FontFamily::Proportional};
  bool baked = false;
  // Ten frames at most, ending early once the glyph is there; a glyph that is never asked for
  // makes the case fail and not hang.
  for (int i = 0; i < 10 && !baked; ++i) {
    frame();
    // The check for the glyph has to wait for the atlas, or it would read the state before the
    // rebuild.
    ASSERT_TRUE(ctx_.wait_for_fonts());
    baked = ctx_.font_has_glyph(font, U'\u9572');
  }
  EXPECT_TRUE(baked);
  // The stage text that holds the glyph was not on screen, so the glyph was not baked merely by
  // being painted.
  EXPECT_FALSE(painted("正在识别底鼓、军鼓、踩镲、通鼓与速度\u2026"));
}

TEST_F(Processing, TheOverlayFollowsTheWorkersStagesToTheEnd) {
  const fs::path song = dir_ / "song.wav";
  state::test_support::write_song(song);
  state::AppState& a = open();
  // The order is that of the stages, so an index in this list is also the stage's number.
  const std::vector<std::string> lines = {
      "Decoding audio file & building waveform\u2026", "Loading local HTDemucs drum separation model\u2026",
      "Separating original drums & backing track\u2026", "Detecting kick, snare, hats, toms & tempo\u2026",
      "Engraving five-line score & switching to synth drums\u2026"};
  signal_->hold_worker();
  a.open_path(song.string());
  ASSERT_TRUE(signal_->wait_until_worker_held());
  // A line is added when it differs from the last one added. A stage shown over several steps
  // counts once, while a return to an earlier stage would add it again and break the comparison at
  // the end.
  std::vector<std::size_t> seen;  // stage lines in the order they were shown
  bool five_steps = true;
  // The bound keeps a worker that never finishes from hanging the test.
  for (int step = 0; step < 400; ++step) {
    frame();
    frame();
    // Asked after the frames, which may have taken in the job's end; from then on there is no
    // overlay to check and no worker to step.
    if (!a.running_job()) break;
    EXPECT_TRUE(painted(kHeadline));
    EXPECT_TRUE(painted("song.wav"));
    // Stays false once any step fails it: the model step must be listed and the engraving label of
    // the shorter list must not.
    five_steps = five_steps && painted("Load local HTDemucs drum model") && !painted("Engrave drum score & grid");
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (painted(lines[i]) && (seen.empty() || seen.back() != i)) seen.push_back(i);
    // Lets the held worker go on to its next stop, so that no stage can slip by between two looks.
    ASSERT_TRUE(signal_->step());
  }
  signal_->release();
  EXPECT_FALSE(a.running_job());
  frame();
  EXPECT_FALSE(painted(kHeadline));
  // A song with separation switched on lists five steps (without a model the
  // worker says so in its texts); the stages only go forward.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  // Checked together with the order above; had the loop ended at once, the list of stages would be
  // empty and fail there.
  EXPECT_TRUE(five_steps);
  EXPECT_TRUE(a.session().score);
}

// Cancelling is a request. The worker is held while the button is clicked, which keeps the time
// between the request and the job's end open long enough to look at it.
TEST_F(Processing, CancelEndsTheJobWhenTheJobSaysSo) {
  const fs::path song = dir_ / "song.wav";
  state::test_support::write_song(song);
  state::AppState& a = open();
  signal_->hold_worker();
  a.open_path(song.string());
  ASSERT_TRUE(signal_->wait_until_worker_held());
  frame();
  frame();
  const auto cancel = top_text_rect("Cancel");
  ASSERT_TRUE(cancel);
  click(cancel->center());
  frame();
  EXPECT_EQ(raised<C::CancelJob>(), 1u);
  // Still up: the job has not reported its end yet.
  EXPECT_TRUE(a.running_job());
  EXPECT_TRUE(painted(kHeadline));
  // The worker can act on the request once it runs again; the overlay goes in the frame after the
  // job's end was taken in.
  signal_->release();
  ASSERT_TRUE(pump_until_idle());
  frame();
  EXPECT_FALSE(painted(kHeadline));
  // The whole list is compared, so a cancelled job leaves this one toast and no error or success
  // beside it.
  EXPECT_EQ(toasts(), std::vector<std::string>{"Transcription cancelled"});
  EXPECT_TRUE(painted("Transcription cancelled"));
  // Still one: the frames drawn while the job was ending did not raise the command again.
  EXPECT_EQ(raised<C::CancelJob>(), 1u);
}

}  // namespace
}  // namespace app::views
