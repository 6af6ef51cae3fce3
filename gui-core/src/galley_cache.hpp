#pragma once
// Laid-out text kept between passes: most text of a pass was laid out, with
// the same font, colour and wrap width, in the pass before. An entry not used
// in a frame and the one before it is dropped, so the cache holds about what
// two frames show; a new font atlas empties it.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

#include "gui_core/painter.hpp"

namespace gui_core {

class GalleyCache {
 public:
  struct Section {
    std::string_view text;
    FontId font;
    Color32 color;
  };
  // What a layout depends on: the sections and, when it wraps, the width.
  struct Key {
    std::span<const Section> sections;
    float wrap = 0.0f;  // 0 when the text does not wrap
    std::uint64_t hash = 0;
  };
  static Key key(std::span<const Section> sections, float wrap);

  GalleyPtr find(const Key& key);
  void insert(const Key& key, GalleyPtr galley);
  // Ends a frame: drops what this frame and the one before did not use.
  void end_frame();
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    GalleyPtr galley;
    float wrap = 0.0f;
    std::uint64_t used = 0;  // the frame that used it last
  };
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t frame_ = 0;
};

}  // namespace gui_core
