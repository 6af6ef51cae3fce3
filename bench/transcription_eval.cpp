// Transcription quality on synthetic renders with known ground truth: onset
// F-measure overall and per kit piece, a piece confusion matrix and the tempo
// error, for isolated drum stems and for mixes with accompaniment.
//
// Matching: a detected hit and a true hit pair up when their starts are within
// ±30 ms; pairs are taken one-to-one, greedily, nearest first. For the onset F
// and the confusion matrix pieces are ignored (equal distances prefer the
// same piece, so simultaneous hits pair sensibly); for the per-piece F only
// pairs of the same piece count. Tempo: an octave error is a detected tempo
// within 3 % of twice or half the true one.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drum_render.hpp"
#include "onset_match.hpp"
#include "engine/analysis/pipeline.hpp"
#include "onset_core/percussion.hpp"

namespace {

using drum_score::DrumKitPiece;
using drum_score::DrumScoreEvent;
using engine::domain::InputKind;

constexpr std::int64_t kToleranceMs = 30;
constexpr std::size_t kPieces = drum_score::kPieceCount;
constexpr float kAccompaniment = 0.3F;
constexpr int kBars = 16;

std::size_t index_of(DrumKitPiece p) { return static_cast<std::size_t>(p); }

const char* short_name(std::size_t piece) {
  static constexpr std::array<const char*, kPieces> names = {"kick", "snare", "c.hat", "o.hat", "p.hat",
                                                             "ride", "crash", "l.tom", "m.tom", "h.tom"};
  return names[piece];
}

using Counts = drum_render::OnsetCounts;

// Rows: true piece; columns: detected piece, then "missed". A last row holds
// the detected hits no true hit matched.
using Confusion = std::array<std::array<std::uint64_t, kPieces + 1>, kPieces + 1>;

struct Scores {
  Counts onset;                      // pieces ignored
  std::array<Counts, kPieces> piece;  // pieces must agree
  Confusion confusion{};
  Counts piece_total() const {
    Counts c;
    for (const auto& p : piece) c += p;
    return c;
  }
  Scores& operator+=(const Scores& o) {
    onset += o.onset;
    for (std::size_t i = 0; i < kPieces; ++i) piece[i] += o.piece[i];
    for (std::size_t i = 0; i <= kPieces; ++i)
      for (std::size_t j = 0; j <= kPieces; ++j) confusion[i][j] += o.confusion[i][j];
    return *this;
  }
};

Scores score_hits(const std::vector<DrumScoreEvent>& truth, const std::vector<DrumScoreEvent>& detected) {
  Scores s;
  const auto any = drum_render::match_onsets(truth, detected, kToleranceMs, false);
  s.onset = {truth.size(), detected.size(), any.size()};
  std::vector<bool> truth_matched(truth.size()), detected_matched(detected.size());
  for (const auto& p : any) {
    s.confusion[index_of(truth[p.truth].piece)][index_of(detected[p.detected].piece)] += 1;
    truth_matched[p.truth] = detected_matched[p.detected] = true;
  }
  for (std::size_t t = 0; t < truth.size(); ++t)
    if (!truth_matched[t]) s.confusion[index_of(truth[t].piece)][kPieces] += 1;
  for (std::size_t d = 0; d < detected.size(); ++d)
    if (!detected_matched[d]) s.confusion[kPieces][index_of(detected[d].piece)] += 1;
  for (const auto& e : truth) s.piece[index_of(e.piece)].truth += 1;
  for (const auto& e : detected) s.piece[index_of(e.piece)].detected += 1;
  for (const auto& p : drum_render::match_onsets(truth, detected, kToleranceMs, true))
    s.piece[index_of(truth[p.truth].piece)].matched += 1;
  return s;
}

struct Condition {
  const char* pattern;
  bool stem;
  float bpm;
  double humanise_ms;
  float accompaniment = kAccompaniment;  // mixes only
  drum_render::Accompaniment style = drum_render::Accompaniment::bass_keys;
};

struct Outcome {
  Scores raw;        // analysis hits before quantisation
  Scores quantised;  // the pipeline's score
  float tempo = 0;
  bool tempo_found = false;
  bool ok = false;
  std::string failure;
};

Outcome evaluate(const Condition& c, std::uint64_t seed) {
  const std::string pattern = c.pattern;
  const drum_score::DrumScore sheet =
      pattern == "rock" ? drum_render::groove(c.bpm, kBars) : drum_render::varied_groove(c.bpm, kBars);
  const drum_render::Render render = drum_render::render_score(
      sheet, {44100, c.humanise_ms, c.stem ? 0.0F : c.accompaniment, seed, c.style});
  Outcome out;
  engine::domain::AnalysisOptions options;
  options.autoSeparate = false;
  const auto outcome =
      engine::analysis::transcribe_drums(render.audio, c.stem ? InputKind::drum_stem : InputKind::audio_mix, "Eval",
                                         options, std::nullopt, std::nullopt, {}, {});
  if (!outcome.ready()) {
    out.failure = outcome.failure() ? *outcome.failure() : "cancelled";
    return out;
  }
  const auto raw = onset_core::percussion::analyze_drums(render.audio, {34, options.sensitivity, c.stem});
  if (!raw) {
    out.failure = raw.error().to_string();
    return out;
  }
  out.ok = true;
  out.raw = score_hits(render.truth, raw->hits);
  out.quantised = score_hits(render.truth, outcome.result()->score.events);
  out.tempo = outcome.result()->score.tempoBpm;
  out.tempo_found = raw->tempo_found;
  return out;
}

const char* octave_note(float detected, float truth) {
  const double ratio = detected / truth;
  if (std::abs(ratio - 2.0) <= 0.06) return "x2";
  if (std::abs(ratio - 0.5) <= 0.015) return "x1/2";
  return "";
}

void print_pieces(const char* title, const Scores& quantised, const Scores& raw) {
  std::printf("\n%s: per piece (pipeline P / R / F, raw F)\n", title);
  std::printf("  %-6s %6s %6s %6s %6s %6s %6s\n", "piece", "true", "found", "P", "R", "F", "rawF");
  for (std::size_t i = 0; i < kPieces; ++i) {
    const Counts& c = quantised.piece[i];
    if (c.truth == 0 && c.detected == 0) continue;
    std::printf("  %-6s %6llu %6llu %6.3f %6.3f %6.3f %6.3f\n", short_name(i),
                static_cast<unsigned long long>(c.truth), static_cast<unsigned long long>(c.detected), c.precision(),
                c.recall(), c.f(), raw.piece[i].f());
  }
}

void print_confusion(const char* title, const Confusion& m) {
  std::printf("\n%s: confusion (rows true, columns detected; matched by time alone)\n  %-6s", title, "");
  for (std::size_t j = 0; j < kPieces; ++j) std::printf(" %6s", short_name(j));
  std::printf(" %6s\n", "missed");
  for (std::size_t i = 0; i <= kPieces; ++i) {
    std::uint64_t row = 0;
    for (const auto v : m[i]) row += v;
    if (row == 0) continue;
    std::printf("  %-6s", i < kPieces ? short_name(i) : "extra");
    for (std::size_t j = 0; j <= kPieces; ++j) {
      if (i == kPieces && j == kPieces) continue;
      std::printf(" %6llu", static_cast<unsigned long long>(m[i][j]));
    }
    std::printf("\n");
  }
}

}  // namespace

