#pragma once
// Draw-list output of shapes kept between frames. Tessellating a shape gives
// the same vertices whenever the shape, its clip and the atlas are the same,
// and most shapes of a frame are those of the frame before: their vertices
// are copied instead of worked out again. An entry not used in a frame and
// the one before it is dropped; a new font atlas empties the cache.

#include <imgui.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "gui_core/painter.hpp"

namespace gui_core {

class TessellationCache {
 public:
  // What one shape added to the draw list; indices count from its first vertex.
  struct Block {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
  };

  // The key of a shape is built here, field by field, then looked up.
  void begin_key() { used_ = 0; }
  template <class T>
  void put(const T& v) {
    put_bytes(&v, sizeof v);
  }
  template <class T>
  void put_all(std::span<const T> values) {
    put_bytes(values.data(), values.size_bytes());
  }
  // The entry of the key built, or null; marks it used in this frame.
  const Block* find();
  // Stores what the draw list got since `vtx_from`/`idx_from`, whose indices
  // count from `base`, under the key built and looked up last; `keep` holds the galley a text
  // shape's key names by address, so that no other galley can take it.
  void insert(const ImDrawList& dl, int vtx_from, int idx_from, unsigned base, GalleyPtr keep);
  // Ends a frame: drops what this frame and the one before did not use.
  void end_frame();
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::vector<unsigned char> key;
    Block block;
    GalleyPtr keep;
    std::uint64_t used = 0;
  };
  template <class T>
  void put_bytes(const T* p, std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (used_ + n > key_.size()) key_.resize(2 * (used_ + n));
    std::memcpy(key_.data() + used_, p, n);
    used_ += n;
  }
  std::span<const unsigned char> key() const { return {key_.data(), used_}; }
  std::vector<unsigned char> key_;  // the first used_ bytes are the key
  std::size_t used_ = 0;
  std::uint64_t hash_ = 0;  // of the key, from find()
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t frame_ = 0;
};

// Appends a block to the draw list as tessellating its shape would.
void replay(ImDrawList& dl, const TessellationCache::Block& block);

}  // namespace gui_core
