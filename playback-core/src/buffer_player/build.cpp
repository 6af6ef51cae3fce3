/*
 * Turns a render request into a renderer ready for the audio callback: the tracks are prepared for
 * the output rate, a RenderProgram is built around them, and a silence schedule, track effects and
 * the studio mixer are then installed on it. Settings that can change later travel through
 * mailboxes, with the consumer kept in the program and the producer put into the handles. The
 * tables the chunk loop writes to are sized here, ahead of rendering. A failing item does not end
 * the build: the first such failure becomes the status in the report, and an error is returned
 * only when a startup announcement fails.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "base_core/num.hpp"
#include "playback_core/buffer_player/program.hpp"

namespace playback_core::buffer_player {

namespace num = base_core::num;
using sync_core::channel::owned::mailbox::ReturnMailbox;

// NaN, infinity, zero and negative lengths all give 0 frames; anything longer than the limit is
// cut to it before the rate is applied. With a limit above it, half a second at 48000 Hz gives
// 24000 frames.
double seconds_as_frames(float seconds, double limit, double rate) {
  const double s = seconds;
  return num::is_finite(s) && s > 0.0 ? std::min(s, limit) * rate : 0.0;
}

// Coefficient of a one-pole smoother with a time constant of 15 ms. At 48000 Hz tau is 720 frames,
// which gives 1 - exp(-1/720), about 0.0014 per frame. A rate of 0 counts as 1.
float gain_coefficient(std::uint32_t output_rate) {
  const float tau = static_cast<float>(output_rate < 1 ? 1 : output_rate) * 0.015F;
  if (tau <= 0x1p-23F) return 1.0F;
  return 1.0F - std::exp(-1.0F / tau);
}

// Only stores its arguments; create sets the length, the gains and the transport before it hands
// the program out.
RenderProgram::RenderProgram(std::uint32_t output_rate, std::vector<PlayerTrack> tracks, Consumer<MixState> mix_state)
    : tracks_(std::move(tracks)), mix_state_(std::move(mix_state)), output_rate_(output_rate) {}

std::pair<RenderProgram, ProgramHandles> RenderProgram::create(std::uint32_t output_rate,
                                                               std::vector<PlayerTrack> tracks, const MixState& first,
                                                               std::uint64_t start_frame) {
  auto [mix_producer, mix_consumer] = ReturnMailbox<MixState>::create();
  RenderProgram program(output_rate, std::move(tracks), std::move(mix_consumer));
  ProgramHandles handles;
  handles.output_rate = output_rate;

  // Measured on the program's own list, because `tracks` has been moved from by now.
  program.total_frames_ = player_track::direct::track_frames_max(program.tracks_);
  // The start is held on a playable frame: with 1000 frames in total, 5000 becomes 999, and
  // without content it becomes 0.
  const std::uint64_t last = program.total_frames_ > 0 ? program.total_frames_ - 1 : 0;
  if (start_frame > last) start_frame = last;
  // Needs tracks_ in place, since it makes one gain per track.
  program.init_transport(first, output_rate);

  handles.mix_state.emplace(std::move(mix_producer));
  auto [master_producer, master_consumer] = ReturnMailbox<fx_core::strip::MasterDynamicsSettings>::create();
  handles.master_settings.emplace(std::move(master_producer));
  program.master_settings_.emplace(std::move(master_consumer));

  // Tracks beyond kMaxEffectsUnits get neither a unit nor a settings mailbox; track_frame compares
  // its index with the unit count and plays them without effects.
  const std::size_t units = std::min(program.tracks_.size(), kMaxEffectsUnits);
  program.effects_.reserve(units);
  program.effects_settings_.reserve(units);
  handles.effects_settings.reserve(units);
  for (std::size_t k = 0; k < units; ++k) {
    // The defaults leave a unit idle; an output rate the effects refuse leaves the track without one.
    auto unit = fx_core::strip::TrackEffects::create(fx_core::strip::TrackEffectsSettings{},
                                                      static_cast<float>(output_rate));
    if (unit) program.effects_.emplace_back(std::move(*unit));
    else program.effects_.emplace_back(std::nullopt);
    // The mailbox is made even when the unit was refused, so that index k means the same track in
    // the units, the consumers and the handles.
    auto [p, c] = ReturnMailbox<fx_core::strip::TrackEffectsSettings>::create();
    handles.effects_settings.push_back(std::move(p));
    program.effects_settings_.push_back(std::move(c));
  }

  // These three lists run parallel to tracks_. Only a voice track gets a player and chunk buffers,
  // so an empty players_[k] is how the mixer knows that it has to read the track itself.
  program.players_.resize(program.tracks_.size());
  program.voice_left_.resize(program.tracks_.size());
  program.voice_right_.resize(program.tracks_.size());
  for (std::size_t k = 0; k < program.tracks_.size(); ++k) {
    const auto& t = program.tracks_[k];
    if (t.kind() != PlayerTrack::Kind::Voices) {
      program.has_audio_tracks_ = true;
      continue;
    }
    program.players_[k].emplace(player_track::voices::VoicePlayer::create(t.voice_source()));
    program.voice_left_[k].assign(kChunkFrames, 0.0F);
    program.voice_right_[k].assign(kChunkFrames, 0.0F);
  }
  // Per-frame tables filled by transport_chunk. render_chunk asks for at most kChunkFrames at a
  // time, so they keep this size while rendering.
  program.chunk_position_.assign(kChunkFrames, 0.0);
  program.chunk_read_.assign(kChunkFrames, 0.0);
  program.chunk_envelope_.assign(kChunkFrames, 0.0F);
  program.chunk_jump_.assign(kChunkFrames, 0);
  auto [swap_producer, swap_consumer] = ReturnMailbox<VoiceSwap>::create();
  handles.voice_swap.emplace(std::move(swap_producer));
  program.voice_swap_.emplace(std::move(swap_consumer));

  program.transport_ = std::make_shared<TransportCell>();
  // Stored at once, so that the start frame can be read before the first render call. Relaxed
  // order is enough, as no other thread holds the cell yet.
  program.transport_->position.store(start_frame, std::memory_order_relaxed);
  program.position_ = static_cast<double>(start_frame);
  program.ended_ = false;
  // track_frame indexes the gates by track without a check, so each track needs one even when
  // there is no silence schedule.
  program.gates_ = silence::gates::build_empty_gates(program.tracks_.size());
  program.render_started_ = false;
  return {std::move(program), std::move(handles)};
}

// Regions are taken over as given. loop_active and geometry compare them with the current length
// on every call, so a track swap that changes the length needs no new mix state.
void RenderProgram::copy_regions(const MixState& state) {
  loop_ = state.loop_frames;
  skip_ = state.skip_frames;
  end_mode_ = state.end_mode;
}

// Starts in a settled state: gains stand on their targets and no glide or fade is under way, so
// playback begins at full level. Later changes go through apply_mix_state, which moves the running
// state instead.
void RenderProgram::init_transport(const MixState& first, std::uint32_t rate) {
  const std::uint32_t r = rate == 0 ? 1 : rate;
  const float c = gain_coefficient(r);
  // Tracks without an entry in the mix state keep a gain of 1; surplus entries are ignored.
  gains_.assign(tracks_.size(), TrackGain{1.0F, 1.0F, c});
  for (std::size_t k = 0; k < gains_.size() && k < first.track_gains.size(); ++k) {
    const float g = first.track_gains[k];
    // Finite gains are held in 0 to 4, so 6 becomes 4 and -1 becomes 0, while NaN and infinity
    // fall back to 1.
    const float v = num::is_finite(g) ? std::clamp(g, 0.0F, 4.0F) : 1.0F;
    gains_[k] = TrackGain{v, v, c};
  }
  const float m = num::is_finite(first.master_gain) ? std::clamp(first.master_gain, 0.0F, 4.0F) : 1.0F;
  master_ = TrackGain{m, m, c};
  playing_ = first.playing;
  // The envelopes divide by the speed, so it must not reach 0.
  speed_ = num::is_finite(first.speed) ? std::clamp(first.speed, 0.25, 2.0) : 1.0;
  speed_target_ = speed_;
  speed_step_ = 0.0;
  copy_regions(first);
  sample_rate_ = static_cast<double>(r);
  const double fade = first.fade_seconds;
  fade_length_ = num::is_finite(fade) && fade > 0.0 ? std::min(fade, kMaxFadeSeconds) * sample_rate_ : 0.0;
  fade_gain_ = 1.0;
  fade_direction_ = 0;
  const double glide = first.glide_seconds;
  glide_frames_ = num::is_finite(glide) && glide > 0.0 ? std::min(glide, kMaxGlideSeconds) * sample_rate_ : 0.0;
  const double ramp = first.ramp_seconds;
  ramp_ = num::is_finite(ramp) && ramp > 0.0 ? std::min(ramp, kMaxRampSeconds) * sample_rate_ : 0.0;
}

StudioRenderer::StudioRenderer(RenderProgram program, std::uint32_t /*output_rate*/)
    : program_(std::move(program)), pitch_(std::make_shared<PitchControl>()) {
  // Without a stretcher the tracks play on, pitched by the speed.
  (void)program_.attach_stretcher();
}

