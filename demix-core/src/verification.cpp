/*
 * Proves that a model file matches an expected SHA-256 digest, and remembers the proof for the
 * life of the process. verify_model builds a key from path, size, modification time and digest,
 * and returns early if the shared set holds it. Otherwise stored_digest reads the file through,
 * and a matching digest is stored under that key. A mutex guards the set, and failures are not
 * cached, so a rejected file is read again on the next call.
 */
#include "demix_core/verification.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base_core/alloc.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"
#include "onnx_core/identity.hpp"
#include "onnx_core/packed.hpp"
#include "support.hpp"

namespace demix_core::verification {

namespace {

namespace fs = std::filesystem;
using base_core::text::fill;

constexpr std::size_t kChunk = 65536;
constexpr std::array<std::uint8_t, 5> kPackedMagic = {'Z', 'R', 'V', 'M', 1};

using base_core::text::ascii_lower;

struct KeyHash {
  std::size_t operator()(const VerifiedModelKey& k) const {
    // The path is left out: keys are equal by path equality, which bytes alone do not decide.
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::uint64_t>{}(k.size));
    // modified_ns is wider than 64 bits, so its low and high halves are mixed separately.
    mix(std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(k.modified_ns)));
    mix(std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(k.modified_ns >> 64)));
    mix(std::hash<std::string>{}(k.expected_sha256));
    return h;
  }
};

// The set is marked broken once a failure escaped while its lock was held;
// a broken set is neither read nor written.
struct VerifiedModels {
  std::mutex mutex;
  bool poisoned = false;
  std::unordered_set<VerifiedModelKey, KeyHash> keys;
};

// Created on first use and never destroyed, so the set stays usable while other statics are torn
// down at exit.
VerifiedModels& verified_models() {
  static VerifiedModels* models = new VerifiedModels();
  return *models;
}

// A broken set answers false, which costs verify_model a full read of the file rather than an
// error.
bool cached(const VerifiedModelKey& key) {
  VerifiedModels& models = verified_models();
  const std::lock_guard lock(models.mutex);
  if (models.poisoned) return false;
  try {
    return models.keys.contains(key);
  } catch (...) {
    models.poisoned = true;
    return false;
  }
}

void remember(VerifiedModelKey key) {
  VerifiedModels& models = verified_models();
  const std::lock_guard lock(models.mutex);
  if (models.poisoned) return;
  try {
    models.keys.insert(std::move(key));
  } catch (...) {
    models.poisoned = true;
  }
}

// Size and time are taken before the file is read. If either changes during hashing, the stored
// key no longer fits the new file, which is then hashed again next time. Without a key,
// verification still goes on but its result is not cached.
std::optional<VerifiedModelKey> key_for(const fs::path& path, std::string_view expected) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  VerifiedModelKey key;
  std::error_code ec;
  key.path = fs::canonical(path, ec);
  // A path that cannot be resolved still serves as a key in the form it was given.
  if (ec) key.path = path;
  key.size = static_cast<std::uint64_t>(st.st_size);
  // A negative time would wrap in the unsigned conversion, so it is not converted.
  if (st.st_mtim.tv_sec >= 0) {
    key.modified_ns = static_cast<u128>(st.st_mtim.tv_sec) * 1000000000U + static_cast<u128>(st.st_mtim.tv_nsec);
  }
  key.expected_sha256 = ascii_lower(expected);
  return key;
}

struct EvpDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::error_code errno_code() { return {errno, std::generic_category()}; }

