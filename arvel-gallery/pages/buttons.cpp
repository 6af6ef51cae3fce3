// Buttons, icon buttons, chips, badges, toggles and segmented controls.

#include <array>
#include <string>

#include "arvel_kit/components/badge.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/chip.hpp"
#include "arvel_kit/components/icon_button.hpp"
#include "arvel_kit/components/segmented_control.hpp"
#include "arvel_kit/components/toggle.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "pages.hpp"

namespace arvel_gallery {
namespace {

namespace kit = arvel_kit;
using gui_core::Ui;

constexpr gui_core::FontId kCaption{11.0f, gui_core::FontFamily::Proportional};

// Reserves a cell of the given width, 18 high, and paints the text from its left edge, centred
// vertically. The text is not measured, so widgets that follow a caption of the default 72 start
// at the same x in each row, whatever the caption says. A longer text needs a larger width passed
// in.
void caption(Ui& ui, const kit::Theme& t, std::string_view text, float width = 72.0f) {
  const auto r = ui.allocate({width, 18.0f}, gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  kit::text::paint_aligned(p, kit::Anchor::left_center(), text, kCaption, {r.rect.min.x, r.rect.center().y},
                           t.text_muted);
}

// Returns string literals, so the view that caption takes of the result stays valid. The switch
// has no default: a value outside the five cases reaches the empty string after it, and its row
// would start with a blank cell.
const char* variant_name(kit::ButtonVariant v) {
  switch (v) {
    case kit::ButtonVariant::Primary: return "Primary";
    case kit::ButtonVariant::Secondary: return "Secondary";
    case kit::ButtonVariant::Ghost: return "Ghost";
    case kit::ButtonVariant::DangerSoft: return "Danger soft";
    case kit::ButtonVariant::Danger: return "Danger";
  }
  return "";
}

// Draws one row per variant, then a last row with two fill-width buttons. The Secondary and Ghost
// rows hold nine buttons and the others eight, because only those two variants also show a
// selected sample. Nothing is read back from show, so pressing a button has no effect on the
// page's own state.
void button_rows(Ui& panel, const kit::Theme& t) {
  constexpr std::array kVariants{kit::ButtonVariant::Primary, kit::ButtonVariant::Secondary, kit::ButtonVariant::Ghost,
                                 kit::ButtonVariant::DangerSoft, kit::ButtonVariant::Danger};
  constexpr std::array kSizes{kit::ControlSize::Small, kit::ControlSize::Medium, kit::ControlSize::Large};
  for (const auto v : kVariants) {
    panel.horizontal([&](Ui& row) {
      caption(row, t, variant_name(v));
      for (const auto s : kSizes) {
        // Each sample starts from fresh options, so a setting such as an icon or a status can't
        // leak into the next button.
        kit::ButtonOptions o;
        o.variant = v;
        o.size = s;
        o.label = s == kit::ControlSize::Small ? "Small" : s == kit::ControlSize::Medium ? "Medium" : "Large";
        kit::button::show(row, o);
      }
      kit::ButtonOptions lead;
      lead.variant = v;
      lead.label = "Export";
      lead.leading_icon = 61;
      kit::button::show(row, lead);
      kit::ButtonOptions trail;
      trail.variant = v;
      trail.label = "Next";
      trail.trailing_icon = 10;
      kit::button::show(row, trail);
      kit::ButtonOptions status;
      status.variant = v;
      status.label = "Synced";
      status.status = kit::Tone::Success;
      kit::button::show(row, status);
      if (v == kit::ButtonVariant::Secondary || v == kit::ButtonVariant::Ghost) {
        kit::ButtonOptions selected;
        selected.variant = v;
        selected.label = "Selected";
        selected.selected = true;
        kit::button::show(row, selected);
      }
      kit::ButtonOptions shortcut;
      shortcut.variant = v;
      shortcut.label = "Save";
      shortcut.shortcut = gui_core::KeyboardShortcut{gui_core::Modifiers::ctrl_only(), gui_core::Key::S};
      kit::button::show(row, shortcut);
      // The sample must be drawn through off, the Ui that the scope hands in, to appear disabled;
      // the row itself stays enabled.
      row.enabled_scope(false, [&](Ui& off) {
        kit::ButtonOptions o;
        o.variant = v;
        o.label = "Disabled";
        kit::button::show(off, o);
      });
    });
  }
  panel.horizontal([&](Ui& row) {
    caption(row, t, "Fill width");
    // The button is to fill its region, so it gets a box of its own, 260 by 28, rather than the
    // rest of the row.
    row.child(gui_core::Rect::from_min_size(row.cursor(), {260, 28}), [&](Ui& box) {
      kit::ButtonOptions o;
      o.variant = kit::ButtonVariant::Secondary;
      o.label = "Quantise";
      o.trailing_icon = 10;
      o.fill_width = true;
      kit::button::show(box, o);
    });
    // The cursor is read again after the first child has run, so this box is placed from where
    // that child left the row.
    row.child(gui_core::Rect::from_min_size(row.cursor(), {260, 28}), [&](Ui& box) {
      kit::ButtonOptions o;
      o.variant = kit::ButtonVariant::Primary;
      o.label = "Apply";
      o.leading_icon = 131;
      o.fill_width = true;
      kit::button::show(box, o);
    });
  });
}

// Draws five rows of four buttons, one row per variant and one button per size. The rows start
// with Ghost, unlike button_rows, so the two columns don't line up by variant. They have to fit
// the 230-wide column that draw_buttons gives them, of which the caption already takes 72.
void icon_button_grid(Ui& panel, const kit::Theme& t) {
  constexpr std::array kVariants{kit::ButtonVariant::Ghost, kit::ButtonVariant::Secondary,
                                 kit::ButtonVariant::Primary, kit::ButtonVariant::DangerSoft,
                                 kit::ButtonVariant::Danger};
  constexpr std::array kSizes{kit::IconButtonSize::Small, kit::IconButtonSize::Medium, kit::IconButtonSize::Wide,
                              kit::IconButtonSize::Large};
  for (const auto v : kVariants) {
    panel.horizontal([&](Ui& row) {
      caption(row, t, variant_name(v));
      for (const auto s : kSizes) kit::icon_button::show(row, {"Play", 104, kit::Tone::None, v, s, false});
    });
  }
}

// Adds to the row it is given instead of opening one, so badge_row can place these samples on the
// same line after its badges. The first two differ only in variant, the next two also carry a
// tone, and the last is disabled.
void icon_states(Ui& row, const kit::Theme& t) {
  caption(row, t, "Icon states");
  kit::icon_button::show(row, {"Loop", 112, kit::Tone::None, kit::ButtonVariant::Ghost,
                               kit::IconButtonSize::Medium, true});
  kit::icon_button::show(row, {"Loop", 112, kit::Tone::None, kit::ButtonVariant::Secondary,
                               kit::IconButtonSize::Medium, true});
  kit::icon_button::show(row, {"Update", 61, kit::Tone::Info, kit::ButtonVariant::Ghost,
                               kit::IconButtonSize::Medium, false});
  kit::icon_button::show(row, {"Errors", 195, kit::Tone::Danger, kit::ButtonVariant::Secondary,
                               kit::IconButtonSize::Medium, false});
  row.enabled_scope(false, [&](Ui& off) {
    kit::icon_button::show(off, {"Delete", 81, kit::Tone::None, kit::ButtonVariant::Secondary,
                                 kit::IconButtonSize::Medium, false});
  });
}

// The chip options are filled by position, so a new or moved member shifts the meaning of each
// value after it. In these samples the third value, a text such as "Remove Snare", is set exactly
// where the fifth value is true; keep the two together when adding a chip.
void chip_row(Ui& panel, const kit::Theme& t) {
  panel.horizontal([&](Ui& row) {
    caption(row, t, "Chips");
    kit::chip::show(row, {std::nullopt, "All", "", true, false, false, kit::ControlSize::Auto, kit::kNoIcon});
    kit::chip::show(row, {std::nullopt, "Transport", "", false, false, false, kit::ControlSize::Auto, kit::kNoIcon});
    kit::chip::show(row, {t.success, "Kick", "", false, false, false, kit::ControlSize::Auto, kit::kNoIcon});
    kit::chip::show(row, {std::nullopt, "Search", "", false, false, false, kit::ControlSize::Auto, 1});
    kit::chip::show(row, {t.warning, "Snare", "Remove Snare", false, true, false, kit::ControlSize::Auto,
                          kit::kNoIcon});
    kit::chip::show(row, {std::nullopt, "Selected", "Remove", true, true, false, kit::ControlSize::Auto, 131});
    kit::chip::show(row, {std::nullopt, "Passive", "", false, false, true, kit::ControlSize::Auto, kit::kNoIcon});
    kit::chip::show(row, {std::nullopt, "Small", "", false, false, false, kit::ControlSize::Small, kit::kNoIcon});
    kit::chip::show(row, {std::nullopt, "Large", "Remove", false, true, false, kit::ControlSize::Large,
                          kit::kNoIcon});
    row.enabled_scope(false, [&](Ui& off) {
      kit::chip::show(off, {std::nullopt, "Disabled", "Remove", false, true, false, kit::ControlSize::Auto,
                            kit::kNoIcon});
    });
  });
}

void badge_row(Ui& panel, const kit::Theme& t) {
  panel.horizontal([&](Ui& row) {
    caption(row, t, "Badges");
    kit::badge::show(row, {"Neutral", kit::Tone::Neutral});
    kit::badge::show(row, {"Info", kit::Tone::Info});
    kit::badge::show(row, {"Success", kit::Tone::Success});
    kit::badge::show(row, {"Warning", kit::Tone::Warning});
    kit::badge::show(row, {"Danger", kit::Tone::Danger});
    kit::badge::show(row, {"Ghost note 62%", kit::Tone::Info});
    // The gap sets the badges apart from the icon samples, which begin with their own caption.
    row.add_space(24);
    icon_states(row, t);
  });
}

// The page's toggles and choices, kept per panel by the page id.
struct ChoiceState {
  // One entry per stored toggle, in drawing order: Metronome, Count-in, Follow playback, Mute. The
  // disabled "Locked" toggle has no entry.
  std::array<bool, 4> toggles{true, false, true, false};
  // An index into kTheme, so 2 starts on "Dark" in both panels; it doesn't follow the panel's own
  // theme.
  std::size_t theme = 2;
  std::size_t accent = 0;
  // An index into kPresets, so 1 starts on "Drums".
  std::size_t preset = 1;
};

// Works on a copy of the stored state: read it or take the defaults, let the widgets use its
// members, then write the whole struct back. The key is derived from the page id, which differs
// between the panels, so a choice in the dark panel leaves the light one alone.
void choice_column(Ui& col, const kit::Theme& t, gui_core::Id id) {
  const gui_core::Id key = id.with("choices");
  ChoiceState st = col.ctx().memory().read<ChoiceState>(key).value_or(ChoiceState{});
  caption(col, t, "Toggles");
  col.horizontal([&](Ui& row) {
    kit::toggle::show(row, {"Metronome", st.toggles[0], kit::ControlSize::Auto, true});
    kit::toggle::show(row, {"Count-in", st.toggles[1], kit::ControlSize::Small, true});
  });
  col.horizontal([&](Ui& row) {
    kit::toggle::show(row, {"Follow playback", st.toggles[2], kit::ControlSize::Auto, false});
    kit::toggle::show(row, {"Mute", st.toggles[3], kit::ControlSize::Large, true});
    row.enabled_scope(false, [&](Ui& off) {
      // Created anew as true on each call and never stored, so the locked toggle shows as on each
      // time.
      bool on = true;
      kit::toggle::show(off, {"Locked", on, kit::ControlSize::Auto, true});
    });
  });
  col.add_space(4);
  caption(col, t, "Segmented controls");
  // The stored choice is a position in this array, so reordering the segments changes what a
  // remembered number selects.
  static const std::array<kit::Segment, 4> kTheme{{{"System", kit::kNoIcon, true},
                                                   {"Light", kit::kNoIcon, true},
                                                   {"Dark", kit::kNoIcon, true},
                                                   {"Sepia", kit::kNoIcon, false}}};
  // The width is capped at 256 but shrinks with the column: a column 200 wide gives a control 200
  // wide.
  kit::segmented_control::show(col, {std::min(col.available_size().x, 256.0f), gui_core::Id::from_str("theme"), true,
                                     kit::ControlSize::Auto},
                               st.theme, kTheme);
  static const std::array<kit::Segment, 3> kAccent{{{"Blue", 98, true}, {"Teal", 98, true}, {"Orange", 98, true}}};
  kit::segmented_control::show(col, {std::nullopt, gui_core::Id::from_str("accent"), false, kit::ControlSize::Large},
                               st.accent, kAccent);
  static const std::array<kit::Segment, 5> kPresets{{{"Full mix", kit::kNoIcon, true},
                                                     {"Drums", kit::kNoIcon, true},
                                                     {"No drums", kit::kNoIcon, true},
                                                     {"Click", kit::kNoIcon, true},
                                                     {"Score", kit::kNoIcon, true}}};
  kit::segmented_control::show(col, {std::nullopt, gui_core::Id::from_str("presets"), true, kit::ControlSize::Small},
                               st.preset, kPresets);
  // Must come after the last widget, or changes made to st by the widgets below it would be lost
  // at the next frame.
  col.ctx().memory().write<ChoiceState>(key, st);
}

}  // namespace

// Splits the panel into three columns at fixed offsets: buttons from 0 to 870, icon buttons from
// 870 to 1100, and the choices from 1116 to the right edge. The last column therefore has a
// positive width only in a panel wider than 1116; at 1400 it gets 284, enough for the 256-wide
// control. Only the choices keep state, so only they need the id.
void draw_buttons(Ui& panel, const kit::Theme& t, gui_core::Id id) {
  const gui_core::Rect area = panel.max_rect();
  constexpr float kLeft = 870.0f;
  constexpr float kIcons = 230.0f;
  panel.child({area.min, {area.min.x + kLeft, area.max.y}}, [&](Ui& col) {
    button_rows(col, t);
    col.add_space(4);
    chip_row(col, t);
    col.add_space(4);
    badge_row(col, t);
  });
  panel.child({{area.min.x + kLeft, area.min.y}, {area.min.x + kLeft + kIcons, area.max.y}},
              [&](Ui& col) { icon_button_grid(col, t); });
  panel.child({{area.min.x + kLeft + kIcons + 16, area.min.y}, area.max}, [&](Ui& col) { choice_column(col, t, id); });
}

}  // namespace arvel_gallery
