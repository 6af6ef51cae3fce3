// MIDI file speed: reading alone, the full import, and the drum export, each
// per note so their ratios compare across machines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "midi_core/export.hpp"
#include "midi_core/import.hpp"
#include "midi_core/smf.hpp"

namespace {

// Piece i is i modulo kPieceCount, so the hits cycle evenly through the kit. They lie 125 ms
// apart, so no two share a timestamp: the last of 100000 falls at 99999 * 125 = 12499875 ms.
drum_score::DrumScore groove(std::size_t hits) {
  drum_score::DrumScore s;
  s.events.reserve(hits);
  for (std::size_t i = 0; i < hits; ++i) {
    drum_score::DrumScoreEvent e;
    e.id = "h" + std::to_string(i);
    e.timestampMs = i * 125;
    e.piece = drum_score::kAllPieces[i % drum_score::kPieceCount];
    s.events.push_back(std::move(e));
  }
  return s;
}

// The static is filled by the first call and kept for the process. Later calls get those same
// bytes whatever count they pass, so the callers must agree on one; both pass kHits.
const std::vector<std::uint8_t>& file_of(std::size_t hits) {
  static const std::vector<std::uint8_t> bytes = *midi_core::exporting::write_drum_smf(groove(hits));
  return bytes;
}

constexpr std::size_t kHits = 100000;

void BM_SmfRead(benchmark::State& state) {
  // Fetched ahead of the loop so that building and exporting the score stays out of the timing.
  const auto& bytes = file_of(kHits);
  for (auto _ : state) benchmark::DoNotOptimize(midi_core::smf::read(bytes));
  // Items are hits, not bytes, in all three benchmarks, which makes their rates comparable.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kHits));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SmfRead)->Unit(benchmark::kMillisecond);

void BM_ImportSmf(benchmark::State& state) {
  const auto& bytes = file_of(kHits);
  for (auto _ : state) benchmark::DoNotOptimize(midi_core::parse::import_smf(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kHits));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ImportSmf)->Unit(benchmark::kMillisecond);

void BM_WriteDrumSmf(benchmark::State& state) {
  const auto score = groove(kHits);
  for (auto _ : state) benchmark::DoNotOptimize(midi_core::exporting::write_drum_smf(score));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kHits));
}
BENCHMARK(BM_WriteDrumSmf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
