// The engine road on the real worker: a rendered groove is decoded and
// transcribed, a MIDI file imported, the project saved, reopened and
// exported, and transcriptions cancelled or replaced.

#include <gtest/gtest.h>

#include <cstdlib>

#include "../infra/bundle_support.hpp"
#include "../support/scoped_env.hpp"
#include "../support/temp_folder.hpp"
#include "codec_core/encode.hpp"
#include "drum_render.hpp"
#include "engine/domain/demo.hpp"
#include "engine/infra/audio/decode.hpp"
#include "engine/infra/bundle/assets.hpp"
#include "engine/infra/midi/import.hpp"
#include "smf_bytes.hpp"
#include "worker_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace worker_support;
using engine::domain::InputKind;
using engine::worker::WorkerEvent;
using engine::worker::WorkerJob;

// Must stay the file that test_model_digest.cpp hashes: its SHA-256 is the digest these test
// programs expect of the drums model, so a model from another path would not match it.
fs::path identity_model() { return fs::path(TEST_ONNX_MODELS) / "identity_stems.onnx"; }
// The macros are tested for emptiness before the disk is asked: an empty models folder would leave
// the bare name identity_stems.onnx, which would be looked up in whatever directory the test
// happens to run in.
bool have_runtime_and_model() {
  return !std::string_view(TEST_ONNX_RUNTIME).empty() && fs::is_regular_file(TEST_ONNX_RUNTIME) &&
         !std::string_view(TEST_ONNX_MODELS).empty() && fs::is_regular_file(identity_model());
}

// Runs real jobs through one BackgroundWorker per test, with the model path and the temporary
// folder redirected by environment variables. The worker starts on the first call of worker(), so
// a test that wants another model or hook must set it before its first job, or reset worker_ to
// have a new one started.
class WorkerRoad : public temp_folder::Fixture {
 protected:
  WorkerRoad() : Fixture("worker-road") {}

  // The base goes first for two reasons: it sets dir_, from which the paths below are built, and
  // it asks for the system's temporary directory, which on POSIX follows TMPDIR and so must be
  // read before TMPDIR is redirected.
  void SetUp() override {
    Fixture::SetUp();
    // No separation model unless a test installs one.
    model_ = std::make_unique<ScopedEnv>("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", (dir_ / "no-model.onnx").string());
    // Created before TMPDIR names it, since temp_directory_path() fails on a folder that does not
    // exist. Temporary files then land in a folder of the test's own, and a test can prove that a
    // job left nothing behind by finding it empty.
    fs::create_directories(dir_ / "tmp");
    tmp_ = std::make_unique<ScopedEnv>("TMPDIR", (dir_ / "tmp").string());
  }
  // Undoes the setup in reverse: the worker goes before the variables it ran under are restored,
  // and the folder is deleted last, when TMPDIR no longer points into it.
  void TearDown() override {
    worker_.reset();
    tmp_.reset();
    model_.reset();
    runtime_.reset();
    Fixture::TearDown();
  }

  // Started lazily with whatever hook_ holds at that moment. Replacing hook_ afterwards has no
  // effect on a running worker; worker_ has to be reset too, as the cancellation test does.
  BackgroundWorker& worker() {
    if (!worker_) worker_ = std::make_unique<BackgroundWorker>(start(hook_));
    return *worker_;
  }

  // Two bars of the evaluation groove at 120 BPM, as a 16-bit WAV file.
  fs::path groove_wav(std::string_view name = "groove.wav") {
    const auto render = drum_render::render_score(drum_render::groove(120.0F, 2), {});
    const fs::path path = dir_ / name;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only in
    // functions returning void. A failed write is recorded here and the test goes on to fail at
    // decoding.
    EXPECT_TRUE(codec_core::encode::write_wav_file(path, render.audio).has_value());
    return path;
  }

  // Leaves input_kind and transcribe_after_decode at their defaults; a test that needs others
  // changes them in the returned job. Cancelling the caller's token also cancels the job's copy,
  // which is how the tests stop a job already submitted. Without a token argument the job gets one
  // that no test can reach.
  WorkerJob transcribe(const fs::path& path, std::uint64_t generation, std::uint64_t job_id,
                       const sync_core::CancellationToken& token = {}) {
    WorkerJob::TranscribeAudio job;
    job.path = path.string();
    job.cancel = token;
    job.generation = generation;
    job.job_id = job_id;
    return {std::move(job)};
  }

