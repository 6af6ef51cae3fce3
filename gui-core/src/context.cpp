/*
 * Runs immediate-mode frames on top of ImGui: run() turns raw input into pointer, touch and focus
 * state, calls the UI callback once or more and returns a FrameOutput. Each pass goes through
 * begin_pass, the callback and end_pass, and is repeated when a discard was requested and the pass
 * limit allows it. Input is tested against the widgets and layers of the last kept pass, because
 * the new ones do not exist yet when it is read. Shapes gather per layer and are tessellated in
 * paint order only for a kept pass. The font atlas is swapped between frames, never inside one.
 */
#include "gui_core/context.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <tuple>
#include <utility>

#include "backend.hpp"
#include "base_core/num.hpp"
#include "gui_core/ui.hpp"

namespace gui_core {
namespace {

// Latin, Greek, Cyrillic, general punctuation (the ellipsis), arrows and shapes.
const ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x0100, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
                                0x20A0, 0x20CF, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x25A0, 0x25FF, 0};

// Merges several lambdas into one visitor, so that std::visit picks the handler by event type; the
// generic lambda in process_events takes the event types that have no handler of their own.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// A finger held this long without moving is a long touch (the usual
// long-press time of touch platforms).
constexpr double kLongTouchSeconds = 0.5;
// Clicks on one widget closer than this make a double or triple click.
constexpr double kMultiClickSeconds = 0.3;

// Matches a press or a release, as `pressed` says, of the primary or secondary button. The other
// buttons report no click, so process_events need not cut a frame's events at them.
bool is_button(const Event& e, bool pressed) {
  const auto* b = std::get_if<PointerButtonEvent>(&e);
  return b != nullptr && b->pressed == pressed &&
         (b->button == PointerButton::Primary || b->button == PointerButton::Secondary);
}

// The key presses that click a focused widget in interact(). Shift and Alt do not matter, while
// Ctrl or Command rules the key out.
bool matches_activation(const Event& e) {
  const auto* k = std::get_if<KeyEvent>(&e);
  return k != nullptr && k->pressed && (k->key == Key::Space || k->key == Key::Enter) && !k->modifiers.ctrl &&
         !k->modifiers.command;
}

}  // namespace

Context::Context(ContextOptions options) : options_(std::move(options)), backend_(std::make_unique<Backend>()) {
  // A limit of 0 is read as 1: a single pass, which is kept even when it asks for a discard.
  if (options_.pass_limit == 0) options_.pass_limit = 1;
  // ImGui works on one current context, so the caller's is remembered here and put back at the
  // end; the new one stays current only when there was none.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  backend_->imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(backend_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // persisted records go to the file the application names
  io.LogFilename = nullptr;
  // ImGui's own navigation stays off, since keyboard focus and Tab are handled by process_events
  // and end_pass.
  io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  // Draw lists may pass 64K vertices: the shell's renderer honours vertex
  // offsets, and headless frames are never rendered.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;

  const auto t0 = std::chrono::steady_clock::now();
  // Has to be set before the atlas is built below, or ImGui's default builder would rasterise the
  // glyphs.
  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  ImFont* fallback = nullptr;
  // Takes the first of the family's files that loads, in the order they are listed; nullptr when
  // there is none.
  auto load = [&](FontFamily family) -> ImFont* {
    for (const auto& [f, path] : options_.font_files) {
      if (f != family) continue;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec)) {
        std::fprintf(stderr, "gui-core: font file %s not found; using the built-in face\n", path.c_str());
        continue;
      }
      if (ImFont* p = io.Fonts->AddFontFromFileTTF(path.c_str(), options_.font_base_size, nullptr, kGlyphRanges)) {
        return p;
      }
    }
    return nullptr;
  };
  ImFont* prop = load(FontFamily::Proportional);
  if (prop == nullptr) {
    fallback = io.Fonts->AddFontDefault();
    prop = fallback;
  }
  backend_->fonts[0] = prop;
  ImFont* mono = load(FontFamily::Monospace);
  // The built-in face is added at most once: if the proportional family already fell back to it,
  // the monospace family shares that font.
  if (mono == nullptr) mono = fallback != nullptr ? fallback : io.Fonts->AddFontDefault();
  backend_->fonts[1] = mono;
  // May stay null; Backend::font then answers with the proportional face.
  backend_->fonts[2] = load(FontFamily::Music);
  io.Fonts->Build();
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  backend_->own_atlas = io.Fonts;
  font_atlas_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  auto dark = std::make_shared<Style>();
  dark->visuals = Visuals::dark();
  auto light = std::make_shared<Style>();
  light->visuals = Visuals::light();
  slots_ = {dark, light, ThemePreference::System};
  viewport_ = Id::from_str("gui-core-root-viewport");
  ImGui::SetCurrentContext(previous != nullptr ? previous : backend_->imgui);
}

Context::~Context() {
  // Threads that still hold a handle must not reach a window that is gone.
  set_repaint_wake({});
  if (backend_ && backend_->imgui != nullptr) {
    // A frame is still open here only if a callback threw out of run(); it is ended before its
    // context goes.
    if (backend_->frame_open) {
      ImGui::SetCurrentContext(backend_->imgui);
      ImGui::EndFrame();
    }
    ImGui::SetCurrentContext(backend_->imgui);
    ImGui::GetIO().Fonts = backend_->own_atlas;  // ImGui deletes only its own atlas
    ImGui::DestroyContext(backend_->imgui);
  }
}

FrameOutput Context::run(RawInput input, const std::function<void(Ui&)>& ui) { return run(std::move(input), {}, ui); }

