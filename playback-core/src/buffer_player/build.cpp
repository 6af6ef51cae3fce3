#include <algorithm>
#include <cmath>
#include <utility>

#include "base_core/num.hpp"
#include "playback_core/buffer_player/program.hpp"

namespace playback_core::buffer_player {

namespace num = base_core::num;
using sync_core::channel::owned::mailbox::ReturnMailbox;

float gain_coefficient(std::uint32_t output_rate) {
  const float tau = static_cast<float>(output_rate < 1 ? 1 : output_rate) * 0.015F;
  if (tau <= 0x1p-23F) return 1.0F;
  return 1.0F - std::exp(-1.0F / tau);
}

RenderProgram::RenderProgram(std::uint32_t output_rate, std::vector<PlayerTrack> tracks, Consumer<MixState> mix_state)
    : tracks_(std::move(tracks)), mix_state_(std::move(mix_state)), output_rate_(output_rate) {}

std::pair<RenderProgram, ProgramHandles> RenderProgram::create(std::uint32_t output_rate,
                                                               std::vector<PlayerTrack> tracks, const MixState& first,
                                                               std::uint64_t start_frame) {
  auto [mix_producer, mix_consumer] = ReturnMailbox<MixState>::create();
  RenderProgram program(output_rate, std::move(tracks), std::move(mix_consumer));
  ProgramHandles handles;
  handles.output_rate = output_rate;

  program.total_frames_ = player_track::direct::track_frames_max(program.tracks_);
  const std::uint64_t last = program.total_frames_ > 0 ? program.total_frames_ - 1 : 0;
  if (start_frame > last) start_frame = last;
  program.init_transport(first, output_rate);

  handles.mix_state.emplace(std::move(mix_producer));
  auto [master_producer, master_consumer] = ReturnMailbox<fx_core::strip::MasterDynamicsSettings>::create();
  handles.master_settings.emplace(std::move(master_producer));
  program.master_settings_.emplace(std::move(master_consumer));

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
    auto [p, c] = ReturnMailbox<fx_core::strip::TrackEffectsSettings>::create();
    handles.effects_settings.push_back(std::move(p));
    program.effects_settings_.push_back(std::move(c));
  }

  program.transport_ = std::make_shared<TransportCell>();
  program.transport_->position.store(start_frame, std::memory_order_relaxed);
  program.position_ = static_cast<double>(start_frame);
  program.ended_ = false;
  program.gates_ = silence::gates::build_empty_gates(program.tracks_.size());
  program.render_started_ = false;
  return {std::move(program), std::move(handles)};
}

void RenderProgram::copy_regions(const MixState& state) {
  loop_ = state.loop_frames;
  skip_ = state.skip_frames;
  end_mode_ = state.end_mode;
}

void RenderProgram::init_transport(const MixState& first, std::uint32_t rate) {
  const std::uint32_t r = rate == 0 ? 1 : rate;
  const float c = gain_coefficient(r);
  gains_.assign(tracks_.size(), TrackGain{1.0F, 1.0F, c});
  for (std::size_t k = 0; k < gains_.size() && k < first.track_gains.size(); ++k) {
    const float g = first.track_gains[k];
    const float v = num::is_finite(g) ? std::clamp(g, 0.0F, 4.0F) : 1.0F;
    gains_[k] = TrackGain{v, v, c};
  }
  const float m = num::is_finite(first.master_gain) ? std::clamp(first.master_gain, 0.0F, 4.0F) : 1.0F;
  master_ = TrackGain{m, m, c};
  playing_ = first.playing;
  speed_ = num::is_finite(first.speed) ? std::clamp(first.speed, 0.25, 2.0) : 1.0;
  copy_regions(first);
  sample_rate_ = static_cast<double>(r);
  const double ramp = first.ramp_seconds;
  ramp_ = num::is_finite(ramp) && ramp > 0.0 ? std::min(ramp, kMaxRampSeconds) * sample_rate_ : 0.0;
}

StudioRenderer::StudioRenderer(RenderProgram program, std::uint32_t output_rate)
    : program_(std::move(program)),
      left_(fx_core::stretch::vocoder::PitchShifter::create(static_cast<float>(output_rate))),
      right_(fx_core::stretch::vocoder::PitchShifter::create(static_cast<float>(output_rate))),
      pitch_(std::make_shared<PitchControl>()) {}

std::pair<std::vector<PlayerTrack>, std::optional<PlaybackError>> prepare_tracks(std::vector<PlaybackTrack> tracks,
                                                                                 std::uint32_t output_rate) {
  std::vector<PlayerTrack> prepared;
  prepared.reserve(tracks.size());
  for (auto& track : tracks) {
    auto p = player_track::direct::prepare_shared_track(std::move(track), output_rate);
    if (!p) return {std::move(prepared), std::move(p.error())};
    prepared.push_back(std::move(*p));
  }
  return {std::move(prepared), std::nullopt};
}

std::expected<StudioRenderer, device_core::OutputError> build_render_program(device_core::StartupSender& startup,
                                                                             RenderRequest request,
                                                                             const device_core::OutputSpec& spec) {
  if (auto r = startup.announce(device_core::StartupNotice::preparing); !r) return std::unexpected(r.error());
  const std::uint32_t rate = spec.sample_rate;
  auto [tracks, status] = prepare_tracks(std::move(request.tracks), rate);
  auto [program, handles] = RenderProgram::create(rate, std::move(tracks), request.mix, request.start_frame);
  if (request.silence) {
    auto admitted = silence_schedule::admission::admit_silence_schedule(program, std::move(*request.silence));
    request.silence.reset();
    if (!admitted && !status) status = PlaybackError::invalid_input(admitted.error().to_string());
  }
  StudioRenderer renderer(std::move(program), rate);

  RendererReport report{std::move(handles), std::move(status), renderer.program().transport(),
                        renderer.program().total_frames(), renderer.pitch()};
  if (request.report) {
    const std::lock_guard lock(request.report->mutex);
    request.report->report = std::move(report);
  }
  if (auto r = startup.announce(device_core::StartupNotice::prepared); !r) return std::unexpected(r.error());
  return renderer;
}

}  // namespace playback_core::buffer_player
