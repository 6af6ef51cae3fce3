#include "kit_render.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <thread>

#include "codec_core/decode.hpp"
#include "drum_render.hpp"
#include "midi_core/export.hpp"
#include "resample_core/convert.hpp"

extern char** environ;

namespace kit_render {
namespace {

using drum_score::DrumScoreEvent;
using A = drum_score::DrumArticulation;
using P = drum_score::DrumKitPiece;
namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 44100;
constexpr double kLeadInMs = 250.0;  // humanisation never moves a hit before 0
constexpr double kTailS = 2.0;       // after the last bar
constexpr double kHumaniseMs = 8.0;
constexpr double kTargetS = 36.0;  // song length the bar count aims at
constexpr float kPeak = 0.8F;      // every stem and mix is scaled to this peak
constexpr const char* kFreepats = "/etc/timidity/freepats.cfg";
constexpr const char* kHydrogenKits = "/usr/share/hydrogen/data/drumkits";

// rumpf_kit_z01_h2, which Debian also ships, is no acoustic kit: its
// instruments are slices of drum loops named after the General MIDI map
// ("d#4 - cymbal 1" is a 200 Hz tone without a partial above 3 kHz, its
// "crash" holds five strokes, its toms are wobbling sines), so scoring its
// samples as the pieces they are named after would make the truth wrong. The
// Black Pearl, a Pearl kit with Sabian and Paiste cymbals, stands in its place.
constexpr std::array<std::string_view, 6> kKits = {"colombo", "bja", "millo", "blackpearl", "freepats", "synthetic"};
constexpr std::array<std::string_view, 11> kGrooves = {"rock", "funk", "six8",  "fills", "ride", "drift",
                                                       "solo", "toms", "bell",  "hats",  "close"};
constexpr std::size_t kFreepatsKit = 4, kSyntheticKit = 5;
// Quarter-note tempo per kit and groove: every kit sees several, 96, 100 and
// 137 occur in both parts.
// The held-out songs (Millo, the Black Pearl, the drift groove) have been
// drawn three times, each with other tempos and seeds, after changes that the
// draw before had shown the need of; these are the third (the Black Pearl
// took over the row of the kit it replaced).
// The next three grooves (toms, bell, hats) came later, with tempos of their
// own drawn for every kit before any song of theirs was analysed; the last
// (close, the toms groove on closely tuned toms) is played only by the kits
// that have such a tuning (close_tuned), all of the development part.
constexpr std::array<std::array<double, 11>, 6> kTempos = {{
    {120, 96, 137, 160, 100, 117, 100, 104, 142, 118, 112},
    {137, 100, 96, 172, 84, 132, 120, 126, 88, 104, 134},
    {98, 106, 133, 158, 124, 110, 102, 116, 132, 97, 0},
    {113, 90, 110, 176, 102, 96, 124, 140, 108, 122, 0},
    {160, 137, 84, 112, 96, 126, 137, 92, 115, 130, 0},
    {70, 120, 146, 128, 180, 101, 90, 150, 96, 112, 0},
}};
constexpr std::uint64_t kHeldOutSeed = 2000;

bool held_out(std::size_t kit, std::size_t groove) {
  return kKits[kit] == "millo" || kKits[kit] == "blackpearl" || kGrooves[groove] == "drift";
}

// ---------------------------------------------------------------- grooves

// Kits have two to four toms. A groove asks for tom k of four, counted from
// the lowest; a kit with fewer plays the one nearest in the row, and the truth
// names a kit's toms by their place among those it has: the lowest the low
// tom, the highest the high tom, any between the mid tom.
inline constexpr int kTomDrums = 4;

struct Groove {
  drum_score::DrumScore score;    // humanised hits in ms
  double tempo_bpm = 0;           // mean quarter-note tempo
  std::vector<double> pulses_ms;  // every pulse of the unhumanised grid, then the end
  int pulses_per_bar = 4;
  std::map<std::string, int> tom_of;  // event id -> tom 0..3 of four, for the toms asked for that way
};

// The kit's tom that plays tom k of four, of `toms` it has.
int kit_tom(int k, int toms) { return static_cast<int>(std::lround(k * (toms - 1) / (kTomDrums - 1.0))); }

P tom_piece(int tom, int toms) { return tom == 0 ? P::low_tom : tom == toms - 1 ? P::high_tom : P::mid_tom; }

// The groove's events with every tom of four named as a kit with `toms` toms
// plays it; `tom` gets the kit's tom of each event (-1 for the rest).
std::vector<DrumScoreEvent> on_toms(const Groove& g, int toms, std::vector<int>* tom = nullptr) {
  std::vector<DrumScoreEvent> out = g.score.events;
  if (tom) tom->assign(out.size(), -1);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto it = g.tom_of.find(out[i].id);
    if (it == g.tom_of.end()) continue;
    const int t = kit_tom(it->second, toms);
    out[i].piece = tom_piece(t, toms);
    if (tom) (*tom)[i] = t;
  }
  return out;
}

int bars_for(double bpm, double bar_quarters) {
  const double bar_s = bar_quarters * 60.0 / bpm;
  return std::max(8, 4 * static_cast<int>(std::lround(kTargetS / (4.0 * bar_s))));
}

// Places hits by their position in quarter notes on a steady or drifting
// grid, each moved by up to ±8 ms and its velocity by up to ±6.
class Builder {
 public:
  Builder(double bpm, drum_score::TimeSignature meter, int bars, std::uint64_t seed, double drift = 0.0)
      : rng_(seed), quarters_(bars * 4.0 * meter.numerator / meter.denominator) {
    score_.tempoBpm = static_cast<float>(bpm);
    score_.timeSignature = meter;
    // The grid's time at every 1/64 quarter; the tempo follows one sine
    // period over the song, so it drifts up by `drift`, back, and below.
    grid_ms_.resize(static_cast<std::size_t>(std::ceil(quarters_ * 64.0)) + 2);
    for (std::size_t i = 1; i < grid_ms_.size(); ++i) {
      const double q = (static_cast<double>(i) - 0.5) / 64.0;
      const double tempo = bpm * (1.0 + drift * std::sin(2.0 * std::numbers::pi * q / quarters_));
      grid_ms_[i] = grid_ms_[i - 1] + 60000.0 / tempo / 64.0;
    }
  }

  double quarters() const { return quarters_; }

  // Tom k of four (0 the lowest); named when the kit is known.
  void tom(double q, int k, int velocity) {
    hit(q, P::low_tom, velocity);
    tom_of_[score_.events.back().id] = k;
  }

  void hit(double q, P piece, int velocity, A articulation = A::normal) {
    DrumScoreEvent e;
    e.id = std::to_string(score_.events.size());
    e.id.insert(0, 1, 'k');  // not "k" + ...: GCC 12 warns falsely about that at -O3
    const double t = ms_at(q) + rng_.uniform() * kHumaniseMs;
    e.timestampMs = static_cast<std::uint64_t>(std::lround(t));
    e.piece = piece;
    e.articulation = articulation;
    e.velocity = static_cast<std::uint8_t>(std::clamp<long>(std::lround(velocity + 6.0 * rng_.uniform()), 1, 127));
    score_.events.push_back(std::move(e));
  }

  Groove finish(double pulse_quarters, int pulses_per_bar) {
    Groove g;
    g.pulses_per_bar = pulses_per_bar;
    for (double q = 0; q < quarters_ + 1e-9; q += pulse_quarters) g.pulses_ms.push_back(ms_at(q));
    const double end = ms_at(quarters_);
    g.tempo_bpm = quarters_ * 60000.0 / (end - kLeadInMs);
    score_.durationMs = static_cast<std::uint64_t>(std::lround(end));
    std::ranges::stable_sort(score_.events, [](const DrumScoreEvent& a, const DrumScoreEvent& b) {
      return a.timestampMs != b.timestampMs ? a.timestampMs < b.timestampMs : a.piece < b.piece;
    });
    g.score = std::move(score_);
    g.tom_of = std::move(tom_of_);
    return g;
  }

 private:
  double ms_at(double q) const {
    const double x = std::clamp(q * 64.0, 0.0, static_cast<double>(grid_ms_.size() - 1));
    const auto i = std::min(static_cast<std::size_t>(x), grid_ms_.size() - 2);
    return kLeadInMs + grid_ms_[i] + (grid_ms_[i + 1] - grid_ms_[i]) * (x - static_cast<double>(i));
  }

