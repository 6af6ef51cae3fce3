#pragma once
// The per-window GUI context: per-id memory, the pass model, input events and
// their consumption, focus, layers and areas, popups, styles, fonts and the
// requests carried out after a frame. One context per window; UI thread only,
// so it takes no lock of its own: what other threads touch (the font
// builder, the repaint wake) is synchronised where it is kept.

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui_core/error.hpp"
#include "gui_core/fonts.hpp"
#include "gui_core/id.hpp"
#include "gui_core/input.hpp"
#include "gui_core/memory.hpp"
#include "gui_core/painter.hpp"
#include "gui_core/repaint.hpp"
#include "gui_core/style.hpp"

namespace gui_core {

class Ui;

enum class CursorIcon : std::uint8_t {
  Default, PointingHand, Text, Grab, Grabbing, Move, NotAllowed,
  ResizeHorizontal, ResizeVertical, ResizeNwSe, ResizeNeSw,
};

// Numbered as the window chrome numbers its resize zones.
enum class ResizeDirection : std::uint8_t { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };

struct WindowCommand {
  enum class Kind : std::uint8_t { Minimize, Maximize, Restore, ToggleMaximize, BeginMove, BeginResize, Close };
  Kind kind = Kind::Minimize;
  ResizeDirection direction = ResizeDirection::SouthEast;
  friend bool operator==(const WindowCommand&, const WindowCommand&) = default;
};

struct Sense {
  bool click = false;
  bool drag = false;
  bool focusable = false;
  static constexpr Sense hover() { return {}; }
  static constexpr Sense clicks() { return {true, false, true}; }
  static constexpr Sense drags() { return {false, true, true}; }
  static constexpr Sense click_and_drag() { return {true, true, true}; }
  bool interactive() const { return click || drag; }
};

struct Response {
  Id id;
  Rect rect;
  LayerId layer;
  Sense sense;
  bool enabled = true;
  bool contains_pointer = false;
  bool hovered = false;
  // A press of the primary button on this widget arrived in this pass.
  bool pressed = false;
  bool clicked = false;
  // The click came from Space or Enter on the focused widget, not the pointer.
  bool clicked_by_key = false;
  bool secondary_clicked = false;
  // A finger rested on the widget without moving, long enough to mean what a
  // secondary click means; its lifting then clicks nothing.
  bool long_touched = false;
  bool double_clicked = false;
  bool triple_clicked = false;
  // The primary button went down on this widget and is still held.
  bool pointer_down_on = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  Vec2 drag_delta;
  bool has_focus = false;
  bool gained_focus = false;
  bool lost_focus = false;
  bool changed = false;
  std::optional<Vec2> interact_pointer_pos;
  void mark_changed() { changed = true; }
};

// Accessibility: one node per reported widget, and the events of the pass.
enum class A11yRole : std::uint8_t {
  Button, Link, Label, SelectableLabel, CheckBox, RadioButton, ComboBox, TextInput, ProgressIndicator, Slider,
};
enum class A11yEventKind : std::uint8_t { Clicked, DoubleClicked, TripleClicked, FocusGained, ValueChanged };
struct A11yInfo {
  A11yRole role = A11yRole::Label;
  bool enabled = true;
  std::optional<std::string> label;
  std::optional<std::string> current_text;
  std::optional<std::string> prev_text;
  std::optional<std::string> hint;
  std::optional<bool> selected;
  std::optional<double> value;
  friend bool operator==(const A11yInfo&, const A11yInfo&) = default;
};
struct A11yEvent {
  A11yEventKind kind = A11yEventKind::Clicked;
  Id id;
  A11yInfo info;
};

struct FrameOutput {
  // Seconds until the next repaint is wanted; absent when nothing moves.
  std::optional<double> repaint_after;
  CursorIcon cursor = CursorIcon::Default;
  std::vector<std::string> copied_text;
  std::vector<std::string> open_urls;
  std::vector<WindowCommand> window_commands;
  // Where a press on the window edge must reach the UI instead of resizing
  // the window (the title bar's controls).
  std::vector<Rect> resize_exclusions;
  std::vector<std::string> discard_reasons;
  // Where the focused text input's cursor is, so the input method places
  // its candidate window beside it.
  std::optional<Rect> text_input_rect;
  // The title to give the window, when it differs from the last one sent.
  std::optional<std::string> window_title;
  // A close request stood at the end of the frame: the window closes.
  bool close = false;
  std::size_t passes = 0;
};

struct ContextOptions {
  // Passes a frame may run. A pass that asks for a discard (a sizing pass) is
  // run again once and the repeat is what is shown; discrete events reach the
  // first pass only, so what a discarded pass decides must be carried over.
  std::size_t pass_limit = 2;
  // Font files by family; a family without one uses the built-in face.
  std::vector<std::pair<FontFamily, std::string>> font_files;
  float font_base_size = 18.0f;
  float max_click_distance = 6.0f;
};

struct LayerInfo {
  LayerId id;
  Rect rect = Rect::nothing();
  bool modal = false;
};

class Context {
 public:
  explicit Context(ContextOptions options = {});
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Runs one frame: passes of `ui` until none asks for a discard or the pass
  // limit is reached. Discrete events reach the first pass only. A frame
  // takes at most one pointer click: events from the next button press on
  // wait for the next frame, which is asked for at once.
  FrameOutput run(RawInput input, const std::function<void(Ui&)>& ui);
  // The same with `logic` run once before the first pass, once the frame's
  // input is taken (its dropped files and close request are known).
  FrameOutput run(RawInput input, const std::function<void(Context&)>& logic, const std::function<void(Ui&)>& ui);

