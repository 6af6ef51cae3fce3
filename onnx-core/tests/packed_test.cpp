/*
 * Tests reading of the packed model form: a 46-byte header followed by zstd frames that hold the
 * model's bytes sorted into planes. Most cases build a file with the test writer, sometimes damage
 * it, and compare what unpack returns with the model or with an exact error text. The errors also
 * show the order of the checks: header, stride and declared length before decoding, then the
 * decoded length, then the digest. The remaining cases cover the file level, where a model path
 * may lead to a plain file, a packed sibling or packed content under a plain name.
 */
#include "onnx_core/packed.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "onnx_core/identity.hpp"
#include "onnx_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace packed = onnx_core::packed;
using onnx_test::Bytes;
using onnx_test::pack;
using onnx_test::pack_declaring;
using onnx_test::TempDir;
using onnx_test::write_file;

// The i / 5 term keeps the bytes from repeating every 256: sample byte 0 is 0, but byte 256 is 51.
// Data put back at the wrong place is therefore likely to show.
Bytes sample(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 37 + i / 5) & 0xff);
  return b;
}

// A success is turned into text as well, so an unexpected one fails the comparison and shows how
// many bytes came out.
std::string unpack_error(std::span<const std::uint8_t> content) {
  auto r = packed::unpack(content);
  return r ? std::string("unpacked ") + std::to_string(r->size()) + " bytes" : r.error();
}

TEST(OnnxPacked, SiblingAndResolution) {
  // The suffix is appended to the whole name and does not replace the extension.
  EXPECT_EQ(packed::packed_sibling("/m/model.onnx"), fs::path("/m/model.onnx.zrvm"));
  EXPECT_EQ(packed::packed_sibling("model"), fs::path("model.zrvm"));

  TempDir dir;
  const fs::path plain = dir / "model.onnx";
  // The three steps fix the precedence: nothing without a file, the packed sibling when it stands
  // alone, and the plain file as soon as it exists. The contents here are no models, so resolution
  // goes by name.
  EXPECT_EQ(packed::resolve_model_path(plain), std::nullopt);
  write_file(dir / "model.onnx.zrvm", "packed");
  EXPECT_EQ(packed::resolve_model_path(plain), dir / "model.onnx.zrvm");
  write_file(plain, "plain");
  EXPECT_EQ(packed::resolve_model_path(plain), plain);
}

TEST(OnnxPacked, PackedPrefixIsFiveBytes) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    bool packed;
  };
  // Five bytes, the magic and version 1, are enough to count as packed even though the header is
  // incomplete. Another version or a fourth byte at the end of the file is not.
  const Case cases[] = {
      {"v1", std::string("ZRVM\x01", 5), true},
      {"v1-long", std::string("ZRVM\x01\x04rest", 9), true},
      {"v2", std::string("ZRVM\x02\x01", 6), false},
      {"short", "ZRVM", false},
      {"other", "\x08\x07onnx", false},
  };
  for (const Case& c : cases) {
    write_file(dir / c.name, c.content);
    EXPECT_EQ(packed::is_packed_file(dir / c.name), c.packed) << c.name;
  }
  // What cannot be read as a file is simply not packed; there is no error result here.
  EXPECT_FALSE(packed::is_packed_file(dir / "missing"));
  EXPECT_FALSE(packed::is_packed_file(dir.path()));
}

TEST(OnnxPacked, StridesRebuildTheModel) {
  struct Case {
    std::size_t length;
    std::uint8_t stride;
    std::size_t frames;
  };
  // The lengths cover an even split (1000 by 1), tails (1003 by 4 leaves 3), a model that is all
  // tail (3 by 4) and an empty one. 70001 by 2 in 3 frames puts frame borders inside planes, so
  // frames and planes must be handled independently.
  const Case cases[] = {
      {1000, 1, 1}, {1001, 2, 1}, {1003, 4, 1}, {10, 4, 1}, {3, 4, 1},
      {1, 2, 1},    {4096, 4, 4}, {70001, 2, 3}, {0, 1, 1}, {0, 4, 1},
      // Past the scratch the planes are joined through, with odd group counts and a tail.
      {(5u << 19) + 1, 2, 1}, {(3u << 20) + 7, 4, 2}, {(1u << 22) + 4, 4, 1},
  };
  for (const Case& c : cases) {
    const Bytes model = sample(c.length);
    const auto out = packed::unpack(pack(model, c.stride, c.frames));
    // Has to stop here on failure, since the next line dereferences the result. The error is read
    // just when the check fails, which is when there is one.
    ASSERT_TRUE(out.has_value()) << c.length << "/" << int(c.stride) << ": " << out.error();
    EXPECT_EQ(*out, model) << c.length << "/" << int(c.stride);
  }
}

