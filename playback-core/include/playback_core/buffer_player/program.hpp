#pragma once
// The render program that the device callback runs: tracks mixed frame by
// frame through smoothed gains, the master gain, loop-edge fades, transport
// fades, a hard limit and the practice speed. Voice tracks (hits, clicks)
// sound at the output rate at any speed; audio tracks are time-stretched
// with their pitch kept when asked. Built on the output worker, where
// everything that allocates or fails happens; rendering allocates nothing,
// frees nothing, locks nothing and never waits.

#include <atomic>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "device_core/output.hpp"
#include "fx_core/strip.hpp"
#include "fx_core/stretch/tempo.hpp"
#include "playback_core/buffer_player/mixing/live_track.hpp"
#include "playback_core/buffer_player/rendering/studio.hpp"
#include "playback_core/buffer_player/silence/gates.hpp"
#include "playback_core/buffer_player/silence_schedule/admission.hpp"
#include "playback_core/error.hpp"
#include "playback_core/mix_state.hpp"
#include "playback_core/player_track/direct.hpp"
#include "playback_core/player_track/voices.hpp"
#include "playback_core/track.hpp"
#include "sync_core/channel/owned/mailbox/consumer.hpp"

namespace playback_core::buffer_player {

using player_track::direct::PlayerTrack;
template <class T>
using Producer = sync_core::channel::owned::mailbox::MailboxProducer<T>;
template <class T>
using Consumer = sync_core::channel::owned::mailbox::MailboxConsumer<T>;

// Shared between the render call and the session that steers it.
struct TransportCell {
  static constexpr std::uint64_t kNoSeek = ~std::uint64_t{0};

  std::atomic<std::uint64_t> position{0};        // frames played, written by every render call
  std::atomic<std::uint64_t> seek_request{kNoSeek};
  std::atomic<std::uint8_t> ended{0};
  // Output frames rendered silent in a row since the last audible one
  // (saturating), so an owner can close the stream once the device holds
  // nothing but silence.
  std::atomic<std::uint64_t> quiet{0};

  // A target of all ones would read as "no request"; it is stored one lower.
  void request_seek(std::uint64_t frame) {
    seek_request.store(frame < kNoSeek - 1 ? frame : kNoSeek - 1, std::memory_order_release);
  }
  std::uint64_t played() const { return position.load(std::memory_order_acquire); }
  bool has_ended() const { return ended.load(std::memory_order_acquire) != 0; }
  std::uint64_t quiet_frames() const { return quiet.load(std::memory_order_acquire); }
};

// The pitch shift in semitones that cancels the practice speed's change of
// pitch, written by the playback thread, read once per render call: while it
// is not 0 the audio tracks are stretched with their pitch kept.
class PitchControl {
 public:
  void store(float semitones) { semitones_.store(semitones, std::memory_order_relaxed); }
  float load() const { return semitones_.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<float>::is_always_lock_free);
  std::atomic<float> semitones_{0.0F};
};

struct TrackGain {
  float current = 1.0F;
  float target = 1.0F;
  float coefficient = 1.0F;
  float step() {
    current = current + (target - current) * coefficient;
    return current;
  }
};

// One-pole smoothing with a 15 ms time constant at the output rate.
float gain_coefficient(std::uint32_t output_rate);

// A duration of a mix state in frames: at most `limit` seconds; one that is
// not a positive finite number is 0.
double seconds_as_frames(float seconds, double limit, double rate);

// New voice tracks for a running program, built off the audio thread: each
// takes the place of the voice track at its index, and what it replaced
// comes back in it to be freed by the poster.
struct VoiceSwap {
  struct Entry {
    std::size_t track = 0;
    PlayerTrack reader;
    player_track::voices::VoicePlayer player;
  };
  std::vector<Entry> entries;
};

// The audio tracks stretched to the practice tempo: content is fed at its
// own pace from a cursor of its own, ahead of what is heard, and the
// stretcher's output takes the place of reading the tracks at the speed.
struct StretchPath {
  enum class Mode : std::uint8_t { off, fading_in, on, fading_out };

