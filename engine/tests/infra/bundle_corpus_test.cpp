// Bundles made by other tools, and hostile ones: each opens or fails with its
// own sentence, in the reader's order of checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../support/temp_folder.hpp"
#include "bundle_support.hpp"
#include "engine/infra/bundle/read.hpp"
#include "engine/infra/bundle/write.hpp"

namespace fs = std::filesystem;
using namespace engine::infra::bundle;
using namespace bundle_support;

namespace {

std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The parts of a saved song bundle, to put together again in other ways.
struct Parts {
  // manifest and project hold the JSON text as saved, source and drums the raw audio bytes, and
  // parsed the same manifest as a struct, so that a variant can be edited by field and written out
  // again.
  std::string manifest;
  std::string project;
  std::string source;
  std::string drums;
  TamborixBundleManifest parsed;
};

// Saves one real bundle per test and takes it apart, so a test can rebuild it with one detail
// changed. The usual path is entries(), an edit, raw_zip, then open_error, which writes the
// archive and returns the reader's sentence.
class BundleCorpusTest : public temp_folder::Fixture {
 protected:
  BundleCorpusTest() : Fixture("bundle-corpus") {}

  // The base SetUp must run first, before dir_ is used. The bundle comes from the real writer, so
  // its sizes and digests agree until a test alters them. A failed ASSERT ends SetUp early, and
  // gtest then skips the test body.
  void SetUp() override {
    Fixture::SetUp();
    const fs::path src = dir_ / "song.wav";
    ASSERT_TRUE(codec_core::encode::write_wav_file(src, tone(8000, true)));
    auto saved = save_portable_project((dir_ / "song.tmbx").string(), audio_document(src, {"drums"}),
                                       {{stem("drums")}, SourceFile{src.string()}});
    ASSERT_TRUE(saved) << saved.error();
    good_ = saved->path;
    auto archive = open_bundle_archive(good_);
    ASSERT_TRUE(archive);
    parts_.manifest = text_of(*read_bundle_entry(*archive, "manifest.json", kJsonLimit));
    parts_.project = text_of(*read_bundle_entry(*archive, "project.json", kJsonLimit));
    parts_.parsed = saved->manifest;
    parts_.source = text_of(*read_verified_asset(good_, *saved->manifest.source));
    parts_.drums = text_of(*read_verified_asset(good_, saved->manifest.stems.at("drums")));
  }

  // Tests edit these by position: 0 is the manifest, 1 the project document, 2 the source audio, 3
  // the drums stem. Method 8 is deflate; the audio keeps the default, since the reader refuses
  // compressed audio.
  std::vector<RawEntry> entries() const {
    return {{"manifest.json", parts_.manifest, 8},
            {"project.json", parts_.project, 8},
            {"assets/source.wav", parts_.source},
            {"assets/stems/drums.wav", parts_.drums}};
  }
  // The manifest again, for a changed document and perhaps changed assets.
  std::string manifest_for(const std::string& project,
                           void (*change)(TamborixBundleManifest&) = [](TamborixBundleManifest&) {}) const {
    // Size and digest are recomputed for the given document, so the reader gets past those two
    // checks and reaches the rule under test. change runs last and may override them.
    TamborixBundleManifest m = parts_.parsed;
    m.projectSizeBytes = project.size();
    m.projectSha256 = sha256_hex(project);
    change(m);
    return m.to_json();
  }
  // The saved document's text with one piece replaced.
  std::string project_with(std::string_view from, std::string_view to) const { return replaced(parts_.project, from, to); }
  static std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // Only the first match is replaced. If the piece is absent the test fails here, because the
    // unchanged copy would otherwise go on without showing why.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
  // Returns "ok" when the bundle opens, else the error text. Each call overwrites the same
  // case.tmbx, a name that turns up in one of the expected sentences.
  std::string open_error(const std::string& bytes) {
    const fs::path p = dir_ / "case.tmbx";
    write_file(p, bytes);
    auto r = open_project_file(p.string());
    return r ? std::string("ok") : r.error();
  }
  int run(const std::string& command) { return std::system(("cd '" + dir_.string() + "' && " + command).c_str()); }

