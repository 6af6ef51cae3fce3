// Transcription quality against known ground truth: onset F-measure overall
// and per kit piece, a piece confusion matrix and the tempo error, for
// isolated drum stems and for mixes with accompaniment.
//
// By default on kit_render's set of sampled kits (the tuning part and the
// held-out part reported apart); `--synthetic` gives the report on
// drum_render's synthetic voices instead.
//
//   --part dev|heldout|all   which part of the kit set (all)
//   --filter SUBSTR          only songs whose name contains SUBSTR
//   --tolerance MS           matching window of the kit set (50)
//   --tempo BPM              every song at this quarter-note tempo (each kit's own)
//   --cache DIR              timidity renders (build/kit-cache beside the program)
//   --dump-features FILE     frame features around every true and raw detected hit, TSV
//   --aubio                  also score aubioonset's onsets (strokes and hits), for reference
//   --variant N              the songs' variant N (other tempo, tone, balance, tuning; 0: as they are)
//   --drift FRACTION         every groove's tempo wanders by this much (0.03: as the drift groove's)
//   --jobs N                 songs analysed (and timidity renders) at once (one per core)
//   --cuts                   files that begin inside the songs instead: cut at a stroke and between strokes
//                            (and, for mixes, the accompaniment alone, cut and whole)
//
// Matching: a detected hit and a true hit pair up when their starts are within
// the tolerance (±30 ms for the synthetic report); pairs are taken one-to-one,
// greedily, nearest first. For the onset F and the confusion matrix pieces are
// ignored (equal distances prefer the same piece, so simultaneous hits pair
// sensibly); for the per-piece F only pairs of the same piece count. Tempo: in
// the synthetic report an octave error is a detected tempo within 3 % of twice
// or half the true one; in the kit set a ratio error is one within 2 % of 2,
// 1/2, 3/2, 2/3, 4/3 or 3/4 times it.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drum_render.hpp"
#include "kit_render.hpp"
#include "onset_match.hpp"
#include "codec_core/encode.hpp"
#include "engine/analysis/pipeline.hpp"
#include "onset_core/features.hpp"
#include "onset_core/percussion.hpp"