  drum_render::Prng rng_;
  double quarters_;
  std::vector<double> grid_ms_;
  drum_score::DrumScore score_ = drum_score::default_score();
  std::map<std::string, int> tom_of_;
};

// Eighth hats, kick on 1, 3 and the "and" of 3, snare on 2 and 4 (rimshots in
// the second bar of each four), a crash opening each four bars and a
// sixteenth tom fill closing them.
Groove rock(double bpm, std::uint64_t seed, double drift) {
  const int bars = bars_for(bpm, 4);
  Builder b(bpm, {4, 4}, bars, seed, drift);
  for (int bar = 0; bar < bars; ++bar) {
    const double p = 4.0 * bar;
    const int phrase = bar % 4;
    const bool fill = phrase == 3;
    if (phrase == 0) b.hit(p, P::crash, 112);
    for (int i = 0; i < (fill ? 6 : 8); ++i)
      if (phrase != 0 || i != 0) b.hit(p + i / 2.0, P::closed_hat, i % 2 ? 70 : 92);
    b.hit(p, P::kick, 112);
    b.hit(p + 2.0, P::kick, 108);
    b.hit(p + 2.5, P::kick, 96);
    b.hit(p + 1.0, P::snare, phrase == 1 ? 120 : 110, phrase == 1 ? A::rimshot : A::normal);
    if (fill) {
      b.hit(p + 3.0, P::high_tom, 104);
      b.hit(p + 3.25, P::high_tom, 96);
      b.hit(p + 3.5, P::mid_tom, 102);
      b.hit(p + 3.75, P::low_tom, 110);
    } else {
      b.hit(p + 3.0, P::snare, phrase == 1 ? 120 : 110, phrase == 1 ? A::rimshot : A::normal);
    }
  }
  return b.finish(1.0, 4);
}

// Sixteenth hats accented on the beat, open hats on the "and" of 4 (and of 2
// every other bar) that the next hat closes, ghost snares and kicks that
// change every other bar.
Groove funk(double bpm, std::uint64_t seed, double drift) {
  const int bars = bars_for(bpm, 4);
  Builder b(bpm, {4, 4}, bars, seed, drift);
  for (int bar = 0; bar < bars; ++bar) {
    const double p = 4.0 * bar;
    const bool odd = bar % 2 == 1;
    if (bar % 8 == 0) b.hit(p, P::crash, 108);
    for (int s = 0; s < 16; ++s) {
      const double q = p + s / 4.0;
      if (s == 14 || (odd && s == 6)) {
        b.hit(q, P::open_hat, 96);
      } else if (s == 15 || (odd && s == 7) || (bar % 8 == 0 && s == 0)) {
        continue;  // the open hat rings on; the crash takes the downbeat
      } else if (s % 4 == 0) {
        b.hit(q, P::closed_hat, 110, A::accent);
      } else {
        b.hit(q, P::closed_hat, s % 2 ? 60 : 80);
      }
    }
    b.hit(p + 1.0, P::snare, 112);
    b.hit(p + 3.0, P::snare, 112);
    for (const double g : {0.75, 1.75, 2.25, 3.25}) b.hit(p + g, P::snare, 38, A::ghost);
    const auto kicks = odd ? std::array{0.0, 1.5, 2.5, 2.75} : std::array{0.0, 0.75, 2.0, 2.5};
    for (const double k : kicks) b.hit(p + k, P::kick, k == 0.0 ? 112 : 96);
  }
  return b.finish(1.0, 4);
}

// 6/8 on a dotted-quarter pulse: eighth hats, kick on 1 and a pickup, snare
// on 4, a crash opening each four bars and a tom fill closing them.
Groove six_eight(double bpm, std::uint64_t seed, double drift) {
  const int bars = bars_for(bpm, 3);
  Builder b(bpm, {6, 8}, bars, seed, drift);
  for (int bar = 0; bar < bars; ++bar) {
    const double p = 3.0 * bar;
    const int phrase = bar % 4;
    const bool fill = phrase == 3;
    if (phrase == 0) b.hit(p, P::crash, 110);
    for (int i = 0; i < (fill ? 3 : 6); ++i)
      if (phrase != 0 || i != 0) b.hit(p + i / 2.0, P::closed_hat, i % 3 == 0 ? 94 : 68);
    b.hit(p, P::kick, 112);
    if (fill) {
      constexpr std::array pieces = {P::snare, P::high_tom, P::high_tom, P::mid_tom, P::mid_tom, P::low_tom};
      for (std::size_t i = 0; i < pieces.size(); ++i) b.hit(p + 1.5 + static_cast<double>(i) / 4.0, pieces[i], i % 2 ? 96 : 106);
    } else {
      b.hit(p + (bar % 2 ? 2.5 : 1.0), P::kick, 92);
      b.hit(p + 1.5, P::snare, 110);
    }
  }
  return b.finish(1.5, 2);
}

// Two-bar phrases: a bar of groove, then a bar ending in a long sixteenth
// fill over every tom; crash and kick on each downbeat after a fill, with a
// last bar holding only that.
Groove fills(double bpm, std::uint64_t seed, double drift) {
  const int bars = bars_for(bpm, 4) + 1;
  Builder b(bpm, {4, 4}, bars, seed, drift);
  struct Fill {
    double start;
    std::string_view notes;  // S snare, H high, M mid, L low tom
  };
  constexpr std::array<Fill, 3> kFills = {{{2.0, "HHMMLLLL"}, {1.0, "SSHHHHMMLLLL"}, {0.0, "HHMMLLSSHHMMLLLL"}}};
  for (int bar = 0; bar + 1 < bars; ++bar) {
    const double p = 4.0 * bar;
    const bool second = bar % 2 == 1;
    const double fill_start = second ? kFills[static_cast<std::size_t>(bar / 2) % 3].start : 4.0;
    if (!second) b.hit(p, P::crash, 114);
    for (int i = 0; i < 8 && i / 2.0 < fill_start; ++i)
      if (second || i != 0) b.hit(p + i / 2.0, P::closed_hat, i % 2 ? 70 : 90);
    for (const double k : {0.0, 2.0, 2.5})
      if (k < fill_start) b.hit(p + k, P::kick, k == 0.0 ? 114 : 100);
    for (const double s : {1.0, 3.0})
      if (s < fill_start) b.hit(p + s, P::snare, 110);
    if (!second) continue;
    const Fill& f = kFills[static_cast<std::size_t>(bar / 2) % 3];
    for (std::size_t i = 0; i < f.notes.size(); ++i) {
      const char c = f.notes[i];
      const P piece = c == 'S' ? P::snare : c == 'H' ? P::high_tom : c == 'M' ? P::mid_tom : P::low_tom;
      b.hit(p + f.start + static_cast<double>(i) / 4.0, piece, i % 4 == 0 ? 110 : 94);
    }
  }
  const double last = 4.0 * (bars - 1);
  b.hit(last, P::crash, 118);
  b.hit(last, P::kick, 118);
  return b.finish(1.0, 4);
}

// Ride on the beats and the "and" of 2 and 4, bells on 1 and 3 of every
// other bar, the foot hat on 2 and 4, kick and snare; a crash every 8 bars.
Groove ride(double bpm, std::uint64_t seed, double drift) {
  const int bars = bars_for(bpm, 4);
  Builder b(bpm, {4, 4}, bars, seed, drift);
  for (int bar = 0; bar < bars; ++bar) {
    const double p = 4.0 * bar;
    const bool odd = bar % 2 == 1;
    if (bar % 8 == 0) b.hit(p, P::crash, 110);
    for (const double r : {0.0, 1.0, 1.5, 2.0, 3.0, 3.5}) {
      if (bar % 8 == 0 && r == 0.0) continue;
      const bool bell = odd && (r == 0.0 || r == 2.0);
      b.hit(p + r, P::ride, bell ? 100 : r == std::floor(r) ? 86 : 66, bell ? A::bell : A::normal);
    }
    b.hit(p + 1.0, P::pedal_hat, 78);
    b.hit(p + 3.0, P::pedal_hat, 78);
    b.hit(p, P::kick, 110);
    b.hit(p + 2.5, P::kick, 96);
    if (odd) b.hit(p + 1.75, P::kick, 86);
    b.hit(p + 1.0, P::snare, 108);
    b.hit(p + 3.0, P::snare, 108);
  }
  return b.finish(1.0, 4);
}

// Every piece alone, a stroke every two beats with the kit silent between:
// what a sparse intro or a lone fill sounds like.
Groove solo(double bpm, std::uint64_t seed, double drift) {
  const int bars = bars_for(bpm, 4);
  Builder b(bpm, {4, 4}, bars, seed, drift);
  static constexpr std::array<std::pair<P, A>, 11> kOrder = {{{P::kick, A::normal}, {P::snare, A::normal},
      {P::closed_hat, A::normal}, {P::high_tom, A::normal}, {P::open_hat, A::normal}, {P::mid_tom, A::normal},
      {P::ride, A::normal}, {P::low_tom, A::normal}, {P::crash, A::normal}, {P::pedal_hat, A::normal},
      {P::ride, A::bell}}};
  static constexpr std::array<int, 4> kVelocities = {112, 70, 96, 52};
  for (int i = 0; i < 2 * bars; ++i) {
    const auto [piece, articulation] = kOrder[static_cast<std::size_t>(i) % kOrder.size()];
    b.hit(2.0 * i, piece, kVelocities[static_cast<std::size_t>(i / 11) % kVelocities.size()], articulation);
  }
  return b.finish(1.0, 4);
}

// Two-bar phrases over every tom: a bar of groove, then one ending in a fill
// of sixteenths or eighths, runs down and up, around the kit, between the
// high and the floor tom and with the snare, over three toms (the kit's
// lowest, one between and its highest) or over four; a crash and a kick
// after each.
Groove toms(double bpm, std::uint64_t seed, double drift) {
  const int bars = bars_for(bpm, 4) + 1;
  Builder b(bpm, {4, 4}, bars, seed, drift);
  struct Fill {
    double start, step;      // in quarters
    std::string_view notes;  // 0-3 tom k of four, S snare, - rest
  };
  static constexpr std::array<Fill, 8> kFills = {{{2.0, 0.25, "33110000"},
                                                  {2.0, 0.25, "32103210"},
                                                  {1.0, 0.25, "S3S3S1S130301010"},
                                                  {2.0, 0.5, "3210"},
                                                  {2.0, 0.25, "01230123"},
                                                  {0.0, 0.25, "3333222211110000"},
                                                  {3.0, 0.25, "3300"},
                                                  {1.0, 0.25, "31-031-03210S-00"}}};
  for (int bar = 0; bar + 1 < bars; ++bar) {
    const double p = 4.0 * bar;
    const bool second = bar % 2 == 1;
    const Fill& f = kFills[static_cast<std::size_t>(bar / 2) % kFills.size()];
    const double fill_start = second ? f.start : 4.0;
    if (!second) b.hit(p, P::crash, 112);
    for (int i = 0; i < 8 && i / 2.0 < fill_start; ++i)
      if (second || i != 0) b.hit(p + i / 2.0, P::closed_hat, i % 2 ? 68 : 88);
    for (const double k : {0.0, 1.5, 2.5})
      if (k < fill_start) b.hit(p + k, P::kick, k == 0.0 ? 112 : 98);
    for (const double s : {1.0, 3.0})
      if (s < fill_start) b.hit(p + s, P::snare, 108);
    if (!second) continue;
    for (std::size_t i = 0; i < f.notes.size(); ++i) {
      const double q = p + f.start + static_cast<double>(i) * f.step;
      const int velocity = i % 4 == 0 ? 112 : 92 + static_cast<int>(i % 3) * 4;
      const char c = f.notes[i];
      if (c == 'S') b.hit(q, P::snare, velocity);
      else if (c != '-') b.tom(q, c - '0', velocity);
    }
  }
  const double last = 4.0 * (bars - 1);
  b.hit(last, P::crash, 118);
  b.hit(last, P::kick, 118);
  return b.finish(1.0, 4);
}

// Eighths on the ride, quarters accented; every other two bars the quarters
// on the bell. The foot hat under the ride on 2 and 4 (on every beat with the
// bell), snare on 2 and 4 and kicks around them; a crash every 8 bars.
Groove bell(double bpm, std::uint64_t seed, double drift) {
  const int bars = bars_for(bpm, 4);
  Builder b(bpm, {4, 4}, bars, seed, drift);
  for (int bar = 0; bar < bars; ++bar) {
    const double p = 4.0 * bar;
    const bool bells = bar % 4 >= 2;
    if (bar % 8 == 0) b.hit(p, P::crash, 112);
    for (int i = 0; i < 8; ++i) {
      if (bar % 8 == 0 && i == 0) continue;
      const bool on_beat = i % 2 == 0;
      if (bells && on_beat) b.hit(p + i / 2.0, P::ride, 98, A::bell);
      else b.hit(p + i / 2.0, P::ride, on_beat ? 90 : 68);
    }
    for (int beat = 0; beat < 4; ++beat)
      if (bells || beat % 2 == 1) b.hit(p + beat, P::pedal_hat, 80);
    b.hit(p + 1.0, P::snare, 106);
    b.hit(p + 3.0, P::snare, 110);
    for (const double k : {0.0, 0.5, bar % 2 ? 2.75 : 2.5}) b.hit(p + k, P::kick, k == 0.0 ? 110 : 94);
  }
  return b.finish(1.0, 4);
}

// Hi-hat figures that open and close: a bar with the hat open on every "and"
// and closed by the foot on the beat (four on the floor), a bar of sixteenths
// opening on the last of beats 2 and 4 and closed by the stick or the foot,
// and a bar of the foot alone on every beat under snare and kick; a crash
// every 8 bars.
Groove hats(double bpm, std::uint64_t seed, double drift) {
  const int bars = bars_for(bpm, 4);
  Builder b(bpm, {4, 4}, bars, seed, drift);
  for (int bar = 0; bar < bars; ++bar) {
    const double p = 4.0 * bar;
    const int kind = bar % 4 == 3 ? 2 : bar % 2;
    const bool crash = bar % 8 == 0;
    if (crash) b.hit(p, P::crash, 110);
    b.hit(p + 1.0, P::snare, 110);
    b.hit(p + 3.0, P::snare, 110);
    if (kind == 0) {
      for (int beat = 0; beat < 4; ++beat) {
        b.hit(p + beat, P::kick, beat == 0 ? 112 : 100);
        if (!(crash && beat == 0)) b.hit(p + beat, P::pedal_hat, 82);
        b.hit(p + beat + 0.5, P::open_hat, 92);
      }
    } else if (kind == 1) {
      for (int s = 0; s < 16; ++s) {
        if (crash && s == 0) continue;
        const double q = p + s / 4.0;
        if (s == 7 || s == 15) b.hit(q, P::open_hat, 94);
        else if (s == 0 && bar > 0) b.hit(q, P::pedal_hat, 82);  // closes the last bar's open hat
        else b.hit(q, P::closed_hat, s % 4 == 0 ? 104 : s % 2 ? 60 : 78);
      }
      for (const double k : {0.0, 1.75, 2.5}) b.hit(p + k, P::kick, k == 0.0 ? 112 : 96);
    } else {
      for (int beat = 0; beat < 4; ++beat)
        if (!(crash && beat == 0)) b.hit(p + beat, P::pedal_hat, 80);
      for (const double g : {0.25, 1.75, 2.25, 3.5}) b.hit(p + g, P::snare, 40, A::ghost);
      for (const double k : {0.0, 2.0, 2.75}) b.hit(p + k, P::kick, k == 0.0 ? 112 : 96);
    }
  }
  return b.finish(1.0, 4);
}

// `drift`: how far every groove's tempo wanders (the drift groove's own 3 %
// when 0).
Groove make_groove(std::size_t groove, double bpm, std::uint64_t seed, double drift) {
  switch (groove) {
    case 0: return rock(bpm, seed, drift);
    case 1: return funk(bpm, seed, drift);
    case 2: return six_eight(bpm, seed, drift);
    case 3: return fills(bpm, seed, drift);
    case 4: return ride(bpm, seed, drift);
    case 5: return rock(bpm, seed, drift > 0 ? drift : 0.03);
    case 6: return solo(bpm, seed, drift);
    case 7:
    case 10: return toms(bpm, seed, drift);
    case 8: return bell(bpm, seed, drift);
    default: return hats(bpm, seed, drift);
  }
}

// ---------------------------------------------------------------- audio helpers

std::size_t song_frames(const Groove& g) {
  return static_cast<std::size_t>((static_cast<double>(g.score.durationMs) / 1000.0 + kTailS) * kRate);
}

pcm_core::AudioBuffer stereo(std::vector<float> samples) {
  return {pcm_core::ChannelLayout::stereo(), std::move(samples), kRate, false};
}

void scale_to_peak(std::vector<float>& x, float peak) {
  float m = 0;
  for (const float v : x) m = std::max(m, std::abs(v));
  if (m > 0)
    for (float& v : x) v *= peak / m;
}

double rms(const std::vector<float>& x) {
  double s = 0;
  for (const float v : x) s += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
}

// Decoded, at 44.1 kHz, stereo interleaved.
std::expected<std::vector<float>, std::string> load_audio(const fs::path& path) {
  auto decoded = codec_core::decode::decode_file(path, codec_core::DecodeLimits::unlimited());
  if (!decoded) return std::unexpected(path.string() + ": " + decoded.error().fmt());
  pcm_core::AudioBuffer audio = pcm_core::conversion::to_interleaved(*decoded);
  if (audio.sample_rate != kRate) {
    auto resampled = resample_core::convert::resample_to_rate(audio, kRate);
    if (!resampled) return std::unexpected(path.string() + ": " + resampled.error().to_string());
    audio = std::move(*resampled);
  }
  return pcm_core::audio_buffer::to_stereo(audio).samples;
}

// ---------------------------------------------------------------- Hydrogen kits

// A hand-written reader for the few drumkit.xml tags used here: the text of
// <tag>...</tag> pairs, without nesting of the same tag.
std::vector<std::string_view> blocks(std::string_view xml, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
  std::vector<std::string_view> out;
  for (std::size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at)) {
    const std::size_t begin = at + open.size(), end = xml.find(close, begin);
    if (end == std::string_view::npos) break;
    out.push_back(xml.substr(begin, end - begin));
    at = end + close.size();
  }
  return out;
}