  std::string good_;
  Parts parts_;
};

// The unedited parts have to open; otherwise a refusal in the hostile cases could come from
// raw_zip and not from the edit.
TEST_F(BundleCorpusTest, OurOwnArchiveReadsBack) { EXPECT_EQ(open_error(raw_zip(entries())), "ok"); }

TEST_F(BundleCorpusTest, HostileBundles) {
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    std::string error;
  };
  std::vector<Case> cases;
  const auto with = [&](auto change) {
    auto e = entries();
    change(e);
    return e;
  };
  // Four good entries and five more make 9, one over the limit.
  cases.push_back({"nine entries", with([](auto& e) {
                     for (int i = 0; i < 5; ++i) e.push_back({"n" + std::to_string(i), "x"});
                   }),
                   "The project bundle has too many entries (9; maximum 8)."});
  for (const std::string& name : std::vector<std::string>{"../x", "/abs", "a//b", "d/"})
    cases.push_back({"unsafe name", with([&](auto& e) { e.push_back({name, "x"}); }),
                     "Project bundle contains unsafe entry path '" + name + "'."});
  // Names are shown escaped and cut to a sane length.
  const std::pair<std::string, std::string> shown_names[] = {
      {std::string("a\0b", 3), "a\\x00b"},
      {"a\\b", "a\\\\b"},
      {std::string(256, 'n'), std::string(80, 'n') + "\u2026"},
      {std::string(65535, 'n'), std::string(80, 'n') + "\u2026"},
      {"../caf\x82", "../caf\\x82"},  // CP437, not UTF-8
  };
  for (const auto& [name, text] : shown_names)
    cases.push_back({"unsafe name", with([&](auto& e) { e.push_back({name, "x"}); }),
                     "Project bundle contains unsafe entry path '" + text + "'."});
  // A name that is not UTF-8 can still be a well-formed path. This one passes the path rule and is
  // refused later because the manifest does not mention it, with its odd bytes escaped.
  cases.push_back({"CP437 name", with([](auto& e) { e.push_back({"notes \x82t\xe9.txt", "x"}); }),
                   "Project bundle contains unreferenced entries: notes \\x82t\\xE9.txt"});
  // Octal 0120000 marks a symbolic link in Unix mode bits, and 0040000 in the next case a
  // directory.
  cases.push_back({"symlink", with([](auto& e) { e[2].unix_mode = 0120777; }),
                   "Project bundle entry 'assets/source.wav' is not a regular file."});
  cases.push_back({"directory", with([](auto& e) { e.push_back({"assets", "", 0, std::nullopt, 040755}); }),
                   "Project bundle entry 'assets' is not a regular file."});
  // One byte over 1 GiB, and only the header says so: the declared size is enough for a refusal,
  // without that much data.
  cases.push_back({"over 1 GiB declared", with([](auto& e) { e[3].declared_size = 0x40000001; }),
                   "Project bundle entry 'assets/stems/drums.wav' exceeds the asset size limit."});
  cases.push_back({"duplicate path", with([](auto& e) { e.push_back(e[1]); }),
                   "Project bundle contains duplicate entry 'project.json'."});
  cases.push_back({"manifest missing", with([](auto& e) { e.erase(e.begin()); }),
                   "Project bundle entry 'manifest.json' is missing: No such file"});
  // Position 1 is just after the opening brace, so product now stands in the manifest twice. The
  // parser's own wording follows the prefix checked here.
  cases.push_back({"manifest duplicate key", with([](auto& e) { e[0].data.insert(1, "\"product\": \"tamborix\",\n"); }),
                   "Invalid project bundle manifest: "});
  cases.push_back({"manifest trailing text", with([](auto& e) { e[0].data += " {}"; }), "Invalid project bundle manifest: "});
  cases.push_back({"asset missing", with([](auto& e) { e.erase(e.begin() + 3); }),
                   "Project bundle asset 'assets/stems/drums.wav' is missing."});
  cases.push_back({"size one short", with([](auto& e) { e[3].data.pop_back(); }),
                   "Project bundle asset 'assets/stems/drums.wav' declares " + std::to_string(parts_.drums.size()) +
                       " bytes but contains " + std::to_string(parts_.drums.size() - 1) + "."});
  cases.push_back({"two extra entries", with([](auto& e) {
                     e.push_back({"notes.txt", "x"});
                     e.push_back({"extra.txt", "y"});
                   }),
                   "Project bundle contains unreferenced entries: extra.txt, notes.txt"});
  cases.push_back({"project size lies", with([](auto& e) { e[1].declared_size = 3; }),
                   "The embedded project document size does not match its manifest."});
  // Flipping one bit keeps the length, so the size check passes and the digest has to catch it.
  cases.push_back({"edited project", with([](auto& e) { e[1].data[5] ^= 1; }),
                   "The embedded project document failed SHA-256 verification."});
  cases.push_back({"deflated audio", with([](auto& e) { e[2].method = 8; }),
                   "Project audio asset 'assets/source.wav' must be stored without ZIP compression."});
  cases.push_back({"edited audio", with([](auto& e) { e[3].data[100] ^= 1; }),
                   "Project asset 'assets/stems/drums.wav' failed SHA-256 verification."});
  // A deflated document that expands far past what its headers say.
  cases.push_back({"bomb", with([&](auto& e) {
                     // The header's size equals the one in the manifest, which gets the entry past
                     // the size comparison; the fifty million spaces show up only while it is
                     // being expanded.
                     e[1].data = std::string(50'000'000, ' ');
                     e[1].declared_size = static_cast<std::uint32_t>(parts_.project.size());
                   }),
                   "Project bundle entry 'project.json' has an invalid expanded size."});
  const std::string external = project_with("\"sourcePath\": null", "\"sourcePath\": \"/x.wav\"");
  cases.push_back({"external path", with([&](auto& e) {
                     e[1].data = external;
                     e[0].data = manifest_for(external);
                   }),
                   "Portable Tamborix projects must not contain external source paths."});
  // The document now says schema 1 while manifest_for leaves the manifest at 2.
  const std::string schema_1 = project_with("\"schemaVersion\": 2", "\"schemaVersion\": 1");
  cases.push_back({"schema differs from the manifest", with([&](auto& e) {
                     e[1].data = schema_1;
                     e[0].data = manifest_for(schema_1);
                   }),
                   "The project schema version does not match the bundle manifest."});
  // The entry and its manifest record go together, so nothing is missing or unreferenced; the
  // refusal comes from the document, which still expects source audio.
  cases.push_back({"no source asset for audio", with([&](auto& e) {
                     e.erase(e.begin() + 2);
                     e[0].data = manifest_for(parts_.project, [](auto& m) { m.source.reset(); });
                   }),
                   "The portable project is missing its original source audio."});
  // Again archive and manifest agree that there is no drums stem, and only the mixer state in the
  // document still lists one.
  cases.push_back({"stems differ from the mixer", with([&](auto& e) {
                     e.pop_back();
                     e[0].data = manifest_for(parts_.project, [](auto& m) { m.stems.clear(); });
                   }),
                   "The embedded separated stems do not match the saved mixer state."});

