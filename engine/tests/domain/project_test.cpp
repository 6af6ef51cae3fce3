/*
 * Pins down how project JSON is read and written, down to exact error messages and output bytes.
 * Text is parsed into a generic JSON value, turned into a TamborixProjectDocument by
 * from_json_value, then inspected field by field or serialized and read again. Failures travel as
 * strings in std::expected, so the error tests are tables pairing an input with its full message.
 * Two kinds of record recur: open ones, which keep members they don't know, and closed ones, which
 * drop them and may also be given as positional arrays. The tests share constants and helpers but
 * no mutable state.
 */
#include "engine/domain/project.hpp"

#include <gtest/gtest.h>

#include <limits>


namespace json = base_core::json;
using engine::domain::AnalysisModelStatus;
using engine::domain::InputKind;
using engine::domain::TamborixProjectDocument;

namespace {

// Leaving out schemaVersion, project or session makes reading fail, as RequiredKeys shows. The cap
// test also pads this text with spaces, so it has to stay valid JSON on its own.
constexpr std::string_view kMinimal = R"({"schemaVersion": 2, "product": "tamborix", "project": {"session": {}}})";

// Compared byte for byte with serialize(), so it fixes key order, two-space indentation, the
// spelling of numbers (1.0 for a float, 0 for an integer) and the lack of a final newline.
// Changing a default or adding a field means changing this text too.
constexpr std::string_view kMinimalWritten = R"({
  "schemaVersion": 2,
  "product": "tamborix",
  "appVersion": "",
  "createdAt": "",
  "savedAt": "",
  "project": {
    "session": {
      "inputKind": "audio_mix",
      "sourcePath": null,
      "sourceRelativePath": null,
      "sourceModifiedUnixMs": null,
      "sourceFingerprint": null,
      "sourceName": null,
      "audioMetadata": null,
      "waveform": [],
      "waveformLevels": [],
      "score": null,
      "modelStatus": {
        "backend": "htdemucs-ort+onset",
        "modelName": "HTDemucs FT Drums + Transient Classifier",
        "available": true,
        "detail": "Local offline drum separation and transient analysis ready."
      },
      "mixerState": {
        "masterVolume": 1.0,
        "stems": []
      },
      "extensions": {}
    },
    "analysisOptions": {
      "autoSeparate": true,
      "sensitivity": 0.62,
      "quantization": "1/16",
      "quantizeStrength": 0.85
    },
    "workspace": {
      "playbackPositionMs": 0,
      "practice": null,
      "autoScroll": true,
      "extensions": {}
    },
    "extensions": {}
  },
  "extensions": {}
})";

// Syntax errors get a "parse: " prefix while schema errors pass through unchanged, so an expected
// message in the tables below also proves that the input was well-formed JSON.
std::expected<TamborixProjectDocument, std::string> read(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected("parse: " + v.error());
  return TamborixProjectDocument::from_json_value(std::move(*v));
}

// A minimal document with `session_members` inside the session object.
std::string with_session(std::string_view session_members) {
  // The raw string leaves three objects open. The closing "}}}" ends the session, the project and
  // the root, so the argument must be a plain member list without outer braces or a trailing
  // comma.
  return std::string(R"({"schemaVersion": 2, "product": "tamborix", "project": {"session": {)") +
         std::string(session_members) + "}}}";
}

// Folds success into "ok", so a table row whose input is unexpectedly accepted fails as a plain
// string mismatch instead of touching an error that isn't there.
std::string error_of(std::string_view text) {
  auto r = read(text);
  return r ? "ok" : r.error();
}

TEST(ProjectDocument, MinimalDocumentReadsDefaultsAndWritesEveryKey) {
  auto doc = read(kMinimal);
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_TRUE(doc->appVersion.empty());
  EXPECT_TRUE(doc->savedAt.empty());
  const auto& session = doc->project.session;
  EXPECT_EQ(session.inputKind, InputKind::audio_mix);
  EXPECT_FALSE(session.sourcePath || session.sourceName || session.audioMetadata || session.score);
  EXPECT_EQ(session.modelStatus, AnalysisModelStatus::ready());
  EXPECT_EQ(session.mixerState.masterVolume, 1.0F);
  EXPECT_TRUE(session.mixerState.stems.empty());
  EXPECT_EQ(doc->project.analysisOptions.quantization, "1/16");
  EXPECT_EQ(doc->project.analysisOptions.sensitivity, 0.62F);
  EXPECT_TRUE(doc->project.workspace.autoScroll);
  EXPECT_FALSE(doc->project.workspace.practice.has_value());
  // Floats are written in their short form: sensitivity holds 0.62F, which widened to double would
  // print as 0.6200000047683716, yet the expected text has 0.62.
  EXPECT_EQ(doc->serialize(), kMinimalWritten);
  // The written text reads back to the same document.
  EXPECT_EQ(*read(doc->serialize()), *doc);
}