  std::vector<WorkerEvent> run(WorkerJob job) {
    // Both numbers are read before the job is moved into submit(); they tell drain_job which job's
    // end to wait for. Jobs run in one test therefore get different ids, so that a late event of
    // one is not taken for the end of the next.
    const auto generation = job.generation();
    const auto job_id = job.job_id();
    EXPECT_TRUE(worker().submit(std::move(job)));
    return drain_job(worker(), generation, job_id);
  }

  std::shared_ptr<RepaintHook> hook_ = std::make_shared<RepaintHook>();
  std::unique_ptr<ScopedEnv> model_;
  std::unique_ptr<ScopedEnv> runtime_;
  std::unique_ptr<ScopedEnv> tmp_;
  // Declared last, so that it is destroyed before the hook and the environment overrides even
  // where TearDown did not reset it.
  std::unique_ptr<BackgroundWorker> worker_;
};

// Keeps the order of arrival and drops the other kinds of event, so index i is the i-th progress
// report, not the i-th event.
std::vector<std::pair<std::string, float>> progress_of(const std::vector<WorkerEvent>& events) {
  std::vector<std::pair<std::string, float>> out;
  for (const auto& e : events)
    if (const auto* p = std::get_if<WorkerEvent::Progress>(&e.value)) out.emplace_back(p->progress.stage, p->progress.fraction);
  return out;
}

TEST_F(WorkerRoad, TranscribesARenderedGrooveWithoutAModel) {
  const fs::path wav = groove_wav();
  // Generation and job id differ, so that an event carrying them swapped would fail the check
  // below.
  const auto events = run(transcribe(wav, 3, 7));
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"Progress", "AudioDecoded", "Progress", "Progress", "Progress",
                                                     "Progress", "TranscriptionReady"}));
  for (const auto& e : events) EXPECT_EQ(std::pair(e.generation(), e.job_id()), (std::pair<std::uint64_t, std::uint64_t>(3, 7)));
  const auto progress = progress_of(events);
  // Past decoding, the pipeline's own fraction f is squeezed into what is left of the bar as 0.08
  // + 0.92 f. The 0.6 and 0.84 that Retranscribe reports unscaled become 0.08 + 0.552 = 0.632 and
  // 0.08 + 0.7728 = 0.8528 here; 1.0 stays 1.0.
  const std::vector<std::pair<std::string, float>> want = {{"Decoding audio file", 0.06F},
                                                           {"Separating drum stem locally", 0.172F},
                                                           {"Detecting and classifying drum hits", 0.632F},
                                                           {"Spelling measures, voices, rests, and beams", 0.8528F},
                                                           {"Editable drum score ready", 1.0F}};
  // ASSERT, since the loop indexes progress by the length of want.
  ASSERT_EQ(progress.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(progress[i].first, want[i].first);
    // A tolerance, because the scaled fractions are float results that need not equal the literals
    // to the last bit.
    EXPECT_NEAR(progress[i].second, want[i].second, 1e-6F) << want[i].first;
  }
  // Dereferenced without a null check: the ASSERT on the kinds above has already established that
  // an AudioDecoded event is there.
  const auto* decoded = find<WorkerEvent::AudioDecoded>(events);
  EXPECT_EQ(decoded->input_kind, InputKind::audio_mix);
  EXPECT_EQ(decoded->audio.metadata.path, wav.string());
  EXPECT_FALSE(decoded->audio.waveform.empty());

  const auto& result = std::get<WorkerEvent::TranscriptionReady>(events.back().value).result;
  EXPECT_EQ(result.score.title, "groove");
  EXPECT_GT(result.score.events.size(), 10u);
  // A missing model does not fail the job: the mix itself is transcribed, no stems are returned,
  // and the model status tells the user why.
  EXPECT_FALSE(result.stems.has_value());
  EXPECT_NE(result.model_status.detail.find("not installed"), std::string::npos) << result.model_status.detail;
}