// Runs one frame. `logic` is called once, in the first pass, while `ui` is called in each pass and
// so must bear being run again for the same frame. This object's ImGui context is left current.
FrameOutput Context::run(RawInput input, const std::function<void(Context&)>& logic,
                         const std::function<void(Ui&)>& ui) {
  ImGui::SetCurrentContext(backend_->imgui);
  // Cleared before fonts and events are handled, as both may ask for a repaint in this frame's
  // output.
  output_ = {};
  // Events that process_events put off in the last frame came before the new ones, so they go in
  // front to keep presses and releases in order.
  if (!deferred_events_.empty()) {
    input.events.insert(input.events.begin(), std::make_move_iterator(deferred_events_.begin()),
                        std::make_move_iterator(deferred_events_.end()));
    deferred_events_.clear();
  }
  close_requested_ = close_requested_ || input.close_requested || std::exchange(close_held_, false);
  bool logic_saw_close = false;
  (void)adopt_fonts();  // a failure keeps the fonts in use and has been reported
  for (std::size_t i = 0;; ++i) {
    pass_index_ = i;
    begin_pass(i == 0, input);
    if (i == 0 && logic) {
      logic(*this);
      // Read right after `logic`: a close the UI asks for later in the frame has not been seen by
      // it, and settle_window_requests treats it differently.
      logic_saw_close = close_requested_;
    }
    {
      // The root layer is noted with the whole screen before the UI runs, so layer_at finds it
      // wherever no other layer lies.
      const LayerId root_layer{Order::Background, Id::from_str("gui-core-root")};
      note_layer(root_layer, screen_rect());
      Ui root(*this, Id::from_str("gui-core-root"), screen_rect(), root_layer, style());
      ui(root);
    }
    // end_pass goes by the same answer, so a pass that will be repeated is closed without
    // painting.
    const bool again = will_discard();
    end_pass();
    if (!again) break;
  }
  output_.passes = pass_index_ + 1;
  backend_->galleys.end_frame();
  settle_window_requests(static_cast<bool>(logic), logic_saw_close);
  FrameOutput out = std::move(output_);
  output_ = {};
  return out;
}

// Decides whether this frame closes the window. If `logic` ran but the close came after it, for
// example from a Close command of the title bar, the close is held and a repaint requested, so
// that `logic` meets it in the next frame before the window goes. Without `logic`, or when it has
// seen the close, the output says so at once.
void Context::settle_window_requests(bool logic_ran, bool logic_saw_close) {
  const bool close_control = std::any_of(output_.window_commands.begin(), output_.window_commands.end(),
                                         [](const WindowCommand& c) { return c.kind == WindowCommand::Kind::Close; });
  if (close_control) close_requested_ = true;
  if (close_requested_ && logic_ran && !logic_saw_close) {
    close_held_ = true;
    request_repaint();
  } else {
    output_.close = close_requested_;
  }
  close_requested_ = false;
  // A title is handed out only when it differs from the last one sent, so a UI that sets the same
  // title in each frame causes one change, not one per frame.
  if (pending_title_ && pending_title_ != sent_title_) {
    sent_title_ = pending_title_;
    output_.window_title = std::move(pending_title_);
  }
  pending_title_.reset();
}

// Empties what a pass collects; only the first pass reads input. The one-shot reports such as
// `clicked_` are cleared here and set again only by process_events, so a repeated pass does not
// see the same click and cannot act on it twice.
void Context::begin_pass(bool first, const RawInput& input) {
  ++pass_number_;
  discard_requested_ = false;
  layers_.clear();
  // Emptied, not dropped: each layer's list keeps its room for the next pass.
  for (auto& shapes : layer_shapes_) shapes.clear();
  widgets_.clear();
  focus_order_.clear();
  text_inputs_.clear();
  focus_lock_ = {};
  modal_.reset();
  a11y_events_.clear();
  pressed_.reset();
  clicked_.reset();
  secondary_clicked_.reset();
  long_touched_.reset();
  drag_stopped_.reset();
  drag_started_.reset();
  scroll_request_.reset();
  if (first) {
    double dt = input.time - time_;
    if (!(dt >= 1e-4)) dt = 1e-4;  // also NaN: the toolkit needs a positive step
    time_ = input.time;
    screen_size_ = input.screen_size;
    maximized_ = input.maximized;
    fullscreen_ = input.fullscreen;
    dropped_files_.clear();
    // Taken before the events move the pointer, so that pointer_delta and drag deltas cover
    // exactly this frame's motion.
    prev_pointer_ = pointer_;
    events_ = input.events;
    process_events();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(1.0f, screen_size_.x), std::max(1.0f, screen_size_.y));
    // ImGui sees a long pause as one second at most; `time_` keeps the real time.
    io.DeltaTime = static_cast<float>(std::min(dt, 1.0));
  } else {
    events_.clear();
    // Makes the pointer's motion zero in a repeated pass; a drag of 5 points thus changes a value
    // by 5, not by 10.
    prev_pointer_ = pointer_;
    // The fingers moved once, in the first pass.
    if (multi_touch_zoom_) multi_touch_zoom_ = 1.0f;
  }
  ImGuiIO& io = ImGui::GetIO();
  if (pointer_) io.MousePos = ImVec2(pointer_->x, pointer_->y);
  ImGui::NewFrame();
  // From here until end_pass, wait_for_fonts leaves the atlas alone and the destructor knows that
  // it has a frame to end.
  backend_->frame_open = true;
}

