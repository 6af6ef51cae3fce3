/*
 * Computes SHA-256 digests and ties the process to one exact ONNX Runtime library. Binding first
 * verifies the expectation, then takes a process-wide lock and compares it with what earlier calls
 * recorded: a repeat of the bound expectation succeeds without loading again, and a different one
 * is refused. The first bind checks where the library lies, registers its path and commits the
 * environment through the ort functions. It is recorded as bound only when that commit created the
 * environment.
 */
#include "onnx_core/identity.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "base_core/alloc.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "file_io.hpp"
#include "onnx_core/ort.hpp"

namespace onnx_core::identity {

namespace {

using base_core::text::fill;
namespace paths = base_core::paths;

struct EvpDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using EvpContext = std::unique_ptr<EVP_MD_CTX, EvpDeleter>;

// Null covers both a failed allocation and a failed initialisation, so callers need a single
// check.
EvpContext new_sha256() {
  EvpContext ctx(EVP_MD_CTX_new());
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  return ctx;
}

struct RuntimeLatch {
  // Set before the load is tried and kept when it fails: a later call may retry the same path, but
  // not switch to another.
  std::optional<std::filesystem::path> latched_path;
  // Set only after a successful load; from then on path, size and hash must all match.
  std::optional<RuntimeExpectation> bound;
};

// The mutex counts as broken once a failure escaped while it was held.
struct LatchCell {
  std::mutex mutex;
  bool poisoned = false;
  RuntimeLatch latch;
};

LatchCell& latch_cell() {
  // Allocated once and not deleted, so the latch stays usable while static destructors run.
  static LatchCell* cell = new LatchCell();
  return *cell;
}

ModelRuntimeError unavailable(std::string text) {
  return ModelRuntimeError::unavailable(std::move(text));
}

std::expected<void, ModelRuntimeError> latch_locked(RuntimeLatch& latch,
                                                    const RuntimeExpectation& e) {
  if (latch.bound) {
    const RuntimeExpectation& b = *latch.bound;
    // The same path with another size or hash is refused too, because a library already loaded is
    // not exchanged for a new one.
    if (b.bytes == e.bytes && paths::same_path(b.path, e.path) && b.sha256 == e.sha256) return {};
    return std::unexpected(
        unavailable(fill("ONNX Runtime is already bound to {}; refusing different exact library {}",
                         paths::display(b.path), paths::display(e.path))));
  }
  if (!latch.latched_path) {
    latch.latched_path = e.path;
  } else if (!paths::same_path(*latch.latched_path, e.path)) {
    return std::unexpected(unavailable(
        fill("ONNX Runtime library path is already latched to {}; refusing different exact library {}",
             paths::display(*latch.latched_path), paths::display(e.path))));
  }
  auto loaded = load_exact_library(e);
  if (!loaded) return std::unexpected(unavailable(std::move(loaded.error())));
  // False means an environment already existed without being recorded here. A matching path alone
  // does not show that it came from the expected bytes, so it is refused.
  if (!*loaded) {
    return std::unexpected(unavailable(fill(
        "ONNX Runtime was initialized outside the exact runtime boundary before {}",
        paths::display(e.path))));
  }
  latch.bound = e;
  return {};
}

}  // namespace

std::expected<std::string, std::error_code> sha256_file(const std::filesystem::path& path) {
  auto opened = detail::open_read(path);
  if (!opened) return std::unexpected(opened.error());
  const detail::Fd fd(*opened);
  EvpContext ctx = new_sha256();
  if (!ctx) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  const auto buffer = base_core::alloc::scratch<std::uint8_t>(65536);
  if (!buffer) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.get(), 65536);
    if (n < 0) return std::unexpected(detail::last_error());
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n)) != 1) {
      return std::unexpected(std::make_error_code(std::errc::io_error));
    }
  }
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return std::unexpected(std::make_error_code(std::errc::io_error));
  }
  return hex_lower(digest);
}

Digest sha256_digest(std::span<const std::uint8_t> bytes) {
  Digest digest{};
  unsigned int length = 0;
  // One-shot hashing only fails when the library cannot allocate; the digest
  // then stays all zero and matches nothing real.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

// Writes two characters a byte, high half first: 0xAF gives 10 and 15, hence "af".
std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

// Verification runs before the latch is touched, so an expectation that fails it leaves the
// process free to bind another.
std::expected<void, ModelRuntimeError> bind_exact_runtime(const RuntimeExpectation& expectation) {
  if (auto verified = RuntimeExpectation::verify(expectation); !verified) return verified;
  return latch_exact_runtime(expectation);
}

// The lock is held through the whole load, so concurrent callers wait and then see the recorded
// outcome. An ordinary error leaves the latch usable; an escaped exception poisons it for the rest
// of the process.
std::expected<void, ModelRuntimeError> latch_exact_runtime(const RuntimeExpectation& expectation) {
  LatchCell& cell = latch_cell();
  const std::lock_guard lock(cell.mutex);
  if (cell.poisoned) return std::unexpected(unavailable("exact ONNX Runtime ownership lock was poisoned"));
  try {
    return latch_locked(cell.latch, expectation);
  } catch (...) {
    cell.poisoned = true;
    return std::unexpected(unavailable("exact ONNX Runtime ownership lock was poisoned"));
  }
}

// Yields true when this call created the environment and false when one already existed.
// Exceptions raised inside the try block come back as error text.
std::expected<bool, std::string> load_exact_library(const RuntimeExpectation& expectation) {
  const std::string shown = paths::display(expectation.path);
  try {
    // Native code only from a place nobody else can change.
    const LibrarySafety safety = library_safety(expectation.path);
    if (safety != LibrarySafety::Safe) {
      return std::unexpected(fill("ONNX Runtime failed to load exact library {}: {}", shown,
                                  safety == LibrarySafety::UnsafeFolder
                                      ? "the library is in an unsafe folder"
                                      : "the library is an unsafe file"));
    }
    // The bytes of the path, not the display text: a lossy conversion
    // could name another file.
    const std::string registered = ort::register_library_path(expectation.path.native());
    // The first registration wins, so a different path coming back means another caller registered
    // earlier and its library would be the one opened.
    if (registered != expectation.path.native()) {
      return std::unexpected(
          fill("ONNX Runtime failed to load exact library {}: the process registered {} first", shown,
               base_core::text::lossy_utf8(registered)));
    }
    auto committed = ort::commit_default_environment();
    if (!committed) {
      return std::unexpected(
          fill("ONNX Runtime failed to load exact library {}: {}", shown, committed.error()));
    }
    return *committed;
  } catch (const std::exception& ex) {
    return std::unexpected(
        fill("ONNX Runtime panicked while loading exact library {}: {}", shown, ex.what()));
  } catch (...) {
    return std::unexpected(fill("ONNX Runtime panicked while loading exact library {}: {}", shown,
                                "non-string panic payload"));
  }
}

}  // namespace onnx_core::identity
