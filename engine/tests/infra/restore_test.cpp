/*
 * Checks how the audio of a saved project comes back when the project is opened, along two paths.
 * A legacy project names a source file on disk: it is looked up by relative and absolute path,
 * matched by fingerprint and decoded, and its strips decide which stems are played; trouble there
 * becomes a warning and the score stays usable. A bundle carries its audio inside: the entries its
 * manifest names are verified and decoded, and trouble there is an error. Most tests write real
 * audio files into the fixture's folder, build a document from them, change one thing and restore.
 */
#include "engine/infra/audio/restore.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "../support/flac_bytes.hpp"
#include "../support/temp_folder.hpp"
#include "bundle_support.hpp"
#include "engine/infra/bundle/read.hpp"
#include "engine/infra/bundle/write.hpp"

namespace fs = std::filesystem;
using namespace engine::infra::audio::restore;
using namespace bundle_support;
using engine::domain::InputKind;
using engine::domain::TamborixProjectDocument;
using engine::infra::bundle::TamborixBundleAsset;
using engine::infra::bundle::TamborixBundleManifest;
using engine::infra::playback::PlaybackStem;

namespace {

// These texts are expected word for word, since they are what the user is told.
constexpr std::string_view kNotFound = "The source audio could not be found. The drum score is still editable.";
constexpr std::string_view kChanged =
    "The source audio no longer matches the saved fingerprint. The saved drum score was opened without attaching "
    "changed audio.";
constexpr std::string_view kNoModel =
    "The saved separated mix needs the local HTDemucs model. Controls were preserved and the full mix remains "
    "available.";

// Keeps the order of the stems, so comparing the result with a list checks their order too.
std::vector<std::string> ids(const std::vector<PlaybackStem>& stems) {
  std::vector<std::string> out;
  for (const auto& s : stems) out.push_back(s.id);
  return out;
}

class RestoreTest : public temp_folder::Fixture {
 protected:
  RestoreTest() : Fixture("restore") {}

