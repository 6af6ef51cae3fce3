/*
 * Shows a stack of toast cards in an anchored foreground area and reports clicks on their buttons
 * as events. From the options and the screen, show works out the width, the height and then the
 * position; show_area draws one card after another. Measuring and drawing share lay_out and
 * card_height, so both must see the same width and item spacing for the position to fit. The items
 * are not changed here: acting on an event or removing an expired toast is left to the caller.
 */
#include "arvel_kit/components/toast_stack.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string_view>

#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/callout.hpp"
#include "arvel_kit/components/icon_button.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/num.hpp"

namespace arvel_kit::toast_stack {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::FontId;
using gui_core::GalleyPtr;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;
namespace num = base_core::num;

constexpr FontId kDetailFont{11.5f, gui_core::FontFamily::Proportional};
constexpr float kToastGap = 8.0f;
constexpr float kBadge = 26.0f;
constexpr float kBadgeIcon = 14.5f;
// The text gives up the button's 24 points and 4 more as a gap.
constexpr float kDismissReserve = 28.0f;
constexpr float kDismissSide = 24.0f;
constexpr float kMinTextWidth = 48.0f;
constexpr float kLineGap = 3.0f;
constexpr float kActionHeight = 24.0f;
constexpr Icon kCloseIcon = 76;
constexpr std::uint8_t kRadius = 11;
// The frame's margins with its 1-point stroke on each side.
constexpr float kInsetLeft = 13.0f;
constexpr float kInsetRight = 11.0f;
constexpr float kInsetY = 12.0f;

using color::white;

// Lines end at a line feed (a carriage return before it is dropped); empty
// lines are not shown.
std::vector<std::string> detail_lines(std::string_view detail) {
  std::vector<std::string> out;
  while (!detail.empty()) {
    const std::size_t lf = detail.find('\n');
    std::string_view line = detail.substr(0, lf);
    // A carriage return is dropped just before a line feed; one at the very end of the text stays.
    // So "a\r\n\nb" gives the lines "a" and "b".
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    if (lf == std::string_view::npos) break;
    detail.remove_prefix(lf + 1);
  }
  return out;
}

// Holds the texts of one card, wrapped and ready to paint. The width is the one offered for
// wrapping, not the measured width of the text.
struct CardText {
  GalleyPtr message;
  std::vector<GalleyPtr> details;
  float width = 0.0f;
  float height = 0.0f;  // of the text column, action button included
};

// Wraps the message and detail lines and adds up the column's height. This sum has to follow the
// spacing used in text_column, or the cards and the stack's position would not match what is
// drawn.
CardText lay_out(const gui_core::Context& ctx, const gui_core::Style& style, const Theme& t, const ToastItem& item,
                 float content_w) {
  const float row = content_w - kBadge - style.spacing.item_spacing.x;
  CardText c;
  // With a content width of 300 and an item spacing of 8, the row has 266 left beside the badge,
  // and a dismissible toast has 238 for text. The minimum keeps the wrap width positive on very
  // narrow cards.
  c.width = std::max(row - (item.dismissible ? kDismissReserve : 0.0f), kMinTextWidth);
  // The message is strong: the emphasis face.
  c.message = text::layout(ctx, {{{item.message, fonts::heading_font_id(style, 12.5f), t.text}}, c.width});
  c.height = c.message->size().y;
  if (item.detail) {
    for (const std::string& line : detail_lines(*item.detail)) {
      c.details.push_back(text::layout(ctx, {{{line, kDetailFont, t.text_muted}}, c.width}));
      c.height += kLineGap + c.details.back()->size().y;
    }
  }
  // Two gaps precede the button: the column's item spacing and the extra space text_column adds.
  if (item.action_label) c.height += kLineGap + kLineGap + kActionHeight;
  return c;
}

// The tallest of badge, text and dismiss button sets the height: a text 16 high gives way to the
// badge's 26, and with the insets the card is 50 high.
float card_height(const CardText& text, const ToastItem& item) {
  return std::max({kBadge, text.height, item.dismissible ? kDismissSide : 0.0f}) + 2.0f * kInsetY;
}

void paint_frame(Ui& ui, const Theme& t, Rect card, Color32 tone) {
  // The shadow reaches beyond the card, so it is painted unclipped.
  gui_core::Painter wide(ui.ctx(), ui.layer(), ui.ctx().screen_rect());
  const auto radius = CornerRadius::same(kRadius);
  paint::shadow(wide, card, radius,
                t.dark ? gui_core::Shadow{0, 18, 44, 0, Color32::from_rgba_unmultiplied(0, 0, 0, 168)}
                       : gui_core::Shadow{0, 14, 36, 0, Color32::from_rgba_unmultiplied(0, 0, 0, 36)});
  ui.painter().rect(card, radius, t.raised, {1.0f, color::mix(t.border, tone, t.dark ? 0.34f : 0.24f)},
                    gui_core::StrokeKind::Inside);
}

void paint_badge(Ui& ui, const Theme& t, Rect badge, Color32 tone, Tone which) {
  gui_core::Painter p = ui.painter();
  p.rect(badge, CornerRadius::same(8), color::mix(t.raised, tone, t.dark ? 0.18f : 0.11f),
         {1.0f, color::mix(t.border, tone, t.dark ? 0.40f : 0.30f)}, gui_core::StrokeKind::Inside);
  const Vec2 c = badge.center();
  const float h = kBadgeIcon / 2.0f;
  icons::paint(tone::default_icon(which), p, {{c.x - h, c.y - h}, {c.x + h, c.y + h}}, tone);
}

// Paints the galleys already made by lay_out instead of wrapping the text again. The item spacing
// is set to the same line gap that lay_out counted, on a copy so the card's own style is
// untouched.
void text_column(Ui& card, const CardText& text, const ToastItem& item, Rect at, std::size_t index,
                 std::vector<ToastEvent>& events) {
  auto style = std::make_shared<gui_core::Style>(card.style());
  style->spacing.item_spacing.y = kLineGap;
  card.child_with_style(at, style, [&](Ui& col) {
    auto label = [&col](const GalleyPtr& g, Color32 color) {
      const gui_core::Response r = col.allocate(g->size(), gui_core::Sense::hover());
      gui_core::Painter p = col.painter();
      text::paint_galley(p, g, color, r.rect.min);
    };
    const Theme t = theme::for_ui(col);
    label(text.message, t.text);
    for (const GalleyPtr& d : text.details) label(d, t.text_muted);
    if (!item.action_label) return;
    col.add_space(kLineGap);
    ButtonOptions b;
    b.label = *item.action_label;
    b.variant = ButtonVariant::Secondary;
    b.size = ControlSize::Small;
    // The event carries both the position in this frame's list and the toast's id; the id still
    // identifies the toast if the list has changed since.
    if (button::show(col, b).clicked) events.push_back({ToastEventKind::Action, index, item.id});
  });
}

// Draws one card at the stack's cursor. Its rectangle is fixed from the laid-out text before
// anything is painted, and the frame goes first so that badge, text and button lie on top of it.
void toast_card(Ui& stack, const Theme& t, const ToastItem& item, gui_core::Id scope, std::size_t index,
                std::string_view dismiss_label, float w, std::vector<ToastEvent>& events) {
  const CardText text = lay_out(stack.ctx(), stack.style(), t, item, w - (kInsetLeft + kInsetRight));
  const Rect card = Rect::from_min_size(stack.cursor(), {w, card_height(text, item)});
  const Color32 tone = theme::tone_color(t, item.tone);
  stack.child_with_id(scope, card, [&](Ui& c) {
    // Claiming the full rectangle makes the card's insets count as used space too, not just the
    // parts that hold content.
    c.allocate_rect(card, gui_core::Sense::hover());
    paint_frame(c, t, card, tone);
    const Vec2 top{card.min.x + kInsetLeft, card.min.y + kInsetY};
    paint_badge(c, t, Rect::from_min_size(top, {kBadge, kBadge}), tone, item.tone);
    // A one-line toast sits centred on its badge.
    const float col_y = top.y + std::max((kBadge - text.height) / 2.0f, 0.0f);
    // The column starts one item spacing after the badge, the same spacing lay_out took off the
    // text's width.
    const float col_x = top.x + kBadge + c.style().spacing.item_spacing.x;
    text_column(c, text, item, Rect::from_min_size({col_x, col_y}, {text.width, text.height}), index, events);
    if (item.dismissible) {
      // The button is centred on the badge rather than on the card, 1 point below the badge's top,
      // so it stays at the top of a tall toast.
      const Vec2 at{card.max.x - kInsetRight - kDismissSide, top.y + (kBadge - kDismissSide) / 2.0f};
      c.child(Rect::from_min_size(at, {kDismissSide, kDismissSide}), [&](Ui& slot) {
        IconButtonOptions o;
        o.tooltip = std::string(dismiss_label);
        o.icon = kCloseIcon;
        o.variant = ButtonVariant::Ghost;
        o.size = IconButtonSize::Small;
        if (icon_button::show(slot, o).clicked) events.push_back({ToastEventKind::Dismiss, index, item.id});
      });
    }
    gui_core::Painter p = c.painter();
    paint::top_highlight(p, card, CornerRadius::same(kRadius), white(t.dark ? 24 : 150));
  });
}

// Hover is decided by the rectangles of the last kept pass, so a toast that
// came is drawn once more where it now lies; the caller's expiry gets its
// frame too.
void ask_for_frames(gui_core::Context& ctx, gui_core::Id stack, std::span<const ToastItem> items) {
  // The key is derived from the stack's id, so stacks with different ids keep separate lists.
  const gui_core::Id key = kit_glue::hash_str(stack, "arvel-toast-ids");
  using Ids = std::vector<gui_core::Id>;
  const Ids before = ctx.memory().read<Ids>(key).value_or(Ids{});
  Ids now;
  now.reserve(items.size());
  for (const ToastItem& item : items) {
    now.push_back(item.id);
    if (std::find(before.begin(), before.end(), item.id) == before.end()) ctx.request_repaint();
    // This just wakes the program up when the time is over; the toast stays in the stack until the
    // caller leaves it out.
    if (item.expires_in) ctx.request_repaint_after(*item.expires_in);
  }
  // The list is replaced by this frame's ids, so it does not grow with toasts that have gone.
  ctx.memory().write(key, std::move(now));
}

}  // namespace

