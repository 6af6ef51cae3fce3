// The studio and notation widgets: waveform previews in their three looks
// with selection, playhead, focus and the ruler, and the staff zoom control
// at its bounds, between steps and in a right-to-left row.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_notation_kit/components/staff/zoom.hpp"
#include "arvel_studio_kit/components/waveform_preview/ruler.hpp"
#include "arvel_studio_kit/components/waveform_preview/widget.hpp"
#include "pages.hpp"

namespace arvel_gallery {
namespace {

namespace kit = arvel_kit;
namespace studio = arvel_studio_kit;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr gui_core::FontId kCaption{12.0f, gui_core::FontFamily::Proportional};
// Length of the pretend song, 1 minute 35 seconds. Playhead fractions, keyboard seeking and the
// rulers are all worked out from it.
constexpr std::uint64_t kSongMs = 95'000;

// A groove's levels: a kick-like burst on every beat, snare-like ones on the
// backbeat, hats in between, and a quiet break in the middle.
struct Signal {
  // Both vectors get one value per step of the same loop, so peaks[i] and rms[i] describe the same
  // moment.
  std::vector<float> peaks;
  std::vector<float> rms;
};

// Built on the first call and kept until the program ends, so the reference stays valid and later
// passes pay nothing for it.
const Signal& signal() {
  static const Signal s = [] {
    Signal out;
    constexpr std::size_t n = 1600;
    // A fixed seed gives the same waveform on each run, so the page looks the same every time.
    std::uint32_t seed = 0x2545F491u;
    auto noise = [&seed] {
      // Relies on unsigned arithmetic wrapping at 32 bits, which is well defined. The upper 24
      // bits are then divided by 2^24; a float holds them exactly, so the result is at least 0 and
      // always below 1.
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (std::size_t i = 0; i < n; ++i) {
      // A beat is 40 samples, so the 1600 samples hold 40 beats; those with an odd index, counted
      // from 0, are the backbeats.
      const std::size_t beat = i % 40;
      const bool backbeat = (i / 40) % 2 == 1;
      float level = 0.003f + 0.012f * noise() * noise();
      // Falls off quickly from the start of the beat: a full burst adds 0.95 at sample 0 and about
      // 0.13 at sample 5, where the factor is exp(-2).
      level += (backbeat ? 0.75f : 0.95f) * std::exp(-static_cast<float>(beat) / 2.5f);
      // The second, weaker hit starts halfway through the beat at 0.08 to 0.18. noise() is called
      // only in this half, so changing the condition also changes all later noise values.
      if (beat >= 20) level += (0.08f + 0.1f * noise()) * std::exp(-static_cast<float>(beat - 20) / 1.5f);
      // Cuts samples 761 to 879 to a twentieth, which makes the quiet break.
      if (i > 760 && i < 880) level *= 0.05f;
      out.peaks.push_back(std::min(level, 1.0f));
      // Between 0.35 and 0.45 of the peak, so the RMS never rises above it.
      out.rms.push_back(std::min(level, 1.0f) * (0.35f + 0.1f * noise()));
    }
    return out;
  }();
  return s;
}

void caption(Ui& ui, std::string_view text, const kit::Theme& t) {
  const gui_core::Response r = ui.allocate({ui.available_size().x, 16.0f}, gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  kit::text::paint_aligned(p, kit::Anchor::left_center(), text, kCaption, {r.rect.min.x, r.rect.center().y},
                           t.text_muted);
}

// The demo playhead lives in per-id memory, as a widget's caller would keep it.
struct Transport {
  Id key;
  // In milliseconds from the start of the song.
  std::uint64_t position = 0;
};

// The fallback counts only until seekable has stored a position under this key, which it does on
// the first pass.
Transport load(Ui& ui, Id key, std::uint64_t fallback) {
  return {key, ui.ctx().memory().read<std::uint64_t>(key).value_or(fallback)};
}

// Shows a preview, seeks with the pointer and the keys, and stores the result.
studio::WaveformPreviewResponse seekable(Ui& ui, studio::WaveformPreview preview, Transport& tr) {
  // The preview was taken by value, so the caller's copy keeps its playhead. Position 30'000
  // becomes 30'000 / 95'000, about 0.316; the division is done in double and narrowed afterwards.
  preview.playhead = static_cast<float>(static_cast<double>(tr.position) / static_cast<double>(kSongMs));
  const studio::WaveformPreviewResponse r = studio::waveform_preview::show(ui, preview);
  if (r.pointer_fraction) {
    // Turns the fraction back into milliseconds: 0.5 gives 47'500. The preview has already been
    // drawn, so the moved playhead shows on the next pass.
    tr.position = static_cast<std::uint64_t>(std::llround(*r.pointer_fraction * static_cast<double>(kSongMs)));
  }
  // Runs after the pointer has been handled, so a key steps from the position the pointer just
  // set.
  if (auto p = studio::waveform_preview::keyboard_seek(r, ui, tr.position, kSongMs)) tr.position = *p;
  ui.ctx().memory().write<std::uint64_t>(tr.key, tr.position);
  return r;
}

}  // namespace

void draw_studio(Ui& panel, const kit::Theme& t, Id id) {
  const Signal& sig = signal();
  const float width = panel.available_size().x;

  caption(panel, "Bars \u00b7 inclusive selection and playhead \u00b7 drag or use the arrow keys to seek", t);
  {
    studio::WaveformPreview bars = studio::WaveformPreview::make("gallery-bars", sig.peaks);
    bars.selection_kind = studio::SelectionKind::Inclusive;
    bars.selection_start = 0.18f;
    bars.selection_end = 0.42f;
    Transport tr = load(panel, id.with("bars-playhead"), 30'000);
    const auto r = seekable(panel, bars, tr);
    // Painted from the plot rectangle the preview returned, so the ticks line up with the waveform
    // and not with the widget's outer edge.
    studio::ruler::paint(panel, r.plot_rect, 0, kSongMs);
  }

  // Two envelopes side by side.
  const float gap = 16.0f;
  // With a width of 1016 each half is 500: the left one covers 0 to 500 and the right one 516 to
  // 1016.
  const float half = (width - gap) / 2.0f;
  const Vec2 at = panel.cursor();
  const Rect left{at, {at.x + half, at.y + 150.0f}};
  const Rect right{{at.x + half + gap, at.y}, {at.x + width, at.y + 150.0f}};
  panel.child(left, [&](Ui& ui) {
    caption(ui, "Muted envelope with RMS \u00b7 105 high, all level labels", t);
    studio::WaveformPreview env = studio::WaveformPreview::make("gallery-muted", sig.peaks);
    env.style = studio::WaveformStyle::MutedEnvelope;
    env.rms = sig.rms;
    env.height = 105.0f;
    Transport tr = load(ui, id.with("muted-playhead"), 61'000);
    seekable(ui, env, tr);
  });
  panel.child(right, [&](Ui& ui) {
    caption(ui, "Accent envelope \u00b7 view 25\u201360 % \u00b7 keyboard focus", t);
    studio::WaveformPreview env = studio::WaveformPreview::make("gallery-accent", sig.peaks);
    env.style = studio::WaveformStyle::AccentEnvelope;
    env.rms = sig.rms;
    env.view_start = 0.25;
    env.view_end = 0.6;
    env.selection_kind = studio::SelectionKind::Exclusive;
    env.selection_start = 0.3f;
    env.selection_end = 0.55f;
    // Keep this preview focused while nothing else holds the focus; the two
    // panels pass it between their previews, so the ring shows in both.
    const Id widget = kit::kit_glue::id_with_u64(ui.id(), env.id.value);
    // Made from a plain string and not from this Ui, so each panel gets the same mark, while the
    // widget id differs with the Ui it is built from.
    const Id mark = Id::from_str("gallery-demo-focus");
    ui.ctx().memory().write<bool>(widget.with_u64(mark.value), true);
    const auto focused = ui.ctx().focused();
    // Takes the focus when nothing has it, or when its holder carries the mark stored above,
    // meaning the preview of either panel. A focused widget without the mark keeps its focus, so
    // other controls stay usable.
    if (!focused || ui.ctx().memory().read<bool>(focused->with_u64(mark.value))) ui.ctx().request_focus(widget);
    Transport tr = load(ui, id.with("accent-playhead"), 40'000);
    const auto r = seekable(ui, env, tr);
    // 95'000 / 4 = 23'750 and 95'000 * 6 / 10 = 57'000 are the song times at the view bounds 0.25
    // and 0.6. They have to change along with view_start and view_end.
    studio::ruler::paint(ui, r.plot_rect, kSongMs / 4, kSongMs * 6 / 10);
  });

  // Edge cases in a row: an empty view shows the whole signal, an empty
  // signal, and a preview that takes no input.
  const Vec2 row = panel.cursor();
  const float zoom_width = 660.0f;
  // Three equal cells, the zoom cell and three gaps fill the width: at 1668 a cell is (1668 - 660
  // - 48) / 3 = 320, the last one ends at 992 and the zoom cell starts at 1008.
  const float third = (width - zoom_width - 3 * gap) / 3.0f;
  auto cell = [&](int i) {
    const float x = row.x + static_cast<float>(i) * (third + gap);
    return Rect{{x, row.y}, {x + third, row.y + 80.0f}};
  };
  panel.child(cell(0), [&](Ui& ui) {
    caption(ui, "View start \u2265 end: the whole signal", t);
    studio::WaveformPreview p = studio::WaveformPreview::make("gallery-empty-view", sig.peaks);
    p.view_start = 0.7;
    p.view_end = 0.3;
    p.height = 48.0f;
    // Shown directly and not through seekable, so no position is loaded or stored for this
    // preview; the next two do the same.
    studio::waveform_preview::show(ui, p);
  });
  panel.child(cell(1), [&](Ui& ui) {
    caption(ui, "No samples, playhead at 50 %", t);
    studio::WaveformPreview p = studio::WaveformPreview::make("gallery-no-samples", {});
    p.playhead = 0.5f;
    p.height = 48.0f;
    studio::waveform_preview::show(ui, p);
  });
  panel.child(cell(2), [&](Ui& ui) {
    caption(ui, "Not interactive, exclusive selection", t);
    studio::WaveformPreview p = studio::WaveformPreview::make("gallery-passive", sig.peaks);
    p.interactive = false;
    p.selection_kind = studio::SelectionKind::Exclusive;
    p.selection_start = 0.6f;
    p.selection_end = 0.9f;
    p.height = 48.0f;
    studio::waveform_preview::show(ui, p);
  });

  const Rect zoom_cell{{row.x + width - zoom_width, row.y}, {row.x + width, row.y + 80.0f}};
  panel.child(zoom_cell, [&](Ui& ui) {
    caption(ui, "Staff zoom · 55 %, 100 %, between steps, 240 % · right to left", t);
    // Zoom values are in thousandths: 550 is 55 % and 1234 is 123.4 %, which lies between two
    // steps.
    constexpr std::array<arvel_notation_kit::StaffZoom, 4> kStart{550, 1000, 1234, 2400};
    const float slot = zoom_width / 5.0f;
    const Vec2 base = ui.cursor();
    // Runs one past the array on purpose: the fifth slot starts from the default zoom and shows
    // the right-to-left layout. That is why both uses of i are tested against the size, and why
    // the width is divided by 5, giving 132 per slot.
    for (std::size_t i = 0; i <= kStart.size(); ++i) {
      const Id key = id.with_index("zoom", i);
      auto zoom = ui.ctx().memory().read<arvel_notation_kit::StaffZoom>(key).value_or(
          i < kStart.size() ? kStart[i] : arvel_notation_kit::kDefaultStaffZoom);
      const float x = base.x + static_cast<float>(i) * slot;
      ui.child({{x, base.y}, {x + slot - 8.0f, base.y + 28.0f}}, [&](Ui& cell_ui) {
        auto draw = [&](Ui& r) { arvel_notation_kit::zoom::control(r, zoom, "Reset zoom"); };
        if (i < kStart.size()) {
          cell_ui.horizontal(draw);
        } else {
          cell_ui.right_to_left(draw);
        }
      });
      // Written after the control has run, so a zoom changed in this pass is what the next pass
      // reads.
      ui.ctx().memory().write(key, zoom);
    }
  });
}

}  // namespace arvel_gallery