  fx_core::stretch::TempoStretcher stretcher;
  Mode mode = Mode::off;
  std::uint64_t crossfade = 0;  // frames into a change of mode
  std::uint64_t crossfade_length = 1;
  double feed = 0.0;  // the next content frame to feed
  bool feed_ended = false;
  bool prime = true;  // start afresh from the heard position at the next pull
  std::vector<TrackGain> gains = {};  // per track, stepped per fed frame
  std::vector<float> interleaved = {};  // one block of fed frames
  std::vector<float> left = {}, right = {};  // one chunk of stretched frames
};

// The producer ends of a program's mailboxes, kept by the output session.
struct ProgramHandles {
  std::vector<Producer<fx_core::strip::TrackEffectsSettings>> effects_settings;  // one per effects unit
  std::optional<Producer<MixState>> mix_state;
  std::optional<Producer<VoiceSwap>> voice_swap;
  std::optional<Producer<fx_core::strip::MasterDynamicsSettings>> master_settings;
  std::uint32_t output_rate = 0;
  // With a studio mixer: one strip-settings producer per track and the bus's.
  std::vector<Producer<fx_core::studio::StripSettings>> strip_settings;
  std::optional<Producer<fx_core::studio::StudioBusSettings>> bus_settings;
  std::optional<sync_core::channel::owned::mailbox::LeaseProducer<rendering::studio::ProgramSwap>> program_swap;
  std::vector<sync_core::channel::owned::mailbox::LeaseProducer<rendering::studio::ProcessorSwap>> processors;
  std::optional<sync_core::channel::owned::mailbox::LeaseProducer<rendering::studio::ProcessorSwap>> bus_processor;
};

struct TrackEffectsInstallError {
  enum class Kind : std::uint8_t { SlotOutOfRange, RateOutOfRange, RejectedSetting };
  Kind kind = Kind::SlotOutOfRange;
  std::uint64_t index = 0;
  std::uint64_t slots = 0;
  std::uint32_t rate = 0;
  fx_core::strip::EffectsError setting;

  std::string to_string() const;
  bool operator==(const TrackEffectsInstallError&) const = default;
};

class RenderProgram {
 public:
  static constexpr std::size_t kMaxEffectsUnits = 64;
  static constexpr double kMaxRampSeconds = 0.1;
  static constexpr double kMaxFadeSeconds = 0.05;
  static constexpr double kMaxGlideSeconds = 1.0;
  // Frames go through the transport, the voices and the mix in chunks of this many.
  static constexpr std::size_t kChunkFrames = 512;
  // A change between reading the audio tracks and stretching them crossfades over 5 ms.
  static constexpr double kPathCrossfadeSeconds = 0.005;

  // The start frame is clamped to the last frame.
  static std::pair<RenderProgram, ProgramHandles> create(std::uint32_t output_rate, std::vector<PlayerTrack> tracks,
                                                         const MixState& first, std::uint64_t start_frame);

  // Fills min(left.size(), right.size()) frames.
  void render(std::span<float> left, std::span<float> right);
  void apply_mix_state(const MixState& state);

