#include "onset_core/events.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "onset_core/candidate.hpp"
#include "onset_core/fft_bands.hpp"
#include "onset_core/likeness.hpp"

namespace onset_core::events {
namespace {

namespace num = base_core::num;
using drum_score::DrumKitPiece;

constexpr float kEps = 1.1920929e-7F;
// How far a stroke's neighbours may lie for what they are played on to tell
// what it is (about a beat at 86 BPM), and how near is one stroke (a flam).
constexpr double kNeighbourMs = 700.0, kFlamMs = 30.0;
// Where the stick rides, a closed hat is the foot's unless its own sound
// gives the foot less than this share of the stick's likelihood (else the
// stick's ride stroke was misheard). Elsewhere the neighbours alone name the
// foot: the foot's decisions rarely know a kit's foot they have not heard.
constexpr float kFootShare = 0.2F;
// A ride between hi-hat strokes is the open hat when its sound gives the open
// hat at least this share of the ride's likelihood.
constexpr float kOpenShare = 0.25F;
// A closed hat between ride strokes is the ride when its sound gives the ride
// at least this share of the closed hat's likelihood (and not the foot's).
constexpr float kRideShare = 0.5F;
// A ride between rides carries the foot's hat when its sound is at least this
// likely a closed hi-hat, by the stick or the foot: the stick is on the ride.
constexpr float kHatUnderRide = 0.5F;

// IEEE total order, so that sorting is defined for every value (NaN included).
bool total_less(float a, float b) {
  const auto key = [](float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  };
  return key(a) < key(b);
}

struct PieceRule {
  std::uint8_t note;
  std::uint64_t spacing_ms;  // re-trigger spacing before the minimum spacing applies
  float (*velocity_measure)(const FrameFeatures&);
};

float kick_measure(const FrameFeatures& f) { return f.e_sub + 0.5F * f.e_low; }
float snare_measure(const FrameFeatures& f) { return f.e_lowmid + f.e_himid; }
float metal_measure(const FrameFeatures& f) { return 1.35F * (f.e_pres + f.e_air); }
float tom_measure(const FrameFeatures& f) { return f.e_low + f.e_lowmid; }

constexpr std::array<PieceRule, drum_score::kPieceCount> kRules = {{
    {36, 52, kick_measure},
    {38, 40, snare_measure},
    {42, 32, metal_measure},
    {46, 32, metal_measure},
    {44, 32, metal_measure},
    {51, 32, metal_measure},
    {49, 90, metal_measure},
    {45, 40, tom_measure},
    {47, 40, tom_measure},
    {50, 40, tom_measure},
}};

// The strongest peak with a frame in lo..hi; the later one on equal values.
const OnsetPeak* strongest(const std::vector<OnsetPeak>& peaks, std::uint64_t lo, std::uint64_t hi) {
  auto it = std::lower_bound(peaks.begin(), peaks.end(), lo,
                             [](const OnsetPeak& p, std::uint64_t frame) { return p.frame < frame; });
  const OnsetPeak* best = nullptr;
  for (; it != peaks.end() && it->frame <= hi; ++it)
    if (best == nullptr || it->value >= best->value) best = &*it;
  return best;
}

bool has_peak_near(const std::vector<OnsetPeak>& peaks, std::uint64_t frame, std::uint64_t reach) {
  return strongest(peaks, num::saturating_sub(frame, reach), num::saturating_add(frame, reach)) != nullptr;
}

bool is_hat(DrumKitPiece p) {
  return p == DrumKitPiece::closed_hat || p == DrumKitPiece::open_hat || p == DrumKitPiece::pedal_hat;
}

bool is_tom(DrumKitPiece p) {
  return p == DrumKitPiece::low_tom || p == DrumKitPiece::mid_tom || p == DrumKitPiece::high_tom;
}

bool is_drum(DrumKitPiece p) { return p == DrumKitPiece::kick || p == DrumKitPiece::snare || is_tom(p); }

// Whether a stroke names any piece that `is` holds for.
template <class Is>
bool names_any(const Classification& c, Is is) {
  return std::ranges::any_of(c.pieces(), [&](const PieceConfidence& x) { return is(x.piece); });
}

std::vector<float> curve_of(std::span<const FrameFeatures> frames, float FrameFeatures::*field) {
  std::vector<float> c(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) c[i] = frames[i].*field;
  return c;
}

// Whether the sound of the first frame falls off after its attack as a
// stroke's does: some band holding 3 % of the attack stays 6 dB under it all
// through 40..95 ms later. A file cut into held or ringing notes rises from
// the silence taken before it as sharply as one cut at a stroke, but its
// notes hold or fade slowly; a level that wavers is judged by its highest.
bool first_frame_falls(std::span<const FrameFeatures> frames, std::uint32_t sample_rate) {
  constexpr std::array kBands = {&FrameFeatures::e_sub,   &FrameFeatures::e_low,  &FrameFeatures::e_lowmid,
                                 &FrameFeatures::e_himid, &FrameFeatures::e_pres, &FrameFeatures::e_air};
  constexpr float kShare = 0.03F, kFall = 0.5F;  // -6 dB
  const auto at = [&](long offset) -> const FrameFeatures& {
    const auto k = static_cast<std::size_t>(classify::frames_at_rate(offset, sample_rate));
    return frames[std::min(k, frames.size() - 1)];
  };
  std::array<float, kBands.size()> peak{};
  float peak_sum = 0.0F;
  for (std::size_t b = 0; b < kBands.size(); ++b) {
    for (long k = 0; k <= 2; ++k) peak[b] = num::max_ignore_nan(peak[b], at(k).*kBands[b]);
    peak_sum += peak[b];
  }
  for (std::size_t b = 0; b < kBands.size(); ++b) {
    if (!(peak[b] >= kShare * peak_sum) || !(peak[b] > 0.0F)) continue;
    float late = 0.0F;
    for (long k = 7; k <= 16; ++k) late = num::max_ignore_nan(late, at(k).*kBands[b]);
    if (late <= kFall * peak[b]) return true;
  }
  return false;
}

// A stroke in the first frame fills that frame from its start, where any
// other stroke has its attack in the last quarter of the frame that first
// holds it; its measures are taken as if the file were preceded by silence, at
// the frame that would first hold it. Only the first seconds are framed again.
std::optional<candidate::Features> first_frame_measures(std::span<const float> mono, std::uint32_t sample_rate,
                                                        float sensitivity, const OnsetOptions& options) {
  constexpr std::size_t kLeadFrames = 3, kLeadIn = kLeadFrames * spectrum::kHop;
  const std::size_t take = std::min<std::size_t>(mono.size(), 2 * static_cast<std::size_t>(sample_rate));
  std::vector<float> led(kLeadIn, 0.0F);
  led.insert(led.end(), mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(take));
  const auto frames = percussion::frame_features(led, sample_rate);
  if (!frames || frames->empty()) return std::nullopt;
  const auto found = find_candidates(*frames, sample_rate, sensitivity, options);
  if (found.empty() || found.front().frame > kLeadFrames) return std::nullopt;
  return candidate::features(*frames, found.front().frame, found.front().context, sample_rate);
}

}  // namespace

std::vector<OnsetPeak> pick_peaks(std::span<const float> c, std::uint32_t sample_rate, std::uint64_t spacing_ms,
                                  float sensitivity, float threshold_factor, float floor_factor, float least_floor) {
  std::vector<OnsetPeak> peaks;
  const std::size_t len = c.size();
  if (len < 3) return peaks;
  // The first frame is taken against the silence before the signal and gathers
  // a stroke's whole attack, which later strokes spread over the frames their
  // window overlaps: it may peak, but does not set the curve's scale.
  float largest = c[1];
  for (std::size_t j = 1; j < len; ++j) largest = num::max_ignore_nan(largest, c[j]);
  if (num::max_ignore_nan(largest, c[0]) < least_floor + 0.001F) return peaks;  // nothing can reach the floor

  const std::uint64_t min_distance =
      std::max<std::uint64_t>(classify::frames_for_ms(static_cast<double>(spacing_ms), sample_rate), 2);
  const float factor = threshold_factor * (2.55F - 1.15F * sensitivity);
  const float floor = num::max_ignore_nan(floor_factor * (1.35F - 0.65F * sensitivity) * largest, least_floor);
  const float add = 0.55F * floor;

  // Before the first frame lies silence, so a curve may peak on its first
  // frame; after the last nothing is known, so it never peaks there.
  const auto before = [&](std::size_t j, std::size_t k) { return j >= k ? c[j - k] : 0.0F; };
  std::array<float, 29> window{};
  for (std::size_t j = 0; j + 1 < len; ++j) {
    const float v = c[j];
    if (!(v > before(j, 1) && v >= c[j + 1])) continue;
    if (!(v >= before(j, 2))) continue;
    if (j + 2 < len && !(v >= c[j + 2])) continue;

    const std::size_t lo = j >= 14 ? j - 14 : 0;
    const std::size_t hi = std::min(j + 14, len - 1);
    const std::size_t count = hi - lo + 1;
    std::copy(c.begin() + static_cast<std::ptrdiff_t>(lo), c.begin() + static_cast<std::ptrdiff_t>(hi + 1),
              window.begin());
    std::sort(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(count), total_less);
    float sum = 0.0F;
    for (std::size_t i = 0; i < count; ++i) sum += window[i];
    const float median = window[count / 2];
    const float mean = sum / static_cast<float>(count);
    const float threshold = num::max_ignore_nan(floor, num::max_ignore_nan(0.65F * mean, median) * factor + add);
    if (!(v >= threshold)) continue;

    const OnsetPeak peak{j, v, num::clamp_pass_nan(v / threshold / 2.6F, 0.28F, 0.98F)};
    if (!peaks.empty() && j - peaks.back().frame < min_distance) {
      if (v > peaks.back().value) peaks.back() = peak;
    } else {
      peaks.push_back(peak);
    }
  }
  return peaks;
}

std::size_t onset_sample(std::span<const float> mono, std::size_t n) {
  const std::size_t start = n * 256;
  const std::size_t end = std::min(start + 1024, mono.size());
  float peak = 0.0F;
  for (std::size_t i = start; i < end; ++i) peak = std::max(peak, std::fabs(mono[i]));
  if (peak > 1e-6F) {
    const float level = 0.18F * peak;
    for (std::size_t i = start; i < end; ++i)
      if (std::fabs(mono[i]) >= level) return i;
  }
  return start;
}

std::uint64_t onset_time_ms(std::span<const float> mono, std::size_t n, std::uint32_t sample_rate) {
  return num::round_to<std::uint64_t>(static_cast<double>(onset_sample(mono, n)) / static_cast<double>(sample_rate) *
                                      1000.0);
}

std::vector<Candidate> find_candidates(std::span<const FrameFeatures> frames, std::uint32_t sample_rate,
                                       float sensitivity, const OnsetOptions& options) {
  std::vector<Candidate> found;
  if (frames.size() < 3) return found;

  const std::uint64_t m = options.min_spacing_ms;
  const float l = options.isolated_stem ? 0.86F : 1.0F;
  const std::vector<OnsetPeak> low = pick_peaks(curve_of(frames, &FrameFeatures::flux_kick), sample_rate,
                                                std::max<std::uint64_t>(m, 64), sensitivity, 1.05F * l, 0.14F);
  const std::vector<OnsetPeak> mid = pick_peaks(curve_of(frames, &FrameFeatures::flux_mid), sample_rate,
                                                std::max<std::uint64_t>(m, 46), sensitivity, 0.98F * l, 0.09F);
  const std::vector<OnsetPeak> high = pick_peaks(curve_of(frames, &FrameFeatures::flux_hat), sample_rate,
                                                 std::max<std::uint64_t>(m, 34), sensitivity, 0.94F * l, 0.06F,
                                                 // Soft hi-hats flux little, and in a mix less still: the
                                                 // drums sit lower and the accompaniment's air takes its share
                                                 // of the log rise. The decisions after weed out what is no
                                                 // stroke.
                                                 options.isolated_stem ? 0.006F : 0.004F);
  if (low.empty() && mid.empty() && high.empty()) return found;

  // Reference levels of the hi-hat band: its level where no snare sounds with
  // it, and how loud the loudest hats get.
  std::vector<float> levels;
  for (const OnsetPeak& p : high) {
    if (has_peak_near(mid, p.frame, 2)) continue;
    const FrameFeatures& f = frames[p.frame];
    levels.push_back(num::max_ignore_nan(f.r_air, f.dr_air));
  }
  std::sort(levels.begin(), levels.end(), total_less);
  const float hat_ref = levels.empty() ? 0.0F : levels[levels.size() / 2];
  levels.clear();
  for (const OnsetPeak& p : high) levels.push_back(frames[p.frame].e_pres + frames[p.frame].e_air);
  std::sort(levels.begin(), levels.end(), total_less);
  const float hat_top =
      levels.empty() ? 0.02F : levels[std::min(levels.size() - 1, 9 * levels.size() / 10)];

  std::vector<std::uint64_t> all;
  all.reserve(low.size() + mid.size() + high.size());
  for (const auto* list : {&low, &mid, &high})
    for (const OnsetPeak& p : *list) all.push_back(p.frame);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  if (!all.empty() && all.front() == 0 && !first_frame_falls(frames, sample_rate)) all.erase(all.begin());
  std::vector<std::uint64_t> frames_kept;
  for (const std::uint64_t n : all)
    if (frames_kept.empty() || n - frames_kept.back() > 3) frames_kept.push_back(n);
  const SongLevels song = candidate::song_levels(frames, frames_kept, sample_rate);

  found.reserve(frames_kept.size());
  for (const std::uint64_t n : frames_kept) {
    OnsetContext context;
    if (!found.empty()) context.previous = found.back().frame;
    context.hat_ref = hat_ref;
    context.hat_top = hat_top;
    context.levels = song;
    context.isolated_stem = options.isolated_stem;
    if (const OnsetPeak* p = strongest(low, num::saturating_sub(n, 1), n + 4)) {
      context.v_low = p->confidence;
      context.has_low = true;
    }
    if (const OnsetPeak* p = strongest(mid, num::saturating_sub(n, 2), n + 2)) {
      context.v_mid = p->confidence;
      context.has_mid = true;
    }
    if (const OnsetPeak* p = strongest(high, num::saturating_sub(n, 2), n + 2)) {
      context.v_high = p->confidence;
      context.has_high = true;
    }
    found.push_back({n, context});
  }
  for (std::size_t i = 0; i + 1 < found.size(); ++i) found[i].context.next = found[i + 1].frame;
  return found;
}

namespace {

// Strokes of one drum ring with the same partials, however the kit is tuned;
// strokes of two drums tuned a tone apart share none of theirs. Their likeness
// is the cosine of their low spectra. Under accompaniment each stroke's
// spectrum also holds the note sounding with it, so strokes of one drum are
// less alike than on a drum stem, where two drums tuned close together stay
// apart only above kSameDrumStem.
constexpr float kSameDrum = 0.75F, kSameDrumStem = 0.82F;
constexpr std::size_t kMostDrums = 4;
constexpr std::size_t kMostGrouped = 400;  // strokes grouped one by one
constexpr std::size_t kDrumStrokes = 8;
// A drum's pitch is the lowest peak of its strokes that reaches this share of
// the strongest: a floor tom's fundamental often sounds weaker than its
// second partial. Under accompaniment it is read in what sounds in its
// strokes and not in the other drums' (a bass line under them all).
constexpr float kFundamental = 0.35F;
// Under accompaniment: a candidate the hit decision doubts (hit at least
// kDoubtedHit) but finds a tom (at least kDoubtedTom) is a tom when it lies
// kDoubtedApartMs from every sure stroke and its low spectrum is as alike one
// of the song's sure toms as kDoubtedLike,
constexpr float kDoubtedHit = 0.2F, kDoubtedTom = 0.7F, kDoubtedLike = 0.92F;
constexpr double kDoubtedApartMs = 50.0;
// and only between sure strokes at most kDoubtedWithinMs before and after it:
// where the drums rest, what rings like a song's tom is the bass line under it.
constexpr double kDoubtedWithinMs = 400.0;
constexpr double kTomsAloneMs = 2000.0;

using Spectrum = classify::StrokeSpectrum;

// The spectrum scaled to unit length; nullopt when silent.
std::optional<Spectrum> unit_spectrum(const Spectrum& s) {
  double norm = 0.0;
  for (const float v : s) norm += static_cast<double>(v) * v;
  norm = std::sqrt(norm);
  if (!(norm > 0.0) || !num::is_finite(static_cast<float>(norm))) return std::nullopt;
  Spectrum u{};
  for (std::size_t j = 0; j < u.size(); ++j) u[j] = static_cast<float>(s[j] / norm);
  return u;
}

// The likeness of two unit spectra: their cosine.
double likeness(const Spectrum& a, const Spectrum& b) {
  double dot = 0.0;
  for (std::size_t j = 0; j < a.size(); ++j) dot += static_cast<double>(a[j]) * b[j];
  return dot;
}

// A drum's pitch among drums alone: the lowest peak of its strokes' mean
// spectrum `own` that reaches kFundamental of its strongest and sounds louder
// there than the other drums' strokes (`rest`, their mean). Taking the others
// off first, as under accompaniment, would leave a low drum a whole tone
// under the next without its fundamental, which the next drum's covers.
float louder_peak_hz(const Spectrum& own, const Spectrum& rest) {
  float top = 0.0F;
  for (const float v : own) top = num::max_ignore_nan(top, v);
  if (!(top > 0.0F)) return 0.0F;
  for (std::size_t j = 0; j < own.size(); ++j) {
    const bool peak = (j == 0 || own[j] > own[j - 1]) && (j + 1 == own.size() || own[j] >= own[j + 1]);
    if (peak && own[j] >= kFundamental * top && own[j] > rest[j])
      return static_cast<float>(classify::kStrokeLowestHz * std::exp2(static_cast<double>(j) / 48.0));
  }
  return 0.0F;
}

struct Group {
  std::vector<std::size_t> strokes;  // in order
  bool alike = true;  // its strokes are alike, not merely too few to stand alone
};

// The strokes grouped into drums, the groups in the order of their first
// stroke: average-linkage merging of the likest groups while they are alike,
// then of any group too small to be a drum into its likest, and of the likest
// while more than four remain.
std::vector<Group> group_strokes(std::span<const Spectrum> unit, float same) {
  const std::size_t n = unit.size();
  std::vector<std::vector<double>> link(n, std::vector<double>(n, 0.0));  // summed likeness of two groups
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) {
      link[i][j] = link[j][i] = likeness(unit[i], unit[j]);
    }
  std::vector<std::vector<std::size_t>> groups(n);
  for (std::size_t i = 0; i < n; ++i) groups[i] = {i};
  std::vector<std::size_t> alive(n);  // group ids (rows of link) still there, in order
  for (std::size_t i = 0; i < n; ++i) alive[i] = i;
  const std::size_t least = std::max<std::size_t>(3, n / 8);
  const auto mean = [&](std::size_t a, std::size_t b) {
    return link[a][b] / static_cast<double>(groups[a].size() * groups[b].size());
  };
  // Each group's likest other (the first of equals), kept up to date so that
  // a merge costs one pass over the groups, not one over every pair.
  std::vector<std::size_t> likest(n, 0);
  const auto find_likest = [&](std::size_t a) {
    std::size_t best = a;
    for (const std::size_t c : alive)
      if (c != a && (best == a || mean(a, c) > mean(a, best))) best = c;
    likest[a] = best;
  };
  for (const std::size_t a : alive) find_likest(a);
  while (alive.size() > 1) {
    std::size_t a = alive[0];
    for (const std::size_t c : alive)
      if (mean(c, likest[c]) > mean(a, likest[a])) a = c;
    std::size_t b = likest[a];
    if (mean(a, b) < same) {
      std::size_t smallest = n;
      for (const std::size_t c : alive)
        if (groups[c].size() < least && (smallest == n || groups[c].size() < groups[smallest].size())) smallest = c;
      if (smallest == n && alive.size() <= kMostDrums) break;
      if (smallest != n) a = smallest, b = likest[smallest];
    }
    if (b < a) std::swap(a, b);  // the earlier group takes the later in
    for (const std::size_t c : alive) {
      if (c == a || c == b) continue;
      link[a][c] += link[b][c];
      link[c][a] = link[a][c];
    }
    link[a][a] += link[b][b] + 2.0 * link[a][b];
    groups[a].insert(groups[a].end(), groups[b].begin(), groups[b].end());
    std::sort(groups[a].begin(), groups[a].end());
    alive.erase(std::find(alive.begin(), alive.end(), b));
    for (const std::size_t c : alive) {
      if (c == a) continue;
      if (likest[c] == a || likest[c] == b) find_likest(c);
      else if (mean(c, a) > mean(c, likest[c])) likest[c] = a;
    }
    find_likest(a);
  }
  std::vector<Group> out;
  for (const std::size_t a : alive) {
    const auto size = static_cast<double>(groups[a].size());
    // The mean likeness of its pairs of strokes (each stroke is alike itself).
    const bool alike = size < 2.0 || (link[a][a] - size) / (size * (size - 1.0)) >= same;
    out.push_back({std::move(groups[a]), alike});
  }
  return out;
}

}  // namespace