namespace {

using drum_score::DrumKitPiece;
using drum_score::DrumScoreEvent;
using engine::domain::InputKind;

// Matching window of the synthetic report alone; the kit set and the cut files take theirs from
// KitArgs::tolerance_ms.
constexpr std::int64_t kToleranceMs = 30;
constexpr std::size_t kPieces = drum_score::kPieceCount;
constexpr float kAccompaniment = 0.3F;
constexpr int kBars = 16;

// The enumerator's value is the index into each per-piece array here, so the values must run from
// 0 without gaps and stay below kPieces.
std::size_t index_of(DrumKitPiece p) { return static_cast<std::size_t>(p); }

const char* short_name(std::size_t piece) {
  // The order must follow DrumKitPiece's values, since index_of supplies the subscript. With fewer
  // names than kPieces the rest would be null pointers, which printf must not get for %s.
  static constexpr std::array<const char*, kPieces> names = {"kick", "snare", "c.hat", "o.hat", "p.hat",
                                                             "ride", "crash", "l.tom", "m.tom", "h.tom"};
  return names[piece];
}

using Counts = drum_render::OnsetCounts;

// Rows: true piece; columns: detected piece, then "missed". A last row holds
// the detected hits no true hit matched.
using Confusion = std::array<std::array<std::uint64_t, kPieces + 1>, kPieces + 1>;

// Holds counts rather than ratios, so that songs can be added up with += and precision, recall and
// F computed from the sums. A long song therefore weighs more in a total than a short one.
struct Scores {
  Counts onset;                      // pieces ignored
  Counts stroke;                     // drum_render::count_strokes
  std::array<Counts, kPieces> piece;  // pieces must agree
  Confusion confusion{};
  // Adds up matches, truths and detections over the pieces before any F is taken, so frequent
  // pieces dominate; macro_f is the counterpart in which each piece weighs the same.
  Counts piece_total() const {
    Counts c;
    for (const auto& p : piece) c += p;
    return c;
  }
  // The mean F of the pieces that occur in the truth, and how many those are.
  std::pair<double, std::size_t> macro_f() const {
    double sum = 0;
    std::size_t n = 0;
    // A piece that is detected but does not occur in the truth is left out, so such false hits do
    // not lower this mean. With kick at F 0.9, snare at 0.5 and crash found but not in the truth,
    // the result is 0.7 over 2 pieces.
    for (const auto& p : piece)
      if (p.truth > 0) sum += p.f(), ++n;
    return {n ? sum / static_cast<double>(n) : 0.0, n};
  }
  Scores& operator+=(const Scores& o) {
    onset += o.onset;
    stroke += o.stroke;
    for (std::size_t i = 0; i < kPieces; ++i) piece[i] += o.piece[i];
    // Runs to kPieces inclusive, to take in the "missed" column and the row of extra hits.
    for (std::size_t i = 0; i <= kPieces; ++i)
      for (std::size_t j = 0; j <= kPieces; ++j) confusion[i][j] += o.confusion[i][j];
    return *this;
  }
};

// Pairs the hits twice: once by time alone, for the onset counts and the confusion matrix, and
// once with the pieces agreeing, for the per-piece counts. The two pairings can differ, so the
// per-piece matches need not equal the matrix's diagonal.
Scores score_hits(const std::vector<DrumScoreEvent>& truth, const std::vector<DrumScoreEvent>& detected,
                  std::int64_t tolerance_ms) {
  Scores s;
  const auto any = drum_render::match_onsets(truth, detected, tolerance_ms, false);
  s.onset = {truth.size(), detected.size(), any.size()};
  s.stroke = drum_render::count_strokes(truth, detected, tolerance_ms);
  // Marks which hits took part in a pair, so that the rest can be booked as missed or extra below.
  std::vector<bool> truth_matched(truth.size()), detected_matched(detected.size());
  for (const auto& p : any) {
    s.confusion[index_of(truth[p.truth].piece)][index_of(detected[p.detected].piece)] += 1;
    truth_matched[p.truth] = detected_matched[p.detected] = true;
  }
  // A true hit without a partner goes into its piece's last column, so each row of a true piece
  // sums to the number of its true hits.
  for (std::size_t t = 0; t < truth.size(); ++t)
    if (!truth_matched[t]) s.confusion[index_of(truth[t].piece)][kPieces] += 1;
  // Detections without a partner go into the last row. The corner cell, neither true nor detected,
  // stays 0.
  for (std::size_t d = 0; d < detected.size(); ++d)
    if (!detected_matched[d]) s.confusion[kPieces][index_of(detected[d].piece)] += 1;
  // Truth and detection totals count each hit whether or not it is paired; only `matched` depends
  // on the second matching.
  for (const auto& e : truth) s.piece[index_of(e.piece)].truth += 1;
  for (const auto& e : detected) s.piece[index_of(e.piece)].detected += 1;
  // A fresh matching is needed because a nearer hit of another piece can take the partner. Take a
  // true kick at 100 ms and hat at 110, and a detected hat at 102 and kick at 112. By time alone
  // they pair crosswise, 2 ms apart each; by piece the kicks pair at 12 ms and the hats at 8 ms,
  // and both count as matched.
  for (const auto& p : drum_render::match_onsets(truth, detected, tolerance_ms, true))
    s.piece[index_of(truth[p.truth].piece)].matched += 1;
  return s;
}

// Filled by position in synthetic_report, so the order of the fields matters. The grid gives only
// the first four and takes the defaults for the accompaniment.
struct Condition {
  const char* pattern;
  bool stem;
  float bpm;
  double humanise_ms;
  float accompaniment = kAccompaniment;  // mixes only
  drum_render::Accompaniment style = drum_render::Accompaniment::bass_keys;
};

// `ok` stays false until both analyses have succeeded. Until then the scores are empty and
// `failure` says why, so callers must test `ok` first.
struct Outcome {
  Scores raw;        // analysis hits before quantisation
  Scores quantised;  // the pipeline's score
  float tempo = 0;
  bool tempo_found = false;
  bool ok = false;
  std::string failure;
};

// What the program makes of the audio without separation (the quantised
// score) and the raw analysis it quantised, or why either failed.
struct Transcribed {
  drum_score::DrumScore score;
  onset_core::DrumAnalysis raw;
};

// Calls the whole pipeline for the score, then the drum analysis on the same audio for the hits
// before quantisation. Both must get the same stem flag and sensitivity, or the raw figures would
// not describe the hits the score was made from.
std::expected<Transcribed, std::string> transcribe(const pcm_core::AudioBuffer& audio, bool stem) {
  engine::domain::AnalysisOptions options;
  // Without separation the mix reaches the analysis as rendered, so the figures measure the
  // transcription alone.
  options.autoSeparate = false;
  auto outcome = engine::analysis::transcribe_drums(audio, stem ? InputKind::drum_stem : InputKind::audio_mix, "Eval",
                                                    options, std::nullopt, std::nullopt, {}, {});
  // A run that is not ready but carries no failure text is reported as cancelled.
  if (!outcome.ready()) return std::unexpected(outcome.failure() ? *outcome.failure() : std::string("cancelled"));
  // The settings are the ones evaluate_cuts uses too. A change here has to be made there as well,
  // to keep the raw figures of the two reports comparable.
  auto raw = onset_core::percussion::analyze_drums(audio, {34, options.sensitivity, stem});
  if (!raw) return std::unexpected(raw.error().to_string());
  // The outcome is local and not read again, so its score can be moved out rather than copied.
  return Transcribed{std::move(outcome.result()->score), std::move(*raw)};
}

// Renders one condition, transcribes it and scores both stages against the render's own truth. Any
// pattern name other than "rock" gives the varied groove.
Outcome evaluate(const Condition& c, std::uint64_t seed) {
  const std::string pattern = c.pattern;
  const drum_score::DrumScore sheet =
      pattern == "rock" ? drum_render::groove(c.bpm, kBars) : drum_render::varied_groove(c.bpm, kBars);
  // A stem is rendered with the accompaniment at level 0, whatever level the condition carries.
  const drum_render::Render render = drum_render::render_score(
      sheet, {44100, c.humanise_ms, c.stem ? 0.0F : c.accompaniment, seed, c.style});
  Outcome out;
  const auto t = transcribe(render.audio, c.stem);
  if (!t) {
    out.failure = t.error();
    return out;
  }
  out.ok = true;
  // Both stages are held against the same true times. A hit that quantisation moves more than 30
  // ms from its true time can thus match in the raw score and count as a miss plus an extra in the
  // quantised one.
  out.raw = score_hits(render.truth, t->raw.hits, kToleranceMs);
  out.quantised = score_hits(render.truth, t->score.events, kToleranceMs);
  out.tempo = t->score.tempoBpm;
  out.tempo_found = t->raw.tempo_found;
  return out;
}

// The limits are 3 % of each ratio: 0.06 around 2 and 0.015 around 1/2. Against a true 120 BPM,
// 238 gives 1.983 and is marked x2; 62 gives 0.517 and gets no mark. The true tempo must not be 0.
const char* octave_note(float detected, float truth) {
  const double ratio = detected / truth;
  if (std::abs(ratio - 2.0) <= 0.06) return "x2";
  if (std::abs(ratio - 0.5) <= 0.015) return "x1/2";
  return "";
}

// Precision and recall are shown for the quantised score only; the raw analysis contributes its F,
// to show what quantisation costs or gains for each piece.
void print_pieces(const char* title, const Scores& quantised, const Scores& raw) {
  std::printf("\n%s: per piece (pipeline P / R / F, raw F)\n", title);
  std::printf("  %-6s %6s %6s %6s %6s %6s %6s\n", "piece", "true", "found", "P", "R", "F", "rawF");
  for (std::size_t i = 0; i < kPieces; ++i) {
    const Counts& c = quantised.piece[i];
    // The quantised score decides which rows appear. A piece that only the raw analysis found, and
    // that is not in the truth, gets no row.
    if (c.truth == 0 && c.detected == 0) continue;
    std::printf("  %-6s %6llu %6llu %6.3f %6.3f %6.3f %6.3f\n", short_name(i),
                static_cast<unsigned long long>(c.truth), static_cast<unsigned long long>(c.detected), c.precision(),
                c.recall(), c.f(), raw.piece[i].f());
  }
}

// Prints the last row as "extra" and the last column as "missed". Counts are absolute, so rows of
// frequent pieces look heavier.
void print_confusion(const char* title, const Confusion& m) {
  std::printf("\n%s: confusion (rows true, columns detected; matched by time alone)\n  %-6s", title, "");
  for (std::size_t j = 0; j < kPieces; ++j) std::printf(" %6s", short_name(j));
  std::printf(" %6s\n", "missed");
  for (std::size_t i = 0; i <= kPieces; ++i) {
    std::uint64_t row = 0;
    for (const auto v : m[i]) row += v;
    // An empty row is a piece without true hits or, for the last row, a run without extra hits.
    // Its column is still printed, so false detections of that piece stay visible in the other
    // rows.
    if (row == 0) continue;
    std::printf("  %-6s", i < kPieces ? short_name(i) : "extra");
    for (std::size_t j = 0; j <= kPieces; ++j) {
      // The corner would be hits neither true nor detected, so the line ends one column early.
      if (i == kPieces && j == kPieces) continue;
      std::printf(" %6llu", static_cast<unsigned long long>(m[i][j]));
    }
    std::printf("\n");
  }
}

// The synthetic report: drum_render's voices over a grid of conditions.
int synthetic_report() {
  std::vector<Condition> conditions;
  // Two patterns, two inputs, four tempos and two humanisation settings make 32 renders. The order
  // also settles which seed each condition gets below.
  for (const char* pattern : {"rock", "kit"})
    for (const bool stem : {true, false})
      for (const float bpm : {70.0F, 100.0F, 120.0F, 160.0F})
        for (const double humanise : {0.0, 10.0}) conditions.push_back({pattern, stem, bpm, humanise});

  std::printf("Transcription evaluation: %d bars per render, 44.1 kHz stereo, tolerance ±%lld ms\n", kBars,
              static_cast<long long>(kToleranceMs));
  std::printf("patterns: rock = drum_render::groove (kick, snare, closed hat, crash, toms), kit = varied_groove\n");
  std::printf("  (adds ghost snares, open hat, ride, pedal hat); mix = bass+keys accompaniment at %.2f, no separation\n",
              static_cast<double>(kAccompaniment));
  std::printf("onsetF ignores pieces, pieceF needs the piece to agree; raw = analysis hits, pipe = quantised score\n\n");
  std::printf("%-4s %-4s %4s %4s %5s | %6s %6s | %6s %6s | %5s %5s %5s | %7s %7s %s\n", "pat", "in", "bpm", "hum",
              "true", "onsetF", "raw", "pieceF", "raw", "kick", "snare", "c.hat", "tempo", "err%", "");
  // Indexed by `group`, computed in the loop; the names in `groups` further down must keep the
  // same order.
  std::array<Scores, 4> raw_totals, pipe_totals;  // by pattern and input
  int failures = 0;
  int octave_errors = 0, tempo_ok = 0, tempo_runs = 0;
  std::uint64_t seed = 1;
  for (const auto& c : conditions) {
    // Each condition has its own seed, 1 to 32, and the seeds are the same from run to run.
    // Inserting a condition shifts the seeds of those after it.
    const Outcome o = evaluate(c, seed++);
    const bool kit = std::string(c.pattern) == "kit";
    std::printf("%-4s %-4s %4.0f %4.0f ", c.pattern, c.stem ? "stem" : "mix", static_cast<double>(c.bpm),
                c.humanise_ms);
    if (!o.ok) {
      std::printf("failed: %s\n", o.failure.c_str());
      // A failed render is left out of the totals and the tempo counts and shows only in the exit
      // status and its own line.
      ++failures;
      continue;
    }
    // Gives 0 for rock stem, 1 for rock mix, 2 for kit stem and 3 for kit mix.
    const std::size_t group = (kit ? 2U : 0U) + (c.stem ? 0U : 1U);
    raw_totals[group] += o.raw;
    pipe_totals[group] += o.quantised;
    // Signed, so that the table shows the direction: 121 BPM found for 120 is +0.83 %.
    const double err = (o.tempo - c.bpm) / c.bpm * 100.0;
    const char* octave = octave_note(o.tempo, c.bpm);
    ++tempo_runs;
    // The note is an empty string when there is no octave error, so its first character serves as
    // the test.
    if (*octave) ++octave_errors;
    if (std::abs(err) <= 2.0) ++tempo_ok;
    std::printf("%5llu | %6.3f %6.3f | %6.3f %6.3f | %5.3f %5.3f %5.3f | %7.2f %+7.2f %s%s\n",
                static_cast<unsigned long long>(o.quantised.onset.truth), o.quantised.onset.f(), o.raw.onset.f(),
                o.quantised.piece_total().f(), o.raw.piece_total().f(),
                o.quantised.piece[index_of(DrumKitPiece::kick)].f(),
                o.quantised.piece[index_of(DrumKitPiece::snare)].f(),
                o.quantised.piece[index_of(DrumKitPiece::closed_hat)].f(), static_cast<double>(o.tempo), err, octave,
                o.tempo_found ? "" : " (no tempo found)");
  }
  std::printf("\nTempo: %d of %d within 2 %%, %d octave errors\n", tempo_ok, tempo_runs, octave_errors);

  std::printf("\nAccompaniment level and style, kit pattern at 120 BPM, no humanisation, analysed as a mix\n");
  std::printf("  %-9s %5s | %6s %6s | %6s %6s | %7s\n", "style", "level", "onsetF", "raw", "pieceF", "raw", "tempo");
  for (const auto style : {drum_render::Accompaniment::bass_keys, drum_render::Accompaniment::low_pad}) {
    for (const float level : {0.0F, 0.1F, 0.2F, 0.3F, 0.5F}) {
      // At level 0 there is no accompaniment whose style could matter, so that level is run once,
      // under bass+keys.
      if (style == drum_render::Accompaniment::low_pad && level == 0.0F) continue;
      // The seed is the same for each level and style, so that rows differ by the accompaniment
      // alone. At level 0 this is drums alone but still analysed as a mix, which shows the effect
      // of the input kind.
      const Outcome o = evaluate({"kit", false, 120.0F, 0.0, level, style}, 1000);
      const char* name = style == drum_render::Accompaniment::low_pad ? "low pad" : "bass+keys";
      if (!o.ok) {
        std::printf("  %-9s %5.2f | failed: %s\n", name, static_cast<double>(level), o.failure.c_str());
        ++failures;
        continue;
      }
      std::printf("  %-9s %5.2f | %6.3f %6.3f | %6.3f %6.3f | %7.2f\n", name, static_cast<double>(level),
                  o.quantised.onset.f(), o.raw.onset.f(), o.quantised.piece_total().f(), o.raw.piece_total().f(),
                  static_cast<double>(o.tempo));
    }
  }

  std::printf("\nFloor-test renders (drum_render::floor_test_render; the test asserts a little below these)\n");
  // These renders go to the pipeline directly instead of through evaluate, as they come ready made
  // with their truth and need no raw score.
  for (const bool mix : {false, true}) {
    const drum_render::Render render = drum_render::floor_test_render(mix);
    engine::domain::AnalysisOptions options;
    options.autoSeparate = false;
    const auto outcome = engine::analysis::transcribe_drums(render.audio, mix ? InputKind::audio_mix : InputKind::drum_stem,
                                                            "Floor", options, std::nullopt, std::nullopt, {}, {});
    if (!outcome.ready()) {
      std::printf("  %s: failed\n", mix ? "mix " : "stem");
      ++failures;
      continue;
    }
    // Refers into `outcome`, which has to outlive the uses below.
    const auto& events = outcome.result()->score.events;
    const Counts onset = drum_render::count_onsets(render.truth, events, kToleranceMs, false);
    const Counts piece = drum_render::count_onsets(render.truth, events, kToleranceMs, true);
    std::printf("  %s: %zu true, %zu found, onset F %.3f, piece F %.3f, tempo %.2f\n", mix ? "mix " : "stem",
                render.truth.size(), events.size(), onset.f(), piece.f(),
                static_cast<double>(outcome.result()->score.tempoBpm));
  }

  std::printf("\nTotals (pipeline / raw):\n");
  // Same order as the `group` index in the loop over the conditions.
  static constexpr std::array<const char*, 4> groups = {"rock stem", "rock mix", "kit stem", "kit mix"};
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // The pipeline's counts come first and the raw ones second; the line printed below shows P, R
    // and F for the former but only F for the latter.
    const Counts po = pipe_totals[g].onset, ro = raw_totals[g].onset;
    const Counts pp = pipe_totals[g].piece_total(), rp = raw_totals[g].piece_total();
    std::printf("  %-9s onset P %.3f R %.3f F %.3f / F %.3f   piece P %.3f R %.3f F %.3f / F %.3f\n", groups[g],
                po.precision(), po.recall(), po.f(), ro.f(), pp.precision(), pp.recall(), pp.f(), rp.f());
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    print_pieces(groups[g], pipe_totals[g], raw_totals[g]);
    print_confusion(groups[g], pipe_totals[g].confusion);
  }
  // Only analyses that failed to run make the program fail; low scores do not, since this is a
  // report and not a test.
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

// ---------------------------------------------------------------- the kit set

struct KitArgs {
  kit_render::Part part = kit_render::Part::all;
  std::string filter;
  std::int64_t tolerance_ms = 50;
  // Empty until main puts in the default directory, which depends on where the program lies.
  std::filesystem::path cache;
  std::string dump;  // feature file, none when empty
  double tempo_bpm = 0;  // every song at this tempo; 0: the set's own
  bool aubio = false;    // also score aubioonset's onsets, as the reference onset detector
  unsigned variant = 0;  // kit_render::SetOptions::variant
  double drift = 0;      // kit_render::SetOptions::drift
  unsigned jobs = 0;     // threads; 0: one per core
  bool cuts = false;     // the cut-file report instead of the songs
};

// One slot for each song, written by the one worker that analyses the song and read after all
// workers have joined.
struct SongOutcome {
  Scores raw, quantised;
  // Set together or not at all: both are empty when aubioonset was not asked for or could not run.
  std::optional<Counts> aubio_stroke, aubio_onset;
  float tempo = 0;
  bool tempo_found = false;
  std::string failure;  // empty once analysed
  std::string dump;     // this song's feature lines
};

// The 2 % is relative to each ratio, and the six windows do not overlap, so the order of the table
// does not matter: 4/3 reaches up to 1.36 and 3/2 down to 1.47. Finding 180 for a true 120 gives
// 1.5 and "3:2"; a right tempo, ratio 1, lies in none of the windows.
const char* ratio_mark(double found, double truth) {
  static constexpr std::array<std::pair<double, const char*>, 6> kRatios = {
      {{2.0, "x2"}, {0.5, "x1/2"}, {1.5, "3:2"}, {2.0 / 3.0, "2:3"}, {4.0 / 3.0, "4:3"}, {0.75, "3:4"}}};
  for (const auto& [ratio, mark] : kRatios)
    if (std::abs(found / truth / ratio - 1.0) <= 0.02) return mark;
  return "";
}

using Features = onset_core::FrameFeatures;
// Column names with the members they are read from. The header and the lines both walk this table,
// which keeps them aligned. The size must match the entries: a number too large would leave null
// member pointers at the end, which dump_lines would then read through.
constexpr std::array<std::pair<const char*, float Features::*>, 28> kFeatures = {{
    {"e_sub", &Features::e_sub},           {"e_low", &Features::e_low},         {"e_lowmid", &Features::e_lowmid},
    {"e_himid", &Features::e_himid},       {"e_pres", &Features::e_pres},       {"e_air", &Features::e_air},
    {"r_lowmid", &Features::r_lowmid},     {"r_himid", &Features::r_himid},     {"r_pres", &Features::r_pres},
    {"r_air", &Features::r_air},           {"d_sub", &Features::d_sub},         {"d_low", &Features::d_low},
    {"d_lowmid", &Features::d_lowmid},     {"d_himid", &Features::d_himid},     {"d_pres", &Features::d_pres},
    {"d_air", &Features::d_air},           {"dr_lowmid", &Features::dr_lowmid}, {"dr_himid", &Features::dr_himid},
    {"dr_air", &Features::dr_air},         {"flux_kick", &Features::flux_kick}, {"flux_mid", &Features::flux_mid},
    {"flux_hat", &Features::flux_hat},     {"time_rms", &Features::time_rms},   {"centroid_hz", &Features::centroid_hz},
    {"flat_himid", &Features::flat_himid}, {"flat_pres", &Features::flat_pres}, {"peak_hz", &Features::peak_hz},
    {"peak_ratio", &Features::peak_ratio},
}};

// One line per frame from three before to four after the hit's frame
// n = round(t * 44.1 / 256): frame n's 1024-sample window starts at the hit,
// so the rises peak near offset -2, where the window is centred on it.
// `true` lines carry the raw hit matched by time (or "missed"); `detected`
// lines the true hit they matched (or "extra", with articulation "-" and
// velocity 0).
std::string dump_header() {
  // Eleven fixed columns, followed by one for each entry of kFeatures. The fixed ones must stay in
  // the order in which dump_lines appends them.
  std::string h = "kind\tsong\tpart\tinput\ttime_ms\ttrue_piece\tarticulation\tvelocity\tdetected_piece\tframe\toffset";
  for (const auto& f : kFeatures) (h += '\t') += f.first;
  return h + '\n';
}

// Writes a block of lines for each true hit and then one for each raw hit, so a matched pair
// appears twice, once from each side. It returns the text instead of writing it, so that songs can
// be analysed in parallel and the file written in song order.
std::string dump_lines(const kit_render::Song& song, const std::vector<DrumScoreEvent>& raw, std::int64_t tolerance_ms,
                       const std::vector<Features>& frames) {
  // Holds each hit's partner in the other list, in both directions; -1 stands for none.
  std::vector<std::ptrdiff_t> truth_to(song.truth.size(), -1), raw_to(raw.size(), -1);
  for (const auto& p : drum_render::match_onsets(song.truth, raw, tolerance_ms, false)) {
    truth_to[p.truth] = static_cast<std::ptrdiff_t>(p.detected);
    raw_to[p.detected] = static_cast<std::ptrdiff_t>(p.truth);
  }
  // The song, part and input columns, the same on all of this song's lines.
  const std::string prefix =
      song.name + '\t' + (song.held_out ? "heldout" : "dev") + '\t' + (song.is_mix ? "mix" : "stem");
  std::string out;
  char buf[64];
  // Appends up to eight lines for one hit. `buf` is reused for each number, so its content has to
  // be appended before the next snprintf.
  const auto lines = [&](const char* kind, std::uint64_t t, std::string_view true_piece, std::string_view articulation,
                         int velocity, std::string_view detected_piece) {
    // Turns milliseconds into samples at 44.1 kHz and then into hops of 256. A hit at 1000 ms
    // gives 172.27, so n is 172 and the lines cover frames 169 to 176. The rate is fixed here, so
    // the songs must be at 44.1 kHz for the frames to line up.
    const long n = std::lround(static_cast<double>(t) * 44.1 / 256.0);
    for (long m = n - 3; m <= n + 4; ++m) {
      // Near either end of the song the block is shorter: a hit at 0 ms has no frames -3 to -1 and
      // gets five lines.
      if (m < 0 || m >= static_cast<long>(frames.size())) continue;
      std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(t));
      ((((out += kind) += '\t') += prefix) += '\t') += buf;
      ((((((out += '\t') += true_piece) += '\t') += articulation) += '\t') += std::to_string(velocity)) += '\t';
      // The frame's own number and its distance from the hit's frame, from -3 to 4.
      std::snprintf(buf, sizeof buf, "\t%ld\t%ld", m, m - n);
      (out += detected_piece) += buf;
      for (const auto& f : kFeatures) {
        std::snprintf(buf, sizeof buf, "\t%.6g", static_cast<double>(frames[static_cast<std::size_t>(m)].*f.second));
        out += buf;
      }
      out += '\n';
    }
  };
  for (std::size_t t = 0; t < song.truth.size(); ++t) {
    const auto& e = song.truth[t];
    lines("true", e.timestampMs, drum_score::name_of(e.piece), drum_score::name_of(e.articulation), e.velocity,
          truth_to[t] < 0 ? "missed" : drum_score::name_of(raw[static_cast<std::size_t>(truth_to[t])].piece));
  }
  for (std::size_t d = 0; d < raw.size(); ++d) {
    // Null for a raw hit that matched nothing; the four conditions below then fill the true hit's
    // columns with placeholders, so that the line keeps its column count.
    const auto* e = raw_to[d] < 0 ? nullptr : &song.truth[static_cast<std::size_t>(raw_to[d])];
    lines("detected", raw[d].timestampMs, e ? drum_score::name_of(e->piece) : "extra",
          e ? drum_score::name_of(e->articulation) : "-", e ? e->velocity : 0, drum_score::name_of(raw[d].piece));
  }
  return out;
}

