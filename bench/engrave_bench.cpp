// Engraving a drum score to a PDF drum sheet: a realistic groove of 100, 500
// and 2000 measures (the goal is 500 measures in under 50 ms on one core), and
// the fitted growth over measures, which should be linear.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drum_score/score.hpp"
#include "engrave_core/percussion/score/engrave.hpp"

namespace {

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;

// 4/4 at 120 BPM: hats in eighths (open on the last "and" of every fourth
// bar), kick on 1, the "and" of 2 and 3, snare on 2 and 4 with a ghost note,
// a sixteenth tom fill on the last beat of every fourth bar and a crash
// opening every eighth bar.
drum_score::DrumScore groove(std::int64_t measures) {
  drum_score::DrumScore s;
  s.title = "Benchmark Groove";
  s.tempoBpm = 120.0F;
  std::uint64_t id = 0;
  auto hit = [&](std::uint64_t t, DrumKitPiece piece, DrumArticulation a = DrumArticulation::normal) {
    drum_score::DrumScoreEvent e;
    e.id = "e" + std::to_string(id++);
    e.timestampMs = t;
    e.piece = piece;
    e.articulation = a;
    s.events.push_back(std::move(e));
  };
  for (std::int64_t m = 0; m < measures; ++m) {
    const auto bar = static_cast<std::uint64_t>(m) * 2000;
    const bool fill = m % 4 == 3;
    for (std::uint64_t i = 0; i < (fill ? 6U : 8U); ++i) {
      hit(bar + 250 * i, i == 5 && fill ? DrumKitPiece::open_hat : DrumKitPiece::closed_hat,
          i % 2 == 0 ? DrumArticulation::accent : DrumArticulation::normal);
    }
    if (m % 8 == 0) hit(bar, DrumKitPiece::crash);
    hit(bar, DrumKitPiece::kick);
    hit(bar + 750, DrumKitPiece::kick);
    hit(bar + 1000, DrumKitPiece::kick);
    hit(bar + 500, DrumKitPiece::snare);
    hit(bar + 875, DrumKitPiece::snare, DrumArticulation::ghost);
    if (fill) {
      const DrumKitPiece toms[] = {DrumKitPiece::high_tom, DrumKitPiece::mid_tom, DrumKitPiece::low_tom,
                                   DrumKitPiece::low_tom};
      for (std::uint64_t i = 0; i < 4; ++i) hit(bar + 1500 + 125 * i, toms[i]);
    } else {
      hit(bar + 1500, DrumKitPiece::snare);
    }
  }
  s.durationMs = static_cast<std::uint64_t>(measures) * 2000;
  return s;
}

void BM_EngraveDrumSheet(benchmark::State& state) {
  const drum_score::DrumScore score = groove(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto pdf = engrave_core::percussion::score::engrave_drum_sheet(score);
    if (!pdf) {
      state.SkipWithError(pdf.error().c_str());
      return;
    }
    bytes = pdf->size();
    benchmark::DoNotOptimize(pdf->data());
  }
  state.SetComplexityN(state.range(0));
  state.counters["hits"] = static_cast<double>(score.events.size());
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
  state.counters["measures"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EngraveDrumSheet)->Arg(100)->Arg(500)->Arg(2000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
