/*
 * Exercises the font search in layers: the signature check, Brotli unpacking, loading one
 * candidate, and the walk over folders. No real font is involved; small helpers fabricate a byte
 * buffer with a font tag, compress it and write it into a temporary tree that the fixture creates
 * before a test and removes after it. The filesystem tests then call `load_candidate` on one path
 * or `locate` on a whole search and compare the path or bytes that come back. Modes, symbolic
 * links and ownership are set on real files, so the tests need a POSIX system.
 */
#include "arvel_kit/cjk_font.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace arvel_kit::cjk_font {
namespace {

namespace fs = std::filesystem;

// `size` must be at least the tag's length, as the copy does not check it. Even the 11-byte case
// has room for its 4-byte tag.
std::vector<std::uint8_t> fake_font(std::string_view tag = "OTTO", std::size_t size = 64) {
  std::vector<std::uint8_t> d(size, 0x11);
  std::copy(tag.begin(), tag.end(), d.begin());
  return d;
}

std::vector<std::uint8_t> brotli(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(in.size()));
  // `n` goes in as the buffer's capacity and comes back as the number of bytes written, so the
  // vector has to be cut to it afterwards.
  std::size_t n = out.size();
  EXPECT_EQ(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(), in.data(), &n, out.data()),
            BROTLI_TRUE);
  out.resize(n);
  return out;
}

// Creates missing parent folders, so tests can name deep paths directly. The stream closes on
// return, which puts the bytes in the file before the caller reads it.
void write(const fs::path& p, std::span<const std::uint8_t> bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "arvel-cjk-XXXXXX").string();
    // `mkdtemp` replaces the X's in place, so the template must be a writable string and `root_`
    // may be set only after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The `error_code` overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(root_, ec);
  }
  SearchOptions search_from(const fs::path& dir) const {
    SearchOptions o;
    o.dirs = {dir};
    return o;
  }
  fs::path root_;
};

TEST(CjkSignature, AcceptsTheFourFontSignaturesOfUsableLength) {
  struct Case {
    std::vector<std::uint8_t> data;
    bool font;
  };
  // The binary tag is given an explicit length of 4: it starts with a zero byte, so a plain C
  // string would end up empty. The two "OTTO" cases of 12 and 11 bytes pin the minimum length from
  // both sides.
  const Case cases[] = {
      {fake_font("OTTO"), true},
      {fake_font("true"), true},
      {fake_font("ttcf"), true},
      {fake_font(std::string_view("\x00\x01\x00\x00", 4)), true},
      {fake_font("OTTO", 12), true},
      {fake_font("OTTO", 11), false},  // too short to hold a table directory
      {fake_font("wOF2"), false},
      {fake_font("<htm"), false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sfnt(c.data), c.font) << c.data.size();
}

TEST(CjkBrotli, UnpacksWithinTheCapAndFailsCleanlyBeyondIt) {
  const std::vector<std::uint8_t> zeros(std::size_t{4} << 20, 0);
  const auto packed = brotli(zeros);
  ASSERT_LT(packed.size(), 4096u) << "a bomb: tiny input, large output";
  // On failure `value_or` yields an empty vector, so the size comparison fails instead of reading
  // an empty optional. The cap is inclusive: exactly 4 MiB unpacks, while a cap one byte lower is
  // refused.
  EXPECT_EQ(unpack_brotli(packed, zeros.size()).value_or(std::vector<std::uint8_t>{}).size(), zeros.size());
  EXPECT_FALSE(unpack_brotli(packed, zeros.size() - 1));
  EXPECT_FALSE(unpack_brotli(std::span(packed).first(packed.size() / 2), zeros.size())) << "truncated stream";
  const std::string text = "plain text, not a brotli stream at all";
  EXPECT_FALSE(unpack_brotli({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 1 << 20));
}

TEST_F(TempTree, FindsThePackedFontOneLevelAboveTheProgramBeforeThePlainOne) {
  const fs::path bin = root_ / "opt/x/usr/bin";
  fs::create_directories(bin);
  // The packed font starts with "OTTO" and the plain one with "true", so the data comparison at
  // the end shows which file was read and that it was unpacked.
  const auto font = fake_font("OTTO", 4096);
  write(root_ / "opt/x/usr/share/kestrune/fonts/NotoSansCJKsc-Regular.otf.br", brotli(font));
  write(root_ / "opt/x/usr/share/kestrune/fonts/NotoSansCJKsc-Regular.otf", fake_font("true"));
  auto found = locate(search_from(bin));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, root_ / "opt/x/usr/share/kestrune/fonts/NotoSansCJKsc-Regular.otf.br");
  EXPECT_EQ(found->data, font);
}

TEST_F(TempTree, BadCandidatesAreSkippedAndTheSearchGoesOn) {
  const fs::path bin = root_ / "a/b";
  fs::create_directories(bin);
  // Well over the 12-byte minimum and starting with "this", so the plain file can be turned down
  // for its signature but not for its length.
  const std::string text = "this is text, not a font, though long enough";
  write(bin / "share/kestrune/fonts/NotoSansCJKsc-Regular.otf.br",
        std::vector<std::uint8_t>(text.begin(), text.end()));  // not a brotli stream
  write(bin / "share/kestrune/fonts/NotoSansCJKsc-Regular.otf", std::vector<std::uint8_t>(text.begin(), text.end()));
  write(bin / "Resources/fonts/NotoSansCJKsc-Regular.otf.br", brotli(std::vector<std::uint8_t>(64, 'x')));  // no font
  fs::create_directories(bin / "resources/fonts/NotoSansCJKsc-Regular.otf");  // a folder, not a file
  write(bin / "fonts/NotoSansCJKsc-Regular.otf", fake_font("ttcf"));
  auto found = locate(search_from(bin));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, bin / "fonts/NotoSansCJKsc-Regular.otf");
}

