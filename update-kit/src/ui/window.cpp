// The update dialog: the kit modal with the section of the phase, the
// automatic-check row and a footer with the phase's one next step. It reads a
// copy of the phase and changes nothing; what the user asks comes back as
// actions.

#include <algorithm>
#include <cstdio>
#include <memory>

#include "arvel_kit/components/badge.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/callout.hpp"
#include "arvel_kit/components/modal/widget.hpp"
#include "arvel_kit/components/progress_bar.hpp"
#include "arvel_kit/components/toggle.hpp"
#include "arvel_kit/dialogs/surface/pieces.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/text.hpp"
#include "update_kit/ui/dialog.hpp"

namespace update_kit::ui::dialog {
namespace {

namespace kit = arvel_kit;
using gui_core::FontFamily;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

// Stands between the phase section, the divider and the automatic-check row; body() applies it
// through spaced().
constexpr float kItemGap = 14.0F;
constexpr FontId kStatusFont{13.5F, FontFamily::Proportional};
constexpr FontId kSizeFont{11.5F, FontFamily::Proportional};
constexpr FontId kAutomaticFont{13.0F, FontFamily::Proportional};
constexpr float kStatusIcon = 17.0F;
// Every row of a section is one control high, so its pieces line up.
constexpr float kRowHeight = 24.0F;

// The modal header's icon and tone, chosen together so that the two can't disagree about the
// phase.
struct Look {
  kit::Icon icon;
  kit::Tone tone;
};

// Picks the header's look by the phase's type. The last branch takes whatever isn't named before
// it: Available, Downloading, Downloaded and Installing. A phase type added to the variant would
// therefore compile without a change here and get icon 61 in the Info tone.
Look look_of(const UpdatePhase& phase) {
  return std::visit(
      [](const auto& p) -> Look {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, phase::UpToDate> || std::is_same_v<P, phase::Ready>) {
          return {139, kit::Tone::Success};
        } else if constexpr (std::is_same_v<P, phase::Failed>) {
          return {134, kit::Tone::Danger};
        } else if constexpr (std::is_same_v<P, phase::Incomplete>) {
          return {134, kit::Tone::Warning};
        } else if constexpr (std::is_same_v<P, phase::Idle> || std::is_same_v<P, phase::Checking>) {
          return {209, kit::Tone::Info};
        } else {
          return {61, kit::Tone::Info};
        }
      },
      phase);
}

// Bytes as megabytes (10^6) with one decimal.
std::string one_decimal_mb(std::uint64_t bytes) {
  // Large enough for the biggest 64-bit count, which prints as 18446744073709.6, 16 characters and
  // the terminator. As an example, 12,340,000 bytes give "12.3".
  char out[40];
  std::snprintf(out, sizeof out, "%.1f", static_cast<double>(bytes) / 1'000'000.0);
  return out;
}

std::string version_badge(std::string_view version) { return base_core::text::fill("v{}", version); }

// A region whose items stand `gap` apart vertically.
gui_core::StylePtr spaced(const Ui& ui, float gap) {
  // Changes a copy of the style, so the one the region was given stays as it is for whatever else
  // uses it.
  auto style = std::make_shared<gui_core::Style>(ui.style());
  style->spacing.item_spacing.y = gap;
  return style;
}

// Lays the text out on one line and reserves its width by the row's height, then paints it at the
// left edge, centred vertically. A text 16 high in a row of 24 starts 4 below the top. Reserving
// the full height is what keeps texts of different font sizes on one middle line.
void text(Ui& row, std::string_view s, FontId font, gui_core::Color32 colour, float height = kRowHeight) {
  const gui_core::GalleyPtr g = row.ctx().layout_no_wrap(s, font, colour);
  const gui_core::Response r = row.allocate({g->size().x, height}, gui_core::Sense::hover());
  gui_core::Painter p = row.painter();
  kit::text::paint_galley(p, g, colour, {r.rect.min.x, r.rect.center().y - g->size().y / 2.0F});
}

// Reserves a cell `size` wide and `height` high and paints the icon as a square around its centre.
// The 17-high status icon in a 24-high row gets 3.5 above and below.
void icon(Ui& row, kit::Icon which, float size, gui_core::Color32 colour, float height = kRowHeight) {
  const gui_core::Response r = row.allocate({size, height}, gui_core::Sense::hover());
  const Vec2 c = r.rect.center();
  gui_core::Painter p = row.painter();
  kit::icons::paint(which, p, Rect::from_min_size({c.x - size / 2.0F, c.y - size / 2.0F}, {size, size}), colour);
}

// A badge centred in a row of the section's height.
void badge(Ui& row, std::string label, kit::Tone tone) {
  row.scope([&](Ui& cell) {
    const float h = row.style().spacing.interact_size_y;
    // Takes the style's interact height as the badge's own: with 18, the badge is pushed down by
    // 3. The lower bound of 0 keeps a style with controls higher than the row from asking for
    // negative space.
    cell.add_space(std::max((kRowHeight - h) / 2.0F, 0.0F));
    kit::badge::show(cell, {std::move(label), tone});
  });
}

// The title goes into the kit's `message` and the longer text into its `body`; callers with a
// title alone pass an empty message. It can't be dismissed, because it reflects the phase and has
// to stand as long as the phase does.
void callout(Ui& ui, std::string_view id, kit::Tone tone, std::string_view title, std::string_view message) {
  kit::CalloutOptions o;
  o.id = gui_core::Id::from_str(id);
  o.tone = tone;
  o.message = std::string(title);
  o.body = std::string(message);
  o.dismissible = false;
  kit::callout::show(o, ui);
}

void progress(Ui& ui, std::string_view id, std::optional<float> fraction) {
  kit::ProgressBarOptions o;
  o.id = gui_core::Id::from_str(id);
  // No fraction means that the progress is unknown, which is not the same as 0: a download that
  // has just begun shows a measured bar at its start. The 0 on the next line merely fills the
  // field in the unknown case.
  o.indeterminate = !fraction;
  o.fraction = fraction.value_or(0.0F);
  kit::progress_bar::show(ui, o);
}

// Draws the pieces of the current phase, with the branch chosen by the type held in the variant.
// Idle has no branch, and body() leaves the call out for it. The one action that comes from here
// is showing the downloaded installer; the phase's main step belongs to the footer.
void section(Ui& ui, const kit::Theme& t, std::string_view version, const UpdatePhase& phase,
             const UpdateTexts& texts, std::vector<UpdateAction>& actions) {
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, phase::Checking>) {
          ui.horizontal([&](Ui& row) { text(row, texts.checking, kStatusFont, t.text); });
          progress(ui, "uk-checking-bar", std::nullopt);
        } else if constexpr (std::is_same_v<P, phase::UpToDate>) {
          ui.horizontal([&](Ui& row) {
            icon(row, 139, kStatusIcon, t.success);
            text(row, texts.up_to_date, kStatusFont, t.text);
            badge(row, version_badge(version), kit::Tone::Success);
          });
        } else if constexpr (std::is_same_v<P, phase::Available>) {
          ui.horizontal([&](Ui& row) {
            text(row, texts.new_version, kStatusFont, t.text);
            text(row, megabytes(p.download.size), kSizeFont, t.text_muted);
          });
          ui.horizontal([&](Ui& row) {
            badge(row, version_badge(version), kit::Tone::Neutral);
            icon(row, 10, 13.0F, t.text_muted);
            badge(row, version_badge(p.download.version), kit::Tone::Info);
          });
        } else if constexpr (std::is_same_v<P, phase::Downloading>) {
          ui.horizontal([&](Ui& row) { text(row, texts.downloading, kStatusFont, t.text); });
          // The bar's fraction stops at 1, while the counts below it are printed as they come.
          // With 3,000,000 of 12,000,000 bytes the bar stands at 0.25 and the text reads "3.0 /
          // 12.0 MB".
          progress(ui, "uk-download-bar", download_fraction(p.received, p.total));
          const std::string counts = base_core::text::fill("{} / {} MB", one_decimal_mb(p.received), one_decimal_mb(p.total));
          ui.horizontal([&](Ui& row) { text(row, counts, kSizeFont, t.text_muted); });
        } else if constexpr (std::is_same_v<P, phase::Downloaded>) {
          // A downloaded update can carry an error and still be in this phase. The callout then
          // stands above the usual row, and the footer goes on offering the install, since
          // next_step() looks at the phase's type and not at `error`.
          if (p.error) callout(ui, "uk-ready-err", kit::Tone::Danger, texts.incomplete, *p.error);
          ui.horizontal([&](Ui& row) {
            icon(row, 139, kStatusIcon, t.success);
            text(row, texts.new_version, kStatusFont, t.text);
            badge(row, version_badge(p.download.version), kit::Tone::Success);
            text(row, megabytes(p.download.size), kSizeFont, t.text_muted);
          });
          // A small ghost button inside the section, since the footer is kept for the phase's main
          // step. The click hands back the staged path, and the caller does the opening.
          kit::ButtonOptions reveal;
          reveal.label = std::string(texts.show_installer);
          reveal.leading_icon = 50;
          reveal.variant = kit::ButtonVariant::Ghost;
          reveal.size = kit::ControlSize::Small;
          ui.horizontal([&](Ui& row) {
            if (kit::button::show(row, reveal).clicked) actions.emplace_back(action::RevealInstaller{p.staged});
          });
        } else if constexpr (std::is_same_v<P, phase::Installing>) {
          ui.horizontal([&](Ui& row) { text(row, texts.preparing, kStatusFont, t.text); });
          progress(ui, "uk-installing-bar", std::nullopt);
        } else if constexpr (std::is_same_v<P, phase::Ready>) {
          // Title without a body. Ready has no next step either, so the footer holds just the
          // close button.
          callout(ui, "uk-done-callout", kit::Tone::Success, texts.ready, {});
        } else if constexpr (std::is_same_v<P, phase::Failed>) {
          callout(ui, "uk-error-callout", kit::Tone::Danger, texts.incomplete, p.text);
        } else if constexpr (std::is_same_v<P, phase::Incomplete>) {
          callout(ui, "uk-incomplete-callout", kit::Tone::Warning, texts.incomplete, {});
        }
      },
      phase);
}