void name_toms_by_sound(std::span<std::pair<std::uint64_t, Classification>> classified,
                        std::span<const classify::StrokeSpectrum> spectra, bool isolated_stem) {
  // Kits tune their toms differently; within one song the drums keep their
  // order, so the strokes group into drums by how they sound, and the drums
  // are named by their pitch from the lowest up: the lowest the low tom, the
  // highest the high tom, any between the mid tom.
  std::vector<PieceConfidence*> toms, silent;
  std::vector<Spectrum> unit;
  for (std::size_t k = 0; k < classified.size() && k < spectra.size(); ++k) {
    Classification& c = classified[k].second;
    for (std::size_t i = 0; i < c.count; ++i) {
      if (!is_tom(c.items[i].piece)) continue;
      const auto u = unit_spectrum(spectra[k]);
      if (!u) {
        silent.push_back(&c.items[i]);
        continue;
      }
      unit.push_back(*u);
      toms.push_back(&c.items[i]);
    }
  }
  // Grouping costs the cube of the strokes: a song with very many groups a
  // fixed scatter of them (no stride, which a repeated figure would alias),
  // and each of the others joins the group whose strokes it is likest to on
  // average.
  std::vector<std::size_t> chosen(unit.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = i;
  if (chosen.size() > kMostGrouped) {
    const auto scatter = [](std::size_t i) { return (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL) >> 17; };
    std::nth_element(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(kMostGrouped), chosen.end(),
                     [&](std::size_t x, std::size_t y) { return scatter(x) < scatter(y); });
    chosen.resize(kMostGrouped);
    std::sort(chosen.begin(), chosen.end());
  }
  std::vector<Spectrum> sample;
  for (const std::size_t i : chosen) sample.push_back(unit[i]);
  std::vector<Group> groups = group_strokes(sample, isolated_stem ? kSameDrumStem : kSameDrum);
  if (chosen.size() < unit.size()) {
    std::vector<Spectrum> centre(groups.size());  // the mean of the grouped strokes
    std::vector<bool> grouped(unit.size(), false);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (std::size_t& i : groups[g].strokes) {
        i = chosen[i];
        grouped[i] = true;
        for (std::size_t j = 0; j < centre[g].size(); ++j) centre[g][j] += unit[i][j];
      }
      for (float& v : centre[g]) v /= static_cast<float>(groups[g].strokes.size());
    }
    for (std::size_t i = 0; i < unit.size(); ++i) {
      if (grouped[i]) continue;
      std::size_t best = 0;
      double best_dot = -1.0;
      for (std::size_t g = 0; g < groups.size(); ++g) {
        const double dot = likeness(unit[i], centre[g]);
        if (dot > best_dot) best_dot = dot, best = g;
      }
      groups[best].strokes.push_back(i);
    }
  }
  // Strokes of drums each played too seldom to be told by their likes keep
  // the names of their own pitches, and so do those of one drum. A group of
  // kDrumStrokes is a drum even when its strokes vary (as under the notes that
  // sound with them): named by their own pitches, a middle drum's strokes
  // would take the bands of some other kit's toms.
  std::erase_if(groups, [](const Group& g) { return !g.alike && g.strokes.size() < kDrumStrokes; });
  if (groups.size() < 2) return;
  Spectrum all{};
  for (const Spectrum& u : unit)
    for (std::size_t j = 0; j < all.size(); ++j) all[j] += u[j];
  std::vector<std::pair<float, std::size_t>> pitch;  // Hz, group
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // The mean spectrum of its strokes, of the others', and what sounds in
    // its strokes and not in the others'.
    Spectrum own{}, rest{}, own_only{};
    for (const std::size_t i : groups[g].strokes)
      for (std::size_t j = 0; j < own.size(); ++j) own[j] += unit[i][j];
    const auto here = static_cast<float>(groups[g].strokes.size());
    const auto others = static_cast<float>(unit.size() - groups[g].strokes.size());
    for (std::size_t j = 0; j < own.size(); ++j) {
      rest[j] = (all[j] - own[j]) / others;
      own[j] /= here;
      own_only[j] = std::max(own[j] - rest[j], 0.0F);
    }
    pitch.emplace_back(
        isolated_stem ? louder_peak_hz(own, rest) : classify::spectrum_pitch(own_only, kFundamental), g);
  }
  std::stable_sort(pitch.begin(), pitch.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t rank = 0; rank < pitch.size(); ++rank) {
    const DrumKitPiece piece = rank == 0                  ? DrumKitPiece::low_tom
                               : rank + 1 == pitch.size() ? DrumKitPiece::high_tom
                                                          : DrumKitPiece::mid_tom;
    for (const std::size_t i : groups[pitch[rank].second].strokes) toms[i]->piece = piece;
  }
  // A stroke without a sound there counts as the lowest.
  for (PieceConfidence* p : silent) p->piece = DrumKitPiece::low_tom;
}

