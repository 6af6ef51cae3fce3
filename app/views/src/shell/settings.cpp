// The settings dialog ("Studio Preferences"): every control shows the
// setting in force and raises the command that changes it, so there is
// nothing to apply and the dialog keeps no state of its own.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "app_views/shell/dialogs.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/modal/widget.hpp"
#include "arvel_kit/components/segmented_control.hpp"
#include "arvel_kit/components/select.hpp"
#include "arvel_kit/components/settings_row.hpp"
#include "arvel_kit/components/toggle.hpp"
#include "app_state/catalog.hpp"
#include "arvel_kit/theme.hpp"

namespace app::views::shell::settings {
namespace {

namespace kit = arvel_kit;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
using state::Command;

// Draws the preferences as cards of rows inside a modal dialog. Each row states the size of its
// control up front, and the row function places text and control from it, side by side or stacked.
// A control starts from the model's current value on each pass and pushes a command when the user
// changes it; what it shows next comes from the model again. Closing the dialog only resets the
// modal kind in UiState.
constexpr float kControlWidth = 256.0F;
constexpr float kRowGap = 8.0F;

// Language names in their own scripts, in the order of the locales.
constexpr std::array<std::string_view, 10> kLanguageNames = {
    "English", "简体中文", "繁體中文", "日本語", "한국어", "Deutsch", "Français", "Español", "Português", "Русский"};

// The control's size must be known before it runs, because the row places the control's rectangle
// first and then calls the function inside it. The two texts are views, so the strings behind them
// must outlive the row.
struct Row {
  kit::Icon icon;
  std::string_view title;
  std::string_view description;
  float control_width;
  float control_height;
  std::function<void(Ui&)> control;
};

// Returns a changed copy, leaving the style passed in as it was.
gui_core::StylePtr with_row_gap(const gui_core::Style& base) {
  auto style = std::make_shared<gui_core::Style>(base);
  style->spacing.item_spacing.y = kRowGap;
  return style;
}

// One settings row laid out by its width: on one line with the control at
// the right end, or the text above the control on a line of its own.
void row(Ui& ui, const kit::Theme& t, const Row& r) {
  const float width = std::max(ui.available_size().x, 0.0F);
  const float spacing = ui.style().spacing.item_spacing.x;
  // A row without a description needs less room, so it stays on one line down to 300 points
  // instead of 440.
  const bool one_line = width >= (r.description.empty() ? 300.0F : 440.0F);
  const Vec2 at = ui.cursor();
  if (one_line) {
    // Amounts to the larger of 12 and the item spacing: a spacing of 8 gives 12, a spacing of 16
    // gives 16.
    const float gap = std::max(12.0F - spacing, 0.0F) + spacing;
    // With a width of 500 and a control of 256, the text gets 500 - 256 - 12 = 232 points.
    const float text_w = std::max(width - r.control_width - gap, 60.0F);
    const float wrap = std::max(0.48F * std::max(width, 120.0F), 120.0F);
    // The row is as high as the tallest of the text wrapped at about half the width, the control,
    // and 28 points.
    const float height = std::max({kit::settings_row::measure(ui, t, r.icon, r.title, r.description, wrap),
                                   r.control_height, 28.0F});
    const float text_h = kit::settings_row::measure(ui, t, r.icon, r.title, r.description, text_w);
    // Centres the text in the row. Its height is measured at another wrap width than the row's, so
    // it can come out taller; the maximum with 0 then starts it at the top edge instead of above
    // it.
    ui.child(Rect::from_min_size({at.x, at.y + std::max((height - text_h) / 2.0F, 0.0F)}, {text_w, text_h}),
             [&](Ui& text) { kit::settings_row::show(text, t, r.icon, r.title, r.description, text_w); });
    // The control is placed from the right edge, so controls line up across rows whatever the
    // length of their text.
    ui.child(Rect::from_min_size({at.x + width - r.control_width, at.y + (height - r.control_height) / 2.0F},
                                 {r.control_width, r.control_height}),
             [&](Ui& control) { r.control(control); });
    // Both children were put at fixed rectangles, so the full row is claimed here to set where the
    // next one starts.
    ui.allocate_rect(Rect::from_min_size(at, {width, height}), gui_core::Sense::hover());
    return;
  }
  ui.scope([&](Ui& block) { kit::settings_row::show(block, t, r.icon, r.title, r.description, width); });
  const float line = std::max(32.0F, r.control_height);
  // Read after the text block, whose height depends on how it wraps, so the control lands beneath
  // it.
  const Vec2 below = ui.cursor();
  // A control 28 high is centred in a line of 32: it starts 8 + 2 = 10 points below the text
  // block, and the row claims 40 points there.
  ui.child(Rect::from_min_size({below.x + width - r.control_width, below.y + kRowGap + (line - r.control_height) / 2.0F},
                               {r.control_width, r.control_height}),
           [&](Ui& control) { r.control(control); });
  ui.allocate_rect(Rect::from_min_size(below, {width, kRowGap + line}), gui_core::Sense::hover());
}

// A section: the kit's section block and its rows in a card.
void section(Ui& ui, const kit::Theme& t, std::string_view heading, kit::Icon icon,
             const std::function<void(Ui&)>& rows) {
  constexpr float kSide = 14.0F;
  constexpr float kTop = 11.0F;
  gui_core::Painter p = ui.painter();
  // Reserved before the content so that the card, whose height depends on its rows, can be filled
  // in underneath them.
  const gui_core::ShapeSlot card = p.add_slot();
  const Vec2 at = ui.cursor();
  // At least both side insets wide, so the inner width cannot go negative.
  const float width = std::max(ui.available_size().x, 2.0F * kSide);
  // The child gets a practically unlimited height and reports where its content ended. If it
  // starts at 111 and ends at 300, the card runs from 100 to 311.
  const float bottom =
      ui.child(Rect::from_min_size({at.x + kSide, at.y + kTop}, {width - 2.0F * kSide, 1e6F}), [&](Ui& inner) {
        // Set on the inner ui only, so the row gap does not leak into the space around the card.
        inner.set_style(with_row_gap(inner.style()));
        kit::SectionBlockOptions o;
        o.title = std::string(heading);
        o.icon = icon;
        kit::section_block::show(inner, o);
        rows(inner);
        return inner.min_rect().max.y;
      });
  const Rect r{at, {at.x + width, bottom + kTop}};
  ui.allocate_rect(r, gui_core::Sense::hover());
  const kit::Color32 fill = t.dark ? kit::theme::mix(t.surface, t.bg, 0.28F) : t.surface;
  const kit::Color32 border = t.border.gamma_multiply(t.dark ? 0.80F : 0.92F);
  p.set_slot(card, {gui_core::RectShape{r, gui_core::CornerRadius::same(10), fill, {1.0F, border},
                                        gui_core::StrokeKind::Inside},
                    p.clip_rect()});
}

// The available width up to 256, but not below at_least, even if that is more than there is: 50
// available with a minimum of 72 gives 72. A width that is not finite gives the full 256.
float control_width(const Ui& ui, float at_least) {
  const float available = ui.available_size().x;
  if (!std::isfinite(available)) return kControlWidth;
  return std::max(std::min(available, kControlWidth), at_least);
}

// A segmented row over an enumeration whose values follow the segments.
template <class E>
Row segmented_row(Ui& ui, const kit::Theme& t, const kit::i18n::Catalog& catalog, kit::Icon icon,
                  std::string_view title_key, std::string_view description_key, std::string_view id, E current,
                  std::vector<kit::Segment> segments, std::function<Command(E)> raise, state::CommandList& out) {
  const float w = control_width(ui, 0.0F);
  const float h = kit::control_size::height(kit::ControlSize::Auto, t);
  // The control function runs later, inside row, when this call has returned. It therefore holds
  // copies of its inputs; only the command list is a reference and must outlive the row.
  return {icon, catalog.text(title_key), catalog.text(description_key), w, h,
          [=, &out, segments = std::move(segments)](Ui& control) {
            kit::SegmentedControlOptions o;
            o.width = w;
            o.id = gui_core::Id::from_str(id);
            o.size = kit::ControlSize::Auto;
            // The enumeration value doubles as the segment index, so segments must be listed in
            // the order of the values, starting at 0 and without gaps.
            std::size_t index = static_cast<std::size_t>(current);
            // The bound is checked before the index is cast back, so no value without a segment is
            // raised.
            if (kit::segmented_control::show(control, o, index, segments).changed && index < segments.size())
              state::push_command(out, raise(static_cast<E>(index)));
          }};
}

}  // namespace

void appearance_rows(Ui& ui, const state::ViewModel& model, const kit::i18n::Catalog& catalog,
                     state::CommandList& out) {
  const kit::Theme t = kit::theme::for_ui(ui);
  const auto segment = [&](std::string_view key, kit::Icon icon = kit::kNoIcon) {
    return kit::Segment{std::string(catalog.text(key)), icon, true};
  };
  // System, light and dark stand for the values 0, 1 and 2 of the setting. Reordering the segments
  // alone would make each raise the wrong theme.
  row(ui, t,
      segmented_row<state::ThemeSetting>(
          ui, t, catalog, 202, "menu.theme_sub", "settings.theme_desc", "tbx-set-theme", model.theme,
          {segment("theme.system", 202), segment("theme.light", 200), segment("theme.dark", 201)},
          [](state::ThemeSetting v) { return Command{Command::SetTheme{v}}; }, out));
  kit::divider::horizontal(ui);
  row(ui, t,
      segmented_row<state::AccentSetting>(
          ui, t, catalog, 99, "menu.accent_sub", "settings.accent_desc", "tbx-set-accent", model.accent,
          {segment("accent.orange"), segment("accent.teal"), segment("accent.blue"), segment("accent.graphite")},
          [](state::AccentSetting v) { return Command{Command::SetAccent{v}}; }, out));
  kit::divider::horizontal(ui);
  row(ui, t,
      segmented_row<state::PaperStyle>(
          ui, t, catalog, 54, "menu.paper_sub", "settings.paper_desc", "tbx-set-paper", model.paper_style,
          {segment("paper.theme"), segment("paper.ivory")},
          [](state::PaperStyle v) { return Command{Command::SetPaperStyle{v}}; }, out));
  kit::divider::horizontal(ui);

  // Unlike the segmented rows, the list keeps a minimum width of 72 on a narrow dialog.
  const float w = control_width(ui, 72.0F);
  row(ui, t,
      {196, catalog.text("settings.lang_label"), catalog.text("settings.lang_desc"), w,
       kit::control_size::height(kit::ControlSize::Auto, t), [&](Ui& control) {
         std::vector<kit::SelectOption> options;
         // The names are not looked up in the catalog, so users can find their own language
         // whatever the current one is.
         for (const std::string_view name : kLanguageNames) options.push_back({std::nullopt, std::string(name)});
         kit::SelectOptions o;
         o.width = w;
         o.id = gui_core::Id::from_str("tbx-set-lang");
         o.size = kit::ControlSize::Auto;
         o.icon = 196;
         // The position in kLanguageNames is the locale's value, so a new locale needs its name at
         // the matching place.
         std::size_t index = static_cast<std::size_t>(model.locale);
         if (kit::select::show_index(control, o, index, options).changed && index < options.size())
           state::push_command(out, Command{Command::SetLocale{static_cast<state::Locale>(index)}});
       }});
}

void follow_row(Ui& ui, const state::ViewModel& model, const kit::i18n::Catalog& catalog, state::CommandList& out) {
  const kit::Theme t = kit::theme::for_ui(ui);
  const std::string_view title = catalog.text("menu.auto_scroll");
  row(ui, t,
      {46, title, catalog.text("settings.follow_desc"), 38.0F, kit::control_size::height(kit::ControlSize::Auto, t),
       [&](Ui& control) {
         // A local copy for the toggle to work on. The command carries no value and only says to
         // flip, so the copy is dropped and the model decides what is shown next.
         bool on = model.follow_playhead;
         if (kit::toggle::show(control, {std::string(title), on, kit::ControlSize::Auto, false}).changed)
           state::push_command(out, Command{Command::ToggleFollowPlayhead{}});
       }});
}

// Builds the dialog and closes it by clearing view.modal. The catalog is a local that lives until
// the modal call returns, which the text views taken from it in the rows depend on.
void show_settings(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view,
                   state::CommandList& out) {
  const kit::i18n::Catalog catalog = state::app_catalog(model.language);
  kit::ModalOptions o;
  o.id = gui_core::Id::from_str("tbx-settings-modal");
  o.title = std::string(catalog.text("settings.title"));
  o.close_label = std::string(catalog.text("common.close"));
  o.subtitle = std::string(catalog.text("settings.subtitle"));
  o.width = 610.0F;
  o.icon = 195;
  o.tone = kit::Tone::Info;
  o.show_close_button = true;
  o.close_on_click_outside = true;
  o.close_on_escape = true;
  o.instant = false;
  // Set from within the footer and read after the modal call, so the modal kind does not change
  // while the dialog is still being drawn.
  bool done = false;
  const kit::ModalResponse r = kit::modal::show(
      ctx, o,
      [&](Ui& body) {
        const kit::Theme t = kit::theme::for_ui(body);
        section(body, t, catalog.text("settings.sec_appearance"), 98,
                [&](Ui& rows) { appearance_rows(rows, model, catalog, out); });
        body.add_space(8.0F);
        section(body, t, catalog.text("settings.sec_workflow"), 101,
                [&](Ui& rows) { follow_row(rows, model, catalog, out); });
      },
      [&](Ui& footer) {
        footer.right_to_left([&](Ui& row) {
          kit::ButtonOptions b;
          b.label = std::string(catalog.text("common.done"));
          b.variant = kit::ButtonVariant::Primary;
          b.size = kit::ControlSize::Auto;
          if (kit::button::show(row, b).clicked) done = true;
        });
      });
  // The Done button and the modal's own dismissal end the same way. There is nothing to save or
  // revert, because each change was already raised as a command.
  if (done || r.dismissed) view.modal = state::ModalKind::None;
}

}  // namespace app::views::shell::settings