// aubioonset's onsets in the song, as hits without a piece; none when it
// cannot run.
std::optional<std::vector<DrumScoreEvent>> aubio_onsets(const kit_render::Song& song) {
  // A writable array, because mkstemps replaces the X's in place. The 4 passed to it is the length
  // of ".wav", which has to stay at the end of the name.
  char path[] = "/tmp/tamborix-eval-XXXXXX.wav";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return std::nullopt;
  // Only the reserved name is needed; the WAV writer gets the path, not the descriptor.
  close(fd);
  std::optional<std::vector<DrumScoreEvent>> out;
  // The path is our own temporary file's, made of safe characters only.
  if (codec_core::encode::write_wav_file(path, song.audio)) {
    // Reads the program's output through a pipe. Its error output is dropped, to keep it out of
    // the report.
    if (std::FILE* p = popen(("aubioonset -i " + std::string(path) + " 2>/dev/null").c_str(), "r")) {
      std::vector<DrumScoreEvent> hits;
      // Takes one number in seconds after another and ends at the end of the output or at the
      // first text that is not a number.
      for (double s = 0; std::fscanf(p, "%lf", &s) == 1;) {
        DrumScoreEvent e;
        // Rounded to whole milliseconds, with negative times raised to 0: 1.2346 s becomes 1235.
        // The piece keeps its default, so these hits may only be scored with the pieces ignored.
        e.timestampMs = static_cast<std::uint64_t>(std::lround(std::max(0.0, s * 1000.0)));
        hits.push_back(e);
      }
      // The exit status decides whether the hits count. When the program is not installed the
      // shell returns non-zero, and the caller gets no result instead of an empty list that would
      // score as zero found.
      if (pclose(p) == 0) out = std::move(hits);
    }
  }
  // Reached whether or not writing the file or running the program succeeded, so the temporary
  // file does not pile up once for each song.
  std::remove(path);
  return out;
}