void name_metal_by_neighbours(std::span<std::pair<std::uint64_t, Classification>> classified,
                              std::span<const candidate::Probabilities> probabilities, std::uint32_t sample_rate) {
  enum class Metal : std::uint8_t { none, hat, ride };
  const auto metal_of = [](const Classification& c) {
    for (const PieceConfidence& p : c.pieces()) {
      if (is_hat(p.piece)) return Metal::hat;
      if (p.piece == DrumKitPiece::ride) return Metal::ride;
    }
    return Metal::none;
  };
  const auto is_open = [](const Classification& c) {
    return names_any(c, [](DrumKitPiece x) { return x == DrumKitPiece::open_hat; });
  };
  std::vector<Metal> metal(classified.size());
  std::vector<bool> open(classified.size());
  for (std::size_t i = 0; i < classified.size(); ++i) {
    metal[i] = metal_of(classified[i].second);
    open[i] = is_open(classified[i].second);
  }
  const std::uint64_t reach = classify::frames_for_ms(kNeighbourMs, sample_rate);
  const std::uint64_t apart = classify::frames_for_ms(kFlamMs, sample_rate);
  const auto has_drum = [](const Classification& c) { return names_any(c, is_drum); };
  // The song's usual time between hi-hat strokes.
  std::vector<std::uint64_t> hat_gaps;
  for (std::size_t i = 0, last = classified.size(); i < classified.size(); ++i) {
    if (metal[i] != Metal::hat) continue;
    if (last < classified.size() && classified[i].first >= classified[last].first + apart)
      hat_gaps.push_back(classified[i].first - classified[last].first);
    last = i;
  }
  std::uint64_t usual_gap = 0;
  if (!hat_gaps.empty()) {
    const auto mid = hat_gaps.begin() + static_cast<std::ptrdiff_t>(hat_gaps.size() / 2);
    std::nth_element(hat_gaps.begin(), mid, hat_gaps.end());
    usual_gap = *mid;
  }
  for (std::size_t i = 0; i < classified.size() && i < probabilities.size(); ++i) {
    const std::uint64_t n = classified[i].first;
    Metal before = Metal::none, after = Metal::none;
    bool opened_before = false, opened_after = false;
    // Whether a drum is struck between the stroke and its metal neighbour (or
    // the reach, where it has none), and how far that neighbour is.
    bool any_before = false, any_after = false;
    std::uint64_t gap_before = reach + 1, gap_after = reach + 1;
    for (std::size_t j = i; j-- > 0 && classified[j].first + reach >= n;) {
      if (metal[j] != Metal::none && classified[j].first + apart <= n) {
        before = metal[j];
        opened_before = open[j];
        gap_before = n - classified[j].first;
        break;
      }
      if (classified[j].first + apart <= n) any_before = any_before || has_drum(classified[j].second);
    }
    for (std::size_t j = i + 1; j < classified.size() && classified[j].first <= n + reach; ++j) {
      if (metal[j] != Metal::none && classified[j].first >= n + apart) {
        after = metal[j];
        opened_after = open[j];
        gap_after = classified[j].first - n;
        break;
      }
      if (classified[j].first >= n + apart) any_after = any_after || has_drum(classified[j].second);
    }
    const bool drums_before = any_before && 2 * gap_before >= 3 * usual_gap;
    const bool drums_after = any_after && 2 * gap_after >= 3 * usual_gap;
    Classification& c = classified[i].second;
    const candidate::Probabilities& p = probabilities[i];
    // The hands play drums between hi-hat strokes that sound with a drum,
    // further apart than the song's hats usually are: the hat keeps time
    // under them with the foot.
    const bool may_be_foot = metal[i] == Metal::hat && !open[i];
    // Named by its neighbours, the foot is as sure as the stroke is a closed hat.
    const float foot_hat = std::min(1.0F, p.closed_hat + p.pedal_hat);
    const auto to_foot = [&c, foot_hat] {
      for (std::size_t k = 0; k < c.count; ++k)
        if (c.items[k].piece == DrumKitPiece::closed_hat) c.items[k] = {DrumKitPiece::pedal_hat, foot_hat};
    };
    if (may_be_foot && usual_gap > 0 && drums_before && drums_after && has_drum(c)) {
      to_foot();
      continue;
    }
    // The stick opens the hat on the off-beats and the foot closes it
    // between them: a closed hat between two open ones is the foot's, and a
    // drum struck between them without metal has the foot's hat under it.
    if (metal[i] == Metal::none && opened_before && opened_after && has_drum(c) && c.count < c.items.size()) {
      c.push(DrumKitPiece::pedal_hat, foot_hat);
      continue;
    }
    if (before != after || before == Metal::none) continue;
    if (may_be_foot && opened_before && opened_after) {
      to_foot();
      continue;
    }
    // The foot's chick with a ride stroke is no stick on the hat.
    if (names_any(c, [](DrumKitPiece x) { return x == DrumKitPiece::pedal_hat; }))
      continue;
    for (std::size_t k = 0; k < c.count; ++k) {
      PieceConfidence& x = c.items[k];
      if (before == Metal::hat && x.piece == DrumKitPiece::ride && p.closed_hat + p.open_hat >= p.ride)
        x = p.open_hat >= p.closed_hat ? PieceConfidence{DrumKitPiece::open_hat, p.open_hat}
                                       : PieceConfidence{DrumKitPiece::closed_hat, p.closed_hat};
      else if (before == Metal::hat && x.piece == DrumKitPiece::ride && p.open_hat >= kOpenShare * p.ride)
        x = {DrumKitPiece::open_hat, p.open_hat};  // an open hat's long ring sounds much like a ride's
      else if (before == Metal::ride && x.piece == DrumKitPiece::ride && p.closed_hat + p.pedal_hat >= kHatUnderRide &&
               c.count < c.items.size()) {
        c.push(DrumKitPiece::pedal_hat, p.pedal_hat);
        break;
      } else if (before == Metal::ride && x.piece == DrumKitPiece::open_hat)
        x = {DrumKitPiece::ride, p.ride};
      else if (before == Metal::ride && x.piece == DrumKitPiece::closed_hat && p.pedal_hat >= kFootShare * p.closed_hat) {
        // The stick keeps riding; what sounds like a closed hat is the foot.
        const float no_stick = 1.0F - p.closed_hat - p.open_hat - p.ride - p.crash;
        if (p.ride >= no_stick && c.count < c.items.size()) {
          x = {DrumKitPiece::ride, p.ride};
          c.push(DrumKitPiece::pedal_hat, p.pedal_hat);
        } else {
          x = {DrumKitPiece::pedal_hat, p.pedal_hat};
        }
        break;
      } else if (before == Metal::ride && x.piece == DrumKitPiece::closed_hat && p.ride >= kRideShare * p.closed_hat) {
        x = {DrumKitPiece::ride, p.ride};  // the stick keeps riding
      }
    }
  }
}