  // Where several rules are broken, the reader's order decides.
  cases.push_back({"entry count before any entry", with([](auto& e) {
                     for (int i = 0; i < 5; ++i) e.push_back({"../n" + std::to_string(i), "x", 0, 0x7FFFFFFF, 0120777});
                   }),
                   "The project bundle has too many entries (9; maximum 8)."});
  // Together with the next case this shows the order within one entry: path, then mode, then size.
  cases.push_back({"path before mode", with([](auto& e) { e.push_back({"../x", "x", 0, std::nullopt, 0120777}); }),
                   "Project bundle contains unsafe entry path '../x'."});
  cases.push_back({"mode before size", with([](auto& e) { e.push_back({"x", "x", 0, 0x40000001, 0120777}); }),
                   "Project bundle entry 'x' is not a regular file."});
  // Three entries of exactly 1 GiB declared, after the two documents.
  cases.push_back({"total beyond 3 GiB", with([](auto& e) {
                     // 0x40000000 is exactly 1 GiB and passes the limit for one entry. Three of
                     // them make 3 GiB, and the two small documents push the sum over.
                     e[2].declared_size = 0x40000000;
                     e[3].declared_size = 0x40000000;
                     e.push_back({"x", "x", 0, 0x40000000});
                   }),
                   "The project bundle expands beyond the safe total size limit."});
  cases.push_back({"size before duplicate", with([](auto& e) { e.push_back({"project.json", "x", 0, 0x40000001}); }),
                   "Project bundle entry 'project.json' exceeds the asset size limit."});
  cases.push_back({"missing asset before unreferenced entries", with([](auto& e) {
                     e.erase(e.begin() + 3);
                     e.push_back({"notes.txt", "x"});
                   }),
                   "Project bundle asset 'assets/stems/drums.wav' is missing."});
  cases.push_back({"unreferenced entries before the document's size", with([](auto& e) {
                     e[1].declared_size = 3;
                     e.push_back({"notes.txt", "x"});
                   }),
                   "Project bundle contains unreferenced entries: notes.txt"});
  // This document names an outside path and lacks its audio too; the path rule is met first.
  cases.push_back({"external path before the embedded audio", with([&](auto& e) {
                     e.erase(e.begin() + 2);
                     e[1].data = external;
                     e[0].data = manifest_for(external, [](auto& m) { m.source.reset(); });
                   }),
                   "Portable Tamborix projects must not contain external source paths."});
  cases.push_back({"stored check before the digest", with([](auto& e) {
                     // The flipped bit below would fail the digest if the reader got that far.
                     e[2].method = 8;
                     e[2].data[100] ^= 1;
                   }),
                   "Project audio asset 'assets/source.wav' must be stored without ZIP compression."});

