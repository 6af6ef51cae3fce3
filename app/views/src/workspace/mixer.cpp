/*
 * Draws a mixer dock from the view model and turns input on it into commands. In each pass
 * build_strips reads the session and the meters into a fixed array of strips; show lays them out
 * side by side under a row of presets, handles the faders and leaves the buttons to strip_footer.
 * Nothing here changes the session: volumes, mutes, solos and presets go out through the command
 * list, and a strip shows what the model holds when it is next built. Between passes only the
 * unrounded gain of a fader being dragged is kept, in the context's memory under the fader's id.
 */
#include "app_views/workspace/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app_views/workspace/common.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"

namespace app::views::mixer {
namespace {

namespace kit = arvel_kit;
namespace num = base_core::num;
using engine::domain::MixerPreset;
using engine::domain::MixerStemState;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontFamily;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Stroke;
using gui_core::Ui;
using gui_core::Vec2;
using state::Command;
using workspace::text_of;

// Splits 0xRRGGBB into bytes; each cast keeps the low eight bits after the shift, so 0xF97316
// gives 0xF9, 0x73 and 0x16.
constexpr Color32 hex(std::uint32_t rgb) {
  return Color32::from_rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb));
}

constexpr Color32 kDrums = hex(0xF97316);
constexpr Color32 kBacking = hex(0x14B8A6);
constexpr Color32 kSynth = hex(0x3B82F6);
constexpr Color32 kClick = hex(0x10B981);
constexpr Color32 kSolo = hex(0xF5A623);
constexpr Color32 kMute = hex(0xEF4444);
constexpr Color32 kHot = hex(0xF43F5E);

// show subtracts this from the fader's height and also places the footer with it, so both uses
// must keep the same value.
constexpr float kFooterHeight = 22.0F;
constexpr float kStripGap = 6.0F;
constexpr float kMinArea = 240.0F;
// Strips show their icon only from this area height on; below it the room goes to the fader.
constexpr float kIconRoom = 165.0F;
// The click strip takes no measured level, so its meter shows this fixed one. 0.45 lights the
// lowest five of the twelve segments: the fifth needs 0.375, the sixth about 0.458.
constexpr float kClickMeter = 0.45F;
// With Shift held, a drag over the whole fader height changes the gain by 0.35 instead of the full
// range.
constexpr float kFineDrag = 0.35F;

// Entry i is the label of MixerPreset::kAll[i], so the order here must follow kAll, or a label
// would sit on the wrong preset.
constexpr std::array<std::string_view, MixerPreset::kCount> kPresetKeys = {
    "mix.original", "mix.no_drums", "mix.backing_synth", "mix.drums", "mix.synth"};

// Returns the first stem whose kind matches, or null. The pointer leads into mixer.stems and holds
// only while that list is unchanged.
const MixerStemState* find_stem(const engine::domain::MixerState& mixer, auto matches) {
  for (const MixerStemState& s : mixer.stems)
    if (matches(s.kind)) return &s;
  return nullptr;
}

bool full_mix(std::string_view kind) { return kind == "full_mix" || kind == "mix"; }

// Rounds to whole per cent, the precision gain_text shows: 0.987 becomes 0.99.
float rounded_gain(float v) { return std::round(v * 100.0F) / 100.0F; }

// Within 0.015 of unity, counted in thousandths: 0.985 as a float lies a
// hair above 0.985 and would count as within.
bool near_unity(float v) { return std::abs(std::lround(static_cast<double>(v) * 1000.0) - 1000) < 15; }

// The fader's value at the pointer: 2 at the top, 0 at the bottom.
float pointer_gain(Rect fader, std::optional<Vec2> pointer, float otherwise) {
  // Without a pointer position the gain stays at the value passed in.
  return pointer ? gain_at(fader, pointer->y) : otherwise;
}

}  // namespace

