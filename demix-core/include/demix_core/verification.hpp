#pragma once
// Proving that a model file is the expected one, with a process-wide cache
// of files already proven.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base_core/num.hpp"
#include "demix_core/error.hpp"
#include "demix_core/separation.hpp"

namespace demix_core::verification {

using base_core::num::u128;

struct VerifiedModelKey {
  std::filesystem::path path;  // canonical; as given when that fails
  std::uint64_t size = 0;
  u128 modified_ns = 0;  // 0 when unknown or before the epoch
  std::string expected_sha256;  // lower-cased

  // Paths compare as equal bytes or equal components.
  bool operator==(const VerifiedModelKey& other) const;
};

// Reports stage 2 at 0.22 and 0.28. A plain file is hashed as stored; a
// packed file counts by the digest its header declares, once the unpacked
// bytes are shown to hash to it. The cache lock is never held while hashing.
std::expected<void, SeparationError> verify_model(const std::filesystem::path& model_path,
                                                  std::string_view expected_sha256,
                                                  const SeparationContext& context);

}  // namespace demix_core::verification