// Being optional applies to a record as a whole, not to its members. A session without mixerState
// gets defaults, but once mixerState is present it must have stems. When several keys are missing,
// one is reported: the third row lacks both schemaVersion and product and names schemaVersion.
TEST(ProjectDocument, RequiredKeys) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {R"({"schemaVersion": 2, "product": "tamborix"})", "missing field `project`"},
      {R"({"schemaVersion": 2, "product": "tamborix", "project": {}})", "missing field `session`"},
      {R"({"project": {"session": {}}})", "missing field `schemaVersion`"},
      {with_session(R"("mixerState": {"masterVolume": 1})"), "missing field `stems`"},
      {with_session(R"("modelStatus": {"backend": "x", "modelName": "y", "available": true})"),
       "missing field `detail`"},
      {with_session(R"("audioMetadata": {"path": "a", "durationMs": 1, "sampleRate": 44100, "channels": 2, "format": "wav"})"),
       "missing field `fileSize`"},
      {with_session(R"("sourceFingerprint": {"sizeBytes": 1})"), "missing field `modifiedUnixMs`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// "Invalid type" and "invalid value" are different failures. 44100.0 has the wrong type for a u32
// even though it is a whole number, while 5000000000 is an integer but exceeds 4294967295, so its
// value is wrong. An array is accepted for audioMetadata but refused for the session and the root.
// The practice array needs exactly eight elements, and 7 and 9 give different messages.
TEST(ProjectDocument, TypeValueAndVariantErrors) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {with_session(R"("inputKind": "MIDI")"),
       "unknown variant `MIDI`, expected one of `audio_mix`, `drum_stem`, `midi`, `rhythm_events`"},
      {with_session(R"("inputKind": {"midi": null, "audio_mix": null})"),
       "invalid value: map, expected map with a single key"},
      {with_session(R"("inputKind": 2)"), "invalid type: integer `2`, expected string or map"},
      {with_session(R"("audioMetadata": {"path": "a", "durationMs": 1, "sampleRate": 44100.0, "channels": 2, "format": "wav", "fileSize": 1})"),
       "invalid type: floating point `44100.0`, expected u32"},
      {with_session(R"("audioMetadata": ["a", 1, 5000000000, 2, "wav", 1])"),
       "invalid value: integer `5000000000`, expected u32"},
      {with_session(R"("waveform": [{"offsetMs": -1, "min": 0, "max": 0, "rms": 0}])"),
       "invalid value: integer `-1`, expected u64"},
      {with_session(R"("extensions": [])"), "invalid type: sequence, expected a map"},
      {with_session(R"("sourceName": 5)"), "invalid type: integer `5`, expected a string"},
      {with_session(R"("waveform": null)"), "invalid type: null, expected a sequence"},
      {R"({"schemaVersion": 2, "product": "tamborix", "project": {"session": []}})",
       "invalid type: sequence, expected struct TamborixProjectSession"},
      {R"({"schemaVersion": 2, "product": "tamborix", "project": {"session": {}, "workspace": {"practice": [1, false, false, false, 0.5, "audio", 1]}}})",
       "invalid length 7, expected struct PracticeSettings with 8 elements"},
      {R"({"schemaVersion": 2, "product": "tamborix", "project": {"session": {}, "workspace": {"practice": [1, false, false, false, 0.5, "audio", 1, null, 9]}}})",
       "invalid length 9, expected fewer elements in array"},
      {R"([2, "tamborix"])", "invalid type: sequence, expected struct TamborixProjectDocument"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// Closed records can be arrays whose elements are matched to fields by position, so reordering the
// fields of such a record would change the meaning of files that use this form.
TEST(ProjectDocument, ArrayFormsOfClosedRecords) {
  auto doc = read(
      R"({"schemaVersion": 2, "product": "tamborix", "project": {"analysisOptions": [false], "session": {
          "audioMetadata": ["a.wav", 1000, 48000, 2, "wav", 99],
          "mixerState": [0.5, [["d", "drums", "Drums", 1, false, true, 10, null]]],
          "waveformLevels": [[10.5, 441, [[0, -0.5, 0.5, 0.25]]]]},
        "workspace": {"practice": [1, false, false, false, 0.5, {"synth": null}, 1.25, [0, 10, true]]}}})");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  const auto& p = doc->project;
  EXPECT_FALSE(p.analysisOptions.autoSeparate);
  // Only the first element, autoSeparate, was given. The remaining options fall back to their
  // defaults, unlike the practice array, which is refused when it is short.
  EXPECT_EQ(p.analysisOptions.sensitivity, 0.62F);
  EXPECT_EQ(p.analysisOptions.quantizeStrength, 0.85F);
  // Six elements were given, which covers the required fields up to fileSize. The optional
  // timestamp after them stays empty.
  EXPECT_FALSE(p.session.audioMetadata->sourceModifiedUnixMs.has_value());
  // solo is the sixth element. Its neighbour muted is false in the input, so swapping the two
  // would be noticed here.
  EXPECT_TRUE(p.session.mixerState.stems.at(0).solo);
  EXPECT_EQ(p.session.waveformLevels.at(0).points.at(0).rms, 0.25F);
  // An enum value may be a string or a map with a single key, so {"synth": null} means the same as
  // "synth".
  EXPECT_EQ(p.workspace.practice->auditionMode, engine::domain::AuditionMode::synth);
  EXPECT_EQ(p.workspace.practice->loopRegion->endMs, 10U);
}