TEST_F(TempTree, ABrotliBombOrAnOversizedFileFailsCleanly) {
  const fs::path bin = root_ / "bin";
  Limits small;
  small.max_unpacked_bytes = 1 << 20;
  small.max_file_bytes = 1 << 20;
  // One byte over 1 MiB, so it breaks both small limits. The packed file itself is tiny, which
  // leaves the unpacked cap as the limit that stops it; the plain file meets the file size cap.
  auto bomb = fake_font("OTTO", (std::size_t{1} << 20) + 1);
  write(bin / "fonts/NotoSansCJKsc-Regular.otf.br", brotli(bomb));
  write(bin / "fonts/NotoSansCJKsc-Regular.otf", bomb);
  EXPECT_FALSE(load_candidate(bin / "fonts/NotoSansCJKsc-Regular.otf.br", small));
  EXPECT_FALSE(load_candidate(bin / "fonts/NotoSansCJKsc-Regular.otf", small));
  EXPECT_TRUE(load_candidate(bin / "fonts/NotoSansCJKsc-Regular.otf.br"));  // the default caps hold it
  // The default unpacked cap stops a stream of zeros just past it.
  write(bin / "fonts/bomb.otf.br", brotli(std::vector<std::uint8_t>(Limits{}.max_unpacked_bytes + 1, 0)));
  EXPECT_FALSE(load_candidate(bin / "fonts/bomb.otf.br"));
}

TEST_F(TempTree, SearchesTheFolderAndFiveAncestorsOnly) {
  // Starting at l6, the five ancestors are l5, l4, l3, l2 and l1; `root_` would be the sixth.
  const fs::path bin = root_ / "l1/l2/l3/l4/l5/l6";
  fs::create_directories(bin);
  // Five levels up is searched, six is not.
  write(root_ / "l1/fonts/NotoSansCJKsc-Regular.otf", fake_font());
  auto found = locate(search_from(bin));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, root_ / "l1/fonts/NotoSansCJKsc-Regular.otf");
  // The font in l1 has to go first, or it would still be found and hide whether `root_` is
  // searched.
  fs::remove_all(root_ / "l1/fonts");
  write(root_ / "fonts/NotoSansCJKsc-Regular.otf", fake_font());
  EXPECT_FALSE(locate(search_from(bin)));
  const auto files = candidate_files(search_from(bin));
  // Six folders, four subfolders in each, and a packed and a plain name in each of those: 48
  // paths, nearest folder first.
  EXPECT_EQ(files.size(), 6u * 4u * 2u);
  EXPECT_EQ(files.front(), bin / "share/kestrune/fonts/NotoSansCJKsc-Regular.otf.br");
  EXPECT_EQ(files.back(), root_ / "l1/fonts/NotoSansCJKsc-Regular.otf");
}