// Fills the strips in their order from left to right, with the master last, since show stretches
// that one to the right edge. A strip whose source is absent still gets its label, colour and
// meter, so the layout does not shift.
std::array<MixerStrip, kStrips> build_strips(const state::ViewModel& model, const kit::i18n::Catalog& catalog,
                                             const kit::Theme& theme) {
  const engine::domain::SessionState& s = model.project;
  const engine::infra::playback::MeterLevels& m = model.meters;
  const MixerStemState* drums = find_stem(s.mixerState, [](std::string_view k) { return k == "drums"; });
  // A session without a separate drums stem uses the whole mix in the first strip, and the label
  // below changes to match.
  if (drums == nullptr) drums = find_stem(s.mixerState, full_mix);
  const MixerStemState* backing = find_stem(s.mixerState, [](std::string_view k) { return k == "other"; });

  std::array<MixerStrip, kStrips> strips;
  // Copies the stem's id and mix state. With no stem the strip keeps its default values and
  // present is false, which makes show give it a passive fader and a disabled footer.
  auto stem_strip = [&](MixerStrip& strip, const MixerStemState* stem) {
    strip.present = stem != nullptr;
    if (stem == nullptr) return;
    strip.stem_id = stem->id;
    strip.volume = stem->volume;
    strip.muted = stem->muted;
    strip.solo = stem->solo;
  };
  MixerStrip& d = strips[0];
  d.kind = StripKind::drums_stem;
  d.label = text_of(catalog, drums != nullptr && full_mix(drums->kind) ? "mix.original" : "mix.drum_channel");
  d.colour = kDrums;
  d.meter = m.mix;
  d.icon = 177;
  stem_strip(d, drums);

  MixerStrip& b = strips[1];
  b.kind = StripKind::backing_stem;
  b.label = text_of(catalog, "mix.backing");
  b.colour = kBacking;
  b.meter = m.other;
  b.icon = 43;
  stem_strip(b, backing);

  MixerStrip& y = strips[2];
  y.kind = StripKind::score_synth;
  y.label = text_of(catalog, "mix.synth_channel");
  y.colour = kSynth;
  y.volume = s.synthVolume;
  y.meter = m.synth;
  y.icon = 115;
  y.muted = s.synthMuted;
  y.solo = s.synthSolo;
  // The synth strip can be used only once the session has a score to play.
  y.present = s.score.has_value();

  MixerStrip& c = strips[3];
  c.kind = StripKind::metronome_click;
  c.label = text_of(catalog, "tb.click");
  c.colour = kClick;
  c.volume = s.metronomeVolume;
  // The level shows only while the metronome is on and the session is playing.
  c.meter = s.metronomeEnabled && s.playing ? kClickMeter : 0.0F;
  c.icon = 124;
  // The click has no mute of its own: muted is the inverse of the enabled flag, and strip_footer
  // turns it back into ON and OFF.
  c.muted = !s.metronomeEnabled;
  c.present = true;

  MixerStrip& master = strips[4];
  master.kind = StripKind::master;
  master.label = text_of(catalog, "dock.master");
  master.colour = theme.accent;
  master.volume = s.mixerState.masterVolume;
  // One meter stands for both channels, so it follows the louder one.
  master.meter = num::max_ignore_nan(m.left, m.right);
  master.icon = 116;
  master.present = true;
  return strips;
}

// If several presets match the session, the first in kAll order wins. No match gives nullopt,
// which show turns into the index kCount, meaning nothing is selected.
std::optional<std::size_t> active_preset(const engine::domain::SessionState& session) {
  for (std::size_t i = 0; i < MixerPreset::kCount; ++i)
    if (MixerPreset(MixerPreset::kAll[i]).is_active(session)) return i;
  return std::nullopt;
}

// Builds one segment for each preset, in kAll order, so the index chosen in the control can be
// used directly as an index into kAll. Availability is asked anew from the session on each call.
std::vector<kit::Segment> preset_segments(const kit::i18n::Catalog& catalog,
                                          const engine::domain::SessionState& session) {
  std::vector<kit::Segment> out;
  for (std::size_t i = 0; i < MixerPreset::kCount; ++i) {
    out.push_back({text_of(catalog, kPresetKeys[i]), kit::kNoIcon, MixerPreset(MixerPreset::kAll[i]).is_available(session)});
  }
  return out;
}