namespace {

// A tom is heard until the next stroke on a drum: a hat or cymbal struck over
// its ring, or a candidate that is no hit, leaves its low end alone.
std::vector<classify::StrokeSpectrum> tom_spectra(std::span<const float> mono, std::uint32_t sample_rate,
                                                  std::span<const std::pair<std::uint64_t, Classification>> classified) {
  std::vector<classify::StrokeSpectrum> spectra(classified.size());
  std::size_t until = mono.size();
  for (std::size_t i = classified.size(); i-- > 0;) {
    const std::size_t onset = onset_sample(mono, classified[i].first);
    if (names_any(classified[i].second, is_tom))
      spectra[i] = classify::stroke_spectrum(mono, onset, until, sample_rate);
    if (names_any(classified[i].second, is_drum)) until = onset;
  }
  return spectra;
}

// The doubted toms that stand apart from the sure strokes and sound like one
// of the song's sure toms (a bass note rings with its own pitch and
// partials) join `classified`, in order.
void keep_like_toms(std::span<const float> mono, std::uint32_t sample_rate,
                    std::vector<std::pair<std::uint64_t, Classification>>& classified,
                    std::vector<candidate::Probabilities>& named,
                    std::span<const std::pair<std::uint64_t, Classification>> doubted,
                    std::span<const candidate::Probabilities> doubted_named) {
  const std::vector<classify::StrokeSpectrum> spectra = tom_spectra(mono, sample_rate, classified);
  std::vector<Spectrum> sure;
  for (std::size_t i = 0; i < classified.size(); ++i)
    if (names_any(classified[i].second, is_tom))
      if (const auto u = unit_spectrum(spectra[i])) sure.push_back(*u);
  if (sure.empty()) return;
  const std::uint64_t apart = classify::frames_for_ms(kDoubtedApartMs, sample_rate);
  const std::uint64_t within = classify::frames_for_ms(kDoubtedWithinMs, sample_rate);
  std::vector<std::size_t> kept;
  for (std::size_t d = 0; d < doubted.size(); ++d) {
    const std::uint64_t n = doubted[d].first;
    const auto next = std::ranges::lower_bound(classified, n, {}, &std::pair<std::uint64_t, Classification>::first);
    if (next != classified.end() && next->first <= n + apart) continue;
    if (next != classified.begin() && std::prev(next)->first + apart >= n) continue;
    if (next == classified.end() || next == classified.begin() || next->first > n + within ||
        std::prev(next)->first + within < n)
      continue;
    // Heard until the next sure stroke, as a sure tom would be.
    const auto u = unit_spectrum(
        classify::stroke_spectrum(mono, onset_sample(mono, n), onset_sample(mono, next->first), sample_rate));
    if (!u) continue;
    double likest = 0.0;
    for (const Spectrum& t : sure) likest = std::max(likest, likeness(t, *u));
    if (likest >= kDoubtedLike) kept.push_back(d);
  }
  if (kept.empty()) return;
  std::vector<std::pair<std::uint64_t, Classification>> merged;
  std::vector<candidate::Probabilities> merged_named;
  merged.reserve(classified.size() + kept.size());
  merged_named.reserve(classified.size() + kept.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i <= classified.size(); ++i) {
    for (; k < kept.size() && (i == classified.size() || doubted[kept[k]].first < classified[i].first); ++k) {
      merged.push_back(doubted[kept[k]]);
      merged_named.push_back(doubted_named[kept[k]]);
    }
    if (i == classified.size()) break;
    merged.push_back(std::move(classified[i]));
    merged_named.push_back(named[i]);
  }
  classified = std::move(merged);
  named = std::move(merged_named);
}

// Under accompaniment, toms with no other piece of the kit struck within
// kTomsAloneMs are dropped: where the drums rest, a bass line's notes are
// heard as toms, and a fill is rarely longer than a bar without a kick, a
// snare or a cymbal on either side of it.
void drop_toms_alone(std::vector<std::pair<std::uint64_t, Classification>>& classified,
                     std::vector<candidate::Probabilities>& named, std::uint32_t sample_rate) {
  const std::uint64_t reach = classify::frames_for_ms(kTomsAloneMs, sample_rate);
  const auto only_toms = [](const Classification& c) {
    return std::ranges::all_of(c.pieces(), [](const PieceConfidence& p) { return is_tom(p.piece); });
  };
  std::vector<std::uint64_t> others;
  for (const auto& [n, c] : classified)
    if (!only_toms(c)) others.push_back(n);
  std::size_t out = 0;
  for (std::size_t i = 0; i < classified.size(); ++i) {
    const std::uint64_t n = classified[i].first;
    if (only_toms(classified[i].second)) {
      const auto next = std::ranges::lower_bound(others, n);
      const bool near = (next != others.end() && *next <= n + reach) ||
                        (next != others.begin() && *std::prev(next) + reach >= n);
      if (!near) continue;
    }
    if (out != i) {
      classified[out] = std::move(classified[i]);
      named[out] = named[i];
    }
    ++out;
  }
  classified.resize(out);
  named.resize(out);
}

// Within this of a mix's candidate the hits its own measures are sure of say
// whether a drummer plays there.
constexpr double kPlayingMs = 2000.0;
// Sure hits there for the relative decision to take half.
constexpr float kPlayingHits = 8.0F;

// A mix's hit decision moves toward the one that reads the relative measures
// as far as a drummer plays around the candidate: against the song's typical
// stroke a dull tom is a hit, but where the drums rest that stroke is a note.
void blend_relative_hits(std::span<const Candidate> candidates, std::span<const candidate::Features> measures,
                         std::span<candidate::Probabilities> probabilities, std::uint32_t sample_rate) {
  const std::uint64_t reach = classify::frames_for_ms(kPlayingMs, sample_rate);
  std::vector<std::uint64_t> sure;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (!candidates[i].context.isolated_stem && probabilities[i].hit >= 0.5F) sure.push_back(candidates[i].frame);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].context.isolated_stem) continue;
    const std::uint64_t n = candidates[i].frame;
    const auto from = std::ranges::lower_bound(sure, num::saturating_sub(n, reach));
    const auto to = std::ranges::upper_bound(sure, num::saturating_add(n, reach));
    const auto near = static_cast<float>(to - from);
    const float w = near / (near + kPlayingHits);
    probabilities[i].hit = w * candidate::relative_hit(measures[i]) + (1.0F - w) * probabilities[i].hit;
  }
}

}  // namespace