// Applies the frame's events in order to the pointer, press, touch and focus state, then works out
// long touch, hover and pinch zoom from the outcome. Widgets are looked up as the last kept pass
// left them, so one that is first drawn in this frame can be pressed from the next frame on.
// interact() later reads the results.
void Context::process_events() {
  auto widget_at = [this](Vec2 pos) -> std::optional<Id> {
    const auto layer = layer_at(pos);
    if (!layer) return std::nullopt;
    // Searched from the back, so that of overlapping widgets on the topmost layer the one added
    // last wins.
    for (auto it = prev_widgets_.rbegin(); it != prev_widgets_.rend(); ++it) {
      if (it->layer == *layer && it->sense.interactive() && it->rect.contains(pos)) return it->id;
    }
    return std::nullopt;
  };
  auto rect_of = [this](Id id) -> std::optional<Rect> {
    for (const auto& w : prev_widgets_)
      if (w.id == id) return w.rect;
    return std::nullopt;
  };
  // The average distance of the fingers from their centre.
  auto spread = [this] {
    // Divides by the number of fingers, so both callers first check for at least two. Fingers at
    // (0, 0) and (100, 0) have their centre at (50, 0) and a spread of 50.
    Vec2 c;
    for (const auto& [key, pos] : touches_) c = c + pos;
    c = c * (1.0f / static_cast<float>(touches_.size()));
    float d = 0.0f;
    for (const auto& [key, pos] : touches_) d += distance(pos, c);
    return d / static_cast<float>(touches_.size());
  };
  auto fingers = [this] {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
    for (const auto& [key, pos] : touches_) keys.push_back(key);
    return keys;
  };
  const auto fingers_before = fingers();
  const float spread_before = touches_.size() >= 2 ? spread() : 0.0f;
  const std::vector<Event>& events = events_;
  std::size_t taken = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    std::visit(Overloaded{
                   [&](const PointerMovedEvent& m) {
                     pointer_ = m.pos;
                     latest_pointer_ = m.pos;
                     // A press becomes a drag once the pointer is farther than the click distance
                     // from where it went down. It stays one even if the pointer comes back, so
                     // its release reports the end of a drag and no click.
                     if (active_ && down_[0] && press_origin_ && !active_dragging_ &&
                         distance(*press_origin_, m.pos) > options_.max_click_distance) {
                       active_dragging_ = true;
                       drag_started_ = active_;
                     }
                   },
                   [&](const PointerButtonEvent& b) {
                     pointer_ = b.pos;
                     latest_pointer_ = b.pos;
                     modifiers_ = b.modifiers;
                     const auto index = static_cast<std::size_t>(b.button);
                     // A button without a slot in `down_` still moves the pointer and sets the
                     // modifiers, but goes no further.
                     if (index >= kPointerButtons) return;
                     down_[index] = b.pressed;
                     // The secondary button touches neither focus nor the active widget. Its click
                     // needs press and release over the same widget, however far the pointer went
                     // in between.
                     if (b.button == PointerButton::Secondary) {
                       if (b.pressed) {
                         secondary_down_on_ = widget_at(b.pos);
                       } else if (secondary_down_on_ && secondary_down_on_ == widget_at(b.pos)) {
                         secondary_clicked_ = secondary_down_on_;
                       }
                       return;
                     }
                     if (b.button != PointerButton::Primary) return;
                     if (b.pressed) {
                       press_origin_ = b.pos;
                       // The widget under the press stays active until the release, wherever the
                       // pointer goes, unless the press is dropped before. This is what lets a
                       // drag leave its widget.
                       active_ = widget_at(b.pos);
                       active_dragging_ = false;
                       pressed_ = active_;
                       // A press moves the keyboard focus to the widget under it, and a press on
                       // no widget takes the focus away.
                       if (active_) {
                         focus_ = *active_;
                       } else {
                         focus_.reset();
                       }
                       return;
                     }
                     if (active_) {
                       if (active_dragging_) {
                         drag_stopped_ = active_;
                       } else if (auto r = rect_of(*active_); r && r->contains(b.pos)) {
                         // By the event's own time: on a busy machine the
                         // frame that takes a second click may start late.
                         const double at = b.time.value_or(time_);
                         // Each gap is measured from the click before: clicks on one widget at
                         // 0.0, 0.2 and 0.4 s count 1, 2 and 3. A longer gap or another widget
                         // starts again at 1.
                         if (last_click_id_ == *active_ && at - last_click_time_ < kMultiClickSeconds) {
                           ++click_count_;
                         } else {
                           click_count_ = 1;
                         }
                         last_click_id_ = *active_;
                         last_click_time_ = at;
                         clicked_ = active_;
                       }
                     }
                     active_.reset();
                     active_dragging_ = false;
                     press_origin_.reset();
                   },
                   [&](const PointerGoneEvent&) { pointer_.reset(); },
                   [&](const TouchEvent& t) {
                     const auto key = std::pair{t.device, t.finger};
                     if (t.phase == TouchPhase::Start) {
                       // Only a finger that touches down alone starts a hold. A second finger ends
                       // it, so a pinch does not turn into a long touch.
                       touch_hold_.reset();
                       if (touches_.empty()) touch_hold_ = TouchHold{key, t.pos, time_, widget_at(t.pos), false};
                     } else if (touch_hold_ && touch_hold_->finger == key &&
                                (t.phase != TouchPhase::Move ||
                                 distance(touch_hold_->start, t.pos) > options_.max_click_distance)) {
                       touch_hold_.reset();
                     }
                     if (t.phase == TouchPhase::End || t.phase == TouchPhase::Cancel) {
                       touches_.erase(key);
                     } else {
                       touches_[key] = t.pos;
                     }
                   },
                   [&](const KeyEvent& k) { modifiers_ = k.modifiers; },
                   [&](const WindowFocusEvent& f) {
                     window_focused_ = f.focused;
                     if (!f.focused) {
                       // The releases may go to another window and never arrive here, so presses
                       // and touches are forgotten, with no click or end of drag reported. The
                       // keyboard focus stays where it is.
                       touches_.clear();
                       touch_hold_.reset();
                       down_ = {};
                       active_.reset();
                       active_dragging_ = false;
                       press_origin_.reset();
                     }
                   },
                   [&](const FilesHoveredEvent& h) {
                     // An event without a position keeps the last one known for this hover.
                     if (!file_hover_) file_hover_.emplace();
                     if (h.pos) file_hover_->pos = h.pos;
                   },
                   [&](const FilesHoverEndedEvent&) { file_hover_.reset(); },
                   [&](const FilesDroppedEvent& d) {
                     file_hover_.reset();
                     dropped_files_.insert(dropped_files_.end(), d.paths.begin(), d.paths.end());
                   },
                   [&](const auto&) {},
               },
               e);
    // One click per frame: a second one would overwrite the first's report.
    if (is_button(e, false) && std::any_of(events.begin() + static_cast<std::ptrdiff_t>(i) + 1, events.end(),
                                           [](const Event& later) { return is_button(later, true); })) {
      // This release is still handled now and the rest waits: press, release, press, release
      // becomes two frames with one click each.
      taken = i + 1;
      break;
    }
  }
  if (taken < events.size()) {
    // Copied before the resize, because `events` is a reference to `events_`. The repaint makes
    // the next frame come even if no new input does.
    deferred_events_.assign(events.begin() + static_cast<std::ptrdiff_t>(taken), events.end());
    events_.resize(taken);
    request_repaint();
  }
  // Each hold fires once. Until then a repaint is asked for at the moment it falls due, because a
  // finger at rest sends no events: after 0.2 s of holding, that is 0.3 s from now.
  if (touch_hold_ && !touch_hold_->fired) {
    const double held = time_ - touch_hold_->since;
    if (held >= kLongTouchSeconds) {
      touch_hold_->fired = true;
      long_touched_ = touch_hold_->target;
      // The press the finger made belongs to the long touch now.
      if (active_ && active_ == touch_hold_->target) {
        active_.reset();
        active_dragging_ = false;
        press_origin_.reset();
      }
    } else {
      request_repaint_after(kLongTouchSeconds - held);
    }
  }
  hover_target_.reset();
  if (pointer_) hover_target_ = widget_at(*pointer_);
  multi_touch_zoom_.reset();
  if (touches_.size() >= 2) {
    const float now = spread();
    const bool same = fingers() == fingers_before;
    // The zoom is the ratio of the spreads, so 50 growing to 75 gives 1.5. When a finger was added
    // or lifted the spread jumps without a pinch, and the factor is 1.
    multi_touch_zoom_ = same && spread_before > 0.0f && now > 0.0f ? now / spread_before : 1.0f;
  }
}

