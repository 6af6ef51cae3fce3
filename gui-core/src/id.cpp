#include "gui_core/id.hpp"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <array>
#include <cstring>

namespace gui_core {
namespace {

// Fixed seed: ids are keys of the saved state and must match across runs.
constexpr XXH64_hash_t kSeed = 0x7461'6d62'6f72'6978ULL;

// Hash input: parent (8 bytes, little endian) and the salt parts, each text
// followed by its length so that ("ab", "c") and ("a", "bc") differ.
class Hasher {
 public:
  Hasher() { XXH3_64bits_reset_withSeed(&state_, kSeed); }
  void u64(std::uint64_t v) {
    std::array<unsigned char, 8> b{};
    for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    XXH3_64bits_update(&state_, b.data(), b.size());
  }
  void text(std::string_view s) {
    XXH3_64bits_update(&state_, s.data(), s.size());
    u64(s.size());
  }
  Id finish() {
    const std::uint64_t h = XXH3_64bits_digest(&state_);
    return Id{h == 0 ? 1 : h};
  }

 private:
  XXH3_state_t state_{};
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