std::string unescape(std::string_view s) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto e = std::ranges::find_if(kEntities, [&](const auto& x) { return s.substr(i).starts_with(x.first); });
    if (e == kEntities.end()) {
      out += s[i];
    } else {
      out += e->second;
      i += e->first.size() - 1;
    }
  }
  return out;
}

std::optional<std::string> text(std::string_view xml, std::string_view tag) {
  const auto b = blocks(xml, tag);
  if (b.empty()) return std::nullopt;
  return unescape(b.front());
}

double number(std::string_view xml, std::string_view tag, double fallback) {
  const auto t = text(xml, tag);
  double v = fallback;
  if (t) {
    const std::string_view s = *t;
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos) std::from_chars(s.data() + first, s.data() + s.size(), v);
  }
  return v;
}

struct XmlLayer {
  std::string file;
  double min = 0, max = 1, gain = 1, pitch = 0;  // pitch in semitones
};

struct XmlInstrument {
  std::string name;
  double volume = 1, gain = 1, pan_l = 1, pan_r = 1;
  std::vector<XmlLayer> layers;  // old kits: their one <filename> as a full-range layer
};

std::expected<std::vector<XmlInstrument>, std::string> read_drumkit(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + file.string());
  const std::string xml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<XmlInstrument> out;
  for (const std::string_view body : blocks(xml, "instrument")) {
    // The instrument's own fields: its text with the layers cut out.
    std::string own;
    std::size_t from = 0;
    for (std::size_t at = body.find("<layer>"); at != std::string_view::npos; at = body.find("<layer>", from)) {
      own += body.substr(from, at - from);
      const std::size_t end = body.find("</layer>", at);
      from = end == std::string_view::npos ? body.size() : end + 8;
    }
    own += body.substr(std::min(from, body.size()));
    XmlInstrument ins;
    ins.name = text(own, "name").value_or("");
    ins.volume = number(own, "volume", 1);
    ins.gain = number(own, "gain", 1);
    ins.pan_l = number(own, "pan_L", 1);
    ins.pan_r = number(own, "pan_R", 1);
    for (const std::string_view layer : blocks(body, "layer"))
      ins.layers.push_back({text(layer, "filename").value_or(""), number(layer, "min", 0), number(layer, "max", 1),
                            number(layer, "gain", 1), number(layer, "pitch", 0)});
    if (const auto f = text(own, "filename"); ins.layers.empty() && f) ins.layers.push_back({*f, 0, 1, 1, 0});
    out.push_back(std::move(ins));
  }
  return out;
}