// Closes a pass. Only a kept pass settles the focus, becomes the record the next hit tests use,
// and paints; one that will be repeated leaves the `prev_` records as the last kept pass made
// them.
void Context::end_pass() {
  const bool kept = !will_discard();
  if (kept) {
    // The modal layer holds the keyboard: focus beneath it moves into it (to
    // no widget; Tab enters it) and Tab visits nothing beneath it.
    std::vector<Id> order;
    bool focus_reachable = false;
    for (const auto& [id, layer] : focus_order_) {
      // Widgets on the modal layer itself and on layers above it, such as a popup opened from it,
      // stay in the Tab order.
      if (modal_ && layer != *modal_ && paints_below(layer, *modal_)) continue;
      order.push_back(id);
      focus_reachable = focus_reachable || focus_ == id;
    }
    if (modal_ && focus_ && !focus_reachable) focus_.reset();
    // Recorded before Tab moves the focus below, so that the widget Tab reaches finds itself new
    // and reports gained_focus in the next frame.
    prev_focus_ = focus_;
    prev_text_inputs_ = text_inputs_;
    // Tab moves the keyboard focus when no widget took the key.
    const bool tab_locked = focus_ && focus_lock_.tab;
    // Takes out at most one Tab press and returns its direction: 1, -1 with Shift, 0 when there is
    // none. Tab with Ctrl is left in the events.
    const auto tab = tab_locked ? 0 : edit_events([](std::vector<Event>& events) -> int {
      for (auto it = events.begin(); it != events.end(); ++it) {
        const auto* k = std::get_if<KeyEvent>(&*it);
        if (k != nullptr && k->pressed && k->key == Key::Tab && !k->modifiers.ctrl) {
          const int dir = k->modifiers.shift ? -1 : 1;
          events.erase(it);
          return dir;
        }
      }
      return 0;
    });
    if (tab != 0 && !order.empty()) {
      const auto n = static_cast<std::ptrdiff_t>(order.size());
      // With no focused widget in the order, Tab starts at the first and Shift+Tab at the last.
      // Adding n keeps the index from going negative: with three widgets, Shift+Tab on the first
      // gives (0 - 1 + 3) % 3 = 2.
      std::ptrdiff_t at = tab > 0 ? 0 : n - 1;
      if (focus_) {
        auto it = std::find(order.begin(), order.end(), *focus_);
        if (it != order.end()) at = ((it - order.begin()) + tab + n) % n;
      }
      focus_ = order[static_cast<std::size_t>(at)];
      request_repaint();
    }
    std::swap(prev_widgets_, widgets_);
    widgets_.clear();
    prev_layers_ = layers_;
    prev_modal_ = modal_;
    prune_popups();
    // A layer that was not drawn in this pass loses its raise stamp, so when it comes back it
    // starts unraised.
    std::erase_if(raised_, [this](const auto& entry) {
      return std::none_of(layers_.begin(), layers_.end(), [&](const LayerInfo& l) { return l.id.id == entry.first; });
    });
    std::vector<const std::vector<Shape>*> painted;
    painted.reserve(layers_.size());
    for (std::size_t i : paint_order()) painted.push_back(&layer_shapes_[i]);
    // Has to come before Render, which closes the ImGui frame whose background draw list the
    // shapes go into.
    backend_->emit(painted);
    ImGui::Render();
  } else {
    ImGui::EndFrame();
  }
  backend_->frame_open = false;
}

