// Toasts in each tone (with detail lines, an action, and one that cannot be
// dismissed) drawn as the stack draws them, and callouts in each tone, wide,
// with the action inline or below, and narrow; and a live stack in the
// window's bottom-right corner.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "arvel_kit/components/callout.hpp"
#include "arvel_kit/components/toast_stack.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "pages.hpp"

namespace arvel_gallery {
namespace {

namespace kit = arvel_kit;
using gui_core::Id;
using gui_core::Rect;
using gui_core::Ui;

constexpr gui_core::FontId kHeading{13.0f, gui_core::FontFamily::Proportional};

// Takes a full-width line of 18 points from the layout, so the column's content starts below the
// heading.
void heading(Ui& ui, const kit::Theme& t, std::string_view text) {
  const auto r = ui.allocate({ui.available_size().x, 18.0f}, gui_core::Sense::hover());
  gui_core::Painter p = ui.painter();
  kit::text::paint_aligned(p, kit::Anchor::left_center(), text, kHeading, {r.rect.min.x, r.rect.center().y},
                           t.text_muted);
}

// The id comes from the base id and n, so n must not repeat under one base. The two lists on the
// page share a base and use 0 to 2 and 3 to 4.
kit::ToastItem toast(Id id, std::size_t n, kit::Tone tone, std::string message) {
  kit::ToastItem item;
  item.id = id.with_index("toast", n);
  item.tone = tone;
  item.message = std::move(message);
  return item;
}

// The stack's own body, placed in the page instead of a window corner.
void toast_column(Ui& ui, const std::vector<kit::ToastItem>& items) {
  // Collected because show_area needs somewhere to put them, then dropped: pressing Dismiss here
  // removes nothing, and the toasts stay on the page.
  std::vector<kit::ToastEvent> events;
  // Uses the column's width but no more than 328 points.
  const kit::ToastStackContents contents{items, "Dismiss", std::min(ui.available_size().x, 328.0f), false};
  kit::toast_stack::show_area(ui, ui.ctx(), contents, events);
}

std::vector<kit::ToastItem> first_toasts(Id id) {
  std::vector<kit::ToastItem> items;
  items.push_back(toast(id, 0, kit::Tone::Neutral, "Settings were reset to their defaults"));
  kit::ToastItem info = toast(id, 1, kit::Tone::Info, "Transcribing “Vurivo Zadov”");
  // Two lines separated by a carriage return and a line feed, so this toast also shows how such a
  // break in a detail text is handled.
  info.detail = "Separating the drum stem\r\nWindow 3 of 8";
  items.push_back(info);
  kit::ToastItem success = toast(id, 2, kit::Tone::Success, "Project saved");
  success.detail = "~/Music/grooves/vurivo-zadov.tmbx";
  items.push_back(success);
  return items;
}

std::vector<kit::ToastItem> second_toasts(Id id) {
  std::vector<kit::ToastItem> items;
  // Numbering goes on from first_toasts, because draw_toasts passes the same id to both.
  kit::ToastItem warning = toast(id, 3, kit::Tone::Warning, "Separation model not found");
  warning.detail = "Transcribing from onsets alone.";
  warning.action_label = "Locate Model…";
  items.push_back(warning);
  kit::ToastItem danger = toast(id, 4, kit::Tone::Danger, "Export failed");
  danger.detail = "io error: the folder is read-only";
  danger.dismissible = false;
  items.push_back(danger);
  return items;
}

// Sets the dismiss label on every callout, while the callers decide through dismissible which ones
// can be dismissed. As with toasts, n has to be unique under the id: callout_column uses 0 to 3
// and narrow_callouts 4 and 5.
kit::CalloutOptions callout(Id id, std::size_t n, kit::Tone tone, std::string message, std::string body) {
  kit::CalloutOptions o;
  o.id = id.with_index("callout", n);
  o.tone = tone;
  o.message = std::move(message);
  o.body = std::move(body);
  o.dismiss_label = "Dismiss";
  return o;
}

// The options are built anew on each pass and nothing about a press is stored, so dismissing a
// callout does not take it off the page.
void callout_column(Ui& ui, Id id) {
  kit::CalloutOptions info = callout(id, 0, kit::Tone::Info, "Update ready", "Version 2.4 is downloaded and verified.");
  info.action_label = "Restart";
  info.dismissible = true;
  kit::callout::show(info, ui);
  kit::CalloutOptions success = callout(id, 1, kit::Tone::Success, "Up to date", "");
  success.hover_text = "Checked a moment ago";
  kit::callout::show(success, ui);
  kit::CalloutOptions warning =
      callout(id, 2, kit::Tone::Warning, "Download incomplete", "The connection dropped at 62 %. Try again later.");
  warning.dismissible = true;
  kit::callout::show(warning, ui);
  kit::CalloutOptions neutral = callout(id, 3, kit::Tone::Neutral, "No audio loaded", "Open a song or a MIDI file.");
  kit::callout::show(neutral, ui);
}

void narrow_callouts(Ui& ui, Id id) {
  kit::CalloutOptions danger =
      callout(id, 4, kit::Tone::Danger, "Could not open the file", "decode failed: unsupported sample rate: 7 Hz");
  danger.action_label = "Choose Another…";
  danger.dismissible = true;
  kit::callout::show(danger, ui);
  // Narrower than 148 points inside the frame: the message goes under the icon.
  ui.child(Rect::from_min_size(ui.cursor(), {170.0f, 200.0f}), [&](Ui& c) {
    kit::CalloutOptions narrow = callout(id, 5, kit::Tone::Info, "Model loaded", "Drum stem separation is on.");
    narrow.dismissible = true;
    kit::callout::show(narrow, c);
  });
}

// A live stack in the window's corner, owned here as the application owns
// its own: a toast is posted every few seconds, expires 6 s after it was
// posted, and a dismiss removes the toast the event names.
struct LiveToast {
  kit::ToastItem item;
  // Time of posting in seconds, on the clock of kit::motion::now; the expiry test compares it with
  // the same clock.
  double posted = 0.0;
};
struct LiveStack {
  std::vector<LiveToast> toasts;
  // Far in the past, so the first pass finds the wait already over and posts at once.
  double last_post = -1e9;
  // Number of toasts posted so far. It never goes down, so an id is not used again after its toast
  // has gone.
  std::uint64_t count = 0;
};

// Each pass loads the stack, drops expired toasts, posts a new one if due, shows the rest, applies
// dismissals and stores the result. The key is a fixed string, not the page's id, so the state
// belongs to the context and not to a panel.
void live_stack(gui_core::Context& ctx) {
  const Id key = Id::from_str("arvel-gallery-live-toasts");
  LiveStack live = ctx.memory().read<LiveStack>(key).value_or(LiveStack{});
  const double now = kit::motion::now(ctx);
  // Expiry comes before posting so that a place freed now can be filled in the same pass. With
  // toasts posted at 0 and 2.5 s the stack is full; at 6 s the first expires and the third can
  // follow at once.
  std::erase_if(live.toasts, [now](const LiveToast& t) { return now - t.posted >= 6.0; });
  if (now - live.last_post >= 2.5 && live.toasts.size() < 2) {
    static constexpr std::array<kit::Tone, 4> kTones{kit::Tone::Success, kit::Tone::Info, kit::Tone::Warning,
                                                     kit::Tone::Danger};
    // The count picks the tone in turn: at 5 the index is 5 % 4 = 1, an Info toast labelled "Live
    // toast 6".
    kit::ToastItem item = toast(key, live.count, kTones[live.count % kTones.size()],
                                "Live toast " + std::to_string(live.count + 1));
    item.detail = "Expires 6 s after it was posted";
    live.toasts.push_back({std::move(item), now});
    live.last_post = now;
    ++live.count;
  }
  // The stack is shown from copies, so erasing from live.toasts below does not touch the list that
  // was passed in.
  std::vector<kit::ToastItem> items;
  for (const LiveToast& t : live.toasts) items.push_back(t.item);
  kit::ToastStackOptions o;
  o.id = key.with("stack");
  o.dismiss_label = "Dismiss";
  for (const kit::ToastEvent& e : kit::toast_stack::show(ctx, o, items)) {
    if (e.kind == kit::ToastEventKind::Dismiss) {
      // Matched by id and not by position, since positions shift as toasts are removed. The toast
      // was still drawn in this pass and is missing from the next.
      std::erase_if(live.toasts, [&e](const LiveToast& t) { return t.item.id == e.toast; });
    }
  }
  // Must follow the dismissals, or a dismissed toast would come back on the next pass. live is
  // moved from here and not used afterwards.
  ctx.memory().write(key, std::move(live));
  // Without this, expiry and posting would wait for the next input. Checking twice a second means
  // a toast may outlast its 6 s by about half a second.
  ctx.request_repaint_after(0.5);
}

}  // namespace

// Four equal columns with three gaps of 28: at a width of 1084 each is 250 wide and they start at
// 0, 278, 556 and 834.
void draw_toasts(Ui& panel, const kit::Theme& t, Id id) {
  const Rect body = panel.max_rect();
  const float gap = 28.0f;
  const float w = (body.width() - 3.0f * gap) / 4.0f;
  auto column = [&](int i) {
    const float x = body.min.x + static_cast<float>(i) * (w + gap);
    return Rect{{x, body.min.y}, {x + w, body.max.y}};
  };
  panel.child(column(0), [&](Ui& c) {
    heading(c, t, "Toasts");
    toast_column(c, first_toasts(id));
  });
  panel.child(column(1), [&](Ui& c) {
    heading(c, t, "Toasts with an action, not dismissible");
    toast_column(c, second_toasts(id));
  });
  panel.child(column(2), [&](Ui& c) {
    heading(c, t, "Callouts");
    callout_column(c, id);
  });
  panel.child(column(3), [&](Ui& c) {
    heading(c, t, "Action below, narrow");
    narrow_callouts(c, id);
  });
  if (t.dark) live_stack(panel.ctx());  // one stack for the window, not one per panel
}

}  // namespace arvel_gallery