  // --- memory
  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }

  // --- passes
  std::uint64_t pass_number() const { return pass_number_; }
  std::size_t pass_index() const { return pass_index_; }
  std::size_t pass_limit() const { return options_.pass_limit; }
  void request_discard(std::string reason);
  // True when some component asked for a discard and another pass is allowed.
  bool will_discard() const;
  bool is_repeated_pass() const { return pass_index_ > 0; }
  bool is_sizing_pass() const { return sizing_pass_; }
  void set_sizing_pass(bool on) { sizing_pass_ = on; }

  // --- clock and repaint
  double input_time() const { return time_; }
  void request_repaint() { request_repaint_after(0.0); }
  void request_repaint_after(double seconds);
  // For other threads: a handle that asks for a frame through the wake set
  // below, and does nothing once this context is gone.
  RepaintHandle repaint_handle() const { return RepaintHandle(repaint_link_); }
  // How a request wakes the run loop (the shell's); empty: requests do nothing.
  void set_repaint_wake(std::function<void()> wake);

  // --- input
  // Reads or edits the pass's event list.
  template <class F>
  auto with_events(F&& f) const {
    return f(std::span<const Event>(events_));
  }
  template <class F>
  auto edit_events(F&& f) {
    return f(events_);
  }
  Id viewport_id() const { return viewport_; }
  std::optional<Vec2> pointer_pos() const;
  // How far the pointer moved since the previous pass (zero after the first pass of a frame).
  Vec2 pointer_delta() const;
  // The interactive widget under the pointer by the rectangles of the last kept
  // pass, which is what decides hovering in this pass.
  std::optional<Id> hovered_widget() const { return hover_target_; }
  std::optional<Vec2> latest_pointer_pos() const;
  std::optional<Vec2> press_origin() const;
  bool button_down(PointerButton b) const;
  Modifiers modifiers() const;
  bool window_focused() const;
  // While two or more fingers touch: how much their spread grew in this pass
  // (1 when it did not change, or when a finger came or went); absent otherwise.
  std::optional<float> multi_touch_zoom() const;
  // The pass's wheel and touchpad scrolling in points (a page is the
  // window's height), as it came: the scroll area that moves with it leaves
  // it readable. Wheels turned with Ctrl or Command held zoom and count not.
  Vec2 scroll_delta() const;
  // The scrolling of a pass moves one thing: the innermost scroll area under
  // the pointer, unless a view before it took the scrolling for itself.
  bool scroll_taken() const { return scroll_taken_pass_ == pass_number_; }
  void take_scroll() { scroll_taken_pass_ = pass_number_; }
  std::optional<bool> maximized() const { return maximized_; }
  std::optional<bool> fullscreen() const { return fullscreen_; }
  Vec2 screen_size() const { return screen_size_; }
  Rect screen_rect() const { return {{0, 0}, screen_size_}; }
  float max_click_distance() const { return options_.max_click_distance; }
  // Paths of the files dropped in this frame, in the order they came.
  std::vector<std::string> dropped_files() const { return dropped_files_; }
  // Files dragged over the window, from the frame the drag came in until it
  // leaves or drops; `pos` is where it was last seen, when the platform tells.
  struct FileHover {
    std::optional<Vec2> pos;
  };
  std::optional<FileHover> file_hover() const { return file_hover_; }