// Drops the press silently: the later release finds no active widget and reports neither a click
// nor the end of a drag.
void Context::stop_dragging() {
  active_.reset();
  active_dragging_ = false;
  press_origin_.reset();
}

// A reason repeated directly after itself within one pass is listed once; a later pass lists it
// again. In the last pass allowed, the request is recorded but repeats nothing.
void Context::request_discard(std::string reason) {
  if (!discard_requested_ || output_.discard_reasons.empty() || output_.discard_reasons.back() != reason) {
    output_.discard_reasons.push_back(std::move(reason));
  }
  discard_requested_ = true;
}

// With a limit of 2 only the first pass can be discarded: 0 + 1 < 2 holds, 1 + 1 < 2 does not.
bool Context::will_discard() const { return discard_requested_ && pass_index_ + 1 < options_.pass_limit; }

// The wake runs with the lock held, so set_repaint_wake cannot replace it during a call, and once
// the destructor has emptied it no handle reaches it any more. A handle without a link does
// nothing.
void RepaintHandle::request() const {
  if (!link_) return;
  const std::lock_guard lock(link_->mutex);
  if (link_->wake) link_->wake();
}

bool RepaintHandle::linked() const {
  if (!link_) return false;
  const std::lock_guard lock(link_->mutex);
  return static_cast<bool>(link_->wake);
}

void Context::set_repaint_wake(std::function<void()> wake) {
  const std::lock_guard lock(repaint_link_->mutex);
  repaint_link_->wake = std::move(wake);
}

// The earliest request of the frame wins: 0.5 s and then 0.2 s leave 0.2. A negative or NaN delay
// counts as 0.
void Context::request_repaint_after(double seconds) {
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (!output_.repaint_after || seconds < *output_.repaint_after) output_.repaint_after = seconds;
}

std::optional<Vec2> Context::pointer_pos() const { return pointer_; }
// Zero when the pointer was missing at either end, so a pointer that enters the window makes no
// jump.
Vec2 Context::pointer_delta() const {
  if (!pointer_ || !prev_pointer_) return {};
  return *pointer_ - *prev_pointer_;
}
// Unlike pointer_pos, this outlives the pointer leaving the window.
std::optional<Vec2> Context::latest_pointer_pos() const { return latest_pointer_; }
std::optional<Vec2> Context::press_origin() const { return press_origin_; }
bool Context::button_down(PointerButton b) const {
  const auto i = static_cast<std::size_t>(b);
  return i < kPointerButtons && down_[i];
}
Modifiers Context::modifiers() const { return modifiers_; }
bool Context::window_focused() const { return window_focused_; }

std::optional<float> Context::multi_touch_zoom() const { return multi_touch_zoom_; }

// Finds the layer's slot and adds one on its first use in the pass. The same index leads into
// `layer_shapes_`, which may be longer, as it keeps emptied lists of earlier passes. Slots stand
// in order of first use, which decides the paint order of layers that tie otherwise. `last_layer_`
// may be left over from an earlier pass, hence the check of both bound and id.
std::size_t Context::layer_index(LayerId layer) {
  // Shapes and widgets come in runs on one layer.
  if (last_layer_ < layers_.size() && layers_[last_layer_].id == layer) return last_layer_;
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    if (layers_[i].id == layer) return last_layer_ = i;
  }
  layers_.push_back({layer, Rect::nothing(), false});
  if (layer_shapes_.size() < layers_.size()) layer_shapes_.emplace_back();
  return last_layer_ = layers_.size() - 1;
}

void Context::note_layer(LayerId layer, Rect rect) {
  LayerInfo& info = layers_[layer_index(layer)];
  info.rect = info.rect.union_with(rect);
}

std::uint64_t Context::raise_stamp(const LayerInfo& l) const {
  const auto it = raised_.find(l.id.id);
  return it == raised_.end() ? 0 : it->second;
}

// Raises the layer among those of its own order. layer_index enters it into this pass, since
// end_pass drops the stamps of layers that the pass does not hold.
void Context::move_to_top(LayerId layer) {
  layer_index(layer);
  raised_[layer.id] = ++raise_count_;
}

// Searches the layers of the last kept pass from the top down, but with the present raise stamps,
// so a layer raised in this frame already counts as raised. A modal layer answers even for points
// outside its rectangle.
std::optional<LayerId> Context::layer_at(Vec2 pos) const {
  std::vector<const LayerInfo*> order;
  for (const auto& l : prev_layers_) order.push_back(&l);
  std::stable_sort(order.begin(), order.end(), [this](const LayerInfo* a, const LayerInfo* b) {
    if (a->id.order != b->id.order) return a->id.order < b->id.order;
    return raise_stamp(*a) < raise_stamp(*b);
  });
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if ((*it)->rect.contains(pos)) return (*it)->id;
    // Nothing beneath a modal layer is reachable.
    if (prev_modal_ && (*it)->id == *prev_modal_) return *prev_modal_;
  }
  return std::nullopt;
}

// Until this pass has set its modal layer, the one of the last kept pass still counts, so widgets
// drawn earlier in the pass are held beneath it too.
std::optional<LayerId> Context::top_modal_layer() const { return modal_ ? modal_ : prev_modal_; }

// Paint order: by order, then by when a layer was raised, then by when the
// pass first drew it; a layer not drawn yet in this pass comes later.
bool Context::paints_below(LayerId layer, LayerId other) const {
  auto rank = [this](LayerId l) {
    const auto raised = raised_.find(l.id);
    std::size_t seq = layers_.size();
    for (std::size_t i = 0; i < layers_.size(); ++i)
      if (layers_[i].id == l) seq = i;
    // Tuples compare from left to right, so a raise counts only within one order and the drawing
    // sequence only between equal raises.
    return std::tuple{l.order, raised == raised_.end() ? 0 : raised->second, seq};
  };
  return rank(layer) < rank(other);
}

