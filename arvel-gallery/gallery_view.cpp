/*
 * Paints the whole gallery window once per pass from a GalleryState that the caller owns and keeps
 * between passes. The pass applies the theme, lays out the status bar, then fills the rest with
 * the title bar, the header controls and either one widget page in two themes or four theme
 * panels; an open dialog and the drop hint come last, on top. Clicks are handled while each
 * control is drawn, so a change to the state reaches whatever is drawn after it in the same pass
 * and the rest in the next. Control rectangles are written back into the state.
 */
#include "gallery_view.hpp"

#include "dialogs.hpp"
#include "pages.hpp"

#include <array>
#include <cmath>
#include <string>

#include "arvel_kit/animation/cycle.hpp"
#include "arvel_kit/animation/transition.hpp"
#include "arvel_kit/components/modal/chrome.hpp"
#include "arvel_kit/dialogs/motion/effects.hpp"
#include "arvel_kit/dialogs/surface/card.hpp"
#include "arvel_kit/dialogs/motion/timeline.hpp"
#include "arvel_kit/dialogs/strings.hpp"
#include "arvel_kit/drop_overlay.hpp"
#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "arvel_kit/status_bar.hpp"
#include "arvel_kit/window_chrome.hpp"
#include "gui_core/panel.hpp"
#include "gui_core/window.hpp"