TEST_F(WorkerRoad, RetranscribeReportsThePipelineFractionsUnchanged) {
  // Decoded here on the test's thread, because a Retranscribe job takes audio already in memory
  // and has no decoding stage of its own.
  auto decoded = engine::infra::audio::decode::decode_source_audio(groove_wav());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  WorkerJob::Retranscribe job;
  job.audio = std::move(decoded->audio);
  job.title = "Again";
  job.input_kind = InputKind::drum_stem;  // an isolated stem is never separated
  job.generation = 2;
  job.job_id = 9;
  const auto events = run({std::move(job)});
  ASSERT_TRUE(std::holds_alternative<WorkerEvent::TranscriptionReady>(events.back().value)) << failure(events);
  const auto progress = progress_of(events);
  // With no decoding before it, the pipeline has the whole bar and its fractions arrive unscaled.
  // The separation stage is absent as well, so the first report is 0.6.
  const std::vector<float> want = {0.6F, 0.84F, 1.0F};
  ASSERT_EQ(progress.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(progress[i].second, want[i]) << progress[i].first;
  const auto& result = std::get<WorkerEvent::TranscriptionReady>(events.back().value).result;
  EXPECT_EQ(result.score.title, "Again");
  EXPECT_EQ(result.model_status.detail, "Analyzed supplied drum stem directly.");
}

TEST_F(WorkerRoad, DecodeOnlyEndsWithJobFinished) {
  WorkerJob job = transcribe(groove_wav(), 1, 1);
  // The job ends after decoding, so its last event is JobFinished in place of TranscriptionReady.
  // The input kind is set to something other than the audio_mix seen in the plain transcription,
  // to show that AudioDecoded carries the job's own value.
  std::get<WorkerJob::TranscribeAudio>(job.value).transcribe_after_decode = false;
  std::get<WorkerJob::TranscribeAudio>(job.value).input_kind = InputKind::drum_stem;
  const auto events = run(std::move(job));
  EXPECT_EQ(kinds(events), (std::vector<std::string>{"Progress", "AudioDecoded", "JobFinished"}));
  EXPECT_EQ(find<WorkerEvent::AudioDecoded>(events)->input_kind, InputKind::drum_stem);
}

TEST_F(WorkerRoad, TranscribesWithTheTestModel) {
  if (!have_runtime_and_model()) GTEST_SKIP() << "ONNX Runtime or the test models are missing";
  model_.reset();  // before the new value is set: dropping it restores the old one
  model_ = std::make_unique<ScopedEnv>("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", identity_model().string());
  runtime_ = std::make_unique<ScopedEnv>("ORT_DYLIB_PATH", TEST_ONNX_RUNTIME);
  const auto events = run(transcribe(groove_wav(), 1, 1));
  ASSERT_TRUE(std::holds_alternative<WorkerEvent::TranscriptionReady>(events.back().value)) << failure(events);
  const auto& result = std::get<WorkerEvent::TranscriptionReady>(events.back().value).result;
  ASSERT_TRUE(result.stems.has_value()) << result.model_status.detail;
  std::vector<std::string> ids;
  for (const auto& s : *result.stems) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"drums", "other"}));

  const auto progress = progress_of(events);
  bool windows = false;
  // Starts at 1 to compare each report with the one before. Equal fractions are allowed, falling
  // ones are not: the progress bar must not run backwards while separation reports window by
  // window.
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].second, progress[i - 1].second) << progress[i].first;
    // Only the start of the label is compared, because the number of windows that follows depends
    // on the length of the audio.
    windows = windows || progress[i].first.starts_with("Separating drum stem · window 1 of ");
  }
  EXPECT_TRUE(windows);
}

