// Layout page: progress bars, slider handles, a settings section with rows
// and dividers, and a split pane whose divider can be dragged.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "arvel_kit/components/progress_bar.hpp"
#include "arvel_kit/components/settings_row.hpp"
#include "arvel_kit/components/slider.hpp"
#include "arvel_kit/components/split_pane.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "pages.hpp"

namespace arvel_gallery {
namespace {

namespace kit = arvel_kit;
using gui_core::Color32;
using gui_core::FontId;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr FontId kHeading{13.0f, gui_core::FontFamily::Proportional};
constexpr FontId kSmall{11.5f, gui_core::FontFamily::Proportional};

// Takes the full width that is left, 18 high, so the content after it starts on a new line.
void heading(Ui& ui, const kit::Theme& t, std::string_view text) {
  const auto r = ui.allocate({ui.available_size().x, 18.0f}, gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  kit::text::paint_aligned(p, kit::Anchor::left_center(), text, kHeading, {r.rect.min.x, r.rect.center().y}, t.text_muted);
}

kit::ProgressBarOptions bar(std::string label, Id id, float fraction, float height) {
  kit::ProgressBarOptions o;
  o.label = std::move(label);
  o.id = id;
  o.fraction = fraction;
  o.height = height;
  return o;
}

// Shows a stepping bar, an indeterminate one, one with its own value text, four tones and a tiny
// fraction. Each bar gets its own id from the page id, so the bars and the two panels stay
// distinct.
void progress_column(Ui& ui, const kit::Theme& t, Id id) {
  heading(ui, t, "Progress bars");
  // The fraction steps every 1.6 s, so the fill glides with its sheen.
  static constexpr std::array<float, 4> kSteps{0.12f, 0.45f, 0.8f, 1.0f};
  const double now = kit::motion::now(ui.ctx());
  // The quotient counts steps and fmod wraps it to below 4: at 5.0 s it is 3.125, so step 3 shows
  // 1.0, and at 7.0 s it is 4.375, which wraps to 0.375 and shows 0.12. Clamping at zero matters
  // because converting a negative value below -1 to an unsigned type is undefined.
  const auto step = static_cast<std::size_t>(std::fmod(std::max(now, 0.0) / 1.6, 4.0));
  kit::ProgressBarOptions download = bar("Downloading update", id.with("download"), kSteps[step % 4], 7.0f);
  download.show_percent = true;
  kit::progress_bar::show(ui, download);
  kit::ProgressBarOptions checking = bar("Checking for updates", id.with("checking"), 0.0f, 6.0f);
  checking.indeterminate = true;
  kit::progress_bar::show(ui, checking);
  kit::ProgressBarOptions stem = bar("Separating the drum stem", id.with("stem"), 0.25f, 6.0f);
  // The text is free-standing and isn't computed from the fraction; 3 of 12 matches the 0.25 above
  // only because both were written so.
  stem.value_text = "window 3 of 12";
  kit::progress_bar::show(ui, stem);
  const std::array<std::pair<kit::Tone, const char*>, 4> tones{
      {{kit::Tone::Neutral, "Neutral"}, {kit::Tone::Success, "Success"}, {kit::Tone::Warning, "Warning"},
       {kit::Tone::Danger, "Danger"}}};
  // Rises by 0.2 per tone, giving about 0.35, 0.55, 0.75 and 0.95.
  float f = 0.35f;
  for (const auto& [tone, name] : tones) {
    kit::ProgressBarOptions o = bar(name, id.with(name), f, 5.0f);
    o.tone = tone;
    o.show_percent = true;
    kit::progress_bar::show(ui, o);
    f += 0.2f;
  }
  // An edge case: at 0.4 percent, a bar 300 wide has just 1.2 to fill, far less than its height of
  // 8.
  kit::progress_bar::show(ui, bar("", id.with("small"), 0.004f, 8.0f));
}

void slider_column(Ui& ui, const kit::Theme& t, Id id) {
  heading(ui, t, "Slider handles");
  gui_core::Context& ctx = ui.ctx();
  gui_core::Painter p = ui.painter();
  const float w = std::min(ui.available_size().x, 320.0f);
  auto track = [&](float y) {
    const Rect r{{ui.cursor().x, y - 1.5f}, {ui.cursor().x + w, y + 1.5f}};
    kit::paint::fill_rounded(p, r, 2, kit::color::mix(t.surface, t.border, t.dark ? 0.42f : 0.48f));
    return Rect{{r.min.x, y - 12.0f}, {r.max.x, y + 12.0f}};
  };

  // A handle to drag; its position lives in the gallery's memory.
  const auto row = ui.allocate({w, 34.0f}, gui_core::Sense::hover());
  const Rect live = track(row.rect.center().y);
  const Id value_id = id.with("slider-value");
  // Stores an absolute x coordinate, not a fraction of the track. Until the first drag nothing is
  // stored, and the handle sits at 40 percent, 128 from the left on a track 320 wide.
  float x = ctx.memory().read<float>(value_id).value_or(live.min.x + w * 0.4f);
  const float cx = kit::slider::handle_center_x(live, x);
  // The grab area is centred on the handle as drawn, 18 wide, so it has to be computed before
  // interact is called.
  const Rect hit{{cx - 9.0f, live.min.y}, {cx + 9.0f, live.max.y}};
  const auto handle = ui.interact(hit, id.with("slider-handle"), gui_core::Sense::drags());
  if (handle.dragged) {
    // Adds the movement to the drawn centre, not to the raw x. Where the two differ, the excess is
    // dropped and the handle follows the pointer at once. The new x is painted below in this same
    // frame.
    x = cx + handle.drag_delta.x;
    ctx.memory().write<float>(value_id, x);
  }
  kit::slider::paint(p, t, live, handle, live.center().y, x);
  if (handle.hovered || handle.dragged) ctx.set_cursor(gui_core::CursorIcon::Grab);

  // The three states side by side, and a rectangle too narrow for a handle.
  const auto states = ui.allocate({w, 34.0f}, gui_core::Sense::hover());
  const Rect still = track(states.rect.center().y);
  // These are default responses with one flag set by hand. No interaction is registered for them,
  // so the samples keep their look when the pointer passes.
  std::array<std::pair<const char*, gui_core::Response>, 3> shown{{{"idle", {}}, {"hovered", {}}, {"dragged", {}}}};
  shown[1].second.hovered = true;
  shown[2].second.dragged = true;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Spreads the samples at 15, 45 and 75 percent: 48, 144 and 240 on a width of 320.
    const float at = still.min.x + w * (0.15f + 0.3f * static_cast<float>(i));
    kit::slider::paint(p, t, still, shown[i].second, still.center().y, at);
    kit::text::paint_aligned(p, kit::Anchor::center_center(), shown[i].first, kSmall, {at, still.max.y + 8.0f},
                             t.text_muted);
  }
  // The labels are painted without being allocated, centred 3 below the bottom of the row, so this
  // space keeps the next row clear of them.
  ui.add_space(10.0f);
  const auto narrow = ui.allocate({w, 30.0f}, gui_core::Sense::hover());
  const Rect pinned{{narrow.rect.min.x + 40.0f, narrow.rect.min.y}, {narrow.rect.min.x + 50.0f, narrow.rect.max.y}};
  p.rect_stroke(pinned, {}, {1.0f, t.border}, gui_core::StrokeKind::Inside);
  // The requested x lies 100 to the left of the rectangle, to show that the handle still stays
  // inside it.
  kit::slider::paint(p, t, pinned, {}, pinned.center().y, pinned.min.x - 100.0f);
  kit::text::paint_aligned(p, kit::Anchor::left_center(), "10-point rectangle: handle pinned to its middle", kSmall,
                           {pinned.max.x + 20.0f, pinned.center().y}, t.text_muted);
}

// A settings row the way the settings dialog builds it: the control on the
// right first, then the text side in the width that is left.
void setting(Ui& ui, const kit::Theme& t, kit::Icon icon, std::string_view title, std::string_view subtitle,
             std::string_view value) {
  ui.horizontal([&](Ui& row) {
    row.right_to_left([&](Ui& r) {
      gui_core::Painter p = r.painter();
      // The box is sized from its own text plus 10 on either side, so a longer value leaves less
      // room for the title.
      const float vw = kit::text::measure_width(p, value, kSmall) + 20.0f;
      const auto c = r.allocate({vw, 24.0f}, gui_core::Sense::hover());
      kit::paint::fill_rounded(p, c.rect, 6, t.surface);
      p.rect_stroke(c.rect, gui_core::CornerRadius::same(6), {1.0f, t.border}, gui_core::StrokeKind::Inside);
      kit::text::paint_aligned(p, kit::Anchor::center_center(), value, kSmall, c.rect.center(), t.text);
      // Subtracts the layout's item spacing so that the whole gap comes to 12: with a spacing of
      // 8, only 4 is added.
      r.add_space(12.0f - r.style().spacing.item_spacing.x);
      // The floor of 60 keeps the text side from getting a zero or negative width in a narrow
      // column.
      kit::settings_row::show(r, t, icon, title, subtitle, std::max(r.available_size().x, 60.0f));
    });
  });
}

void settings_column(Ui& ui, const kit::Theme& t) {
  kit::SectionBlockOptions playback;
  playback.caption = "Audio";
  playback.description = "How the song and the click are played back.";
  playback.title = "Playback";
  playback.icon = 116;
  playback.divider = true;
  kit::section_block::show(ui, playback);
  setting(ui, t, 124, "Metronome", "A click on every beat while the song plays", "On");
  kit::divider::horizontal(ui);
  setting(ui, t, 101, "Practice speed", "", "85 %");
  kit::divider::horizontal(ui);
  setting(ui, t, 46, "Follow the playhead", "The score scrolls so the playhead stays in view", "Off");
  ui.add_space(6.0f);
  kit::SectionBlockOptions transport;
  transport.title = "Transport";
  transport.large = true;
  kit::section_block::show(ui, transport, [&](Ui& r) {
    gui_core::Painter p = r.painter();
    for (const char* name : {"Loop", "Click", "Play"}) {
      const float w = kit::text::measure_width(p, name, kSmall) + 8.0f;
      const auto c = r.allocate({w, 18.0f}, gui_core::Sense::hover());
      kit::text::paint_aligned(p, kit::Anchor::center_center(), name, kSmall, c.rect.center(), t.text);
      // Puts a divider after each name but the last. The test is on the text "Play", so a name
      // added behind it needs this condition changed too.
      if (std::string_view(name) != "Play") kit::divider::vertical(r);
    }
  });
}

// Shows two split panes, one above the other, each with its size kept under its own key.
void split_column(Ui& ui, const kit::Theme& t, Id id) {
  heading(ui, t, "Split pane (drag the divider, double-click to reset)");
  gui_core::Context& ctx = ui.ctx();
  const Id size_id = id.with("split-size");
  // NaN stands for "no size stored yet". It is passed on to the split pane, and the isfinite check
  // after the call keeps it out of memory.
  float size = ctx.memory().read<float>(size_id).value_or(std::numeric_limits<float>::quiet_NaN());
  const kit::SplitPaneOptions o{id.with("split"), 150.0f, 80.0f, 120.0f, kit::SplitSide::Left};
  // Returns a callable that fills a pane and labels it with its rounded size, such as "Primary ·
  // 150 × 190". The name is captured by value because the parameter is gone once pane returns; t
  // refers to the caller's theme, which outlives both uses.
  auto pane = [&](const char* name) {
    return [&t, name](Ui& p) {
      const Rect r = p.max_rect();
      gui_core::Painter painter = p.painter();
      kit::paint::fill_rounded(painter, r, 6, name[0] == 'P' ? t.surface : t.raised);
      const std::string label = std::string(name) + " \u00b7 " + std::to_string(std::lround(r.width())) + " \u00d7 " +
                                std::to_string(std::lround(r.height()));
      kit::text::paint_aligned(painter, kit::Anchor::center_center(), label, kSmall, r.center(), t.text);
    };
  };
  // At most 190 high and never past the panel's bottom, which leaves the remaining height to the
  // stacked split.
  const Rect area{ui.cursor(), {ui.max_rect().max.x, std::min(ui.max_rect().max.y, ui.cursor().y + 190.0f)}};
  ui.child(area, [&](Ui& c) { kit::split_pane::show(c, o, size, pane("Primary"), pane("Secondary")); });
  if (std::isfinite(size)) ctx.memory().write<float>(size_id, size);
  ui.add_space(8.0f);
  // A stacked split under it, primary at the bottom.
  const Id stacked_id = id.with("stacked-size");
  float stacked = ctx.memory().read<float>(stacked_id).value_or(std::numeric_limits<float>::quiet_NaN());
  const kit::SplitPaneOptions so{id.with("stacked"), 60.0f, 30.0f, 40.0f, kit::SplitSide::Bottom};
  ui.child({ui.cursor(), ui.max_rect().max},
           [&](Ui& c) { kit::split_pane::show(c, so, stacked, pane("Primary"), pane("Secondary")); });
  if (std::isfinite(stacked)) ctx.memory().write<float>(stacked_id, stacked);
}

}  // namespace

// Splits the panel into four equal columns with three gaps of 28. A body 1284 wide leaves 1200, so
// each column is 300 wide and the third starts at 656. The rectangles come from the body read once
// at the start, so no column depends on how much another has drawn.
void draw_layout(Ui& panel, const kit::Theme& t, Id id) {
  const Rect body = panel.max_rect();
  const float gap = 28.0f;
  const float w = (body.width() - 3.0f * gap) / 4.0f;
  auto column = [&](int i) {
    const float x = body.min.x + static_cast<float>(i) * (w + gap);
    return Rect{{x, body.min.y}, {x + w, body.max.y}};
  };
  panel.child(column(0), [&](Ui& c) { progress_column(c, t, id); });
  panel.child(column(1), [&](Ui& c) { slider_column(c, t, id); });
  panel.child(column(2), [&](Ui& c) { settings_column(c, t); });
  panel.child(column(3), [&](Ui& c) { split_column(c, t, id); });
}

}  // namespace arvel_gallery
