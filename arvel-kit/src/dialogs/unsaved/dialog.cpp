/*
 * Shows the unsaved-changes prompt on a bare sheet and turns one pass of input into a choice. The
 * sheet draws the message and the footer, whose buttons write a clicked choice into a variable
 * owned by present; only if that is still pending are dismissal and keys consulted. The result
 * then goes through the decision record, so a choice made on a discarded pass is returned later,
 * which requires present to run on each pass while the prompt is open. While busy, buttons, keys
 * and ways to dismiss are switched off and a spinner line appears.
 */
#include <algorithm>
#include <memory>
#include <string>

#include "arvel_kit/components/badge.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/dialogs/surface/decision.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "arvel_kit/dialogs/startup.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "arvel_kit/dialogs/unsaved.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "../pieces.hpp"

namespace arvel_kit::unsaved {
namespace {

using gui_core::Color32;
using gui_core::FontId;
using gui_core::GalleyPtr;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr gui_core::FontFamily kProp = gui_core::FontFamily::Proportional;
constexpr Icon kWarningIcon = 133;
constexpr Icon kSaveIcon = 65;
constexpr float kTile = 42.0f;

using dialogs::detail::wrapped;

gui_core::Response footer_button(Ui& ui, std::string_view label, ButtonVariant variant, Icon icon) {
  ButtonOptions b;
  b.label = std::string(label);
  b.variant = variant;
  b.leading_icon = icon;
  b.size = ControlSize::Medium;
  return button::show(ui, b);
}

}  // namespace

void file_card(Ui& ui, const Theme& t, std::string_view badge_text, const std::optional<std::string>& document_name,
               const std::optional<std::string>& location) {
  constexpr float kMarginX = 14.0f;
  constexpr float kMarginY = 11.0f;
  const float inner = std::max(ui.available_size().x - 2.0f * kMarginX, 180.0f);
  const FontId name_font{12.2f, gui_core::FontFamily::Monospace};
  const GalleyPtr badge_text_g = ui.ctx().layout_no_wrap(badge_text, {11.0f, kProp}, t.text_muted);
  const Vec2 badge_size = badge_text_g->size() + Vec2{14.0f, 6.0f};

  Elided name;
  float row_h = badge_size.y;
  if (document_name) {
    // 58 points are held back beside the badge text. The icon of 14, two gaps of 7 and the badge
    // padding of 14 use 42 of them, which leaves 16 spare. With an inner width of 424 and badge
    // text 40 wide, the name may take 326 before it is elided; its limit is never below 80.
    const float nw = std::max(inner - (badge_text_g->size().x + 32.0f) - 26.0f, 80.0f);
    name = text::elide_end(ui.painter(), *document_name, name_font, nw);
    row_h = std::max({row_h, 14.0f, name.galley->size().y});
  }
  GalleyPtr where;
  if (location) where = wrapped(ui, *location, {11.5f, kProp}, t.text_muted, inner);
  // A row 20 high and a location 14 high make 40 of content, so the frame below is 62 high with
  // its margins of 11.
  const float content_h = row_h + (where ? 6.0f + where->size().y : 0.0f);
  const Rect frame = Rect::from_min_size(ui.cursor(), {inner + 2.0f * kMarginX, content_h + 2.0f * kMarginY});
  const auto radius = gui_core::CornerRadius::same(9);
  ui.painter().rect_filled(frame, radius, t.dark ? t.surface : t.bg);
  ui.child(frame, [&](Ui& card) {
    card.allocate_rect(frame, gui_core::Sense::hover());
    const Vec2 top{frame.min.x + kMarginX, frame.min.y + kMarginY};
    const float cy = top.y + row_h / 2.0f;
    float x = top.x;
    gui_core::Painter p = card.painter();
    // The galley is set only when document_name has a value, which is what allows the dereferences
    // here. Without a name the badge starts at the left margin.
    if (name.galley) {
      icons::paint(recent::file_kind_icon(*document_name), p, Rect::from_min_size({x, cy - 7.0f}, {14.0f, 14.0f}),
                   t.text_muted);
      x += 14.0f + 7.0f;
      const Rect at = Rect::from_min_size({x, cy - name.galley->size().y / 2.0f}, name.galley->size());
      text::paint_galley(p, name.galley, t.text, at.min);
      if (name.elided) card.tooltip(card.interact(at, card.id().with("name"), gui_core::Sense::hover()), *document_name);
      x = at.max.x + 7.0f;
    }
    card.child(Rect::from_min_size({x, cy - badge_size.y / 2.0f}, badge_size),
               [&](Ui& b) { badge::show(b, {std::string(badge_text), Tone::Neutral}); });
    if (where) text::paint_galley(p, where, t.text_muted, {top.x, top.y + row_h + 6.0f});
    // Drawn last so that the border stays on top of the card's content.
    p.rect_stroke(frame, radius, {1.0f, t.border}, gui_core::StrokeKind::Inside);
  });
}

void body(Ui& ui, const Theme& t, const DialogStrings& s, std::string_view title, std::string_view body_text,
          const std::optional<std::string>& document_name, const std::optional<std::string>& location, Tone tone,
          bool busy) {
  // The last 32 keeps the text clear of the sheet's close button. On a sheet 496 wide the content
  // is 452, so the text gets 364 and ends 54 from the card's right edge, while the button's slot
  // begins 40 from it.
  const float tw = std::max(ui.available_size().x - kTile - 14.0f - 32.0f, 160.0f);
  const GalleyPtr title_g = wrapped(ui, title, fonts::heading_font_id(ui, 16.5f), t.text, tw);
  const GalleyPtr body_g = wrapped(ui, body_text, {12.5f, kProp}, t.text_muted, tw);
  const float column_h = title_g->size().y + 5.0f + body_g->size().y;
  // Tile and text are each centred on the taller of the two: a text column of 57 puts the 42-point
  // tile 7.5 below the top.
  const float row_h = std::max(kTile, column_h);
  const Rect row = Rect::from_min_size(ui.cursor(), {kTile + 14.0f + tw, row_h});
  ui.allocate_rect(row, gui_core::Sense::hover());
  ui.child(Rect::from_min_size({row.min.x, row.center().y - kTile / 2.0f}, {kTile, kTile}),
           [&](Ui& c) { dialogs::icon_tile(c, t, kWarningIcon, tone, false, kTile, 0.0f); });
  gui_core::Painter p = ui.painter();
  const Vec2 text_at{row.min.x + kTile + 14.0f, row.center().y - column_h / 2.0f};
  text::paint_galley(p, title_g, t.text, text_at);
  text::paint_galley(p, body_g, t.text_muted, {text_at.x, text_at.y + title_g->size().y + 5.0f});

  if (document_name || location) {
    ui.add_space(14.0f);
    file_card(ui, t, s[37], document_name, location);
  }
  if (busy) {
    ui.add_space(12.0f);
    const GalleyPtr saving = ui.ctx().layout_no_wrap(s[36], {12.0f, kProp}, t.text_muted);
    const float h = std::max(14.0f, saving->size().y);
    const Rect line = Rect::from_min_size(ui.cursor(), {14.0f + 8.0f + saving->size().x, h});
    ui.allocate_rect(line, gui_core::Sense::hover());
    ui.child(Rect::from_min_size({line.min.x, line.center().y - 7.0f}, {14.0f, 14.0f}),
             [&](Ui& c) { c.spinner(14.0f, t.accent_strong); });
    gui_core::Painter sp = ui.painter();
    text::paint_galley(sp, saving, t.text_muted, {line.min.x + 22.0f, line.center().y - saving->size().y / 2.0f});
  }
}

void footer(Ui& ui, std::string_view save_label, std::string_view discard_label, std::string_view keep_label,
            bool save_offered, bool enabled, UnsavedChoice& choice) {
  const Rect line = Rect::from_min_size(ui.cursor(), {ui.available_size().x, 28.0f});
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.x = 8.0f;
  // A button that wasn't clicked leaves the choice alone, so the Pending set by present survives a
  // pass without clicks.
  auto pick = [&choice](const gui_core::Response& r, UnsavedChoice c) {
    if (r.clicked) choice = c;
  };
  ui.enabled_scope(enabled, [&](Ui& row) {
    // Both sides are children of the same line, so each starts at its top.
    row.child_with_style(line, style, [&](Ui& c) {
      // Discard stands apart at the left when saving is possible. Otherwise it takes the save
      // button's place at the right, in the Danger variant.
      if (save_offered) {
        c.child(line, [&](Ui& left) {
          pick(footer_button(left, discard_label, ButtonVariant::DangerSoft, kNoIcon), UnsavedChoice::Discard);
        });
      }
      c.child(line, [&](Ui& right) {
        // The first button added sits at the far right, so the keep button lands to its left.
        right.right_to_left([&](Ui& r) {
          if (save_offered) {
            pick(footer_button(r, save_label, ButtonVariant::Primary, kSaveIcon), UnsavedChoice::Save);
          } else {
            pick(footer_button(r, discard_label, ButtonVariant::Danger, kNoIcon), UnsavedChoice::Discard);
          }
          pick(footer_button(r, keep_label, ButtonVariant::Secondary, kNoIcon), UnsavedChoice::KeepEditing);
        });
      });
    });
  });
}

UnsavedChoice present(gui_core::Context& ctx, const UnsavedChangesPrompt& pr) {
  const DialogStrings& s = dialogs::active_strings(ctx);
  const UnsavedTexts tx =
      texts(s, pr.reason, pr.save_offered, pr.save_as, pr.save_label, pr.discard_label, pr.keep_label);
  // Read before the sheet runs, so a popup closed during this pass still keeps Enter and the save
  // shortcut from reaching the prompt.
  const bool popup_open = ctx.any_popup_open();
  UnsavedChoice choice = UnsavedChoice::Pending;
  SheetOptions o;
  o.id = pr.id;
  o.header = SheetBare{!pr.busy};
  o.width = 496.0f;
  o.close_label = tx.keep_label;
  o.close_on_escape = !pr.busy;
  o.close_on_click_outside = !pr.busy;
  o.instant = false;
  const auto r = sheet::present(
      ctx, o,
      [&](Ui& b) {
        body(b, theme::for_ui(b), s, tx.title, tx.body, pr.document_name, pr.location, Tone::Warning, pr.busy);
      },
      [&](Ui& f) {
        footer(f, tx.save_label, tx.discard_label, tx.keep_label, pr.save_offered, !pr.busy, choice);
      });
  // A click wins over the keys, and after one the shortcuts are not even consumed.
  if (choice == UnsavedChoice::Pending) {
    const gui_core::Id viewport = ctx.viewport_id();
    choice = key_choice({pr.busy, popup_open, pr.save_offered, r.dismissed},
                        [&] { return input::consume_command_s(ctx, viewport); },
                        [&] { return input::consume_enter(ctx, viewport); });
  }
  // report_pending treats 0 as no decision, so Pending must convert to 0. Anything above 3 is read
  // back as Pending instead of being cast to an unknown choice.
  const std::uint8_t reported =
      decision::report_pending(ctx, pr.id.with(kDecisionSalt), 0, static_cast<std::uint8_t>(choice));
  return reported <= 3 ? static_cast<UnsavedChoice>(reported) : UnsavedChoice::Pending;
}

}  // namespace arvel_kit::unsaved