TEST_F(WorkerRoad, CancelledTranscriptionsSendNoResult) {
  struct Case {
    // Which repaint request triggers the cancel. The expected lists show one request per event: at
    // 1 the token is cancelled with the first Progress, at 3 with the Progress that follows
    // AudioDecoded, and in both cases Cancelled is the next and last event.
    std::size_t cancel_at_repaint;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      // While decoding: no AudioDecoded either.
      {1, {"Progress", "Cancelled"}},
      // After the audio went out, at the pipeline's first stage.
      {3, {"Progress", "AudioDecoded", "Progress", "Cancelled"}},
  };
  const fs::path wav = groove_wav();
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    // Token and hook are new for each case, since a token cancelled in the first case would stop
    // the second at once. The hook is armed before run() starts the worker, so that no repaint
    // goes uncounted.
    const sync_core::CancellationToken token;
    hook_ = std::make_shared<RepaintHook>();
    hook_->cancel_at(c.cancel_at_repaint, token);
    // The old worker still holds the previous hook; dropping it makes run() start one with the new
    // hook.
    worker_.reset();
    EXPECT_EQ(kinds(run(transcribe(wav, 1, ++id, token))), c.kinds) << c.cancel_at_repaint;
  }
}

TEST_F(WorkerRoad, ANewJobReplacesTheOldOne) {
  const fs::path wav = groove_wav();
  // Stops the worker at a repaint, so that the old job is certainly under way, and not merely
  // queued, when the new one is submitted. Without the hold, the groove might be finished before
  // the cancel arrives.
  hook_->hold();
  const sync_core::CancellationToken old_token;
  ASSERT_TRUE(worker().submit(transcribe(wav, 1, 1, old_token)));
  ASSERT_TRUE(hook_->wait_until_held());
  // As the application does: submit the new job, then cancel the one it replaces.
  ASSERT_TRUE(worker().submit(transcribe(wav, 2, 2)));
  old_token.cancel();
  // Released only after the cancel, so the old job finds its token cancelled as soon as it goes
  // on. That makes its events exactly Progress and Cancelled, whatever the timing.
  hook_->release();

  auto events = drain_job(worker(), 2, 2);
  // The application applies only the events of the job it waits for.
  std::vector<WorkerEvent> old_job;
  std::vector<WorkerEvent> current;
  for (auto& e : events) {
    // Must be worked out before the event is moved into its list below. Both numbers have to match
    // for an event to count as the new job's.
    const bool is_current = e.generation() == 2 && e.job_id() == 2;
    if (!is_current) {
      EXPECT_TRUE(current.empty()) << "an event of the old job came after the new job's";
    }
    (is_current ? current : old_job).push_back(std::move(e));
  }
  EXPECT_EQ(kinds(old_job), (std::vector<std::string>{"Progress", "Cancelled"}));
  ASSERT_FALSE(current.empty());
  EXPECT_TRUE(std::holds_alternative<WorkerEvent::TranscriptionReady>(current.back().value)) << failure(current);
  // Each job has its own token, so cancelling the old one must leave no trace in the new one's
  // events.
  EXPECT_EQ(count<WorkerEvent::Cancelled>(current), 0u);
}

TEST_F(WorkerRoad, ImportsAMidiFile) {
  using namespace midi_test;
  // Two notes on channel index 9, the General MIDI drum channel counted from zero: 36 at velocity
  // 100, then 38 at velocity 30, soft enough to be imported as a ghost note, which the
  // articulation check below relies on.
  const Bytes file = smf_file(0, 480, {cat({on(0, 9, 36, 100), off(240, 9, 36), on(0, 9, 38, 30), off(240, 9, 38),
                                            kEndOfTrack})});
  const fs::path path = dir_ / "beat.mid";
  bundle_support::write_file(path, std::string(file.begin(), file.end()));
  const auto events = run({WorkerJob::ImportMidi{path.string(), 4, 5}});
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"Progress", "MidiImported"})) << failure(events);
  EXPECT_EQ(progress_of(events)[0], (std::pair<std::string, float>{"Parsing General MIDI drum track", 0.35F}));
  const auto& imported = std::get<WorkerEvent::MidiImported>(events.back().value);
  EXPECT_EQ(imported.path, path.string());
  EXPECT_EQ(imported.score.title, "beat");
  ASSERT_EQ(imported.score.events.size(), 2u);
  EXPECT_EQ(imported.score.events[1].articulation, drum_score::DrumArticulation::ghost);

  // A file that cannot be read ends the job with an error event holding the system's message; the
  // same worker serves this second job after the first.
  const auto missing = run({WorkerJob::ImportMidi{(dir_ / "gone.mid").string(), 4, 6}});
  EXPECT_EQ(failure(missing), "Could not read MIDI file: No such file or directory");
}