// Maps a height linearly to a gain, with y limited to the fader. For a fader from 100 to 200, y =
// 150 gives t = 0.5 and gain 1.0, and any y below 200 gives 0. The test on span prevents a
// division by zero.
float gain_at(Rect fader, float y) {
  const float span = fader.max.y - fader.min.y;
  const float t = span > 0.0F ? std::clamp((y - fader.min.y) / span, 0.0F, 1.0F) : 0.0F;
  return (1.0F - t) * kMaxGain;
}

// Gives the centre of the thumb. The insets of 5 keep the thumb, 10 high, inside the fader: from
// 100 to 200 the centre moves between 105 and 195, and volume 1.0 puts it at 150. paint_fader
// computes the same position itself, so change both together.
float thumb_y(Rect fader, float volume) {
  const float top = fader.min.y + 5.0F;
  const float bottom = fader.max.y - 5.0F;
  const float u = std::clamp(volume / kMaxGain, 0.0F, 1.0F);
  return bottom - u * (bottom - top);
}

std::string gain_text(float volume) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(volume) * 100.0);
  return text;
}

// Sends value as the new absolute volume, up or down, through the command that fits the strip's
// kind. A stem strip without an id sends nothing, as there is no stem to address.
void raise_gain(const MixerStrip& strip, state::CommandList& out, float value) {
  switch (strip.kind) {
    case StripKind::drums_stem:
    case StripKind::backing_stem:
      if (strip.stem_id) state::push_command(out, Command{Command::SetStemVolume{*strip.stem_id, value}});
      break;
    case StripKind::score_synth: state::push_command(out, Command{Command::SetSynthVolume{value}}); break;
    case StripKind::metronome_click: state::push_command(out, Command{Command::SetMetronomeVolume{value}}); break;
    case StripKind::master: state::push_command(out, Command{Command::SetMasterVolume{value}}); break;
  }
}