Decided decide_candidates(std::span<const float> mono, std::span<const FrameFeatures> frames, std::uint32_t sample_rate,
                          float sensitivity, const OnsetOptions& options, std::span<const BandProfile> profiles) {
  Decided out;
  std::vector<Candidate>& candidates = out.candidates;
  candidates = find_candidates(frames, sample_rate, sensitivity, options);
  std::vector<candidate::Features>& measures = out.measures;
  std::vector<candidate::Probabilities>& probabilities = out.probabilities;
  std::vector<std::uint64_t> at;
  measures.reserve(candidates.size());
  probabilities.reserve(candidates.size());
  at.reserve(candidates.size());
  for (const Candidate& c : candidates) {
    measures.push_back(candidate::features(frames, c.frame, c.context, sample_rate));
    at.push_back(c.frame);
  }
  if (!candidates.empty() && candidates.front().frame == 0)
    if (auto x = first_frame_measures(mono, sample_rate, sensitivity, options)) measures.front() = *x;
  candidate::relate_to_song(measures);
  const float song = candidate::song_weight(measures);
  for (std::size_t i = 0; i < candidates.size(); ++i)
    probabilities.push_back(candidate::probabilities(measures[i], candidates[i].context.isolated_stem, song));
  blend_relative_hits(candidates, measures, probabilities, sample_rate);
  if (profiles.size() == frames.size() && !profiles.empty()) {
    std::vector<likeness::Descriptor> descriptors;
    descriptors.reserve(candidates.size());
    for (const Candidate& c : candidates) descriptors.push_back(likeness::describe(profiles, c.frame, sample_rate));
    probabilities = likeness::smoothed(probabilities, descriptors, at, sample_rate);
  }
  return out;
}