// How the score's (piece, articulation) plays on a kit: the instrument, the
// layers to use (those whose file name contains `layers`), an extra gain, and
// the piece the truth records when the kit plays another one in its place.
// Rows with a `tom` are the kit's toms in their order from the lowest, for
// the grooves that ask for tom k of four; `semitones` retunes a drum; `close`
// rows are the toms of the close groove, tuned a whole tone or so apart.
struct Entry {
  P piece;
  A articulation;
  std::string_view instrument;
  std::string_view layers;
  double gain;
  std::optional<P> scored_as;
  int tom = -1;
  double semitones = 0;
  bool close = false;
};

struct KitTable {
  std::string_view dir;
  std::vector<Entry> entries;
};

// Missing pieces: Colombo's and BJA's pedal hat is their closed hat at half
// gain, scored as the closed hat it sounds like (Colombo's "Pedal HH" holds
// semi-open stick strokes); BJA has two toms,
// so its mid tom plays and scores as the high tom; Millo has no ride bell and
// only Colombo and the Black Pearl have rimshots, so elsewhere bells and
// rimshots play as plain strokes. Colombo's plain snares skip its rimshot
// layers. Four toms: Colombo's fourth is its own high tom tuned up (its
// "tomhi3"), BJA's two are each played as they are and 4 semitones up.
// Closely tuned: Colombo's three toms about 80, 113 and 134 Hz retuned to
// about 98, 109 and 123 Hz (two semitones apart, and each its own drum), BJA's
// floor tom and tom (93 and 125 Hz) as four toms 104, 117, 132 and 148 Hz.
const KitTable& kit_table(std::size_t kit) {
  static const std::array<KitTable, 4> kTables = {{
      {"ColomboAcousticDrumkit",
       {{P::kick, A::normal, "BassDrum", "", 1, {}},
        {P::snare, A::normal, "Snare Rock", "normal_shot", 1, {}},
        {P::snare, A::ghost, "Snare1", "normal_shot", 1, {}},
        {P::snare, A::rimshot, "Snare1", "rimshot", 1, {}},
        {P::closed_hat, A::normal, "Closed HH", "closed", 1, {}},
        {P::open_hat, A::normal, "Open HH", "", 1, {}},
        {P::pedal_hat, A::normal, "Closed HH", "closed", 0.5, P::closed_hat},
        {P::ride, A::normal, "ride-crash20inch", "", 1, {}},
        {P::ride, A::bell, "ride-cup", "", 1, {}},
        {P::crash, A::normal, "crash16inch", "__crash", 1, {}},
        {P::low_tom, A::normal, "Tom Low", "", 1, {}},
        {P::mid_tom, A::normal, "Tom Mid", "", 1, {}},
        {P::high_tom, A::normal, "Tom Hi", "", 1, {}},
        {P::low_tom, A::normal, "Tom Low", "", 1, {}, 0},
        {P::low_tom, A::normal, "Tom Mid", "", 1, {}, 1},
        {P::low_tom, A::normal, "Tom Hi", "", 1, {}, 2},
        {P::low_tom, A::normal, "tomhi3", "", 1, {}, 3},
        {P::low_tom, A::normal, "Tom Low", "", 1, {}, 0, 3.5, true},
        {P::low_tom, A::normal, "Tom Mid", "", 1, {}, 1, -0.6, true},
        {P::low_tom, A::normal, "Tom Hi", "", 1, {}, 2, -1.5, true}}},
      {"BJA_Pacific",
       {{P::kick, A::normal, "BassDrum", "", 1, {}},
        {P::snare, A::normal, "Snare", "", 1, {}},
        {P::closed_hat, A::normal, "Hi Hat Closed", "", 1, {}},
        {P::open_hat, A::normal, "Hi Hat Opened", "", 1, {}},
        {P::pedal_hat, A::normal, "Hi Hat Closed", "", 0.5, P::closed_hat},
        {P::ride, A::normal, "Ride", "", 1, {}},
        {P::ride, A::bell, "Ride Bell", "", 1, {}},
        {P::crash, A::normal, "Crash Left", "", 1, {}},
        {P::low_tom, A::normal, "Floor Tom", "", 1, {}},
        {P::mid_tom, A::normal, "Tom", "", 1, P::high_tom},
        {P::high_tom, A::normal, "Tom", "", 1, {}},
        {P::low_tom, A::normal, "Floor Tom", "", 1, {}, 0},
        {P::low_tom, A::normal, "Floor Tom", "", 1, {}, 1, 4},
        {P::low_tom, A::normal, "Tom", "", 1, {}, 2},
        {P::low_tom, A::normal, "Tom", "", 1, {}, 3, 4},
        {P::low_tom, A::normal, "Floor Tom", "", 1, {}, 0, 2, true},
        {P::low_tom, A::normal, "Floor Tom", "", 1, {}, 1, 4, true},
        {P::low_tom, A::normal, "Tom", "", 1, {}, 2, 1, true},
        {P::low_tom, A::normal, "Tom", "", 1, {}, 3, 3, true}}},
      {"Millo-Drums_v.1",
       {{P::kick, A::normal, "Kick", "", 1, {}},
        {P::snare, A::normal, "Snare Rock", "", 1, {}},
        {P::closed_hat, A::normal, "Closed HH", "", 1, {}},
        {P::open_hat, A::normal, "Open HH", "", 1, {}},
        {P::pedal_hat, A::normal, "Pedal HH", "", 1, {}},
        {P::ride, A::normal, "Ride Rock", "", 1, {}},
        {P::crash, A::normal, "Crash", "", 1, {}},
        {P::low_tom, A::normal, "Tom Low", "", 1, {}},
        {P::mid_tom, A::normal, "Tom Mid", "", 1, {}},
        {P::high_tom, A::normal, "Tom Hi", "", 1, {}},
        {P::low_tom, A::normal, "Tom Low", "", 1, {}, 0},
        {P::low_tom, A::normal, "Tom Mid", "", 1, {}, 1},
        {P::low_tom, A::normal, "Tom Hi", "", 1, {}, 2}}},
      {"The Black Pearl 1.0",
       {{P::kick, A::normal, "Pearl Kick", "", 1, {}},
        {P::snare, A::normal, "Pearl Snare", "", 1, {}},
        {P::snare, A::rimshot, "Pearl Snare Rimshot", "", 1, {}},
        {P::closed_hat, A::normal, "Sabian Hat Closed", "", 1, {}},
        {P::open_hat, A::normal, "Sabian Hat Open", "", 1, {}},
        {P::pedal_hat, A::normal, "Sabian Hat Pedal", "", 1, {}},
        {P::ride, A::normal, "Paiste Ride", "", 1, {}},
        {P::ride, A::bell, "Paiste Bell", "", 1, {}},
        {P::crash, A::normal, "Sabian Crash", "", 1, {}},
        {P::low_tom, A::normal, "Pearl Tom Floor", "", 1, {}},
        {P::mid_tom, A::normal, "Pearl Tom 2", "", 1, {}},
        {P::high_tom, A::normal, "Pearl Tom 1", "", 1, {}},
        {P::low_tom, A::normal, "Pearl Tom Floor", "", 1, {}, 0},
        {P::low_tom, A::normal, "Pearl Tom 2", "", 1, {}, 1},
        {P::low_tom, A::normal, "Pearl Tom 1", "", 1, {}, 2}}},
  }};
  return kTables[kit];
}