// Runs one pass of the dock: presets first, then the strips in the space left. Styles are changed
// on copies, so the caller's spacing stays as it was.
void show(Ui& ui, const state::ViewModel& model, const kit::i18n::Catalog& catalog, const kit::Theme& t,
          state::CommandList& out) {
  const engine::domain::SessionState& s = model.project;
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.y = 8.0F;
  ui.child_with_style(Rect::from_min_size(ui.cursor(), ui.available_size()), style, [&](Ui& dock) {
    kit::SegmentedControlOptions so;
    so.id = gui_core::Id::from_str("tbx-mix-presets");
    const float avail_w = dock.available_size().x;
    // An unbounded width cannot be given to the control, so its own default then applies.
    if (std::isfinite(avail_w)) so.width = avail_w;
    // kCount lies one past the last preset and marks that none is active; the same bound below
    // keeps it from being used as an index into kAll.
    std::size_t current = active_preset(s).value_or(MixerPreset::kCount);
    const std::vector<kit::Segment> segments = preset_segments(catalog, s);
    if (kit::segmented_control::show(dock, so, current, segments).changed && current < MixerPreset::kCount) {
      state::push_command(out, Command{Command::ApplyMixerPreset{MixerPreset(MixerPreset::kAll[current])}});
    }

    const std::array<MixerStrip, kStrips> strips = build_strips(model, catalog, t);
    const Vec2 avail = dock.available_size();
    // In a small dock the area keeps a minimum size and may be larger than the space available.
    const float w = std::max(avail.x, kMinArea);
    const float h = std::max(avail.y, 124.0F);
    const gui_core::Response area = dock.allocate({w, h}, gui_core::Sense::hover());
    const Rect a = area.rect;
    // The 24 is the four gaps of 6 between five strips: a width of 324 leaves 60 for each strip,
    // and the minimum of 240 leaves 43.2. Changing kStripGap or the number of strips means
    // changing this sum too.
    const float strip_w = std::max((w - 24.0F) / 5.0F, 42.0F);
    const bool icons = a.height() >= kIconRoom;

    for (std::size_t j = 0; j < kStrips; ++j) {
      const MixerStrip& strip = strips[j];
      const bool master = strip.kind == StripKind::master;
      const float x = a.min.x + static_cast<float>(j) * (strip_w + kStripGap);
      // The master ends at the area's edge instead of at its computed width, so it takes up any
      // remainder.
      const Rect rect{{x, a.min.y}, {master ? a.max.x : x + strip_w, a.max.y}};
      const bool live = strip.live();
      // Only the background is skipped for a strip out of view; its widgets are still laid out and
      // handled below.
      if (dock.is_rect_visible(rect)) {
        const Color32 fill = master ? (t.dark ? hex(0x141822) : hex(0xEFF2F8)) : (t.dark ? hex(0x11141C) : hex(0xF5F7FB));
        const Color32 outline = strip.solo ? kSolo : master ? kit::color::mix(t.border, t.accent, 0.3F) : t.border;
        dock.painter().rect(rect, CornerRadius::same(7), fill, {1.0F, outline}, gui_core::StrokeKind::Inside);
      }

      const Rect column{{rect.min.x + 5.0F, rect.min.y + 6.0F}, {rect.max.x - 5.0F, rect.max.y - 6.0F}};
      auto col_style = std::make_shared<gui_core::Style>(dock.style());
      col_style->spacing.item_spacing.y = 3.0F;
      dock.child_with_style(column, col_style, [&](Ui& col) {
        // Several parts have minimum sizes and can outgrow a narrow column; the clip keeps them
        // from painting over the next strip.
        col.set_clip_rect(col.clip_rect().intersect(column));
        gui_core::Painter p = col.painter();
        const float cw = column.width();
        const gui_core::Response bar = col.allocate({std::max(cw - 6.0F, 20.0F), 3.0F}, gui_core::Sense::hover());
        p.rect_filled(bar.rect, CornerRadius::same(2), live ? strip.colour : t.border);
        if (icons) {
          const gui_core::Response icon = col.allocate({12.0F, 12.0F}, gui_core::Sense::hover());
          kit::icons::paint(strip.icon, p, icon.rect, live ? strip.colour : t.text_muted);
        }
        // Reserves exactly the size of the laid out text, so the labels stack and the fader begins
        // below them.
        auto label = [&](const std::string& text, float size, Color32 colour) {
          const gui_core::GalleyPtr g = col.ctx().layout_no_wrap(text, FontId{size, FontFamily::Proportional}, colour);
          const gui_core::Response r = col.allocate(g->size(), gui_core::Sense::hover());
          p.galley(r.rect.min, g, std::nullopt);
        };
        label(strip.label, 10.0F, live ? t.text : t.text_muted);
        label(gain_text(strip.volume), 9.0F, live ? t.text_muted : t.border);

        // The fader takes the height left above the footer, less a small gap, but at least 40 so
        // that it can still be grabbed.
        const float fader_h = std::max(column.max.y - col.cursor().y - kFooterHeight - 4.0F, 40.0F);
        // The id serves both the widget and the drag value in memory, so it must stay the same
        // from pass to pass while a drag lasts.
        const gui_core::Id fader_id = col.id().with("tbx-vfade").with(strip.label);
        const gui_core::Response f = col.allocate_with_id(fader_id, {std::max(cw, 34.0F), fader_h},
                                                          strip.present ? gui_core::Sense::click_and_drag()
                                                                        : gui_core::Sense::hover());
        gui_core::Context& ctx = col.ctx();
        // Prefers the position tied to this interaction and falls back to the general pointer
        // position.
        const std::optional<Vec2> pointer = f.interact_pointer_pos ? f.interact_pointer_pos : ctx.pointer_pos();
        if (strip.present) {
          // Tested before drag and click, so a double click resets the gain to 1.0 instead of
          // moving it to the pointer. Any kept drag value is dropped with it.
          if (f.double_clicked) {
            ctx.memory().remove<float>(fader_id);
            raise_gain(strip, out, 1.0F);
          } else if (f.dragged && ctx.button_down(gui_core::PointerButton::Primary)) {
            ctx.set_cursor(gui_core::CursorIcon::ResizeVertical);
            // The drag goes on from the unrounded value of the last pass, or from the model's
            // volume at its start. On a fader 100 high, one pixel with Shift adds 0.0035; starting
            // from the rounded gain each time, 1.0035 would fall back to 1.00 and a slow drag
            // would never move.
            const float start = ctx.memory().read<float>(fader_id).value_or(strip.volume);
            const float value = ctx.modifiers().shift
                                    ? std::clamp(start - kFineDrag * f.drag_delta.y / f.rect.height(), 0.0F, kMaxGain)
                                    : pointer_gain(f.rect, pointer, start);
            ctx.memory().write<float>(fader_id, value);
            const float r = rounded_gain(value);
            // Sends a command only when the rounded gain differs from the model's, so holding the
            // pointer still does not repeat it.
            if (std::fabs(r - strip.volume) > 0.0001F) raise_gain(strip, out, r);
          } else {
            // Once the drag is over the kept value must go, or the next one would start from an
            // old gain. A click made by key is ignored below, because the pointer may be anywhere.
            ctx.memory().remove<float>(fader_id);
            if (f.clicked && !f.clicked_by_key && pointer) raise_gain(strip, out, rounded_gain(gain_at(f.rect, pointer->y)));
          }
        }
        // Paints the model's volume, not the value just computed, so the thumb follows once the
        // command has taken effect.
        paint_fader(p, f.rect, strip.colour, live, t.dark, strip.volume, strip.meter);
      });

      const Rect footer{{rect.min.x + 5.0F, rect.max.y - 6.0F - kFooterHeight}, {rect.max.x - 5.0F, rect.max.y - 6.0F}};
      dock.child(footer, [&](Ui& foot) {
        foot.set_enabled(strip.present);
        strip_footer(foot, strip, footer, t.dark, out);
      });
    }
  });
}