  // --- focus
  // Keys the focused widget keeps for itself instead of the focus system.
  struct FocusLockFilter {
    bool tab = false;
    bool escape = false;
  };
  std::optional<Id> focused() const { return focus_; }
  // Set each pass by the focused widget; forgotten at the end of the pass.
  void set_focus_lock_filter(Id id, FocusLockFilter f) {
    if (focus_ == id) focus_lock_ = f;
  }
  FocusLockFilter focus_lock_filter() const { return focus_lock_; }
  bool has_focus(Id id) const { return focus_ == id; }
  // A widget holds the primary button and the pointer moved past the click
  // distance since the press.
  bool is_dragging() const { return active_.has_value() && active_dragging_; }
  // Lets go of the widget that holds the primary button: no click and no
  // drag end reach it when the button comes up.
  void stop_dragging();
  void request_focus(Id id) { focus_ = id; }
  void surrender_focus(Id id) {
    if (focus_ == id) focus_.reset();
  }
  // Text entries mark themselves in every pass they are drawn. Whether the
  // focused widget is one, known from the last kept pass too, so code that
  // runs before the entry in a pass (a key layer) can tell.
  void mark_text_input(Id id) { text_inputs_.push_back(id); }
  bool text_input_focused() const;

  // --- layers, areas, modal, popups
  std::optional<LayerId> layer_at(Vec2 pos) const;
  // Puts the layer above the others of its order, from this pass on, until
  // another layer is raised above it or it is no longer drawn.
  void move_to_top(LayerId layer);
  std::optional<LayerId> top_modal_layer() const;
  // The topmost modal layer of the last kept pass.
  std::optional<LayerId> previous_modal_layer() const { return prev_modal_; }
  void set_modal_layer(LayerId layer);
  // Whether `layer` paints below the modal layer in force: its widgets take
  // no keyboard focus, no Space/Enter activation and no place in Tab order.
  bool beneath_modal(LayerId layer) const;
  std::optional<Vec2> area_size(Id id) const;
  void remember_area_size(Id id, Vec2 size) { area_sizes_[id] = size; }
  // Runs `body` in a region on its own layer at `pos`; the area remembers its size.
  void show_area(Id id, Order order, Vec2 pos, const std::function<void(Ui&)>& body);
  // Open popups form one chain: a popup opened above another (a submenu, the
  // list of a select in a popover) is its child and closes with it.
  // Opens `id` as the start of a chain, closing every other popup.
  void open_popup(Id id);
  // Opens `id` above the open popup `parent`, in place of the parent's other
  // children; when `parent` is not open, as the start of a chain.
  void open_popup(Id id, Id parent);
  // Closes `id` and every popup above it.
  void close_popup(Id id);
  bool is_popup_open(Id id) const;
  bool any_popup_open() const { return !open_popups_.empty(); }
  // The popup opened last, at the top of the chain: the one Escape closes.
  std::optional<Id> topmost_popup() const;
  // The first popup of the chain `id` is in, while `id` is open.
  std::optional<Id> popup_chain_root(Id id) const;
  // Whether `layer` shows the open popup `id` or a popup above it.
  bool in_popup_chain(Id id, LayerId layer) const;
  // The pass the popup opened in, while it is open.
  std::optional<std::uint64_t> popup_opened_pass(Id id) const;

  // --- styles
  StylePtr style() const;
  StyleSlots style_slots() const;
  template <class F>
  void write_style(F&& f) {
    f(slots_);
  }
  void set_style(StylePtr style);
  // The light/dark setting in force, the preference resolved through the
  // desktop's report (dark when the desktop reports nothing).
  gui_core::Theme theme() const;
  // The desktop's light/dark preference, when it reported one.
  std::optional<gui_core::Theme> system_theme() const;
  void set_system_theme(std::optional<gui_core::Theme> t);