struct Layer {
  double min, max;
  std::vector<float> samples;  // stereo, with every gain and the pan applied
};

struct Voice {
  Entry entry;
  std::vector<Layer> layers;
};

using Kit = std::vector<Voice>;

// Stereo samples played `rate` times as fast (retuned; linear interpolation is
// enough here) at `gain`.
std::vector<float> retuned(const std::vector<float>& in, double rate, double gain) {
  const std::size_t frames = in.size() / 2;
  if (frames == 0) return {};
  const auto n = static_cast<std::size_t>(static_cast<double>(frames) / rate);
  std::vector<float> s(n * 2);
  for (std::size_t f = 0; f < n; ++f) {
    const double x = static_cast<double>(f) * rate;
    const auto i = std::min(static_cast<std::size_t>(x), frames - 1);
    const std::size_t j = std::min(i + 1, frames - 1);
    const double t = x - static_cast<double>(i);
    for (std::size_t c = 0; c < 2; ++c)
      s[2 * f + c] = static_cast<float>(gain * ((1 - t) * in[2 * i + c] + t * in[2 * j + c]));
  }
  return s;
}

std::expected<Kit, std::string> load_kit(std::size_t kit) {
  const KitTable& table = kit_table(kit);
  const fs::path dir = fs::path(kHydrogenKits) / table.dir;
  auto instruments = read_drumkit(dir / "drumkit.xml");
  if (!instruments) return std::unexpected(instruments.error() + " (is hydrogen-drumkits installed?)");
  Kit out;
  for (const Entry& entry : table.entries) {
    const auto ins = std::ranges::find(*instruments, entry.instrument, &XmlInstrument::name);
    if (ins == instruments->end())
      return std::unexpected(std::string(table.dir) + " has no instrument " + std::string(entry.instrument));
    Voice voice{entry, {}};
    for (const XmlLayer& l : ins->layers) {
      if (l.file.find(entry.layers) == std::string::npos) continue;
      auto samples = load_audio(dir / l.file);
      if (!samples) return std::unexpected(samples.error());
      // The sample starts where it first reaches 2 % of its peak: leading
      // silence (up to 28 ms in Millo) would put the truth early.
      float peak = 0;
      for (const float v : *samples) peak = std::max(peak, std::abs(v));
      const auto first = std::ranges::find_if(*samples, [&](float v) { return std::abs(v) >= 0.02F * peak; });
      const auto lead = static_cast<std::size_t>(first - samples->begin()) / 2 * 2;
      samples->erase(samples->begin(), samples->begin() + static_cast<std::ptrdiff_t>(lead));
      const double g = ins->volume * ins->gain * l.gain * entry.gain;
      for (std::size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] *= static_cast<float>(g * (i % 2 ? ins->pan_r : ins->pan_l));
      if (const double semitones = l.pitch + entry.semitones; semitones != 0)
        *samples = retuned(*samples, std::pow(2.0, semitones / 12.0), 1.0);
      voice.layers.push_back({l.min, l.max, std::move(*samples)});
    }
    if (voice.layers.empty())
      return std::unexpected(std::string(table.dir) + ": no layer of " + std::string(entry.instrument) + " matches \"" +
                             std::string(entry.layers) + "\"");
    out.push_back(std::move(voice));
  }
  return out;
}

bool is_metal(P p) {
  return p == P::closed_hat || p == P::open_hat || p == P::pedal_hat || p == P::ride || p == P::crash;
}

// Share of a mono signal's energy above 3 kHz (two high-pass biquads).
double treble_share(const std::vector<float>& x) {
  const double w = 2.0 * std::numbers::pi * 3000.0 / kRate, alpha = std::sin(w) / std::numbers::sqrt2;  // Q = 1 / sqrt 2
  const double c = std::cos(w), a0 = 1 + alpha;
  const double b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0, a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
  std::vector<double> y(x.begin(), x.end());
  for (int stage = 0; stage < 2; ++stage) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : y) {
      const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = v, y2 = y1, y1 = out;
      v = out;
    }
  }
  double all = 0, high = 0;
  for (std::size_t i = 0; i < x.size(); ++i) all += double{x[i]} * x[i], high += y[i] * y[i];
  return all > 0 ? high / all : 0.0;
}

// Where, after the first 40 ms, the 10 ms energy of a mono signal jumps by
// more than 6 dB to within 3 dB of its loudest 10 ms: a second stroke.
std::optional<double> second_stroke_ms(const std::vector<float>& x) {
  constexpr std::size_t kWindow = kRate / 100;
  std::vector<double> e;
  for (std::size_t i = 0; i + kWindow <= x.size(); i += kWindow) {
    double s = 1e-12;
    for (std::size_t k = i; k < i + kWindow; ++k) s += double{x[k]} * x[k];
    e.push_back(s);
  }
  const double loudest = e.empty() ? 0.0 : *std::ranges::max_element(e);
  for (std::size_t i = 5; i < e.size(); ++i)
    if (e[i] > 4.0 * e[i - 1] && e[i] > 0.5 * loudest) return static_cast<double>(i) * 10.0;
  return std::nullopt;
}

// The exact voice, else the piece's plain one; ghosts and accents are
// dynamics and stay in the truth, other articulations become normal there.
const Voice* voice_for(const Kit& kit, DrumScoreEvent& e) {
  for (const Voice& v : kit)
    if (v.entry.tom < 0 && v.entry.piece == e.piece && v.entry.articulation == e.articulation) return &v;
  for (const Voice& v : kit) {
    if (v.entry.tom >= 0 || v.entry.piece != e.piece || v.entry.articulation != A::normal) continue;
    if (e.articulation != A::ghost && e.articulation != A::accent) e.articulation = A::normal;
    return &v;
  }
  return nullptr;
}

const Layer& layer_for(const Voice& v, double level) {
  const auto distance = [level](const Layer& l) {
    return level < l.min ? l.min - level : std::max(0.0, level - l.max);
  };
  return *std::ranges::min_element(v.layers, {}, distance);
}

bool closes_hat(P p) { return p == P::closed_hat || p == P::pedal_hat; }

// Truth and audio; an open hat is cut, over 8 ms, by the next closed or
// pedal hat.
int tom_count(const Kit& kit, bool close) {
  return static_cast<int>(
      std::ranges::count_if(kit, [&](const Voice& v) { return v.entry.tom >= 0 && v.entry.close == close; }));
}

bool close_tuned(std::size_t kit) {
  return kit < kFreepatsKit && std::ranges::any_of(kit_table(kit).entries, &Entry::close);
}

// `close`: the toms asked for as tom k of four are the closely tuned ones.
std::pair<std::vector<float>, std::vector<DrumScoreEvent>> render_hydrogen(const Kit& kit, const Groove& g,
                                                                           bool close) {
  std::vector<float> out(song_frames(g) * 2, 0.0F);
  std::vector<int> tom;
  std::vector<DrumScoreEvent> truth = on_toms(g, tom_count(kit, close), &tom);
  constexpr std::size_t kFade = kRate * 8 / 1000;
  const auto frame_of = [](const DrumScoreEvent& e) {
    return static_cast<std::size_t>(std::lround(static_cast<double>(e.timestampMs) * kRate / 1000.0));
  };
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const P asked = truth[i].piece;
    const auto drum = std::ranges::find_if(
        kit, [&](const Voice& x) { return tom[i] >= 0 && x.entry.tom == tom[i] && x.entry.close == close; });
    const Voice* v = drum != kit.end() ? &*drum : voice_for(kit, truth[i]);
    if (!v) continue;
    if (v->entry.scored_as) truth[i].piece = *v->entry.scored_as;
    const double level = truth[i].velocity / 127.0;
    const std::vector<float>& s = layer_for(*v, level).samples;
    const std::size_t start = frame_of(truth[i]);
    std::size_t cut = SIZE_MAX;
    if (asked == P::open_hat) {
      const auto next = std::find_if(truth.begin() + static_cast<std::ptrdiff_t>(i) + 1, truth.end(),
                                     [](const DrumScoreEvent& e) { return closes_hat(e.piece); });
      if (next != truth.end()) cut = frame_of(*next) - start;
    }
    const std::size_t frames = std::min(
        {s.size() / 2, out.size() / 2 - std::min(start, out.size() / 2), cut == SIZE_MAX ? SIZE_MAX : cut + kFade});
    for (std::size_t f = 0; f < frames; ++f) {
      const double fade = f < cut ? 1.0 : 1.0 - static_cast<double>(f - cut) / kFade;
      const auto a = static_cast<float>(level * fade);
      out[2 * (start + f)] += a * s[2 * f];
      out[2 * (start + f) + 1] += a * s[2 * f + 1];
    }
  }
  return {std::move(out), std::move(truth)};
}