// What the program runs on the song, and the raw analysis beside it.
SongOutcome evaluate_song(const kit_render::Song& song, const KitArgs& args) {
  SongOutcome out;
  // A song is either a mix or a stem, so the stem flag is the mix flag negated.
  const auto t = transcribe(song.audio, !song.is_mix);
  if (!t) {
    out.failure = t.error();
    return out;
  }
  const auto& raw = t->raw;
  out.raw = score_hits(song.truth, raw.hits, args.tolerance_ms);
  out.quantised = score_hits(song.truth, t->score.events, args.tolerance_ms);
  out.tempo = t->score.tempoBpm;
  out.tempo_found = raw.tempo_found;
  // When aubioonset cannot run, the song keeps its other scores and simply does not count among
  // the aubio songs.
  if (args.aubio)
    if (const auto onsets = aubio_onsets(song)) {
      out.aubio_onset = drum_render::count_onsets(song.truth, *onsets, args.tolerance_ms, false);
      out.aubio_stroke = drum_render::count_strokes(song.truth, *onsets, args.tolerance_ms);
    }
  if (!args.dump.empty()) {
    // Features are taken from a mono version of the song, over the whole length; dump_lines then
    // picks the frames around the hits.
    const pcm_core::AudioBuffer mono = pcm_core::audio_buffer::to_mono(song.audio);
    const auto frames = onset_core::percussion::frame_features(mono.samples, mono.sample_rate);
    // The raw hits are dumped, not the quantised ones, because their times have not been moved to
    // the grid and so lie at the frames where they were detected. If the features fail, the song
    // only lacks its lines in the file.
    if (frames) out.dump = dump_lines(song, raw.hits, args.tolerance_ms, *frames);
  }
  return out;
}

