/*
 * Finds laid-out text again by its content: the wrap width and the sections are folded into one
 * hash, the entry under that hash is compared in full, and a hit gets a fresh frame stamp. The
 * stamps decide what end_frame drops, so it has to run after the lookups and inserts of its frame.
 */
#include "galley_cache.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <bit>
#include <cstring>

namespace gui_core {
namespace {

// Equal layouts have equal keys; a hash that matches is checked in full.
std::uint64_t mix(std::uint64_t h, const GalleyCache::Section& s) {
  // No padding: every byte hashed is set.
  const std::array<std::uint32_t, 4> meta{
      static_cast<std::uint32_t>(s.text.size()), std::bit_cast<std::uint32_t>(s.font.size),
      static_cast<std::uint32_t>(s.font.family), std::bit_cast<std::uint32_t>(s.color)};
  h = XXH3_64bits_withSeed(s.text.data(), s.text.size(), h);
  return XXH3_64bits_withSeed(meta.data(), sizeof meta, h);
}

bool same_layout(const Galley& g, std::span<const GalleyCache::Section> sections) {
  if (g.sections.size() != sections.size()) return false;
  const std::string_view text(g.text);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const GalleySection& have = g.sections[i];
    const GalleyCache::Section& want = sections[i];
    if (!(have.font == want.font) || have.color != want.color) return false;
    // Texts are compared section by section as ranges of the galley's joined text, so "ab" + "c"
    // does not match "a" + "bc".
    if (text.substr(have.begin, have.end - have.begin) != want.text) return false;
  }
  return true;
}

}  // namespace

GalleyCache::Key GalleyCache::key(std::span<const Section> sections, float wrap) {
  // The bits of the width seed the hash. The key only views the sections, so they must outlive it.
  Key k{sections, wrap, std::bit_cast<std::uint32_t>(wrap)};
  for (const Section& s : sections) k.hash = mix(k.hash, s);
  return k;
}

GalleyPtr GalleyCache::find(const Key& key) {
  auto it = entries_.find(key.hash);
  if (it == entries_.end()) return nullptr;
  Entry& e = it->second;
  if (std::bit_cast<std::uint32_t>(e.wrap) != std::bit_cast<std::uint32_t>(key.wrap) ||
      !same_layout(*e.galley, key.sections)) {
    return nullptr;
  }
  e.used = frame_;
  return e.galley;
}

void GalleyCache::insert(const Key& key, GalleyPtr galley) {
  // Two layouts with one hash take turns; neither is ever shown for the other.
  entries_.insert_or_assign(key.hash, Entry{std::move(galley), key.wrap, frame_});
}

void GalleyCache::end_frame() {
  // With frame_ at 7, an entry last used in 5 goes (6 < 7) and one used in 6 stays. Adding on the
  // left avoids the unsigned wrap of frame_ - 1 at frame 0.
  std::erase_if(entries_, [this](const auto& entry) { return entry.second.used + 1 < frame_; });
  ++frame_;
}

}  // namespace gui_core