  // Despite its name it also makes the FLAC files: BundleFailures uses take.flac from here as FLAC
  // data. A failed write is reported, but the path is still returned, because a fatal assertion
  // cannot be used in a function that returns a value. A subfolder in the name has to exist
  // already.
  fs::path wav(std::string_view name, std::size_t frames = 4410, float hz = 220.0F) {
    const fs::path p = dir_ / name;
    EXPECT_TRUE(write_audio_file(p, tone(frames, true, hz)));
    return p;
  }
  // Restores as if the project lay in the fixture's folder; song.json itself is not written. No
  // runtime expectation is passed, so a test that needs a working separation calls
  // restore_source_audio itself.
  SourceRestore legacy(const TamborixProjectDocument& d,
                       const std::optional<fs::path>& model = std::nullopt) {
    return restore_source_audio(d, dir_ / "song.json", model, std::nullopt);
  }
};

// Which stems a legacy project gets, and which warning, for each combination of input kind,
// strips, source file and model. Each row of the table is one restore.
TEST_F(RestoreTest, LegacyStemDecisions) {
  const fs::path src = wav("take.wav");
  const fs::path junk = dir_ / "junk.wav";
  write_file(junk, "not audio at all");
  // The reference for every row that yields audio: the restore has to give the same samples and
  // metadata as a plain decode of the file.
  const auto decoded = engine::infra::audio::decode::decode_source_audio(src);
  ASSERT_TRUE(decoded);

  struct Case {
    std::string name;
    TamborixProjectDocument document;
    std::optional<fs::path> model;
    // Whether an outcome is expected. If not, the row ends after its warnings and the next two
    // fields are not looked at.
    bool audio;
    std::vector<std::string> stems;
    bool kept;
    std::string warning_start;  // empty: no warning
    std::string warning_end;
  };
  // An empty path stands for the good take; just the decode failure row passes a file of its own.
  auto with = [&](InputKind kind, std::vector<std::string> strips, const fs::path& file = {}) {
    TamborixProjectDocument d = audio_document(file.empty() ? src : file, std::move(strips));
    d.project.session.inputKind = kind;
    return d;
  };
  TamborixProjectDocument missing = with(InputKind::audio_mix, {});
  // Changed after the document was built, so that the document is otherwise one of a real file.
  missing.project.session.sourcePath = (dir_ / "gone.wav").string();
  TamborixProjectDocument changed = with(InputKind::audio_mix, {});
  // A digest of the right length that is not the file's: the file is found, but it is not accepted
  // as the source.
  changed.project.session.sourceFingerprint->sha256 = std::string(64, 'a');
  // Nothing creates this file. The rows that expect a stem and no warning pass it to show that
  // they do not need a separation: trying one would give the warning of the last row.
  const fs::path no_model = dir_ / "absent-model.onnx";

  // A drum stem plays as "drums" whatever its strips are. A mix plays as "full_mix" when it has no
  // strips, no drums strip, a drums strip alone or a full_mix strip. Just the mix with "drums" and
  // "other" needs a separation; when that cannot be done, the outcome has the decoded audio, no
  // stems and the saved mixer.
  const std::vector<Case> cases = {
      {"midi", midi_document(), std::nullopt, false, {}, false, "", ""},
      {"no candidate", missing, std::nullopt, false, {}, false, std::string(kNotFound), ""},
      {"changed", changed, std::nullopt, false, {}, false, std::string(kChanged), ""},
      {"decode failed", with(InputKind::audio_mix, {}, junk), std::nullopt, false, {}, false,
       "The source audio could not be decoded (Audio decode failed: ", ". The drum score is still editable."},
      {"drum stem", with(InputKind::drum_stem, {"drums", "other"}), no_model, true, {"drums"}, false, "", ""},
      {"no strips", with(InputKind::audio_mix, {}), no_model, true, {"full_mix"}, false, "", ""},
      {"drums only", with(InputKind::audio_mix, {"drums"}), no_model, true, {"full_mix"}, false, "", ""},
      {"drums and full mix", with(InputKind::audio_mix, {"drums", "full_mix"}), no_model, true, {"full_mix"}, false,
       "", ""},
      {"no drums", with(InputKind::audio_mix, {"other"}), no_model, true, {"full_mix"}, false, "", ""},
      {"full mix only", with(InputKind::audio_mix, {"full_mix"}), no_model, true, {"full_mix"}, false, "", ""},
      {"no model", with(InputKind::audio_mix, {"drums", "other"}), std::nullopt, true, {}, true,
       std::string(kNoModel), ""},
      {"separation failed", with(InputKind::audio_mix, {"drums", "other"}), no_model, true, {}, true,
       "The saved separated mix could not be rebuilt (",
       "). Controls were preserved and the full mix remains available."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceRestore r = legacy(c.document, c.model);
    ASSERT_EQ(r.outcome.has_value(), c.audio);
    // An empty start means that no warning may appear. Otherwise exactly one has to, and its
    // middle may vary, as it holds the reason; an empty end matches any text.
    if (c.warning_start.empty()) {
      EXPECT_TRUE(r.warnings.empty());
    } else {
      ASSERT_EQ(r.warnings.size(), 1U);
      EXPECT_TRUE(r.warnings[0].starts_with(c.warning_start)) << r.warnings[0];
      EXPECT_TRUE(r.warnings[0].ends_with(c.warning_end)) << r.warnings[0];
    }
    if (!r.outcome) continue;
    // Compares the sample buffers by value, as the two decodes own different ones.
    EXPECT_EQ(*r.outcome->decoded.audio, *decoded->audio);
    EXPECT_EQ(r.outcome->decoded.metadata, decoded->metadata);
    EXPECT_EQ(r.outcome->source_path, src.string());
    EXPECT_EQ(ids(r.outcome->stems), c.stems);
    // Runs no rounds for the rows that keep the mixer, since their stem list is empty.
    for (const auto& s : r.outcome->stems) {
      EXPECT_EQ(s.audio, r.outcome->decoded.audio);  // the decoded samples themselves, not a copy
      EXPECT_EQ(s.label, s.id == "drums" ? "Drums" : "Full mix");
      EXPECT_FALSE(s.confidence);
    }
    // The saved mixer comes back whole when its stems could not be rebuilt, so that the user's
    // controls are not lost with them.
    EXPECT_EQ(r.outcome->kept_mixer.has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(*r.outcome->kept_mixer, c.document.project.session.mixerState);
    }
  }
}

// The separation stage's tests accept the generated identity model as the drums model.
TEST_F(RestoreTest, LegacySeparatedMixIsRebuilt) {
  const fs::path model = fs::path(TEST_ONNX_MODELS) / "identity_stems.onnx";
  // Skips the test instead of failing it on a machine that was built without the runtime or the
  // generated model.
  if (std::string_view(TEST_ONNX_RUNTIME).empty() || !fs::is_regular_file(model))
    GTEST_SKIP() << "ONNX Runtime or the test models are missing";
  // This is the one test here that gives the restore both a model and a runtime, which the
  // separation needs.
  const auto runtime = onnx_core::RuntimeExpectation::measure(TEST_ONNX_RUNTIME);
  ASSERT_TRUE(runtime);
  TamborixProjectDocument d = audio_document(wav("take.wav", 44100), {"drums", "other"});
  // The two strips get different controls, so that a mix-up between the stems would show.
  d.project.session.mixerState.stems[0].volume = 0.5F;
  d.project.session.mixerState.stems[1].muted = true;
  const SourceRestore r = restore_source_audio(d, dir_ / "song.json", model, *runtime);
  // The streamed text is evaluated just when the expectation fails, which is when there is a
  // warning to read.
  EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
  ASSERT_TRUE(r.outcome);
  EXPECT_FALSE(r.outcome->kept_mixer);
  ASSERT_EQ(ids(r.outcome->stems), (std::vector<std::string>{"drums", "other"}));
  EXPECT_EQ(r.outcome->stems[0].label, "Drums");
  EXPECT_EQ(r.outcome->stems[0].volume, 0.5F);
  // The label belongs to the id: the stem "other" is shown as "Accompaniment".
  EXPECT_EQ(r.outcome->stems[1].label, "Accompaniment");
  EXPECT_TRUE(r.outcome->stems[1].muted);
}

// Saved controls are matched to stems by id and brought into range: a volume is held between 0 and
// 2, and one that is not a number becomes 1.
TEST_F(RestoreTest, SavedMixerControls) {
  auto saved = [](std::string id, float volume, bool muted, bool solo) {
    engine::domain::MixerStemState s = strip(id);
    s.volume = volume;
    s.muted = muted;
    s.solo = solo;
    return s;
  };
  // "b" asks for 3.0 and gets 2.0, "c" asks for -1.0 and gets 0.0, "d" has no usable volume and
  // gets 1.0 but keeps its mute and solo. "e" is left out on purpose.
  const std::vector<engine::domain::MixerStemState> states = {
      saved("a", 0.5F, true, false),  saved("b", 3.0F, false, true),
      saved("c", -1.0F, false, false), saved("d", std::numeric_limits<float>::quiet_NaN(), true, true),
      saved("a", 0.1F, false, true),  // only the first of an id counts
  };
  // Each stem starts with controls that differ from the defaults, so that one left untouched
  // shows. "e", which has no saved state, has to end at volume 1 with mute and solo off.
  std::vector<PlaybackStem> stems;
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    // The audio is empty because the mixer controls do not depend on it.
    stems.push_back(PlaybackStem::create(id, id, id, std::nullopt, pcm_core::AudioBuffer{}));
    stems.back().volume = 0.3F;
    stems.back().muted = true;
    stems.back().solo = true;
  }
  apply_saved_mixer(stems, states);
  const std::vector<std::tuple<float, bool, bool>> expected = {
      {0.5F, true, false}, {2.0F, false, true}, {0.0F, false, false}, {1.0F, true, true}, {1.0F, false, false}};
  for (std::size_t i = 0; i < stems.size(); ++i) {
    EXPECT_EQ(std::make_tuple(stems[i].volume, stems[i].muted, stems[i].solo), expected[i]) << stems[i].id;
  }

  // The legacy restore applies them to the stem it builds.
  const fs::path src = wav("take.wav");
  TamborixProjectDocument d = audio_document(src, {});
  // The strip is set by hand, as the document was built without any. Its id has to be "full_mix",
  // the id of the stem that the restore builds for a mix.
  d.project.session.mixerState.stems = {saved("full_mix", 0.25F, true, false)};
  const SourceRestore r = legacy(d);
  ASSERT_TRUE(r.outcome);
  ASSERT_EQ(r.outcome->stems.size(), 1U);
  EXPECT_EQ(r.outcome->stems[0].volume, 0.25F);
  EXPECT_TRUE(r.outcome->stems[0].muted);
}

// The steps build on each other: each changes the same session a little further, so their order
// matters.
TEST_F(RestoreTest, LocatingTheSource) {
  const fs::path beside = wav("beside.wav");
  fs::create_directories(dir_ / "elsewhere");
  // Another pitch than beside.wav, so that the two files differ in their bytes and so in their
  // fingerprints.
  const fs::path far = wav("elsewhere/far.wav", 4410, 330.0F);
  fs::create_symlink(beside, dir_ / "link.wav");

  // Built from the far file, so its fingerprint is the one the document starts with.
  TamborixProjectDocument d = audio_document(far, {});
  auto& s = d.project.session;
  const fs::path project = dir_ / "song.json";
  // Holds the document by reference, so each call sees the latest change to the session.
  auto candidates = [&] { return source_candidates(d, project); };

  // The relative path comes first; the absolute one is listed after it.
  s.sourceRelativePath = "beside.wav";
  EXPECT_EQ(candidates(), (std::vector<fs::path>{dir_ / "beside.wav", far}));
  // The fingerprint decides, not the order: only the far file matches.
  EXPECT_EQ(locate_source_audio(d, project), far);
  // From here on the fingerprint is that of beside.wav, and the choice moves to that file.
  s.sourceFingerprint->sha256 = *engine::infra::bundle::sha256_file_hex(beside.string());
  EXPECT_EQ(locate_source_audio(d, project), dir_ / "beside.wav");

  // The same file by both paths is listed once.
  s.sourcePath = (dir_ / "." / "beside.wav").string();
  // The absolute path is spelled with a "." in the middle, so duplicates have to be found by the
  // file they name and not by their text.
  EXPECT_EQ(candidates(), std::vector<fs::path>{dir_ / "beside.wav"});
  s.sourcePath = (dir_ / "beside.wav").string();
  EXPECT_EQ(candidates(), std::vector<fs::path>{dir_ / "beside.wav"});

  // Links are followed; folders and missing files are not candidates.
  s.sourceRelativePath = "link.wav";
  s.sourcePath = (dir_ / "elsewhere").string();
  // The folder in sourcePath drops out. The link is listed under its own path, not its target's,
  // and matches because its content is that of beside.wav.
  EXPECT_EQ(candidates(), std::vector<fs::path>{dir_ / "link.wav"});
  EXPECT_EQ(locate_source_audio(d, project), dir_ / "link.wav");
  s.sourceRelativePath = "none.wav";
  EXPECT_TRUE(candidates().empty());
  EXPECT_EQ(locate_source_audio(d, project), std::nullopt);
}

// A legacy file moved with its audio finds the audio beside it.
TEST_F(RestoreTest, LegacyFileOpenedFromDisk) {
  fs::create_directories(dir_ / "moved");
  const fs::path src = wav("moved/take.wav");
  TamborixProjectDocument d = audio_document(src, {"full_mix"});
  d.schemaVersion = 1;
  // No such file is meant to exist, so just the relative path can lead to the audio.
  d.project.session.sourcePath = "/nowhere/take.wav";
  d.project.session.sourceRelativePath = "take.wav";
  write_file(dir_ / "moved" / "song.json", d.serialize());
  auto opened = engine::infra::bundle::open_project_file((dir_ / "moved" / "song.json").string());
  ASSERT_TRUE(opened) << opened.error();
  // The path of the project file is what the relative path is resolved against: "take.wav" is
  // looked for in the folder "moved".
  const SourceRestore r = restore_source_audio(opened->document, dir_ / "moved" / "song.json", std::nullopt,
                                               std::nullopt);
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_TRUE(r.outcome);
  // The outcome names the place where the audio was found, not the stale path in the document.
  EXPECT_EQ(r.outcome->source_path, src.string());
  EXPECT_EQ(ids(r.outcome->stems), std::vector<std::string>{"full_mix"});
}

// Bundles that the writer makes, opened and restored.
TEST_F(RestoreTest, BundleRoundTrip) {
  using namespace engine::infra::bundle;
  // The name has a space and an extension in mixed case; it has to come back unchanged as the path
  // in the metadata, while the format is plain "flac".
  const fs::path src = wav("Intro Take.Flac", 22050);
  TamborixProjectDocument d = audio_document(src, {"drums", "other"});
  // A reference into the document. Every control is set to a value of its own here and compared
  // with the restored stems further down.
  auto& strips = d.project.session.mixerState.stems;
  strips[0].label = "Kit";
  strips[0].volume = 1.5F;
  strips[0].solo = true;
  strips[0].confidence = 0.75F;
  strips[1].label = "Band";
  strips[1].volume = 0.4F;
  strips[1].muted = true;
  // The stems are given in the opposite order to the strips, yet they are expected back with drums
  // first.
  const PortableSaveRequest request{{stem("other"), stem("drums", 8820)}, SourceFile{src.string()}};
  auto saved = save_portable_project((dir_ / "song.tmbx").string(), d, request);
  ASSERT_TRUE(saved) << saved.error();
  auto opened = open_project_file(saved->path);
  ASSERT_TRUE(opened) << opened.error();

  auto restored = restore_embedded_audio(opened->document, saved->path, *opened->manifest);
  ASSERT_TRUE(restored) << restored.error();
  // Two layers: the outer one holds an error when the restore fails, the inner one is empty when
  // there was nothing to restore.
  ASSERT_TRUE(*restored);
  const RestoreOutcome& r = **restored;
  const auto original = engine::infra::audio::decode::decode_source_audio(src);
  ASSERT_TRUE(original);
  EXPECT_EQ(*r.decoded.audio, *original->audio);
  EXPECT_EQ(r.decoded.waveform, original->waveform);
  EXPECT_EQ(r.decoded.waveform_levels, original->waveform_levels);
  // The metadata is that of the original file but for three fields: the path is just the name, the
  // format is in lower case, and the modification time is gone, as no file on disk stands behind
  // the audio.
  engine::domain::AudioMetadata meta = original->metadata;
  meta.path = "Intro Take.Flac";
  meta.format = "flac";
  meta.sourceModifiedUnixMs.reset();
  EXPECT_EQ(r.decoded.metadata, meta);
  EXPECT_FALSE(r.source_path);
  EXPECT_FALSE(r.kept_mixer);

  ASSERT_EQ(ids(r.stems), (std::vector<std::string>{"drums", "other"}));
  for (const PlaybackStem& s : r.stems) {
    // The search cannot run off the end: the ids were checked above, and both have a strip.
    const auto& state = *std::find_if(strips.begin(), strips.end(), [&](const auto& x) { return x.id == s.id; });
    EXPECT_EQ(std::tie(s.kind, s.label, s.confidence, s.volume, s.muted, s.solo),
              std::tie(state.kind, state.label, state.confidence, state.volume, state.muted, state.solo));
    // The request holds "other" at 0 and "drums" at 1.
    const PlaybackStem& written = s.id == "drums" ? request.stems[1] : request.stems[0];
    EXPECT_EQ(s.duration_ms, written.duration_ms);
    // The lengths have to agree before the loop below compares sample by sample. The two scales
    // move a full-scale sample by about 1/32768, and rounding or cutting off adds at most one more
    // step, which the tolerance of 2/32768 covers.
    ASSERT_EQ(s.audio->samples.size(), written.audio->samples.size());
    EXPECT_EQ(s.audio->sample_rate, written.audio->sample_rate);
    EXPECT_EQ(s.audio->layout, written.audio->layout);
    // 16-bit samples, scaled by 32767 one way and 32768 the other.
    for (std::size_t i = 0; i < s.audio->samples.size(); ++i)
      ASSERT_NEAR(s.audio->samples[i], written.audio->samples[i], 2.0F / 32768.0F) << s.id << " " << i;
  }

  // A MIDI project restores nothing.
  auto midi = restore_embedded_audio(midi_document(), saved->path, *opened->manifest);
  // Success with nothing inside, although the bundle and manifest passed along do hold audio: the
  // document's kind decides.
  ASSERT_TRUE(midi);
  EXPECT_FALSE(*midi);
}

TEST_F(RestoreTest, BundleWithoutStemsPlaysTheWholeSource) {
  using namespace engine::infra::bundle;
  const fs::path src = wav("take.wav");
  for (const InputKind kind : {InputKind::audio_mix, InputKind::drum_stem}) {
    TamborixProjectDocument d = audio_document(src, {});
    d.project.session.inputKind = kind;
    // The second round saves over the bundle of the first.
    auto saved = save_portable_project((dir_ / "p.tmbx").string(), d, {{}, SourceFile{src.string()}});
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(saved->manifest.stems.empty());
    // Restores from the document and manifest that the save returned, without reading the project
    // back from the bundle.
    auto r = restore_embedded_audio(saved->document, saved->path, saved->manifest);
    ASSERT_TRUE(r && *r) << (r ? "nothing" : r.error());
    ASSERT_EQ((*r)->stems.size(), 1U);
    const PlaybackStem& s = (*r)->stems[0];
    EXPECT_EQ(s.id, kind == InputKind::drum_stem ? "drums" : "full_mix");
    EXPECT_EQ(s.label, kind == InputKind::drum_stem ? "Drums" : "Full mix");
    EXPECT_EQ(s.audio, (*r)->decoded.audio);  // the decoded samples themselves, not a copy
    EXPECT_EQ(s.volume, 1.0F);
    EXPECT_EQ((*r)->decoded.metadata.format, "wav");
  }
}

// The strip of the whole source (the full mix, or the drum stem that was
// opened) keeps its controls through a save and a reopen.
TEST_F(RestoreTest, WholeSourceStripKeepsItsControlsThroughASave) {
  using namespace engine::infra::bundle;
  const fs::path src = wav("take.wav");
  for (const auto& [kind, id] : {std::pair{InputKind::audio_mix, "full_mix"}, std::pair{InputKind::drum_stem, "drums"}}) {
    TamborixProjectDocument d = audio_document(src, {id});
    d.project.session.inputKind = kind;
    auto& strip = d.project.session.mixerState.stems[0];
    // All three differ from the defaults (volume 1, mute and solo off), so a lost strip cannot
    // pass for a kept one.
    strip.volume = 0.5F;
    strip.muted = true;
    strip.solo = true;
    // No stems are handed over although the document has a strip, since that strip stands for the
    // source itself.
    auto saved = save_portable_project((dir_ / "p.tmbx").string(), d, {{}, SourceFile{src.string()}});
    ASSERT_TRUE(saved) << id << ": " << saved.error();
    auto opened = open_project_file(saved->path);
    ASSERT_TRUE(opened) << id << ": " << opened.error();
    // The strip has to survive in the document first; the restore below then applies it to the
    // stem.
    EXPECT_EQ(opened->document.project.session.mixerState.stems, d.project.session.mixerState.stems) << id;
    auto r = restore_embedded_audio(opened->document, saved->path, *opened->manifest);
    ASSERT_TRUE(r && *r) << id;
    ASSERT_EQ(ids((*r)->stems), std::vector<std::string>{id});
    const PlaybackStem& s = (*r)->stems[0];
    EXPECT_EQ(std::tie(s.volume, s.muted, s.solo), std::make_tuple(0.5F, true, true)) << id;
  }
}

// Six hours of stereo silence as FLAC: a few hundred kilobytes that decode to
// 7.6 GB of samples. Declared in its stream info or not, the restore refuses
// it by its stored size before that memory is taken, and under a memory
// limit it still fails with that reason rather than with the allocation.
TEST_F(RestoreTest, ASilenceBundleIsRefusedBeforeItDecodes) {
  using namespace engine::infra::bundle;
  // 952,560,000 frames; with two channels of four-byte floats that makes 7,620,480,000 bytes.
  constexpr std::uint64_t kFrames = 6ULL * 3600 * 44100;
  for (const bool declared : {true, false}) {
    // A total of 0 in the stream info means "unknown" in FLAC, so in the second round the length
    // shows just from the stream itself.
    flac_bytes::Writer flac(2, 44100, 16, declared ? kFrames : 0, 65535);
    flac.silence(kFrames, 65535);
    const fs::path src = dir_ / "silence.flac";
    write_file(src, std::string_view(reinterpret_cast<const char*>(flac.bytes().data()), flac.bytes().size()));
    // The stored file is small, so its own size gives no reason to refuse it.
    ASSERT_LT(fs::file_size(src), 1'000'000U);
    auto saved = save_portable_project((dir_ / "silence.tmbx").string(), audio_document(src, {}),
                                       {{}, SourceFile{src.string()}});
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->manifest.source->mediaType, "audio/flac");

    // In a process of its own: 0 when refused for its size with little
    // memory taken, 1 when not refused so, 2 when it took too much.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The address space limit, 3 GiB against the 7.6 GB of samples, holds for this process alone
    // and does not touch the other tests. The child leaves through _exit so that it does not run
    // the fixture's cleanup or the test framework's reporting, which belong to the parent.
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      // The sanitizers reserve far more address space than this.
      const rlimit limit{std::uint64_t{3} << 30, std::uint64_t{3} << 30};
      ::setrlimit(RLIMIT_AS, &limit);
#endif
      // ru_maxrss is a peak, so the difference between the two readings is how far the restore
      // raised it. Up to 256 MiB is accepted.
      rusage before{};
      ::getrusage(RUSAGE_SELF, &before);
      auto r = restore_embedded_audio(saved->document, saved->path, saved->manifest);
      rusage after{};
      ::getrusage(RUSAGE_SELF, &after);
      // The error is read just when there is one: a restore that succeeds already ends the
      // condition.
      if (r || !r.error().starts_with("Embedded source audio decode failed: audio decoded sample count exceeds its limit ("))
        ::_exit(1);
      ::_exit(after.ru_maxrss - before.ru_maxrss < 256L * 1024 ? 0 : 2);  // KiB
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, for example an abort after an allocation failure that
    // nothing caught; the exit code means something just after this check.
    ASSERT_TRUE(WIFEXITED(status)) << (declared ? "declared" : "not declared");
    EXPECT_EQ(WEXITSTATUS(status), 0) << (declared ? "declared" : "not declared");
  }
}