// Keeps 32 points of the window free, but does not let that limit fall below 160. A window of 400
// with a maximum of 420 gives 368; a maximum that is not finite means no limit of its own, and a
// negative one gives zero.
float stack_width(float max_width, float window_width) {
  const float fit = std::max(window_width - 32.0f, 160.0f);
  if (!num::is_finite(max_width)) return fit;
  return std::min(std::max(max_width, 0.0f), fit);
}

Vec2 area_position(const ToastStackOptions& o, Rect s, Vec2 size) {
  auto margin = [&o](float fallback) { return o.margin && num::is_finite(*o.margin) ? *o.margin : fallback; };
  // The upper left limit is applied last, so a stack larger than the screen keeps its top left
  // corner in view.
  auto keep_inside = [&](Vec2 p) {
    return Vec2{std::max(std::min(p.x, s.max.x - size.x), s.min.x), std::max(std::min(p.y, s.max.y - size.y), s.min.y)};
  };
  switch (o.anchor) {
    // On a screen of 1000 by 800 from the origin, a stack of 300 by 100 with the default margin
    // lands at 684, 660.
    case kToastBottomRight: return keep_inside({s.max.x - 16.0f - size.x, s.max.y - margin(40.0f) - size.y});
    case kToastTopRight: return {std::max(s.min.x + 8.0f, s.max.x - size.x - 16.0f), s.min.y + margin(54.0f)};
    default: return keep_inside({s.center().x - size.x / 2.0f, s.max.y - margin(40.0f) - size.y});
  }
}

