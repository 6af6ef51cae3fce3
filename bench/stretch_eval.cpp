// The practice-speed stretch measured on what the goals name: sines at 65,
// 110, 440 and 2000 Hz at 0.5, 0.75, 1.25 and 1.5x (mean pitch in cents over
// 2 s, the level's largest swing over windows of 50 ms or four periods), a
// drum stem of separate hits (hits found, extra onsets, the worst onset off
// where the tempo puts it), and the CPU time of a 512-frame stereo block at
// 0.75x against its real-time budget. The program's stretcher (SoundTouch)
// always; Rubber Band's two engines as well when the build found it (it is
// not a dependency of the program: GPL).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fx_core/stretch/tempo.hpp"
#include "signal_measures.hpp"

#if defined(TAMBORIX_HAVE_RUBBERBAND)
#include <rubberband/RubberBandStretcher.h>
#endif

namespace {

namespace sm = signal_measures;
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 512;

// Streams mono content through a stereo stretcher block by block; `skip`
// output frames of start-up delay are dropped.
struct Stretcher {
  std::string name;
  std::function<std::vector<float>(const std::vector<float>&, double tempo, std::size_t frames)> run;
};

Stretcher program_stretcher() {
  return {"SoundTouch (the program's)", [](const std::vector<float>& content, double tempo, std::size_t frames) {
            auto s = fx_core::stretch::TempoStretcher::create(kRate, kBlock);
            s->set_tempo(tempo);
            // Fed from the lead, so output frame k carries content k x tempo.
            const auto lead = static_cast<std::ptrdiff_t>(std::lround(fx_core::stretch::TempoStretcher::lead_frames(tempo, kRate)));
            std::vector<float> out, feed(2 * kBlock), l(kBlock), r(kBlock);
            std::ptrdiff_t at = -lead;
            while (out.size() < frames) {
              while (s->ready() < kBlock) {
                for (std::size_t i = 0; i < kBlock; ++i) {
                  const std::ptrdiff_t k = at + static_cast<std::ptrdiff_t>(i);
                  feed[2 * i] = feed[2 * i + 1] =
                      k >= 0 && static_cast<std::size_t>(k) < content.size() ? content[static_cast<std::size_t>(k)] : 0.0F;
                }
                at += static_cast<std::ptrdiff_t>(kBlock);
                s->put(feed);
              }
              const std::size_t got = s->take(l, r);
              out.insert(out.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(got));
            }
            out.resize(frames);
            return out;
          }};
}

#if defined(TAMBORIX_HAVE_RUBBERBAND)
Stretcher rubberband(bool finer) {
  return {finer ? "Rubber Band R3 (finer)" : "Rubber Band R2 (faster)",
          [finer](const std::vector<float>& content, double tempo, std::size_t frames) {
            using RB = RubberBand::RubberBandStretcher;
            RB rb(kRate, 2,
                  RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionChannelsTogether |
                      (finer ? RB::OptionEngineFiner : RB::OptionEngineFaster),
                  1.0 / tempo, 1.0);
            rb.setMaxProcessSize(kBlock);
            std::vector<float> pad(rb.getPreferredStartPad(), 0.0F);
            std::size_t drop = rb.getStartDelay();
            for (std::size_t at = 0; at < pad.size(); at += kBlock) {
              const std::size_t n = std::min(kBlock, pad.size() - at);
              const float* in[2] = {pad.data() + at, pad.data() + at};
              rb.process(in, n, false);
            }
            std::vector<float> out, l(kBlock), r(kBlock), zeros(kBlock, 0.0F);
            std::size_t fed = 0;
            while (out.size() < frames) {
              while (rb.available() < static_cast<int>(kBlock)) {
                const std::size_t n = std::min<std::size_t>(kBlock, std::max<std::size_t>(rb.getSamplesRequired(), 1));
                const float* src = fed + n <= content.size() ? content.data() + fed : zeros.data();
                const float* in[2] = {src, src};
                rb.process(in, n, false);
                fed += n;
              }
              float* o[2] = {l.data(), r.data()};
              const std::size_t got = rb.retrieve(o, kBlock);
              const std::size_t skip = std::min(drop, got);
              drop -= skip;
              out.insert(out.end(), l.begin() + static_cast<std::ptrdiff_t>(skip), l.begin() + static_cast<std::ptrdiff_t>(got));
            }
            out.resize(frames);
            return out;
          }};
}
#endif

// Bursts of decaying 180 Hz tone and noise every 257 ms: a drum stem's hits.
std::vector<float> drum_hits(std::size_t frames, std::vector<double>& at) {
  std::vector<float> x(frames, 0.0F);
  std::uint32_t s = 1;
  for (std::size_t a = kRate / 10; a + kRate / 10 < frames; a += 257 * kRate / 1000) {
    at.push_back(static_cast<double>(a));
    for (std::size_t i = 0; i < 60 * kRate / 1000; ++i) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      const double noise = static_cast<double>(s) * 0x1p-32 * 2.0 - 1.0;
      const double t = static_cast<double>(i) / kRate;
      x[a + i] += static_cast<float>(0.6 * std::exp(-80.0 * t) * (0.5 * noise + 0.5 * std::sin(2 * 3.14159265358979 * 180.0 * t)));
    }
  }
  return x;
}