  // --- fonts and text
  // Layouts are kept while they are in use: the same job in a later pass
  // gives the same galley.
  GalleyPtr layout(const LayoutJob& job) const;
  GalleyPtr layout_no_wrap(std::string_view text, FontId font, Color32 color) const;
  float row_height(FontId font) const;
  // How far below the top of a laid-out row its baseline lies, for text that
  // must sit on a line (music glyphs on a staff).
  float font_ascent(FontId font) const;
  // The fonts in use, or the ones set for the next frame; the stock fonts
  // before any were set.
  FontDefinitions font_definitions() const;
  // Replaces the fonts from the next frame on; that frame bakes an atlas for
  // the sizes in `defs` and the glyphs prepared so far. Later text that needs
  // more glyphs or sizes gets them from a rebuild on the builder thread.
  void set_fonts(FontDefinitions defs);
  bool fonts_installed() const;
  // Glyphs for text that will be shown soon (a language's catalogue).
  void prepare_text(std::string_view text);
  FontAtlasStats font_atlas_stats() const;
  // Whether the atlas in use draws `c` in `font`'s family with a glyph of its
  // own rather than the fallback glyph.
  bool font_has_glyph(FontId font, char32_t c) const;
  // Outside a frame: bakes fonts that were set, or waits for a running
  // rebuild, and adopts the result (tests, tools).
  std::expected<void, Error> wait_for_fonts();
  // The renderer's hook, run on the UI thread right after an atlas swap,
  // before the pass that uses it.
  void set_font_atlas_swap_hook(std::function<void()> hook);
  // Called from the builder thread when a rebuilt atlas is ready.
  void set_font_atlas_wake(std::function<void()> wake);

  // --- the window
  // Sent to the window after the frame, when it differs from the last title sent.
  void set_window_title(std::string title) { pending_title_ = std::move(title); }
  // Whether a request to close the window stands: from the window system, the
  // close control (WindowCommand::Close) or request_close(). Unless cancelled
  // by the end of the frame, the window then closes. A request raised after
  // the frame's logic ran is held for the next frame, so that the logic sees
  // every request first; without logic it closes the window at once.
  bool close_requested() const { return close_requested_; }
  void cancel_close() { close_requested_ = false; }
  void request_close() { close_requested_ = true; }

  // --- output requests carried out after the frame
  void set_cursor(CursorIcon c) { output_.cursor = c; }
  void copy_text(std::string text) { output_.copied_text.push_back(std::move(text)); }
  void open_url(std::string url) { output_.open_urls.push_back(std::move(url)); }
  void send_window_command(WindowCommand c) { output_.window_commands.push_back(c); }
  void exclude_from_resize(Rect r) { output_.resize_exclusions.push_back(r); }
  void set_text_input_rect(Rect r) { output_.text_input_rect = r; }
  // The innermost scroll area around `r` scrolls it into view at the end of
  // its body; one request per pass, the last one wins.
  void request_scroll_to(Rect r) { scroll_request_ = r; }

  // --- accessibility
  bool a11y_active() const { return a11y_active_; }
  void set_a11y_active(bool on) { a11y_active_ = on; }
  void a11y_event(A11yEventKind kind, Id id, A11yInfo info);
  void a11y_node(Id id, A11yInfo info) { a11y_nodes_[id] = std::move(info); }
  const std::map<Id, A11yInfo>& a11y_nodes() const { return a11y_nodes_; }
  const std::vector<A11yEvent>& a11y_events() const { return a11y_events_; }

  // --- painting
  ShapeSlot add_shape(LayerId layer, Shape shape);
  void set_shape(ShapeSlot slot, Shape shape);
  // Shapes of the last pass of the last frame, by layer in paint order.
  std::vector<std::pair<LayerId, std::vector<Shape>>> shapes_in_paint_order() const;
  const std::vector<LayerInfo>& layers() const { return layers_; }

  // --- interaction (used by Ui)
  Response interact(Rect rect, Id id, Sense sense, LayerId layer, Rect clip, bool enabled);
  void mark_tooltip_hover(Id id);
  bool tooltip_due(Id id) const;

  // Backend access for the shell; opaque elsewhere.
  struct Backend;
  Backend& backend() { return *backend_; }
  // Seconds the font atlas took to build.
  double font_atlas_seconds() const { return font_atlas_seconds_; }

 private:
  struct WidgetRecord {
    Id id;
    Rect rect;
    LayerId layer;
    Sense sense;
  };
  void begin_pass(bool first, const RawInput& input);
  void end_pass();
  // The frame's close request and title into the output.
  void settle_window_requests(bool logic_ran, bool logic_saw_close);
  void process_events();
  std::expected<void, Error> adopt_fonts();
  GalleyPtr layout_uncached(const LayoutJob& job) const;
  void note_layer(LayerId layer, Rect rect);
  std::size_t layer_index(LayerId layer);
  std::uint64_t raise_stamp(const LayerInfo& l) const;
  // Indices of layers_ from the bottom layer up.
  std::vector<std::size_t> paint_order() const;
  bool paints_below(LayerId layer, LayerId other) const;
  bool theme_is_dark() const;
  friend class Ui;