std::vector<drum_score::DrumScoreEvent> detect_hits(std::span<const float> mono, std::span<const FrameFeatures> frames,
                                                    std::uint32_t sample_rate, float sensitivity,
                                                    const OnsetOptions& options, std::span<const BandProfile> profiles) {
  return hits_of(mono, frames, sample_rate, options,
                 decide_candidates(mono, frames, sample_rate, sensitivity, options, profiles));
}

std::vector<drum_score::DrumScoreEvent> hits_of(std::span<const float> mono, std::span<const FrameFeatures> frames,
                                                std::uint32_t sample_rate, const OnsetOptions& options,
                                                const Decided& decided) {
  const std::vector<Candidate>& candidates = decided.candidates;
  const std::vector<candidate::Probabilities>& probabilities = decided.probabilities;
  std::vector<std::pair<std::uint64_t, Classification>> classified;
  std::vector<candidate::Probabilities> named;  // those of the strokes in `classified`
  std::vector<std::pair<std::uint64_t, Classification>> doubted;  // toms the hit decision doubts
  std::vector<candidate::Probabilities> doubted_named;
  classified.reserve(candidates.size());
  named.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const candidate::Probabilities& p = probabilities[i];
    // No drum hit at all: a ringing drum's beating, an echo of the last hit or,
    // in a mix, a pitched note. Under accompaniment a tom's ring sounds much
    // like a bass note; one the decisions find a tom is kept if it sounds like
    // the song's sure toms.
    const bool doubt = !options.isolated_stem && p.hit >= kDoubtedHit && p.tom >= kDoubtedTom;
    if (p.hit < 0.5F && !doubt) continue;
    const std::uint64_t n = candidates[i].frame;
    const DrumKitPiece tom = classify::tom_for_pitch(classify::tom_pitch(frames, n, sample_rate));
    Classification c = classify::name_pieces(p, tom);
    if (p.hit >= 0.5F) {
      classified.emplace_back(n, c);
      named.push_back(p);
    } else if (names_any(c, is_tom)) {
      doubted.emplace_back(n, c);
      doubted_named.push_back(p);
    }
  }
  if (!doubted.empty()) keep_like_toms(mono, sample_rate, classified, named, doubted, doubted_named);
  if (!options.isolated_stem) drop_toms_alone(classified, named, sample_rate);
  name_toms_by_sound(classified, tom_spectra(mono, sample_rate, classified), options.isolated_stem);
  name_metal_by_neighbours(classified, named, sample_rate);
  return emit_hits(mono, frames, sample_rate, classified, options);
}