// ---------------------------------------------------------------- timidity

const std::vector<std::string>& timidity_args() {
  // --preserve-silence: timidity otherwise drops the silence before the first note.
  static const std::vector<std::string> kArgs = {"timidity", "-c",    kFreepats, "--preserve-silence",
                                                 "-s",       "44100", "-Ow"};
  return kArgs;
}

// The render of `midi`, named by a hash of the bytes and the command line.
fs::path cached_wav(const fs::path& cache, std::span<const std::uint8_t> midi) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto mix = [&h](std::uint8_t byte) { h = (h ^ byte) * 0x100000001b3ULL; };
  for (const std::string& a : timidity_args())
    for (const char c : a + '\0') mix(static_cast<std::uint8_t>(c));
  for (const std::uint8_t b : midi) mix(b);
  char name[24];
  std::snprintf(name, sizeof name, "%016llx.wav", static_cast<unsigned long long>(h));
  return cache / name;
}

std::expected<pid_t, std::string> spawn_timidity(const fs::path& mid, const fs::path& wav) {
  std::vector<std::string> args = timidity_args();
  args.insert(args.end(), {"-o", wav.string(), mid.string()});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "timidity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(std::string("cannot run timidity (is it installed?): ") + std::strerror(rc));
  return pid;
}

// Renders every MIDI file whose WAV is not in the cache yet, several at once.
std::expected<void, std::string> render_midi(const fs::path& cache, const std::vector<std::vector<std::uint8_t>>& files,
                                             unsigned jobs_asked = 0) {
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return std::unexpected("cannot create " + cache.string() + ": " + ec.message());
  struct Running {
    pid_t pid;
    fs::path mid, part, wav;
  };
  std::deque<Running> running;
  std::string failure;
  const auto finish_oldest = [&] {
    Running r = std::move(running.front());
    running.pop_front();
    int status = 0;
    while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(r.part)) {
      failure = "timidity failed on " + r.mid.string();
    } else {
      fs::rename(r.part, r.wav, ec);
      fs::remove(r.mid, ec);
    }
  };
  const std::size_t jobs = std::max(1U, jobs_asked > 0 ? jobs_asked : std::thread::hardware_concurrency());
  for (const auto& midi : files) {
    const fs::path wav = cached_wav(cache, midi);
    if (fs::exists(wav) || std::ranges::find(running, wav, &Running::wav) != running.end()) continue;
    // Names of this process's own: test programs running side by side may
    // render the same file, and each must rename only a render it finished.
    const std::string own = "." + std::to_string(::getpid());
    fs::path mid = wav, part = wav;
    mid.replace_extension(own + ".mid");
    part.replace_extension(own + ".part.wav");
    std::ofstream(mid, std::ios::binary)
        .write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
    auto pid = spawn_timidity(mid, part);
    if (!pid) {
      failure = pid.error();
      break;
    }
    running.push_back({*pid, mid, part, wav});
    if (running.size() >= jobs) finish_oldest();
  }
  while (!running.empty()) finish_oldest();
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

// One millisecond per tick: 480 ticks per quarter at 125 BPM, so the file
// places every hit at its exact millisecond.
constexpr float kMidiTempo = 125.0F;

// The freepats toms that play tom 0..3 of four: GM low, low-mid, high-mid and
// high tom (about 54, 70, 89 and 121 Hz).
constexpr std::array<std::uint8_t, kTomDrums> kFreepatsToms = {45, 47, 48, 50};

std::expected<std::vector<std::uint8_t>, std::string> drum_midi(std::vector<DrumScoreEvent> events,
                                                                std::uint64_t duration_ms,
                                                                std::span<const int> tom = {}) {
  if (std::ranges::any_of(tom, [](int t) { return t >= 0; })) {
    // The GM map has more toms than the score has pieces: each note by hand,
    // one millisecond per tick.
    namespace smf = midi_core::smf;
    struct Pending {
      std::uint32_t tick;
      bool on;
      smf::Event event;
    };
    std::vector<Pending> notes;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const DrumScoreEvent& e = events[i];
      const std::uint8_t key = i < tom.size() && tom[i] >= 0 ? kFreepatsToms[static_cast<std::size_t>(tom[i])]
                                                             : drum_score::gm_note(e.piece, e.articulation);
      const auto at = static_cast<std::uint32_t>(e.timestampMs);
      constexpr std::uint8_t kChannel = midi_core::exporting::kDrumChannel;
      const std::uint8_t velocity = std::clamp<std::uint8_t>(e.velocity, 1, 127);
      notes.push_back({at, true, smf::Event::channel_message(0, smf::EventKind::NoteOn, kChannel, key, velocity)});
      notes.push_back({at + 1, false, smf::Event::channel_message(0, smf::EventKind::NoteOff, kChannel, key, 0)});
    }
    std::ranges::stable_sort(
        notes, [](const Pending& a, const Pending& b) { return a.tick != b.tick ? a.tick < b.tick : a.on < b.on; });
    std::array<smf::Track, 1> tracks;
    auto& ev = tracks[0].events;
    const std::array<std::uint8_t, 3> tempo = {0x07, 0x53, 0x00};  // 480000 us a quarter
    ev.push_back(smf::Event::meta(0, smf::kMetaTempo, tempo));
    std::uint32_t previous = 0;
    for (const Pending& n : notes) {
      midi_core::exporting::push_delta_event(ev, previous, n.tick, n.event);
      previous = n.tick;
    }
    const auto end = std::max(previous, static_cast<std::uint32_t>(duration_ms));
    midi_core::exporting::push_delta_event(ev, previous, end, smf::Event::meta(0, smf::kMetaEndOfTrack, {}));
    const smf::Header header{smf::Format::SingleTrack, {smf::Timing::Kind::Metrical, 480, {}, 0}};
    auto bytes = smf::write(header, tracks);
    if (!bytes) return std::unexpected(bytes.error());
    return std::move(*bytes);
  }
  drum_score::DrumScore s = drum_score::default_score();
  s.tempoBpm = kMidiTempo;
  s.durationMs = duration_ms;
  s.events = std::move(events);
  auto bytes = midi_core::exporting::write_drum_smf(s);
  if (!bytes) return std::unexpected(bytes.error().to_string());
  return std::move(*bytes);
}

