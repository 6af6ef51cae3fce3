/*
 * Draws a one-row strip about the drum hits of a score: hit_bar offers controls for the hits it is
 * given, while info_card shows facts about the score beside the view options. Both lay themselves
 * out through row and give kRowHeight to centred for their controls. Nothing here changes the
 * score; a changed control pushes a command, with the hit ids where it edits hits, onto the
 * caller's list. The pencil, the selection and the zoom are the caller's own state and are written
 * in place. selected_hits and nudge_step derive values from the score without drawing.
 */
#include "app_views/workspace/hit_details.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app_views/labels.hpp"
#include "app_views/workspace/common.hpp"
#include "arvel_kit/components/badge.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/icon_button.hpp"
#include "arvel_kit/components/select.hpp"
#include "arvel_notation_kit/components/staff/zoom.hpp"
#include "base_core/num.hpp"
#include "gui_core/value_field.hpp"

namespace app::views::workspace::inspector {
namespace {

namespace kit = arvel_kit;
namespace num = base_core::num;
using drum_score::DrumScoreEvent;
using gui_core::FontFamily;
using gui_core::FontId;
using gui_core::Ui;
using gui_core::Vec2;
using state::Command;

constexpr float kRowHeight = 26.0F;
// Width in points that must still be free after the velocity field before the nudge buttons are
// drawn; exactly this much is not enough.
constexpr float kNudgeRoom = 260.0F;
constexpr FontId kCaptionFont{11.0F, FontFamily::Proportional};

// Works on a copy, so the style passed in keeps its spacing and widgets outside the new region are
// unaffected.
gui_core::StylePtr with_spacing_x(const gui_core::Style& base, float x) {
  auto s = std::make_shared<gui_core::Style>(base);
  s->spacing.item_spacing.x = x;
  return s;
}

// A row at least 26 points high over the rest of the region.
template <class F>
void row(Ui& ui, float spacing, F&& body) {
  const Vec2 avail = ui.available_size();
  const gui_core::Rect rect = gui_core::Rect::from_min_size(ui.cursor(), {avail.x, std::max(avail.y, kRowHeight)});
  ui.child_with_style(rect, with_spacing_x(ui.style(), spacing), [&](Ui& area) { area.horizontal(body); });
}

// The text is laid out first because centred needs its height before anything is placed. Space is
// allocated even when the text is out of view, so the widgets after it keep their positions; only
// the painting is skipped.
void caption(Ui& ui, const std::string& text) {
  const gui_core::GalleyPtr g = ui.ctx().layout_no_wrap(text, kCaptionFont, ui.visuals().weak_text());
  centred(ui, kRowHeight, g->size().y, [&](Ui& c) {
    const gui_core::Response r = c.allocate(g->size(), gui_core::Sense::hover());
    if (c.is_rect_visible(r.rect)) c.painter().galley(r.rect.min, g, std::nullopt);
  });
}

// Output is cut to 159 characters plus the terminator. The arguments pass through C varargs, so
// each must match its conversion exactly; a std::string has to be handed over as c_str().
std::string printf_text(const char* format, auto... args) {
  char text[160];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// A value that is not in the list gives 0, so a picker then shows its first entry, just as if that
// entry were the value.
template <class T, std::size_t N>
std::size_t index_in(const std::array<T, N>& list, T value) {
  const auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? 0 : static_cast<std::size_t>(it - list.begin());
}

}  // namespace

// Each bound is inclusive: 76 is still mp and 77 is mf. Anything from 115 up is ff, including
// values above 127.
std::string_view dynamic_mark(std::uint8_t v) {
  if (v <= 32) return "pp";
  if (v <= 54) return "p";
  if (v <= 76) return "mp";
  if (v <= 96) return "mf";
  if (v <= 114) return "f";
  return "ff";
}

// Length of one grid subdivision of a beat in milliseconds: 120 BPM with 4 subdivisions gives
// 60000 / 120 / 4 = 125. The tempo is held to 20..320 and a non-finite one counts as 120, which
// keeps the division away from zero. The result is never below 10.
std::int64_t nudge_step(const drum_score::DrumScore& score, drum_score::QuantizeGrid grid) {
  const double bpm = num::is_finite(score.tempoBpm) ? std::clamp(static_cast<double>(score.tempoBpm), 20.0, 320.0) : 120.0;
  return std::max<std::int64_t>(num::round_to<std::int64_t>(60000.0 / bpm / grid.subdivisions()), 10);
}

// The result follows the order of the score's events, not of the selection. Selected ids without
// an event are dropped, so it can be shorter than the selection, or empty.
std::vector<DrumScoreEvent> selected_hits(const drum_score::DrumScore& score, const state::Selection& selection) {
  std::vector<DrumScoreEvent> out;
  for (const DrumScoreEvent& e : score.events)
    if (selection.contains(e.id)) out.push_back(e);
  return out;
}

// A started bar counts as a whole one: with bars of 2000 ms, a duration of 4001 ms gives 3. A zero
// duration is treated as 1 ms and a bar length below 1 is raised to 1, so the division is defined
// and the count is at least 1.
std::uint64_t bar_count(const drum_score::DrumScore& score) {
  const double bar = std::max(drum_score::bar_duration(score).second, 1.0);
  const double bars = std::ceil(static_cast<double>(std::max<std::uint64_t>(score.durationMs, 1)) / bar);
  return std::max<std::uint64_t>(num::saturating_cast<std::uint64_t>(bars), 1);
}

// Without a score a fixed text is returned. Otherwise tempo, metre and counts come from the score,
// but the grid comes from the project's analysis options.
std::string facts(const state::ViewModel& model, const kit::i18n::Catalog& catalog) {
  const auto& score = model.project.score;
  if (!score) return "4/4 \u00b7 120 BPM \u00b7 8 Bars";
  // These copies are named so that the c_str() pointers given to printf_text stay valid during the
  // call.
  const std::string bars(catalog.text("insp.bars"));
  const std::string hits(catalog.text("insp.hits"));
  const std::string grid(drum_score::QuantizeGrid::from_label(model.project.analysisOptions.quantization).label());
  return printf_text("%.0f BPM \u00b7 %u/%u \u00b7 %llu %s \u00b7 %zu %s \u00b7 %s", static_cast<double>(score->tempoBpm),
                     unsigned{score->timeSignature.numerator}, unsigned{score->timeSignature.denominator},
                     static_cast<unsigned long long>(bar_count(*score)), bars.c_str(), score->events.size(),
                     hits.c_str(), grid.c_str());
}

// The controls show the values of the first hit, but a change applies to every id in `in.ids`, so
// hits with differing values all end up with the chosen one. With no hits nothing is drawn, which
// also keeps front() valid.
void hit_bar(Ui& ui, HitBarInputs& in) {
  if (in.hits.empty()) return;
  const DrumScoreEvent& first = in.hits.front();
  const arvel_kit::CatalogLanguage language = in.catalog.active;
  row(ui, 6.0F, [&](Ui& r) {
    std::string position;
    // A single hit shows its place, so bar 3, beat 2.5 reads B3·2.5. Several hits have no common
    // place and show their number instead, such as 4×.
    if (in.hits.size() == 1) {
      const engine::domain::BarBeat at = engine::domain::bar_beat_of(in.score, first.timestampMs);
      position = printf_text("B%llu\u00b7%.1f", static_cast<unsigned long long>(at.bar), at.beat);
    } else {
      position = printf_text("%zu\u00d7", in.hits.size());
    }
    centred(r, kRowHeight, 17.0F, [&](Ui& c) { kit::badge::show(c, {position, kit::Tone::Info}); });

    std::vector<kit::SelectOption> pieces;
    // The options are built in the order of PIECE_PICKER, so the index the select returns can be
    // used on that array directly. Keep both in the same order.
    for (const drum_score::DrumKitPiece p : PIECE_PICKER)
      pieces.push_back({std::nullopt, std::string(kit_piece_label(language, p)), kit::kNoIcon, true});
    kit::SelectOptions po;
    po.id = gui_core::Id::from_str("tbx-hitbar-piece");
    po.width = 114.0F;
    po.size = kit::ControlSize::Small;
    std::size_t piece = index_in(PIECE_PICKER, first.piece);
    centred(r, kRowHeight, 24.0F, [&](Ui& c) {
      if (kit::select::show_index(c, po, piece, pieces).changed) {
        // The pencil takes over the chosen piece too; the articulation and velocity controls below
        // do the same with their values.
        in.pencil.piece = PIECE_PICKER[piece];
        state::push_command(in.commands, Command{Command::SetHitPiece{in.ids, PIECE_PICKER[piece]}});
      }
    });

    std::vector<kit::SelectOption> articulations;
    for (const drum_score::DrumArticulation a : ARTICULATION_PICKER)
      articulations.push_back({std::nullopt, std::string(articulation_label(language, a)), kit::kNoIcon, true});
    kit::SelectOptions ao;
    ao.id = gui_core::Id::from_str("tbx-hitbar-art");
    ao.width = 96.0F;
    ao.size = kit::ControlSize::Small;
    std::size_t articulation = index_in(ARTICULATION_PICKER, first.articulation);
    centred(r, kRowHeight, 24.0F, [&](Ui& c) {
      if (kit::select::show_index(c, ao, articulation, articulations).changed) {
        in.pencil.articulation = ARTICULATION_PICKER[articulation];
        state::push_command(in.commands,
                            Command{Command::SetHitArticulation{in.ids, ARTICULATION_PICKER[articulation]}});
      }
    });

    caption(r, std::string(in.catalog.text("insp.velocity")) + " " + std::string(dynamic_mark(first.velocity)));

    gui_core::ValueFieldOptions vo;
    vo.id = gui_core::Id::from_str("tbx-hitbar-velocity");
    vo.min = 1.0;
    vo.max = 127.0;
    vo.speed = 1.0;
    vo.decimals = 0;
    double velocity = first.velocity;
    centred(r, kRowHeight, r.style().spacing.interact_size_y, [&](Ui& c) {
      if (gui_core::value_field::show(c, velocity, vo).changed) {
        // The field edits a double, so the value is rounded and held to 1..127 before it is
        // narrowed to a byte.
        const auto v = static_cast<std::uint8_t>(std::clamp(num::round_to<int>(velocity), 1, 127));
        in.pencil.velocity = v;
        state::push_command(in.commands, Command{Command::SetHitVelocity{in.ids, v}});
      }
    });

    // Checked here because the space left depends on the widgets already placed; in a narrow strip
    // the buttons give way to the actions on the right.
    if (r.available_size().x > kNudgeRoom) {
      // The sign sets the direction: with a step of 125 the left button sends -125 and the right
      // one 125.
      for (const auto& [label, sign] : {std::pair{"\u25c0", -1}, std::pair{"\u25b6", 1}}) {
        kit::ButtonOptions b;
        b.label = label;
        b.size = kit::ControlSize::Small;
        b.variant = kit::ButtonVariant::Ghost;
        bool pressed = false;
        centred(r, kRowHeight, 24.0F, [&](Ui& c) { pressed = kit::button::show(c, b).clicked; });
        if (pressed) state::push_command(in.commands, Command{Command::NudgeHits{in.ids, sign * in.nudge_step_ms}});
      }
    }

    r.right_to_left([&](Ui& right) {
      auto spaced = with_spacing_x(right.style(), 4.0F);
      // The child region is needed for the tighter spacing, and it has a layout of its own, so
      // right_to_left is called again inside it.
      right.child_with_style(right.max_rect(), spaced, [&](Ui& area) {
        area.right_to_left([&](Ui& actions) { hit_actions(actions, in.ids, first, in.selection, in.catalog, in.commands); });
      });
    });
  });
}

// Under the right-to-left layout of hit_bar the first action called sits furthest right, so the
// call order is the reverse of the reading order. Close clears the selection directly; the others
// push commands. Delete and duplicate cover all ids, while audition plays the first hit alone.
void hit_actions(Ui& ui, const state::HitIds& ids, const DrumScoreEvent& first, state::Selection& selection,
                 const kit::i18n::Catalog& catalog, state::CommandList& out) {
  // Draws the button and reports its click in one call. The conditions below are therefore also
  // the drawing code: joining them with else would leave out the later buttons in a frame with a
  // click.
  auto action = [&](kit::Icon icon, std::string_view key) {
    bool clicked = false;
    centred(ui, kRowHeight, 28.0F, [&](Ui& c) {
      clicked = kit::icon_button::show(c, {text_of(catalog, key), icon, kit::Tone::None, kit::ButtonVariant::Ghost,
                                           kit::IconButtonSize::Medium, false})
                    .clicked;
    });
    return clicked;
  };
  if (action(76, "common.close")) selection.clear();
  if (action(81, "insp.delete")) state::push_command(out, Command{Command::DeleteHits{ids}});
  if (action(79, "insp.duplicate")) state::push_command(out, Command{Command::DuplicateHits{ids}});
  if (action(104, "insp.audition")) {
    state::push_command(out, Command{Command::Audition{first.piece, first.articulation, first.velocity}});
  }
}

// The caption goes first; the options then fill the rest of the row from the right.
void info_card(Ui& ui, const state::ViewModel& model, const kit::i18n::Catalog& catalog, std::uint16_t& score_zoom,
               state::CommandList& out) {
  row(ui, 8.0F, [&](Ui& r) {
    caption(r, facts(model, catalog));
    r.right_to_left([&](Ui& right) { view_options(right, score_zoom, catalog, model, out); });
  });
}

// The two controls take different paths: the zoom writes to score_zoom through the reference,
// while the paper style changes through a command. Being placed first from the right, the zoom is
// the rightmost.
void view_options(Ui& ui, std::uint16_t& score_zoom, const kit::i18n::Catalog& catalog, const state::ViewModel& model,
                  state::CommandList& out) {
  ui.child_with_style(ui.max_rect(), with_spacing_x(ui.style(), 6.0F), [&](Ui& area) {
    area.right_to_left([&](Ui& options) {
      centred(options, kRowHeight, 28.0F, [&](Ui& zoom) {
        arvel_notation_kit::zoom::control(zoom, score_zoom, catalog.text("menu.reset_zoom"));
      });
      // One button serves as a toggle: it is shown selected for studio_ivory, and a click then
      // asks for match_theme. From any other style a click asks for studio_ivory.
      const bool ivory = model.paper_style == state::PaperStyle::studio_ivory;
      kit::ButtonOptions b;
      b.label = text_of(catalog, "paper.ivory");
      b.size = kit::ControlSize::Small;
      b.variant = kit::ButtonVariant::Ghost;
      b.leading_icon = 54;
      b.selected = ivory;
      bool clicked = false;
      centred(options, kRowHeight, 24.0F, [&](Ui& paper) { clicked = kit::button::show(paper, b).clicked; });
      if (clicked) {
        state::push_command(out, Command{Command::SetPaperStyle{ivory ? state::PaperStyle::match_theme
                                                                      : state::PaperStyle::studio_ivory}});
      }
    });
  });
}

}  // namespace app::views::workspace::inspector