// The kind decides which list prepare_tracks reads, so it has to fit the list given here: buffers
// for ResampleBuffers and Buffers, sources for the kinds handled last.
TrackInput TrackInput::of(Kind kind, std::vector<PlaybackTrack> tracks) {
  TrackInput input(std::move(tracks));
  input.kind = kind;
  return input;
}

TrackInput TrackInput::of(Kind kind, std::vector<OwnedBuffer> buffers) {
  TrackInput input;
  input.kind = kind;
  input.buffers = std::move(buffers);
  return input;
}

TrackInput TrackInput::of(std::vector<ReadyTrack> tracks) {
  TrackInput input;
  input.kind = Kind::PreparedTracks;
  input.ready = std::move(tracks);
  return input;
}

// No rate is passed and nothing is resampled, so the frames have to be at the output rate already;
// left and right may differ in length.
std::vector<PlayerTrack> wrap_prepared_tracks(std::vector<TrackInput::ReadyTrack> tracks) {
  std::vector<PlayerTrack> wrapped;
  wrapped.reserve(tracks.size());
  for (auto& t : tracks)
    wrapped.push_back(PlayerTrack::prepared_uncut({std::move(t.left), std::move(t.right)}, std::move(t.name)));
  return wrapped;
}

// Returns what was prepared before the first failure together with that failure, so the caller can
// still play it. If the second of three items fails, the result holds one track and the error.
std::pair<std::vector<PlayerTrack>, std::optional<PlaybackError>> prepare_tracks(TrackInput input,
                                                                                 std::uint32_t output_rate) {
  using Kind = TrackInput::Kind;
  namespace direct = player_track::direct;
  if (input.kind == Kind::PreparedTracks) return {wrap_prepared_tracks(std::move(input.ready)), std::nullopt};
  std::vector<PlayerTrack> prepared;
  const bool buffers = input.kind == Kind::ResampleBuffers || input.kind == Kind::Buffers;
  prepared.reserve(buffers ? input.buffers.size() : input.sources.size());
  // The first failure stops the list; the items after it are released unprepared.
  const auto keep = [&](std::expected<PlayerTrack, PlaybackError> p) -> std::optional<PlaybackError> {
    if (!p) return std::move(p.error());
    prepared.push_back(std::move(*p));
    return std::nullopt;
  };
  std::optional<PlaybackError> failure;
  if (buffers) {
    for (auto& item : input.buffers) {
      failure = keep(input.kind == Kind::Buffers
                         ? direct::prepare_owned_track(std::move(item.name), std::move(item.buffer), output_rate)
                         : direct::prepare_buffer_resampled(std::move(item.name), std::move(item.buffer), output_rate));
      if (failure) break;
    }
  } else {
    for (auto& track : input.sources) {
      // A voice track goes this way whatever the kind, because it has no sample buffer to
      // resample.
      if (input.kind == Kind::Sources || track.voices) {
        failure = keep(direct::prepare_shared_track(std::move(track), output_rate));
      } else if (!track.source) {
        failure = PlaybackError::invalid_input("playback track has no source");
      } else {
        // Copied even at the output rate; the source reference goes with the item.
        const std::shared_ptr<const TrackSource> source = std::move(track.source);
        // The local reference keeps the buffer alive until the resampling is done.
        failure = keep(direct::prepare_resampled_track(source->buffer(), std::move(track.name), output_rate));
      }
      if (failure) break;
    }
  }
  return {std::move(prepared), std::move(failure)};
}