  const std::shared_ptr<TransportCell>& transport() const { return transport_; }
  std::uint64_t total_frames() const { return total_frames_; }
  double position() const { return position_; }
  // The speed now, and the one a glide is heading for.
  double speed() const { return speed_; }
  double speed_target() const { return speed_target_; }
  // The transport fade's gain now (0..1, before its smoothstep).
  double fade_gain() const { return fade_gain_; }
  double ramp() const { return ramp_; }
  bool playing() const { return playing_; }
  bool ended() const { return ended_; }
  std::span<const TrackGain> track_gains() const { return gains_; }
  const TrackGain& master_gain() const { return master_; }
  std::span<const PlayerTrack> tracks() const { return tracks_; }
  // Units exist for the first 64 tracks; an output rate the effects refuse leaves none.
  std::size_t effects_units() const { return effects_.size(); }
  bool has_effects(std::size_t track) const { return track < effects_.size() && effects_[track].has_value(); }
  const std::optional<fx_core::strip::TrackEffects>& effects(std::size_t track) const { return effects_[track]; }
  std::uint32_t output_rate() const { return output_rate_; }
  // Set by the first render call; a silence schedule is refused from then on.
  bool render_started() const { return render_started_; }
  std::span<const silence::gates::SilenceGate> gates() const { return gates_; }
  void replace_gate(std::size_t track, silence::gates::SilenceGate gate) { gates_[track] = std::move(gate); }
  // The master slot: when it holds a unit, its dynamics take the place of the hard limit.
  void install_master_dynamics(fx_core::strip::MasterDynamics unit) { master_unit_.emplace(std::move(unit)); }
  const std::optional<fx_core::strip::MasterDynamics>& master_dynamics() const { return master_unit_; }
  // Builds a studio mixer for the tracks and its settings mailboxes; the
  // frames are then rendered through it. Before the first render.
  std::expected<void, PlaybackError> attach_studio_mixer(ProgramHandles& handles);
  const std::optional<rendering::studio::StudioPath>& studio() const { return studio_; }
  // A replaceable track; refused (false) for an index beyond the tracks.
  bool install_live_track(mixing::live_track::LiveTrackSlot slot);
  const std::optional<mixing::live_track::LiveTrackSlot>& live_track() const { return live_; }
  // The stretcher for keeping the pitch; without one the audio tracks are
  // read at the speed (and sound pitched). Before the first render.
  std::expected<void, PlaybackError> attach_stretcher();
  // Per render call: whether the audio tracks keep their pitch at the
  // speed. Once stretching it goes on until the speed is back at 1.
  void keep_pitch(bool keep) { keep_pitch_ = keep; }
  bool stretching() const { return stretch_ && stretch_->mode != StretchPath::Mode::off; }
  const std::optional<StretchPath>& stretch_path() const { return stretch_; }
  const std::optional<player_track::voices::VoicePlayer>& voice_player(std::size_t track) const {
    return players_[track];
  }

 private:
  RenderProgram(std::uint32_t output_rate, std::vector<PlayerTrack> tracks, Consumer<MixState> mix_state);
  void init_transport(const MixState& first, std::uint32_t rate);
  void copy_regions(const MixState& state);
  bool loop_active() const;
  // Loop geometry for one render call; the regions change only between calls.
  struct Loop {
    bool active = false;
    double start = 0.0;
    double end = 0.0;  // min(loop end, total frames)
  };
  Loop loop_geometry() const;
  static void wrap_loop(const Loop& loop, double& position);
  float loop_envelope(const Loop& loop, double position) const;
  // End, skip and loop geometry for one render call.
  struct Geometry {
    Loop loop;
    std::uint32_t mode = EndMode::stop_at_end;
    double total = 0.0;
    double end = 0.0;  // where the material stops: the stop frame or the total
    bool skip_active = false;
    bool skip_to_loop = false;  // the skipped region reaches the loop end
    double skip_start = 0.0;
    double skip_stop = 0.0;  // min(skip end, total)
  };
  Geometry geometry() const;
  // An unknown mode stops at the end.
  std::uint32_t end_mode() const { return end_mode_.mode <= EndMode::wrap_at_end ? end_mode_.mode : EndMode::stop_at_end; }
  // The transport of one frame; false: the frame is silent and the position stays.
  bool enter_frame(const Geometry& g);
  static bool skip(const Geometry& g, double& position);
  static double read_position(const Geometry& g, double position);
  float envelope(const Geometry& g) const;
  bool audible() const { return playing_ && !ended_ && fade_gain_ > 0.0; }
  void seek_now(std::uint64_t frame);
  void request_seek(std::uint64_t frame);
  void take_voice_swap();
  // One chunk: transport, voices, stretched frames, mix. Returns the frames done.
  std::size_t render_chunk(std::span<float> left, std::span<float> right, const Geometry& g);
  std::size_t transport_chunk(std::size_t frames, const Geometry& g);
  void step_transport();
  void choose_path();
  // `count` stretched frames; a fresh start feeds from the heard position `first`.
  void pull_stretched(std::size_t count, double first, const Geometry& g);
  void feed_frame(const Geometry& g, float& left, float& right);

