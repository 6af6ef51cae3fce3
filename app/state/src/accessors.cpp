// Small services of the application object that every other part uses:
// toasts, hit ids, the session serial, playback calls, status and settings.

#include <algorithm>

#include "app_state/app_state.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "engine/domain/settings.hpp"

namespace app::state {
namespace {

constexpr std::size_t kMaxToasts = 4;

bool score_has_id(const drum_score::DrumScore& score, std::string_view id) {
  return std::any_of(score.events.begin(), score.events.end(), [&](const auto& e) { return e.id == id; });
}

}  // namespace

void push_command(CommandList& list, Command command) { list.commands.push_back(std::move(command)); }

// Ids come from a counter raised before use, so DismissToast can name a toast exactly even after
// others have left. A fifth toast pushes out the one at the front, which is the oldest.
void AppState::push_toast(std::string message, arvel_kit::Tone tone) {
  committed_.toasts.push_back(Toast{std::move(message), Clock::now(), ++toast_id_counter_, tone});
  if (committed_.toasts.size() > kMaxToasts) committed_.toasts.erase(committed_.toasts.begin());
}

// Each try raises the counter, so names handed out here differ from each other even before they
// are in the score. The loop covers a score that already holds the name: if "hit-7" is taken,
// "hit-8" is tried next.
std::string AppState::unique_hit_id(std::string_view prefix) {
  for (;;) {
    std::string candidate = base_core::text::fill("{}-{}", prefix, ++hit_id_counter_);
    if (!session_.score || !score_has_id(*session_.score, candidate)) return candidate;
  }
}

// Skips 0 when the counter wraps. Call it before send_score_to_playback(), which passes the new
// revision on.
void AppState::next_serial() {
  if (++serial_source_ == 0) serial_source_ = 1;
  session_.revision = serial_source_;
}

// The longer of score and audio, or 0 with neither; callers that need a non-empty range raise it
// to 1 themselves.
std::uint64_t AppState::project_length() const {
  const std::uint64_t score = session_.score ? session_.score->durationMs : 0;
  const std::uint64_t audio = session_.audioMetadata ? session_.audioMetadata->durationMs : 0;
  return std::max(score, audio);
}

void AppState::send_score_to_playback() {
  if (!session_.score) return;
  playback_->set_score(*session_.score, generation_, session_.revision, project_length());
}

void AppState::stop_playback() {
  const auto [position, playing] = playback_->stop();
  session_.playbackPositionMs = position;
  session_.playing = playing;
}

// A report and an error are taken independently; without a report the last known position stays.
void AppState::poll_playback() {
  auto [report, error] = playback_->poll_status();
  if (report) {
    session_.playbackPositionMs = report->position_ms;
    session_.playing = report->playing;
  }
  if (error) error_ = std::move(*error);
}

void AppState::reset_view_caches() {
  committed_.score_layout.reset();
  committed_.scroll_follow = ScrollFollow{};
}

// The job text is only viewed here, so job_ must stay in place until status_line() returns.
void AppState::update_status() {
  std::optional<std::string_view> job_status;
  if (job_) job_status = job_->status;
  status_ = status_line(session_, job_status, settings_.locale, committed_.selection.size(), committed_.score_zoom);
}

// A failed write is not reported; the new values stay in effect in memory.
void AppState::save_settings() { (void)settings::save(settings_); }

void AppState::remember_recent_file(const std::filesystem::path& path) {
  engine::domain::settings::remember_recent(settings_.recentFiles, base_core::paths::display(path));
  save_settings();
}

}  // namespace app::state