// Unknown members in open records must survive a load and save, otherwise opening a project would
// lose data that this code doesn't understand. "A" sorts before "a" because the order goes by byte
// value, 65 against 97, not by alphabet.
TEST(ProjectDocument, OpenRecordsKeepUnknownMembersClosedOnesDropThem) {
  auto doc = read(R"({"schemaVersion": 2, "product": "tamborix", "zz": true, "b": 1, "A": [1], "a": {"y": 1, "x": 2},
      "project": {"future": true,
        "session": {"future": true, "sourceFingerprint": {"sizeBytes": 1, "modifiedUnixMs": 2, "future": true},
          "audioMetadata": {"path": "a", "durationMs": 1, "sampleRate": 44100, "channels": 2, "format": "wav",
                            "fileSize": 1, "future": true},
          "mixerState": {"masterVolume": 1, "stems": [{"id": "d", "kind": "drums", "label": "Drums", "volume": 1,
                         "muted": false, "solo": false, "durationMs": 1, "future": true}]}},
        "workspace": {"future": true, "practice": {"synthVolume": 1, "synthMuted": false, "synthSolo": false,
                      "metronomeEnabled": false, "metronomeVolume": 1, "auditionMode": "audio", "speed": 1,
                      "future": true}}}})");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  const std::string text = doc->serialize();
  // Root: extra keys follow "extensions" in byte order, generic values with sorted keys.
  EXPECT_NE(text.find("  \"extensions\": {},\n  \"A\": [\n    1\n  ],\n  \"a\": {\n    \"x\": 2,\n    \"y\": 1\n  },\n"
                      "  \"b\": 1,\n  \"zz\": true\n}"),
            std::string::npos)
      << text;
  // Project, session, workspace and fingerprint keep theirs; stems, metadata and practice do not.
  std::size_t count = 0;
  // Restarting one character past the last match keeps the loop moving. The search text depends on
  // the writer putting one space after the colon.
  for (std::size_t at = text.find("\"future\": true"); at != std::string::npos; at = text.find("\"future\": true", at + 1))
    ++count;
  // The input has seven "future" members. Four are in open records, and the three in
  // audioMetadata, the stem and practice are gone.
  EXPECT_EQ(count, 4U);
  EXPECT_EQ(*read(text), *doc);
}