TEST(OnnxPacked, OutputEndingExactlyOnABufferSizeIsComplete) {
  // A model that compresses well ends exactly on one of the decoder's growth steps.
  for (std::size_t length : {65535U, 65536U, 65537U, 131072U, 262144U}) {
    const Bytes model(length, 7);
    // Two frames move the end of the first one to the middle, so finishing a frame must not be
    // taken for the end of the data.
    for (std::size_t frames : {1U, 2U}) {
      const auto out = packed::unpack(pack(model, 1, frames));
      ASSERT_TRUE(out.has_value()) << length << " in " << frames << ": " << out.error();
      EXPECT_EQ(*out, model);
    }
  }
}

TEST(OnnxPacked, PlanesAndTailSitWhereTheLayoutSays) {
  // L = 10, stride 4: d = 2; planes 0,4 / 1,5 / 2,6 / 3,7, then the tail 8, 9.
  Bytes model(10);
  std::iota(model.begin(), model.end(), std::uint8_t{0});
  const Bytes planes = {0, 4, 1, 5, 2, 6, 3, 7, 8, 9};
  // Put together by hand from a written-out plane table, so a mistake shared by to_planes and
  // unpack cannot cancel itself out. The last check then holds to_planes to the same table.
  Bytes file = onnx_test::header(1, 4, 10, onnx_core::identity::sha256_digest(model));
  const Bytes frame = onnx_test::zstd_frame(planes);
  file.insert(file.end(), frame.begin(), frame.end());
  EXPECT_EQ(packed::unpack(file).value(), model);
  EXPECT_EQ(onnx_test::to_planes(model, 4), planes);
}

TEST(OnnxPacked, HeaderFailures) {
  const Bytes model = sample(100);
  Bytes file = pack(model, 2);
  // 45 bytes are one short of a header. With 46 the header is complete and the failure moves on to
  // the payload, which is empty.
  EXPECT_EQ(unpack_error(std::span(file).first(45)), "invalid packed-model header");
  EXPECT_EQ(unpack_error(std::span(file).first(46)), "packed-model zstd decode failed: incomplete frame");
  // The stride sits at offset 5, after the magic and the version at offset 4. The strides that
  // unpack elsewhere in these tests are 1, 2 and 4.
  for (const std::uint8_t stride : {std::uint8_t{0}, std::uint8_t{3}, std::uint8_t{8}}) {
    Bytes bad = file;
    bad[5] = stride;
    EXPECT_EQ(unpack_error(bad), "invalid packed-model stride: " + std::to_string(stride));
  }
  Bytes v2 = file;
  v2[4] = 2;
  EXPECT_EQ(unpack_error(v2), "invalid packed-model header");
  // The damaged variants were copies, so file still holds the valid header here.
  const auto header = packed::read_header(file).value();
  EXPECT_EQ(header.stride, 2);
  EXPECT_EQ(header.decoded_len, 100u);
  EXPECT_EQ(header.sha256_hex(),
            onnx_core::identity::hex_lower(onnx_core::identity::sha256_digest(model)));
}