TEST_F(WorkerRoad, SavesReopensAndExports) {
  const fs::path wav = groove_wav("take.wav");
  const auto transcribed = run(transcribe(wav, 1, 1));
  ASSERT_TRUE(std::holds_alternative<WorkerEvent::TranscriptionReady>(transcribed.back().value)) << failure(transcribed);
  const drum_score::DrumScore score = std::get<WorkerEvent::TranscriptionReady>(transcribed.back().value).result.score;

  auto document = bundle_support::audio_document(wav, {});
  document.project.session.score = score;
  // No stems, and the source is named by its path on disk. That is why the job's audio pointer can
  // be null: the bundle takes its audio from the file.
  engine::infra::bundle::PortableSaveRequest request{{}, engine::infra::bundle::SourceFile{wav.string()}};
  // The path is given without an extension; the worker adds .tmbx and reports the final path,
  // which the next job opens.
  const auto saved_events = run({WorkerJob::SaveProject{document, nullptr, (dir_ / "song").string(), request, 1, 2}});
  ASSERT_EQ(kinds(saved_events), (std::vector<std::string>{"Progress", "ProjectSaved"})) << failure(saved_events);
  const auto& saved = std::get<WorkerEvent::ProjectSaved>(saved_events.back().value).saved;
  EXPECT_EQ(saved.path, (dir_ / "song.tmbx").string());

  const auto opened_events = run({WorkerJob::OpenProject{saved.path, 1, 3}});
  ASSERT_EQ(kinds(opened_events), (std::vector<std::string>{"Progress", "Progress", "ProjectOpened"}))
      << failure(opened_events);
  EXPECT_EQ(progress_of(opened_events)[1].first, "Decoding embedded audio & stems");
  const auto& opened = *std::get<WorkerEvent::ProjectOpened>(opened_events.back().value).project;
  EXPECT_EQ(opened.path, saved.path);
  // Compared with the document the save returned, not with the one passed in, so that whatever
  // saving filled in is expected too.
  EXPECT_EQ(opened.project.document, saved.document);
  EXPECT_EQ(opened.project.document.project.session.score, score);
  EXPECT_TRUE(opened.warnings.empty());
  ASSERT_TRUE(opened.restore.has_value());
  // Sample for sample the same as decoding the original file: embedding must not alter the audio.
  EXPECT_EQ(*opened.restore->decoded.audio, *engine::infra::audio::decode::decode_source_audio(wav)->audio);

  const auto pdf = run({WorkerJob::ExportPdf{score, (dir_ / "sheet.pdf").string(), 1, 4}});
  ASSERT_EQ(kinds(pdf), (std::vector<std::string>{"Progress", "Exported"})) << failure(pdf);
  const auto& pdf_done = std::get<WorkerEvent::Exported>(pdf.back().value);
  EXPECT_EQ(pdf_done.format, "PDF");
  EXPECT_EQ(bundle_support::read_file(pdf_done.path).substr(0, 5), "%PDF-");

  // The .txt is deliberate: the export replaces a wrong extension with .mid, so a caller has to
  // use the path in the event rather than the one it asked for.
  const auto midi = run({WorkerJob::ExportMidi{score, (dir_ / "drums.txt").string(), 1, 5}});
  ASSERT_EQ(kinds(midi), (std::vector<std::string>{"Progress", "Exported"})) << failure(midi);
  const auto& midi_done = std::get<WorkerEvent::Exported>(midi.back().value);
  EXPECT_EQ(midi_done.format, "MIDI");
  EXPECT_EQ(midi_done.path, (dir_ / "drums.mid").string());
  const auto back = engine::infra::midi::import_midi_file(midi_done.path);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->events.size(), score.events.size());
}

