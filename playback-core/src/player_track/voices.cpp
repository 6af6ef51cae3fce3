/*
 * Mixes timed, overlapping voices into stereo blocks. The render call splits its positions into
 * runs that play on without a jump; a jump rebuilds the set of sounding voices from the event
 * list, and within a run voices are added as their starts are reached. Sounding voices fill the
 * front of a fixed array and are packed together as they end. The events must be sorted by start,
 * because they are found by binary search.
 */
#include "playback_core/player_track/voices.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base_core/num.hpp"

namespace playback_core::player_track::voices {

namespace num = base_core::num;

namespace {

class SilentVoices final : public VoiceSource {
 public:
  SilentVoices(std::uint64_t frames, std::uint32_t rate) : frames_(frames), rate_(rate) {}
  std::uint32_t sample_rate() const override { return rate_; }
  std::uint64_t frames() const override { return frames_; }
  std::span<const VoiceEvent> events() const override { return {}; }
  std::uint64_t longest() const override { return 0; }
  void enter(Voice&) const override {}
  void play(Voice&, std::span<float>, std::span<float>) const override {}
  std::expected<std::shared_ptr<const VoiceSource>, PlaybackError> at_rate(std::uint32_t rate) const override {
    // Rounded up so that no part of a frame is lost: 1000 frames at 44100 Hz become 1089 at 48000
    // Hz. Going through double first keeps the product from overflowing an integer.
    const double scaled = static_cast<double>(frames_) * rate / std::max<std::uint32_t>(rate_, 1);
    return std::make_shared<SilentVoices>(num::saturating_cast<std::uint64_t>(std::ceil(scaled)), rate);
  }

 private:
  std::uint64_t frames_;
  std::uint32_t rate_;
};

// The most events whose content spans [start, start + length × speed) overlap.
std::size_t most_at_once(std::span<const VoiceEvent> events, double speed) {
  // Sweeps over starts and ends in time order, keeping a running count. Spans 0–100, 50–150 and
  // 100–200 peak at 2, since the first ends just as the third starts.
  std::vector<std::pair<double, int>> edges;
  edges.reserve(2 * events.size());
  for (const auto& e : events) {
    const auto start = static_cast<double>(e.start);
    edges.emplace_back(start, 1);
    edges.emplace_back(start + static_cast<double>(e.length) * speed, -1);
  }
  std::sort(edges.begin(), edges.end());  // an end sorts before a start at the same frame
  std::size_t now = 0, most = 0;
  for (const auto& [at, step] : edges) {
    now = step > 0 ? now + 1 : now - 1;
    most = std::max(most, now);
  }
  return most;
}

}  // namespace

std::shared_ptr<const VoiceSource> silent_voices(std::uint64_t frames, std::uint32_t rate) {
  return std::make_shared<SilentVoices>(frames, rate);
}

// A higher speed stretches each event's content span and so raises the overlap, which is why room
// is measured at the top speed. A speed that is not finite counts as 2.0. The array is sized here
// and does not grow during rendering.
VoicePlayer VoicePlayer::create(std::shared_ptr<const VoiceSource> source, double max_speed) {
  VoicePlayer p;
  const double speed = num::is_finite(max_speed) ? std::clamp(max_speed, 0.25, 2.0) : 2.0;
  const std::size_t room = std::clamp<std::size_t>(most_at_once(source->events(), speed), 1, kMaxVoices);
  p.voices_.resize(room);
  p.source_ = std::move(source);
  return p;
}

void VoicePlayer::begin(std::size_t event, std::uint64_t offset, double speed) {
  if (count_ == voices_.size()) return;  // more at once than there is room for: not heard
  Voice& v = voices_[count_];
  v = Voice{static_cast<std::uint32_t>(event), offset, source_->length_at(event, speed), 0, 0.0F};
  // Already over at this offset: the slot is not counted, so the next voice overwrites it.
  if (v.offset >= v.length) return;
  source_->enter(v);
  ++count_;
}

// speed must be above zero, which render ensures. An event starting exactly at position lies
// before next_ and begins here with offset 0.
void VoicePlayer::locate(double position, double speed) {
  const auto events = source_->events();
  const auto by_start = [](const VoiceEvent& e, double p) { return static_cast<double>(e.start) < p; };
  const auto starts_after = [](double p, const VoiceEvent& e) { return p < static_cast<double>(e.start); };
  count_ = 0;
  next_ = static_cast<std::size_t>(std::upper_bound(events.begin(), events.end(), position, starts_after) - events.begin());
  // Events that start further back than this cannot still be sounding. With a longest voice of 100
  // frames at speed 2, position 1000 looks back to 800; an event starting at 900 is then (1000 −
  // 900) / 2 = 50 output frames in.
  const double reach = static_cast<double>(source_->longest()) * speed;
  const auto first = std::lower_bound(events.begin(), events.end(), position - reach, by_start) - events.begin();
  for (auto k = static_cast<std::size_t>(first); k < next_; ++k) {
    const double into = (position - static_cast<double>(events[k].start)) / speed;
    begin(k, num::saturating_cast<std::uint64_t>(std::floor(into)), speed);
  }
  located_ = true;
}

// Nothing here advances voice.offset, so the source's play has to; otherwise a voice would repeat
// itself and never end. kept never passes v, so packing in place overwrites no voice still to be
// played.
void VoicePlayer::play_until(std::size_t from, std::size_t to, std::span<float> left, std::span<float> right) {
  std::size_t kept = 0;
  for (std::size_t v = 0; v < count_; ++v) {
    Voice& voice = voices_[v];
    const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, voice.length - voice.offset));
    if (frames > 0) source_->play(voice, left.subspan(from, frames), right.subspan(from, frames));
    if (voice.offset < voice.length) voices_[kept++] = voice;  // in event order still
  }
  count_ = kept;
}

