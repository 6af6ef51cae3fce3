/*
 * Models a saved project as a tree of plain values and ties each record to a JSON schema. A
 * document wraps a project, which nests the session, the analysis options and the workspace.
 * Loading from text parses it and then applies the reading rules, giving either a whole document
 * or a message. The records own what they hold, so copying a document copies everything beneath
 * it.
 */
#pragma once
// The saved project document: records, their JSON keys and reading rules.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_core/json.hpp"
#include "drum_score/score.hpp"

namespace engine::domain {

using base_core::json::Object;

// A new enumerator counts as having no source audio until has_source_audio names it, because that
// test lists the audio kinds explicitly.
enum class InputKind : std::uint8_t { audio_mix, drum_stem, midi, rhythm_events };
enum class AuditionMode : std::uint8_t { audio, blend, synth };

// Inputs whose project carries the source audio.
constexpr bool has_source_audio(InputKind kind) { return kind == InputKind::audio_mix || kind == InputKind::drum_stem; }

// The argument's enum type selects the overload.
std::span<const std::string_view> json_variant_names(InputKind);
std::span<const std::string_view> json_variant_names(AuditionMode);

struct AnalysisModelStatus {
  std::string backend;
  std::string modelName;
  bool available = false;
  std::string detail;

  // The status of a new project, and of a saved session without one.
  static AnalysisModelStatus ready();
  bool operator==(const AnalysisModelStatus&) const = default;
};

// A region can be present but disabled, which keeps its bounds; having no region at all is
// expressed by the empty optional in PracticeSettings.
struct LoopRegion {
  std::uint64_t startMs = 0;
  std::uint64_t endMs = 0;
  bool enabled = false;
  bool operator==(const LoopRegion&) const = default;
};

// These defaults equal the ones SessionState gives the same fields; changing one side alone makes
// a default record and a default session disagree.
struct PracticeSettings {
  float synthVolume = 0.92F;
  bool synthMuted = false;
  bool synthSolo = false;
  bool metronomeEnabled = false;
  float metronomeVolume = 0.65F;
  AuditionMode auditionMode = AuditionMode::blend;
  double speed = 1.0;
  std::optional<LoopRegion> loopRegion;
  bool operator==(const PracticeSettings&) const = default;
};

struct AnalysisOptions {
  bool autoSeparate = true;
  float sensitivity = 0.62F;
  // Free text rather than an enum, so the type itself does not rule out an unknown grid.
  std::string quantization = "1/16";
  float quantizeStrength = 0.85F;
  bool operator==(const AnalysisOptions&) const = default;
};

struct MixerStemState {
  // Restoring a mixer matches stems by this id and takes the first match, so a later duplicate has
  // no effect.
  std::string id;
  std::string kind;
  std::string label;
  float volume = 1.0F;
  bool muted = false;
  bool solo = false;
  std::uint64_t durationMs = 0;
  std::optional<float> confidence;
  bool operator==(const MixerStemState&) const = default;
};

struct MixerState {
  float masterVolume = 1.0F;
  std::vector<MixerStemState> stems;
  bool operator==(const MixerState&) const = default;
};

struct AudioMetadata {
  std::string path;
  std::uint64_t durationMs = 0;
  // Zero until filled in, so check it before dividing by it.
  std::uint32_t sampleRate = 0;
  std::uint64_t channels = 0;
  std::string format;
  std::uint64_t fileSize = 0;
  std::optional<std::uint64_t> sourceModifiedUnixMs;
  bool operator==(const AudioMetadata&) const = default;
};

struct WaveformPoint {
  std::uint64_t offsetMs = 0;
  float min = 0.0F;
  float max = 0.0F;
  // RMS values do not average: equal spans at 0.6 and 0.8 together give sqrt((0.36 + 0.64) / 2),
  // about 0.707, not 0.7.
  float rms = 0.0F;
  bool operator==(const WaveformPoint&) const = default;
};

// One zoom step. Halving stops at 256 points or fewer, so 1024 points give levels of 1024, 512 and
// 256.
struct WaveformLevel {
  float msPerPoint = 0.0F;
  std::uint64_t samplesPerPoint = 0;
  std::vector<WaveformPoint> points;
  bool operator==(const WaveformLevel&) const = default;
};

struct SourceFingerprint {
  std::uint64_t sizeBytes = 0;
  std::uint64_t modifiedUnixMs = 0;
  // When absent, only size and modification time remain to identify the file.
  std::optional<std::string> sha256;
  Object extensions;
  Object extraKeys;
  bool operator==(const SourceFingerprint&) const = default;
};

struct TamborixProjectSession {
  InputKind inputKind = InputKind::audio_mix;
  // Tried after the relative path, so a project moved together with its audio is still matched
  // beside its new location.
  std::optional<std::string> sourcePath;
  std::optional<std::string> sourceRelativePath;
  std::optional<std::uint64_t> sourceModifiedUnixMs;
  std::optional<SourceFingerprint> sourceFingerprint;
  std::optional<std::string> sourceName;
  std::optional<AudioMetadata> audioMetadata;
  std::vector<WaveformPoint> waveform;
  std::vector<WaveformLevel> waveformLevels;
  std::optional<drum_score::DrumScore> score;
  // Starts from ready() because the record's own member defaults would say unavailable.
  AnalysisModelStatus modelStatus = AnalysisModelStatus::ready();
  MixerState mixerState;
  Object extensions;
  Object extraKeys;
  bool operator==(const TamborixProjectSession&) const = default;
};

struct TamborixProjectWorkspace {
  std::uint64_t playbackPositionMs = 0;
  std::optional<PracticeSettings> practice;
  bool autoScroll = true;
  Object extensions;
  Object extraKeys;
  bool operator==(const TamborixProjectWorkspace&) const = default;
};

struct TamborixProject {
  TamborixProjectSession session;
  AnalysisOptions analysisOptions;
  TamborixProjectWorkspace workspace;
  Object extensions;
  Object extraKeys;
  bool operator==(const TamborixProject&) const = default;
};

inline constexpr std::uint32_t kProjectSchemaVersion = 2;
// Project JSON is read whole, so its size is capped before it is parsed.
inline constexpr std::uint64_t kMaxProjectJsonBytes = 16'777'216;
inline constexpr std::string_view kProjectProduct = "tamborix";

struct TamborixProjectDocument {
  std::uint32_t schemaVersion = kProjectSchemaVersion;
  // Braces are required: the string constructor taking a string_view is explicit, so "=" would not
  // compile.
  std::string product{kProjectProduct};
  std::string appVersion;
  std::string createdAt;
  std::string savedAt;
  TamborixProject project;
  Object extensions;
  Object extraKeys;