namespace arvel_gallery {
namespace {

namespace kit = arvel_kit;
using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

constexpr FontId kBody{14.0f, gui_core::FontFamily::Proportional};
constexpr FontId kSmall{11.0f, gui_core::FontFamily::Proportional};
constexpr FontId kTitle{17.0f, gui_core::FontFamily::Proportional};
// The window's own title bar; the gallery's header sits below it.
constexpr float kTitleBar = 26.0f;
// Content starts at 86. The header controls end 44 below the title bar, at 70, which leaves a gap
// of 16 above the content.
constexpr float kTop = kTitleBar + 60.0f;

// The switch has no default case, so a compiler can warn when an accent is added without a name.
// The last return covers values outside the enum, which a cast from an integer could produce.
const char* accent_name(kit::Accent a) {
  switch (a) {
    case kit::Accent::Blue: return "Blue";
    case kit::Accent::Teal: return "Teal";
    case kit::Accent::Orange: return "Orange";
    case kit::Accent::Graphite: return "Graphite";
  }
  return "Blue";
}

// Names one theme colour by pointer to member, so a single table can read that colour out of
// whichever theme a panel is given.
struct Role {
  const char* name;
  Color32 kit::Theme::*color;
};
// The swatch width in `panel` is worked out with a literal 14 swatches and 13 gaps, so adding or
// removing a role means changing those numbers too.
constexpr std::array<Role, 14> kRoles{{
    {"bg", &kit::Theme::bg},
    {"surface", &kit::Theme::surface},
    {"raised", &kit::Theme::raised},
    {"text", &kit::Theme::text},
    {"text_muted", &kit::Theme::text_muted},
    {"border", &kit::Theme::border},
    {"accent", &kit::Theme::accent},
    {"accent_strong", &kit::Theme::accent_strong},
    {"on_accent", &kit::Theme::on_accent},
    {"accent_soft", &kit::Theme::accent_soft},
    {"hover", &kit::Theme::hover},
    {"danger", &kit::Theme::danger},
    {"success", &kit::Theme::success},
    {"warning", &kit::Theme::warning},
}};

// One quadrant: a theme with reduced motion on or off.
void panel(Ui& ui, const Rect& area, const kit::Theme& t, Id id) {
  // Everything painted through `p` is cut at the panel's edge, so content too wide or tall for a
  // small window does not spill into the neighbouring panel.
  gui_core::Painter p = ui.painter().with_clip(area);
  kit::paint::fill_rounded(p, area, 10, t.bg);
  p.rect_stroke(area, CornerRadius::same(10), {1.0f, t.border}, gui_core::StrokeKind::Inside);
  const float x0 = area.min.x + 18.0f;
  // Running top edge of the next section. Each block below adds its own height and spacing, so
  // their order in the code is their order on screen.
  float y = area.min.y + 14.0f;
  // Names the flags the theme really carries, so the heading shows what was resolved and not what
  // was asked for.
  const std::string title = std::string(t.dark ? "Dark" : "Light") + " \u00b7 reduced motion " +
                            (t.reduced_motion ? "on" : "off") + (t.comfortable ? " \u00b7 comfortable" : "");
  kit::text::paint_aligned(p, kit::Anchor::left_top(), title, kTitle, {x0, y}, t.text);
  y += 30.0f;

  // Texts of the active language: dialog words, a kit tooltip and the number rules.
  const kit::CatalogLanguage lang = kit::i18n::active_language(ui.ctx());
  const kit::DialogStrings& words = kit::dialogs::active_strings(ui.ctx());
  // The dialog words are picked by index, the kit text by key, and the two numbers go through the
  // language's own formatting.
  const std::string sample = std::string(words[3]) + " \u00b7 " + std::string(words[1]) + " \u00b7 " +
                             std::string(kit::i18n::kit_text(lang, "zoom.in")) + " \u00b7 " +
                             kit::catalog_language::localize_decimal(lang, "1.50") + " \u00b7 " +
                             kit::i18n::percent_text(lang, 125);
  kit::text::paint_aligned(p, kit::Anchor::left_top(), sample, kBody, {x0, y}, t.text_muted);
  y += 24.0f;

  // Palette: the 14 roles with their names elided to the swatch width.
  const float sw = (area.width() - 36.0f - 13.0f * 6.0f) / 14.0f;
  // For a panel 700 wide, 36 goes to the margins and 78 to the gaps, leaving 586 / 14, about 41.9
  // per swatch. The last one then ends 18 short of the panel's right edge, matching the left
  // margin.
  for (std::size_t i = 0; i < kRoles.size(); ++i) {
    const float x = x0 + static_cast<float>(i) * (sw + 6.0f);
    const Rect r{{x, y}, {x + sw, y + 34.0f}};
    // Member access binds tighter than `.*`, so the role's pointer is read first and then applied
    // to `t`.
    p.rect(r, CornerRadius::same(6), t.*kRoles[i].color, {1.0f, t.border});
    // Cut to the swatch width, or long names such as "accent_strong" could run into the next
    // swatch.
    const kit::Elided name = kit::text::elide_end(p, kRoles[i].name, kSmall, sw);
    kit::text::paint_galley(p, name.galley, t.text_muted, {x, y + 38.0f});
  }
  y += 62.0f;

  // Tones.
  const std::array<std::pair<kit::Tone, const char*>, 5> tones{
      {{kit::Tone::Neutral, "Neutral"}, {kit::Tone::Info, "Info"}, {kit::Tone::Success, "Success"},
       {kit::Tone::Warning, "Warning"}, {kit::Tone::Danger, "Danger"}}};
  float tx = x0;
  for (const auto& [tone, label] : tones) {
    const Color32 c = kit::theme::tone_color(t, tone);
    // The 26 extra are 18 before the text, where the dot sits, and 8 after it.
    const float w = kit::text::measure_width(p, label, kSmall) + 26.0f;
    const Rect pill{{tx, y}, {tx + w, y + 22.0f}};
    // The radius 11 is half the height of 22, which makes the ends full half circles.
    kit::paint::fill_rounded(p, pill, 11, kit::color::mix(t.surface, c, 0.18f));
    // The dot uses the tone's fill colour, while the label and the background tint use its text
    // colour `c`.
    p.circle_filled({tx + 10.0f, y + 11.0f}, 3.5f, kit::theme::tone_fill(t, tone));
    kit::text::paint_aligned(p, kit::Anchor::left_center(), label, kSmall, {tx + 18.0f, y + 11.0f}, c);
    tx += w + 8.0f;
  }
  y += 36.0f;

  // A raised card: shadow, graded fill, top highlight and a focus ring.
  const Rect card{{x0, y}, {x0 + 220.0f, y + 96.0f}};
  // The layers go from back to front: shadow, fill, highlight, ring, then the texts. The fill has
  // to follow the shadow to cover the part that lies under the card.
  kit::paint::shadow(p, card, CornerRadius::same(10),
                     {0, 10, static_cast<std::uint8_t>(t.dark ? 36 : 30), 0,
                      Color32::from_rgba_premultiplied(0, 0, 0, t.dark ? 150 : 38)});
  kit::paint::vertical_gradient(p, card, CornerRadius::same(10), kit::color::shade(t.raised, !t.dark, 0.04f),
                                t.raised);
  kit::paint::top_highlight(p, card, CornerRadius::same(10), Color32::from_rgba_unmultiplied(255, 255, 255, 40));
  kit::paint::focus_ring(p, card, CornerRadius::same(10), t.accent_strong);
  kit::text::paint_aligned(p, kit::Anchor::left_top(), "Dialog surface", kBody, {card.min.x + 14, card.min.y + 14},
                           t.text);
  kit::text::paint_aligned(p, kit::Anchor::left_top(),
                           kit::numeric::format(1.0, 1, " dB", true) + "   " + kit::numeric::format(120, 0, " BPM", false),
                           kSmall, {card.min.x + 14, card.min.y + 40}, t.text_muted);
  // The card is 220 wide with 14 of padding on each side, so the file name gets 192 before it is
  // cut.
  const kit::Elided long_name =
      kit::text::elide_end(p, "Vurivo Zadov \u2013 full mix with drums.flac", kSmall, card.width() - 28.0f);
  kit::text::paint_galley(p, long_name.galley, t.accent_strong, {card.min.x + 14, card.min.y + 62});

  // Hover tile: the control emphasis transition.
  const Rect tile{{card.max.x + 24.0f, y}, {card.max.x + 204.0f, y + 44.0f}};
  // The id is derived from the panel's own, so the same tile in the other panels keeps a separate
  // hover state.
  const auto hover = ui.interact(tile, id.with("tile"), gui_core::Sense::clicks());
  // Moves towards 1 while hovered and back to 0 afterwards. The value `e` drives fill, border and
  // text colour together, so they stay in step.
  const float e = kit::transition::animate(ui.ctx(), id.with("tile").with("hover"), hover.hovered ? 1.0f : 0.0f,
                                           0.10f, kit::Easing::EaseOutCubic, true, t.reduced_motion)
                      .value;
  p.rect(tile, CornerRadius::same(6), kit::color::mix(t.surface, t.hover, e),
         {1.0f, kit::color::mix(t.border, t.accent, e)});
  kit::text::paint_aligned(p, kit::Anchor::center_center(), "Hover me", kBody, tile.center(),
                           kit::color::mix(t.text, t.accent_strong, e));
  // The tile is painted by hand, so its role and label have to be reported separately for
  // accessibility.
  kit::a11y::report_button(ui, hover, "Hover me", false);

  // Busy stripe: a looping phase (still with reduced motion).
  const Rect track{{tile.min.x, tile.max.y + 16.0f}, {tile.max.x, tile.max.y + 24.0f}};
  kit::paint::fill_rounded(p, track, 4, t.surface);
  const float ph = kit::cycle::phase(ui.ctx(), id.with("busy"), true, t.reduced_motion, 1.2f);
  const float seg = track.width() * 0.35f;
  // At phase 0 the segment lies wholly left of the track, at 1 wholly right of it, so the loop
  // restarts out of sight. With a track 180 wide the segment is 63 and its left edge runs from -63
  // to 180; at phase 0.5 it is 58.5. The clip below hides the parts outside.
  const float sx = track.min.x - seg + (track.width() + seg) * ph;
  p.with_clip(track).rect_filled({{sx, track.min.y}, {sx + seg, track.max.y}}, CornerRadius::same(4), t.accent);

  // Entrance of a small sheet, replayed every 2.5 s by hiding it for a pass.
  const Id sheet = id.with("sheet");
  const double now = kit::motion::now(ui.ctx());
  // True for the first 0.05 s of every 2.5 s: at clock 5.02 the sheet is skipped, at 5.06 it is
  // drawn. With reduced motion it is never hidden, so nothing replays.
  const bool hidden = std::fmod(now, 2.5) < 0.05 && !t.reduced_motion;
  if (!hidden) {
    // Called only while the sheet is shown; the pass without this call is what lets the entrance
    // start over.
    const kit::DialogEntrance en = kit::timeline::entrance(ui.ctx(), sheet, false);
    const Rect s{{tile.min.x, track.max.y + 14.0f + en.offset}, {tile.max.x, track.max.y + 50.0f + en.offset}};
    // The opacity applies to what is painted through `sp`, so the sheet and its text fade in as
    // one while the offset moves both.
    gui_core::Painter sp = p.with_opacity(en.surface);
    sp.rect(s, CornerRadius::same(8), t.raised, {1.0f, t.border});
    kit::text::paint_aligned(sp, kit::Anchor::center_center(), "Sheet entrance", kSmall, s.center(), t.text);
  }
  // The stripe and the sheet follow the clock, so the panel asks for another pass even when there
  // is no input.
  ui.ctx().request_repaint_after(0.05);
}

// The language choice: each click picks the next of the ten languages.
gui_core::Rect language_control(Ui& root, const kit::Theme& base, float right) {
  // Indexed by `language_index`, so the order has to match it. A missing entry would still compile
  // and leave an empty name at the end.
  static constexpr std::array<std::string_view, kit::LANGUAGE_COUNT> names{
      "English", "简体中文", "繁體中文", "日本語", "한국어", "Deutsch", "Français", "Español", "Português", "Русский"};
  gui_core::Context& ctx = root.ctx();
  // An unset language is detected before the lookup below, because the name table has no entry for
  // it. The language is then read again to pick up the result.
  if (kit::i18n::active_language(ctx) == kit::CatalogLanguage::None) kit::i18n::detect_language(ctx);
  const auto lang = kit::i18n::active_language(ctx);
  // French sets a no-break space before the colon.
  const char* colon = lang == kit::CatalogLanguage::Fr ? "\u00A0: " : ": ";
  const std::string label =
      std::string(kit::i18n::kit_text(lang, "language.label")) + colon + std::string(names[kit::language_index(lang)]);
  gui_core::Painter p = root.painter();
  const float w = kit::text::measure_width(p, label, kBody) + 32.0f;
  // Anchored at `right`, so a longer label grows to the left and never into the accent button.
  const Rect control{{right - w, kTitleBar + 12.0f}, {right, kTitleBar + 44.0f}};
  const auto r = root.interact(control, Id::from_str("arvel-gallery-language"), gui_core::Sense::clicks());
  if (r.clicked) {
    // Steps through the list and wraps: with ten languages, index 9 gives 10 % 10 = 0. The cast
    // relies on the enum's values being the same as these indexes. The label was built before the
    // click, so this pass still paints the old name.
    const auto next = static_cast<std::uint8_t>((kit::language_index(lang) + 1) % kit::LANGUAGE_COUNT);
    kit::i18n::set_language(ctx, static_cast<kit::CatalogLanguage>(next));
  }
  p.rect(control, CornerRadius::same(6), r.hovered ? base.hover : base.surface, {1.0f, base.border});
  kit::text::paint_aligned(p, kit::Anchor::center_center(), label, kBody, control.center(), base.text);
  if (r.has_focus) kit::paint::focus_ring(p, control, CornerRadius::same(6), base.accent_strong);
  kit::a11y::report_button(root, r, label, false);
  if (r.hovered) ctx.set_cursor(gui_core::CursorIcon::PointingHand);
  return control;
}

// The page tabs after the title; a click shows that page.
void page_tabs(Ui& root, const kit::Theme& base, GalleryState& state) {
  gui_core::Painter p = root.painter();
  // Rebuilt on each pass, one rectangle per page, so an entry's position equals the page index.
  state.page_tabs.clear();
  // The title is drawn by `draw_window` at x 24 in the same font. Text, size and start have to
  // agree there and here, or the tabs would overlap the title or drift away from it.
  float x = 24.0f + kit::text::measure_width(p, "Arvel kit gallery", kTitle) + 24.0f;
  const auto all = pages();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const float w = kit::text::measure_width(p, all[i].name, kBody) + 20.0f;
    const Rect tab{{x, kTitleBar + 14.0f}, {x + w, kTitleBar + 42.0f}};
    const auto r = root.interact(tab, Id::from_str("arvel-gallery-page").with_u64(i), gui_core::Sense::clicks());
    // Stored before `current` is worked out, so the clicked tab is already painted as selected in
    // this pass.
    if (r.clicked) state.page = i;
    const bool current = state.page == i;
    if (current || r.hovered) p.rect_filled(tab, CornerRadius::same(6), current ? base.accent_soft : base.hover);
    kit::text::paint_aligned(p, kit::Anchor::center_center(), all[i].name, kBody, tab.center(),
                             current ? base.accent_strong : base.text_muted);
    if (r.has_focus) kit::paint::focus_ring(p, tab, CornerRadius::same(6), base.accent_strong);
    kit::a11y::report_button(root, r, all[i].name, current);
    state.page_tabs.push_back(tab);
    x += w + 4.0f;
  }
}

// A widget page: the dark theme above, the light theme below.
void widget_page(Ui& root, const Page& page, kit::Accent accent, std::size_t index) {
  const Rect screen = root.max_rect();
  const float top = kTop;
  const float gap = 16.0f;
  // Two gaps are taken off, one between the halves and one below. For a height of 1000 that is
  // (1000 - 86 - 32) / 2 = 441: dark runs from 86 to 527, light from 543 to 984.
  const float h = (screen.height() - top - 2 * gap) / 2.0f;
  for (const bool dark : {true, false}) {
    const kit::Appearance a = dark ? kit::Appearance::Dark : kit::Appearance::Light;
    const kit::Theme t = kit::theme::resolve(kit::theme::make_request(a, accent, true, false), root.ctx());
    // A copy of the root's style, so applying one half's theme changes neither the window's style
    // nor the other half's.
    auto style = std::make_shared<gui_core::Style>(root.style());
    kit::theme::apply_to_style(t, *style);
    const float y = top + (dark ? 0.0f : h + gap);
    const Rect area{{gap, y}, {screen.max.x - gap, y + h}};
    // Page index and theme both go into the id. The same widgets are drawn twice in a pass, and
    // without the last part the two halves would share their state.
    const Id id = Id::from_str("arvel-gallery-page").with_u64(index).with(dark ? "dark" : "light");
    root.child(area, [&](Ui& region) {
      kit::theme::scoped(t, region, style, [&](Ui& scoped) {
        gui_core::Painter p = scoped.painter().with_clip(area);
        kit::paint::fill_rounded(p, area, 10, t.bg);
        p.rect_stroke(area, CornerRadius::same(10), {1.0f, t.border}, gui_core::StrokeKind::Inside);
        kit::text::paint_aligned(p, kit::Anchor::left_top(), std::string(dark ? "Dark \u00b7 " : "Light \u00b7 ") +
                                 std::string(page.name), kTitle, {area.min.x + 18.0f, area.min.y + 12.0f}, t.text);
        const Rect body{{area.min.x + 18.0f, area.min.y + 44.0f}, {area.max.x - 18.0f, area.max.y - 12.0f}};
        scoped.child(body, [&](Ui& content) {
          // Keeps a page that needs more room than `body` from painting over the heading and
          // frame.
          content.set_clip_rect(body);
          page.draw(content, t, id);
        });
      });
    });
  }
}

// The title bar: window title, a menu bar with the pages and accents, and the
// window controls in the 55 points at the right end.
void title_bar(Ui& root, GalleryState& state) {
  // The whole bar is registered for dragging first, then the menu and the window controls are laid
  // over it. Both final rectangles are stored in the state at the end.
  gui_core::Context& ctx = root.ctx();
  const Rect screen = root.max_rect();
  const Rect bar{screen.min, {screen.max.x, screen.min.y + kTitleBar}};
  const kit::MenuBarStyle style = kit::menu_bar::style_metrics(ctx);
  const kit::ViewportFlags flags = kit::input::viewport_flags(ctx);
  // A maximized or fullscreen window fills the screen to its corners, so the bar's top corners are
  // rounded only otherwise.
  const bool square = flags.maximized || flags.fullscreen;
  gui_core::Painter p = root.painter();
  p.rect_filled(bar, square ? CornerRadius{} : CornerRadius{10, 10, 0, 0}, style.panel_fill);
  // Half a point up puts the centre of the 1-point line at 25.5, so it covers the bar's last row,
  // 25 to 26, and not the content below.
  p.line_segment({bar.min.x, bar.max.y - 0.5f}, {bar.max.x, bar.max.y - 0.5f}, {1.0f, style.separator});
  // Registered first, so the menu and the controls drawn over it keep their presses.
  const auto drag = root.interact(bar, Id::from_str("arvel-gallery-title-bar"), gui_core::Sense::click_and_drag());
  gui_core::title_bar_gestures(ctx, drag);

  // The returned rectangle tells where the text ended, which is where the menu is placed.
  const Rect title = kit::text::paint_aligned(p, kit::Anchor::left_center(), "Arvel kit gallery",
                                              root.style().text_styles.button,
                                              {bar.min.x + 14.0f, bar.center().y}, style.weak_text);
  const auto all = pages();
  static constexpr std::array<std::string_view, 2> kHeadings{"Page", "Accent"};
  // The menu needs its width before its headings are drawn, so they are measured in advance from
  // the same array that labels them.
  const float strip = kit::menu_bar::measure_width(root, kHeadings) + 28.0f;
  // Headings are as tall as the theme's controls; they sit centred on the bar.
  const float heading_h = root.style().spacing.interact_size_y;
  const Rect menu{{title.max.x + 12.0f, bar.center().y - heading_h / 2.0f},
                  {title.max.x + 12.0f + strip, bar.center().y + heading_h / 2.0f}};
  root.child(menu, [&](Ui& m) {
    kit::menu::bar(m, [&](Ui& headings) {
      kit::menu::submenu_button(headings, kHeadings[0], [&](Ui& rows) {
        for (std::size_t i = 0; i < all.size(); ++i) {
          kit::MenuRow row = kit::menu::row_label(all[i].name);
          // Compared row by row while drawing; this menu and the page tabs share `state.page`, so
          // either one shows a choice made in the other.
          row.checked = state.page == i;
          if (kit::menu::row(rows, row).clicked) state.page = i;
        }
      });
      kit::menu::submenu_button(headings, kHeadings[1], [&](Ui& rows) {
        // The bound 4 is the number of accents named in `accent_name`, and the same number closes
        // the cycle of the accent button.
        for (int a = 0; a < 4; ++a) {
          const auto accent = static_cast<kit::Accent>(a);
          kit::MenuRow row = kit::menu::row_label(accent_name(accent));
          row.checked = state.accent == accent;
          // Sets the accent directly. The click counter and the `on_accent` callback belong to the
          // button in `draw_window`.
          if (kit::menu::row(rows, row).clicked) state.accent = accent;
        }
      });
    });
  });

  // A margin keeps the close circle clear of the window's rounded corner.
  constexpr float kMargin = 8.0f;
  const Rect controls{{bar.max.x - kMargin - kit::window_controls::kWidth, bar.min.y},
                      {bar.max.x - kMargin, bar.max.y}};
  root.child(controls, [&](Ui& c) {
    const kit::WindowControlTooltips tips = kit::window_controls::tooltips(kit::i18n::active_language(ctx));
    // `show` has to stand first in the condition: it draws the controls, and the test for a
    // callback must not stop that.
    if (kit::window_controls::show(c, style, flags.maximized, ctx.window_focused(), tips) && state.on_close) {
      state.on_close();
    }
  });
  state.title_bar = bar;
  state.window_controls = controls;
}

// Used both in `draw` and in `draw_window`, so the status bar and the window's content ask for the
// same theme.
kit::ThemeRequest window_request(const GalleryState& state) {
  const kit::Appearance appearance = state.light ? kit::Appearance::Light : kit::Appearance::Dark;
  return kit::theme::make_request(appearance, state.accent, true, false);
}

// The window above the status bar, in the central panel.
void draw_window(Ui& root, GalleryState& state) {
  // Read once here and kept for the pass, so an accent picked further down changes the header's
  // colours on the next pass.
  const kit::Theme base = kit::theme::apply_each_frame(window_request(state), root);
  gui_core::Painter p = root.painter();
  const Rect screen = root.max_rect();
  p.rect_filled(screen, {}, base.bg);
  title_bar(root, state);

  kit::text::paint_aligned(p, kit::Anchor::left_center(), "Arvel kit gallery", kTitle, {24, kTitleBar + 28},
                           base.text);
  const std::string label = std::string("Accent: ") + accent_name(state.accent);
  const float w = kit::text::measure_width(p, label, kBody) + 32.0f;
  const Rect control{{screen.max.x - w - 24.0f, kTitleBar + 12.0f}, {screen.max.x - 24.0f, kTitleBar + 44.0f}};
  const auto r = root.interact(control, Id::from_str("arvel-gallery-accent"), gui_core::Sense::clicks());
  if (r.clicked) {
    // Goes to the next accent and wraps: 3 gives 4 % 4 = 0. The label above was built before the
    // click and still names the old accent in this pass.
    state.accent = static_cast<kit::Accent>((static_cast<int>(state.accent) + 1) % 4);
    ++state.accent_clicks;
    // Runs after the state is updated, so a callback that reads the state finds the new accent.
    if (state.on_accent) state.on_accent(state.accent);
  }
  state.accent_control = control;
  p.rect(control, CornerRadius::same(6), r.hovered ? base.accent_soft : base.accent, {1.0f, base.accent_strong});
  kit::text::paint_aligned(p, kit::Anchor::center_center(), label, kBody, control.center(), base.on_accent);
  if (r.has_focus) kit::paint::focus_ring(p, control, CornerRadius::same(6), base.accent_strong);
  kit::a11y::report_button(root, r, label, false);
  if (r.hovered) root.ctx().set_cursor(gui_core::CursorIcon::PointingHand);
  // Placed 12 to the left of the accent button, whose width depends on its label, so the button
  // has to be laid out first.
  state.language_control = language_control(root, base, control.min.x - 12.0f);
  page_tabs(root, base, state);
  const auto all = pages();
  // An index past the end of the table falls back to the first page before the lookups below.
  if (state.page >= all.size()) state.page = 0;
  // A page without a draw function stands for the theme comparison: it skips this branch and gets
  // the four panels below.
  if (all[state.page].draw != nullptr) {
    widget_page(root, all[state.page], state.accent, state.page);
    return;
  }

  const float top = kTop;
  const float gap = 16.0f;
  // Three gaps across (left, middle, right) but two down, as `top` already holds the upper one. A
  // window of 1600 by 1000 gives panels of 776 by 441.
  const float cw = (screen.width() - 3 * gap) / 2.0f;
  const float ch = (screen.height() - top - 2 * gap) / 2.0f;
  // Counts row by row: 0 and 1 are dark, 2 and 3 light, and the odd ones have reduced motion. The
  // remainder by 2 is the column, the quotient the row. In the example above, number 3 starts at x
  // 808, y 543.
  int quadrant = 0;
  for (const bool dark : {true, false}) {
    for (const bool reduced : {false, true}) {
      const kit::Appearance a = dark ? kit::Appearance::Dark : kit::Appearance::Light;
      const kit::Theme t = kit::theme::resolve(kit::theme::make_request(a, state.accent, true, reduced), root.ctx());
      // Each panel gets its own copy of the style, so the four themes do not overwrite one
      // another.
      auto style = std::make_shared<gui_core::Style>(root.style());
      kit::theme::apply_to_style(t, *style);
      const float x = gap + static_cast<float>(quadrant % 2) * (cw + gap);
      const float y = top + static_cast<float>(quadrant / 2) * (ch + gap);
      const Rect area{{x, y}, {x + cw, y + ch}};
      // Keeps the hover, busy and sheet animations of the four panels apart.
      const Id id = Id::from_str("arvel-gallery").with_u64(static_cast<std::uint64_t>(quadrant));
      root.child(area, [&](Ui& region) {
        kit::theme::scoped(t, region, style, [&](Ui& scoped) { panel(scoped, area, kit::theme::for_ui(scoped), id); });
      });
      ++quadrant;
    }
  }
}

// Files over the window and dropped ones, as the window's input tells them.
void track_file_drag(const gui_core::Context& ctx, GalleryState& state) {
  const bool over = ctx.file_hover().has_value();
  // Acts only when the hover state changes, so the callback runs once when files enter and once
  // when they leave, not on every pass between.
  if (over != state.files_over) {
    state.files_over = over;
    if (state.on_file_hover) state.on_file_hover(over);
  }
  // A pass without a drop leaves the previous list in place, which is why the status bar goes on
  // showing the last dropped paths.
  if (auto dropped = ctx.dropped_files(); !dropped.empty()) {
    // The list is moved into the state first, and the callback is given the stored one.
    state.dropped = std::move(dropped);
    if (state.on_drop) state.on_drop(state.dropped);
  }
}

kit::StatusBarOptions window_status(const gui_core::Context& ctx, const GalleryState& state) {
  kit::StatusBarOptions o;
  o.id = Id::from_str("arvel-gallery-statusbar");
  o.rounded = true;
  // The casts further down cut the fraction off: 1279.6 is shown as 1279.
  const Vec2 size = ctx.screen_size();
  o.items = {std::string(pages()[state.page].name), std::string("Accent ") + accent_name(state.accent),
             std::to_string(static_cast<int>(size.x)) + " \u00d7 " + std::to_string(static_cast<int>(size.y))};
  // Files held over the window come before an earlier drop, and the ready text appears only when
  // there is neither.
  if (state.files_over) {
    o.message = "Files over the window: drop them to see their paths here";
    o.tone = kit::Tone::Info;
  } else if (!state.dropped.empty()) {
    o.title = state.dropped.size() == 1 ? std::string("Dropped 1 file")
                                        : "Dropped " + std::to_string(state.dropped.size()) + " files";
    // Two spaces go before each path except the first, since the message is still empty then:
    // "a.wav" and "b.mid" become "a.wav  b.mid".
    for (const std::string& path : state.dropped) o.message += (o.message.empty() ? "" : "  ") + path;
    o.tone = kit::Tone::Success;
  } else {
    o.message = "Ready \u00b7 drag files onto the window";
  }
  return o;
}

}  // namespace