// A bass on every pulse (root, the fifth on the third) and chords held over
// two bars, I-V-vi-IV; key and instruments change with the groove.
std::expected<std::vector<std::uint8_t>, std::string> accompaniment_midi(const Groove& g, std::size_t groove) {
  namespace smf = midi_core::smf;
  constexpr std::array<std::uint8_t, 6> kBass = {33, 32, 34, 33, 35, 32};  // finger, acoustic, pick, fretless
  constexpr std::array<std::uint8_t, 6> kChords = {0, 16, 48, 94, 0, 16};  // piano, organ, strings, pad
  constexpr std::array<int, 6> kKeys = {0, 7, 2, 9, 5, 4};
  constexpr std::array<std::array<int, 2>, 4> kProgression = {{{0, 0}, {7, 0}, {9, 1}, {5, 0}}};  // root, minor
  struct Pending {
    std::uint32_t tick;
    bool on;
    smf::Event event;
  };
  std::vector<Pending> notes;
  const auto note = [&](std::uint8_t channel, int key, double from_ms, double to_ms, std::uint8_t velocity) {
    const auto k = static_cast<std::uint8_t>(key);
    notes.push_back({static_cast<std::uint32_t>(std::lround(from_ms)), true,
                     smf::Event::channel_message(0, smf::EventKind::NoteOn, channel, k, velocity)});
    notes.push_back({static_cast<std::uint32_t>(std::lround(to_ms)), false,
                     smf::Event::channel_message(0, smf::EventKind::NoteOff, channel, k, 0)});
  };
  const int key = kKeys[groove % kKeys.size()];
  const std::size_t per_bar = static_cast<std::size_t>(g.pulses_per_bar);
  for (std::size_t i = 0; i + 1 < g.pulses_ms.size(); ++i) {
    const std::size_t bar = i / per_bar;
    const auto& [root, minor] = kProgression[(bar / 2) % kProgression.size()];
    const int pc = (key + root) % 12;
    const double from = g.pulses_ms[i], to = g.pulses_ms[i + 1];
    // Every other pulse the bass also plays its off-beat, where no kick is.
    const double half = from + 0.5 * (to - from);
    const bool split = i % 2 == 1;
    note(0, 36 + pc + (i % per_bar == 2 ? 7 : 0), from, split ? from + 0.45 * (to - from) : from + 0.85 * (to - from), 96);
    if (split) note(0, 36 + pc + 12, half, half + 0.4 * (to - from), 88);
    if (i % (2 * per_bar) == 0) {
      const double end = g.pulses_ms[std::min(i + 2 * per_bar, g.pulses_ms.size() - 1)] - 5.0;
      const int base = 55 + (pc + 5) % 12;  // the triad's root within G3..F#4
      for (const int step : {0, minor ? 3 : 4, 7}) note(1, base + step, from, end, 72);
    }
  }
  std::ranges::stable_sort(
      notes, [](const Pending& a, const Pending& b) { return a.tick != b.tick ? a.tick < b.tick : a.on < b.on; });
  std::array<smf::Track, 1> tracks;
  auto& ev = tracks[0].events;
  const std::uint32_t tempo = 480000;  // one millisecond per tick
  const std::array<std::uint8_t, 3> tempo_bytes = {
      static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8), static_cast<std::uint8_t>(tempo)};
  ev.push_back(smf::Event::meta(0, smf::kMetaTempo, tempo_bytes));
  ev.push_back(smf::Event::channel_message(0, smf::EventKind::ProgramChange, 0, kBass[groove % kBass.size()]));
  ev.push_back(smf::Event::channel_message(0, smf::EventKind::ProgramChange, 1, kChords[groove % kChords.size()]));
  std::uint32_t previous = 0;
  for (const Pending& p : notes) {
    midi_core::exporting::push_delta_event(ev, previous, p.tick, p.event);
    previous = p.tick;
  }
  midi_core::exporting::push_delta_event(ev, previous, previous, smf::Event::meta(0, smf::kMetaEndOfTrack, {}));
  const smf::Header header{smf::Format::SingleTrack, {smf::Timing::Kind::Metrical, 480, {}, 0}};
  auto bytes = smf::write(header, tracks);
  if (!bytes) return std::unexpected(bytes.error());
  return std::move(*bytes);
}

// A side-stick click at one second.
std::vector<DrumScoreEvent> click() {
  DrumScoreEvent e;
  e.timestampMs = 1000;
  e.piece = P::snare;
  e.articulation = A::rimshot;  // GM 37
  return {e};
}

std::expected<double, std::string> measure_click(const fs::path& wav) {
  auto audio = load_audio(wav);
  if (!audio) return std::unexpected(audio.error());
  const std::size_t from = 900 * kRate / 1000 * 2, to = std::min(audio->size(), std::size_t{1300} * kRate / 1000 * 2);
  if (to <= from) return std::unexpected("timidity's click render is too short");
  float peak = 0;
  for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs((*audio)[i]));
  if (peak <= 0) return std::unexpected("timidity's click render is silent");
  std::size_t i = from;
  while (std::abs((*audio)[i]) < 0.02F * peak) ++i;
  return static_cast<double>(i / 2) * 1000.0 / kRate - 1000.0;
}

// ---------------------------------------------------------------- songs

struct Spec {
  std::size_t kit, groove;
  bool mix;
  double tempo = 0;  // 0: the kit's own tempo for the groove
  unsigned variant = 0;
  double drift = 0;  // SetOptions::drift
};

// What a variant changes, drawn from its number, the kit and the groove.
struct Variation {
  double tempo_factor = 1;
  std::uint64_t seed = 0;                // added to the groove's and the voices' seeds
  double tilt = 0;                       // treble above about 1.5 kHz: x + tilt * (x - lowpass x)
  double accompaniment_gain = 1;         // of the mix's accompaniment
  std::array<double, 10> piece_gain{};   // per DrumKitPiece
  std::array<double, 10> piece_pitch{};  // playback-rate factor of each sampled drum
  std::array<double, 10> piece_tilt{};   // treble of each sampled drum, as `tilt`
};

Variation variation(std::size_t kit, std::size_t groove, unsigned variant) {
  Variation v;
  v.piece_gain.fill(1);
  v.piece_pitch.fill(1);
  if (variant == 0) return v;
  drum_render::Prng rng(7919ULL * variant + 131ULL * kit + 17ULL * groove + 12345ULL);
  v.tempo_factor = std::pow(2.0, 0.3 * rng.uniform());  // about ±23 %
  v.seed = 100003ULL * variant;
  v.tilt = 0.1 + 0.7 * rng.uniform();
  v.accompaniment_gain = std::pow(10.0, 5.0 * rng.uniform() / 20.0);
  for (double& g : v.piece_gain) g = std::pow(10.0, 6.0 * rng.uniform() / 20.0);
  for (double& p : v.piece_pitch) p = std::pow(2.0, 3.0 * rng.uniform() / 12.0);
  for (double& t : v.piece_tilt) t = 0.6 * rng.uniform();
  return v;
}

double tempo_of(const Spec& s) {
  return (s.tempo > 0 ? s.tempo : kTempos[s.kit][s.groove]) * variation(s.kit, s.groove, s.variant).tempo_factor;
}

using Key = std::tuple<std::size_t, std::size_t, double, unsigned, double>;
Key key(const Spec& s) { return {s.kit, s.groove, tempo_of(s), s.variant, s.drift}; }

std::string song_name(const Spec& s) {
  return std::string(kKits[s.kit]) + "/" + std::string(kGrooves[s.groove]) + "/" +
         std::to_string(std::lround(tempo_of(s))) + (s.mix ? "/mix" : "/stem") +
         (s.variant > 0 ? "~" + std::to_string(s.variant) : "");
}

// A first-order treble shelf on interleaved stereo.
void tilt(std::vector<float>& x, double amount) {
  if (amount == 0) return;
  const double a = std::exp(-2.0 * std::numbers::pi * 1500.0 / kRate);
  for (std::size_t c = 0; c < 2; ++c) {
    double low = 0;
    for (std::size_t i = c; i < x.size(); i += 2) {
      low = (1 - a) * x[i] + a * low;
      x[i] = static_cast<float>(x[i] + amount * (x[i] - low));
    }
  }
}

// The kit with each drum retuned (by playback rate; linear interpolation is
// enough here) and its level changed.
Kit varied_kit(const Kit& kit, const Variation& v) {
  Kit out = kit;
  for (Voice& voice : out) {
    const auto piece = static_cast<std::size_t>(voice.entry.piece);
    const double rate = v.piece_pitch[piece], gain = v.piece_gain[piece];
    for (Layer& layer : voice.layers) {
      if (layer.samples.size() < 2) continue;
      std::vector<float> s = retuned(layer.samples, rate, gain);
      tilt(s, v.piece_tilt[piece]);
      layer.samples = std::move(s);
    }
  }
  return out;
}


// Articulations a GM set or the synthetic voices cannot play become normal:
// GM's 37 is a side stick, not a rimshot; the synthetic ride has no bell.
std::vector<DrumScoreEvent> plain(std::vector<DrumScoreEvent> events, bool keep_bell) {
  for (auto& e : events)
    if (e.articulation == A::rimshot || (e.articulation == A::bell && !keep_bell)) e.articulation = A::normal;
  return events;
}