std::vector<drum_score::DrumScoreEvent> emit_hits(std::span<const float> mono, std::span<const FrameFeatures> frames,
                                                  std::uint32_t sample_rate,
                                                  std::span<const std::pair<std::uint64_t, Classification>> classified,
                                                  const OnsetOptions& options) {
  std::vector<drum_score::DrumScoreEvent> hits;
  float norm = 0.0F;
  for (const FrameFeatures& f : frames) norm = num::max_ignore_nan(norm, f.time_rms);
  norm = num::max_ignore_nan(norm, kEps);

  const std::uint64_t m = options.min_spacing_ms;
  const auto source = options.isolated_stem ? drum_score::DrumEventSource::drum_stem : drum_score::DrumEventSource::audio;
  std::array<std::optional<std::uint64_t>, drum_score::kPieceCount> last_start{};
  for (const auto& [n, found] : classified) {
    const std::uint64_t t = onset_time_ms(mono, n, sample_rate);
    for (const PieceConfidence& pc : found.pieces()) {
      const auto index = static_cast<std::size_t>(pc.piece);
      const PieceRule& rule = kRules[index];
      if (last_start[index] && num::saturating_sub(t, *last_start[index]) < std::max(m, rule.spacing_ms)) continue;
      last_start[index] = t;

      const FrameFeatures& f = frames[n];
      const float v = std::sqrt((0.65F * rule.velocity_measure(f) + 0.55F * f.time_rms) / norm);
      const auto velocity = num::round_to<std::uint8_t>(num::min_ignore_nan(1.0F, v) * 96.0F + 30.0F);
      drum_score::DrumScoreEvent hit;
      hit.id = base_core::text::fill("detected-{}-{}", t, static_cast<unsigned>(rule.note));
      hit.timestampMs = t;
      hit.durationMs = classify::hit_length_ms(pc.piece, frames, n, sample_rate);
      hit.piece = pc.piece;
      hit.articulation = classify::articulation(pc.piece, velocity, frames, n, sample_rate);
      hit.velocity = velocity;
      hit.confidence = num::clamp_pass_nan(pc.confidence, 0.22F, 0.98F);
      hit.source = source;
      hits.push_back(std::move(hit));
    }
  }
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    if (a.timestampMs != b.timestampMs) return a.timestampMs < b.timestampMs;
    return a.piece < b.piece;
  });
  return hits;
}

}  // namespace onset_core::events