// The digest the file proves: of its stored bytes for a plain file; for a
// packed file the header's digest, given only when the unpacked bytes hash
// to it. None when a packed file does not prove anything.
std::expected<std::optional<std::string>, SeparationError> stored_digest(const fs::path& path,
                                                                         const SeparationContext& context) {
  auto opened = base_core::open_regular_file(path.c_str());
  if (!opened) {
    const int error = opened.error().not_regular() ? EINVAL : opened.error().error;
    return std::unexpected(SeparationError::io(std::error_code(error, std::generic_category())));
  }
  const base_core::UniqueFd file = std::move(*opened);
  std::unique_ptr<EVP_MD_CTX, EvpDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(SeparationError::io(std::make_error_code(std::errc::not_enough_memory)));
  }
  const auto chunk = base_core::alloc::scratch<std::uint8_t>(kChunk);
  if (!chunk) return std::unexpected(SeparationError::allocation_failed("model hash buffer", kChunk));

  // The first five bytes tell the forms apart; a packed file is kept whole
  // for unpacking, as its loader does.
  std::vector<std::uint8_t> head;
  std::optional<bool> packed;
  std::vector<std::uint8_t> content;
  for (;;) {
    if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
    const ssize_t n = ::read(file.get(), chunk.get(), kChunk);
    if (n < 0) return std::unexpected(SeparationError::io(errno_code()));
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    // read() may return fewer than five bytes, so the head is filled across passes: 3 bytes from
    // one chunk, then 2 from the next.
    if (!packed) {
      const std::size_t take = std::min(kPackedMagic.size() - head.size(), got);
      head.insert(head.end(), chunk.get(), chunk.get() + take);
      if (head.size() == kPackedMagic.size()) {
        packed = std::equal(head.begin(), head.end(), kPackedMagic.begin());
        // The size is just a hint for reserving; if fstat fails or gives 0, content grows as
        // chunks arrive.
        struct stat st {};
        if (*packed && ::fstat(file.get(), &st) == 0 && st.st_size > 0 &&
            !base_core::alloc::reserve(content, static_cast<std::uint64_t>(st.st_size))) {
          return std::unexpected(
              SeparationError::allocation_failed("packed model", static_cast<std::uint64_t>(st.st_size)));
        }
      }
    }
    // While the form is unknown, bytes are kept in case the file turns out to be packed. Once it
    // is known to be plain, the swap below frees them, where clear() would keep the capacity.
    if (packed.value_or(true)) {
      if (!base_core::alloc::attempt([&] { content.insert(content.end(), chunk.get(), chunk.get() + got); })) {
        return std::unexpected(SeparationError::allocation_failed("packed model", content.size() + got));
      }
    } else if (!content.empty()) {
      std::vector<std::uint8_t>().swap(content);
    }
    if (EVP_DigestUpdate(ctx.get(), chunk.get(), got) != 1) {
      return std::unexpected(SeparationError::io(std::make_error_code(std::errc::io_error)));
    }
  }
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());

  // A file shorter than five bytes leaves packed unset and is hashed as plain. A bad header or a
  // failed unpack gives an empty result, not an error; verify_model turns that into a checksum
  // mismatch.
  if (packed == true) {
    auto header = onnx_core::packed::read_header(content);
    if (!header) return std::optional<std::string>();
    // unpack proves that the model bytes hash to the header's digest.
    auto model = onnx_core::packed::unpack(content);
    if (!model) return std::optional<std::string>();
    if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
    return std::optional<std::string>(header->sha256_hex());
  }
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // A SHA-256 digest is 32 bytes long, which makes 64 hex characters.
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != 32) {
    return std::unexpected(SeparationError::io(std::make_error_code(std::errc::io_error)));
  }
  return std::optional<std::string>(onnx_core::identity::hex_lower(std::span(digest.data(), length)));
}

bool same_digest(std::string_view actual, std::string_view expected) {
  return actual.size() == expected.size() && ascii_lower(actual) == ascii_lower(expected);
}

}  // namespace

// Digests are compared exactly, which works because key_for stores them in lower case.
bool VerifiedModelKey::operator==(const VerifiedModelKey& other) const {
  return base_core::paths::same_path(path, other.path) && size == other.size && modified_ns == other.modified_ns &&
         expected_sha256 == other.expected_sha256;
}

std::expected<void, SeparationError> verify_model(const fs::path& model_path, std::string_view expected_sha256,
                                                  const SeparationContext& context) {
  context.report({std::nullopt, std::nullopt, 0.22F, SeparationStage::VerifyingModel});
  if (!base_core::paths::is_file(model_path)) {
    return std::unexpected(SeparationError::inference_failed(
        fill("model file does not exist: {}", base_core::paths::display(model_path))));
  }
  const std::optional<VerifiedModelKey> key = key_for(model_path, expected_sha256);
  // A hit skips reading the file but still reports 0.28, so progress ends the same way on both
  // paths.
  if (key && cached(*key)) {
    context.report({std::nullopt, std::nullopt, 0.28F, SeparationStage::VerifyingModel});
    return {};
  }
  auto actual = stored_digest(model_path, context);
  if (!actual) return std::unexpected(std::move(actual.error()));
  if (!*actual || !same_digest(**actual, expected_sha256)) {
    return std::unexpected(SeparationError::inference_failed(
        fill("model checksum mismatch: {}", base_core::paths::display(model_path))));
  }
  // Reached after a match, so the set holds proven files alone.
  if (key) remember(*key);
  context.report({std::nullopt, std::nullopt, 0.28F, SeparationStage::VerifyingModel});
  return {};
}

}  // namespace demix_core::verification