  std::optional<FrameRegion> loop_;
  std::optional<FrameRegion> skip_;
  EndMode end_mode_;
  std::vector<TrackGain> gains_;
  double speed_ = 1.0;
  double ramp_ = 0.0;
  double sample_rate_ = 1.0;
  TrackGain master_;
  bool playing_ = false;
  std::vector<PlayerTrack> tracks_;
  std::vector<std::optional<fx_core::strip::TrackEffects>> effects_;
  Consumer<MixState> mix_state_;
  std::vector<Consumer<fx_core::strip::TrackEffectsSettings>> effects_settings_;
  std::optional<Consumer<fx_core::strip::MasterDynamicsSettings>> master_settings_;
  std::shared_ptr<TransportCell> transport_;
  double position_ = 0.0;
  std::uint64_t total_frames_ = 0;
  std::uint32_t output_rate_ = 0;
  bool ended_ = false;
  std::vector<silence::gates::SilenceGate> gates_;
  bool render_started_ = false;
  std::optional<fx_core::strip::MasterDynamics> master_unit_;
  std::optional<rendering::studio::StudioPath> studio_;
  std::optional<mixing::live_track::LiveTrackSlot> live_;
  // Transport fades: the gain, its direction (+1 in, -1 out), a pause that
  // waits for its fade-out, and a seek performed once it has faded out.
  double fade_length_ = 0.0;  // frames; 0: no fades
  double fade_gain_ = 1.0;
  int fade_direction_ = 0;
  bool stop_after_fade_ = false;
  std::optional<std::uint64_t> deferred_seek_;
  // The next played frame did not follow from the one before (a seek, a
  // restart, new voices): the voice players find their place again.
  bool relocate_ = true;
  bool stalled_ = false;  // a paged live track's page was not resident: the call's rest is silent
  // A glide toward the target speed, a step per played frame.
  double speed_target_ = 1.0;
  double speed_step_ = 0.0;
  double glide_frames_ = 0.0;
  // One player per voice track (none for the others) and its chunk of output.
  std::vector<std::optional<player_track::voices::VoicePlayer>> players_;
  std::vector<std::vector<float>> voice_left_, voice_right_;
  std::optional<Consumer<VoiceSwap>> voice_swap_;
  bool has_audio_tracks_ = false;
  // The transport of one chunk: per frame the play position (NaN: silent),
  // the read position, the envelope and whether it jumped.
  std::vector<double> chunk_position_, chunk_read_;
  std::vector<float> chunk_envelope_;
  std::vector<std::uint8_t> chunk_jump_;
  std::optional<StretchPath> stretch_;
  bool keep_pitch_ = false;

  friend std::expected<void, TrackEffectsInstallError> install_track_effects(
      RenderProgram&, std::size_t, const fx_core::strip::TrackEffectsSettings&);
  void take_settings();
  void reset_effects();
  void update_live_track();
  void take_program_swap();
  // The live track in place when it is a paged reader in paged mode.
  player_track::pages::PagedTrack* paged_live() const;
  // Track k at read position p through its gate and effects unit; false: gated.
  bool track_frame(std::size_t k, double position, double p, float& left, float& right);
  float finish(float left, float right, float& out_right);
  void mix_frames(std::span<float> left, std::span<float> right);
  void mix_studio(std::span<float> left, std::span<float> right);
};

// The program and the pitch control that keeps a slowed or sped-up practice
// tempo in its key.
class StudioRenderer {
 public:
  // Attaches the program's stretcher; when it cannot be had, the audio
  // tracks play pitched at the speed.
  StudioRenderer(RenderProgram program, std::uint32_t output_rate);

