/*
 * Checks how a runtime library is measured into a RuntimeExpectation (canonical path, byte count,
 * lowercase SHA-256) and how verify later compares the file with it. Cases that touch files work
 * in a TempDir of their own, so the cases share nothing but the digest constants. Those constants
 * hold sha256_file, measure and verify to the same known values. Failures are compared by their
 * full text, so rewording a message means changing it here as well.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "onnx_core/identity.hpp"
#include "onnx_core/runtime.hpp"
#include "onnx_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using onnx_core::ModelRuntimeError;
using onnx_core::RuntimeExpectation;
using onnx_test::TempDir;
using onnx_test::write_file;

// Digests of the contents "abc", "abd" and the empty file. The first two have equal length, which
// lets a test change the bytes without changing the size.
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kAbd = "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9";
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(OnnxExpectation, ErrorTexts) {
  EXPECT_EQ(ModelRuntimeError::unavailable("x").fmt(), "model runtime unavailable: x");
  EXPECT_EQ(ModelRuntimeError::io(std::error_code(ENOENT, std::system_category())).fmt(),
            "model runtime io error: No such file or directory");
  // A zero error code still gives kind Io: the kind follows from the factory called, not from the
  // code.
  EXPECT_EQ(ModelRuntimeError::io({}).kind(), ModelRuntimeError::Kind::Io);
}

TEST(OnnxExpectation, Sha256OfFiles) {
  TempDir dir;
  write_file(dir / "abc", "abc");
  write_file(dir / "empty", "");
  // Larger than one 64 KiB read and not a multiple of it.
  onnx_test::Bytes big(200'003);
  // 200003 bytes are three full 64 KiB reads (196608) plus 3395 bytes, so losing the short last
  // read would change the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + 3);
  write_file(dir / "big", big);
  EXPECT_EQ(onnx_core::identity::sha256_file(dir / "abc").value(), kAbc);
  EXPECT_EQ(onnx_core::identity::sha256_file(dir / "empty").value(), kEmpty);
  // The same bytes hashed in memory are the reference for hashing in pieces.
  EXPECT_EQ(onnx_core::identity::sha256_file(dir / "big").value(),
            onnx_core::identity::hex_lower(onnx_core::identity::sha256_digest(big)));
  EXPECT_EQ(onnx_core::identity::sha256_file(dir / "missing").error().value(), ENOENT);
  EXPECT_EQ(onnx_core::identity::sha256_file(dir.path()).error().value(), EISDIR);
}

TEST(OnnxExpectation, MeasureResolvesLinksAndCountsBytes) {
  TempDir dir;
  write_file(dir / "lib/libonnxruntime.so.1.26.0", "abc");
  fs::create_symlink(dir / "lib/libonnxruntime.so.1.26.0", dir / "link.so");
  const auto e = RuntimeExpectation::measure(dir / "link.so").value();
  // The temporary folder may itself lie behind a link, so the expected path is made canonical too.
  EXPECT_EQ(e.path, fs::canonical(dir / "lib/libonnxruntime.so.1.26.0"));
  EXPECT_EQ(e.bytes, 3u);
  EXPECT_EQ(e.sha256, kAbc);
}

TEST(OnnxExpectation, MeasureFailures) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  write_file(dir / "zero.so", "");
  EXPECT_EQ(RuntimeExpectation::measure(dir / "missing.so").error().fmt(),
            "model runtime unavailable: exact ONNX Runtime library " + (dir / "missing.so").string() +
                " cannot be resolved: No such file or directory");
  // A folder is reported by its canonical path, without the trailing dot, while the unresolved
  // name above is reported as given.
  EXPECT_EQ(RuntimeExpectation::measure(dir / "folder/.").error().fmt(),
            "model runtime unavailable: exact ONNX Runtime library is not a file: " +
                fs::canonical(dir / "folder").string());
  // An empty file has a valid digest, so it is the zero size that is refused here.
  EXPECT_EQ(RuntimeExpectation::measure(dir / "zero.so").error().fmt(),
            "model runtime unavailable: exact ONNX Runtime expectation needs nonzero bytes and "
            "lowercase SHA-256");
}

TEST(OnnxExpectation, VerifyNoticesAnyChange) {
  TempDir dir;
  const fs::path lib = dir / "libonnxruntime.so";
  write_file(lib, "abc");
  const auto e = RuntimeExpectation::measure(lib).value();
  EXPECT_TRUE(RuntimeExpectation::verify(e).has_value());

  write_file(lib, "abd");  // same size, other bytes
  const std::string at = fs::canonical(lib).string();
  EXPECT_EQ(RuntimeExpectation::verify(e).error().fmt(),
            "model runtime unavailable: exact ONNX Runtime integrity failed at " + at +
                ": expected 3 bytes/" + kAbc + ", actual 3 bytes/" + kAbd);
  write_file(lib, "");
  EXPECT_EQ(RuntimeExpectation::verify(e).error().fmt(),
            "model runtime unavailable: exact ONNX Runtime integrity failed at " + at +
                ": expected 3 bytes/" + kAbc + ", actual 0 bytes/" + kEmpty);
  fs::remove(lib);
  // A file gone since it was measured is an Io error, whereas measure reports a missing path as
  // unavailable.
  const auto gone = RuntimeExpectation::verify(e).error();
  EXPECT_EQ(gone.kind(), ModelRuntimeError::Kind::Io);
  EXPECT_EQ(gone.fmt(), "model runtime io error: No such file or directory");
}

}  // namespace