  for (const Case& c : cases) {
    const std::string got = open_error(raw_zip(c.entries));
    // Compared by prefix, because some expected texts stop where the parser's own wording begins.
    EXPECT_TRUE(got.starts_with(c.error)) << c.what << ": " << ::testing::PrintToString(got) << " wanted " << ::testing::PrintToString(c.error);
  }
  // The first four bytes are a local file header's signature, so the file begins like a ZIP but
  // has no directory.
  EXPECT_TRUE(open_error("PK\x03\x04 and then nothing").starts_with("Invalid Tamborix project bundle 'case.tmbx': "));

  // A first-schema document may still name its source file.
  const std::string legacy = replaced(external, "\"schemaVersion\": 2", "\"schemaVersion\": 1");
  // Built on external, so it carries the path that schema 2 refuses. Schema 1 may have it,
  // provided the manifest says 1 as well; otherwise the mismatch rule would fire.
  auto e = entries();
  e[1].data = legacy;
  e[0].data = manifest_for(legacy, [](auto& m) { m.projectSchemaVersion = 1; });
  EXPECT_EQ(open_error(raw_zip(e)), "ok");
}

TEST_F(BundleCorpusTest, ZstdEntriesOpenAndTheirCrcIsChecked) {
  auto e = entries();
  // ZIP method 93 is Zstandard. Both documents use it; the audio stays stored.
  e[0].method = 93;
  e[1].method = 93;
  EXPECT_EQ(open_error(raw_zip(e)), "ok");
  std::string bytes = raw_zip(e);
  // Flip the CRC of project.json in both headers: local first, then central.
  for (std::size_t at = 0; (at = bytes.find("project.json", at)) != std::string::npos; at += 12) {
    // The nearest PK before the name opens its header. The byte after PK is 01 in a central
    // header, where the CRC starts at offset 16, and 03 in a local one, where it starts at 14.
    // Flipping both keeps the headers in agreement, so only the data contradicts them.
    const std::size_t header = bytes.rfind(std::string("PK"), at);
    const std::size_t crc = header + (bytes[header + 2] == '\x01' ? 16 : 14);
    bytes[crc] = static_cast<char>(bytes[crc] ^ 1);
  }
  EXPECT_EQ(open_error(bytes), "Project bundle entry 'project.json' could not be read: CRC error");
}

TEST_F(BundleCorpusTest, OtherToolsListExtractAndRepack) {
  if (std::system("command -v unzip >/dev/null && command -v bsdtar >/dev/null && command -v zip >/dev/null") != 0)
    GTEST_SKIP() << "unzip, bsdtar and zip come with scripts/install-deps.sh";
  ASSERT_EQ(run("unzip -Z song.tmbx > zipinfo.txt && unzip -tq song.tmbx >/dev/null"), 0);
  const std::string info = read_file(dir_ / "zipinfo.txt");
  // The listing must show owner-only permissions, a Unix origin, deflated documents and stored
  // audio.
  for (const char* line : {"-rw-------", " unx ", " def", " manifest.json", " project.json",
                           " stor ", "assets/source.wav", "assets/stems/drums.wav"})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  ASSERT_EQ(run("bsdtar -tvf song.tmbx > list.txt"), 0);
  EXPECT_NE(read_file(dir_ / "list.txt").find("-rw-------"), std::string::npos);

  ASSERT_EQ(run("mkdir u b && unzip -q song.tmbx -d u && bsdtar -xf song.tmbx -C b"), 0);
  for (const fs::path& root : {dir_ / "u", dir_ / "b"}) {
    EXPECT_EQ(read_file(root / "assets/stems/drums.wav"), parts_.drums);
    EXPECT_EQ(read_file(root / "project.json"), parts_.project);
  }
  // Repacked by zip: bzip2 and deflate for the documents, audio stored.
  ASSERT_EQ(run("cd u && zip -qX -Z bzip2 ../bz.tmbx manifest.json && zip -qX ../bz.tmbx project.json && "
                "zip -qX -0 ../bz.tmbx assets/source.wav assets/stems/drums.wav"),
            0);
  // A bzip2 manifest and a deflated document both open; -0 is needed for the audio because the
  // reader insists on stored assets.
  auto repacked = open_project_file((dir_ / "bz.tmbx").string());
  EXPECT_TRUE(repacked) << repacked.error();
}

}  // namespace