// Paints track, unity tick, fill, thumb and meter, and handles no input. The track sits 3.5 left
// of the centre to make room for the meter beside it.
void paint_fader(gui_core::Painter& p, Rect r, Color32 colour, bool live, bool dark, float volume, float meter) {
  const float cx = (r.min.x + r.max.x) * 0.5F - 3.5F;
  const float top = r.min.y + 5.0F;
  const float bottom = r.max.y - 5.0F;
  const float h = bottom - top;
  const Color32 track = dark ? hex(0x0A0C12) : hex(0xD6DDE8);
  p.rect_filled({{cx - 2.5F, top}, {cx + 2.5F, bottom}}, CornerRadius::same(3), track);

  // Gain 1.0 is half of the maximum of 2, so its tick belongs at the middle of the track.
  const float unity = bottom - h * 0.5F;
  const Stroke tick{1.0F, dark ? Color32::from_rgba_premultiplied(46, 46, 46, 46)
                               : Color32::from_rgba_premultiplied(0, 0, 0, 50)};
  p.line_segment({cx - 7.5F, unity}, {cx - 4.0F, unity}, tick);
  p.line_segment({cx + 4.0F, unity}, {cx + 7.5F, unity}, tick);

  const float u = std::clamp(volume / kMaxGain, 0.0F, 1.0F);
  const float y = bottom - u * h;
  // At one per cent of the travel or less there is no fill, only the thumb.
  if (u > 0.01F) {
    p.rect_filled({{cx - 1.7F, y}, {cx + 1.7F, bottom - 0.8F}}, CornerRadius::same(2),
                  live ? colour : colour.gamma_multiply(0.32F));
  }
  const Color32 edge = live ? colour : hex(0x788292);
  p.rect({{cx - 9.0F, y - 5.0F}, {cx + 9.0F, y + 5.0F}}, CornerRadius::same(3), dark ? hex(0x343A4A) : hex(0xFFFFFF),
         {1.0F, edge}, gui_core::StrokeKind::Inside);
  p.line_segment({cx - 5.5F, y}, {cx + 5.5F, y}, {1.4F, edge});

  const float l = std::min(r.max.x - 3.0F, cx + 12.0F);
  p.rect_filled({{l - 2.0F, top}, {l + 2.0F, bottom}}, CornerRadius::same(2), track);
  // Twelve segments have eleven gaps of 1.4 between them, 15.4 in all; a track height of 135.4
  // gives segments of 10.
  const float n = std::max((h - 15.4F) / 12.0F, 1.8F);
  const Color32 unlit = dark ? hex(0x181D27) : hex(0xE1E7F0);
  for (int i = 0; i < 12; ++i) {
    // A segment lights when the meter reaches its middle: 0.5 lights the lowest six. Only the top
    // two, at 0.875 and about 0.958, lie above 0.85 and light in the hot colour.
    const float level = (static_cast<float>(i) + 0.5F) / 12.0F;
    const bool lit = live && level <= meter;
    const float seg_bottom = bottom - static_cast<float>(i) * (n + 1.4F);
    p.rect_filled({{l - 1.5F, seg_bottom - n}, {l + 1.5F, seg_bottom}}, CornerRadius::same(1),
                  !lit ? unlit : level > 0.85F ? kHot : colour);
  }
}