// One full pass over the window. The order of the calls decides both which input wins and what is
// painted on top.
void draw(Ui& root, GalleryState& state) {
  gui_core::Context& ctx = root.ctx();
  // Comes first because the status text and the drop hint below read the fields it updates.
  track_file_drag(ctx, state);
  const Rect screen = root.max_rect();
  // The theme first: the status bar takes its panel before the window's content.
  kit::theme::apply_each_frame(window_request(state), root);
  // Takes its strip from `root` before the central panel, which then fills what is left.
  kit::status_bar::show(root, window_status(ctx, state));
  gui_core::panel::central(root, Id::from_str("arvel-gallery-window"), {}, [&](Ui& body) { draw_window(body, state); });
  const auto all = dialogs();
  // The index is checked against the table before use. The dialog draws on `root` after the
  // window's content, and a false result clears the state so that it is gone on the next pass.
  if (state.dialog && *state.dialog < all.size() && !all[*state.dialog].draw(root)) state.dialog.reset();
  if (state.files_over) {
    const kit::Theme base = kit::theme::for_ui(root);
    // A painter on a foreground layer of its own, so the hint covers the window content. It uses
    // the full rectangle taken before the status bar claimed its strip.
    gui_core::Painter p(ctx, {gui_core::Order::Foreground, Id::from_str("arvel-gallery-drop")}, screen);
    kit::drop_overlay::paint(p, screen, kit::surface::window_corner_radius(ctx), base.dark, base.accent,
                             "Drop files to show their paths in the status bar");
  }
  // After the title bar, so the controls drawn in this pass keep their presses.
  kit::root_frame::paint_hairline(root.ctx());
  kit::root_frame::edge_resize(root.ctx());
}

}  // namespace arvel_gallery