// Draws the label at the left and the switch at the right end of the same row.
void automatic_row(Ui& ui, const kit::Theme& t, bool automatic, const UpdateTexts& texts,
                   std::vector<UpdateAction>& actions) {
  // As high as the switch, so that the text stands beside its middle.
  const float h = kit::control_size::height(kit::ControlSize::Auto, t);
  ui.horizontal([&](Ui& row) {
    icon(row, 197, 15.0F, t.text_muted, h);
    text(row, texts.automatic, kAutomaticFont, t.text, h);
    row.right_to_left([&](Ui& end) {
      // The switch gets a local, so the caller's setting is not changed from here. A change leaves
      // as SetAutomatic, and the next frame shows whatever value the caller then passes.
      bool on = automatic;
      if (kit::toggle::show(end, {std::string(texts.automatic), on, kit::ControlSize::Auto, false}).changed)
        actions.emplace_back(action::SetAutomatic{on});
    });
  });
}

// The phase's one next step, if it has one.
std::optional<kit::ButtonOptions> next_step(const UpdatePhase& phase, const UpdateTexts& texts) {
  // Variant and size are common to the steps; the branches below add the label and the icon. Keep
  // them in line with next_action(), which decides what a click on this button does.
  kit::ButtonOptions b;
  b.variant = kit::ButtonVariant::Primary;
  b.size = kit::ControlSize::Medium;
  if (std::holds_alternative<phase::Idle>(phase) || std::holds_alternative<phase::UpToDate>(phase) ||
      std::holds_alternative<phase::Failed>(phase) || std::holds_alternative<phase::Incomplete>(phase)) {
    b.label = std::string(texts.check);
    b.leading_icon = 82;
  } else if (std::holds_alternative<phase::Available>(phase)) {
    b.label = std::string(texts.download);
    b.leading_icon = 50;
  } else if (std::holds_alternative<phase::Downloaded>(phase)) {
    b.label = std::string(texts.install);
    b.leading_icon = 50;
  } else {
    // Checking, Downloading, Installing and Ready end here: there is nothing to start, so the
    // footer shows no primary button.
    return std::nullopt;
  }
  return b;
}