// A source file whose bytes are not what its name says (a WAV file called
// .flac) is recorded as of no format in particular, so that the project it
// is saved in opens again, also when it is saved once more from that bundle.
TEST_F(RestoreTest, AMisnamedSourceIsSavedSoThatItOpensAgain) {
  using namespace engine::infra::bundle;
  const fs::path real = wav("take.wav");
  const fs::path src = dir_ / "take.flac";
  fs::copy_file(real, src);
  auto first = save_portable_project((dir_ / "a.tmbx").string(), audio_document(src, {}), {{}, SourceFile{src.string()}});
  ASSERT_TRUE(first) << first.error();
  const TamborixBundleAsset& s = *first->manifest.source;
  // The entry takes its extension from the file's name, while the media type depends on what the
  // bytes are.
  EXPECT_EQ(s.entry, "assets/source.flac");
  EXPECT_EQ(s.mediaType, "application/octet-stream");
  // This time the source is taken out of the first bundle, described by its entry, name, digest
  // and size, and not from the file on disk.
  auto again = save_portable_project((dir_ / "b.tmbx").string(), first->document,
                                     {{}, BundledSource{first->path, s.entry, s.originalName, s.sha256, s.sizeBytes}});
  ASSERT_TRUE(again) << again.error();
  // Passing through a second save leaves the record of the source as it was.
  EXPECT_EQ(again->manifest.source, first->manifest.source);
  for (const SavedProject* saved : {&*first, &*again}) {
    auto r = restore_embedded_audio(saved->document, saved->path, saved->manifest);
    ASSERT_TRUE(r && *r) << (r ? "nothing" : r.error());
    // 4410 is the length that wav() gives the take, so the WAV content was decoded in spite of the
    // .flac name.
    EXPECT_EQ((*r)->decoded.audio->frames(), 4410U);
  }
  // Named for what it is, it keeps its media type.
  auto named = save_portable_project((dir_ / "c.tmbx").string(), audio_document(real, {}), {{}, SourceFile{real.string()}});
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->manifest.source->mediaType, "audio/wav");
}