TEST_F(WorkerRoad, SavingEmbeddedAudioLeavesNoTemporaryFolder) {
  engine::domain::TamborixProjectDocument document;
  document.project.session.inputKind = InputKind::audio_mix;
  document.project.session.score = engine::domain::demo::demo_groove();
  // Here the audio exists only in memory and the request names no source file, so the save has to
  // produce the embedded file itself. TMPDIR points to dir_/tmp, where anything left over from
  // that would show.
  const auto audio = pcm_core::share(bundle_support::tone(44100, true));
  const auto saved = run({WorkerJob::SaveProject{document, audio, (dir_ / "demo.tmbx").string(), {}, 1, 1}});
  ASSERT_TRUE(std::holds_alternative<WorkerEvent::ProjectSaved>(saved.back().value)) << failure(saved);
  const auto& manifest = std::get<WorkerEvent::ProjectSaved>(saved.back().value).saved.manifest;
  ASSERT_TRUE(manifest.source.has_value());
  EXPECT_EQ(manifest.source->originalName, "Vurivo Zadov.wav");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));

  // The parent folder does not exist, so this save fails; the temporary folder must be empty on
  // the failing path as well.
  const auto failed = run({WorkerJob::SaveProject{document, audio, (dir_ / "missing/demo.tmbx").string(), {}, 1, 2}});
  EXPECT_TRUE(std::holds_alternative<WorkerEvent::Failed>(failed.back().value));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// The demo as the application saves it: the demo session with the metadata
// and mixer of its synthesised audio, that audio embedded, its two stems.
TEST_F(WorkerRoad, TheDemoSavesAndReopensWithItsAudioIntact) {
  namespace demo = engine::domain::demo;
  using engine::infra::bundle::sha256_file_hex;
  const engine::domain::SessionState session = demo::demo_session();
  auto audio = demo::demo_stems(*session.score);
  ASSERT_TRUE(audio);
  engine::domain::TamborixProjectDocument document;
  auto& saved_session = document.project.session;
  saved_session.inputKind = session.inputKind;
  saved_session.sourceName = session.sourceName;
  saved_session.audioMetadata = session.audioMetadata;
  // Length and rate come from the synthesised mix, replacing those in the demo session, so that
  // the metadata describes the audio actually embedded.
  saved_session.audioMetadata->durationMs = audio->mix->duration_ms();
  saved_session.audioMetadata->sampleRate = audio->mix->sample_rate;
  saved_session.waveform = session.waveform;
  saved_session.score = session.score;
  saved_session.modelStatus = session.modelStatus;
  saved_session.mixerState = session.mixerState;
  document.project.analysisOptions = session.analysisOptions;

  // The bytes the bundle must carry: the WAV files of the mix and the stems.
  const fs::path expected = dir_ / "expected";
  // Kept apart from the bundle: these files are written by the test with the same encoder, so
  // equal digests mean equal bytes.
  fs::create_directories(expected);
  ASSERT_TRUE(codec_core::encode::write_wav_file(expected / "mix.wav", *audio->mix));
  for (const auto& stem : audio->stems)
    ASSERT_TRUE(codec_core::encode::write_wav_file(expected / (stem.id + ".wav"), *stem.audio));

  // Only the stems go into the request; the source is left empty, and the mix travels as the job's
  // audio.
  engine::infra::bundle::PortableSaveRequest request{audio->stems, {}};
  const auto saved = run({WorkerJob::SaveProject{document, audio->mix, (dir_ / "demo.tmbx").string(), request, 1, 1}});
  ASSERT_TRUE(std::holds_alternative<WorkerEvent::ProjectSaved>(saved.back().value)) << failure(saved);
  const auto& manifest = std::get<WorkerEvent::ProjectSaved>(saved.back().value).saved.manifest;
  ASSERT_TRUE(manifest.source.has_value());
  EXPECT_EQ(manifest.source->sha256, *sha256_file_hex((expected / "mix.wav").string()));
  for (const auto& [id, asset] : manifest.stems) EXPECT_EQ(asset.sha256, *sha256_file_hex((expected / (id + ".wav")).string())) << id;

  const auto opened = run({WorkerJob::OpenProject{(dir_ / "demo.tmbx").string(), 1, 2}});
  ASSERT_TRUE(std::holds_alternative<WorkerEvent::ProjectOpened>(opened.back().value)) << failure(opened);
  const auto& project = *std::get<WorkerEvent::ProjectOpened>(opened.back().value).project;
  ASSERT_TRUE(project.restore.has_value());
  // The reference is the decoded WAV file rather than audio->mix, because the bundle's audio has
  // been through the encoder too and may differ from the synthesised samples by rounding.
  const auto decoded = engine::infra::audio::decode::decode_source_audio(expected / "mix.wav");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*project.restore->decoded.audio, *decoded->audio);
  ASSERT_EQ(project.restore->stems.size(), 2U);
  EXPECT_EQ(project.project.document.project.session.sourceFingerprint->sha256, manifest.source->sha256);

  // Saved again from the bundle it came from, the source is the same bytes.
  const auto& source = *manifest.source;
  // Names the source by its entry in the existing bundle, with its digest and size, so no audio is
  // passed to the job. The target below is a different file, which keeps the bundle being read
  // apart from the one being written.
  engine::infra::bundle::PortableSaveRequest again{
      project.restore->stems,
      engine::infra::bundle::BundledSource{project.path, source.entry, source.originalName, source.sha256,
                                           source.sizeBytes}};
  const auto resaved =
      run({WorkerJob::SaveProject{project.project.document, nullptr, (dir_ / "again.tmbx").string(), again, 1, 3}});
  ASSERT_TRUE(std::holds_alternative<WorkerEvent::ProjectSaved>(resaved.back().value)) << failure(resaved);
  EXPECT_EQ(std::get<WorkerEvent::ProjectSaved>(resaved.back().value).saved.manifest.source, manifest.source);
}

