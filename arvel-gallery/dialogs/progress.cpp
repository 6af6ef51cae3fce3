// The progress dialog as a transcription shows it: a fraction that creeps
// up, stage steps and a cancel footer; and the open-ended band while a
// cancel is under way.

#include <cmath>
#include <string>

#include "arvel_kit/dialogs/progress.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "dialogs.hpp"

namespace arvel_gallery {

namespace kit = arvel_kit;

namespace {

// Common options for both progress demos. Each caller passes its own id and then overrides the
// fields in which its dialog differs.
kit::ProgressDialogOptions transcription(gui_core::Context& ctx, std::string_view id) {
  // Runs from 0 up to 20 seconds and starts again, so the elapsed time shown moves between 62 and
  // 82. At clock 47 it is 7, which gives 69.
  const float t = static_cast<float>(std::fmod(kit::motion::now(ctx), 20.0));
  kit::ProgressDialogOptions o;
  o.id = gui_core::Id::from_str(id);
  o.title = "Transcribing “Vurivo Zadov”";
  o.subtitle = "Drum stem separation · 44.1 kHz stereo";
  o.icon = 57;
  o.width = 480.0f;
  o.elapsed = 62.0f + t;
  o.detail = "Window 3 of 8";
  o.steps = {{"Decode audio", kit::ProgressStepState::Done},
             {"Separate the drum stem", kit::ProgressStepState::Active},
             {"Detect and classify hits", kit::ProgressStepState::Pending},
             {"Fit tempo and grid", kit::ProgressStepState::Pending}};
  return o;
}

}  // namespace

bool draw_progress(gui_core::Ui& root) {
  kit::ProgressDialogOptions o = transcription(root.ctx(), "arvel-gallery-progress");
  // Rises by 0.02 once a second from 0.42 to 0.60, then falls back after ten seconds. At clock
  // 13.5 the remainder is 3.5, the floor 3 and the fraction 0.48.
  o.progress = 0.42f + 0.02f * std::floor(std::fmod(kit::motion::now(root.ctx()), 10.0));
  o.message = "Separating the drum stem from the accompaniment.";
  o.cancellable = true;
  // A true result from `present` means the dialog is finished, the reverse of what a DialogFn
  // reports, hence the negation.
  return !kit::progress::present(root.ctx(), o);
}

bool draw_progress_band(gui_core::Ui& root) {
  kit::ProgressDialogOptions o = transcription(root.ctx(), "arvel-gallery-progress-band");
  // Steps are changed by position, so these lines depend on the order set in `transcription`: 1 is
  // the separation, 2 the detection.
  o.steps[1].state = kit::ProgressStepState::Failed;
  o.steps[1].label = "Separate the drum stem (model missing: onsets only)";
  o.steps[2].state = kit::ProgressStepState::Active;
  o.cancellable = true;
  o.cancelling = true;
  // Clears the "Window 3 of 8" text that the shared options filled in.
  o.detail.reset();
  return !kit::progress::present(root.ctx(), o);
}

}  // namespace arvel_gallery