// Space is reserved and the response returned even when the button is out of view, so the row
// keeps its layout. An active button is filled with its colour; an inactive one shows that colour
// only as its outline under the pointer.
gui_core::Response strip_button(Ui& ui, std::string_view text, bool active, Color32 colour, float width, bool dark) {
  const gui_core::Response r = ui.allocate({width, 20.0F}, gui_core::Sense::clicks());
  if (!ui.is_rect_visible(r.rect)) return r;
  Color32 fill = colour;
  Color32 outline = colour;
  Color32 ink = hex(0x101218);
  if (!active) {
    fill = dark ? hex(0x1C212C) : hex(0xE5EAF2);
    ink = dark ? hex(0xC4CCDA) : hex(0x334155);
    outline = r.hovered ? colour.gamma_multiply(0.65F)
                        : dark ? Color32::from_rgba_premultiplied(20, 20, 20, 20)
                               : Color32::from_rgba_premultiplied(0, 0, 0, 20);
  }
  gui_core::Painter p = ui.painter();
  p.rect(r.rect, CornerRadius::same(4), fill, {1.0F, outline}, gui_core::StrokeKind::Inside);
  kit::text::paint_aligned(p, kit::Anchor::center_center(), text, FontId{10.0F, FontFamily::Proportional},
                           r.rect.center(), ink);
  return r;
}

// Fills the footer according to the strip's kind and pushes a command for each click. The buttons
// take their state from the strip, so they change only when the model does.
void strip_footer(Ui& ui, const MixerStrip& strip, Rect rect, bool dark, state::CommandList& out) {
  const float width = rect.width();
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.x = 3.0F;
  ui.child_with_style(rect, style, [&](Ui& area) {
    area.horizontal([&](Ui& row) {
      switch (strip.kind) {
        case StripKind::drums_stem:
        case StripKind::backing_stem:
        case StripKind::score_synth: {
          // Two buttons share the width less the gap of 3: a footer of 60 gives 28.5 each.
          const float half = std::max((width - 3.0F) / 2.0F, 16.0F);
          const bool synth = strip.kind == StripKind::score_synth;
          if (strip_button(row, "S", strip.solo, kSolo, half, dark).clicked) {
            if (synth) {
              state::push_command(out, Command{Command::ToggleSynthSolo{}});
            } else if (strip.stem_id) {
              state::push_command(out, Command{Command::ToggleStemSolo{*strip.stem_id}});
            }
          }
          if (strip_button(row, "M", strip.muted, kMute, half, dark).clicked) {
            if (synth) {
              state::push_command(out, Command{Command::ToggleSynthMute{}});
            } else if (strip.stem_id) {
              state::push_command(out, Command{Command::ToggleStemMute{*strip.stem_id}});
            }
          }
          break;
        }
        case StripKind::metronome_click:
          if (strip_button(row, strip.muted ? "OFF" : "ON", !strip.muted, strip.colour, width, dark).clicked) {
            state::push_command(out, Command{Command::ToggleMetronome{}});
          }
          break;
        case StripKind::master:
          if (strip_button(row, "0 dB", near_unity(strip.volume), strip.colour, width, dark).clicked) {
            // Sends exactly 1.0, so a volume that is merely near unity, with the button already
            // lit, is still corrected by a click.
            state::push_command(out, Command{Command::SetMasterVolume{1.0F}});
          }
          break;
      }
    });
  });
}

}  // namespace app::views::mixer