TEST_F(TempTree, SameModuleAndExecutableFolderIsListedOnce) {
  // This folder is never created, so the comparison has to work for paths that do not exist on
  // disk.
  std::vector<fs::path> dirs = {root_ / "bin"};
  EXPECT_TRUE(already_listed(dirs, root_ / "bin/"));
  EXPECT_TRUE(already_listed(dirs, root_ / "bin/."));
  EXPECT_FALSE(already_listed(dirs, root_ / "lib"));
  const auto d = default_search();
  ASSERT_FALSE(d.dirs.empty());
  EXPECT_EQ(d.dirs.size(), 1u) << "a test program holds the kit itself";
  EXPECT_EQ(d.system_files.size(), 2u);
}

TEST_F(TempTree, FontsInFoldersOthersCanWriteOrOwnAreSkipped) {
  const fs::path bin = root_ / "bin";
  const fs::path font = bin / "fonts/NotoSansCJKsc-Regular.otf";
  write(font, fake_font());
  // Baseline: the font loads before any mode is changed. Each later step alters one mode and puts
  // it back, so a refusal has a single cause.
  ASSERT_TRUE(load_candidate(font));
  ::chmod((bin / "fonts").c_str(), 0777);
  EXPECT_FALSE(load_candidate(font)) << "a folder anyone can write to";
  ::chmod((bin / "fonts").c_str(), 0755);
  ::chmod(font.c_str(), 0666);
  EXPECT_FALSE(load_candidate(font)) << "a file anyone can write to";
  ::chmod(font.c_str(), 0644);
  ::chmod(bin.c_str(), 01777);
  EXPECT_TRUE(load_candidate(font)) << "a sticky shared folder above our own folder is fine";
  ::chmod(bin.c_str(), 0755);
  // A symbolic link is judged by where it leads.
  fs::create_directories(root_ / "open");
  write(root_ / "open/real.otf", fake_font());
  ::chmod((root_ / "open").c_str(), 0777);
  // The link sits in a folder that is back at 0755, so the refusal must come from the open folder
  // holding its target.
  fs::create_symlink(root_ / "open/real.otf", bin / "fonts/link.otf");
  EXPECT_FALSE(load_candidate(bin / "fonts/link.otf"));
  // Giving a folder to another user normally takes root, so other users skip this part. It stays
  // last because the ownership is not restored.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((bin / "fonts").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(load_candidate(font)) << "a folder of another user";
  }
}

TEST(CjkFace, CollectionFaceFollowsTheLanguage) {
  auto ttc = fake_font("ttcf");
  // Bytes 8 to 11 of a collection header hold the face count, high byte first: five faces here,
  // numbered 0 to 4.
  ttc[8] = 0, ttc[9] = 0, ttc[10] = 0, ttc[11] = 5;
  struct Case {
    std::uint8_t language;
    int face;
  };
  const Case cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 0}, {4, 1}, {5, 0}, {9, 0}};
  for (const auto& c : cases) EXPECT_EQ(face_index(ttc, c.language), c.face) << int{c.language};
  // With two faces the valid indexes are 0 and 1. Language 1 maps to face 2, so the answer falls
  // back to 0.
  ttc[11] = 2;
  EXPECT_EQ(face_index(ttc, 1), 0) << "a collection without that face";
  EXPECT_EQ(face_index(fake_font("OTTO"), 1), 0) << "a single font";
}

}  // namespace
}  // namespace arvel_kit::cjk_font
