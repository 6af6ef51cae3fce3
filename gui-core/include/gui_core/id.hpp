#pragma once
// 64-bit widget and record ids. The hash has fixed keys, so the same text and
// parent give the same id in every run; zero never occurs (it becomes one).

#include <cstdint>
#include <string_view>

namespace gui_core {

struct Id {
  std::uint64_t value = 1;
  friend constexpr bool operator==(Id, Id) = default;
  friend constexpr auto operator<=>(Id, Id) = default;

  // Root id of a text.
  static Id from_str(std::string_view text);
  // Root id of a text and a small integer.
  static Id from_str_int(std::string_view text, std::uint64_t n);
  // Child of this id and a text salt.
  Id with(std::string_view salt) const;
  // Child of this id and a 64-bit value.
  Id with_u64(std::uint64_t v) const;
  // Child of this id and a text with one or two indices.
  Id with_index(std::string_view salt, std::uint64_t i) const;
  Id with_indices(std::string_view salt, std::uint64_t i, std::uint64_t j) const;
};

struct IdHash {
  std::size_t operator()(Id id) const noexcept { return static_cast<std::size_t>(id.value); }
};

}  // namespace gui_core
