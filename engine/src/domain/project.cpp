/*
 * Describes how a project document and its parts map to JSON, and reads and writes whole documents
 * through that description. Constant tables pair each member with its key and say what may be
 * missing; the json_record and json_variant_names overloads select the table for a type. Loading
 * runs from from_json_text through the parser to from_json_value, and saving goes through the
 * serialize overloads. Both directions use kDocument, so a key changed in a table changes for
 * reading and writing at once.
 */
#include "engine/domain/project.hpp"

#include <array>

#include "base_core/text.hpp"

namespace engine::domain {
namespace {

namespace json = base_core::json;
using json::field;
using json::float_field;
// What to do about a missing entry. Of the two arguments that can follow a key, the first covers
// the object form and the second the array form.
constexpr auto kDefault = json::Missing::use_default;
constexpr auto kRequired = json::Missing::required;

// The spellings stored in project files. No enumerator stands beside a name, so position is the
// only link to the enum and the order here has to match it.
constexpr std::array<std::string_view, 4> kInputKindNames = {"audio_mix", "drum_stem", "midi", "rhythm_events"};
constexpr std::array<std::string_view, 3> kAuditionModeNames = {"audio", "blend", "synth"};

// Closed records: optional fields may be absent from an object but every
// element of the array form is required, unless said otherwise.

constexpr json::Field<AnalysisModelStatus> kModelStatusFields[] = {
    field<&AnalysisModelStatus::backend>("backend"),
    field<&AnalysisModelStatus::modelName>("modelName"),
    field<&AnalysisModelStatus::available>("available"),
    field<&AnalysisModelStatus::detail>("detail"),
};
// The element count in the second string is typed by hand, so it has to change together with the
// table when a field is added or removed.
constexpr json::Record<AnalysisModelStatus> kModelStatus{
    "struct AnalysisModelStatus", "struct AnalysisModelStatus with 4 elements", kModelStatusFields};

// Array elements carry no keys, so the order of the rows is part of the format: moving a row would
// give a different meaning to arrays already written.
constexpr json::Field<LoopRegion> kLoopFields[] = {
    field<&LoopRegion::startMs>("startMs"),
    field<&LoopRegion::endMs>("endMs"),
    field<&LoopRegion::enabled>("enabled"),
};
constexpr json::Record<LoopRegion> kLoop{"struct LoopRegion", "struct LoopRegion with 3 elements", kLoopFields};

// Non-finite floats that the reader cannot take back as null are written as
// the value a new project starts with.
constexpr json::Field<PracticeSettings> kPracticeFields[] = {
    float_field<&PracticeSettings::synthVolume, 0.92F>("synthVolume"),
    field<&PracticeSettings::synthMuted>("synthMuted"),
    field<&PracticeSettings::synthSolo>("synthSolo"),
    field<&PracticeSettings::metronomeEnabled>("metronomeEnabled"),
    float_field<&PracticeSettings::metronomeVolume, 0.65F>("metronomeVolume"),
    field<&PracticeSettings::auditionMode>("auditionMode"),
    float_field<&PracticeSettings::speed, 1.0>("speed"),
    field<&PracticeSettings::loopRegion>("loopRegion", kDefault, kRequired),
};
// The count of 8 includes loopRegion: an object may leave that key out, but the array form still
// has to hold its element.
constexpr json::Record<PracticeSettings> kPractice{"struct PracticeSettings", "struct PracticeSettings with 8 elements",
                                                   kPracticeFields};

// Both policies are kDefault on all four rows, so missing options are accepted in the array form
// as well as in the object form, and an empty object is enough.
constexpr json::Field<AnalysisOptions> kAnalysisFields[] = {
    field<&AnalysisOptions::autoSeparate>("autoSeparate", kDefault, kDefault),
    float_field<&AnalysisOptions::sensitivity, 0.62F>("sensitivity", kDefault, kDefault),
    field<&AnalysisOptions::quantization>("quantization", kDefault, kDefault),
    float_field<&AnalysisOptions::quantizeStrength, 0.85F>("quantizeStrength", kDefault, kDefault),
};
constexpr json::Record<AnalysisOptions> kAnalysis{"struct AnalysisOptions", "struct AnalysisOptions with 4 elements",
                                                  kAnalysisFields};

// The kind is compared as exact text with "drums" and "other" when a mixer preset is applied, so
// its spelling decides which stems are muted. Only confidence may be absent from an object, and
// even it needs its place in an array.
constexpr json::Field<MixerStemState> kStemFields[] = {
    field<&MixerStemState::id>("id"),
    field<&MixerStemState::kind>("kind"),
    field<&MixerStemState::label>("label"),
    float_field<&MixerStemState::volume, 1.0F>("volume"),
    field<&MixerStemState::muted>("muted"),
    field<&MixerStemState::solo>("solo"),
    field<&MixerStemState::durationMs>("durationMs"),
    field<&MixerStemState::confidence>("confidence", kDefault, kRequired),
};
constexpr json::Record<MixerStemState> kStem{"struct MixerStemState", "struct MixerStemState with 8 elements",
                                             kStemFields};

// Each entry of stems is described by kStem, so a change to the stem format belongs there and not
// in this table.
constexpr json::Field<MixerState> kMixerFields[] = {
    float_field<&MixerState::masterVolume, 1.0F>("masterVolume"),
    field<&MixerState::stems>("stems"),
};
constexpr json::Record<MixerState> kMixer{"struct MixerState", "struct MixerState with 2 elements", kMixerFields};

// sourceModifiedUnixMs may be missing from arrays too, and it has to stay last for that: leaving
// out an element in the middle would shift all that follow, while an array of the first six still
// lines up.
constexpr json::Field<AudioMetadata> kAudioFields[] = {
    field<&AudioMetadata::path>("path"),
    field<&AudioMetadata::durationMs>("durationMs"),
    field<&AudioMetadata::sampleRate>("sampleRate"),
    field<&AudioMetadata::channels>("channels"),
    field<&AudioMetadata::format>("format"),
    field<&AudioMetadata::fileSize>("fileSize"),
    field<&AudioMetadata::sourceModifiedUnixMs>("sourceModifiedUnixMs", kDefault, kDefault),
};
constexpr json::Record<AudioMetadata> kAudio{"struct AudioMetadata", "struct AudioMetadata with 7 elements",
                                             kAudioFields};

// A minimum, maximum or rms that is not finite is written as 0, so one bad point becomes a flat
// one and the file stays readable.
constexpr json::Field<WaveformPoint> kPointFields[] = {
    field<&WaveformPoint::offsetMs>("offsetMs"),
    float_field<&WaveformPoint::min, 0.0F>("min"),
    float_field<&WaveformPoint::max, 0.0F>("max"),
    float_field<&WaveformPoint::rms, 0.0F>("rms"),
};
constexpr json::Record<WaveformPoint> kPoint{"struct WaveformPoint", "struct WaveformPoint with 4 elements",
                                             kPointFields};

constexpr json::Field<WaveformLevel> kLevelFields[] = {
    float_field<&WaveformLevel::msPerPoint, 0.0F>("msPerPoint"),
    field<&WaveformLevel::samplesPerPoint>("samplesPerPoint"),
    field<&WaveformLevel::points>("points"),
};
constexpr json::Record<WaveformLevel> kLevel{"struct WaveformLevel", "struct WaveformLevel with 3 elements",
                                             kLevelFields};

// Open records: no array form; members they do not define are kept.

constexpr json::Field<SourceFingerprint> kFingerprintFields[] = {
    field<&SourceFingerprint::sizeBytes>("sizeBytes"),
    field<&SourceFingerprint::modifiedUnixMs>("modifiedUnixMs"),
    field<&SourceFingerprint::sha256>("sha256", kDefault),
    field<&SourceFingerprint::extensions>("extensions", kDefault),
};
// The second string is empty because there is no array form to describe. extraKeys receives the
// members that the table does not name, so they are still there when the record is written again.
constexpr json::Record<SourceFingerprint> kFingerprint{"struct SourceFingerprint", {}, kFingerprintFields,
                                                       json::extra_keys<&SourceFingerprint::extraKeys>()};

// Every row has a default, so an empty object is a valid session. A new field needs kDefault as
// well, or files saved before it existed would no longer load.
constexpr json::Field<TamborixProjectSession> kSessionFields[] = {
    field<&TamborixProjectSession::inputKind>("inputKind", kDefault),
    field<&TamborixProjectSession::sourcePath>("sourcePath", kDefault),
    field<&TamborixProjectSession::sourceRelativePath>("sourceRelativePath", kDefault),
    field<&TamborixProjectSession::sourceModifiedUnixMs>("sourceModifiedUnixMs", kDefault),
    field<&TamborixProjectSession::sourceFingerprint>("sourceFingerprint", kDefault),
    field<&TamborixProjectSession::sourceName>("sourceName", kDefault),
    field<&TamborixProjectSession::audioMetadata>("audioMetadata", kDefault),
    field<&TamborixProjectSession::waveform>("waveform", kDefault),
    field<&TamborixProjectSession::waveformLevels>("waveformLevels", kDefault),
    field<&TamborixProjectSession::score>("score", kDefault),
    field<&TamborixProjectSession::modelStatus>("modelStatus", kDefault),
    field<&TamborixProjectSession::mixerState>("mixerState", kDefault),
    field<&TamborixProjectSession::extensions>("extensions", kDefault),
};
constexpr json::Record<TamborixProjectSession> kSession{"struct TamborixProjectSession", {}, kSessionFields,
                                                        json::extra_keys<&TamborixProjectSession::extraKeys>()};

// As with the session, nothing here is required, so a file may hold an empty workspace or leave it
// out of the project altogether.
constexpr json::Field<TamborixProjectWorkspace> kWorkspaceFields[] = {
    field<&TamborixProjectWorkspace::playbackPositionMs>("playbackPositionMs", kDefault),
    field<&TamborixProjectWorkspace::practice>("practice", kDefault),
    field<&TamborixProjectWorkspace::autoScroll>("autoScroll", kDefault),
    field<&TamborixProjectWorkspace::extensions>("extensions", kDefault),
};
constexpr json::Record<TamborixProjectWorkspace> kWorkspace{"struct TamborixProjectWorkspace", {}, kWorkspaceFields,
                                                            json::extra_keys<&TamborixProjectWorkspace::extraKeys>()};

// Only session has to be present. Since all of its own fields have defaults, {"session": {}} is
// the smallest project that reads.
constexpr json::Field<TamborixProject> kProjectFields[] = {
    field<&TamborixProject::session>("session"),
    field<&TamborixProject::analysisOptions>("analysisOptions", kDefault),
    field<&TamborixProject::workspace>("workspace", kDefault),
    field<&TamborixProject::extensions>("extensions", kDefault),
};
constexpr json::Record<TamborixProject> kProject{"struct TamborixProject", {}, kProjectFields,
                                                 json::extra_keys<&TamborixProject::extraKeys>()};

// The schema version, the product and the project are required; the version of the app and both
// time stamps may be absent. The extensions member is a named key of its own, separate from the
// unknown keys gathered in extraKeys.
constexpr json::Field<TamborixProjectDocument> kDocumentFields[] = {
    field<&TamborixProjectDocument::schemaVersion>("schemaVersion"),
    field<&TamborixProjectDocument::product>("product"),
    field<&TamborixProjectDocument::appVersion>("appVersion", kDefault),
    field<&TamborixProjectDocument::createdAt>("createdAt", kDefault),
    field<&TamborixProjectDocument::savedAt>("savedAt", kDefault),
    field<&TamborixProjectDocument::project>("project"),
    field<&TamborixProjectDocument::extensions>("extensions", kDefault),
};
constexpr json::Record<TamborixProjectDocument> kDocument{"struct TamborixProjectDocument", {}, kDocumentFields,
                                                          json::extra_keys<&TamborixProjectDocument::extraKeys>()};

}  // namespace

// The argument only selects the overload; its value is not read, so any value of the enum gives
// the full list of names.
std::span<const std::string_view> json_variant_names(InputKind) { return kInputKindNames; }
std::span<const std::string_view> json_variant_names(AuditionMode) { return kAuditionModeNames; }

// Returns fixed text and performs no check: available is true in every result, so the caller has
// to know that analysis can run. The values are assigned by position and depend on the member
// order of the struct.
AnalysisModelStatus AnalysisModelStatus::ready() {
  return AnalysisModelStatus{"htdemucs-ort+onset", "HTDemucs FT Drums + Transient Classifier", true,
                             "Local offline drum separation and transient analysis ready."};
}

// These overloads lead from a type to its table. The pointer only carries the type and is never
// followed, so a null pointer of the right type will do and no object has to be built. The
// references point to constants that live as long as the program. A new record type needs its
// table above and an overload here.
const Record<AnalysisModelStatus>& json_record(const AnalysisModelStatus*) { return kModelStatus; }
const Record<LoopRegion>& json_record(const LoopRegion*) { return kLoop; }
const Record<PracticeSettings>& json_record(const PracticeSettings*) { return kPractice; }
const Record<AnalysisOptions>& json_record(const AnalysisOptions*) { return kAnalysis; }
const Record<MixerStemState>& json_record(const MixerStemState*) { return kStem; }
const Record<MixerState>& json_record(const MixerState*) { return kMixer; }
const Record<AudioMetadata>& json_record(const AudioMetadata*) { return kAudio; }
const Record<WaveformPoint>& json_record(const WaveformPoint*) { return kPoint; }
const Record<WaveformLevel>& json_record(const WaveformLevel*) { return kLevel; }
const Record<SourceFingerprint>& json_record(const SourceFingerprint*) { return kFingerprint; }
const Record<TamborixProjectSession>& json_record(const TamborixProjectSession*) { return kSession; }
const Record<TamborixProjectWorkspace>& json_record(const TamborixProjectWorkspace*) { return kWorkspace; }
const Record<TamborixProject>& json_record(const TamborixProject*) { return kProject; }
const Record<TamborixProjectDocument>& json_record(const TamborixProjectDocument*) { return kDocument; }

// Writes with the writer's default settings and no limit passed in, so there is no result to test.
void TamborixProjectDocument::serialize(std::string& out) const {
  json::Writer w(out);
  json::write_record(w, *this, kDocument);
}

// Returns false when the text went past the limit; what is in out then is not a complete document
// and must not be stored as one. This overload also passes the writer its own spacing string, so
// its text need not match the other overloads byte for byte.
bool TamborixProjectDocument::serialize(std::string& out, std::size_t limit) const {
  json::Writer w(out, "  ", limit);
  json::write_record(w, *this, kDocument);
  return !w.overflowed();
}

// Goes through the overload without a limit, so both give the same text for the same document.
std::string TamborixProjectDocument::serialize() const {
  std::string out;
  serialize(out);
  return out;
}

// Takes the value by value so that a caller who is done with the parsed tree can move it in. The
// error is the message of the record reader, passed on unchanged.
std::expected<TamborixProjectDocument, std::string> TamborixProjectDocument::from_json_value(json::Value value) {
  return json::read_record(value, kDocument);
}

std::expected<TamborixProjectDocument, std::string> TamborixProjectDocument::from_json_text(std::string_view text) {
  // Tested before parsing, so an oversized text costs no parse work and no memory for a tree. A
  // text of exactly kMaxProjectJsonBytes is still accepted.
  if (text.size() > kMaxProjectJsonBytes) {
    return std::unexpected(base_core::text::fill("project JSON is {} bytes, more than the {} bytes a project may hold",
                                                 text.size(), kMaxProjectJsonBytes));
  }
  auto value = json::parse(text);
  // Syntax errors leave here and errors of structure leave through from_json_value. Both are plain
  // strings, so callers handle them alike.
  if (!value) return std::unexpected(std::move(value.error()));
  return from_json_value(std::move(*value));
}

}  // namespace engine::domain