std::string TrackEffectsInstallError::to_string() const {
  switch (kind) {
    case Kind::SlotOutOfRange:
      return "track effects index " + std::to_string(index) + " is outside the " + std::to_string(slots) +
             " prepared slots";
    case Kind::RateOutOfRange:
      return "track effects require a sample rate in 8000..=384000 Hz, received " + std::to_string(rate);
    case Kind::RejectedSetting:
      return "invalid track effects setting: " + setting.to_string();
  }
  // Reached only with a value outside the enumeration; the function still has to return a string
  // then.
  return "invalid track effects setting: " + setting.to_string();
}

std::expected<void, TrackEffectsInstallError> install_track_effects(RenderProgram& program, std::size_t index,
                                                                    const fx_core::strip::TrackEffectsSettings& settings) {
  using Kind = TrackEffectsInstallError::Kind;
  const std::uint32_t rate = program.output_rate_;
  // Tested before the index, so an unsupported rate is reported for any index, even one that is
  // out of range.
  if (rate < 8000 || rate > 384000) return std::unexpected(TrackEffectsInstallError{Kind::RateOutOfRange, 0, 0, rate, {}});
  if (index >= program.effects_.size())
    return std::unexpected(TrackEffectsInstallError{Kind::SlotOutOfRange, index, program.effects_.size(), 0, {}});
  // Built before the slot is touched: rejected settings leave the unit that is already there in
  // place.
  auto unit = fx_core::strip::TrackEffects::create(settings, static_cast<float>(rate));
  if (!unit) return std::unexpected(TrackEffectsInstallError{Kind::RejectedSetting, 0, 0, 0, unit.error()});
  // Also fills a slot that RenderProgram::create left empty.
  program.effects_[index].emplace(std::move(*unit));
  return {};
}

