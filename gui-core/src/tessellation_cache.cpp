#include "tessellation_cache.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>

namespace gui_core {

const TessellationCache::Block* TessellationCache::find() {
  const auto k = key();
  hash_ = XXH3_64bits(k.data(), k.size());
  auto it = entries_.find(hash_);
  if (it == entries_.end() || !std::ranges::equal(it->second.key, k)) return nullptr;
  it->second.used = frame_;
  return &it->second.block;
}

void TessellationCache::insert(const ImDrawList& dl, int vtx_from, int idx_from, unsigned base, GalleyPtr keep) {
  if (dl.VtxBuffer.Size - vtx_from > 0xFFFF) return;
  Entry e;
  e.key.assign(key().begin(), key().end());
  e.block.vertices.assign(dl.VtxBuffer.Data + vtx_from, dl.VtxBuffer.Data + dl.VtxBuffer.Size);
  e.block.indices.reserve(static_cast<std::size_t>(dl.IdxBuffer.Size - idx_from));
  for (int i = idx_from; i < dl.IdxBuffer.Size; ++i) {
    const unsigned at = dl.IdxBuffer.Data[i];
    // Not a block of its own (it reaches vertices drawn before it): not kept.
    if (at < base || at - base >= e.block.vertices.size()) return;
    e.block.indices.push_back(static_cast<ImDrawIdx>(at - base));
  }
  e.keep = std::move(keep);
  e.used = frame_;
  // Two keys with one hash take turns; neither is ever drawn for the other.
  entries_.insert_or_assign(hash_, std::move(e));
}

void TessellationCache::end_frame() {
  std::erase_if(entries_, [this](const auto& entry) { return entry.second.used + 1 < frame_; });
  ++frame_;
}

void replay(ImDrawList& dl, const TessellationCache::Block& block) {
  if (block.vertices.empty()) return;
  const auto nv = static_cast<int>(block.vertices.size());
  dl.PrimReserve(static_cast<int>(block.indices.size()), nv);
  // After the reserve: it may have started a new vertex range at zero.
  const auto base = static_cast<ImDrawIdx>(dl._VtxCurrentIdx);
  std::memcpy(dl._VtxWritePtr, block.vertices.data(), block.vertices.size() * sizeof(ImDrawVert));
  dl._VtxWritePtr += nv;
  // The indices move by the block's new first vertex, several at a time.
  using Lanes [[gnu::vector_size(16)]] = ImDrawIdx;
  constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(ImDrawIdx);
  const ImDrawIdx* from = block.indices.data();
  ImDrawIdx* to = dl._IdxWritePtr;
  const std::size_t n = block.indices.size();
  std::size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    Lanes v;
    std::memcpy(&v, from + k, sizeof v);
    v += base;
    std::memcpy(to + k, &v, sizeof v);
  }
  for (; k < n; ++k) to[k] = static_cast<ImDrawIdx>(base + from[k]);
  dl._IdxWritePtr += n;
  dl._VtxCurrentIdx += static_cast<unsigned>(nv);
}

}  // namespace gui_core