std::expected<std::vector<Song>, std::string> render_specs(const std::vector<Spec>& specs, const fs::path& cache,
                                                          unsigned jobs = 0) {
  // One groove per (kit, groove), and every MIDI file the songs need.
  std::map<Key, Groove> grooves;
  for (const Spec& s : specs)
    if (!grooves.contains(key(s)))
      grooves.emplace(key(s), make_groove(s.groove, tempo_of(s),
                                          1 + 16 * s.kit + s.groove + (held_out(s.kit, s.groove) ? kHeldOutSeed : 0) +
                                              variation(s.kit, s.groove, s.variant).seed,
                                          s.drift));
  std::vector<std::vector<std::uint8_t>> midi;
  std::map<Key, fs::path> drum_wav, accompaniment_wav;
  const auto add =
      [&](std::expected<std::vector<std::uint8_t>, std::string> bytes) -> std::expected<fs::path, std::string> {
    if (!bytes) return std::unexpected(bytes.error());
    midi.push_back(std::move(*bytes));
    return cached_wav(cache, midi.back());
  };
  for (const Spec& s : specs) {
    const Groove& g = grooves.at(key(s));
    if (s.kit == kFreepatsKit && !drum_wav.contains(key(s))) {
      std::vector<int> tom;
      auto events = on_toms(g, kTomDrums, &tom);
      auto wav = add(drum_midi(plain(std::move(events), true), g.score.durationMs, tom));
      if (!wav) return std::unexpected(wav.error());
      drum_wav[key(s)] = *wav;
    }
    if (s.mix && !accompaniment_wav.contains(key(s))) {
      auto wav = add(accompaniment_midi(g, s.groove));
      if (!wav) return std::unexpected(wav.error());
      accompaniment_wav[key(s)] = *wav;
    }
  }
  double offset_ms = 0;
  if (!drum_wav.empty()) {
    auto offset = timidity_offset_ms(cache);
    if (!offset) return std::unexpected(offset.error());
    offset_ms = *offset;
  }
  if (auto ok = render_midi(cache, midi, jobs); !ok) return std::unexpected(ok.error());

  std::map<std::size_t, Kit> kits;
  std::map<Key, std::pair<std::vector<float>, std::vector<DrumScoreEvent>>> stems;
  std::vector<Song> out;
  for (const Spec& s : specs) {
    const Groove& g = grooves.at(key(s));
    const std::size_t frames = song_frames(g);
    const Variation var = variation(s.kit, s.groove, s.variant);
    auto stem = stems.find(key(s));
    if (stem == stems.end()) {
      std::pair<std::vector<float>, std::vector<DrumScoreEvent>> render;
      if (s.kit == kSyntheticKit) {
        render.second = plain(on_toms(g, 3), false);
        drum_score::DrumScore score = g.score;
        const std::uint64_t seed = 1 + s.groove + (held_out(s.kit, s.groove) ? kHeldOutSeed : 0) + var.seed;
        if (s.variant == 0) {
          score.events = render.second;
          render.first = drum_render::render_score(score, {kRate, 0.0, 0.0F, seed}).audio.samples;
        } else {
          // Each piece on its own, at its own level.
          for (std::size_t piece = 0; piece < var.piece_gain.size(); ++piece) {
            score.events.clear();
            for (const auto& e : render.second)
              if (static_cast<std::size_t>(e.piece) == piece) score.events.push_back(e);
            if (score.events.empty()) continue;
            const auto part = drum_render::render_score(score, {kRate, 0.0, 0.0F, seed + piece}).audio.samples;
            render.first.resize(std::max(render.first.size(), part.size()), 0.0F);
            for (std::size_t i = 0; i < part.size(); ++i)
              render.first[i] += static_cast<float>(var.piece_gain[piece]) * part[i];
          }
        }
      } else if (s.kit == kFreepatsKit) {
        auto audio = load_audio(drum_wav.at(key(s)));
        if (!audio) return std::unexpected(audio.error());
        render.first = std::move(*audio);
        render.second = plain(on_toms(g, kTomDrums), true);
        for (auto& e : render.second)
          e.timestampMs = static_cast<std::uint64_t>(std::lround(static_cast<double>(e.timestampMs) + offset_ms));
      } else {
        if (!kits.contains(s.kit)) {
          auto kit = load_kit(s.kit);
          if (!kit) return std::unexpected(kit.error());
          kits.emplace(s.kit, std::move(*kit));
        }
        const bool close = kGrooves[s.groove] == "close";
        render = s.variant == 0 ? render_hydrogen(kits.at(s.kit), g, close)
                                : render_hydrogen(varied_kit(kits.at(s.kit), var), g, close);
      }
      render.first.resize(frames * 2, 0.0F);
      tilt(render.first, var.tilt);
      scale_to_peak(render.first, kPeak);
      std::ranges::stable_sort(render.second, [](const DrumScoreEvent& a, const DrumScoreEvent& b) {
        return a.timestampMs != b.timestampMs ? a.timestampMs < b.timestampMs : a.piece < b.piece;
      });
      stem = stems.emplace(key(s), std::move(render)).first;
    }
    Song song;
    song.name = song_name(s);
    song.kit = kKits[s.kit];
    song.groove = kGrooves[s.groove];
    song.tempo_bpm = g.tempo_bpm;
    song.meter = g.score.timeSignature;
    song.duration_ms = g.score.durationMs;
    song.is_mix = s.mix;
    song.held_out = held_out(s.kit, s.groove);
    song.variant = s.variant;
    song.truth = stem->second.second;
    std::vector<float> samples = stem->second.first;
    if (s.mix) {
      // The accompaniment as loud as the drums, by RMS.
      auto acc = load_audio(accompaniment_wav.at(key(s)));
      if (!acc) return std::unexpected(acc.error());
      acc->resize(samples.size(), 0.0F);
      const double a = rms(*acc);
      const auto gain = static_cast<float>(a > 0 ? var.accompaniment_gain * rms(samples) / a : 0.0);
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += gain * (*acc)[i];
      scale_to_peak(samples, kPeak);
    }
    song.audio = stereo(std::move(samples));
    out.push_back(std::move(song));
  }
  return out;
}

}  // namespace

std::span<const std::string_view> kits() { return kKits; }

std::expected<std::vector<std::string>, std::string> sample_faults() {
  // The mean of the channels of a layer's first `frames` frames.
  const auto mono = [](const Layer& layer, std::size_t frames) {
    std::vector<float> out(std::min(frames, layer.samples.size() / 2));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.5F * (layer.samples[2 * i] + layer.samples[2 * i + 1]);
    return out;
  };
  std::vector<std::string> faults;
  for (std::size_t k = 0; k < kFreepatsKit; ++k) {  // the Hydrogen kits
    const auto kit = load_kit(k);
    if (!kit) return std::unexpected(kit.error());
    for (const Voice& v : *kit) {
      const std::string name = std::string(kKits[k]) + " " + std::string(v.entry.instrument);
      for (const Layer& layer : v.layers)
        if (const auto at = second_stroke_ms(mono(layer, SIZE_MAX)))
          faults.push_back(name + ": a second stroke at " + std::to_string(std::lround(*at)) + " ms");
      if (!is_metal(v.entry.piece)) continue;
      // The loudest layer shows what the instrument is; soft cymbal strokes are dark.
      const double treble = treble_share(mono(*std::ranges::max_element(v.layers, {}, &Layer::max), kRate));  // its first second
      if (treble < 0.25)
        faults.push_back(name + ": no cymbal (" + std::to_string(std::lround(100 * treble)) +
                         " % of its energy above 3 kHz)");
    }
  }
  return faults;
}

std::span<const std::string_view> grooves() { return kGrooves; }

std::expected<double, std::string> timidity_offset_ms(const fs::path& cache_dir) {
  auto bytes = drum_midi(click(), 2000);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto ok = render_midi(cache_dir, {*bytes}); !ok) return std::unexpected(ok.error());
  return measure_click(cached_wav(cache_dir, *bytes));
}

std::expected<std::vector<Song>, std::string> render_set(const SetOptions& options) {
  std::vector<Spec> specs;
  for (std::size_t k = 0; k < kKits.size(); ++k)
    for (std::size_t g = 0; g < kGrooves.size(); ++g)
      for (const bool mix : {false, true}) {
        const Spec s{k, g, mix, options.tempo_bpm, options.variant, options.drift};
        if (options.part != Part::all && held_out(k, g) != (options.part == Part::held_out)) continue;
        if (kGrooves[g] == "close" && !close_tuned(k)) continue;
        if (song_name(s).find(options.filter) == std::string::npos) continue;
        specs.push_back(s);
      }
  return render_specs(specs, options.cache_dir, options.jobs);
}

std::expected<Song, std::string> render_song(std::string_view kit, std::string_view groove, bool mix,
                                             const fs::path& cache_dir, double tempo_bpm, double drift) {
  const auto k = std::ranges::find(kKits, kit), g = std::ranges::find(kGrooves, groove);
  if (k == kKits.end()) return std::unexpected("unknown kit " + std::string(kit));
  if (g == kGrooves.end()) return std::unexpected("unknown groove " + std::string(groove));
  if (*g == "close" && !close_tuned(static_cast<std::size_t>(k - kKits.begin())))
    return std::unexpected(std::string(kit) + " has no closely tuned toms");
  auto songs = render_specs(
      {{static_cast<std::size_t>(k - kKits.begin()), static_cast<std::size_t>(g - kGrooves.begin()), mix, tempo_bpm, 0,
        drift}},
      cache_dir);
  if (!songs) return std::unexpected(songs.error());
  return std::move(songs->front());
}

pcm_core::AudioBuffer accompaniment(const Song& mix, const Song& stem) {
  const std::vector<float>& m = mix.audio.samples;
  const std::vector<float>& d = stem.audio.samples;
  const std::size_t n = std::min(m.size(), d.size());
  double md = 0, dd = 0;
  for (std::size_t i = 0; i < n; ++i) md += static_cast<double>(m[i]) * d[i], dd += static_cast<double>(d[i]) * d[i];
  const double k = dd > 0 ? md / dd : 0.0;
  pcm_core::AudioBuffer out = mix.audio;
  for (std::size_t i = 0; i < n; ++i) out.samples[i] = static_cast<float>(m[i] - k * d[i]);
  return out;
}

}  // namespace kit_render