bool Context::beneath_modal(LayerId layer) const {
  const auto modal = top_modal_layer();
  return modal && layer != *modal && paints_below(layer, *modal);
}

// Both lists are asked, because the focused field may not have been drawn yet in this pass.
bool Context::text_input_focused() const {
  if (!focus_) return false;
  auto marked = [this](const std::vector<Id>& ids) { return std::find(ids.begin(), ids.end(), *focus_) != ids.end(); };
  return marked(text_inputs_) || marked(prev_text_inputs_);
}

void Context::set_modal_layer(LayerId layer) {
  modal_ = layer;
  layers_[layer_index(layer)].modal = true;
}

std::optional<Vec2> Context::area_size(Id id) const {
  auto it = area_sizes_.find(id);
  if (it == area_sizes_.end()) return std::nullopt;
  return it->second;
}

// Draws `body` on a layer of its own at `pos` and remembers the size it took, which area_size then
// returns. An area that drew nothing is noted as an empty rectangle at `pos`.
void Context::show_area(Id id, Order order, Vec2 pos, const std::function<void(Ui&)>& body) {
  const LayerId layer{order, id};
  // Entered before the body runs, so that unraised layers of the same order opened inside it paint
  // above it.
  layer_index(layer);
  Ui area(*this, id, {pos, screen_size_}, layer, style());
  body(area);
  const Rect used = area.min_rect().is_positive() ? area.min_rect() : Rect{pos, pos};
  note_layer(layer, used);
  remember_area_size(id, used.size());
}

StylePtr Context::style() const { return theme_is_dark() ? slots_.dark : slots_.light; }

StyleSlots Context::style_slots() const { return slots_; }

// Replaces the style of the theme in use only; the other theme keeps its own.
void Context::set_style(StylePtr s) { (theme_is_dark() ? slots_.dark : slots_.light) = std::move(s); }

bool Context::theme_is_dark() const {
  switch (slots_.preference) {
    case ThemePreference::Dark: return true;
    case ThemePreference::Light: return false;
    // While the system's theme is unknown, System means dark.
    case ThemePreference::System: return system_theme_.value_or(gui_core::Theme::Dark) == gui_core::Theme::Dark;
  }
  return true;
}

gui_core::Theme Context::theme() const { return theme_is_dark() ? gui_core::Theme::Dark : gui_core::Theme::Light; }

std::optional<gui_core::Theme> Context::system_theme() const { return system_theme_; }

void Context::set_system_theme(std::optional<gui_core::Theme> t) { system_theme_ = t; }

// The size the face is really drawn at, which is also what a layout row gets: size 10 with a face
// ratio of 1.2 gives 12.
float Context::row_height(FontId font) const { return backend_->pick(font).draw_size; }

// Definitions still waiting to be adopted come first, then the installed ones, then the stock set.
// A caller can thus read, add a font and set again without losing an earlier change.
FontDefinitions Context::font_definitions() const {
  if (pending_fonts_) return *pending_fonts_;
  if (auto d = backend_->installed.definitions()) return *d;
  return FontDefinitions::stock();
}

// Only noted here; adopt_fonts installs them at the start of the next run() or from
// wait_for_fonts. A second call before that replaces the first.
void Context::set_fonts(FontDefinitions defs) { pending_fonts_ = std::move(defs); }

bool Context::fonts_installed() const { return backend_->installed.installed(); }

void Context::prepare_text(std::string_view text) { backend_->installed.prepare_text(text); }

FontAtlasStats Context::font_atlas_stats() const { return backend_->installed.stats(); }

