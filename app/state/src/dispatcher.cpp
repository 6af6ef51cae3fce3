// Runs the commands a pass raised, in order: score edits go to the editing
// operations first; the rest start jobs, drive the transport, change the
// session's loop, practice and mixer, the analysis options and the settings,
// or open modals and dismiss messages.

#include <algorithm>

#include "app_state/app_state.hpp"
#include "base_core/num.hpp"

namespace app::state {
namespace {

namespace num = base_core::num;
using engine::domain::LoopRegion;

// Values the raisers never make non-finite; one that is changes nothing.
template <class F>
bool finite(F v) {
  return num::is_finite(v);
}

// Flips one flag; setting it clears the other (never both muted and soloed).
void toggle_exclusive(bool& flag, bool& other) {
  // With solo on, turning mute on clears solo; turning mute off again does not bring solo back.
  flag = !flag;
  if (flag) other = false;
}

}  // namespace

// The commands are the caller's to give up, since running one may move data out of it. The status
// line is rebuilt once, after the last command, so it shows their combined result.
void AppState::run_commands(std::vector<Command> commands) {
  for (Command& command : commands) {
    if (apply_edit(command)) continue;
    run_command(command);
  }
  update_status();
}

// With neither score nor audio there is nothing to save, so the project stays unmarked, but
// playback still gets the changed session.
void AppState::after_session_change() {
  if (session_.score || session_.audioMetadata) dirty_ = true;
  playback_->update_session(session_);
}

// Takes the command by mutable reference because OpenPath moves its path out. The branch is picked
// at compile time from the command's type, so each kind needs its own branch here or in
// apply_edit().
void AppState::run_command(Command& command) {
  using C = Command;
  auto& s = session_;
  // Playback answers each transport call with its position and playing flag; copying both keeps
  // the session in step with the player.
  const auto set_transport = [&](std::pair<std::uint64_t, bool> state) {
    s.playbackPositionMs = state.first;
    s.playing = state.second;
  };
  std::visit(
      [&](auto& c) {
        using K = std::decay_t<decltype(c)>;
        // Files, projects and jobs.
        if constexpr (std::is_same_v<K, C::NewBlank>) {
          // This and the next six kinds only describe what to do and leave it to the
          // unsaved-changes guard. An action held back there is later settled by RunPendingAction
          // or DropPendingAction.
          guard_unsaved({PendingAction::NewBlank{}});
        } else if constexpr (std::is_same_v<K, C::OpenDemo>) {
          guard_unsaved({PendingAction::OpenDemo{}});
        } else if constexpr (std::is_same_v<K, C::OpenAudio>) {
          guard_unsaved({PendingAction::OpenAudio{c.stem}});
        } else if constexpr (std::is_same_v<K, C::ImportMidi>) {
          guard_unsaved({PendingAction::ImportMidi{}});
        } else if constexpr (std::is_same_v<K, C::OpenProject>) {
          guard_unsaved({PendingAction::OpenProject{}});
        } else if constexpr (std::is_same_v<K, C::OpenPath>) {
          guard_unsaved({PendingAction::OpenPath{std::move(c.path)}});
        } else if constexpr (std::is_same_v<K, C::Quit>) {
          guard_unsaved({PendingAction::Quit{}});
        } else if constexpr (std::is_same_v<K, C::SaveProject>) {
          save_project(false);
        } else if constexpr (std::is_same_v<K, C::SaveProjectAs>) {
          save_project(true);
        } else if constexpr (std::is_same_v<K, C::ExportPdf>) {
          export_score(true);
        } else if constexpr (std::is_same_v<K, C::ExportMidi>) {
          export_score(false);
        } else if constexpr (std::is_same_v<K, C::RunPendingAction>) {
          // The slot is emptied before the action runs, so a second RunPendingAction finds
          // nothing, and anything newly held back while it runs is not wiped afterwards.
          PendingAction pending = std::exchange(committed_.pending, PendingAction{});
          if (!pending.none()) perform_pending(std::move(pending));
        } else if constexpr (std::is_same_v<K, C::DropPendingAction>) {
          committed_.pending = PendingAction{};
        } else if constexpr (std::is_same_v<K, C::Retranscribe>) {
          retranscribe();
        } else if constexpr (std::is_same_v<K, C::CancelJob>) {
          if (job_ && job_->token) {
            // The token leaves the job before it is cancelled, so a repeated CancelJob does
            // nothing. The job itself stays in place here.
            const sync_core::CancellationToken token = std::move(*job_->token);
            job_->token.reset();
            token.cancel();
          }
        }
        // Transport: never dirty, never posts the session.
        else if constexpr (std::is_same_v<K, C::TogglePlay>) {
          // Decided by the session's flag, which transport calls and poll_playback() keep up to
          // date.
          if (s.playing) {
            set_transport(playback_->pause(s));
          } else {
            set_transport(playback_->play(s, decoded_, stems_, generation_));
          }
        } else if constexpr (std::is_same_v<K, C::StopPlayback>) {
          set_transport(playback_->stop());
        } else if constexpr (std::is_same_v<K, C::Seek>) {
          // An empty project counts as 1 ms long, so playback never gets a zero length; a target
          // past the end lands on the end.
          const std::uint64_t length = std::max<std::uint64_t>(project_length(), 1);
          set_transport(playback_->seek(std::min(c.time_ms, length), length));
        }
        // Loop.
        else if constexpr (std::is_same_v<K, C::ToggleLoop>) {
          // An existing loop only switches on or off and keeps its bounds; a new one is made only
          // when there is none.
          if (s.loopRegion) {
            s.loopRegion->enabled = !s.loopRegion->enabled;
          } else {
            const std::uint64_t length = std::max<std::uint64_t>(project_length(), 1);
            // Starts at the playhead but at least 500 ms before the end, so a loop made near the
            // end is not too short. In a 10000 ms project without a score and with the playhead at
            // 9800, start is 9500 and the end is cut from 11500 to 10000. A project under 500 ms
            // loops from 0.
            const std::uint64_t start = std::min(num::saturating_sub(length, 500), s.playbackPositionMs);
            const std::uint64_t span =
                s.score ? num::round_to<std::uint64_t>(2.0 * drum_score::bar_duration(*s.score).second) : 2000;
            s.loopRegion = LoopRegion{start, std::min(num::saturating_add(start, span), length), true};
          }
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::SetLoopRange>) {
          // The two ends may come in either order, as when a range is dragged leftwards.
          s.loopRegion = LoopRegion{std::min(c.start_ms, c.end_ms), std::max(c.start_ms, c.end_ms), true};
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::SetLoopStart>) {
          const std::uint64_t start = s.playbackPositionMs;
          const std::uint64_t at_least = num::saturating_add(start, 250);
          // Keeps the old end, cut to the project's length, unless that leaves less than 250 ms.
          // With the playhead at 5000 and a loop of 1000 to 3000, the new loop is 5000 to 5250.
          // Without a loop it runs to the project's end.
          const std::uint64_t end = s.loopRegion ? std::max(std::min(s.loopRegion->endMs, project_length()), at_least)
                                                 : std::max(project_length(), at_least);
          s.loopRegion = LoopRegion{start, end, true};
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::SetLoopEnd>) {
          // Mirrors SetLoopStart with a minimum of 100 ms. With the playhead at 2000 and a loop of
          // 5000 to 8000, the start moves back to 1900 and the end becomes 2000. With no loop and
          // the playhead at 40, the loop is 0 to 100.
          const std::uint64_t before = num::saturating_sub(s.playbackPositionMs, 100);
          const std::uint64_t start = s.loopRegion ? std::min(s.loopRegion->startMs, before) : 0;
          s.loopRegion = LoopRegion{start, std::max(s.playbackPositionMs, num::saturating_add(start, 100)), true};
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::ClearLoop>) {
          s.loopRegion.reset();
          after_session_change();
        }
        // Practice and mixer.
        else if constexpr (std::is_same_v<K, C::SetSpeed>) {
          // The check must come before the clamp, because std::clamp lets NaN through. A rejected
          // value leaves the speed alone, yet the session is still posted, as in the volume
          // branches below.
          if (finite(c.factor)) s.speed = std::clamp(c.factor, 0.5, 1.5);
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::ApplyMixerPreset>) {
          c.preset.apply(s);
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::ToggleMetronome>) {
          s.metronomeEnabled = !s.metronomeEnabled;
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::SetMetronomeVolume>) {
          if (finite(c.volume)) s.metronomeVolume = std::clamp(c.volume, 0.0F, 2.0F);
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::SetMasterVolume>) {
          if (finite(c.volume)) s.mixerState.masterVolume = std::clamp(c.volume, 0.0F, 2.0F);
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::SetSynthVolume>) {
          if (finite(c.volume)) s.synthVolume = std::clamp(c.volume, 0.0F, 2.0F);
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::SetStemVolume> || std::is_same_v<K, C::ToggleStemMute> ||
                             std::is_same_v<K, C::ToggleStemSolo>) {
          auto& strips = s.mixerState.stems;
          // An id that matches no strip changes nothing in the mixer.
          const auto it = std::find_if(strips.begin(), strips.end(), [&](const auto& st) { return st.id == c.stem_id; });
          if (it != strips.end()) {
            if constexpr (std::is_same_v<K, C::SetStemVolume>) {
              if (finite(c.volume)) it->volume = std::clamp(c.volume, 0.0F, 2.0F);
            } else if constexpr (std::is_same_v<K, C::ToggleStemMute>) {
              toggle_exclusive(it->muted, it->solo);
            } else {
              toggle_exclusive(it->solo, it->muted);
            }
          }
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::ToggleSynthMute>) {
          toggle_exclusive(s.synthMuted, s.synthSolo);
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::ToggleSynthSolo>) {
          toggle_exclusive(s.synthSolo, s.synthMuted);
          after_session_change();
        } else if constexpr (std::is_same_v<K, C::Audition>) {
          // Sounds one hit without touching the session, so nothing is marked as changed.
          post_audition(c.piece, c.articulation, c.velocity);
        }
        // Analysis options: neither dirty nor posted.
        else if constexpr (std::is_same_v<K, C::SetAutoSeparate>) {
          s.analysisOptions.autoSeparate = c.enabled;
        } else if constexpr (std::is_same_v<K, C::SetSensitivity>) {
          if (finite(c.value)) s.analysisOptions.sensitivity = std::clamp(c.value, 0.05F, 1.0F);
        } else if constexpr (std::is_same_v<K, C::SetQuantizeGrid>) {
          // Stored as the label text; quantize() and grid_step_ms() turn it back into a grid with
          // from_label(), so the two directions must agree.
          s.analysisOptions.quantization = std::string(c.grid.label());
        } else if constexpr (std::is_same_v<K, C::SetQuantizeStrength>) {
          if (finite(c.value)) s.analysisOptions.quantizeStrength = std::clamp(c.value, 0.0F, 1.0F);
        }
        // Preferences: never dirty; each writes the settings file.
        else if constexpr (std::is_same_v<K, C::SetTheme> || std::is_same_v<K, C::SetAccent>) {
          if constexpr (std::is_same_v<K, C::SetTheme>) settings_.theme = c.theme;
          else settings_.accent = c.accent;
          // The request is rebuilt from the full settings, so changing the accent keeps the chosen
          // theme and the other way round. The flag marks that the new request has yet to be taken
          // up.
          theme_request_ = theme_request(settings_);
          theme_changed_ = true;
          save_settings();
        } else if constexpr (std::is_same_v<K, C::SetLocale>) {
          settings_.locale = c.locale;
          save_settings();
        } else if constexpr (std::is_same_v<K, C::SetPaperStyle>) {
          // The paper style is not part of the theme request, so no theme change is flagged.
          settings_.paperStyle = c.paper;
          save_settings();
        } else if constexpr (std::is_same_v<K, C::ToggleFollowPlayhead>) {
          settings_.autoScroll = !settings_.autoScroll;
          save_settings();
        }
        // Modals and messages.
        else if constexpr (std::is_same_v<K, C::OpenSettings>) {
          open_modal(ModalKind::Settings);
        } else if constexpr (std::is_same_v<K, C::OpenAbout>) {
          open_modal(ModalKind::About);
        } else if constexpr (std::is_same_v<K, C::OpenTempoDialog>) {
          // The dialog's fields are filled before it opens. Without a score they keep what they
          // held before.
          if (s.score) {
            committed_.tempo_edit = {s.score->tempoBpm, s.score->timeSignature.numerator,
                                     s.score->timeSignature.denominator};
          }
          open_modal(ModalKind::Tempo);
        } else if constexpr (std::is_same_v<K, C::DismissError>) {
          error_.reset();
        } else if constexpr (std::is_same_v<K, C::DismissToast>) {
          // Matching by id rather than position makes this harmless when the toast has already
          // gone.
          std::erase_if(committed_.toasts, [&](const Toast& t) { return t.id == c.toast_id; });
        }
        // The score-editing kinds belong to apply_edit; one that it did not
        // take changes nothing here.
      },
      command.value);
}

}  // namespace app::state