// The action behind next_step()'s button. Available and Downloaded pass on the data they hold; any
// other phase gives CheckNow, which is right for the four phases whose button is labelled `check`.
// A new phase with a button of its own needs a branch here too, or its click would start a check.
std::optional<UpdateAction> next_action(const UpdatePhase& phase) {
  if (const auto* a = std::get_if<phase::Available>(&phase)) return action::StartDownload{a->download};
  if (const auto* d = std::get_if<phase::Downloaded>(&phase)) return action::StartInstall{d->download, d->staged};
  return action::CheckNow{};
}

}  // namespace

// The counts of a running download call one_decimal_mb() directly instead, so that the unit
// appears once after both numbers.
std::string megabytes(std::uint64_t bytes) { return one_decimal_mb(bytes) + " MB"; }

// A total of 0 gives 0, which avoids a division by zero and the NaN of 0 / 0. The division is done
// in double and capped: 30 of 120 gives 0.25, and 130 of 120 gives 1 and not an overfull bar.
float download_fraction(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return 0.0F;
  return static_cast<float>(std::min(static_cast<double>(received) / static_cast<double>(total), 1.0));
}

// The scope keeps the wider item spacing inside the modal's content. In the Idle phase the section
// and its divider are both left out, so the automatic-check row stands alone without a line above
// it.
void body(Ui& ui, std::string_view version, bool automatic, const UpdatePhase& phase, const UpdateTexts& texts,
          std::vector<UpdateAction>& actions) {
  const kit::Theme t = kit::theme::for_ui(ui);
  ui.scope([&](Ui& column) {
    column.set_style(spaced(column, kItemGap));
    if (!std::holds_alternative<phase::Idle>(phase)) {
      section(column, t, version, phase, texts, actions);
      kit::layout::divider(column, t);
    }
    automatic_row(column, t, automatic, texts, actions);
  });
}