// Archives made by hand: the restore reads only the entries its manifest names.
TEST_F(RestoreTest, BundleFailures) {
  using engine::infra::bundle::sha256_hex;
  const std::string audio = read_file(wav("take.wav"));
  const std::string flac = read_file(wav("take.flac"));
  const std::string junk = "not audio at all";
  const fs::path bundle = dir_ / "p.tmbx";
  write_file(bundle, raw_zip({{"assets/source.wav", audio}, {"assets/junk.bin", junk}, {"assets/take.flac", flac}}));
  const TamborixBundleAsset good{"assets/source.wav", "take.wav", "audio/wav", audio.size(), sha256_hex(audio)};
  // Size and digest are right for the junk, so it passes verification and fails just at the check
  // of its format.
  const TamborixBundleAsset bad{"assets/junk.bin", "junk.wav", "audio/wav", junk.size(), sha256_hex(junk)};
  // The same bytes without a format to compare them with: the decoder itself has to refuse them.
  TamborixBundleAsset anything = bad;
  anything.mediaType = "application/octet-stream";
  // FLAC where the record names WAV, and the other way round.
  const TamborixBundleAsset flac_as_wav{"assets/take.flac", "drums.wav", "audio/wav", flac.size(), sha256_hex(flac)};
  TamborixBundleAsset wav_as_flac = good;
  wav_as_flac.mediaType = "audio/flac";
  // A digest of the right length that does not match, to stop the restore before it decodes.
  TamborixBundleAsset lying = good;
  lying.sha256 = std::string(64, '0');
  // Asks the decoder for its own message, so that the table does not depend on its wording.
  const std::string junk_text =
      engine::infra::audio::decode::decode_embedded_audio(std::vector<std::uint8_t>(junk.begin(), junk.end()),
                                                          codec_core::DecodeLimits::unlimited())
          .error()
          .fmt();

  struct Case {
    std::string name;
    std::optional<TamborixBundleAsset> source;
    std::map<std::string, TamborixBundleAsset> stems;
    std::string error;
  };
  // Each row breaks one thing, in the source or in a stem, and expects the exact error. The rows
  // about stems have a good source, as the source's errors would otherwise hide theirs.
  const std::vector<Case> cases = {
      {"no source", std::nullopt, {}, "The portable project is missing its original source audio."},
      {"source digest", lying, {}, "Project asset 'assets/source.wav' failed SHA-256 verification."},
      {"source decode", anything, {}, "Embedded source audio decode failed: " + junk_text},
      {"source not its format", bad, {},
       "Embedded source audio decode failed: the bytes are not the audio/wav its record names"},
      {"WAV named FLAC", wav_as_flac, {},
       "Embedded source audio decode failed: the bytes are not the audio/flac its record names"},
      {"stem not WAV", good, {{"drums", bad}},
       "Embedded drums stem decode failed: the bytes are not the audio/wav its record names"},
      {"FLAC stem named WAV", good, {{"drums", flac_as_wav}},
       "Embedded drums stem decode failed: the bytes are not the audio/wav its record names"},
      {"stem digest", good, {{"drums", lying}}, "Project asset 'assets/source.wav' failed SHA-256 verification."},
      {"unknown stem", good, {{"drums", good}, {"other", good}}, "The embedded other stem has no saved mixer state."},
  };
  // "Other" with a capital is deliberate: ids are compared by case, so the stem "other" finds no
  // strip.
  TamborixProjectDocument d = audio_document(dir_ / "take.wav", {"drums", "Other"});
  for (const Case& c : cases) {
    TamborixBundleManifest m;
    m.source = c.source;
    m.stems = c.stems;
    auto r = restore_embedded_audio(d, bundle.string(), m);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // The same document and archive with intact records restore, so the errors above come from the
  // records that were changed. A strip without a stem, here "Other", does not stop it.
  TamborixBundleManifest fine;
  fine.source = good;
  fine.stems = {{"drums", good}};
  EXPECT_TRUE(restore_embedded_audio(d, bundle.string(), fine));
}

}  // namespace