// Measures the stack without drawing it. The style matters because its item spacing narrows the
// text and can change where lines wrap.
float stack_height(const gui_core::Context& ctx, const gui_core::Style& style, std::span<const ToastItem> items,
                   float width) {
  const Theme t = theme::for_ctx(ctx);
  float h = 0.0f;
  for (const ToastItem& item : items) {
    // A card is never lower than its badge and insets, so a height above zero means a card came
    // before and a gap is due.
    if (h > 0.0f) h += kToastGap;
    h += card_height(lay_out(ctx, style, t, item, width - (kInsetLeft + kInsetRight)), item);
  }
  return h;
}

gui_core::Response show_area(Ui& area, gui_core::Context& ctx, const ToastStackContents& contents,
                             std::vector<ToastEvent>& events) {
  // An anchored stack's height is known only after one layout.
  if (contents.sizing_pass) ctx.request_discard(std::string(kDiscardReason));
  const Theme t = theme::for_ui(area);
  const float w = num::is_finite(contents.width) ? std::max(contents.width, 0.0f) : 0.0f;
  auto style = std::make_shared<gui_core::Style>(area.style());
  style->spacing.item_spacing.y = kToastGap;
  const Vec2 origin = area.cursor();
  // The column has practically no lower end, so the cards are not limited by the area's height
  // while they are laid out.
  const Rect column{origin, {origin.x + w, std::numeric_limits<float>::max()}};
  area.child_with_style(column, style, [&](Ui& stack) {
    // Scopes follow the toast's own id, so a toast keeps its buttons (and a
    // press on them) when toasts before it come or go.
    std::map<gui_core::Id, std::uint64_t> seen;
    for (std::size_t i = 0; i < contents.items.size(); ++i) {
      const ToastItem& item = contents.items[i];
      // The counter starts at zero for each id and goes up with each repeat, so two toasts with
      // the same id still get different scopes.
      const gui_core::Id scope = kit_glue::id_with_str_index(item.id, "toast", seen[item.id]++);
      toast_card(stack, t, item, scope, i, contents.dismiss_label, w, events);
    }
  });
  return area.interact(area.min_rect(), area.id(), gui_core::Sense::hover());
}

std::vector<ToastEvent> show(gui_core::Context& ctx, const ToastStackOptions& options,
                             std::span<const ToastItem> items) {
  std::vector<ToastEvent> events;
  // An empty stack opens no area and asks for no frames.
  if (items.empty()) return events;
  const Rect screen = ctx.screen_rect();
  const float w = stack_width(options.max_width, screen.width());
  // An area without a recorded size has not been laid out yet, so this pass is treated as a sizing
  // pass.
  const bool known = ctx.area_size(options.id).has_value();
  // This pass's height, not the last one's: a toast that came since must not
  // hang below the window.
  const Vec2 pos = area_position(options, screen, {w, stack_height(ctx, *ctx.style(), items, w)});
  const ToastStackContents contents{items, options.dismiss_label, w, !known || ctx.is_sizing_pass()};
  ask_for_frames(ctx, options.id, items);
  // The callback fills events through references to locals, so it relies on being run before this
  // call returns.
  ctx.show_area(options.id, gui_core::Order::Foreground, pos,
                [&](Ui& area) { show_area(area, ctx, contents, events); });
  return events;
}

}  // namespace arvel_kit::toast_stack