bool Context::font_has_glyph(FontId font, char32_t c) const {
  if (c > 0xFFFF) return false;  // the atlas holds the Basic Multilingual Plane
  const auto pick = backend_->pick(font);
  // The lookup without fallback returns null for a missing glyph, where the plain one would hand
  // back the font's substitute.
  return pick.font != nullptr && pick.font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

std::expected<void, Error> Context::wait_for_fonts() {
  // Nothing is done inside an open frame, whose text is still measured and drawn with the present
  // atlas.
  if (backend_->frame_open) return {};
  backend_->installed.wait_idle();
  return adopt_fonts();
}

void Context::set_font_atlas_swap_hook(std::function<void()> hook) { backend_->on_atlas_swap = std::move(hook); }

void Context::set_font_atlas_wake(std::function<void()> wake) { backend_->installed.set_wake(std::move(wake)); }

// Installs definitions that are waiting, then switches to a new atlas if one is ready. The waiting
// set is dropped even when it fails, so the failure is reported once and not in each frame. Must
// not run while a frame is open.
std::expected<void, Error> Context::adopt_fonts() {
  std::expected<void, Error> result;
  if (pending_fonts_) {
    result = backend_->installed.install(std::move(*pending_fonts_), {});
    pending_fonts_.reset();
    if (!result) std::fprintf(stderr, "gui-core: fonts not installed: %s\n", result.error().message().c_str());
  }
  // Asked even after a failed install, whose error is still what the caller gets.
  if (!backend_->installed.adopt_ready()) return result;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(backend_->imgui);
  ImGui::GetIO().Fonts = backend_->installed.atlas();
  backend_->galleys.clear();  // measured with the old atlas
  backend_->tessellated.clear();
  // Runs while this context is current and its io.Fonts is already the new atlas, so the hook can
  // find it there.
  if (backend_->on_atlas_swap) backend_->on_atlas_swap();
  ImGui::SetCurrentContext(previous != nullptr ? previous : backend_->imgui);
  request_repaint();
  return result;
}

namespace {
// Whether a job's text wraps, and at what width (0 when it does not).
float wrap_width_of(const LayoutJob& job) {
  // Zero, negative, infinite and NaN widths all become 0, so jobs that do not wrap share one cache
  // key for the same sections.
  return job.wrap_width > 0.0f && base_core::num::is_finite(job.wrap_width) ? job.wrap_width : 0.0f;
}

// The kept layout of `key`, or the one `lay_out` makes, kept from now on.
template <class F>
GalleyPtr kept_or_new(GalleyCache& cache, const GalleyCache::Key& key, F&& lay_out) {
  if (GalleyPtr hit = cache.find(key)) return hit;
  GalleyPtr g = lay_out();
  cache.insert(key, g);
  return g;
}
}  // namespace

// Looks the job up by its sections and wrap width and lays it out only on a miss. Up to four
// sections are gathered in an array on the stack, which spares the list a heap allocation.
GalleyPtr Context::layout(const LayoutJob& job) const {
  constexpr std::size_t kInline = 4;
  std::array<GalleyCache::Section, kInline> inline_sections;
  std::vector<GalleyCache::Section> more;
  std::span<GalleyCache::Section> sections;
  if (job.sections.size() <= kInline) {
    sections = std::span(inline_sections.data(), job.sections.size());
  } else {
    more.resize(job.sections.size());
    sections = more;
  }
  for (std::size_t i = 0; i < job.sections.size(); ++i) {
    const LayoutSection& s = job.sections[i];
    sections[i] = {s.text, s.font, s.color};
  }
  return kept_or_new(backend_->galleys, GalleyCache::key(sections, wrap_width_of(job)),
                     [&] { return layout_uncached(job); });
}

// Joins the sections into one string and breaks it into rows, each with its byte range and
// rectangle, stacked downwards from 0. `x` carries over from one section to the next, so a change
// of font or colour does not start a new row. Even an empty text gets one row.
GalleyPtr Context::layout_uncached(const LayoutJob& job) const {
  auto g = std::make_shared<Galley>();
  for (const auto& s : job.sections) {
    const std::size_t begin = g->text.size();
    g->text += s.text;
    g->sections.push_back({begin, g->text.size(), s.font, s.color});
  }
  const bool wrap = wrap_width_of(job) > 0.0f;
  float x = 0.0f;
  float y = 0.0f;
  float row_h = 0.0f;
  GalleyRow row;
  // Ends the row at byte `at` and starts the next one there. `row_h` is the largest size met on
  // the row and is left as it is, so the callers set it anew for the next row.
  auto close_row = [&](std::size_t at) {
    row.end = at;
    row.rect = {{0, y}, {x, y + row_h}};
    g->rows.push_back(row);
    y += row_h;
    x = 0.0f;
    row = GalleyRow{at, at, {}};
  };
  // Taken after the last append, because a growing string may move its bytes.
  const char* base = g->text.data();
  for (std::size_t si = 0; si < g->sections.size(); ++si) {
    const auto& sec = g->sections[si];
    const auto pick = backend_->pick({std::max(1.0f, sec.font.size), sec.font.family});
    const ImFont* font = pick.font;
    const float size = pick.draw_size;
    const float scale = size / font->FontSize;
    row_h = std::max(row_h, size);
    backend_->installed.note_text(sec.font.family, sec.font.size, std::string_view(g->text).substr(sec.begin, sec.end - sec.begin));
    const char* s = base + sec.begin;
    const char* end = base + sec.end;
    while (s < end) {
      const char* le = s;
      while (le < end && *le != '\n') ++le;
      const char* cut = le;
      if (wrap) {
        const float room = job.wrap_width - x;
        cut = room > 0.0f ? font->CalcWordWrapPositionA(scale, s, le, room) : s;
        // Nothing fits behind the text already on this row, so the same text is tried again on an
        // empty one. As `x` is 0 then, this branch cannot repeat, and the next one takes at least
        // one byte, so the loop always moves on.
        if (cut == s && x > 0.0f) {
          close_row(static_cast<std::size_t>(s - base));
          row_h = size;
          continue;
        }
        if (cut == s) {
          // Nothing fits: take one whole character.
          unsigned int c = 0;
          cut = s + std::max(1, ImTextCharFromUtf8(&c, s, le));
        }
      }
      const float w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, s, cut).x;
      x += w;
      s = cut;
      // The line was cut by wrapping. The spaces skipped here belong to neither row, so the next
      // row begins with its first word.
      if (s < le) {
        close_row(static_cast<std::size_t>(s - base));
        row_h = size;
        while (s < le && *s == ' ') ++s;
        row.begin = static_cast<std::size_t>(s - base);
      } else if (le < end) {
        // The newline belongs to no row: "ab\ncd" gives the byte ranges 0 to 2 and 3 to 5. A text
        // that ends in a newline gets an empty last row from the closing call below.
        close_row(static_cast<std::size_t>(le - base));
        row_h = size;
        s = le + 1;
        row.begin = static_cast<std::size_t>(s - base);
      }
    }
  }
  if (row_h == 0.0f) row_h = job.sections.empty() ? 0.0f : job.sections.front().font.size;
  close_row(g->text.size());
  float width = 0.0f;
  for (const auto& r : g->rows) width = std::max(width, r.rect.max.x);
  g->rect = {{0, 0}, {width, y}};
  return g;
}

// Breaks rows only at newlines. The key equals the one layout() makes for a single section without
// wrapping, so both share the same entry.
GalleyPtr Context::layout_no_wrap(std::string_view text, FontId font, Color32 color) const {
  // Looked up before a job is built: most lines are in the cache.
  const GalleyCache::Section section{text, font, color};
  return kept_or_new(backend_->galleys, GalleyCache::key(std::span(&section, 1), 0.0f), [&] {
    LayoutJob job;
    job.sections.push_back({std::string(text), font, color});
    return layout_uncached(job);
  });
}