// Sums for one part and input, such as held-out mixes. Failed songs are in `songs` and `failures`
// but add nothing to the scores, so tempo figures are out of songs - failures.
struct Group {
  Scores raw, quantised;
  Counts aubio_stroke, aubio_onset;
  // Kept apart from `songs`, as aubioonset may have run on only some of them.
  int aubio_songs = 0;
  int songs = 0, failures = 0, tempo_ok = 0, ratio_errors = 0;
  double max_drift_ms = 0;  // over the songs whose tempo is within 4 %
  std::string max_drift_song;
};

// Uses the steady clock, so that a change of the system time during a long run does not distort
// the durations.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::expected<std::vector<kit_render::Song>, std::string> render_songs(const KitArgs& args) {
  // The fields are given by position and must follow the order of kit_render's options.
  auto songs = kit_render::render_set(
      {args.part, args.cache, args.filter, args.tempo_bpm, args.variant, args.drift, args.jobs});
  // The error is printed here, so both reports need only return a failing status.
  if (!songs) std::fprintf(stderr, "transcription_eval: %s\n", songs.error().c_str());
  return songs;
}

// Runs `each` (song index) over the songs, `jobs` songs at once (one per core
// when 0); false when one of them threw.
template <typename F>
bool for_each_song(std::size_t count, unsigned jobs, F&& each) {
  // The next song to hand out. Workers fetch indices one by one instead of getting fixed shares,
  // so a long song does not leave the other threads idle. `each` runs on several threads at once
  // and must write only to its own song's slot.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of one.
  // Workers beyond the number of songs find no index and end at once.
  for (unsigned w = 0; w < std::max(1U, jobs > 0 ? jobs : std::thread::hardware_concurrency()); ++w)
    workers.emplace_back([&] {
      // The atomic increment gives each index to exactly one worker. Each worker overshoots once
      // on its way out, which does no harm as the index is compared before use.
      for (std::size_t i; (i = next++) < count;) {
        // An exception leaving a thread's function would end the whole program. Caught here, it
        // costs one song, and the worker goes on with the next so that further errors are shown as
        // well.
        try {
          each(i);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "transcription_eval: song %zu: %s\n", i, e.what());
          ok = false;
        }
      }
    });
  // The workers hold references to this function's locals, so they must all be done before it
  // returns.
  for (auto& w : workers) w.join();
  return ok;
}