void evaluate(const Stretcher& s) {
  std::printf("\n%s\n", s.name.c_str());
  double worst_cents = 0.0, worst_swing = 0.0;
  for (const double tempo : {0.5, 0.75, 1.25, 1.5}) {
    std::printf("  %.2fx  sines:", tempo);
    for (const double hz : {65.0, 110.0, 440.0, 2000.0}) {
      const auto out = s.run(sm::sine(hz, kRate, static_cast<std::size_t>(4.0 * kRate * tempo)), tempo, 2 * kRate + kRate / 2);
      const double cents = sm::cents(sm::frequency(out, kRate / 2, out.size(), kRate), hz);
      const auto window = static_cast<std::size_t>(std::max(0.05, 4.0 / hz) * kRate);
      const double swing = sm::level_swing_db(out, kRate / 2, out.size(), window, 0.5 / std::sqrt(2.0));
      worst_cents = std::max(worst_cents, std::fabs(cents));
      worst_swing = std::max(worst_swing, swing);
      std::printf(" %4.0f Hz %+6.2f ct %5.2f dB |", hz, cents, swing);
    }
    std::vector<double> at;
    const auto hits = drum_hits(8 * kRate, at);
    const auto out = s.run(hits, tempo, static_cast<std::size_t>(7.5 * kRate / tempo));
    const auto found = sm::onsets(out, kRate);
    std::size_t matched = 0;
    double worst_ms = 0.0;
    for (const double a : at) {
      const double expected = a / tempo;
      if (expected + 0.05 * kRate > static_cast<double>(out.size())) break;
      double best = 1e12;
      for (const double f : found) best = std::min(best, std::fabs(f - expected));
      if (best < 0.03 * kRate) {
        ++matched;
        worst_ms = std::max(worst_ms, best / kRate * 1000.0);
      }
    }
    std::printf("  drums: %zu of the hits, %zu extra onsets, worst %.1f ms off\n", matched,
                found.size() > matched ? found.size() - matched : 0, worst_ms);
  }
  // CPU: 0.75x over 8 s of a two-tone mix.
  const auto mix = sm::sine(220.0, kRate, 8 * kRate, 0.4);
  const auto began = std::chrono::steady_clock::now();
  const std::size_t frames = 8 * kRate;
  (void)s.run(mix, 0.75, frames);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double per_block = seconds / (static_cast<double>(frames) / kBlock);
  std::printf("  worst pitch %.2f cents, worst level swing %.2f dB; 0.75x: %.1f us per 512-frame block, %.2f%% of its budget\n",
              worst_cents, worst_swing, per_block * 1e6, 100.0 * per_block / (static_cast<double>(kBlock) / kRate));
}

}  // namespace

int main() {
  evaluate(program_stretcher());
#if defined(TAMBORIX_HAVE_RUBBERBAND)
  evaluate(rubberband(true));
  evaluate(rubberband(false));
#else
  std::printf("\n(Rubber Band not found by the build: install librubberband-dev to compare)\n");
#endif
  return 0;
}
