// Writes the candidate measures of every song of the sampled-kit set with the
// true pieces at each candidate, for bench/fit_classifier.py, and beside them
// the decisions taken on each and the pieces the analysis names there:
//   candidate_dump OUT.tsv [cache dir] [variants] [jobs]
// With a number of variants, the set is rendered that many times more with
// other tempos, tones, balances and tunings (kit_render::SetOptions::variant).
// A true hit belongs to its nearest candidate within 30 ms; a candidate
// without one is no hit. Only the development part is rendered: the fitting
// never reads the held-out songs. The true hits no candidate caught go to
// OUT.tsv.missed (song, ms, piece), for telling what the peak picking misses.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit_render.hpp"
#include "onset_core/candidate.hpp"
#include "onset_core/events.hpp"
#include "onset_core/features.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace {

void dump_song(const kit_render::Song& song, std::FILE* out, std::FILE* missed) {
  const auto mono = pcm_core::audio_buffer::to_mono(song.audio);
  const std::uint32_t rate = mono.sample_rate;
  std::vector<onset_core::BandProfile> profiles;
  const auto frames = onset_core::percussion::frame_features(mono.samples, rate, &profiles);
  if (!frames) return;
  const onset_core::OnsetOptions options{34, 0.62F, !song.is_mix};
  const auto decided = onset_core::events::decide_candidates(mono.samples, *frames, rate, 0.62F, options, profiles);
  const auto& candidates = decided.candidates;
  std::vector<long long> times;
  for (const auto& c : candidates)
    times.push_back(static_cast<long long>(onset_core::events::onset_time_ms(mono.samples, c.frame, rate)));
  std::vector<unsigned> pieces(candidates.size(), 0);
  for (const auto& e : song.truth) {
    std::size_t best = candidates.size();
    long long distance = 31;
    for (std::size_t i = 0; i < times.size(); ++i) {
      const long long d = std::llabs(times[i] - static_cast<long long>(e.timestampMs));
      if (d < distance) {
        distance = d;
        best = i;
      }
    }
    if (best < candidates.size())
      pieces[best] |= 1U << static_cast<unsigned>(e.piece);
    else
      std::fprintf(missed, "%s\t%llu\t%u\n", song.name.c_str(), static_cast<unsigned long long>(e.timestampMs),
                   static_cast<unsigned>(e.piece));
  }
  // What the whole analysis names at each candidate, for telling where a
  // true hit was lost: at the candidate, in its decisions or in the naming.
  std::vector<unsigned> found(candidates.size(), 0);
  for (const auto& hit : onset_core::events::hits_of(mono.samples, *frames, rate, options, decided)) {
    const auto at = std::ranges::find(times, static_cast<long long>(hit.timestampMs));
    if (at != times.end()) found[static_cast<std::size_t>(at - times.begin())] |= 1U << static_cast<unsigned>(hit.piece);
  }
  const auto& measures = decided.measures;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::fprintf(out, "%s\t%s\t%s\t%d\t%d\t%u\t%llu\t%lld", song.name.c_str(), song.kit.c_str(),
                 song.groove.c_str(), song.held_out ? 1 : 0, song.is_mix ? 1 : 0, song.variant,
                 static_cast<unsigned long long>(candidates[i].frame), times[i]);
    const auto& p = decided.probabilities[i];
    for (const float v : {p.hit, p.kick, p.snare, p.tom, p.closed_hat, p.open_hat, p.pedal_hat, p.ride, p.crash})
      std::fprintf(out, "\t%.4f", static_cast<double>(v));
    std::fprintf(out, "\t%u\t%u", found[i], pieces[i]);
    for (const float v : measures[i]) std::fprintf(out, "\t%.7g", static_cast<double>(v));
    std::fprintf(out, "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: candidate_dump OUT.tsv [cache dir] [variants] [jobs]\n");
    return 2;
  }
  kit_render::SetOptions options;
  options.part = kit_render::Part::dev;
  options.cache_dir = argc > 2 ? argv[2] : "build/kit-cache";
  const unsigned variants = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 0;
  options.jobs = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 0;  // timidity renders at once
  std::FILE* out = std::fopen(argv[1], "w");
  std::FILE* missed = std::fopen((std::string(argv[1]) + ".missed").c_str(), "w");
  if (out == nullptr || missed == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(missed, "song\tms\tpiece\n");
  std::fprintf(out, "song\tkit\tgroove\theld\tmix\tvariant\tframe\tms\tp_hit\tp_kick\tp_snare\tp_tom\tp_closed\tp_open\tp_foot\tp_ride\tp_crash\tfound\tpieces");
  for (const auto name : onset_core::candidate::kFeatureNames)
    std::fprintf(out, "\t%.*s", static_cast<int>(name.size()), name.data());
  std::fprintf(out, "\n");
  // One variant at a time: a whole rendering of the set is large.
  for (unsigned variant = 0; variant <= variants; ++variant) {
    options.variant = variant;
    auto set = kit_render::render_set(options);
    if (!set) {
      std::fprintf(stderr, "%s\n", set.error().c_str());
      return 1;
    }
    for (const kit_render::Song& song : *set) dump_song(song, out, missed);
  }
  const bool closed = std::fclose(missed) == 0;
  return std::fclose(out) == 0 && closed ? EXIT_SUCCESS : EXIT_FAILURE;
}
