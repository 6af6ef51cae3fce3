/*
 * Exercises the byte sources that decoding reads from: a snapshot of an opened file and a buffer
 * in memory. Test data mostly comes from a counting pattern in which a byte's value is its offset,
 * so a wrong position shows up as a wrong value. Reads go through a helper that seeks first, which
 * makes them independent of what ran before. The two sources differ in seeking: the snapshot
 * refuses to pass its recorded length, while the memory source accepts such a position and then
 * reads nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "codec_core/decode.hpp"
#include "codec_core/source.hpp"
#include "codec_test_support.hpp"

namespace {

using namespace codec_core;
using namespace codec_test;

const std::string kOutside = "audio decoder attempted to seek outside the inspected file snapshot";

// Value equals offset for the first 256 bytes; after that the cast wraps back to 0. The sizes used
// here stay at 100 or below.
Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. The streamed error
// text is evaluated only when the check fails.
FileSnapshot open_file(const std::filesystem::path& path) {
  auto s = source::open_snapshot(path, DecodeLimits::unlimited());
  EXPECT_TRUE(s.has_value()) << s.error().fmt();
  return std::move(*s);
}

// Makes a single read and trims the buffer to the count returned, so a short read appears as a
// shorter result: asking for 8 bytes at offset 7 of 10 gives 3.
Bytes read_at(ByteSource& src, std::uint64_t at, std::size_t n) {
  EXPECT_TRUE(src.seek(SeekFrom::start(at)).has_value());
  Bytes out(n);
  auto got = src.read(out);
  EXPECT_TRUE(got.has_value());
  out.resize(*got);
  return out;
}

TEST(CodecSource, OpenRefusesWhatIsNotAReadableRegularFile) {
  ScratchDir dir;
  auto missing = source::open_snapshot(dir / "missing.wav", DecodeLimits::unlimited());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), CodecError::Kind::Io);
  EXPECT_EQ(missing.error().fmt(), "io error: No such file or directory");

  const std::string folder = dir.path().string();
  const CodecError not_regular = CodecError::invalid_input("audio source '" + folder + "' is not a regular file");
  EXPECT_EQ(source::open_snapshot(dir.path(), DecodeLimits::unlimited()).error(), not_regular);
  EXPECT_EQ(decode::decode_file(dir.path(), DecodeLimits::unlimited()).error(), not_regular);
  EXPECT_EQ(not_regular.fmt(), "invalid input: audio source '" + folder + "' is not a regular file");

  // A FIFO without a writer would block a plain open.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(source::open_snapshot(dir / "fifo", DecodeLimits::unlimited()).error().kind(),
            CodecError::Kind::InvalidInput);
}

TEST(CodecSource, ReadsEndAtTheSizeSeenAtOpen) {
  ScratchDir dir;
  write_file(dir / "grow", counting(100));
  FileSnapshot snap = open_file(dir / "grow");
  {
    // The inner scope closes the stream, which flushes the extra 50 bytes before the snapshot is
    // read. The file then holds 150 bytes, but the snapshot must still report 100.
    std::ofstream more(dir / "grow", std::ios::binary | std::ios::app);
    more << std::string(50, 'x');
  }
  EXPECT_EQ(snap.byte_len(), 100u);
  // Larger than the grown file, so bytes read beyond the snapshot's length would show up in the
  // total. The loop runs until a read returns 0, since one read may deliver less than was asked.
  Bytes all(400);
  std::size_t total = 0;
  for (;;) {
    auto got = snap.read(std::span(all).subspan(total));
    ASSERT_TRUE(got.has_value());
    if (*got == 0) break;
    total += *got;
  }
  all.resize(total);
  EXPECT_EQ(all, counting(100));
  const Bytes base = counting(100);
  // Only 10 bytes remain before the recorded length, although the file on disk now has 60 from
  // this offset.
  EXPECT_EQ(read_at(snap, 90, 64), Bytes(base.begin() + 90, base.end()));
}

TEST(CodecSource, SeeksStayInsideTheSnapshot) {
  ScratchDir dir;
  write_file(dir / "f", counting(100));
  FileSnapshot snap = open_file(dir / "f");
  struct Case {
    const char* name;
    std::uint64_t from;
    SeekFrom target;
    std::optional<std::uint64_t> lands;  // none: refused
  };
  // The length itself, 100, is a legal position and 101 is not. From 40, a step of -41 would land
  // on -1, and adding INT64_MAX would overflow a signed 64-bit sum; both are refused like any
  // other target outside the range.
  const Case cases[] = {
      {"start at len", 0, SeekFrom::start(100), 100},
      {"start past len", 0, SeekFrom::start(101), std::nullopt},
      {"end", 0, SeekFrom::end(0), 100},
      {"end back to start", 0, SeekFrom::end(-100), 0},
      {"end before start", 0, SeekFrom::end(-101), std::nullopt},
      {"end past len", 0, SeekFrom::end(1), std::nullopt},
      {"current forward", 40, SeekFrom::current(60), 100},
      {"current past len", 40, SeekFrom::current(61), std::nullopt},
      {"current negative", 40, SeekFrom::current(-41), std::nullopt},
      {"current overflow", 40, SeekFrom::current(INT64_MAX), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the snapshot at a known position, so that a refused seek can be shown to have left it
    // there.
    ASSERT_TRUE(snap.seek(SeekFrom::start(c.from)).has_value());
    auto r = snap.seek(c.target);
    if (c.lands) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, *c.lands);
      EXPECT_EQ(*snap.position(), *c.lands);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().code, std::errc::invalid_argument);
      EXPECT_EQ(r.error().text(), kOutside);
      EXPECT_EQ(*snap.position(), c.from);  // a refused seek does not move
    }
  }
}

TEST(CodecSource, PatchIsLaidOverTheBytesAsTheyAreRead) {
  ScratchDir dir;
  write_file(dir / "f", counting(32));
  FileSnapshot snap = open_file(dir / "f");
  EXPECT_FALSE(snap.patch().has_value());
  // Covers offsets 10 to 13. The values from 0xA0 up can't occur in the 32 counting bytes, so each
  // result shows which bytes came from the patch.
  snap.set_patch(SnapshotPatch{10, {0xA0, 0xA1, 0xA2, 0xA3}});
  struct Case {
    std::uint64_t at;
    std::size_t n;
    Bytes expected;
  };
  const Case cases[] = {
      {8, 8, {8, 9, 0xA0, 0xA1, 0xA2, 0xA3, 14, 15}},
      {12, 4, {0xA2, 0xA3, 14, 15}},  // starts inside: only the last two patch bytes
      {8, 3, {8, 9, 0xA0}},           // ends inside: only the first
      {11, 2, {0xA1, 0xA2}},
      {14, 3, {14, 15, 16}},
      {0, 10, counting(10)},
      {30, 8, {30, 31}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    // The cases jump back and forth over one snapshot, so the patch has to follow the file offset
    // and not the order of reads.
    EXPECT_EQ(read_at(snap, c.at, c.n), c.expected);
  }
  // A read too short to reach the patch leaves it alone.
  EXPECT_EQ(read_at(snap, 9, 1), Bytes{9});
}

TEST(CodecSource, MemorySourceReadsLikeACursor) {
  MemorySource mem(counting(10));
  EXPECT_EQ(mem.byte_len(), 10u);
  EXPECT_EQ(read_at(mem, 7, 8), (Bytes{7, 8, 9}));
  EXPECT_EQ(*mem.seek(SeekFrom::start(50)), 50u);  // past the end is allowed
  EXPECT_EQ(read_at(mem, 50, 4), Bytes{});
  EXPECT_EQ(*mem.seek(SeekFrom::end(-2)), 8u);
  // From 8, a step of -9 would give -1. The refusal must leave the position at 8.
  auto bad = mem.seek(SeekFrom::current(-9));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "invalid seek to a negative or overflowing position");
  EXPECT_EQ(*mem.position(), 8u);

  // Two bytes remain at position 8 and three are wanted, so the exact read fails instead of
  // returning a short count.
  std::array<std::uint8_t, 3> three{};
  auto short_read = read_exact(mem, three);
  ASSERT_FALSE(short_read.has_value());
  EXPECT_EQ(short_read.error().text(), "failed to fill whole buffer");
}

}  // namespace