// Draws the dialog for one frame and returns what the user asked for in it. Nothing is kept here
// between calls: the caller applies the actions and passes the resulting phase the next time.
WindowResult window(gui_core::Context& ctx, gui_core::Id id, std::string_view version, bool automatic,
                    const UpdatePhase& phase, const UpdateTexts& texts) {
  const Look look = look_of(phase);
  kit::ModalOptions o;
  o.id = id;
  o.title = std::string(texts.title);
  // Also the label of the footer's close button, which reads it from `o` while the modal is being
  // shown.
  o.close_label = std::string(kit::i18n::kit_text(kit::i18n::active_language(ctx), "window.close"));
  o.subtitle = version_badge(version);
  o.width = 420.0F;
  o.icon = look.icon;
  o.tone = look.tone;
  o.show_close_button = true;
  o.close_on_click_outside = true;
  o.close_on_escape = true;
  o.instant = false;

  // Declared before the modal, because the content and the footer callbacks both write into it by
  // reference.
  WindowResult result;
  const kit::ModalResponse r = kit::modal::show(
      ctx, o, [&](Ui& b) { body(b, version, automatic, phase, texts, result.actions); },
      [&](Ui& footer) {
        footer.horizontal([&](Ui& row) {
          // The button is drawn as part of the condition, after the test that there is a step; the
          // order keeps an empty step from being dereferenced.
          if (const auto step = next_step(phase, texts); step && kit::button::show(row, *step).clicked) {
            if (auto a = next_action(phase)) result.actions.push_back(std::move(*a));
          }
          kit::ButtonOptions close;
          close.label = o.close_label;
          close.variant = kit::ButtonVariant::Secondary;
          close.size = kit::ControlSize::Medium;
          if (kit::button::show(row, close).clicked) result.closed = true;
        });
      });
  // Closing can come from the footer's button or from the modal itself, and neither may overwrite
  // the other. Actions gathered in the same frame are returned along with it.
  result.closed = result.closed || r.dismissed;
  return result;
}

}  // namespace update_kit::ui::dialog
