// The processing overlay: the kit's progress dialog over the window while a
// transcription runs, in English or, for the two Chinese languages, Chinese.

#include <array>

#include "app_state/catalog.hpp"
#include "app_views/shell/overlays.hpp"
#include "base_core/text.hpp"
#include "common.hpp"

namespace app::views::shell {
namespace {

namespace kit = arvel_kit;
using gui_core::Id;

// The stages in the order of JobStage; the last one shows the job's own title.
enum Stage : state::JobStage { kDecode, kLoadModel, kSeparate, kDetect, kEngrave, kOther };

// Turns the running job's state into the options of the kit's progress dialog and raises a cancel
// command when the dialog reports one. This struct holds the fixed wording, with one instance per
// language, and the job's stage indexes both its stage lines and the tables that pick the active
// step. The options are built anew from the job and the model on each call, so no dialog state is
// kept here. For Chinese, prepare_processing_texts has to run before the overlay first appears if
// the glyphs are to be ready.
struct Texts {
  std::string_view headline;
  std::string_view second_line;
  std::array<std::string_view, 5> stages;  // Separate without a window count
  std::string_view separate_windows;
  std::string_view window_counter;
  std::array<std::string_view, 3> three_steps;
  std::array<std::string_view, 5> five_steps;
};

// Filled by position, so the order must follow the fields of Texts: two swapped strings would
// still compile. The stage lines are indexed by Stage, from kDecode to kEngrave.
constexpr Texts kEnglish{
    "Local AI Drum Transcription",
    "Processing audio file",
    {"Decoding audio file & building waveform\u2026", "Loading local HTDemucs drum separation model\u2026",
     "Separating original drums & backing track\u2026", "Detecting kick, snare, hats, toms & tempo\u2026",
     "Engraving five-line score & switching to synth drums\u2026"},
    "Separating drums & backing locally (window {} of {})\u2026",
    "Window {} / {}",
    {"Decode audio & waveform", "Detect drum hits & tempo", "Engrave drum score & grid"},
    {"Decode audio & waveform", "Load local HTDemucs drum model", "Separate drums & drumless backing",
     "Detect drum hits & tempo", "Engrave drum score & synth kit"},
};

constexpr Texts kChinese{
    "本地 AI 鼓轨分离与转谱",
    "正在处理音频文件",
    {"正在解码音频并生成实时波形\u2026", "正在加载本地 HTDemucs 鼓轨分离模型\u2026", "正在本地分离原曲鼓轨与伴奏\u2026",
     "正在识别底鼓、军鼓、踩镲、通鼓与速度\u2026", "正在生成五线谱并切换为合成鼓\u2026"},
    "正在本地逐段分离原曲鼓轨与伴奏（第 {} / {} 段）\u2026",
    "分段 {} / {}",
    {"解码音频并生成波形", "多频段识别鼓点与速度", "生成五线谱与节奏网格"},
    {"解码音频并生成波形", "加载本地 HTDemucs 鼓轨模型", "分离原曲鼓轨与无鼓伴奏", "多频段识别鼓点与速度",
     "生成五线谱并切换为合成鼓"},
};

// The current step by stage, for five steps and for three.
constexpr std::array<std::size_t, 6> kFiveStepAt{0, 1, 2, 3, 4, 2};
// The short list has no steps for loading the model or separating, so those stages count as its
// middle step, as does kOther.
constexpr std::array<std::size_t, 6> kThreeStepAt{0, 1, 1, 1, 2, 1};

// Fills the two placeholders in order, index first: window 2 of 5 gives "Window 2 / 5". Each
// pattern must keep that order, whatever the language.
std::string windows(std::string_view pattern, const state::JobDisplay& job) {
  return base_core::text::fill(pattern, std::to_string(job.window_index), std::to_string(job.window_count));
}

}  // namespace

// Steps before the current one are done and those after it pending. With three labels and current
// 2, the first two are done and the third is active; a current equal to the number of labels marks
// them all done.
std::vector<kit::ProgressStep> step_states(const std::vector<std::string>& labels, std::size_t current) {
  std::vector<kit::ProgressStep> steps;
  steps.reserve(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const kit::ProgressStepState s = i < current    ? kit::ProgressStepState::Done
                                     : i == current ? kit::ProgressStepState::Active
                                                    : kit::ProgressStepState::Pending;
    steps.push_back({labels[i], s});
  }
  return steps;
}

kit::ProgressDialogOptions processing_options(const state::JobDisplay& job, const state::ViewModel& model) {
  const Texts& t = detail::chinese(model.language) ? kChinese : kEnglish;
  // Any stage value from kOther upwards is folded into kOther, which keeps the index within the
  // six entries of the step tables.
  const state::JobStage stage = job.stage < kOther ? job.stage : kOther;

  kit::ProgressDialogOptions o;
  o.progress = job.progress;
  o.id = Id::from_str("tbx-busy-modal");
  o.title = std::string(t.headline);
  // The job's file name comes first, unless it is missing or empty, then the project's source
  // name, then a fixed line.
  if (job.file_name && !job.file_name->empty()) {
    o.subtitle = *job.file_name;
  } else if (model.project.sourceName) {
    o.subtitle = *model.project.sourceName;
  } else {
    o.subtitle = std::string(t.second_line);
  }
  // Window numbers appear only once the count is known. Until then separation shows its plain
  // stage line and no detail is set.
  if (stage == kSeparate && job.window_count > 0) {
    o.message = windows(t.separate_windows, job);
    o.detail = windows(t.window_counter, job);
  } else {
    // The stage lines stop at kEngrave, so kOther has to be handled before the array is indexed.
    o.message = stage == kOther ? job.title : std::string(t.stages[stage]);
  }
  std::vector<std::string> labels;
  if (job.separation) {
    labels.assign(t.five_steps.begin(), t.five_steps.end());
  } else {
    labels.assign(t.three_steps.begin(), t.three_steps.end());
  }
  // The table must match the label list chosen above, since both depend on job.separation. kDetect
  // is step index 3 of the five but 1 of the three.
  o.steps = step_states(labels, job.separation ? kFiveStepAt[stage] : kThreeStepAt[stage]);
  o.cancel_label = std::string(state::app_catalog(model.language).text("dock.cancel"));
  o.elapsed = job.elapsed_seconds;
  o.width = 480.0F;
  o.cancellable = job.cancellable;
  o.cancelling = false;
  o.icon = 217;
  return o;
}

void prepare_processing_texts(gui_core::Context& ctx, kit::CatalogLanguage language) {
  if (!detail::chinese(language)) return;
  // Its lines change within a second: their glyphs must be in the font atlas
  // before they are shown, not baked on the first pass that needs them.
  const Id key = Id::from_str("tbx-busy-modal").with("glyphs");
  // Remembers the language last prepared, so repeated calls cost one lookup. Switching between the
  // two Chinese languages prepares the same texts once more.
  if (ctx.memory().read<kit::CatalogLanguage>(key) == language) return;
  ctx.memory().write(key, language);
  const Texts& t = kChinese;
  // Covers only the fixed texts; the job's own title and the file name are not among them.
  for (std::string_view s : {t.headline, t.second_line, t.separate_windows, t.window_counter}) ctx.prepare_text(s);
  for (std::string_view s : t.stages) ctx.prepare_text(s);
  for (std::string_view s : t.five_steps) ctx.prepare_text(s);
  for (std::string_view s : t.three_steps) ctx.prepare_text(s);
}

// The overlay stays until the job reports its end; Cancel only asks.
void processing_overlay(gui_core::Context& ctx, const state::JobDisplay& job, const state::ViewModel& model,
                        state::CommandList& out) {
  // The command is pushed only in a pass where the dialog returns true, and the job itself is not
  // touched here.
  if (kit::progress::present(ctx, processing_options(job, model)))
    state::push_command(out, state::Command{state::Command::CancelJob{}});
}

}  // namespace app::views::shell