  ContextOptions options_;
  std::unique_ptr<Backend> backend_;
  Id viewport_;
  double font_atlas_seconds_ = 0.0;
  std::optional<FontDefinitions> pending_fonts_;
  Memory memory_;

  // passes
  std::uint64_t pass_number_ = 0;
  std::size_t pass_index_ = 0;
  bool discard_requested_ = false;
  bool sizing_pass_ = false;
  FrameOutput output_;

  // window requests
  bool close_requested_ = false;
  // Raised after the logic of its frame: the next frame's logic sees it.
  bool close_held_ = false;
  std::optional<std::string> pending_title_;
  std::optional<std::string> sent_title_;

  // input
  std::vector<Event> events_;
  // Events a frame left for the next one (after a click, from the next press on).
  std::vector<Event> deferred_events_;
  double time_ = 0.0;
  Vec2 screen_size_{1280, 800};
  std::optional<Vec2> pointer_;
  std::optional<Vec2> latest_pointer_;
  std::optional<Vec2> prev_pointer_;
  std::array<bool, kPointerButtons> down_{};
  std::optional<Vec2> press_origin_;
  Modifiers modifiers_;
  bool window_focused_ = true;
  std::optional<bool> maximized_;
  std::optional<bool> fullscreen_;
  std::vector<std::string> dropped_files_;
  std::optional<FileHover> file_hover_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, Vec2> touches_;
  std::optional<float> multi_touch_zoom_;
  std::uint64_t scroll_taken_pass_ = 0;
  // The one finger that may become a long touch.
  struct TouchHold {
    std::pair<std::uint64_t, std::uint64_t> finger;
    Vec2 start;
    double since = 0.0;
    std::optional<Id> target;
    bool fired = false;
  };
  std::optional<TouchHold> touch_hold_;

  // interaction
  std::vector<WidgetRecord> widgets_;
  std::vector<WidgetRecord> prev_widgets_;
  std::optional<Id> hover_target_;
  std::optional<Id> active_;
  bool active_dragging_ = false;
  std::optional<Id> pressed_;
  std::optional<Id> clicked_;
  std::optional<Id> secondary_clicked_;
  // Held from the press to the release, which often comes frames later.
  std::optional<Id> secondary_down_on_;
  std::optional<Id> long_touched_;
  std::optional<Id> drag_stopped_;
  std::optional<Id> drag_started_;
  std::uint32_t click_count_ = 0;
  Id last_click_id_;
  double last_click_time_ = -1e9;
  std::optional<Id> focus_;
  std::optional<Id> prev_focus_;
  // Focusable widgets of the pass in drawing order, with their layers.
  std::vector<std::pair<Id, LayerId>> focus_order_;
  std::vector<Id> text_inputs_;
  std::vector<Id> prev_text_inputs_;
  FocusLockFilter focus_lock_;
  std::optional<Id> tooltip_id_;
  double tooltip_since_ = 0.0;

  // layers
  std::vector<LayerInfo> layers_;
  std::vector<LayerInfo> prev_layers_;
  // By index of layers_; lists past its end are empty and kept for reuse.
  std::vector<std::vector<Shape>> layer_shapes_;
  std::size_t last_layer_ = 0;  // the index layer_index() found last
  std::optional<LayerId> modal_;
  std::optional<LayerId> prev_modal_;
  std::unordered_map<Id, Vec2, IdHash> area_sizes_;
  // Raised layers and when, by layer id; unraised layers keep their pass order.
  std::unordered_map<Id, std::uint64_t, IdHash> raised_;
  std::uint64_t raise_count_ = 0;
  struct OpenPopup {
    Id id;
    std::optional<Id> parent;
    std::uint64_t opened_pass = 0;
  };
  // In the order they opened: a child comes after its parent.
  std::vector<OpenPopup> open_popups_;
  // Closes child popups that a kept pass no longer drew.
  void prune_popups();
  std::optional<Rect> scroll_request_;

  // styles
  StyleSlots slots_;
  std::optional<gui_core::Theme> system_theme_;

  std::shared_ptr<RepaintHandle::Link> repaint_link_ = std::make_shared<RepaintHandle::Link>();

  bool a11y_active_ = false;
  std::map<Id, A11yInfo> a11y_nodes_;
  std::vector<A11yEvent> a11y_events_;
};

}  // namespace gui_core
