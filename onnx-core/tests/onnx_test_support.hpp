/*
 * Gives tests disposable folders, file helpers, a writer for the packed model form and scoped
 * environment changes. Packed data is built in one direction: to_planes reorders the model, then
 * pack_spec cuts the result into zstd frames and puts them behind a header. pack and
 * pack_declaring are shorter ways into pack_spec, the latter letting the header disagree with the
 * payload. Folders and environment values are put back by destructors, so they last as long as
 * their scope.
 */
#pragma once
// Shared helpers of the onnx_core tests: temporary folders, files, a packer
// for the packed model form and the paths of the real runtime and models.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "onnx_core/identity.hpp"

namespace onnx_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
namespace identity = onnx_core::identity;

class TempDir {
 public:
  TempDir() {
    // An empty TMPDIR counts as unset; otherwise the folder would be made directly under the root.
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/onnx-core-test-XXXXXX";
    // mkdtemp replaces the six X characters in the string itself, so the path is taken from templ
    // after the call.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  // The destructor deletes the folder, so it must have a single owner.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // With an error_code, filesystem errors during cleanup are dropped instead of thrown out of
    // the destructor.
    std::error_code ec;
    // Folders made unreadable or foreign by a test are still removable by root.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this test covers opening as well as
  // writing.
  if (!out) throw std::runtime_error("write failed: " + path.string());
}

// The length comes from the view, so zero bytes within the text are written too.
inline void write_file(const fs::path& path, std::string_view text) {
  write_file(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size()));
}

inline Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Plane data of the packed form: plane k holds bytes k, k+s, k+2s, ...; the
// last L - s*(L/s) bytes follow unchanged.
inline Bytes to_planes(std::span<const std::uint8_t> model, std::size_t s) {
  // s must not be zero. With L = 10 and s = 4, d is 2 and the tail starts at 8; with L = 3 and s =
  // 4, d is 0 and the whole model is tail.
  const std::size_t d = model.size() / s;
  Bytes out;
  for (std::size_t k = 0; k < s; ++k) {
    for (std::size_t j = 0; j < d; ++j) out.push_back(model[k + j * s]);
  }
  out.insert(out.end(), model.begin() + static_cast<std::ptrdiff_t>(s * d), model.end());
  return out;
}

inline Bytes zstd_frame(std::span<const std::uint8_t> data) {
  // ZSTD_compressBound gives the worst-case size, so the buffer cannot be too small. It is cut to
  // the real size once the result is known not to be an error code.
  Bytes out(ZSTD_compressBound(data.size()));
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

// The two optional values go into the header as given and leave the payload alone, which is how a
// test makes a header that lies.
struct PackSpec {
  std::uint8_t stride = 1;
  std::size_t frames = 1;
  std::optional<std::uint64_t> declared_len;          // default: the model's length
  std::optional<identity::Digest> declared_digest;    // default: the model's digest
};

// Lays out 46 bytes: 4 magic, 1 version, 1 stride, 8 length, 32 digest. Nothing is checked, so
// tests can write values a reader must refuse.
inline Bytes header(std::uint8_t version, std::uint8_t stride, std::uint64_t length,
                    const identity::Digest& digest) {
  Bytes out = {'Z', 'R', 'V', 'M', version, stride};
  // Low byte first: 1000 is 0x3E8 and is written as E8 03 and six zero bytes.
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
  out.insert(out.end(), digest.begin(), digest.end());
  return out;
}

// A test-only writer of the packed form.
inline Bytes pack_spec(std::span<const std::uint8_t> model, const PackSpec& spec) {
  // The digest covers the model in its original order, not the planes.
  Bytes out = header(1, spec.stride, spec.declared_len.value_or(model.size()),
                     spec.declared_digest.value_or(identity::sha256_digest(model)));
  const Bytes planes = to_planes(model, spec.stride);
  const std::size_t frames = spec.frames == 0 ? 1 : spec.frames;
  // Rounded up so that no bytes are left over: 70001 bytes in 3 frames give a step of 23334 and
  // frames of 23334, 23334 and 23333.
  const std::size_t step = (planes.size() + frames - 1) / frames;
  for (std::size_t f = 0; f < frames; ++f) {
    // Rounding up can use up the bytes early. 5 bytes in 4 frames have step 2, so the last frame
    // would begin at 6; the clamp makes it an empty frame at 5.
    const std::size_t begin = std::min(planes.size(), f * step);
    const std::size_t end = std::min(planes.size(), begin + step);
    const Bytes frame = zstd_frame(std::span(planes).subspan(begin, end - begin));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

inline Bytes pack(std::span<const std::uint8_t> model, std::uint8_t stride = 1,
                  std::size_t frames = 1) {
  PackSpec spec;
  spec.stride = stride;
  spec.frames = frames;
  return pack_spec(model, spec);
}

inline Bytes pack_declaring(std::span<const std::uint8_t> model, std::uint8_t stride,
                            std::optional<std::uint64_t> length,
                            std::optional<identity::Digest> digest) {
  PackSpec spec;
  spec.stride = stride;
  spec.declared_len = length;
  spec.declared_digest = digest;
  return pack_spec(model, spec);
}

// The path is fixed when the tests are built; an empty one counts as no runtime.
inline fs::path runtime_library() { return fs::path(ONNX_TEST_RUNTIME); }
inline bool have_runtime() {
  return !runtime_library().empty() && fs::is_regular_file(runtime_library());
}
inline fs::path models_dir() { return fs::path(ONNX_TEST_MODELS); }
inline bool have_models() {
  return !models_dir().empty() && fs::is_regular_file(models_dir() / "identity_stems.onnx");
}
inline fs::path model(std::string_view name) { return models_dir() / name; }

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since the pointer from getenv need not stay valid after setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    // Unset and empty are kept apart: a variable that was unset is removed again, one that was
    // empty gets its empty value back.
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace onnx_test
