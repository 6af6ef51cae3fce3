/*
 * Decides whether a loaded project can be opened and brings its contents into the ranges the
 * program works with. The check only reads and refuses a foreign product or an unsupported
 * version; the repair changes the document in place and stamps it with the current version. The
 * check has to come first, because the stamp overwrites the version it would judge.
 */
#include "engine/project_document.hpp"

#include <algorithm>

#include "base_core/num.hpp"
#include "base_core/text.hpp"

namespace engine {
namespace {

namespace num = base_core::num;
using base_core::text::fill;

}  // namespace

std::expected<void, std::string> check_project_document(const domain::TamborixProjectDocument& document) {
  if (document.product != domain::kProjectProduct) {
    return std::unexpected(fill("This project belongs to '{}', not Tamborix.", document.product));
  }
  if (document.schemaVersion == 0) {
    return std::unexpected(std::string("This Tamborix project has no supported schema version."));
  }
  // Older versions from 1 upwards pass and are left to the repair; only newer ones are refused.
  if (document.schemaVersion > domain::kProjectSchemaVersion) {
    return std::unexpected(fill("This project uses schema version {}, but this Tamborix build supports up to version {}.",
                                document.schemaVersion, domain::kProjectSchemaVersion));
  }
  return {};
}

void repair_project_document(domain::TamborixProjectDocument& document) {
  domain::AnalysisOptions& options = document.project.analysisOptions;
  // The arguments after the value are the lower bound, the upper bound and the fallback.
  options.sensitivity = num::clamp_finite_or(options.sensitivity, 0.0F, 1.0F, 0.62F);
  options.quantizeStrength = num::clamp_finite_or(options.quantizeStrength, 0.0F, 1.0F, 0.85F);
  if (base_core::text::trim(options.quantization).empty()) options.quantization = "1/16";

  domain::TamborixProjectSession& session = document.project.session;
  if (session.score) drum_score::normalize(*session.score);
  domain::MixerState& mixer = session.mixerState;
  mixer.masterVolume = num::clamp_finite_or(mixer.masterVolume, 0.0F, 2.0F, 1.0F);
  for (domain::MixerStemState& stem : mixer.stems) stem.volume = num::clamp_finite_or(stem.volume, 0.0F, 2.0F, 1.0F);

  // A time already in the metadata is kept; only a missing one is filled from the session.
  if (session.audioMetadata && !session.audioMetadata->sourceModifiedUnixMs) {
    session.audioMetadata->sourceModifiedUnixMs = session.sourceModifiedUnixMs;
  }
  // Older saves had no fingerprint; size and time are enough to find the file again.
  if (!session.sourceFingerprint && session.audioMetadata && session.audioMetadata->fileSize != 0) {
    // The session's own time wins over the metadata's. Without either, no fingerprint is made,
    // just as for a file size of 0.
    const auto modified = session.sourceModifiedUnixMs ? session.sourceModifiedUnixMs
                                                       : session.audioMetadata->sourceModifiedUnixMs;
    if (modified) {
      domain::SourceFingerprint fingerprint;
      fingerprint.sizeBytes = session.audioMetadata->fileSize;
      fingerprint.modifiedUnixMs = *modified;
      session.sourceFingerprint = std::move(fingerprint);
    }
  }
  document.schemaVersion = domain::kProjectSchemaVersion;
}

}  // namespace engine
