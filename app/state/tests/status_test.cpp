/*
 * Table tests for the two functions that put the program's state into words for the user. One
 * turns the worker's progress text and fraction into a stage number with optional window counts;
 * the other builds the left and right halves of the status line from session, job, language,
 * selection and zoom. Both are called directly on plain values, so neither application nor worker
 * is needed.
 */
#include <gtest/gtest.h>

#include "app_state/status.hpp"
#include "engine/domain/demo.hpp"

namespace app::state {
namespace {

using engine::domain::SessionState;

TEST(ProgressStage, ReadsTheWorkersStageTexts) {
  struct Case {
    std::string_view text;
    float fraction;
    StageInfo want;
  };
  // Upper and lower case do not matter. Window counts are filled only when both numbers can be
  // read: "window 3 of 12" gives 3 and 12, while "window 3 of" keeps stage 2 with both counts at
  // zero. The fraction can decide as well: the same packaging text is stage 5 at 0.35 and stage 4
  // at 0.9.
  const Case cases[] = {
      {"Decoding audio file", 0.06F, {0}},
      {"DECODING AUDIO FILE", 0.5F, {0}},
      {"Verifying HTDemucs model", 0.1F, {1}},
      {"Loading HTDemucs FT drums", 0.1F, {1}},
      {"Preparing audio for separation", 0.1F, {1}},
      {"Separating drum stem · window 3 of 12", 0.3F, {2, 3, 12}},
      {"Separating drum stem · window +3 of +12 windows", 0.3F, {2, 3, 12}},
      {"Separating drum stem · window 3 of", 0.3F, {2, 0, 0}},
      {"Separating drum stem · window x of 12", 0.3F, {2, 0, 0}},
      {"Separating drum stem · window 3 or 12", 0.3F, {2, 0, 0}},
      {"Separating drum stem locally", 0.172F, {2}},
      {"Detecting and classifying drum hits", 0.632F, {3}},
      {"Classifying hits", 0.7F, {3}},
      {"Spelling measures, voices, rests, and beams", 0.85F, {4}},
      {"Packaging portable .tmbx project", 0.35F, {5}},
      {"Packaging portable .tmbx project", 0.9F, {4}},
      {"Engraving vector PDF drum sheet", 0.4F, {4}},
      {"Editable drum score ready", 1.0F, {4}},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_stage(c.text, c.fraction), c.want) << c.text << " at " << c.fraction;
}

// The events carry nothing but distinct ids, as the status line shows only how many there are.
SessionState with_score(float bpm, std::uint64_t duration_ms, std::size_t hits) {
  SessionState s;
  s.score = drum_score::DrumScore{};
  s.score->title = "Backbeat";
  s.score->tempoBpm = bpm;
  s.score->durationMs = duration_ms;
  for (std::size_t i = 0; i < hits; ++i) s.score->events.push_back({.id = "h" + std::to_string(i)});
  return s;
}

TEST(StatusLine, SaysWhatIsOpenAndWhatRuns) {
  SessionState empty;
  SessionState demo = engine::domain::demo::demo_session();
  SessionState slow = with_score(60.0F, 0, 0);
  slow.speed = 0.75;
  slow.analysisOptions.quantization = "1/8t";
  struct Case {
    const char* name;
    // A reference, so the sessions are named locals that outlive the table.
    const SessionState& session;
    std::optional<std::string_view> job;
    Locale locale;
    std::size_t selected;
    std::uint16_t zoom;
    StatusLine want;
  };
  // 4000 ms at 120.5 BPM are about 8.03 beats, just over two bars of four, and a bar that has
  // begun counts: 3 bars.
  const SessionState half_up = with_score(120.5F, 4000, 2);
  const SessionState half_even = with_score(121.5F, 4001, 2);
  // Zoom is in tenths of a percent and is shown between 55% and 240%: 1234 reads 123%, 100 reads
  // 55% and 9999 reads 240%. A selection takes the place of the speed, and a running job's text
  // takes the place of the score's summary, untranslated.
  const Case cases[] = {
      {"ready", empty, std::nullopt, Locale::en, 0, 1000,
       {"Ready · Open audio file or .tmbx project — 100% offline", "Grid 1/16 · 1.00× · 100%"}},
      {"ready in Chinese", empty, std::nullopt, Locale::zh_hant, 0, 2400,
       {"就绪 · 打开音频文件或 .tmbx 工程 — 全程本地离线", "Grid 1/16 · 1.00× · 240%"}},
      {"a job", demo, "Decoding audio file", Locale::zh_hans, 3, 550,
       {"Decoding audio file", "Grid 1/16 · 3 sel · 55%"}},
      {"the demo", demo, std::nullopt, Locale::en, 0, 1000,
       {"Vurivo Zadov · 117 hits · 8 bars · 106 BPM", "Grid 1/16 · 1.00× · 100%"}},
      {"an empty score counts one bar", slow, std::nullopt, Locale::en, 0, 100,
       {"Backbeat · 0 hits · 1 bars · 60 BPM", "Grid 1/8T · 0.75× · 55%"}},
      {"halves go to the even tempo", half_up, std::nullopt, Locale::en, 0, 9999,
       {"Backbeat · 2 hits · 3 bars · 120 BPM", "Grid 1/16 · 1.00× · 240%"}},
      {"and up from an odd one", half_even, std::nullopt, Locale::en, 1, 1234,
       {"Backbeat · 2 hits · 3 bars · 122 BPM", "Grid 1/16 · 1 sel · 123%"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(status_line(c.session, c.job, c.locale, c.selected, c.zoom), c.want) << c.name;
}

}  // namespace
}  // namespace app::state