// An explicit null in an optional field reads the same as leaving the key out. Integers are
// accepted for float fields and come back with a decimal point, so a volume of 1 is written as
// 1.0.
TEST(ProjectDocument, NullsAndNumbers) {
  auto doc = read(with_session(
      R"("score": null, "sourceName": "one", "sourceName": "two",
         "mixerState": {"masterVolume": 3.5, "stems": [{"id": "d", "kind": "drums", "label": "D", "volume": 1,
                        "muted": false, "solo": false, "durationMs": 1}]})"));
  ASSERT_TRUE(doc.has_value()) << doc.error();
  const auto& session = doc->project.session;
  EXPECT_FALSE(session.score.has_value());
  EXPECT_EQ(session.sourceName, "two");  // repeated keys in a file: the last one wins
  // 3.5 comes back unchanged, so reading doesn't limit the volume to 1.
  EXPECT_EQ(session.mixerState.masterVolume, 3.5F);
  EXPECT_FALSE(session.mixerState.stems[0].confidence.has_value());
  const std::string text = doc->serialize();
  EXPECT_NE(text.find("\"volume\": 1.0,"), std::string::npos);
  // The newline straight after null, with no comma, shows that confidence is the last member
  // written for a stem.
  EXPECT_NE(text.find("\"confidence\": null\n"), std::string::npos);
  auto practice_null = read(R"({"schemaVersion": 2, "product": "tamborix", "project": {"session": {}, "workspace": {"practice": null}}})");
  ASSERT_TRUE(practice_null.has_value());
  EXPECT_FALSE(practice_null->project.workspace.practice.has_value());
}

// JSON has no spelling for NaN or infinity, so a non-finite float has to be replaced on the way
// through. Required fields come back as a fallback of their own, such as 1.0 for volumes and 120
// for tempo, and the optional confidence comes back empty.
TEST(ProjectDocument, NonFiniteFloatsAreWrittenSoTheyReadBack) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  TamborixProjectDocument doc;
  auto& session = doc.project.session;
  session.mixerState.masterVolume = nan;
  // Positional initialisation: the first NaN is the volume and the last one the confidence, which
  // covers a required and an optional field in one stem.
  session.mixerState.stems.push_back({"d", "drums", "Drums", nan, false, false, 5, nan});
  session.waveform.push_back({0, nan, std::numeric_limits<float>::infinity(), nan});
  session.waveformLevels.push_back({nan, 1, {}});
  doc.project.analysisOptions.sensitivity = nan;
  doc.project.analysisOptions.quantizeStrength = nan;
  doc.project.workspace.practice = engine::domain::PracticeSettings{};
  doc.project.workspace.practice->synthVolume = nan;
  doc.project.workspace.practice->metronomeVolume = nan;
  doc.project.workspace.practice->speed = std::numeric_limits<double>::quiet_NaN();
  drum_score::DrumScore score;
  score.tempoBpm = nan;
  session.score = score;
  auto back = read(doc.serialize());
  ASSERT_TRUE(back.has_value()) << back.error();
  const auto& b = back->project;
  // Fields are checked one at a time because the documents can't be equal: the values were
  // replaced, and NaN doesn't compare equal even to itself.
  EXPECT_EQ(b.session.mixerState.masterVolume, 1.0F);
  EXPECT_EQ(b.session.mixerState.stems[0].volume, 1.0F);
  EXPECT_FALSE(b.session.mixerState.stems[0].confidence.has_value());
  EXPECT_EQ(b.session.waveform[0].max, 0.0F);
  EXPECT_EQ(b.session.waveformLevels[0].msPerPoint, 0.0F);
  EXPECT_EQ(b.analysisOptions.sensitivity, 0.62F);
  EXPECT_EQ(b.analysisOptions.quantizeStrength, 0.85F);
  EXPECT_EQ(b.workspace.practice->synthVolume, 0.92F);
  EXPECT_EQ(b.workspace.practice->metronomeVolume, 0.65F);
  EXPECT_EQ(b.workspace.practice->speed, 1.0);
  EXPECT_EQ(b.session.score->tempoBpm, 120.0F);
}

// A number that no f32 holds would read as infinity and be saved as the
// field's fallback; it is refused, naming the field.
TEST(ProjectDocument, FloatsBeyondTheF32RangeAreRefused) {
  // The largest f32 is about 3.4028e38, so 1e39 and -4e38 are both out of range. The second row
  // gives its stem as an array, and the message still names the field.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {with_session(R"("mixerState": {"masterVolume": 1e39, "stems": []})"),
       "field `masterVolume`: floating point `1.0e39` is beyond the f32 range"},
      {with_session(R"("mixerState": {"masterVolume": 1, "stems": [["d", "drums", "D", 1, false, false, 1, -4e38]]})"),
       "field `confidence`: floating point `-4.0e38` is beyond the f32 range"},
      {with_session(R"("score": {"title": "t", "tempoBpm": 1e300, "durationMs": 0})"),
       "field `tempoBpm`: floating point `1.0e300` is beyond the f32 range"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  // Just inside the limit, so the check must not refuse large numbers that still fit.
  EXPECT_EQ(error_of(with_session(R"("mixerState": {"masterVolume": 3.4e38, "stems": []})")), "ok");
  // A 64-bit field takes what a double holds.
  auto fast = read(R"({"schemaVersion": 2, "product": "tamborix", "project": {"session": {}, "workspace": {"practice": [1, false, false, false, 0.5, "audio", 1e300, null]}}})");
  ASSERT_TRUE(fast.has_value()) << fast.error();
  EXPECT_EQ(fast->project.workspace.practice->speed, 1e300);
}

TEST(ProjectDocument, TextBeyondTheCapIsRefused) {
  // The cap is 16777216 bytes, or 16 MiB. Trailing spaces are legal JSON, so padding kMinimal to
  // cap + 1 bytes leaves size as the one reason to refuse it. This goes through from_json_text
  // because the size of the text is no longer known once it has been parsed.
  const std::size_t cap = engine::domain::kMaxProjectJsonBytes;
  const std::string over = std::string(kMinimal) + std::string(cap + 1 - kMinimal.size(), ' ');
  EXPECT_EQ(TamborixProjectDocument::from_json_text(over).error(),
            "project JSON is 16777217 bytes, more than the 16777216 bytes a project may hold");
}

}  // namespace
