#include "gui_core/id.hpp"

// Inlined: the short inputs of ids hash in a few dozen instructions, and every
// widget of every pass makes several.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace gui_core {
namespace {

// Fixed seed: ids are keys of the saved state and must match across runs.
constexpr XXH64_hash_t kSeed = 0x7461'6d62'6f72'6978ULL;

// Hash input: parent (8 bytes, little endian) and the salt parts, each text
// followed by its length so that ("ab", "c") and ("a", "bc") differ. The
// input is gathered into one buffer and hashed in one call; a text too long
// for the buffer is streamed, which gives the same value.
class Hasher {
 public:
  void u64(std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    put(&v, sizeof v);
  }
  void text(std::string_view s) {
    put(s.data(), s.size());
    u64(s.size());
  }
  Id finish() {
    const std::uint64_t h = state_ ? XXH3_64bits_digest(state_.get()) : XXH3_64bits_withSeed(buf_.data(), used_, kSeed);
    return Id{h == 0 ? 1 : h};
  }

 private:
  void put(const void* data, std::size_t n) {
    if (!state_ && used_ + n <= buf_.size()) {
      std::memcpy(buf_.data() + used_, data, n);
      used_ += n;
      return;
    }
    spill(data, n);
  }
  [[gnu::cold]] void spill(const void* data, std::size_t n) {
    if (!state_) {
      state_ = std::make_unique<XXH3_state_t>();
      XXH3_64bits_reset_withSeed(state_.get(), kSeed);
      XXH3_64bits_update(state_.get(), buf_.data(), used_);
    }
    XXH3_64bits_update(state_.get(), data, n);
  }

  std::array<unsigned char, 160> buf_;
  std::size_t used_ = 0;
  std::unique_ptr<XXH3_state_t> state_;  // only for a text too long for buf_
};

}  // namespace

Id Id::from_str(std::string_view text) {
  Hasher h;
  h.text(text);
  return h.finish();
}

Id Id::from_str_int(std::string_view text, std::uint64_t n) {
  Hasher h;
  h.text(text);
  h.u64(n);
  return h.finish();
}

Id Id::with(std::string_view salt) const {
  Hasher h;
  h.u64(value);
  h.text(salt);
  return h.finish();
}

Id Id::with_u64(std::uint64_t v) const {
  Hasher h;
  h.u64(value);
  h.u64(v);
  return h.finish();
}

Id Id::with_index(std::string_view salt, std::uint64_t i) const {
  Hasher h;
  h.u64(value);
  h.text(salt);
  h.u64(i);
  return h.finish();
}

Id Id::with_indices(std::string_view salt, std::uint64_t i, std::uint64_t j) const {
  Hasher h;
  h.u64(value);
  h.text(salt);
  h.u64(i);
  h.u64(j);
  return h.finish();
}

}  // namespace gui_core