TEST(OnnxPacked, PayloadFailures) {
  const Bytes model = sample(5000);
  const Bytes file = pack(model, 4);
  EXPECT_EQ(unpack_error(std::span(file).first(file.size() - 3)),
            "packed-model zstd decode failed: incomplete frame");
  Bytes garbage(file.begin(), file.begin() + 46);
  // The bytes after the header do not begin with a zstd frame magic, so the decoder's own error
  // name ends up in the message.
  garbage.insert(garbage.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(unpack_error(garbage), "packed-model zstd decode failed: Unknown frame descriptor");
  // One byte more than the model has. The data decodes without error, so the length comparison has
  // to catch it.
  EXPECT_EQ(unpack_error(pack_declaring(model, 4, 5001, std::nullopt)),
            "packed-model length mismatch: expected 5001, decoded 5000");
  onnx_core::identity::Digest wrong = onnx_core::identity::sha256_digest(model);
  // One flipped bit in the last digest byte. Length and payload are right, so nothing but the hash
  // comparison can fail.
  wrong[31] ^= 1;
  EXPECT_EQ(unpack_error(pack_declaring(model, 4, std::nullopt, wrong)),
            "packed-model SHA-256 verification failed");
}

TEST(OnnxPacked, EveryChangedPayloadByteFails) {
  const Bytes model = sample(300);
  const Bytes file = pack(model, 2, 2);
  // Starts behind the 46 header bytes. Two frames make sure that damage also hits the start of a
  // frame in the middle of the payload.
  for (std::size_t at = 46; at < file.size(); ++at) {
    Bytes bad = file;
    bad[at] ^= 0x40;
    const auto r = packed::unpack(bad);
    ASSERT_FALSE(r.has_value()) << "byte " << at;
    // Which check notices the change depends on where the bit lies: the decoder may reject it, or
    // it may decode to another length or to other bytes. Any of the three errors will do, but no
    // other text.
    const bool known = r.error().rfind("packed-model zstd decode failed: ", 0) == 0 ||
                       r.error().rfind("packed-model length mismatch: ", 0) == 0 ||
                       r.error() == "packed-model SHA-256 verification failed";
    EXPECT_TRUE(known) << "byte " << at << ": " << r.error();
  }
}

TEST(OnnxPacked, DecodingStopsOneBytePastTheDeclaredLength) {
  // 64 MiB of zeros compress to a few KiB; the header claims 16 bytes.
  const Bytes zeros(64u << 20, 0);
  // The digest is right for the zeros, so the length is the one false value in the header.
  Bytes file = onnx_test::header(1, 1, 16, onnx_core::identity::sha256_digest(zeros));
  const Bytes frame = onnx_test::zstd_frame(zeros);
  file.insert(file.end(), frame.begin(), frame.end());
  // 17 rather than 67108864 shows that decoding ends with the first byte too many.
  EXPECT_EQ(unpack_error(file), "packed-model length mismatch: expected 16, decoded 17");
  // The largest length a model may declare is never allocated ahead of the data.
  const std::uint64_t most = packed::max_model_bytes();
  // A length equal to the limit is still accepted, so the error comes from the 100 bytes that were
  // decoded. Stride and digest do not fit them either, but the length is compared first.
  Bytes huge = onnx_test::header(1, 4, most, onnx_core::identity::sha256_digest(zeros));
  const Bytes small = onnx_test::zstd_frame(sample(100));
  huge.insert(huge.end(), small.begin(), small.end());
  EXPECT_EQ(unpack_error(huge), "packed-model length mismatch: expected " + std::to_string(most) + ", decoded 100");
}

TEST(OnnxPacked, LengthsPastTheModelCapAreRefusedBeforeDecoding) {
  // A few KiB that would decode to 64 MiB and keep going if the header were believed.
  const Bytes zeros(64u << 20, 0);
  const Bytes frame = onnx_test::zstd_frame(zeros);
  const std::uint64_t most = packed::max_model_bytes();
  // The limit plus one is the smallest refused value. The last one is the largest 64-bit number,
  // where adding one for an excess byte would wrap to 0.
  for (const std::uint64_t declared : {most + 1, std::uint64_t{1} << 62, ~std::uint64_t{0}}) {
    for (const std::uint8_t stride : {std::uint8_t{1}, std::uint8_t{4}}) {
      Bytes file = onnx_test::header(1, stride, declared, onnx_core::identity::sha256_digest(zeros));
      // Eight frames of 64 MiB would decode to 512 MiB in all. The error names the declared length
      // and no decoded one, so it comes before that work.
      for (int copy = 0; copy < 8; ++copy) file.insert(file.end(), frame.begin(), frame.end());
      EXPECT_EQ(unpack_error(file), "packed-model declares " + std::to_string(declared) + " bytes, more than the " +
                                        std::to_string(most) + " a model may have")
          << declared << "/" << int(stride);
    }
  }
}

TEST(OnnxPacked, EmptyModelFromAnEmptyFrame) {
  // The writer still emits one frame for an empty model, so the payload is a frame without content
  // and not missing.
  EXPECT_EQ(packed::unpack(pack(Bytes{})).value(), Bytes{});
}

TEST(OnnxPacked, ReadModelBytes) {
  TempDir dir;
  const Bytes model = sample(777);
  EXPECT_EQ(packed::read_model_bytes(dir / "none.onnx").error(),
            "ONNX model file was not found: " + (dir / "none.onnx").string());
  // Only the packed sibling exists: it is used and unpacked.
  write_file(dir / "model.onnx.zrvm", pack(model, 4));
  EXPECT_EQ(packed::read_model_bytes(dir / "model.onnx").value(), model);
  // A ".onnx" name holding the packed form is unpacked too.
  write_file(dir / "named.onnx", pack(model, 2));
  // The content decides, not the name: the five-byte prefix marks the file as packed.
  EXPECT_EQ(packed::read_model_bytes(dir / "named.onnx").value(), model);
  // Version 2 is not the packed form: handed on unchanged.
  Bytes v2 = pack(model);
  v2[4] = 2;
  write_file(dir / "v2.onnx", v2);
  EXPECT_EQ(packed::read_model_bytes(dir / "v2.onnx").value(), v2);
  // Three bytes are shorter than the prefix, so the file is handed on as it is.
  write_file(dir / "tiny.onnx", "ZRV");
  EXPECT_EQ(packed::read_model_bytes(dir / "tiny.onnx").value(), onnx_test::bytes_of("ZRV"));
  // The test writer takes any nonzero stride, the reader does not. Once the prefix matches, a bad
  // header is an error and the bytes are not passed on as a plain model.
  write_file(dir / "bad.onnx", pack(model, 3));
  EXPECT_EQ(packed::read_model_bytes(dir / "bad.onnx").error(), "invalid packed-model stride: 3");
}

TEST(OnnxPacked, DigestOfAPackedModelIsItsHeaderDigestOnceProven) {
  TempDir dir;
  const Bytes model = sample(4000);
  const std::string model_hex = onnx_core::identity::hex_lower(onnx_core::identity::sha256_digest(model));
  write_file(dir / "plain.onnx", model);
  write_file(dir / "packed.onnx", pack(model, 4));
  // A result has three forms: an error, success without a digest for a file that is not packed,
  // and success with the hex digest.
  EXPECT_EQ(packed::packed_model_digest(dir / "plain.onnx").value(), std::nullopt);
  // The packed file's own hash differs from the model's; its header carries the model's.
  EXPECT_NE(onnx_core::identity::sha256_file(dir / "packed.onnx").value(), model_hex);
  EXPECT_EQ(packed::packed_model_digest(dir / "packed.onnx").value(), model_hex);
  // A header digest the bytes do not hash to is never reported.
  onnx_core::identity::Digest other{};
  other[0] = 1;
  write_file(dir / "lying.onnx", pack_declaring(model, 4, std::nullopt, other));
  EXPECT_EQ(packed::packed_model_digest(dir / "lying.onnx").error(),
            "packed-model SHA-256 verification failed");
  // A missing file is an error here and not "not packed", unlike in is_packed_file.
  EXPECT_EQ(packed::packed_model_digest(dir / "missing.onnx").error(),
            "failed to read ONNX model " + (dir / "missing.onnx").string() +
                ": No such file or directory");
}

}  // namespace