int main() {
  std::vector<Condition> conditions;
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
  std::array<Scores, 4> raw_totals, pipe_totals;  // by pattern and input
  int failures = 0;
  int octave_errors = 0, tempo_ok = 0, tempo_runs = 0;
  std::uint64_t seed = 1;
  for (const auto& c : conditions) {
    const Outcome o = evaluate(c, seed++);
    const bool kit = std::string(c.pattern) == "kit";
    std::printf("%-4s %-4s %4.0f %4.0f ", c.pattern, c.stem ? "stem" : "mix", static_cast<double>(c.bpm),
                c.humanise_ms);
    if (!o.ok) {
      std::printf("failed: %s\n", o.failure.c_str());
      ++failures;
      continue;
    }
    const std::size_t group = (kit ? 2 : 0) + (c.stem ? 0 : 1);
    raw_totals[group] += o.raw;
    pipe_totals[group] += o.quantised;
    const double err = (o.tempo - c.bpm) / c.bpm * 100.0;
    const char* octave = octave_note(o.tempo, c.bpm);
    ++tempo_runs;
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
      if (style == drum_render::Accompaniment::low_pad && level == 0.0F) continue;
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
    const auto& events = outcome.result()->score.events;
    const Counts onset = drum_render::count_onsets(render.truth, events, kToleranceMs, false);
    const Counts piece = drum_render::count_onsets(render.truth, events, kToleranceMs, true);
    std::printf("  %s: %zu true, %zu found, onset F %.3f, piece F %.3f, tempo %.2f\n", mix ? "mix " : "stem",
                render.truth.size(), events.size(), onset.f(), piece.f(),
                static_cast<double>(outcome.result()->score.tempoBpm));
  }

  std::printf("\nTotals (pipeline / raw):\n");
  static constexpr std::array<const char*, 4> groups = {"rock stem", "rock mix", "kit stem", "kit mix"};
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const Counts po = pipe_totals[g].onset, ro = raw_totals[g].onset;
    const Counts pp = pipe_totals[g].piece_total(), rp = raw_totals[g].piece_total();
    std::printf("  %-9s onset P %.3f R %.3f F %.3f / F %.3f   piece P %.3f R %.3f F %.3f / F %.3f\n", groups[g],
                po.precision(), po.recall(), po.f(), ro.f(), pp.precision(), pp.recall(), pp.f(), rp.f());
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    print_pieces(groups[g], pipe_totals[g], raw_totals[g]);
    print_confusion(groups[g], pipe_totals[g].confusion);
  }
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
