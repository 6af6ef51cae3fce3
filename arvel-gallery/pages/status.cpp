// Status page: the status bar in every tone, with cut messages and secondary
// texts, and the file-drop overlay over a small stand-in window.

#include <optional>
#include <string>
#include <vector>

#include "arvel_kit/drop_overlay.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_kit/status_bar.hpp"
#include "pages.hpp"

namespace arvel_gallery {
namespace {

namespace kit = arvel_kit;
using gui_core::FontId;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;

constexpr FontId kHeading{13.0f, gui_core::FontFamily::Proportional};
constexpr FontId kBody{12.0f, gui_core::FontFamily::Proportional};

// One status bar to show. draw_status copies these fields into StatusBarOptions one by one, so a
// new field has an effect only once it is copied there as well.
struct Sample {
  kit::Tone tone;
  const char* message;
  // Short texts beside the message. Each sample fills either this or detail, not both.
  std::vector<std::string> items;
  std::optional<std::string> detail;
  // Left out by the samples that keep square corners; only the last one sets it.
  bool rounded = false;
};

// The order here is the order on the page from top to bottom, and the index also goes into the ids
// of the bars.
std::vector<Sample> samples() {
  return {
      {kit::Tone::Neutral, "Ready \u00b7 Vurivo Zadov", {"1/16", "", "4/4", "3 selected"}, std::nullopt},
      {kit::Tone::Info, "Separating drums: window 3 of 12", {}, "44.1 kHz \u00b7 stereo"},
      {kit::Tone::Success, "Transcribed 412 hits in 8.2 s", {"120 BPM", "1/16"}, std::nullopt},
      {kit::Tone::Warning, "Model missing: transcribing from onsets only", {"onsets only"}, std::nullopt},
      {kit::Tone::Danger, "Decode failed: unsupported codec", {}, "error"},
      {kit::Tone::Warning,
       "A long status message that does not fit beside its secondary text, so it is cut at its end with an ellipsis",
       {},
       "grid 1/16 \u00b7 4/4 \u00b7 bar 12 of 96 \u00b7 412 hits \u00b7 3 selected \u00b7 zoom 125 % \u00b7 "
       "playhead 00:41.250 \u00b7 loop off \u00b7 speed 100 %",
       true},
  };
}

}  // namespace

// The bars take 60 % of the width and the overlay's window the rest after a gap of 28: in an area
// 1000 wide the bars end at 600 and the window runs from 628 to 1000.
void draw_status(Ui& panel, const kit::Theme& t, Id id) {
  const Rect area = panel.max_rect();
  const float bars_w = area.width() * 0.6f;
  gui_core::Painter p = panel.painter();
  kit::text::paint_aligned(p, kit::Anchor::left_top(), "Status bar in each tone", kHeading, area.min, t.text_muted);
  float y = area.min.y + 24.0f;
  // Held in a local for the whole loop, because s refers into it.
  const auto all = samples();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Sample& s = all[i];
    kit::StatusBarOptions o;
    // The index keeps the ids of the bars apart; the child around each bar gets its own id from a
    // different prefix.
    o.id = id.with("status").with_u64(i);
    o.message = s.message;
    o.items = s.items;
    o.detail = s.detail;
    o.tone = s.tone;
    o.rounded = s.rounded;
    const Rect strip{{area.min.x, y}, {area.min.x + bars_w, y + kit::status_bar::kHeight}};
    panel.child_with_id(id.with("status-strip").with_u64(i), strip, [&](Ui& c) { kit::status_bar::show(c, o); });
    // Steps by the same height the strip was given plus a gap of 10, so the bars cannot overlap if
    // kHeight changes.
    y += kit::status_bar::kHeight + 10.0f;
  }

  // The drop overlay over a stand-in window with a little content.
  const Rect win{{area.min.x + bars_w + 28.0f, area.min.y + 24.0f}, {area.max.x, area.max.y}};
  kit::text::paint_aligned(p, kit::Anchor::left_top(), "File-drop overlay", kHeading, {win.min.x, area.min.y},
                           t.text_muted);
  // Clips the rows and the overlay to the window. The caption above used the unclipped painter,
  // since it lies outside win.
  gui_core::Painter wp = p.with_clip(win);
  kit::paint::fill_rounded(wp, win, 10, t.surface);
  for (int row = 0; row < 6; ++row) {
    // The first row starts 18 below the window's top and the sixth at 18 + 5 * 22 = 128.
    const float ry = win.min.y + 18.0f + static_cast<float>(row) * 22.0f;
    kit::text::paint_aligned(wp, kit::Anchor::left_top(), "Groove grid row " + std::to_string(row + 1), kBody,
                             {win.min.x + 16.0f, ry}, t.text);
  }
  // Painted last so that it lies over the rows, with the same radius of 10 as the window's fill so
  // that the corners match.
  kit::drop_overlay::paint(wp, win, 10, t.dark, t.accent, "Drop audio file or .tmbx project");
}

}  // namespace arvel_gallery