// Renders the set, analyses the songs in parallel, then prints from the stored outcomes on this
// thread alone. The tables therefore come out in song order whichever worker finished first.
int kit_report(const KitArgs& args) {
  const auto start = std::chrono::steady_clock::now();
  auto songs = render_songs(args);
  if (!songs) return EXIT_FAILURE;
  const double render_s = seconds_since(start);
  double audio_s = 0;
  for (const auto& s : *songs) audio_s += static_cast<double>(s.audio.frames()) / s.audio.sample_rate;

  // Sized before the workers start, so that no slot moves while another thread writes.
  std::vector<SongOutcome> outcomes(songs->size());
  // A thrown exception ends the report before any table. An analysis that returns an error is
  // different: it gets a "failed" line and the others are still reported.
  if (!for_each_song(songs->size(), args.jobs, [&](std::size_t i) { outcomes[i] = evaluate_song((*songs)[i], args); }))
    return EXIT_FAILURE;

  // Only information for the heading; when it is unknown the report goes on.
  const auto offset = kit_render::timidity_offset_ms(args.cache);
  std::printf("Kit-set evaluation: %zu songs, %.1f min of audio (44.1 kHz stereo)\n", songs->size(), audio_s / 60.0);
  std::printf("rendered in %.1f s, analysed in %.1f s\n", render_s, seconds_since(start) - render_s);
  std::printf("tolerance ±%lld ms; cache %s; timidity start offset ", static_cast<long long>(args.tolerance_ms),
              args.cache.string().c_str());
  if (offset) std::printf("%.2f ms (added to the truth of its drums, to the ms)\n", *offset);
  else std::printf("unknown: %s\n", offset.error().c_str());
  std::printf(
      "onsetF ignores pieces, pieceF needs the piece to agree; raw = analysis hits, pipe = quantised score;\n"
      "kick/snare/c.hat: pipeline F; drift = |found - true| / true x song length (the summaries' maximum\n"
      "over the songs whose tempo is within 4 %%)\n");

  std::array<std::array<Group, 2>, 2> groups;  // [held out][mix]
  int failures = 0;
  for (const bool held : {false, true}) {
    // With --part or --filter a part can be without songs, and its heading is then left out.
    if (std::ranges::none_of(*songs, [&](const auto& s) { return s.held_out == held; })) continue;
    std::printf("\n%s part\n%-26s %5s | %5s %5s | %5s %5s | %5s %5s %5s | %6s %6s %6s %6s\n", held ? "Held-out" : "Dev",
                "song", "true", "onset", "raw", "piece", "raw", "kick", "snare", "c.hat", "tempo", "found", "err%",
                "drift");
    for (std::size_t i = 0; i < songs->size(); ++i) {
      const auto& s = (*songs)[i];
      if (s.held_out != held) continue;
      const SongOutcome& o = outcomes[i];
      Group& g = groups[held ? 1 : 0][s.is_mix ? 1 : 0];
      // Counted before the failure test, so that the summary can give both the number of songs and
      // how many of them failed.
      ++g.songs;
      std::printf("%-26s ", s.name.c_str());
      if (!o.failure.empty()) {
        std::printf("failed: %s\n", o.failure.c_str());
        ++g.failures;
        ++failures;
        continue;
      }
      g.raw += o.raw;
      g.quantised += o.quantised;
      if (o.aubio_stroke) {
        g.aubio_stroke += *o.aubio_stroke;
        // Set whenever aubio_stroke is, so the one test covers both.
        g.aubio_onset += *o.aubio_onset;
        ++g.aubio_songs;
      }
      const double err = (o.tempo - s.tempo_bpm) / s.tempo_bpm * 100.0;
      // How far a grid at the found tempo has moved from the true one by the end of the song: 0.5
      // % over 180000 ms is 900 ms.
      const double drift = std::abs(err) / 100.0 * static_cast<double>(s.duration_ms);
      const char* mark = ratio_mark(o.tempo, s.tempo_bpm);
      // Can not overlap with the 4 % count below: the ratios nearest to 1 are 3/4 and 4/3, far
      // outside it.
      if (*mark) ++g.ratio_errors;
      // The maximum is restricted to these songs because a ratio error would make the drift a
      // large part of the song's length and hide the small errors.
      if (std::abs(err) <= 4.0) {
        ++g.tempo_ok;
        // Strictly greater, so the first of equal songs is named. When no song drifts at all the
        // name stays empty, and the summary prints "-".
        if (drift > g.max_drift_ms) {
          g.max_drift_ms = drift;
          g.max_drift_song = s.name;
        }
      }
      std::printf("%5llu | %5.3f %5.3f | %5.3f %5.3f |", static_cast<unsigned long long>(o.quantised.onset.truth),
                  o.quantised.onset.f(), o.raw.onset.f(), o.quantised.piece_total().f(), o.raw.piece_total().f());
      for (const DrumKitPiece p : {DrumKitPiece::kick, DrumKitPiece::snare, DrumKitPiece::closed_hat}) {
        const Counts& c = o.quantised.piece[index_of(p)];
        // Without true hits F says nothing about the detection, so a dash stands in place of a
        // misleading 0.
        if (c.truth == 0) std::printf("     -");  // the groove has none
        else std::printf(" %5.3f", c.f());
      }
      std::printf(" | %6.2f %6.2f %+6.2f %6.0f %s%s\n", s.tempo_bpm, static_cast<double>(o.tempo), err, drift, mark,
                  o.tempo_found ? "" : " (no tempo found)");
    }
  }

  for (const bool held : {false, true})
    for (const bool mix : {false, true}) {
      const Group& g = groups[held ? 1 : 0][mix ? 1 : 0];
      if (g.songs == 0) continue;
      const std::string title = std::string(held ? "held-out " : "dev ") + (mix ? "mix" : "stem");
      const Counts po = g.quantised.onset, ro = g.raw.onset;
      const Counts pp = g.quantised.piece_total(), rp = g.raw.piece_total();
      // Precision and recall are computed from the group's summed counts and are not means over
      // its songs.
      std::printf(
          "\n%s: %d songs%s\n  onset P %.3f R %.3f F %.3f / raw F %.3f   piece P %.3f R %.3f F %.3f / raw F "
          "%.3f\n  tempo within 4 %%: %d of %d (their max grid drift %.0f ms, %s), ratio errors %d\n",
          title.c_str(), g.songs, g.failures ? (", " + std::to_string(g.failures) + " failed").c_str() : "",
          po.precision(), po.recall(), po.f(), ro.f(), pp.precision(), pp.recall(), pp.f(), rp.f(), g.tempo_ok,
          g.songs - g.failures, g.max_drift_ms, g.max_drift_song.empty() ? "-" : g.max_drift_song.c_str(),
          g.ratio_errors);
      // The number of pieces depends on the truth alone, which the raw and quantised scores share,
      // so it holds for both figures.
      const auto [macro, occurring] = g.quantised.macro_f();
      std::printf("  macro F over the %zu pieces that occur: %.3f / raw %.3f\n", occurring, macro,
                  g.raw.macro_f().first);
      std::printf("  strokes (hits within 30 ms as one, pieces ignored): P %.3f R %.3f F %.3f / raw F %.3f\n",
                  g.quantised.stroke.precision(), g.quantised.stroke.recall(), g.quantised.stroke.f(),
                  g.raw.stroke.f());
      if (g.aubio_songs > 0)
        std::printf("  aubioonset on %d of them: strokes P %.3f R %.3f F %.3f; hits F %.3f\n", g.aubio_songs,
                    g.aubio_stroke.precision(), g.aubio_stroke.recall(), g.aubio_stroke.f(), g.aubio_onset.f());
      print_pieces(title.c_str(), g.quantised, g.raw);
      print_confusion(title.c_str(), g.quantised.confusion);
    }

  if (!args.dump.empty()) {
    // Written last, after all tables, so a path that cannot be opened costs the file and the exit
    // status but not the report.
    std::FILE* f = std::fopen(args.dump.c_str(), "w");
    if (!f) {
      std::fprintf(stderr, "transcription_eval: cannot write %s: %s\n", args.dump.c_str(), std::strerror(errno));
      return EXIT_FAILURE;
    }
    std::fputs(dump_header().c_str(), f);
    // A failed song has an empty string here and leaves no lines.
    for (const auto& o : outcomes) std::fwrite(o.dump.data(), 1, o.dump.size(), f);
    std::fclose(f);
  }
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

// ---------------------------------------------------------------- cut files

// Files that begin inside a song, 4 s long each, four of each kind per song:
// cut at a stroke (a loop trimmed to its downbeat, or to any stroke), where
// the stroke must be found at 0:00; and cut halfway between two strokes at
// least 200 ms apart (into ringing drums and, in a mix, held or decaying
// notes), where a hit within the tolerance of 0:00 is one that is not there.
// A mix's accompaniment alone (the mix less its drums) is cut between the
// strokes too, and analysed whole: no drum sounds there at all, so every hit
// found in it is one on the accompaniment's notes.
struct CutCounts {
  std::uint64_t at_stroke = 0, found = 0, named = 0;  // cuts at a stroke; a hit at 0:00; one of its pieces
  std::uint64_t between = 0, spurious = 0;            // cuts between strokes; with a hit at 0:00
  std::uint64_t alone = 0, alone_spurious = 0;        // the same, in the accompaniment alone
  std::uint64_t whole_ms = 0, whole_hits = 0;         // the whole accompaniment alone: its length, its hits
  std::array<std::uint64_t, kPieces> spurious_pieces{}, alone_pieces{}, whole_pieces{};
  CutCounts& operator+=(const CutCounts& o) {
    at_stroke += o.at_stroke, found += o.found, named += o.named, between += o.between, spurious += o.spurious;
    alone += o.alone, alone_spurious += o.alone_spurious, whole_ms += o.whole_ms, whole_hits += o.whole_hits;
    for (std::size_t i = 0; i < kPieces; ++i) {
      spurious_pieces[i] += o.spurious_pieces[i];
      alone_pieces[i] += o.alone_pieces[i];
      whole_pieces[i] += o.whole_pieces[i];
    }
    return *this;
  }
};

// Works on the raw analysis alone. `stem` is the same song's drums without accompaniment, or null,
// in which case the counts for the accompaniment alone stay 0.
CutCounts evaluate_cuts(const kit_render::Song& song, const kit_render::Song* stem, std::int64_t tolerance_ms) {
  constexpr int kCuts = 4;
  constexpr std::uint64_t kLengthMs = 4000, kApartMs = 200;
  // Simultaneous hits share one start. The comparison with the last entry alone removes duplicates
  // only because the truth is in time order; the unsigned differences taken below depend on that
  // order too.
  std::vector<std::uint64_t> starts;  // distinct, ascending
  for (const auto& e : song.truth)
    if (starts.empty() || e.timestampMs != starts.back()) starts.push_back(e.timestampMs);
  // The hits within the tolerance of the start of the 4 s from `ms` on.
  const float sensitivity = engine::domain::AnalysisOptions{}.sensitivity;
  const auto hits_from = [&](const pcm_core::AudioBuffer& audio, std::uint64_t ms) {
    const std::uint32_t rate = audio.sample_rate;
    const std::size_t channels = audio.layout.channels();
    // Milliseconds to a frame index: 1500 ms at 44.1 kHz is frame 66150.
    const auto from = static_cast<std::size_t>(static_cast<double>(ms) * rate / 1000.0);
    // 4 s are 176400 frames at 44.1 kHz. A cut between strokes begins later than the stroke whose
    // 4 s were checked, so it can reach past the end of the song and is then shortened.
    const std::size_t to = std::min<std::size_t>(from + kLengthMs * rate / 1000, audio.frames());
    // Copied for the rate and layout; the samples are replaced at once.
    pcm_core::AudioBuffer cut = audio;
    // Samples are interleaved, so frame numbers are multiplied by the channel count. Otherwise the
    // cut would start at the wrong time and could swap the channels.
    cut.samples.assign(audio.samples.begin() + static_cast<std::ptrdiff_t>(from * channels),
                       audio.samples.begin() + static_cast<std::ptrdiff_t>(to * channels));
    const auto a = onset_core::percussion::analyze_drums(cut, {34, sensitivity, !song.is_mix});
    std::vector<DrumScoreEvent> at_start;
    // An analysis that returns an error leaves the list empty and so counts as no hit at 0:00.
    if (a)
      for (const auto& h : a->hits)
        if (static_cast<std::int64_t>(h.timestampMs) < tolerance_ms) at_start.push_back(h);
    return at_start;
  };
  // The middle one of each of kCuts equal parts of the places, so that the
  // cuts spread over the song.
  const auto spread = [&](const std::vector<std::uint64_t>& at, auto&& each) {
    // With 10 places the indices are 1, 3, 6 and 8. The factor is at most 7 of 8, so the index
    // stays in range. With fewer than four places some are used more than once, so a song gives
    // four cuts or, without any place, none.
    for (std::size_t k = 0; k < kCuts && !at.empty(); ++k) each(at[(2 * k + 1) * at.size() / (2 * kCuts)]);
  };
  std::vector<std::uint64_t> strokes, gaps;
  // The starts ascend, so the first one with less than 4 s left ends the search.
  for (std::size_t i = 0; i < starts.size() && starts[i] + kLengthMs <= song.duration_ms; ++i) {
    // Strokes in the first second are left out, so that each of these cuts really begins inside
    // the music.
    if (starts[i] >= 1000) strokes.push_back(starts[i]);
    // Halfway between 1000 and 1250 ms is 1125. With at least 200 ms between strokes, the next one
    // is at least 100 ms after the cut, so at the default tolerance of 50 ms it can not be taken
    // for a hit at 0:00. A tolerance above 100 ms would break this.
    if (i + 1 < starts.size() && starts[i + 1] - starts[i] >= kApartMs) gaps.push_back((starts[i] + starts[i + 1]) / 2);
  }
  CutCounts c;
  // `found` counts cuts, not hits: several hits at the start still count once.
  spread(strokes, [&](std::uint64_t t) {
    const auto found = hits_from(song.audio, t);
    ++c.at_stroke;
    if (found.empty()) return;
    ++c.found;
    // The exact comparison of times works because `t` was taken from one of these true hits. One
    // agreeing piece is enough, even when several sound together.
    if (std::ranges::any_of(found, [&](const DrumScoreEvent& h) {
          return std::ranges::any_of(song.truth,
                                     [&](const auto& e) { return e.timestampMs == t && e.piece == h.piece; });
        }))
      ++c.named;
  });
  // The counters are passed by reference, so the same procedure serves the song and its
  // accompaniment alone.
  const auto between = [&](const pcm_core::AudioBuffer& audio, std::uint64_t& cuts, std::uint64_t& spurious,
                           std::array<std::uint64_t, kPieces>& pieces) {
    spread(gaps, [&](std::uint64_t t) {
      const auto found = hits_from(audio, t);
      ++cuts;
      // Counts the cut once, while the pieces below count each hit, so their sum can be larger
      // than this number.
      if (!found.empty()) ++spurious;
      for (const auto& h : found) ++pieces[index_of(h.piece)];
    });
  };
  between(song.audio, c.between, c.spurious, c.spurious_pieces);
  if (stem != nullptr) {
    const pcm_core::AudioBuffer accompaniment = kit_render::accompaniment(song, *stem);
    // Uses the same places as the song itself, so the two results show whether a false hit comes
    // from the ringing drums or from the accompaniment.
    between(accompaniment, c.alone, c.alone_spurious, c.alone_pieces);
    // If this analysis fails, whole_ms stays 0 and the song adds nothing to the hits or the
    // minutes.
    if (const auto a = onset_core::percussion::analyze_drums(accompaniment, {34, sensitivity, false})) {
      c.whole_ms = a->duration_ms;
      c.whole_hits = a->hits.size();
      for (const auto& h : a->hits) ++c.whole_pieces[index_of(h.piece)];
    }
  }
  return c;
}

// Each entry starts with a space, as in " kick 2 snare 1", which is why the callers' formats have
// "(%s )". Pieces with a count of 0 are left out, and no hits at all give an empty string.
std::string piece_counts(const std::array<std::uint64_t, kPieces>& counts) {
  std::string out;
  for (std::size_t p = 0; p < kPieces; ++p)
    if (counts[p] > 0) ((out += ' ') += short_name(p)) += ' ' + std::to_string(counts[p]);
  return out;
}

// Unlike the songs' report it reads no tempo or score, and it ignores the feature dump and
// aubioonset settings.
int cut_report(const KitArgs& args) {
  const auto songs = render_songs(args);
  if (!songs) return EXIT_FAILURE;
  // Finds a mix's stem by name: everything up to the last slash plus "/stem". Null for a stem, and
  // for a mix whose stem is not in the rendered set, for example because --filter left it out. The
  // pointer is into `songs`, which does not change afterwards.
  const auto stem_of = [&](const kit_render::Song& mix) -> const kit_render::Song* {
    if (!mix.is_mix) return nullptr;
    const std::string name = mix.name.substr(0, mix.name.rfind('/')) + "/stem";
    const auto it = std::ranges::find_if(*songs, [&](const auto& s) { return s.name == name; });
    return it == songs->end() ? nullptr : &*it;
  };
  std::vector<CutCounts> outcomes(songs->size());
  if (!for_each_song(songs->size(), args.jobs, [&](std::size_t i) {
        outcomes[i] = evaluate_cuts((*songs)[i], stem_of((*songs)[i]), args.tolerance_ms);
      }))
    return EXIT_FAILURE;

  // std::uint64_t need not be unsigned long long, which %llu requires.
  const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  std::printf("Cut files: 4 s from inside each song, raw analysis; a hit at 0:00: one within %lld ms of the start\n",
              static_cast<long long>(args.tolerance_ms));
  std::printf("%-26s | %-20s | %-30s | %s\n", "song", "at a stroke: found", "between strokes: hit at 0:00",
              "accompaniment alone");
  std::array<std::array<CutCounts, 2>, 2> groups;  // [held out][mix]
  for (std::size_t i = 0; i < songs->size(); ++i) {
    const auto& s = (*songs)[i];
    const CutCounts& c = outcomes[i];
    groups[s.held_out ? 1 : 0][s.is_mix ? 1 : 0] += c;
    std::printf("%-26s | %2llu of %llu, piece %2llu    | %2llu of %llu%-23s | %llu of %llu%s\n", s.name.c_str(),
                u(c.found), u(c.at_stroke), u(c.named), u(c.spurious), u(c.between),
                piece_counts(c.spurious_pieces).c_str(), u(c.alone_spurious), u(c.alone),
                piece_counts(c.alone_pieces).c_str());
  }
  for (const bool held : {false, true})
    for (const bool mix : {false, true}) {
      const CutCounts& c = groups[held ? 1 : 0][mix ? 1 : 0];
      // Passes over groups without songs, and those whose songs were too short for any cut.
      if (c.at_stroke + c.between == 0) continue;
      std::printf("\n%s %s:\n  cut at a stroke %llu: found at 0:00 %llu, with one of its pieces %llu\n"
                  "  cut between strokes %llu: a hit at 0:00 in %llu (%s )\n",
                  held ? "held-out" : "dev", mix ? "mix" : "stem", u(c.at_stroke), u(c.found), u(c.named),
                  u(c.between), u(c.spurious), piece_counts(c.spurious_pieces).c_str());
      // Stays 0 for stems, and for mixes whose stem was not at hand.
      if (c.alone > 0)
        std::printf("  the accompaniment alone, cut between strokes %llu: a hit at 0:00 in %llu (%s )\n", u(c.alone),
                    u(c.alone_spurious), piece_counts(c.alone_pieces).c_str());
      if (c.whole_ms > 0)
        std::printf("  the accompaniment alone, whole songs (%.1f min): %llu hits (%s )\n",
                    static_cast<double>(c.whole_ms) / 60000.0, u(c.whole_hits), piece_counts(c.whole_pieces).c_str());
    }
  return EXIT_SUCCESS;
}

// Returns the failing status, so that main can print the problem and leave in one statement.
int usage(const char* problem) {
  std::fprintf(stderr,
               "transcription_eval: %s\nusage: transcription_eval [--synthetic] [--part dev|heldout|all] "
               "[--filter SUBSTR] [--tolerance MS] [--tempo BPM] [--cache DIR] [--dump-features FILE] [--aubio] [--variant N] "
               "[--drift FRACTION] [--jobs N] [--cuts]\n",
               problem);
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  KitArgs args;
  bool synthetic = false;
  // Flags without a value are dealt with first; whatever is left must be followed by one, which
  // the loop then steps over.
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--synthetic") {
      synthetic = true;
      continue;
    }
    if (flag == "--aubio") {
      args.aubio = true;
      continue;
    }
    if (flag == "--cuts") {
      args.cuts = true;
      continue;
    }
    // An unknown flag at the end of the line also arrives here, as it can not be told from one
    // lacking its value; the message names both cases.
    if (i + 1 >= argc) return usage(("missing value or unknown flag " + std::string(flag)).c_str());
    // Views a whole argument, so data() ends in a null character, as the strto functions below
    // require.
    const std::string_view value = argv[++i];
    if (flag == "--part") {
      if (value != "dev" && value != "heldout" && value != "all") return usage("--part takes dev, heldout or all");
      args.part = value == "dev"       ? kit_render::Part::dev
                  : value == "heldout" ? kit_render::Part::held_out
                                       : kit_render::Part::all;
    } else if (flag == "--filter") {
      args.filter = value;
    } else if (flag == "--tolerance") {
      char* end = nullptr;
      args.tolerance_ms = std::strtoll(value.data(), &end, 10);
      // The end test rejects trailing text such as "50ms", which strtoll alone would read as 50.
      // An empty value reads as 0 and fails the second test.
      if (*end != '\0' || args.tolerance_ms <= 0) return usage("--tolerance takes a positive number of ms");
    } else if (flag == "--tempo") {
      char* end = nullptr;
      args.tempo_bpm = std::strtod(value.data(), &end);
      // Written as a negated range so that "nan", which strtod accepts and which fails every
      // comparison, is rejected too.
      if (*end != '\0' || !(args.tempo_bpm >= 30 && args.tempo_bpm <= 300)) return usage("--tempo takes 30..300 BPM");
    } else if (flag == "--variant") {
      char* end = nullptr;
      const unsigned long v = std::strtoul(value.data(), &end, 10);
      // strtoul accepts a minus sign and wraps: "-1" becomes the largest unsigned long and fails
      // the upper limit.
      if (*end != '\0' || v > 1000) return usage("--variant takes 0..1000");
      args.variant = static_cast<unsigned>(v);
    } else if (flag == "--drift") {
      char* end = nullptr;
      args.drift = std::strtod(value.data(), &end);
      if (*end != '\0' || !(args.drift >= 0 && args.drift <= 0.2)) return usage("--drift takes 0..0.2");
    } else if (flag == "--jobs") {
      char* end = nullptr;
      const unsigned long v = std::strtoul(value.data(), &end, 10);
      // 0 is refused because KitArgs::jobs uses it for "one per core"; leaving the flag out gives
      // that.
      if (*end != '\0' || v == 0 || v > 256) return usage("--jobs takes 1..256");
      args.jobs = static_cast<unsigned>(v);
    } else if (flag == "--cache") {
      args.cache = value;
    } else if (flag == "--dump-features") {
      args.dump = value;
    } else {
      return usage(("unknown flag " + std::string(flag)).c_str());
    }
  }
  // The synthetic report takes no settings, so the kit set's flags are checked but have no effect
  // with it.
  if (synthetic) return synthetic_report();
  if (args.cache.empty()) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Two steps up from the program: for build/bench/transcription_eval this gives
    // build/kit-cache. If the link can not be read, the current directory is used instead.
    args.cache = (ec ? std::filesystem::current_path() : self.parent_path().parent_path()) / "kit-cache";
  }
  return args.cuts ? cut_report(args) : kit_report(args);
}