// Both outputs must hold at least as many frames as positions. A NaN position leaves its frame
// silent.
void VoicePlayer::render(std::span<const double> positions, std::span<const std::uint8_t> jumps, double speed,
                         std::span<float> left, std::span<float> right) {
  const std::size_t n = positions.size();
  std::fill_n(left.begin(), n, 0.0F);
  std::fill_n(right.begin(), n, 0.0F);
  // Written as a negation so that NaN is caught too.
  if (!(speed > 0.0) || !num::is_finite(speed)) speed = 1.0;
  const auto events = source_->events();
  for (std::size_t i = 0; i < n;) {
    if (std::isnan(positions[i])) {
      ++i;
      continue;
    }
    // A run of frames that play on from one another.
    std::size_t j = i + 1;
    while (j < n && !std::isnan(positions[j]) && jumps[j] == 0) ++j;
    // A silent gap alone does not cause this; voices carry on after it unless a jump is flagged.
    if (!located_ || jumps[i] != 0) locate(positions[i], speed);
    // Each voice sounds up to where the next one begins, so a voice that has
    // ended leaves its room before the next takes one; every frame still
    // sums its voices in event order.
    const auto run = positions.subspan(i, j - i);
    std::size_t at = i;
    while (next_ < events.size() && static_cast<double>(events[next_].start) <= run.back()) {
      // The first frame at or past the event's start: for positions 10, 12, 14 and a start of 13,
      // the voice begins on the third. The search relies on positions rising within a run.
      const auto first = std::lower_bound(run.begin(), run.end(), static_cast<double>(events[next_].start));
      const std::size_t begins = i + static_cast<std::size_t>(first - run.begin());
      play_until(at, begins, left, right);
      at = begins;
      begin(next_, 0, speed);
      ++next_;
    }
    play_until(at, j, left, right);
    i = j;
  }
  // Applied once to the finished sum, in double, rather than to each voice.
  if (const auto scale = source_->scale()) {
    for (std::size_t f = 0; f < n; ++f) {
      left[f] = static_cast<float>(static_cast<double>(left[f]) * *scale);
      right[f] = static_cast<float>(static_cast<double>(right[f]) * *scale);
    }
  }
}

}  // namespace playback_core::player_track::voices
