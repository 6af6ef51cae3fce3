/*
 * Covers the two steps that make a loaded project usable. check_project_document only judges
 * whether product and schema version are acceptable and reports the reason as text.
 * repair_project_document changes the document in place: it brings settings back into range,
 * raises the schema version to 2 and rebuilds a missing source fingerprint from what an older save
 * recorded. Each test fills a document with bad or partial values and then reads the same document
 * back.
 */
#include "engine/project_document.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using engine::check_project_document;
using engine::repair_project_document;
using engine::domain::TamborixProjectDocument;

TEST(ProjectDocumentCheck, ProductAndSchemaVersion) {
  // The product is compared first and with case, so "other" with schema 0 reports the product, not
  // the version. Schema 0 has its own message, apart from versions that are too new.
  const struct {
    const char* product;
    std::uint32_t schema;
    const char* error;  // empty: acceptable
  } cases[] = {
      {"tamborix", 2, ""},
      {"tamborix", 1, ""},
      {"tamborix", 0, "This Tamborix project has no supported schema version."},
      {"tamborix", 3, "This project uses schema version 3, but this Tamborix build supports up to version 2."},
      {"Tamborix", 2, "This project belongs to 'Tamborix', not Tamborix."},
      {"other", 0, "This project belongs to 'other', not Tamborix."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.schema));
    TamborixProjectDocument doc;
    doc.product = c.product;
    doc.schemaVersion = c.schema;
    const auto result = check_project_document(doc);
    EXPECT_EQ(result ? std::string() : result.error(), c.error);
  }
}

TEST(ProjectDocumentRepair, SettingsComeBackIntoRange) {
  TamborixProjectDocument doc;
  doc.schemaVersion = 1;
  // A reference into doc, like mixer below, so the expectations after the repair see the changed
  // values.
  auto& options = doc.project.analysisOptions;
  // NaN compares false with both bounds, so a plain clamp would let it through. It is replaced by
  // the default 0.62 instead.
  options.sensitivity = std::numeric_limits<float>::quiet_NaN();
  options.quantizeStrength = 1.7F;
  options.quantization = "   ";
  auto& mixer = doc.project.session.mixerState;
  // Infinity goes back to 1.0, not to an upper limit, whereas the finite stem volume 2.5 is
  // clamped to 2.0.
  mixer.masterVolume = std::numeric_limits<float>::infinity();
  mixer.stems.resize(2);
  mixer.stems[0].volume = 2.5F;
  mixer.stems[1].volume = -1.0F;
  drum_score::DrumScore score;
  score.tempoBpm = 1000.0F;
  doc.project.session.score = score;

  repair_project_document(doc);
  EXPECT_EQ(options.sensitivity, 0.62F);
  EXPECT_EQ(options.quantizeStrength, 1.0F);
  EXPECT_EQ(options.quantization, "1/16");
  EXPECT_EQ(mixer.masterVolume, 1.0F);
  EXPECT_EQ(mixer.stems[0].volume, 2.0F);
  EXPECT_EQ(mixer.stems[1].volume, 0.0F);
  EXPECT_EQ(doc.project.session.score->tempoBpm, 320.0F);
  EXPECT_EQ(doc.schemaVersion, 2U);

  // Unicode white space counts as empty; any other label is kept as it is.
  options.quantization = "\u3000\u00a0";
  // The document is already at schema 2 here, so the repair must not depend on an old version.
  repair_project_document(doc);
  EXPECT_EQ(options.quantization, "1/16");
  // White space only decides whether a label is empty; the stored label is not trimmed.
  options.quantization = " 1/8T ";
  repair_project_document(doc);
  EXPECT_EQ(options.quantization, " 1/8T ");
}

TEST(ProjectDocumentRepair, FingerprintOfAnOlderSave) {
  using Ms = std::optional<std::uint64_t>;
  // A fingerprint needs a non-zero size and at least one time, and the session time goes before
  // the metadata time. The metadata time is filled only when absent, so "session time wins" keeps
  // 5 there while the fingerprint gets 7. An empty file still gets its metadata time.
  const struct {
    const char* name;
    std::uint64_t file_size;
    Ms session_time;
    Ms metadata_time;
    Ms repaired_metadata_time;
    bool fingerprint;
    std::uint64_t fingerprint_time;
  } cases[] = {
      {"empty file", 0, 7, std::nullopt, 7, false, 0},
      {"metadata time only", 1000, std::nullopt, 5, 5, true, 5},
      {"session time wins", 1000, 7, 5, 5, true, 7},
      {"session time fills the metadata", 1000, 7, std::nullopt, 7, true, 7},
      {"no time at all", 1000, std::nullopt, std::nullopt, std::nullopt, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TamborixProjectDocument doc;
    auto& session = doc.project.session;
    session.sourceModifiedUnixMs = c.session_time;
    session.audioMetadata.emplace();
    session.audioMetadata->fileSize = c.file_size;
    session.audioMetadata->sourceModifiedUnixMs = c.metadata_time;
    repair_project_document(doc);
    EXPECT_EQ(session.audioMetadata->sourceModifiedUnixMs, c.repaired_metadata_time);
    // Fatal, so that an empty optional is not dereferenced below.
    ASSERT_EQ(session.sourceFingerprint.has_value(), c.fingerprint);
    if (c.fingerprint) {
      EXPECT_EQ(session.sourceFingerprint->sizeBytes, 1000U);
      EXPECT_EQ(session.sourceFingerprint->modifiedUnixMs, c.fingerprint_time);
      // An older save gives only size and time, so the hash stays unset rather than made up.
      EXPECT_FALSE(session.sourceFingerprint->sha256.has_value());
      EXPECT_TRUE(session.sourceFingerprint->extensions.empty());
      EXPECT_TRUE(session.sourceFingerprint->extraKeys.empty());
    }
  }
  // A saved fingerprint is never replaced.
  TamborixProjectDocument doc;
  doc.project.session.sourceModifiedUnixMs = 9;
  doc.project.session.audioMetadata.emplace().fileSize = 1000;
  // Size 1000 and time 9 would be enough to build a new fingerprint, so a size still at 1 proves
  // the saved one was kept.
  doc.project.session.sourceFingerprint.emplace().sizeBytes = 1;
  repair_project_document(doc);
  EXPECT_EQ(doc.project.session.sourceFingerprint->sizeBytes, 1U);
}

}  // namespace
