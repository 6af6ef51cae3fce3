/*
 * Tests saving a project as a bundle and opening it again, with refusals, injected failures, stale
 * temporaries, digest checks and the legacy JSON form. The fixture gives each test a folder; a
 * common course is to put a source and an earlier target there, call save_portable_project(), then
 * compare the error text, the target's bytes and leftovers(). Fault tests reach into the writer
 * through the seam write_step(), which is defined here and reads the shared step_fault, so a fault
 * has to be cleared before the next normal save. Many messages are compared in full, and rewording
 * one in the engine breaks its test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "../support/probes.hpp"
#include "base_core/unique_fd.hpp"
#include "../support/temp_folder.hpp"
#include "bundle_support.hpp"
#include "engine/infra/bundle/read.hpp"
#include "engine/project_document.hpp"
#include "engine/infra/bundle/write.hpp"

namespace fs = std::filesystem;
using namespace engine::infra::bundle;
using namespace bundle_support;
using engine::domain::TamborixProjectDocument;

namespace {

// The writer step that the seam below fails, and how.
struct StepFault {
  // Guards both fields below, so a seam call on another thread sees the step and the way it fails
  // change together.
  std::mutex mutex;
  // Empty while no fault is set.
  std::string step;
  bool throws = false;
};
// Lives as long as the test program: a fault left set would also hit the saves of later tests.
StepFault step_fault;

// Fails the named step with "injected failure at {step}" (or throws), until
// cleared with an empty name.
void fail_write_step(std::string_view step, bool throws = false) {
  std::lock_guard lock(step_fault.mutex);
  step_fault.step = std::string(step);
  step_fault.throws = throws;
}

}  // namespace

// The save calls this with the name of the step it has reached, and an empty result lets it go on.
// Firing does not use the fault up; it stays until fail_write_step("") clears it. When it throws,
// the lock guard frees the mutex on the way out, so that clearing call does not block.
Status engine::infra::bundle::seams::write_step(std::string_view step) {
  std::lock_guard lock(step_fault.mutex);
  if (step_fault.step.empty() || step_fault.step != step) return {};
  if (step_fault.throws) throw std::runtime_error("injected exception");
  return std::unexpected("injected failure at " + std::string(step));
}

namespace {

// The helpers work in dir_, the folder that comes from the base fixture. Sources, targets and
// temporaries lie side by side there, which is what lets leftovers() find whatever a save leaves
// next to its target.
class BundleTest : public temp_folder::Fixture {
 protected:
  BundleTest() : Fixture("bundle") {}

  // The name decides the format: the default ends in ".Flac" and gives half a second of FLAC,
  // while a name such as "take" gives WAV content without an extension. The default's mixed case
  // and space also test how the save derives its entry name.
  fs::path source_wav(std::string_view name = "Intro Take.Flac", std::size_t frames = 22050) {
    const fs::path p = dir_ / name;
    EXPECT_TRUE(write_audio_file(p, tone(frames, true)));
    return p;
  }
  // Looks at the folder itself and not below it. The two patterns are broader than what the
  // writer's own sweep of stale files accepts, so tests that plant near misses there check by name
  // instead.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with(".tamborix-project-") || n.ends_with(".wav.tmp")) names.push_back(n);
    }
    return names;
  }
  // A saved audio project with both stems.
  SavedProject save_song(const fs::path& target) {
    const fs::path src = source_wav();
    // The stems come as other, drums and the strips as drums, other, so each save made here also
    // shows that their order need not agree.
    PortableSaveRequest request{{stem("other"), stem("drums")}, SourceFile{src.string()}};
    auto saved = save_portable_project(target.string(), audio_document(src, {"drums", "other"}), request);
    EXPECT_TRUE(saved) << saved.error();
    return std::move(*saved);
  }
  // Gives success and failure one type, so a test compares either in a single line and a mismatch
  // prints the actual error.
  std::string open_error(const fs::path& p) {
    auto r = open_project_file(p.string());
    return r ? std::string("ok") : r.error();
  }
};

// The smallest save: an empty request, and a target whose .json ending is exchanged for .tmbx. The
// reopened project is compared with the document the save returned, not with midi_document(),
// because the save stamps its versions and time into it.
TEST_F(BundleTest, MidiProjectRoundTrip) {
  auto saved = save_portable_project((dir_ / "Groove.json").string(), midi_document(), {});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->path, (dir_ / "Groove.tmbx").string());
  EXPECT_FALSE(saved->manifest.source);
  EXPECT_TRUE(saved->manifest.stems.empty());
  EXPECT_EQ(saved->document.schemaVersion, 2U);
  EXPECT_EQ(saved->document.appVersion, "0.1.13");
  // Needed beside the digit check that follows, since all_of() is true for an empty string.
  EXPECT_FALSE(saved->document.savedAt.empty());
  EXPECT_TRUE(std::all_of(saved->document.savedAt.begin(), saved->document.savedAt.end(), ::isdigit));

  auto opened = open_project_file(saved->path);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->document, saved->document);
  EXPECT_EQ(opened->manifest, saved->manifest);
  struct stat st{};
  ASSERT_EQ(::stat(saved->path.c_str(), &st), 0);
  // The mask drops the file-type bits; what remains lets the owner alone read and write the
  // project.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_TRUE(leftovers().empty());
}

// An ending that is already the bundle's stays as typed, even in capitals; a foreign one is
// replaced and a missing one added.
TEST_F(BundleTest, TargetNames) {
  EXPECT_EQ(force_bundle_extension("a/Groove.TMBX"), "a/Groove.TMBX");
  EXPECT_EQ(force_bundle_extension("a/Groove.json"), "a/Groove.tmbx");
  EXPECT_EQ(force_bundle_extension("a/Groove"), "a/Groove.tmbx");
}

// A chain of three saves: from files on disk, from the first bundle into a copy, and from the
// first bundle over itself. Each later save relies on the manifest the first one returned.
TEST_F(BundleTest, SongWithStemsRoundTripAndResaveFromTheBundle) {
  const SavedProject first = save_song(dir_ / "song.tmbx");
  ASSERT_TRUE(first.manifest.source);
  // The entry has a fixed stem and the lowered extension of the source; the name as the user knew
  // it survives in originalName only.
  EXPECT_EQ(first.manifest.source->entry, "assets/source.flac");
  EXPECT_EQ(first.manifest.source->mediaType, "audio/flac");
  EXPECT_EQ(first.manifest.source->originalName, "Intro Take.Flac");
  const auto& session = first.document.project.session;
  // The path on this machine does not go into the bundle, and the metadata path shrinks to the
  // bare file name.
  EXPECT_FALSE(session.sourcePath);
  EXPECT_EQ(session.sourceFingerprint->sha256, first.manifest.source->sha256);
  EXPECT_EQ(session.audioMetadata->path, "Intro Take.Flac");
  ASSERT_EQ(first.manifest.stems.size(), 2U);
  EXPECT_TRUE(leftovers().empty());

  auto opened = open_project_file(first.path);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->document, first.document);
  auto source = read_verified_asset(first.path, *opened->manifest->source);
  ASSERT_TRUE(source) << source.error();
  // Byte for byte the file on disk, so the source is embedded as it was and not encoded anew.
  EXPECT_EQ(std::string(source->begin(), source->end()), read_file(dir_ / "Intro Take.Flac"));

  // Saving again from the bundle copies the source entry, verified, without the file.
  fs::remove(dir_ / "Intro Take.Flac");
  // The record to copy by: where the entry lies, and the digest and size its bytes must have.
  const TamborixBundleAsset& s = *first.manifest.source;
  PortableSaveRequest again{{stem("drums"), stem("other")},
                            BundledSource{first.path, s.entry, s.originalName, s.sha256, s.sizeBytes}};
  auto second = save_portable_project((dir_ / "copy.tmbx").string(), opened->document, again);
  ASSERT_TRUE(second) << second.error();
  // Entry, name, type, digest and size come through the second save unchanged, so copies can be
  // made from copies.
  EXPECT_EQ(second->manifest.source, first.manifest.source);
  EXPECT_TRUE(open_project_file(second->path)) << open_error(second->path);

  // Over itself: the earlier bundle is read before the new one replaces it.
  auto over = save_portable_project(first.path, opened->document, again);
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(open_error(first.path), "ok");
  EXPECT_TRUE(leftovers().empty());
}

// The stems' temporary names carry the target's name; a target name near the
// file system's limit still saves.
TEST_F(BundleTest, LongTargetNameSavesWithStems) {
  std::string accented;
  for (int i = 0; i < 60; ++i) accented += "\xc3\xa9";  // two bytes each: a cut may fall inside one
  const fs::path target = dir_ / (std::string(124, 'a') + accented + ".tmbx");
  // 124 letters, 120 bytes of accented characters and 5 for ".tmbx" make 249. With a UUID, the
  // stem's id and ".wav.tmp" added, a temporary name would pass the 255 bytes that file systems
  // commonly allow, so the target's part of it has to be cut.
  ASSERT_EQ(target.filename().string().size(), 249U);
  const SavedProject saved = save_song(target);
  EXPECT_EQ(saved.path, target.string());
  EXPECT_EQ(open_error(target), "ok");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BundleTest, FullMixStripWithoutStemsIsKept) {
  // No extension, so the entry becomes source.bin with the general media type, although the
  // content is WAV: the name decides, not the bytes.
  const fs::path src = source_wav("take");
  auto saved = save_portable_project((dir_ / "p.tmbx").string(), audio_document(src, {"full_mix"}),
                                     PortableSaveRequest{{}, SourceFile{src.string()}});
  ASSERT_TRUE(saved) << saved.error();
  // A full_mix strip standing alone needs no stem in the request. The refusal cases in the next
  // test show that it is turned down beside separated stems or without a source.
  ASSERT_EQ(saved->document.project.session.mixerState.stems.size(), 1U);
  EXPECT_EQ(saved->document.project.session.mixerState.stems[0].id, "full_mix");
  EXPECT_EQ(saved->manifest.source->entry, "assets/source.bin");
  EXPECT_EQ(saved->manifest.source->mediaType, "application/octet-stream");
  EXPECT_EQ(open_error(saved->path), "ok");
}

TEST_F(BundleTest, SaveRefusalsTouchNothing) {
  const fs::path src = source_wav();
  const std::string target = (dir_ / "p.tmbx").string();
  // A known old content: if a refused save had opened the target for writing, these bytes would be
  // gone.
  write_file(target, "previous");
  struct Case {
    const char* what;
    TamborixProjectDocument document;
    PortableSaveRequest request;
    std::string error;
  };
  std::vector<Case> cases;
  // Must stay the first case, because a later one takes its expected text from cases[0].
  cases.push_back({"audio without source", audio_document(src, {}), {},
                   "The original source audio is unavailable, so a portable Tamborix project cannot be saved. "
                   "Reattach the source audio first."});
  // One strip and two stems of the same id: the duplicate is reported by name, ahead of the
  // general mismatch.
  cases.push_back({"duplicate stem", audio_document(src, {"drums"}),
                   {{stem("drums"), stem("drums")}, SourceFile{src.string()}}, "Duplicate portable mixer stem 'drums'."});
  cases.push_back({"unsupported stem", audio_document(src, {"bass"}), {{stem("bass")}, SourceFile{src.string()}},
                   "Unsupported portable mixer stem 'bass'."});
  // The mismatch is tested both ways, first a stem with no strip and then a strip with no stem, as
  // a check in one direction would miss the other.
  cases.push_back({"stem without strip", audio_document(src, {"drums"}),
                   {{stem("drums"), stem("other")}, SourceFile{src.string()}},
                   "The separated stem audio does not match the saved mixer state, so the portable project cannot "
                   "be saved without losing or mislabeling audio."});
  cases.push_back({"strip without stem", audio_document(src, {"drums", "other"}),
                   {{stem("drums")}, SourceFile{src.string()}},
                   "The separated stem audio does not match the saved mixer state, so the portable project cannot "
                   "be saved without losing or mislabeling audio."});
  // Beside separated stems the reopened project plays those, not the full mix.
  cases.push_back({"full mix beside a stem", audio_document(src, {"full_mix", "drums"}),
                   {{stem("drums")}, SourceFile{src.string()}},
                   "The separated stem audio does not match the saved mixer state, so the portable project cannot "
                   "be saved without losing or mislabeling audio."});
  // A MIDI project has no source for a full-mix strip.
  TamborixProjectDocument midi_strip = midi_document();
  midi_strip.project.session.mixerState.stems.push_back(strip("full_mix"));
  cases.push_back({"full mix without audio", midi_strip, {},
                   "The separated stem audio does not match the saved mixer state, so the portable project cannot "
                   "be saved without losing or mislabeling audio."});
  // The controls kept from a separated mix that could not be rebuilt.
  cases.push_back({"kept separated mix", audio_document(src, {"drums", "other", "full_mix"}),
                   {{}, SourceFile{src.string()}},
                   "The separated stem audio does not match the saved mixer state, so the portable project cannot "
                   "be saved without losing or mislabeling audio."});
  // The request is complete, but no file lies at gone.tmbx, so the save fails on the earlier
  // bundle before it gets to the entry or its digest.
  cases.push_back({"missing earlier bundle", audio_document(src, {}),
                   {{}, BundledSource{(dir_ / "gone.tmbx").string(), "assets/source.wav", "a.wav", std::string(64, 'a'), 1}},
                   "The project bundle containing the original source audio is unavailable."});
  TamborixProjectDocument foreign = midi_document();
  foreign.product = "other";
  cases.push_back({"foreign product", foreign, {}, "This project belongs to 'other', not Tamborix."});
  TamborixProjectDocument changed = audio_document(src, {});
  // Has the length of a digest but is not the source's. The recorded size still agrees, so the
  // digest alone brings the refusal.
  changed.project.session.sourceFingerprint->sha256 = std::string(64, '0');
  cases.push_back({"changed source", changed, {{}, SourceFile{src.string()}},
                   "The source file changed after it was opened (SHA-256 content digest differs). Reopen it before "
                   "saving so the project cannot embed unrelated audio."});
  // Where several checks fail, the first in the save's order decides.
  const std::string mixer_mismatch =
      "The separated stem audio does not match the saved mixer state, so the portable project cannot be saved "
      "without losing or mislabeling audio.";
  // Has to follow the "changed source" case directly, since it reads the last element. It is a
  // copy because later push_back() calls may move the elements.
  const std::string changed_error = cases.back().error;
  TamborixProjectDocument foreign_audio = audio_document(src, {});
  foreign_audio.product = "other";
  // This document also lacks a source in its request, yet the product is what gets reported.
  cases.push_back({"product before the source", foreign_audio, {}, "This project belongs to 'other', not Tamborix."});
  cases.push_back({"no source before the stems", audio_document(src, {"bass"}), {{stem("bass")}, {}},
                   cases[0].error});
  // Both the digest and the stem "bass" are wrong here; the source's error wins.
  cases.push_back({"changed source before the stems", changed, {{stem("bass")}, SourceFile{src.string()}},
                   changed_error});
  // With no strips at all the mixer would not match either, but the unsupported id comes first.
  // "drums" before it passes, so the check does not stop at the first stem.
  cases.push_back({"stem ids before the mixer", audio_document(src, {}),
                   {{stem("drums"), stem("bass")}, SourceFile{src.string()}}, "Unsupported portable mixer stem 'bass'."});
  // One target serves the whole list: after each refusal it must still hold the old bytes, or the
  // next case would start from a changed state.
  for (Case& c : cases) {
    auto r = save_portable_project(target, c.document, c.request);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_EQ(read_file(target), "previous") << c.what;
    EXPECT_TRUE(leftovers().empty()) << c.what;
  }
  // From here on the place to save to is at fault: a folder under the target's name, then a parent
  // folder that does not exist.
  fs::create_directory(dir_ / "folder.tmbx");
  auto dir_target = save_portable_project((dir_ / "folder.tmbx").string(), midi_document(), {});
  EXPECT_EQ(dir_target.error(), "output must name a regular file");
  auto no_folder = save_portable_project((dir_ / "none" / "p.tmbx").string(), midi_document(), {});
  EXPECT_EQ(no_folder.error(), "The Tamborix project folder does not exist.");
  // A missing folder and an unmatched strip together give the mixer's error, so the document is
  // checked before the folder.
  auto mismatch_first = save_portable_project((dir_ / "none" / "p.tmbx").string(), audio_document(src, {"drums"}),
                                              {{}, SourceFile{src.string()}});
  EXPECT_EQ(mismatch_first.error(), mixer_mismatch);
}

TEST_F(BundleTest, NoSaveMakesABundleItsReaderWouldRefuse) {
  const std::uint64_t gib = kAssetLimit;
  // The largest source and stems leave no room for the two documents.
  EXPECT_FALSE(check_bundle_expansion(std::vector<std::uint64_t>{gib, gib, gib, 2, 2}));
  // The sum is exactly 3221225472, three times the asset limit, and is accepted. The case above
  // comes to 4 bytes more and the one below to 1 more; both are refused.
  EXPECT_TRUE(check_bundle_expansion(std::vector<std::uint64_t>{gib, gib, gib - 4, 2, 2}));
  EXPECT_EQ(check_bundle_expansion(std::vector<std::uint64_t>{gib, gib, gib, 1}).error(),
            "The portable project would expand beyond the 3221225472 byte bundle limit, so it cannot be saved.");
}

TEST_F(BundleTest, ResaveFromAnAlteredBundleFailsWithItsVerification) {
  const SavedProject first = save_song(dir_ / "song.tmbx");
  const TamborixBundleAsset& s = *first.manifest.source;
  // Flip one byte of the stored source audio inside the bundle.
  std::string bytes = read_file(first.path);
  const std::string source = read_file(dir_ / "Intro Take.Flac");
  // The source lies uncompressed in the archive, so a run of 64 bytes taken from the file turns up
  // unchanged in the bundle. Were the entry compressed, the search would fail and the next
  // assertion would stop the test.
  const std::size_t at = bytes.find(source.substr(1000, 64));
  ASSERT_NE(at, std::string::npos);
  // Flipping one bit keeps the length, so neither the size nor an offset in the archive gives the
  // change away.
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  write_file(first.path, bytes);
  auto r = save_portable_project((dir_ / "copy.tmbx").string(), first.document,
                                 {{stem("drums"), stem("other")},
                                  BundledSource{first.path, s.entry, s.originalName, s.sha256, s.sizeBytes}});
  ASSERT_FALSE(r);
  // The archive's own CRC catches the change before the digest is compared.
  EXPECT_EQ(r.error(), "Project bundle entry 'assets/source.flac' could not be read: CRC error");
  // No target existed before, so a failed save must not create one.
  EXPECT_FALSE(fs::exists(dir_ / "copy.tmbx"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BundleTest, SourceWithOnlyANewTimeStillSaves) {
  const fs::path src = source_wav();
  TamborixProjectDocument d = audio_document(src, {});
  // The recorded time is now wrong while the digest still fits; a matching digest settles it, and
  // the time is not held against the source.
  d.project.session.sourceFingerprint->modifiedUnixMs = 5;
  EXPECT_TRUE(save_portable_project((dir_ / "p.tmbx").string(), d, {{}, SourceFile{src.string()}}));
}

TEST_F(BundleTest, InjectedFailureAtEachStepLeavesTheOldFileAndNoTemporaries) {
  const fs::path src = source_wav();
  const std::string target = (dir_ / "p.tmbx").string();
  write_file(target, "previous");
  // Each name must be one at which the writer calls the seam. If a step is renamed there, its save
  // succeeds and the ASSERT_FALSE below fails, so the list cannot go stale unnoticed.
  for (const char* at :
       {"stem-wav", "temp-file", "archive", "archive-create", "json-entries", "source", "stem", "finish", "publish"}) {
    fail_write_step(at);
    auto r = save_portable_project(target, audio_document(src, {"drums", "other"}),
                                   {{stem("drums"), stem("other")}, SourceFile{src.string()}});
    // Cleared before the assertions: a failing ASSERT returns at once and would leave the fault
    // set for the tests that follow.
    fail_write_step("");
    ASSERT_FALSE(r) << at;
    // The text comes back unaltered, which also proves that the save reached this very step and
    // did not fail earlier for another reason.
    EXPECT_EQ(r.error(), std::string("injected failure at ") + at);
    EXPECT_EQ(read_file(target), "previous") << at;
    EXPECT_TRUE(leftovers().empty()) << at;
  }
}

// A failed ArchiveWriter::create has closed the descriptor it was handed;
// closing that number again could close another thread's file.
TEST_F(BundleTest, FailedArchiveCreateClosesItsDescriptorOnce) {
  const std::string target = (dir_ / "p.tmbx").string();
  write_file(target, "previous");
  // Taken before the save, so a descriptor left open shows up as a difference afterwards.
  const auto before = probes::open_descriptors();
  const probes::Scope probe(probes::stray_closes);
  fail_write_step("archive-create");
  auto r = save_portable_project(target, midi_document(), {});
  fail_write_step("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "injected failure at archive-create");
  // The count and the comparison below work as a pair: this one catches a second close of the same
  // number, the other a close that never came.
  EXPECT_EQ(probe.count(), 0U);
  EXPECT_EQ(probes::open_descriptors(), before);
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_TRUE(leftovers().empty());
}

// Whatever throws once the temporary files exist, they and their
// descriptors are gone when the exception leaves the save.
TEST_F(BundleTest, AnExceptionDuringTheWriteLeavesNoFileAndNoDescriptor) {
  const fs::path src = source_wav();
  const std::string target = (dir_ / "p.tmbx").string();
  write_file(target, "previous");
  for (const char* at : {"stem-wav", "archive", "archive-create", "json-entries", "source", "stem", "finish", "publish"}) {
    // Taken anew for each step, so a leak is blamed on the step that caused it and not on the ones
    // after it.
    const auto before = probes::open_descriptors();
    fail_write_step(at, true);
    // Stems and source are both in the request, so that the steps "stem-wav", "source" and "stem"
    // are reached as well.
    EXPECT_THROW((void)save_portable_project(target, audio_document(src, {"drums", "other"}),
                                             {{stem("drums"), stem("other")}, SourceFile{src.string()}}),
                 std::runtime_error)
        << at;
    fail_write_step("");
    EXPECT_EQ(probes::open_descriptors(), before) << at;
    EXPECT_EQ(read_file(target), "previous") << at;
    EXPECT_TRUE(leftovers().empty()) << at;
  }
}

// A save killed midway leaves its temporaries behind; the next save to the
// folder removes them, but not those of a save still at work, nor anything
// the writer does not name so.
TEST_F(BundleTest, TheNextSaveRemovesStaleTemporaries) {
  const fs::path src = source_wav();
  // The two forms of temporary name: six characters after the prefix, or a hidden name made of
  // target, UUID and stem id. The targets song and other are not the one saved below, so the sweep
  // goes by folder and not by target.
  const std::vector<std::string> stale = {".tamborix-project-Ab3dE9.tmp",
                                          ".song.tmbx.0f8fad5b-d9cb-469f-a165-70867728950e.drums.wav.tmp",
                                          ".other.tmbx.7c9e6679-7425-40de-944b-e07fc1f90ae7.other.wav.tmp"};
  for (const std::string& name : stale) write_file(dir_ / name, "left behind");
  write_file(dir_ / ".tamborix-project-Live01.tmp", "a save at work");
  const base_core::UniqueFd live(::open((dir_ / ".tamborix-project-Live01.tmp").c_str(), O_RDONLY | O_CLOEXEC));
  // The lock is what marks a temporary as in use. flock() belongs to the open file and not to the
  // process, so the save's own attempt fails although it runs in this same process. The descriptor
  // holds the lock until the test ends.
  ASSERT_EQ(::flock(live.get(), LOCK_EX | LOCK_NB), 0);
  // After the locked file come near misses: too few characters after the prefix, no UUID, a false
  // UUID, and a further ending after .tmp. The last name is the file that the link below points
  // to.
  const std::vector<std::string> kept = {".tamborix-project-Live01.tmp", ".tamborix-project-abc.tmp", "notes.wav.tmp",
                                         ".x.not-a-uuid.drums.wav.tmp", ".tamborix-project-Ab3dE9.tmp.bak", "target.txt"};
  // The locked file exists already and is skipped, which keeps its own content.
  for (const std::string& name : kept)
    if (!fs::exists(dir_ / name)) write_file(dir_ / name, "mine");
  // A perfect name, but a link: the sweep may remove neither the link nor the file behind it.
  fs::create_symlink(dir_ / "target.txt", dir_ / ".tamborix-project-Link01.tmp");

  auto saved = save_portable_project((dir_ / "p.tmbx").string(), audio_document(src, {}), {{}, SourceFile{src.string()}});
  ASSERT_TRUE(saved) << saved.error();
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  // is_symlink() looks at the link itself, whereas exists() would follow it to target.txt.
  EXPECT_TRUE(fs::is_symlink(dir_ / ".tamborix-project-Link01.tmp"));
  EXPECT_EQ(read_file(dir_ / "target.txt"), "mine");
}

// A save hashes each byte it writes with SHA-256 once, whether or not the
// source's digest was recorded; the copies into the archive still check them.
TEST_F(BundleTest, ASaveHashesEachByteOnce) {
  const fs::path src = source_wav("Intro Take.Flac", 200'000);
  for (const bool recorded : {true, false}) {
    TamborixProjectDocument d = audio_document(src, {"drums", "other"});
    // The second pass has no digest to compare with, so the save must compute one; the total may
    // not grow for that.
    if (!recorded) d.project.session.sourceFingerprint->sha256.reset();
    const probes::Scope probe(probes::hashed_bytes);
    auto saved = save_portable_project((dir_ / "p.tmbx").string(), d,
                                       {{stem("drums", 100'000), stem("other", 100'000)}, SourceFile{src.string()}});
    ASSERT_TRUE(saved) << saved.error();
    // Adds up the document, the source and, in the loop below, each stem, by the sizes in the
    // manifest.
    std::uint64_t written = saved->manifest.projectSizeBytes + saved->manifest.source->sizeBytes;
    for (const auto& [id, asset] : saved->manifest.stems) written += asset.sizeBytes;
    EXPECT_LE(probe.count(), written) << (recorded ? "recorded digest" : "no digest");
    // The lower bound: more than the source and stems together, so some of the document was hashed
    // too. Without it, a save that skipped its hashing would pass the upper bound.
    EXPECT_GT(probe.count(), written - saved->manifest.projectSizeBytes);
  }
}

// The copy into the archive counts and hashes the source against its record
// while the archive is written; a file that changed since fails the write.
TEST_F(BundleTest, SourceCopyIsCheckedAgainstItsRecord) {
  const fs::path src = source_wav();
  const std::string target = (dir_ / "p.tmbx").string();
  write_file(target, "previous");
  const std::string original = read_file(src);
  // Takes size and digest while the file is still whole. write_bundle_file() is then called
  // directly, which lets the test change the file between the record and the copy; a single
  // save_portable_project() call would leave no room for that.
  auto copy = build_source_asset(SourceFile{src.string()});
  ASSERT_TRUE(copy);
  const std::uint64_t size = copy->asset.sizeBytes;
  std::string flipped = original;
  // One bit in the middle byte: the length stays, so the digest alone can tell.
  flipped[flipped.size() / 2] ^= 1;
  const struct {
    const char* what;
    std::string content;
    std::string error;
  } cases[] = {
      {"grown", original + "x", "Project asset 'assets/source.flac' is larger than declared."},
      {"shorter", original.substr(0, original.size() - 1),
       "Project asset 'assets/source.flac' has " + std::to_string(size - 1) + " bytes, expected " +
           std::to_string(size) + "."},
      {"same size, other bytes", flipped, "Project asset 'assets/source.flac' failed SHA-256 verification."},
  };
  for (const auto& c : cases) {
    write_file(src, c.content);
    // The plan holds a copy of the record, so each case starts from the same one. "{}" is enough
    // for both documents, as the successful write at the end shows.
    auto r = write_bundle_file(target, "p.tmbx", BundleWritePlan{"{}", "{}", *copy, {}});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_EQ(read_file(target), "previous") << c.what;
    EXPECT_TRUE(leftovers().empty()) << c.what;
  }
  // A record whose digest is written in upper case matches the same bytes.
  write_file(src, original);
  // Hex digits mean the same in either case, so a comparison of the plain text would refuse a good
  // source here.
  for (char& ch : copy->asset.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(write_bundle_file(target, "p.tmbx", BundleWritePlan{"{}", "{}", *copy, {}}));
  EXPECT_NE(read_file(target), "previous");
}

TEST_F(BundleTest, FingerprintPrecedence) {
  const fs::path src = source_wav();
  struct stat st{};
  // A real stat result at first; later its size and time are edited, while the path keeps leading
  // to the true content. This lets the test vary one without the other.
  ASSERT_EQ(::stat(src.c_str(), &st), 0);
  const std::uint64_t size = fs::file_size(src);
  const auto digest = *sha256_file_hex(src.string());

  TamborixProjectDocument d;
  auto& s = d.project.session;
  // Size and time are both wrong and the digest is right.
  s.sourceFingerprint = engine::domain::SourceFingerprint{size + 7, 1, digest, {}, {}};
  EXPECT_TRUE(compare_source_fingerprint(d, src.string(), st).matches) << "the digest alone decides";
  // A digest of blanks counts as none, and so do a size and a time of 0. With nothing left to
  // compare, the source is accepted.
  s.sourceFingerprint->sha256 = "   ";
  s.sourceFingerprint->sizeBytes = 0;
  s.sourceFingerprint->modifiedUnixMs = 0;
  EXPECT_TRUE(compare_source_fingerprint(d, src.string(), st).matches) << "nothing recorded";

  s.sourceFingerprint->sizeBytes = 1000;
  s.sourceFingerprint->modifiedUnixMs = 5;
  st.st_size = 1200;
  // 9'000'000 nanoseconds are 9 milliseconds, the unit of the recorded times.
  st.st_mtim = {0, 9'000'000};
  const SourceMatch m = compare_source_fingerprint(d, src.string(), st);
  EXPECT_FALSE(m.matches);
  // Both differences are listed, so the comparison does not stop at the size.
  EXPECT_EQ(m.mismatch, "expected 1000 bytes, found 1200; expected mtime 5, found 9");

  // Without a fingerprint: metadata size, then the session's time before the metadata's.
  s.sourceFingerprint.reset();
  s.audioMetadata = engine::domain::AudioMetadata{};
  s.audioMetadata->fileSize = 1200;
  // Wrong on purpose: the match below succeeds only because the session's own time, 9, is
  // preferred. Once that is reset, this 4 is used and reported.
  s.audioMetadata->sourceModifiedUnixMs = 4;
  s.sourceModifiedUnixMs = 9;
  EXPECT_TRUE(compare_source_fingerprint(d, src.string(), st).matches);
  s.sourceModifiedUnixMs.reset();
  EXPECT_EQ(compare_source_fingerprint(d, src.string(), st).mismatch, "expected mtime 4, found 9");

  s.sourceFingerprint = engine::domain::SourceFingerprint{0, 0, digest, {}, {}};
  // A path that does not exist and a folder come before the match, and both must be passed over
  // without an error. The second search sees just these two and finds nothing.
  const std::vector<std::string> candidates{(dir_ / "missing").string(), dir_.string(), src.string()};
  EXPECT_EQ(find_matching_source(candidates, d), src.string());
  EXPECT_EQ(find_matching_source(std::span(candidates).first(2), d), std::nullopt);
  // A name that was never created must not make the removal throw.
  remove_temp_files({(dir_ / "never-made").string()});
}

// The text a hostile or foreign tool may write: the pretty form without its
// line breaks and indentation (no string here holds either).
std::string compact(std::string pretty) {
  // Works on characters without parsing: a line break goes together with the spaces after it, and
  // so does a space behind a colon, turning "a": 1 into "a":1. Other spaces stay, such as those
  // inside a title. A string value with a colon and a space in it would be changed, so the
  // documents given here must have none.
  std::string out;
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    if (pretty[i] == '\n') {
      while (i + 1 < pretty.size() && pretty[i + 1] == ' ') ++i;
    } else if (pretty[i] == ' ' && i > 0 && pretty[i - 1] == ':') {
    } else {
      out.push_back(pretty[i]);
    }
  }
  return out;
}

// Whatever opens can be saved: a project is refused at open exactly when the
// form a save writes would not fit, however compact the text that was read.
TEST_F(BundleTest, WhatOpensCanBeSavedAgain) {
  TamborixProjectDocument d = midi_document();
  // A standalone JSON file opens only with version 1; the save raises it.
  d.schemaVersion = 1;
  auto& score = *d.project.session.score;
  // A copy, since clear() would leave a reference to the first event dangling.
  const drum_score::DrumScoreEvent hit = score.events.front();
  score.events.clear();
  for (std::uint64_t i = 0; i < 55'000; ++i) {
    drum_score::DrumScoreEvent e = hit;
    e.id = "h" + std::to_string(i);
    // Ten milliseconds apart: the last of the 55,000 events is at 549,990, inside the duration set
    // below.
    e.timestampMs = i * 10;
    score.events.push_back(e);
  }
  score.durationMs = 550'000;
  // The title fills what is left up to the limit, in the form a save writes.
  const auto saved_size = [](TamborixProjectDocument copy) {
    // Works on its own copy, so measuring does not alter d. Repair and stamping come first because
    // they can change the length, and the limit applies to the text after them.
    engine::repair_project_document(copy);
    stamp_document_for_bundle(copy, nullptr);
    return copy.serialize().size();
  };
  const std::size_t fits = kJsonLimit;
  const std::size_t base = saved_size(d);
  // Guards the subtraction below, which would wrap to a huge count if the project were already
  // over the limit.
  ASSERT_LT(base, fits);
  score.title += std::string(fits - base, 'a');
  // Confirms that each added letter cost exactly one byte, which puts the project right at the
  // limit.
  ASSERT_EQ(saved_size(d), fits);
  const std::string text = compact(d.serialize());
  // The text on disk is itself below the limit, so a refusal further down cannot come from the
  // size of the file.
  ASSERT_LT(text.size(), kJsonLimit);
  write_file(dir_ / "fits.json", text);
  auto opened = open_project_file((dir_ / "fits.json").string());
  ASSERT_TRUE(opened) << opened.error();
  auto saved = save_portable_project((dir_ / "fits.tmbx").string(), opened->document, {});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(open_error(saved->path), "ok");

  // One letter more. The compact file still fits, but the form a save would write is now one byte
  // over, and that is what counts.
  score.title += "a";
  write_file(dir_ / "over.json", compact(d.serialize()));
  EXPECT_EQ(open_error(dir_ / "over.json"),
            "This project is too large to be saved again (its document would pass the 16777216 byte limit), so it was "
            "not opened.");
}

TEST_F(BundleTest, LegacyJson) {
  TamborixProjectDocument v1 = midi_document();
  v1.schemaVersion = 1;
  write_file(dir_ / "old.json", v1.serialize());
  auto opened = open_project_file((dir_ / "old.json").string());
  ASSERT_TRUE(opened) << opened.error();
  // Plain JSON has no manifest, so callers must test for one before they look for assets.
  EXPECT_FALSE(opened->manifest);

  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"P", "Invalid project JSON: "},
      {"[1]", "This file is missing its project product identifier."},
      {R"({"product":"x","schemaVersion":1})", "This project belongs to 'x', not Tamborix."},
      {R"({"product":"tamborix","schemaVersion":"1"})", "This file is missing a valid project schema version."},
      {R"({"product":"tamborix","schemaVersion":-1})", "This file is missing a valid project schema version."},
      {R"({"product":"tamborix","schemaVersion":1.5})", "This file is missing a valid project schema version."},
      {R"({"product":"tamborix","schemaVersion":3})",
       "This project uses schema version 3, but this Tamborix build supports up to version 2."},
  };
  for (const Case& c : cases) {
    write_file(dir_ / "c.json", c.text);
    // Compared by its beginning, because the first case goes on with the JSON parser's own words.
    EXPECT_TRUE(open_error(dir_ / "c.json").starts_with(c.error)) << c.text << " -> " << open_error(dir_ / "c.json");
  }
  // Left at its default version, which is already the bundle's and hence too new for a standalone
  // file.
  TamborixProjectDocument v2 = midi_document();
  write_file(dir_ / "v2.json", v2.serialize());
  EXPECT_EQ(open_error(dir_ / "v2.json"),
            "Standalone JSON projects are supported only for legacy schema version 1; schema version 2 must use the "
            "portable .tmbx bundle format.");
  TamborixProjectDocument v0 = midi_document();
  v0.schemaVersion = 0;
  write_file(dir_ / "v0.json", v0.serialize());
  EXPECT_EQ(open_error(dir_ / "v0.json"), "This Tamborix project has no supported schema version.");
  // Read whole up to the cap, refused one byte beyond it.
  std::string at_cap = v1.serialize();
  // JSON allows blanks after the value, so the padded text stays valid at exactly kJsonLimit
  // bytes.
  at_cap.resize(kJsonLimit, ' ');
  write_file(dir_ / "at-cap.json", at_cap);
  EXPECT_EQ(open_error(dir_ / "at-cap.json"), "ok");
  // The file that was refused for its version a moment ago is now refused for its size, so the
  // size is checked first.
  fs::resize_file(dir_ / "v0.json", kJsonLimit + 1);
  EXPECT_EQ(open_error(dir_ / "v0.json"), "The legacy Tamborix project JSON is too large.");
  // The name has no extension: the leading "PK" is enough for the file to be read as a bundle, and
  // the error then speaks of one.
  write_file(dir_ / "pk", "PK not a zip");
  EXPECT_TRUE(open_error(dir_ / "pk").starts_with("Invalid Tamborix project bundle 'pk': ")) << open_error(dir_ / "pk");
  EXPECT_EQ(open_error(dir_ / "absent"), "Could not open 'absent': No such file or directory");
}

}  // namespace