  // Runs with flush-to-zero and denormals-are-zero, restored on return: the
  // gain smoothers and filters otherwise decay into denormals.
  void render(std::span<float> left, std::span<float> right);

  const std::shared_ptr<PitchControl>& pitch() const { return pitch_; }
  RenderProgram& program() { return program_; }
  const RenderProgram& program() const { return program_; }

 private:
  RenderProgram program_;
  std::shared_ptr<PitchControl> pitch_;
};

// What the factory reports back to the session that started it.
struct RendererReport {
  ProgramHandles handles;
  std::optional<PlaybackError> status;  // the first preparation failure
  std::shared_ptr<TransportCell> transport;
  std::uint64_t length = 0;  // frames; 0: nothing playable
  std::shared_ptr<PitchControl> pitch;
};

struct ReportSlot {
  std::mutex mutex;
  std::optional<RendererReport> report;
};

// The track list of a render request in one of five kinds; the engine's is Sources.
struct TrackInput {
  enum class Kind : std::uint8_t { ResampleBuffers, ResampleSources, Buffers, Sources, PreparedTracks };
  struct OwnedBuffer {
    std::optional<std::string> name;
    pcm_core::AudioBuffer buffer;
  };
  struct ReadyTrack {  // at the output rate
    std::vector<float> left;
    std::vector<float> right;
    std::optional<std::string> name;
  };

  Kind kind = Kind::Sources;
  std::vector<PlaybackTrack> sources;  // ResampleSources, Sources
  std::vector<OwnedBuffer> buffers;    // ResampleBuffers, Buffers
  std::vector<ReadyTrack> ready;       // PreparedTracks

  TrackInput() = default;
  TrackInput(std::vector<PlaybackTrack> tracks) : sources(std::move(tracks)) {}  // implicit: the engine's kind
  TrackInput(std::initializer_list<PlaybackTrack> tracks) : sources(tracks) {}
  static TrackInput of(Kind kind, std::vector<PlaybackTrack> tracks);
  static TrackInput of(Kind kind, std::vector<OwnedBuffer> buffers);
  static TrackInput of(std::vector<ReadyTrack> tracks);
};

// Replaces unit `index` with one built from the settings, before the first render.
std::expected<void, TrackEffectsInstallError> install_track_effects(RenderProgram& program, std::size_t index,
                                                                    const fx_core::strip::TrackEffectsSettings& settings);

struct RenderRequest {
  MixState mix;  // the first mix state
  TrackInput tracks;
  std::shared_ptr<ReportSlot> report;
  std::uint64_t start_frame = 0;
  std::optional<silence_schedule::admission::SilenceSchedule> silence;
  bool studio_mixer = false;  // the engine renders without one
  std::vector<fx_core::strip::TrackEffectsSettings> track_effects;  // entry i for unit i
};

// Each track in order; the first failure stops the list and is returned
// beside the tracks prepared before it.
std::pair<std::vector<PlayerTrack>, std::optional<PlaybackError>> prepare_tracks(TrackInput input,
                                                                                 std::uint32_t output_rate);

// Ready-made tracks taken as they are; nothing can fail.
std::vector<PlayerTrack> wrap_prepared_tracks(std::vector<TrackInput::ReadyTrack> tracks);

// The renderer factory, run once on the output worker for the negotiated spec.
std::expected<StudioRenderer, device_core::OutputError> build_render_program(device_core::StartupSender& startup,
                                                                             RenderRequest request,
                                                                             const device_core::OutputSpec& spec);

}  // namespace playback_core::buffer_player
