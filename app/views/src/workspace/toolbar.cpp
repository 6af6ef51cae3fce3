/*
 * Draws the workspace's top row and turns clicks and edits there into commands. The show function
 * derives its flags from the view model, then lays out transport, readout, speed and click from
 * the left, and analysis and transcription from the right. None of it changes the model: a control
 * edits a local copy of a value, and a command is pushed onto the caller's list only when the
 * widget reports a click or a change. The two static option lists are built once and matched to
 * the model by index, so their order must follow the tables they come from.
 */
#include "app_views/workspace/toolbar.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app_views/workspace/clock.hpp"
#include "app_views/workspace/common.hpp"
#include "app_views/workspace/range_slider.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/icon_button.hpp"
#include "arvel_kit/components/select.hpp"
#include "arvel_kit/components/settings_row.hpp"
#include "arvel_kit/components/toggle.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"
#include "drum_score/quantize.hpp"
#include "gui_core/popup.hpp"

namespace app::views {
namespace {

namespace kit = arvel_kit;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

// Also the inset of the shading line in accent_action_frame, so the line starts and ends where the
// rounded corners do.
constexpr std::uint8_t kActionRadius = 6;

}  // namespace

// Reserves the size in the parent and paints only if the result is visible, but runs body either
// way, so the widgets inside still get laid out off screen. The child spans the whole frame; any
// padding is up to body.
void accent_action_frame(Ui& ui, Vec2 size, const std::function<void(Ui&)>& body) {
  const kit::Theme t = kit::theme::for_ui(ui);
  const gui_core::Response r = ui.allocate(size, gui_core::Sense::hover());
  const Rect rect = r.rect;
  if (ui.is_rect_visible(rect)) {
    gui_core::Painter p = ui.painter();
    const Color32 fill = kit::color::mix(t.bg, t.surface, t.dark ? 0.34F : 0.25F);
    const Color32 line = kit::color::mix(t.border, t.text_muted, t.dark ? 0.18F : 0.14F);
    p.rect(rect, CornerRadius::same(kActionRadius), fill, {1.0F, line}, gui_core::StrokeKind::Inside);
    // The line loses 6 points at each end, so a 16-point frame would leave only 4; frames that
    // narrow go without it.
    if (rect.width() > 16.0F) {
      // A 1-point line centred at 1.5 covers 1.0 to 2.0, directly below the border that is stroked
      // inside the frame's edge.
      const float y = rect.min.y + 1.5F;
      const float inset = static_cast<float>(kActionRadius);
      p.line_segment({rect.min.x + inset, y}, {rect.max.x - inset, y},
                     {1.0F, Color32::from_rgba_unmultiplied(0, 0, 0, t.dark ? 42 : 12)});
    }
  }
  ui.child(rect, body);
}

}  // namespace app::views