TEST_F(WorkerRoad, ALegacySeparatedMixIsRebuiltWithTheTestModel) {
  if (!have_runtime_and_model()) GTEST_SKIP() << "ONNX Runtime or the test models are missing";
  // Reset first because a plain assignment would construct the new override and only then destroy
  // the old one, whose restore would overwrite the path just set.
  model_.reset();
  model_ = std::make_unique<ScopedEnv>("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", identity_model().string());
  runtime_ = std::make_unique<ScopedEnv>("ORT_DYLIB_PATH", TEST_ONNX_RUNTIME);
  const fs::path wav = groove_wav("take.wav");
  auto document = bundle_support::audio_document(wav, {"drums", "other"});
  // A version 1 project is a plain JSON file instead of a bundle. It names its stems but carries
  // no audio, so opening it has to separate the WAV, still on disk, once more.
  document.schemaVersion = 1;
  bundle_support::write_file(dir_ / "song.json", document.serialize());
  const auto events = run({WorkerJob::OpenProject{(dir_ / "song.json").string(), 1, 1}});
  ASSERT_TRUE(std::holds_alternative<WorkerEvent::ProjectOpened>(events.back().value)) << failure(events);
  const auto& opened = *std::get<WorkerEvent::ProjectOpened>(events.back().value).project;
  // front() is evaluated only when the check fails, that is when there is a warning to print.
  EXPECT_TRUE(opened.warnings.empty()) << opened.warnings.front();
  ASSERT_TRUE(opened.restore.has_value());
  std::vector<std::string> ids;
  for (const auto& s : opened.restore->stems) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"drums", "other"}));
}

TEST_F(WorkerRoad, ALegacyProjectWithoutItsAudioOpensWithAWarning) {
  const fs::path wav = groove_wav("take.wav");
  auto document = bundle_support::audio_document(wav, {"full_mix"});
  document.schemaVersion = 1;
  bundle_support::write_file(dir_ / "song.json", document.serialize());
  // Removed only after the document has been made from it, which leaves a project that refers to
  // audio no longer there.
  fs::remove(wav);
  const auto events = run({WorkerJob::OpenProject{(dir_ / "song.json").string(), 1, 1}});
  // Lost audio is no failure: the project still opens, without a restore and with a warning, so
  // the score remains usable. The manifest is empty because plain JSON has none.
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"Progress", "Progress", "ProjectOpened"})) << failure(events);
  EXPECT_EQ(progress_of(events)[1], (std::pair<std::string, float>{"Rehydrating legacy project audio", 0.55F}));
  const auto& opened = *std::get<WorkerEvent::ProjectOpened>(events.back().value).project;
  EXPECT_FALSE(opened.project.manifest.has_value());
  EXPECT_FALSE(opened.restore.has_value());
  ASSERT_EQ(opened.warnings.size(), 1u);
}

}  // namespace
