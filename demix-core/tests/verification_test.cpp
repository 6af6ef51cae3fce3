// Model verification: plain and packed files, the verified-model cache and
// its key, cancellation while hashing.

#include "demix_core/verification.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "demix_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using demix_core::SeparationContext;
using demix_core::SeparationError;
using demix_core::SeparationStage;
using demix_core::verification::verify_model;
using demix_test::Recorder;
using onnx_test::Bytes;
using onnx_test::TempDir;
using onnx_test::write_file;

// Bytes big enough for several 64 KiB reads.
Bytes model_bytes(std::uint8_t seed) {
  Bytes b(200000);
  std::uint32_t x = seed;
  for (auto& v : b) {
    x = x * 1664525U + 1013904223U;
    v = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

std::string hex(const Bytes& b) { return onnx_core::identity::hex_lower(onnx_core::identity::sha256_digest(b)); }

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Rewrites the file with other bytes of the same size and puts the old
// modification time back, so only reading the file can tell.
void swap_content_keeping_key(const fs::path& p, const Bytes& other) {
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  write_file(p, other);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

void set_mtime(const fs::path& p, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::string mismatch(const fs::path& p) { return "inference failed: model checksum mismatch: " + p.string(); }

class DemixVerification : public ::testing::Test {
 protected:
  std::string verify(const fs::path& p, const std::string& expected, const SeparationContext& c = {}) {
    auto r = verify_model(p, expected, c);
    return r ? "ok" : r.error().fmt();
  }
  // A context whose first progress report cancels the token.
  static SeparationContext cancelled_by_first_report(sync_core::CancellationToken& token, Recorder& recorder) {
    recorder.on_report = [&token](const demix_core::SeparationProgress&) { token.cancel(); };
    SeparationContext c;
    c.progress = recorder.sink();
    c.cancel = token;
    return c;
  }
  TempDir dir;
};

TEST_F(DemixVerification, PlainModelIsHashedAsStored) {
  const Bytes a = model_bytes(1);
  write_file(dir / "a.onnx", a);
  Recorder recorder;
  SeparationContext c;
  c.progress = recorder.sink();
  EXPECT_EQ(verify(dir / "a.onnx", hex(a), c), "ok");
  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], (demix_core::SeparationProgress{std::nullopt, std::nullopt, 0.22F, SeparationStage::VerifyingModel}));
  EXPECT_EQ(reports[1], (demix_core::SeparationProgress{std::nullopt, std::nullopt, 0.28F, SeparationStage::VerifyingModel}));

  write_file(dir / "b.onnx", model_bytes(2));
  EXPECT_EQ(verify(dir / "b.onnx", hex(a)), mismatch(dir / "b.onnx"));
  EXPECT_EQ(verify(dir / "b.onnx", hex(a).substr(0, 63)), mismatch(dir / "b.onnx"));
  // The path is shown as passed in, not made canonical.
  const fs::path roundabout = dir.path() / "." / "b.onnx";
  EXPECT_EQ(verify(roundabout, hex(a)), mismatch(roundabout));
}

TEST_F(DemixVerification, MissingFilesAndFoldersFailBeforeHashing) {
  EXPECT_EQ(verify(dir / "none.onnx", hex({})),
            "inference failed: model file does not exist: " + (dir / "none.onnx").string());
  EXPECT_EQ(verify(dir.path(), hex({})), "inference failed: model file does not exist: " + dir.path().string());
}

TEST_F(DemixVerification, AnUnchangedFileIsHashedOnce) {
  const Bytes a = model_bytes(3);
  const Bytes b = model_bytes(4);
  const fs::path p = dir / "m.onnx";
  write_file(p, a);
  EXPECT_EQ(verify(p, hex(a)), "ok");
  // Same path, size and time: the key is found and nothing is read, so
  // other content of the same size still passes.
  swap_content_keeping_key(p, b);
  Recorder recorder;
  SeparationContext c;
  c.progress = recorder.sink();
  EXPECT_EQ(verify(p, hex(a), c), "ok");
  EXPECT_EQ(recorder.reports().size(), 2u);
  // Uppercase shares the lowercase entry.
  EXPECT_EQ(verify(p, upper(hex(a))), "ok");
  // A link to the file reaches the same canonical key.
  fs::create_symlink(p, dir / "link.onnx");
  EXPECT_EQ(verify(dir / "link.onnx", hex(a)), "ok");
  // A new modification time makes it hash again, and now the content shows.
  set_mtime(p, 1000000);
  EXPECT_EQ(verify(p, hex(a)), mismatch(p));
  EXPECT_EQ(verify(p, hex(b)), "ok");
}

TEST_F(DemixVerification, EachExpectedDigestIsItsOwnEntry) {
  const Bytes a = model_bytes(5);
  const fs::path p = dir / "m.onnx";
  write_file(p, a);
  EXPECT_EQ(verify(p, hex(a)), "ok");
  EXPECT_EQ(verify(p, hex(model_bytes(6))), mismatch(p));
}

TEST_F(DemixVerification, UppercaseExpectedDigestMatches) {
  const Bytes a = model_bytes(7);
  const fs::path p = dir / "m.onnx";
  write_file(p, a);
  EXPECT_EQ(verify(p, upper(hex(a))), "ok");
  swap_content_keeping_key(p, model_bytes(8));
  EXPECT_EQ(verify(p, hex(a)), "ok");  // the uppercase call cached the lowercase key
}

TEST_F(DemixVerification, CancellingWhileHashingCachesNothing) {
  const Bytes a = model_bytes(9);
  const fs::path p = dir / "m.onnx";
  write_file(p, a);
  sync_core::CancellationToken token;
  Recorder recorder;
  const SeparationContext c = cancelled_by_first_report(token, recorder);
  EXPECT_EQ(verify(p, hex(a), c), "operation cancelled");
  EXPECT_EQ(recorder.reports().size(), 1u);  // stage 2 start only
  // Nothing was cached: other content of the same size is read and refused.
  swap_content_keeping_key(p, model_bytes(10));
  EXPECT_EQ(verify(p, hex(a)), mismatch(p));
}

TEST_F(DemixVerification, CacheHitNeedsNoReading) {
  // On a hit the file is not read, so a token cancelled at the first report
  // does not stop it.
  const Bytes a = model_bytes(11);
  const fs::path p = dir / "m.onnx";
  write_file(p, a);
  ASSERT_EQ(verify(p, hex(a)), "ok");
  sync_core::CancellationToken token;
  Recorder recorder;
  const SeparationContext c = cancelled_by_first_report(token, recorder);
  EXPECT_EQ(verify(p, hex(a), c), "ok");
}

TEST_F(DemixVerification, PackedModelCountsByItsProvenHeaderDigest) {
  const Bytes model = model_bytes(12);
  const std::string expected = hex(model);
  // Every stride and a split payload: one constant serves plain and packed installs.
  write_file(dir / "plain.onnx", model);
  EXPECT_EQ(verify(dir / "plain.onnx", expected), "ok");
  for (const std::uint8_t stride : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{4}}) {
    const fs::path p = dir / ("packed" + std::to_string(stride) + ".onnx");
    write_file(p, onnx_test::pack(model, stride, 2));
    EXPECT_EQ(verify(p, expected), "ok") << int{stride};
    // The packed file's own bytes are not what is compared.
    EXPECT_EQ(verify(p, hex(onnx_test::read_file(p))), mismatch(p)) << int{stride};
  }
}

TEST_F(DemixVerification, PackedModelThatDoesNotProveItsDigestIsRefused) {
  const Bytes model = model_bytes(13);
  const std::string expected = hex(model);
  // A header claiming the expected digest over other bytes.
  const fs::path claim = dir / "claim.onnx";
  write_file(claim, onnx_test::pack_declaring(model_bytes(14), 1, std::nullopt, onnx_core::identity::sha256_digest(model)));
  EXPECT_EQ(verify(claim, expected), mismatch(claim));
  // One payload byte changed.
  Bytes tampered = onnx_test::pack(model, 4);
  tampered[tampered.size() / 2] ^= 0x5a;
  const fs::path t = dir / "tampered.onnx";
  write_file(t, tampered);
  EXPECT_EQ(verify(t, expected), mismatch(t));
  // A header cut short.
  const fs::path cut = dir / "cut.onnx";
  write_file(cut, Bytes(tampered.begin(), tampered.begin() + 45));
  EXPECT_EQ(verify(cut, expected), mismatch(cut));
  // Failures cache nothing: repaired in place, the file passes.
  write_file(t, onnx_test::pack(model, 4));
  set_mtime(t, 2000000);
  EXPECT_EQ(verify(t, expected), "ok");
}

}  // namespace
