#pragma once
// A UI region: a rectangle with a layout cursor, an id, a style and a layer.
// Regions nest; a child knows its parent, so code can walk outwards (tags).

#include <algorithm>
#include <any>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gui_core/context.hpp"
#include "gui_core/scroll.hpp"

namespace gui_core {

// RightToLeft places each widget to the left of the one before it, starting
// at the region's right edge.
enum class LayoutDir : std::uint8_t { TopDown, LeftToRight, RightToLeft };

class Ui {
 public:
  Ui(Context& ctx, Id id, Rect max_rect, LayerId layer, StylePtr style);
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  Context& ctx() const { return *ctx_; }
  Id id() const { return id_; }
  const Ui* parent() const { return parent_; }
  LayerId layer() const { return layer_; }
  Rect max_rect() const { return max_rect_; }
  // The rectangle the region's content used so far.
  Rect min_rect() const { return used_; }
  Vec2 cursor() const { return cursor_; }
  LayoutDir layout_dir() const { return dir_; }
  Vec2 available_size() const;
  Rect clip_rect() const { return clip_; }
  // Whether any of `r` lies inside the clip, so painting it can show.
  bool is_rect_visible(Rect r) const { return r.intersect(clip_).is_positive(); }
  void set_clip_rect(Rect r) { clip_ = r; }
  bool is_enabled() const { return enabled_; }
  void set_enabled(bool on) { enabled_ = enabled_ && on; }
  // Scales everything the region and its children paint (fades, entrances);
  // a value that is not a finite number changes nothing.
  float opacity() const { return opacity_; }
  void set_opacity(float f) {
    if (std::isfinite(f)) opacity_ *= std::clamp(f, 0.0f, 1.0f);
  }

  const Style& style() const { return *style_; }
  const StylePtr& style_ptr() const { return style_; }
  void set_style(StylePtr s) { style_ = std::move(s); }
  const Visuals& visuals() const { return style_->visuals; }

  // Tags travel with the region; lookups walk outwards.
  void add_tag(std::string name, std::any value) { tags_.emplace_back(std::move(name), std::move(value)); }
  const std::any* own_tag(std::string_view name) const;

  // Places a widget of `size` at the cursor and advances the cursor.
  Response allocate(Vec2 size, Sense sense);
  Response allocate_with_id(Id id, Vec2 size, Sense sense);
  // Interaction on an explicit rectangle; also counts as used space.
  Response allocate_rect(Rect rect, Sense sense);
  Response interact(Rect rect, Id id, Sense sense);
  void add_space(float amount);
  // Id for the next automatically numbered widget of this region.
  Id next_auto_id();

  Painter painter() const { return Painter(*ctx_, layer_, clip_, (enabled_ ? 1.0f : 0.5f) * opacity_); }

  // Child regions. Each returns what the body returns.
  template <class F>
  auto child(Rect rect, F&& body) {
    Ui c(*this, id_.with_u64(++child_counter_), rect, LayoutDir::TopDown);
    return finish_child(c, std::forward<F>(body));
  }
  // A child with an id of the caller's, so the ids inside do not depend on
  // how many children came before it; clipped to `rect`.
  template <class F>
  auto child_with_id(Id id, Rect rect, F&& body) {
    Ui c(*this, id, rect, LayoutDir::TopDown);
    c.clip_ = clip_.intersect(rect);
    return finish_child(c, std::forward<F>(body));
  }
  template <class F>
  auto child_with_style(Rect rect, StylePtr style, F&& body) {
    Ui c(*this, id_.with_u64(++child_counter_), rect, LayoutDir::TopDown);
    c.style_ = std::move(style);
    return finish_child(c, std::forward<F>(body));
  }
  template <class F>
  auto horizontal(F&& body) {
    Ui c(*this, id_.with_u64(++child_counter_), remaining(), LayoutDir::LeftToRight);
    return finish_child(c, std::forward<F>(body));
  }
  // A row filled from its right edge: the first widget sits rightmost.
  template <class F>
  auto right_to_left(F&& body) {
    Ui c(*this, id_.with_u64(++child_counter_), remaining(), LayoutDir::RightToLeft);
    return finish_child(c, std::forward<F>(body));
  }
  template <class F>
  auto scope(F&& body) {
    Ui c(*this, id_.with_u64(++child_counter_), remaining(), dir_);
    return finish_child(c, std::forward<F>(body));
  }
  // A sub-region whose widgets are disabled when `enabled` is false.
  template <class F>
  auto enabled_scope(bool enabled, F&& body) {
    Ui c(*this, id_.with_u64(++child_counter_), remaining(), dir_);
    c.enabled_ = enabled_ && enabled;
    return finish_child(c, std::forward<F>(body));
  }
  // A vertically scrolling region at most `max_height` high; its offset lives
  // in the context under the region id made with `salt`.
  void scroll_area(Id salt, float max_height, const std::function<void(Ui&)>& body);
  // A region that scrolls on the axes the options name, by the wheel (a
  // vertical wheel moves an area that scrolls only sideways) and by its
  // bars (drag the handle, or press the track to bring the handle there).
  // The content's region is unbounded along a scrolling axis.
  ScrollAreaOutput scroll_area(const ScrollAreaOptions& options, const std::function<void(Ui&)>& body);

  // Panels, in a top-down region: a band of the space the region has not
  // used, taken off its top or bottom, so later content stays out of it.
  Rect take_top(float height);
  Rect take_bottom(float height);
  // All of that space; the region has none left afterwards.
  Rect take_rest();
  // A child over `rect`, clipped to it, that takes no space of this region.
  template <class F>
  auto child_in_place(Id id, Rect rect, F&& body) {
    Ui c(*this, id, rect, LayoutDir::TopDown);
    c.clip_ = clip_.intersect(rect);
    return body(c);
  }
  // A busy spinner of the given diameter at the cursor; repaints while shown.
  Response spinner(float size, Color32 color);
  // Shows a tooltip beside the pointer once the response was hovered long enough.
  void tooltip(const Response& r, std::string_view text);

 private:
  Ui(Ui& parent, Id id, Rect max_rect, LayoutDir dir);
  // The part of the region the cursor has not passed yet.
  Rect remaining() const;
  void advance(Rect placed);
  template <class F>
  auto finish_child(Ui& c, F&& body) {
    if constexpr (std::is_void_v<std::invoke_result_t<F, Ui&>>) {
      body(c);
      advance(c.used_);
    } else {
      auto r = body(c);
      advance(c.used_);
      return r;
    }
  }

  Context* ctx_;
  const Ui* parent_ = nullptr;
  Id id_;
  Rect max_rect_;
  Rect used_;
  Vec2 cursor_;
  LayoutDir dir_ = LayoutDir::TopDown;
  LayerId layer_;
  Rect clip_;
  StylePtr style_;
  bool enabled_ = true;
  float opacity_ = 1.0f;
  std::uint64_t child_counter_ = 0;
  std::uint64_t auto_counter_ = 0;
  std::vector<std::pair<std::string, std::any>> tags_;
};

}  // namespace gui_core