namespace app::views::workspace::toolbar {
namespace {

namespace kit = arvel_kit;
using drum_score::QuantizeGrid;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontFamily;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
using state::Command;

// Shared by the divider, the readout and the action frame so that they line up. The toolbar itself
// is 12 points taller, with 6 above the row and 6 below.
constexpr float kRowHeight = 34.0F;
constexpr float kSpacing = 6.0F;
constexpr FontId kReadoutFont{12.0F, FontFamily::Monospace};
constexpr FontId kThirdFont{11.5F, FontFamily::Monospace};
// Enters both the readout's width and the start of its first text; display has to use it in both
// places or the clickable tempo zone drifts off the text.
constexpr float kReadoutPad = 12.0F;

// Output beyond 127 characters is cut, not overrun, because snprintf gets the buffer size. The
// arguments go through C varargs, so each must match its format specifier: pass c_str() for a
// string and cast integers to the exact width.
std::string printf_text(const char* format, auto... args) {
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Keeps the order of the labels, so an option's index is also the index in the table the labels
// came from. The text is copied, so the views need only live during the call.
std::vector<kit::SelectOption> plain_options(auto labels) {
  std::vector<kit::SelectOption> out;
  for (std::string_view l : labels) out.push_back({std::nullopt, std::string(l), kit::kNoIcon, true});
  return out;
}

// Works on a copy, so the style shared with the rest of the interface stays as it was and only the
// item spacing differs.
gui_core::StylePtr with_spacing(const gui_core::Style& base, float x, float y) {
  auto s = std::make_shared<gui_core::Style>(base);
  s->spacing.item_spacing = {x, y};
  return s;
}

// The divider, centred on the 34-point row.
void divider(Ui& row) {
  centred(row, kRowHeight, 18.0F, [](Ui& c) { kit::divider::vertical(c); });
}

bool clicked(const gui_core::Response& r) { return r.clicked; }

// One of the popover's sliders: up to 1, two decimals.
RangeSliderOptions slider(float& value, std::string_view id, std::string label, float min, float default_value) {
  RangeSliderOptions o(value);
  o.default_value = default_value;
  o.id_salt = gui_core::Id::from_str(id).value;
  o.label = std::move(label);
  o.decimals = 2;
  o.min = min;
  o.max = 1.0F;
  return o;
}

}  // namespace

// Gives the select an entry to show even when the session's speed is not in the table. Needs a
// table with at least one entry, since entry 0 is the starting guess.
std::size_t nearest_speed(double speed) {
  std::size_t best = 0;
  double best_distance = std::fabs(PRACTICE_SPEEDS[0].factor - speed);
  for (std::size_t i = 1; i < PRACTICE_SPEEDS.size(); ++i) {
    const double d = std::fabs(PRACTICE_SPEEDS[i].factor - speed);
    // Strictly less, so the earlier entry wins a tie: between neighbours of 0.5 and 0.75, a speed
    // of 0.625 picks whichever comes first.
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// Requires both loaded audio in the view model and its metadata in the session, and rules out
// demos and other input kinds. transcribe_control uses the answer to choose between running again
// and opening a file.
bool can_retranscribe(const state::ViewModel& model) {
  const engine::domain::SessionState& s = model.project;
  return model.audio_loaded && s.audioMetadata.has_value() && !s.demo &&
         (s.inputKind == engine::domain::InputKind::audio_mix || s.inputKind == engine::domain::InputKind::drum_stem);
}

// Either a score or audio metadata counts as content. A width of exactly kCompactWidth still gets
// the full layout.
Flags flags(const state::ViewModel& model, float available_width) {
  const engine::domain::SessionState& s = model.project;
  Flags f;
  f.has_content = s.score.has_value() || s.audioMetadata.has_value();
  f.playing = s.playing;
  // A loop region can exist while switched off, so presence alone does not light the loop button.
  f.loop_on = s.loopRegion && s.loopRegion->enabled;
  f.compact = available_width < kCompactWidth;
  f.job_running = model.job_running;
  f.can_retranscribe = can_retranscribe(model);
  return f;
}

// Builds the three readout texts without a Ui. The compact form drops the metre and the total
// length to save width.
DisplayTexts display_texts(const state::ViewModel& model, bool compact) {
  const engine::domain::SessionState& s = model.project;
  const engine::domain::BarBeat at = s.bar_beat_at(s.playbackPositionMs);
  DisplayTexts d;
  // Bar 3, beat 1.5 reads "BAR 03·1.5". The beat is rounded to one decimal, so 4.96 shows as 5.0.
  // The cast makes the bar number match %llu whatever its own type.
  d.position = printf_text("BAR %02llu\u00b7%.1f", static_cast<unsigned long long>(at.bar), at.beat);
  const std::string metre = s.score ? printf_text("%u/%u", unsigned{s.score->timeSignature.numerator},
                                                  unsigned{s.score->timeSignature.denominator})
                                    : std::string("4/4");
  // The tempo shown is the one heard at the practice speed: 120 at a speed of 0.75 reads 90 BPM.
  // Without a score it starts from 120, just as the metre above falls back to 4/4.
  const double bpm = (s.score ? static_cast<double>(s.score->tempoBpm) : 120.0) * s.speed;
  d.tempo = compact ? printf_text("%.0f BPM", bpm) : printf_text("%.0f BPM \u00b7 %s", bpm, metre.c_str());
  // Tested before compact, so a running job takes the third slot from the clock in both layouts.
  // Progress is a fraction: 0.426 reads "AI 43%".
  if (model.job_running) {
    d.third = printf_text("AI %lld%%",
                          static_cast<long long>(base_core::num::round_to<std::int64_t>(model.job_progress * 100.0F)));
  } else if (compact) {
    d.third = format_clock(s.playbackPositionMs);
  } else {
    d.third = format_clock(s.playbackPositionMs) + " / " + format_clock(project_length_ms(s));
  }
  return d;
}

// Call once per frame with the toolbar's own Ui; commands are appended to out in the order the
// controls are drawn.
void show(Ui& ui, const state::ViewModel& model, const kit::Theme& theme, state::CommandList& out) {
  const kit::i18n::Catalog catalog = catalog_of(model);
  // Below 200 points the bar stops shrinking and runs past the available space. The flags on the
  // next line use the unclamped width, so compact follows the real space.
  const float width = std::max(ui.available_size().x, 200.0F);
  const Flags f = flags(model, ui.available_size().x);
  const gui_core::Response frame = ui.allocate({width, kRowHeight + 12.0F}, gui_core::Sense::hover());
  if (ui.is_rect_visible(frame.rect)) ui.painter().rect_filled(frame.rect, CornerRadius{}, theme.surface);
  const Rect row_rect = Rect::from_min_size({frame.rect.min.x + 10.0F, frame.rect.min.y + 6.0F},
                                            {std::max(width - 20.0F, 180.0F), kRowHeight});
  ui.child_with_style(row_rect, with_spacing(ui.style(), kSpacing, kSpacing), [&](Ui& area) {
    area.horizontal([&](Ui& row) {
      transport_buttons(row, model, catalog, theme, f.has_content, f.playing, f.loop_on, out);
      divider(row);
      display(row, model, theme, f.compact, out);
      speed_and_click(row, model, catalog, out);
      // Items are placed from the right edge inwards, so the first call ends up rightmost:
      // analysis controls at the edge, then the divider, then transcription. Swapping the calls
      // swaps them on screen.
      row.right_to_left([&](Ui& right) {
        analysis_controls(right, model, catalog, f.compact, out);
        divider(right);
        transcribe_control(right, model, catalog, f.compact, f.has_content, out);
      });
    });
  });
}

// The whole group is disabled together while there is no content. The order of the calls is the
// order on screen.
void transport_buttons(Ui& ui, const state::ViewModel& model, const kit::i18n::Catalog& catalog, const kit::Theme&,
                       bool has_content, bool playing, bool loop_on, state::CommandList& out) {
  ui.enabled_scope(has_content, [&](Ui& row) {
    kit::ButtonOptions play;
    // Label and icon name what a click will do, not the current state: pause while playing, play
    // otherwise.
    play.label = text_of(catalog, playing ? "tb.pause" : "tb.play");
    play.leading_icon = playing ? 105 : 104;
    // A minimum width keeps the buttons to the right from shifting when the label switches between
    // play and pause, as long as both texts fit in it.
    play.min_width = 92.0F;
    play.size = kit::ControlSize::Large;
    play.variant = has_content ? kit::ButtonVariant::Primary : kit::ButtonVariant::Secondary;
    const gui_core::Response p = kit::button::show(row, play);
    row.tooltip(p, play.label + " (Space)");
    if (clicked(p)) state::push_command(out, Command{Command::TogglePlay{}});

    // Draws the button where it is called and returns its response, so each call below both places
    // a button and tests its click.
    auto icon = [&](kit::Icon glyph, std::string_view key, bool selected) {
      return kit::icon_button::show(row, {text_of(catalog, key), glyph, kit::Tone::None, kit::ButtonVariant::Secondary,
                                          kit::IconButtonSize::Large, selected});
    };
    if (clicked(icon(106, "tb.stop", false))) state::push_command(out, Command{Command::StopPlayback{}});
    if (clicked(icon(108, "menu.jump_start", false))) {
      const auto& loop = model.project.loopRegion;
      // With the loop on, jumping to the start means the start of the loop: a region from 8000 ms
      // seeks to 8000, but to 0 when switched off. The extra test of loop guards the dereference,
      // as loop_on arrives as a separate argument.
      state::push_command(out, Command{Command::Seek{loop_on && loop ? loop->startMs : 0}});
    }
    if (clicked(icon(112, "tb.loop", loop_on))) state::push_command(out, Command{Command::ToggleLoop{}});
  });
}

// Lays out the texts before allocating, because the box is exactly as wide as they need. The box
// is one click target, and the tempo part is picked out afterwards by pointer position.
void display(Ui& ui, const state::ViewModel& model, const kit::Theme& t, bool compact, state::CommandList& out) {
  const DisplayTexts texts = display_texts(model, compact);
  gui_core::Context& ctx = ui.ctx();
  const gui_core::GalleyPtr position = ctx.layout_no_wrap(texts.position, kReadoutFont, t.text);
  const gui_core::GalleyPtr tempo = ctx.layout_no_wrap(texts.tempo, kReadoutFont, t.accent);
  const gui_core::GalleyPtr third = ctx.layout_no_wrap(texts.third, kThirdFont, t.text_muted);
  const float gap = compact ? 10.0F : 13.0F;
  const float width = kReadoutPad + position->size().x + gap + tempo->size().x + gap + third->size().x + kReadoutPad;
  // The explicit id does not depend on the width, which changes with the texts from frame to
  // frame.
  const gui_core::Response r = ui.allocate_with_id(ui.id().with("tbx-tb-display"), {width, kRowHeight},
                                                   gui_core::Sense::clicks());
  const Rect rect = r.rect;
  // Repeats the offsets of the drawing loop: with a position text 80 wide and a gap of 13, the
  // tempo starts 12 + 80 + 13 = 105 points in, and its zone, widened by 4 on each side, at 101.
  // Change both together.
  const float tempo_left = rect.min.x + kReadoutPad + position->size().x + gap;
  const Rect tempo_zone{{tempo_left - 4.0F, rect.min.y}, {tempo_left + tempo->size().x + 4.0F, rect.max.y}};

  if (ui.is_rect_visible(rect)) {
    gui_core::Painter p = ui.painter();
    p.rect(rect, CornerRadius::same(7), t.dark ? Color32::from_rgb(13, 16, 23) : t.bg, {1.0F, t.border},
           gui_core::StrokeKind::Inside);
    p.line_segment({rect.min.x + 7.0F, rect.min.y + 1.5F}, {rect.max.x - 7.0F, rect.min.y + 1.5F},
                   {1.0F, Color32::from_rgba_unmultiplied(0, 0, 0, t.dark ? 48 : 14)});
    const float cy = rect.center().y;
    float x = rect.min.x + kReadoutPad;
    // The tempo must stay second here, since tempo_left assumes that only the position text comes
    // before it.
    for (const gui_core::GalleyPtr& g : {position, tempo, third}) {
      p.galley({x, cy - g->size().y * 0.5F}, g, std::nullopt);
      x += g->size().x + gap;
    }
  }

  // Without a score the readout is still drawn but does not react, as there is no tempo to edit.
  if (!model.project.score) return;
  const std::optional<Vec2> pointer = ctx.pointer_pos();
  if (r.hovered && pointer && tempo_zone.contains(*pointer)) ctx.set_cursor(gui_core::CursorIcon::PointingHand);
  // Only a pointer click inside the tempo zone opens the dialog. A click made by key is ignored,
  // even if the pointer happens to rest over the tempo.
  if (r.clicked && !r.clicked_by_key && r.interact_pointer_pos && tempo_zone.contains(*r.interact_pointer_pos)) {
    state::push_command(out, Command{Command::OpenTempoDialog{}});
  }
}

void speed_and_click(Ui& ui, const state::ViewModel& model, const kit::i18n::Catalog& catalog,
                     state::CommandList& out) {
  // Built on the first call and reused; the indices are those of PRACTICE_SPEEDS, which the
  // command below relies on.
  static const std::vector<kit::SelectOption> speeds = [] {
    std::vector<std::string_view> labels;
    for (const PracticeSpeed& s : PRACTICE_SPEEDS) labels.push_back(s.label);
    return plain_options(labels);
  }();
  kit::SelectOptions o;
  o.id = gui_core::Id::from_str("tbx-tb-speed");
  o.width = 76.0F;
  o.size = kit::ControlSize::Large;
  // A speed between two entries shows as the nearest one, but nothing is pushed until the user
  // picks, so the session keeps its exact value.
  std::size_t index = nearest_speed(model.project.speed);
  if (kit::select::show_index(ui, o, index, speeds).changed) {
    state::push_command(out, Command{Command::SetSpeed{PRACTICE_SPEEDS[index].factor}});
  }
  const gui_core::Response click =
      kit::icon_button::show(ui, {text_of(catalog, "tb.click"), 124, kit::Tone::None, kit::ButtonVariant::Secondary,
                                  kit::IconButtonSize::Large, model.project.metronomeEnabled});
  if (click.clicked) state::push_command(out, Command{Command::ToggleMetronome{}});
}

// Runs inside the right-to-left row, so the sensitivity icon is rightmost, then quantize, then the
// grid select.
void analysis_controls(Ui& ui, const state::ViewModel& model, const kit::i18n::Catalog& catalog, bool compact,
                       state::CommandList& out) {
  const gui_core::Response sensitivity =
      kit::icon_button::show(ui, {text_of(catalog, "dock.sensitivity"), 195, kit::Tone::None,
                                  kit::ButtonVariant::Secondary, kit::IconButtonSize::Large, false});
  // A copy for the popover to read; its edits come back as commands through out.
  const engine::domain::AnalysisOptions options = model.project.analysisOptions;
  gui_core::popup::popover(ui, sensitivity, ui.id().with("tbx-tb-analysis-popover"), 236.0F,
                           [&](Ui& content) { analysis_popover(content, options, catalog, out); });

  // Quantizing needs a score and must not run beside a job. The grid select below stays outside
  // this scope and can be changed at any time.
  ui.enabled_scope(model.project.score.has_value() && !model.job_running, [&](Ui& scope) {
    gui_core::Response q;
    if (compact) {
      q = kit::icon_button::show(scope, {text_of(catalog, "tb.quantize"), 100, kit::Tone::None,
                                         kit::ButtonVariant::Secondary, kit::IconButtonSize::Large, false});
    } else {
      kit::ButtonOptions b;
      b.label = text_of(catalog, "tb.quantize");
      b.size = kit::ControlSize::Large;
      b.variant = kit::ButtonVariant::Secondary;
      q = kit::button::show(scope, b);
    }
    if (q.clicked) state::push_command(out, Command{Command::QuantizeScore{}});
  });

  // Entry i is the label of grid index i, so a picked index converts straight back with
  // from_index.
  static const std::vector<kit::SelectOption> grids = [] {
    std::vector<std::string_view> labels;
    for (std::uint8_t i = 0; i < QuantizeGrid::kCount; ++i) labels.push_back(QuantizeGrid::from_index(i).label());
    return plain_options(labels);
  }();
  kit::SelectOptions o;
  o.id = gui_core::Id::from_str("tbx-tb-grid");
  o.width = 72.0F;
  o.size = kit::ControlSize::Large;
  // The session stores the grid as a label, so it is turned into an index to show it and back into
  // a grid when it changes.
  std::size_t index = QuantizeGrid::from_label(model.project.analysisOptions.quantization).index();
  if (kit::select::show_index(ui, o, index, grids).changed) {
    state::push_command(out, Command{Command::SetQuantizeGrid{QuantizeGrid::from_index(static_cast<std::uint8_t>(index))}});
  }
}

// Compact mode leaves out the auto-separate toggle, which remains reachable in analysis_popover.
// In the right-to-left row the toggle's frame sits to the right of the button.
void transcribe_control(Ui& ui, const state::ViewModel& model, const kit::i18n::Catalog& catalog, bool compact,
                        bool has_content, state::CommandList& out) {
  const bool again = can_retranscribe(model);
  if (!compact) {
    const kit::Theme t = kit::theme::for_ui(ui);
    const std::string label = text_of(catalog, "dock.auto_separate");
    constexpr kit::ControlSize kSize = kit::ControlSize::Medium;
    // The label is measured so that the frame fits its text in any language: 80 points of text
    // give a toggle of 129 and a frame of 145, which leaves 8 on each side.
    const float text_w = ui.ctx()
                             .layout_no_wrap(label, {kit::control_size::text_size(kSize, t), FontFamily::Proportional},
                                             t.text)
                             ->size()
                             .x;
    const float toggle_w = text_w + 49.0F;
    const float toggle_h = kit::control_size::height(kSize, t);
    accent_action_frame(ui, {toggle_w + 16.0F, kRowHeight}, [&](Ui& frame) {
      const Rect r = frame.max_rect();
      const Rect at = Rect::from_min_size({r.min.x + 8.0F, r.center().y - toggle_h * 0.5F}, {toggle_w, toggle_h});
      frame.child(at, [&](Ui& c) {
        // The toggle flips this local copy, and the command carries the flipped value.
        bool separate = model.project.analysisOptions.autoSeparate;
        const gui_core::Response tr = kit::toggle::show(c, {label, separate, kSize, true});
        c.tooltip(tr, label);
        if (tr.changed) state::push_command(out, Command{Command::SetAutoSeparate{separate}});
      });
    });
  }

  ui.enabled_scope(!model.job_running, [&](Ui& scope) {
    kit::ButtonOptions b;
    // Governs the wording only. The command depends on again alone, so in compact mode, or before
    // there is a score, the button uses the transcribe text and still pushes Retranscribe when
    // audio can be rerun.
    const bool retranscribe_label = !compact && again && model.project.score.has_value();
    b.label = text_of(catalog, retranscribe_label ? "dock.retranscribe" : "dock.transcribe");
    b.leading_icon = 217;
    b.size = kit::ControlSize::Large;
    // The reverse of the play button: this one is the primary action while the workspace is empty
    // and yields to play once there is content.
    b.variant = has_content ? kit::ButtonVariant::Secondary : kit::ButtonVariant::Primary;
    if (kit::button::show(scope, b).clicked) {
      if (again) {
        state::push_command(out, Command{Command::Retranscribe{}});
      } else {
        state::push_command(out, Command{Command::OpenAudio{false}});
      }
    }
  });
}

// Each control starts from a copy of its option and pushes its own command, so changing one leaves
// the others alone.
void analysis_popover(Ui& ui, const engine::domain::AnalysisOptions& options, const kit::i18n::Catalog& catalog,
                      state::CommandList& out) {
  // Starts at the cursor, is at least 236 points wide like the popover that holds it, and reaches
  // down to the bottom of the parent. Only the vertical spacing changes.
  ui.child_with_style({ui.cursor(), {ui.cursor().x + std::max(ui.available_size().x, 236.0F), ui.max_rect().max.y}},
                      with_spacing(ui.style(), ui.style().spacing.item_spacing.x, 10.0F), [&](Ui& body) {
                        bool separate = options.autoSeparate;
                        if (kit::toggle::show(body, {text_of(catalog, "dock.auto_separate"), separate,
                                                     kit::ControlSize::Small, true})
                                .changed) {
                          state::push_command(out, Command{Command::SetAutoSeparate{separate}});
                        }
                        // The defaults are the analysis options' own, so a double-click restores them.
                        const engine::domain::AnalysisOptions defaults;
                        float sensitivity = options.sensitivity;
                        // Sensitivity stops at 0.1 and cannot be dragged to zero, unlike the
                        // strength below, which runs from 0.
                        if (range_slider::show(body, slider(sensitivity, "tbx-pop-sens", text_of(catalog, "dock.sensitivity"),
                                                            0.1F, defaults.sensitivity))
                                .changed) {
                          state::push_command(out, Command{Command::SetSensitivity{sensitivity}});
                        }
                        float strength = options.quantizeStrength;
                        if (range_slider::show(body, slider(strength, "tbx-pop-qstr", text_of(catalog, "dock.strength"),
                                                            0.0F, defaults.quantizeStrength))
                                .changed) {
                          state::push_command(out, Command{Command::SetQuantizeStrength{strength}});
                        }
                      });
}

}  // namespace app::views::workspace::toolbar
