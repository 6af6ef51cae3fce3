#pragma once
// Voice tracks: hits and clicks placed on the content timeline, each played
// at the output rate whatever the practice speed, so that a hit is neither
// stretched, nor pitched, nor heard twice. The source is shared and
// read-only; a VoicePlayer follows one render program's transport.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "playback_core/error.hpp"

namespace playback_core::player_track::voices {

struct VoiceEvent {
  std::uint64_t start = 0;   // the content frame where it begins
  std::uint64_t length = 0;  // output frames, at the longest
};

// A sounding voice: its event, how far in, how long it lasts at the speed it
// began at, and the source's own state (a noise generator and its last value).
struct Voice {
  std::uint32_t event = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint32_t noise = 0;
  float previous = 0.0F;
};

class VoiceSource {
 public:
  virtual ~VoiceSource() = default;

  virtual std::uint32_t sample_rate() const = 0;
  // Content frames the track covers.
  virtual std::uint64_t frames() const = 0;
  // Sorted by start; at most 2^32 - 1.
  virtual std::span<const VoiceEvent> events() const = 0;
  // The longest event length.
  virtual std::uint64_t longest() const = 0;
  // Frames the voice of an event lasts when it begins at this speed; at most
  // the event's length.
  virtual std::uint64_t length_at(std::size_t event, double /*speed*/) const { return events()[event].length; }
  // The voice's state at its offset, on the audio thread: no allocation.
  virtual void enter(Voice& voice) const = 0;
  // Adds the voice's next left.size() frames into left and right (of equal
  // length) and advances it, on the audio thread.
  virtual void play(Voice& voice, std::span<float> left, std::span<float> right) const = 0;
  // A factor for the sum of all voices (in double precision), when not 1.
  virtual std::optional<double> scale() const { return std::nullopt; }
  // The same track for another output rate; off the audio thread.
  virtual std::expected<std::shared_ptr<const VoiceSource>, PlaybackError> at_rate(std::uint32_t rate) const = 0;
};

// No voices over a known length: a stand-in until the real track arrives.
std::shared_ptr<const VoiceSource> silent_voices(std::uint64_t frames, std::uint32_t rate);

class VoicePlayer {
 public:
  static constexpr std::size_t kMaxVoices = 4096;

  // Room for as many voices as can sound at once at `max_speed` (at most
  // kMaxVoices; a voice beyond that is not heard). Off the audio thread.
  static VoicePlayer create(std::shared_ptr<const VoiceSource> source, double max_speed = 2.0);

  // Overwrites left and right (at least positions.size() long) with the
  // voices at the content position of each output frame: NaN where the
  // transport holds (so do the voices), `jumps[i]` set where the position
  // did not simply play on from the frame before. At a jump (and the first
  // time) the voices that ring there are found again, each at its offset
  // for `speed`.
  void render(std::span<const double> positions, std::span<const std::uint8_t> jumps, double speed,
              std::span<float> left, std::span<float> right);

  // The next rendered frame finds its place afresh.
  void lose_place() { located_ = false; }

  const std::shared_ptr<const VoiceSource>& source() const { return source_; }
  std::size_t sounding() const { return count_; }
  std::size_t capacity() const { return voices_.size(); }

 private:
  // The voices that ring at the position.
  void locate(double position, double speed);
  void begin(std::size_t event, std::uint64_t offset, double speed);
  // Every sounding voice over frames [from, to); the ended ones leave.
  void play_until(std::size_t from, std::size_t to, std::span<float> left, std::span<float> right);

  std::shared_ptr<const VoiceSource> source_;
  std::vector<Voice> voices_;  // the first count_ sound, in event order
  std::size_t count_ = 0;
  std::size_t next_ = 0;  // the first event not yet begun
  bool located_ = false;
};

}  // namespace playback_core::player_track::voices