float Context::font_ascent(FontId font) const {
  const auto pick = backend_->pick({std::max(1.0f, font.size), font.family});
  if (pick.font == nullptr || !(pick.font->FontSize > 0.0f)) return pick.draw_size;
  // The atlas places glyphs below the rounded ascent, scaled to the drawn size.
  return std::round(pick.font->Ascent) * pick.draw_size / pick.font->FontSize;
}

void Context::a11y_event(A11yEventKind kind, Id id, A11yInfo info) {
  // The event gets a copy before `info` is moved into the widget's node; the other way round it
  // would hold an emptied record.
  a11y_events_.push_back({kind, id, info});
  a11y_nodes_[id] = std::move(info);
}

// The slot returned lets set_shape fill in the shape later at the same place in the paint order,
// such as a background whose size follows from its content. It holds for this pass only, as
// begin_pass empties the lists.
ShapeSlot Context::add_shape(LayerId layer, Shape shape) {
  const std::size_t li = layer_index(layer);
  layer_shapes_[li].push_back(std::move(shape));
  return {layer, layer_shapes_[li].size() - 1};
}

void Context::set_shape(ShapeSlot slot, Shape shape) {
  const std::size_t li = layer_index(slot.layer);
  if (slot.index < layer_shapes_[li].size()) layer_shapes_[li][slot.index] = std::move(shape);
}

// Indices into `layers_` and `layer_shapes_`, bottom layer first; the stable sort leaves ties in
// order of first use. layer_at and paints_below rank layers by the same rules and must change with
// this, or a press would reach another layer than the one seen on top.
std::vector<std::size_t> Context::paint_order() const {
  std::vector<std::size_t> order(layers_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    if (layers_[a].id.order != layers_[b].id.order) return layers_[a].id.order < layers_[b].id.order;
    return raise_stamp(layers_[a]) < raise_stamp(layers_[b]);
  });
  return order;
}

std::vector<std::pair<LayerId, std::vector<Shape>>> Context::shapes_in_paint_order() const {
  std::vector<std::pair<LayerId, std::vector<Shape>>> out;
  out.reserve(layers_.size());
  for (std::size_t i : paint_order()) out.emplace_back(layers_[i].id, layer_shapes_[i]);
  return out;
}

// Enters the widget for the next frame's hit tests and answers from what process_events made of
// this frame's input. A disabled widget still widens its layer and may contain the pointer, but is
// neither hit nor reached by Tab.
Response Context::interact(Rect rect, Id id, Sense sense, LayerId layer, Rect clip, bool enabled) {
  Response r;
  r.id = id;
  r.rect = rect;
  r.layer = layer;
  r.sense = sense;
  r.enabled = enabled;
  // Only the part inside the clip is entered, so what is scrolled out of view cannot be pressed.
  const Rect visible = rect.intersect(clip);
  note_layer(layer, visible);
  if (enabled && sense.interactive()) widgets_.push_back({id, visible, layer, sense});
  if (enabled && sense.focusable) focus_order_.emplace_back(id, layer);
  if (pointer_ && visible.contains(*pointer_)) {
    const auto top = layer_at(*pointer_);
    // Where no layer is known yet, as in the very first frame, the widget counts as uncovered.
    r.contains_pointer = !top || *top == layer;
  }
  if (!enabled) return r;
  // A widget that senses nothing, such as a label, may hover along with the one on top of it; an
  // interactive one has to be the hover target. While a press is active, only the pressed widget
  // hovers.
  const bool free_for_hover = !sense.interactive() || !hover_target_ || *hover_target_ == id;
  r.hovered = r.contains_pointer && free_for_hover && (!active_ || *active_ == id);
  r.pressed = pressed_ == id;
  r.clicked = sense.click && clicked_ == id;
  r.double_clicked = r.clicked && click_count_ == 2;
  r.triple_clicked = r.clicked && click_count_ == 3;
  r.secondary_clicked = sense.click && secondary_clicked_ == id;
  r.long_touched = sense.click && long_touched_ == id;
  r.pointer_down_on = active_ == id && down_[0];
  r.dragged = sense.drag && active_ == id && active_dragging_;
  r.drag_started = sense.drag && drag_started_ == id;
  r.drag_stopped = sense.drag && drag_stopped_ == id;
  // This frame's motion only: the distance covered before the press became a drag is not made up
  // for.
  if (r.dragged && pointer_ && prev_pointer_) r.drag_delta = *pointer_ - *prev_pointer_;
  r.has_focus = focus_ == id && !beneath_modal(layer);
  r.gained_focus = r.has_focus && prev_focus_ != id;
  // Also true when a modal layer has come to lie over the focused widget, since has_focus is false
  // then.
  r.lost_focus = !r.has_focus && prev_focus_ == id;
  // Comes after the double and triple click fields are set, so a click by key counts as neither.
  if (r.has_focus && sense.click && window_focused_ && !r.clicked) {
    r.clicked = with_events([](std::span<const Event> events) {
      return std::any_of(events.begin(), events.end(), matches_activation);
    });
    r.clicked_by_key = r.clicked;
  }
  if (r.pressed || r.clicked || r.dragged || r.pointer_down_on || r.drag_stopped) r.interact_pointer_pos = pointer_;
  // A long touch is placed where the finger went down, not where the pointer is now.
  if (r.long_touched && touch_hold_) r.interact_pointer_pos = touch_hold_->start;
  return r;
}

// May be called in each frame of a hover: the clock starts only when the id changes.
void Context::mark_tooltip_hover(Id id) {
  if (tooltip_id_ != id) {
    tooltip_id_ = id;
    tooltip_since_ = time_;
  }
}

// With a delay of 0.5 s, a hover marked at 2.0 s is due from 2.5 s on.
bool Context::tooltip_due(Id id) const {
  return tooltip_id_ == id && time_ - tooltip_since_ >= static_cast<double>(style()->spacing.tooltip_delay);
}

}  // namespace gui_core