std::expected<StudioRenderer, device_core::OutputError> build_render_program(device_core::StartupSender& startup,
                                                                             RenderRequest request,
                                                                             const device_core::OutputSpec& spec) {
  // A refused announcement ends the build before any track is prepared.
  if (auto r = startup.announce(device_core::StartupNotice::preparing); !r) return std::unexpected(r.error());
  const std::uint32_t rate = spec.sample_rate;
  auto [tracks, status] = prepare_tracks(std::move(request.tracks), rate);
  auto [program, handles] = RenderProgram::create(rate, std::move(tracks), request.mix, request.start_frame);
  if (request.silence) {
    auto admitted = silence_schedule::admission::admit_silence_schedule(program, std::move(*request.silence));
    request.silence.reset();
    // An earlier problem, such as a track that could not be prepared, is not overwritten by a
    // later one.
    if (!admitted && !status) status = PlaybackError::invalid_input(admitted.error().to_string());
  }
  // A failing entry is skipped; the next ones are still installed.
  for (std::size_t i = 0; i < request.track_effects.size(); ++i) {
    auto installed = install_track_effects(program, i, request.track_effects[i]);
    if (!installed && !status) status = PlaybackError::invalid_input(installed.error().to_string());
  }
  if (request.studio_mixer) {
    // Uses the handles, so it has to run before they are moved into the report.
    auto attached = program.attach_studio_mixer(handles);
    if (!attached && !status) status = std::move(attached.error());
  }
  StudioRenderer renderer(std::move(program), rate);

  // Length, transport and pitch are read from the renderer, because `program` has been moved into
  // it by now.
  RendererReport report{std::move(handles), std::move(status), renderer.program().transport(),
                        renderer.program().total_frames(), renderer.pitch()};
  if (request.report) {
    // The report is in place before `prepared` is announced, so whoever acts on that notice finds
    // it. The lock ends with this block and is not held during the announcement.
    const std::lock_guard lock(request.report->mutex);
    request.report->report = std::move(report);
  }
  if (auto r = startup.announce(device_core::StartupNotice::prepared); !r) return std::unexpected(r.error());
  return renderer;
}

}  // namespace playback_core::buffer_player