  // Pretty text (two-space indent, no final newline) as UTF-8 bytes.
  std::string serialize() const;
  void serialize(std::string& out) const;
  // The same, stopping once the text is longer than `limit` bytes; false then
  // (the text is incomplete).
  bool serialize(std::string& out, std::size_t limit) const;
  // The document under its reading rules, or the reader's message.
  static std::expected<TamborixProjectDocument, std::string> from_json_value(base_core::json::Value value);
  // Parses and reads project JSON no longer than kMaxProjectJsonBytes.
  static std::expected<TamborixProjectDocument, std::string> from_json_text(std::string_view text);

  // Includes savedAt and appVersion, so two saves of unchanged work can differ; compare the
  // project members to compare content.
  bool operator==(const TamborixProjectDocument&) const = default;
};

// JSON schemas of the records (found by the codecs through ADL).
using base_core::json::Record;
// The pointer type picks the schema, so no object is needed to ask for it. A new record needs its
// overload in this namespace for the lookup to find it.
const Record<AnalysisModelStatus>& json_record(const AnalysisModelStatus*);
const Record<LoopRegion>& json_record(const LoopRegion*);
const Record<PracticeSettings>& json_record(const PracticeSettings*);
const Record<AnalysisOptions>& json_record(const AnalysisOptions*);
const Record<MixerStemState>& json_record(const MixerStemState*);
const Record<MixerState>& json_record(const MixerState*);
const Record<AudioMetadata>& json_record(const AudioMetadata*);
const Record<WaveformPoint>& json_record(const WaveformPoint*);
const Record<WaveformLevel>& json_record(const WaveformLevel*);
const Record<SourceFingerprint>& json_record(const SourceFingerprint*);
const Record<TamborixProjectSession>& json_record(const TamborixProjectSession*);
const Record<TamborixProjectWorkspace>& json_record(const TamborixProjectWorkspace*);
const Record<TamborixProject>& json_record(const TamborixProject*);
const Record<TamborixProjectDocument>& json_record(const TamborixProjectDocument*);

}  // namespace engine::domain
